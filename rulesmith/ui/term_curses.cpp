// The terminal backend: ncursesw shows the PC cell buffer and decodes the
// terminal's keys into PC key codes.  This file and term_headless.cpp are
// the only ones that know about a terminal; the screen layer above sees
// only the cell buffer (term_backend.h).
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1
#include <curses.h>

#include "ui/term_backend.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// ===========================================================================
// State
// ===========================================================================

struct CursesState {
  SCREEN *screen = nullptr;   // the ncurses screen (newterm)
  bool utf8 = false;          // the locale's codeset is UTF-8: show real glyphs
  bool colour = false;        // colour pairs in use (else attributes only)
  int fg_count = 8;           // 16: bright foregrounds are colours; 8: A_BOLD
  int pair_count = 64;        // fg_count * 8 pairs in use
  bool pair_offset = true;    // pairs numbered from 1 (else pair 0 is grey on black)
  int cursor_mode = -1;       // last curs_set value
  int wanted_cursor = 0;      // curs_set value the next update sends
  bool keys_read = false;     // a key was read: updates wait for the next read
  bool update_pending = false;  // stdscr holds cells the terminal lacks
  bool shadow_valid = false;  // shadow holds what the terminal shows
  bool suspended = false;     // endwin ran; the next present resumes
  int errors = 0;             // consecutive failed reads
  // Keys whose codes terminfo gives as extended capabilities (0 = none).
  int ctrl_left = 0, ctrl_right = 0, ctrl_home = 0, ctrl_end = 0;
  int ctrl_pgup = 0, ctrl_pgdn = 0;
  // A key read while checking for an Alt prefix, handed out next.
  bool have_pending = false;
  int pending_kind = OK;      // OK (a character) or KEY_CODE_YES
  wint_t pending_value = 0;
};

CursesState g_cs;
Cell g_shadow[kScreenRows * kScreenCols];

// PC colour number (0..7) to curses colour.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ===========================================================================
// Leaving the terminal on a signal
// ===========================================================================
//
// SIGTERM, SIGHUP, SIGINT and SIGQUIT end the program from a handler, where
// only async-signal-safe calls are allowed.  So everything it needs is
// prepared beforehand: the terminal's own strings for leaving full-screen
// mode (from terminfo, at start-up), the terminal modes found at start, and
// the console line.

struct termios g_orig_modes;             // terminal modes at start
volatile std::sig_atomic_t g_have_modes = 0;
volatile std::sig_atomic_t g_full_screen = 0;   // the terminal is in our mode
char g_leave_seq[512];                   // sgr0, cnorm, rmkx, cursor down, rmcup
std::size_t g_leave_len = 0;
char g_signal_line[256] = "\r\nRulesmith stopped by a signal.\r\n\n";
std::size_t g_signal_len = std::strlen(g_signal_line);

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction g_old_actions[4];

void write_all_fd(const char *p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

extern "C" void on_terminate(int sig) {
  if (g_full_screen) write_all_fd(g_leave_seq, g_leave_len);
  if (g_have_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_orig_modes);
  write_all_fd(g_signal_line, g_signal_len);
  ::_exit(128 + sig);
}

void install_signal_handlers() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_terminate;
  sigfillset(&sa.sa_mask);
  for (std::size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &sa, &g_old_actions[i]);
}

void remove_signal_handlers() {
  for (std::size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &g_old_actions[i], nullptr);
}

// A terminfo string capability, or null when the terminal has none.
const char *cap(const char *name) {
  char *s = tigetstr(name);
  return (s == nullptr || s == reinterpret_cast<char *>(-1)) ? nullptr : s;
}

void append_leave(const char *s) {
  if (!s) return;
  const std::size_t n = std::strlen(s);
  if (g_leave_len + n >= sizeof g_leave_seq) return;
  std::memcpy(g_leave_seq + g_leave_len, s, n);
  g_leave_len += n;
}

// What endwin would send, as far as a handler can send it.
void prepare_leave_sequence() {
  g_leave_len = 0;
  append_leave(cap("sgr0"));
  append_leave(cap("cnorm"));
  append_leave(cap("rmkx"));
  if (const char *cup = cap("cup")) append_leave(tiparm(cup, LINES - 1, 0));
  append_leave(cap("rmcup"));
}

// ===========================================================================
// Display
// ===========================================================================

// The key code an extended capability such as "kLFT5" (Ctrl+Left) is given
// by ncurses for this terminal, or 0.
int extended_key(const char *name) {
  const char *s = cap(name);
  if (!s) return 0;
  const int k = key_defined(s);
  return k > 0 ? k : 0;
}

// Pair number of a (foreground, background).  Pair 0 is the terminal's own
// default colours, which may be anything, so the pairs start at 1; only a
// terminal with exactly as many pairs as needed gets grey on black as pair 0.
int pair_of(int fg, int bg) {
  const int n = bg * g_cs.fg_count + fg;
  if (g_cs.pair_offset) return n + 1;
  return (n - 7 + g_cs.pair_count) % g_cs.pair_count;
}

void setup_colours() {
  g_cs.colour = false;
  const char *no_colour = std::getenv("NO_COLOR");
  if (!has_colors() || (no_colour && *no_colour)) return;
  if (start_color() != OK) return;
  g_cs.fg_count = (COLORS >= 16 && COLOR_PAIRS > 128) ? 16 : 8;
  g_cs.pair_count = g_cs.fg_count * 8;
  if (COLOR_PAIRS < g_cs.pair_count) return;
  g_cs.pair_offset = COLOR_PAIRS > g_cs.pair_count;
  for (int bg = 0; bg < 8; ++bg)
    for (int fg = 0; fg < g_cs.fg_count; ++fg) {
      const int p = pair_of(fg, bg);
      if (p == 0) continue;
      const short cfg = static_cast<short>(kCursesColour[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(static_cast<short>(p), cfg, kCursesColour[bg]);
    }
  g_cs.colour = true;
}

// One cell onto the curses screen.
void draw_cell(int row, int col, const Cell &c) {
  wchar_t text[2] = {0, 0};
  text[0] = g_cs.utf8 ? static_cast<wchar_t>(cp437_to_unicode(c.ch))
                      : static_cast<wchar_t>(cp437_ascii(c.ch));
  const int fg = c.attr & 0x0F;
  const int bg = (c.attr >> 4) & 0x07;
  attr_t a = A_NORMAL;
  int pair = 0;
  if (g_cs.colour) {
    if (g_cs.fg_count == 16) {
      pair = pair_of(fg, bg);
    } else {
      pair = pair_of(fg & 7, bg);
      if (fg & 8) a |= A_BOLD;
    }
  } else {
    // No colours: light backgrounds become reverse video, bright
    // foregrounds bold, blue on black underlined, same-on-same blank.
    if ((fg & 7) == bg) {
      text[0] = L' ';
      if (bg != 0) a |= A_REVERSE;
    } else {
      if (bg > (fg & 7)) a |= A_REVERSE;
      if ((fg & 7) == 1 && bg == 0) a |= A_UNDERLINE;
    }
    if (fg & 8) a |= A_BOLD;
  }
  if (c.attr & 0x80) a |= A_BLINK;
  cchar_t cc;
  setcchar(&cc, text, a, static_cast<short>(pair), nullptr);
  mvwadd_wch(stdscr, row, col, &cc);
}

// curs_set value for a PC cursor shape: a block (many scan lines) is "very
// visible", an underline "normal".
int cursor_mode_of(const TermCursor &c) {
  if (!c.visible()) return 0;
  return (c.end - c.start >= 3) ? 2 : 1;
}

// The terminal's size, or 0 x 0 when it cannot be read.
void terminal_size(int &rows, int &cols) {
  struct winsize ws;
  std::memset(&ws, 0, sizeof ws);
  rows = cols = 0;
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
}

void refuse_size(int rows, int cols) {
  std::fprintf(stderr,
               "rulesmith: the terminal is %d columns by %d rows; rulesmith needs at least "
               "80 columns and 25 rows.\n",
               cols, rows);
}

// ===========================================================================
// Keys
// ===========================================================================

// A curses function key to its PC code; 0 for keys without one.
KeyCode function_key(int k) {
  if (k >= KEY_F(1) && k <= KEY_F(10)) return static_cast<KeyCode>((0x3B + (k - KEY_F(1))) << 8);
  if (k == KEY_F(11)) return key::F11;
  if (k == KEY_F(12)) return key::F12;
  // xterm numbering: F13-F22 Shift+F1-F10, F25-F34 Ctrl+, F49-F58 Alt+.
  if (k >= KEY_F(13) && k <= KEY_F(22)) return static_cast<KeyCode>((0x54 + (k - KEY_F(13))) << 8);
  if (k >= KEY_F(25) && k <= KEY_F(34)) return static_cast<KeyCode>((0x5E + (k - KEY_F(25))) << 8);
  if (k >= KEY_F(49) && k <= KEY_F(58)) return static_cast<KeyCode>((0x68 + (k - KEY_F(49))) << 8);
  switch (k) {
    case KEY_HOME: case KEY_A1: case KEY_FIND: return key::Home;
    case KEY_UP: return key::Up;
    case KEY_PPAGE: case KEY_A3: return key::PgUp;
    case KEY_LEFT: return key::Left;
    case KEY_B2: return 0x4C00;
    case KEY_RIGHT: return key::Right;
    case KEY_END: case KEY_C1: case KEY_SELECT: return key::End;
    case KEY_DOWN: return key::Down;
    case KEY_NPAGE: case KEY_C3: return key::PgDn;
    case KEY_IC: return key::Ins;
    case KEY_DC: return key::Del;
    case KEY_BTAB: return key::ShiftTab;
    case KEY_ENTER: return key::Enter;
    case KEY_BACKSPACE: return key::Backspace;
    default: break;
  }
  if (k == g_cs.ctrl_left) return key::CtrlLeft;
  if (k == g_cs.ctrl_right) return key::CtrlRight;
  if (k == g_cs.ctrl_home) return key::CtrlHome;
  if (k == g_cs.ctrl_end) return key::CtrlEnd;
  if (k == g_cs.ctrl_pgup) return key::CtrlPgUp;
  if (k == g_cs.ctrl_pgdn) return key::CtrlPgDn;
  return 0;
}

// A character from get_wch to its PC code; 0 for one without a code page
// 437 byte (ignored).
KeyCode char_key(wint_t c) {
  if (c == 127 || c == 8) return key::Backspace;
  if (c == 0) return 0;
  if (c < 128) return static_cast<KeyCode>(c);
  const int b = cp437_from_unicode(static_cast<char32_t>(c));
  return b < 0 ? 0 : static_cast<KeyCode>(b);
}

// The Alt code of a character that followed an ESC at once, or 0.
KeyCode alt_key_of(wint_t c) {
  if (c >= 128) return 0;
  if (c == '-') return 0x8200;
  if (c == '=') return 0x8300;
  return kbd_alt_key(static_cast<char>(c));
}

// After ESC and '[' (csi) or 'O', with reads not waiting: consumes the
// rest of a control sequence (parameters and intermediates, then one final
// byte), or the one byte after ESC O.  Returns false when nothing followed
// (so the ESC was an Alt prefix); always leaves reads blocking again.
bool skip_unknown_sequence(bool csi) {
  bool any = false;
  for (int n = 0; n < 32; ++n) {
    wint_t c = 0;
    const int kind = wget_wch(stdscr, &c);
    if (kind == ERR) break;
    any = true;
    if (kind == KEY_CODE_YES) break;
    if (!csi) break;
    if (c >= 0x40 && c <= 0x7E) break;   // the final byte
    if (c < 0x20 || c > 0x3F) break;     // not part of a sequence after all
  }
  wtimeout(stdscr, -1);
  return any;
}

// One raw read: a pending key first.
int raw_read(wint_t &value) {
  if (g_cs.have_pending) {
    g_cs.have_pending = false;
    value = g_cs.pending_value;
    return g_cs.pending_kind;
  }
  return wget_wch(stdscr, &value);
}

// Sends what curses_present left in the virtual screen, cursor first.
void flush_display() {
  if (!g_cs.update_pending) return;
  g_cs.update_pending = false;
  if (g_cs.wanted_cursor != g_cs.cursor_mode) {
    curs_set(g_cs.wanted_cursor);
    g_cs.cursor_mode = g_cs.wanted_cursor;
  }
  doupdate();
}

}  // namespace

// ===========================================================================
// The backend operations
// ===========================================================================

int curses_open(TermStartup &st) {
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "rulesmith: standard input and output must be a terminal "
                 "(set RULESMITH_KEYS to a key script to run without one).\n");
    return -1;
  }
  int rows = 0, cols = 0;
  terminal_size(rows, cols);
  if (rows > 0 && cols > 0 && (rows < kScreenRows || cols < kScreenCols)) {
    refuse_size(rows, cols);
    return -1;
  }
  if (::tcgetattr(STDIN_FILENO, &g_orig_modes) == 0) g_have_modes = 1;

  // Wide characters need the user's locale for the character type only.
  std::setlocale(LC_CTYPE, "");
  g_cs = CursesState{};
  g_cs.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;

  install_signal_handlers();
  g_cs.screen = newterm(nullptr, stdout, stdin);
  if (!g_cs.screen) {
    remove_signal_handlers();
    const char *term = std::getenv("TERM");
    std::fprintf(stderr, "rulesmith: cannot use the terminal type \"%s\".\n",
                 term ? term : "");
    return -1;
  }
  set_term(g_cs.screen);
  g_full_screen = 1;
  if (LINES < kScreenRows || COLS < kScreenCols) {
    const int r = LINES, c = COLS;
    endwin();
    g_full_screen = 0;
    delscreen(g_cs.screen);
    g_cs.screen = nullptr;
    remove_signal_handlers();
    refuse_size(r, c);
    return -1;
  }

  // Raw mode, flag by flag:
  raw();                       // no line buffering; ISIG off, so Ctrl+C is key 3
  noecho();                    // the program draws what it wants shown
  nonl();                      // Enter arrives as CR (13), and LF is not CR LF
  intrflush(stdscr, FALSE);    // keep the screen on interrupt keys
  keypad(stdscr, TRUE);        // function and cursor keys as KEY_ codes
  set_escdelay(25);            // a lone Esc is Esc after 25 ms
  scrollok(stdscr, FALSE);     // writing the last cell must not scroll
  setup_colours();

  g_cs.ctrl_left = extended_key("kLFT5");
  g_cs.ctrl_right = extended_key("kRIT5");
  g_cs.ctrl_home = extended_key("kHOM5");
  g_cs.ctrl_end = extended_key("kEND5");
  g_cs.ctrl_pgup = extended_key("kPRV5");
  g_cs.ctrl_pgdn = extended_key("kNXT5");
  // tmux sends the VT220 forms of Home and End whatever TERM says, and
  // xterm's description lists other ones: take both.
  if (key_defined("\033[1~") == 0) define_key("\033[1~", KEY_HOME);
  if (key_defined("\033[4~") == 0) define_key("\033[4~", KEY_END);
  prepare_leave_sequence();

  st.video_mode = g_cs.colour ? 3 : 7;
  st.columns = kScreenCols;   // a wider terminal shows the screen top-left
  st.page = 0;
  st.cursor_row = 0;
  st.cursor_col = 0;
  st.cursor_start = 6;        // a PC underline cursor
  st.cursor_end = 7;
  g_cs.shadow_valid = false;
  return 0;
}

void curses_present() {
  if (!g_cs.screen) return;
  if (g_cs.suspended) {
    g_cs.suspended = false;
    g_cs.shadow_valid = false;
    g_full_screen = 1;
  }
  const Cell *cells = term_cells();
  for (int y = 0; y < kScreenRows; ++y)
    for (int x = 0; x < kScreenCols; ++x) {
      const int i = y * kScreenCols + x;
      if (g_cs.shadow_valid && cells[i] == g_shadow[i]) continue;
      draw_cell(y, x, cells[i]);
      g_shadow[i] = cells[i];
    }
  g_cs.shadow_valid = true;
  const TermCursor c = term_cursor();
  g_cs.wanted_cursor = cursor_mode_of(c);
  // A hidden cursor may stay wherever the drawing left it: no moves for it.
  leaveok(stdscr, g_cs.wanted_cursor == 0 ? TRUE : FALSE);
  if (g_cs.wanted_cursor != 0) wmove(stdscr, c.row, c.col);
  wnoutrefresh(stdscr);
  g_cs.update_pending = true;
  // Until the first key the start-up screen shows while the dictionary is
  // read.  After it the screen layer syncs in the middle of drawing (every
  // hidden cursor), and sending those half-drawn screens would more than
  // double what a cursor key writes, so the terminal is brought up to date
  // when the program waits for a key, rings the bell or leaves.
  if (!g_cs.keys_read) flush_display();
}

KeyCode curses_read_key() {
  if (!g_cs.screen) return key::Esc;
  g_cs.keys_read = true;
  for (;;) {
    flush_display();
    wint_t value = 0;
    const int kind = raw_read(value);
    if (kind == ERR) {
      if (errno == EINTR) continue;
      // A blocking read fails only when the terminal has gone away.
      if (++g_cs.errors > 50) {
        ui_end();
        std::fprintf(stderr, "rulesmith: the terminal sends no more keys; ending.\n");
        std::exit(1);
      }
      continue;
    }
    g_cs.errors = 0;
    if (kind == KEY_CODE_YES) {
      if (value == KEY_RESIZE) {
        // Redraw everything from the cell buffer at the new size.
        clearok(curscr, TRUE);
        g_cs.shadow_valid = false;
        curses_present();
        continue;
      }
      const KeyCode k = function_key(static_cast<int>(value));
      if (k) return k;
      continue;
    }
    if (value == 27) {
      // ncurses has already waited the escape delay for a key sequence; a
      // character that came with the ESC makes it an Alt key.
      wint_t next = 0;
      wtimeout(stdscr, 0);
      const int next_kind = wget_wch(stdscr, &next);
      if (next_kind == OK && (next == '[' || next == 'O')) {
        // A key sequence terminfo does not know: drop it whole rather
        // than hand its pieces out as Esc and characters.
        if (skip_unknown_sequence(next == '[')) continue;
        return next == 'O' ? kbd_alt_key('O') : KeyCode{0x1A00};   // Alt+O, Alt+[
      }
      wtimeout(stdscr, -1);
      if (next_kind == ERR) return key::Esc;
      if (next_kind == OK)
        if (const KeyCode a = alt_key_of(next)) return a;
      g_cs.have_pending = true;
      g_cs.pending_kind = next_kind;
      g_cs.pending_value = next;
      return key::Esc;
    }
    if (const KeyCode k = char_key(value)) return k;
  }
}

void curses_beep() {
  if (!g_cs.screen || g_cs.suspended) return;
  flush_display();   // the screen the bell belongs to
  beep();
}

void curses_suspend() {
  if (!g_cs.screen || g_cs.suspended) return;
  flush_display();
  g_full_screen = 0;
  endwin();
  std::fflush(stdout);
  g_cs.suspended = true;
}

void curses_set_signal_message(const char *text) {
  if (!text) text = "";
  const std::size_t room = sizeof g_signal_line - 6;
  std::size_t n = std::strlen(text);
  if (n > room) n = room;
  std::memcpy(g_signal_line, "\r\n", 2);
  std::memcpy(g_signal_line + 2, text, n);
  std::memcpy(g_signal_line + 2 + n, "\r\n\n", 4);
  g_signal_len = 2 + n + 3;
}
