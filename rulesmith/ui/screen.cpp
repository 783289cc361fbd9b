// The screen layer: the 80 x 25 cell buffer, the output state (logical
// cursor, margins, current attribute, mark-up), the attribute tables, the
// mark-up interpreter and formatted output, rectangles and their save
// areas, and the keyboard.  Everything the program shows is written here
// into the buffer; a backend (term_backend.h) shows it and supplies keys.
#include "ui/term_backend.h"
#include "pipeline/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ===========================================================================
// Attribute tables
// ===========================================================================

// Both tables in their start-up form.  Entry R is changed in place by the
// mark-up, so the live tables are copies that a restart can reset.
constexpr AttrEntry kMonoDefaults[] = {
    {'R', 0x07}, {'A', 0x70}, {'B', 0x07}, {'b', 0x0F}, {'C', 0x70}, {'E', 0x70},
    {'e', 0x70}, {'H', 0x70}, {'h', 0x0F}, {'I', 0x0F}, {'K', 0x70}, {'L', 0x0F},
    {'M', 0x70}, {'m', 0x0F}, {'N', 0x07}, {'P', 0x0F}, {'p', 0x70}, {'S', 0x0F},
    {'W', 0x0F}, {'w', 0x70}, {'X', 0x07}, {'x', 0x70}, {0, 0}};
constexpr AttrEntry kColourDefaults[] = {
    {'R', 0x17}, {'A', 0x70}, {'B', 0x1F}, {'b', 0x1E}, {'C', 0x70}, {'E', 0x4F},
    {'e', 0x40}, {'H', 0x47}, {'h', 0x17}, {'I', 0x1F}, {'K', 0x17}, {'L', 0x1F},
    {'M', 0x70}, {'m', 0x74}, {'N', 0x17}, {'P', 0x4F}, {'p', 0x74}, {'S', 0x4F},
    {'W', 0x1E}, {'w', 0x70}, {'X', 0x07}, {'x', 0x3F}, {0, 0}};
constexpr std::size_t kTableSize = sizeof kMonoDefaults / sizeof kMonoDefaults[0];
static_assert(kTableSize == sizeof kColourDefaults / sizeof kColourDefaults[0]);

AttrEntry g_mono[kTableSize];
AttrEntry g_colour[kTableSize];

void reset_tables() {
  for (std::size_t i = 0; i < kTableSize; ++i) {
    g_mono[i] = kMonoDefaults[i];
    g_colour[i] = kColourDefaults[i];
  }
}

// ===========================================================================
// Output state (one instance for the program)
// ===========================================================================

// The whole output state; pop-ups save and restore the part of it that
// ui.h's OutputState names.
struct ScreenState {
  int row = 0;                    // logical cursor row
  int col = 0;                    // logical cursor column
  std::uint8_t attr = 0x07;       // current attribute
  bool markup = true;             // '~' introduces a mark-up code
  bool escape_pending = false;    // a '~' was seen, its code comes next
  int left = 0;                   // left margin (inclusive)
  int right = kScreenCols;        // right margin (inclusive)
  int bottom = kBottomRow;        // the last text row
  AttrEntry *table = nullptr;     // the current attribute table
  std::uint8_t saved_attr = 0x07; // win_save's one saved-attribute slot
  bool initialised = false;       // output state set up (first scr_putc)
  bool init_run = false;          // scr_init has run once
  // Start-up snapshot.
  TermStartup startup;            // what the display reported
  std::uint8_t startup_attr = 0x07; // attribute under the cursor at start
};

ScreenState g_out;

// The visible cursor and its shape.
TermCursor g_cursor;

// The cell buffer: every cell of the screen, which the backend shows.
Cell g_cells[kScreenRows * kScreenCols];

// The running backend.
enum class Running { none, curses, headless };
Running g_running = Running::none;
bool g_suspended = false;         // ui_end ran; the next key wait resumes
bool g_atexit_done = false;

AttrEntry *current_table() {
  if (!g_out.table) g_out.table = g_colour;
  return g_out.table;
}

bool on_screen(int row, int col) {
  return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols;
}

Cell &cell_at(int row, int col) { return g_cells[row * kScreenCols + col]; }

void put_cell(int row, int col, std::uint8_t attr, unsigned char ch) {
  if (on_screen(row, col)) cell_at(row, col) = Cell{ch, attr};
}

// A rectangle clipped to the screen; empty when nothing of it is on screen.
struct Rect {
  int top, left, bottom, right;
  bool empty() const { return top > bottom || left > right; }
};
Rect clip(int top, int left, int bottom, int right) {
  Rect r{top < 0 ? 0 : top, left < 0 ? 0 : left,
         bottom >= kScreenRows ? kScreenRows - 1 : bottom,
         right >= kScreenCols ? kScreenCols - 1 : right};
  return r;
}

void blank(const Rect &r, std::uint8_t attr) {
  if (r.empty()) return;
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x) cell_at(y, x) = Cell{' ', attr};
}

// Starts the automatic backend on first use; a program that cannot get a
// display has nothing to show its message box on, so it ends here.
void ensure_backend() {
  if (g_running != Running::none) return;
  if (ui_start(UiBackend::automatic) != 0) std::exit(1);
}

// Brings the display up to date; key_wait tells the headless backend that
// the program now waits for a key (its snapshot moment).
void update_display(bool key_wait) {
  ensure_backend();
  if (g_running == Running::curses) curses_present();
  else headless_present(key_wait);
  g_suspended = false;
}

// Initialisation of the output state, done once (again after scr_init with
// force): margins, cursor, the start-up attribute and the table of the
// display class.
void init_output_state() {
  ensure_backend();
  g_out.markup = true;
  g_out.escape_pending = false;
  g_out.left = 0;
  g_out.right = g_out.startup.columns;
  g_out.row = g_out.startup.cursor_row;
  g_out.col = g_out.startup.cursor_col;
  g_out.bottom = kBottomRow;
  g_out.startup_attr = on_screen(g_out.row, g_out.col) ? cell_at(g_out.row, g_out.col).attr : 0x07;
  g_out.table = g_out.startup.video_mode == 7 ? g_mono : g_colour;
  g_out.attr = g_out.table[0].attr;          // R's start-up value
  g_out.table[0].attr = g_out.startup_attr;  // R now holds the start-up attribute
  g_out.initialised = true;
}

void ensure_output_state() {
  if (!g_out.initialised) init_output_state();
}

// Shows a glyph at the cursor and advances it; beyond the right margin it is
// dropped and the cursor stays.
void show(unsigned char ch) {
  if (g_out.col > g_out.right) return;
  put_cell(g_out.row, g_out.col, g_out.attr, ch);
  ++g_out.col;
}

// The right margin as a screen column (it may start out as 80).
int right_edge() { return g_out.right >= kScreenCols ? kScreenCols - 1 : g_out.right; }

// Scrolls the rectangle (clipped to the screen) by lines, up or down; the
// freed lines are blanked with attr.  lines 0, or as many as the rectangle
// has rows, blanks it all.
void scroll_rect(int lines, int top, int left, int bottom, int right, std::uint8_t attr,
                 bool up) {
  const Rect r = clip(top, left, bottom, right);
  if (r.empty()) return;
  const int height = r.bottom - r.top + 1;
  if (lines <= 0 || lines >= height) {
    blank(r, attr);
    return;
  }
  if (up) {
    for (int y = r.top; y <= r.bottom - lines; ++y)
      for (int x = r.left; x <= r.right; ++x) cell_at(y, x) = cell_at(y + lines, x);
    blank(Rect{r.bottom - lines + 1, r.left, r.bottom, r.right}, attr);
  } else {
    for (int y = r.bottom; y >= r.top + lines; --y)
      for (int x = r.left; x <= r.right; ++x) cell_at(y, x) = cell_at(y - lines, x);
    blank(Rect{r.top, r.left, r.top + lines - 1, r.right}, attr);
  }
}

}  // namespace

// ===========================================================================
// Hooks for the backends (term_backend.h)
// ===========================================================================

const Cell *term_cells() { return g_cells; }
TermCursor term_cursor() { return g_cursor; }

void term_fill(unsigned char ch, std::uint8_t attr) {
  for (Cell &c : g_cells) c = Cell{ch, attr};
}

void term_reset_screen_layer() {
  reset_tables();
  g_out = ScreenState{};
  g_cursor = TermCursor{};
}

// ===========================================================================
// Backends
// ===========================================================================

int ui_start(UiBackend which) {
  if (g_running != Running::none) return 0;
  TermStartup st;
  const char *keys = std::getenv("RULESMITH_KEYS");
  const bool scripted = keys && *keys;
  term_reset_screen_layer();
  term_fill(' ', 0x07);
  if (which == UiBackend::headless || (which == UiBackend::automatic && scripted)) {
    if (scripted) {
      if (headless_open_env(st) != 0) return -1;
    } else {
      headless_open_local(HeadlessOptions{}, st);
    }
    g_running = Running::headless;
  } else {
    if (curses_open(st) != 0) return -1;
    g_running = Running::curses;
  }
  g_out.startup = st;
  g_cursor.row = st.cursor_row;
  g_cursor.col = st.cursor_col;
  g_cursor.start = st.cursor_start;
  g_cursor.end = st.cursor_end;
  g_suspended = false;
  if (!g_atexit_done) {
    g_atexit_done = true;
    std::atexit(ui_end);
  }
  return 0;
}

void ui_end() {
  if (g_running == Running::none || g_suspended) return;
  g_suspended = true;
  if (g_running == Running::curses) {
    curses_present();
    curses_suspend();
  } else {
    headless_end();
  }
}

int ui_headless() { return g_running == Running::headless ? 1 : 0; }

void ui_set_signal_message(const char *text) { curses_set_signal_message(text); }

void ui_headless_start(const HeadlessOptions &opts) {
  TermStartup st;
  term_reset_screen_layer();
  term_fill(' ', opts.startup_attr);
  headless_open_local(opts, st);
  g_running = Running::headless;
  g_suspended = false;
  g_out.startup = st;
  g_cursor.row = st.cursor_row;
  g_cursor.col = st.cursor_col;
  g_cursor.start = st.cursor_start;
  g_cursor.end = st.cursor_end;
}

// ===========================================================================
// Output state, cursor and attributes
// ===========================================================================

void scr_init(int force) {
  if (g_out.init_run && !force) return;
  g_out.init_run = true;
  g_out.initialised = false;
  ensure_backend();
  // The start-up cursor and its shape were recorded by ui_start from the
  // display; the output state takes its start-up attribute from the cell
  // under that cursor.
  init_output_state();
  int end = 7;
  if (g_out.startup.video_mode == 7) end = 12;
  else if (g_out.startup.cursor_end > 7) end = g_out.startup.cursor_end;
  scr_set_cursor_shape(1, end);
}

void scr_restore_state(int restore_position) {
  ensure_output_state();
  g_out.attr = g_out.startup_attr;
  scr_set_cursor_shape(g_out.startup.cursor_start, g_out.startup.cursor_end);
  if (restore_position) {
    g_out.row = g_out.startup.cursor_row;
    g_out.col = g_out.startup.cursor_col;
    g_cursor.row = g_out.row;
    g_cursor.col = g_out.col;
  }
  ui_end();
}

void scr_putc(int c) {
  // Output before scr_init sets up the output state itself; the character
  // that does so is shown like any other.
  ensure_output_state();
  const auto ch = static_cast<unsigned char>(c);

  if (g_out.escape_pending) {
    g_out.escape_pending = false;
    switch (ch) {
      case '0': scr_hide_cursor(); return;
      case '_': show(kGlyphArrowDown); return;
      case '<': show(kGlyphArrowLeft); return;
      case '>': show(kGlyphArrowRight); return;
      case '^': show(kGlyphArrowUp); return;
      default: break;
    }
    if (ch != 0) {
      AttrEntry *t = current_table();
      for (AttrEntry *e = t; e->letter != 0 || e->attr != 0; ++e) {
        if (e->letter == static_cast<char>(ch)) {
          const std::uint8_t before = g_out.attr;
          g_out.attr = e->attr;
          t[0].attr = before;
          return;
        }
      }
    }
    show(ch);   // not a code: the character itself (~~ gives one ~)
    return;
  }

  if (ch == '~' && g_out.markup) {
    g_out.escape_pending = true;
    return;
  }

  if (ch < 32) {
    switch (ch) {
      case 7: scr_beep(); return;
      case 8:
        if (g_out.col > 0) --g_out.col;
        return;
      case 9: show(kGlyphMiddleDot); return;
      case 10:
        if (g_out.row > g_out.bottom) {
          scroll_rect(1, 0, g_out.left, kBottomRow, right_edge(), g_out.attr, true);
        } else {
          ++g_out.row;
        }
        return;
      case 13:
        // Blank the rest of the row up to and including the margin column.
        if (g_out.col <= g_out.right && g_out.row >= 0 && g_out.row < kScreenRows)
          blank(clip(g_out.row, g_out.col, g_out.row, g_out.right), g_out.attr);
        g_out.col = g_out.left;
        return;
      default: break;
    }
  }
  show(ch);
}

// ===========================================================================
// Formatted output
// ===========================================================================

namespace {

// The integer value of an argument (0 for text or a missing one).
std::int64_t arg_int(const PrintArg &a) {
  return a.kind == PrintArg::Kind::integer ? a.num : 0;
}

// Widths and precisions beyond any screen line are cut to this, so a wild
// '*' argument cannot stall the program.
constexpr int kMaxWidth = 1024;

// The arguments of one scr_vprintf call, taken in order; past the last one
// each counts as missing (0 / "").
struct ArgList {
  const PrintArg *args;    // the caller's arguments
  std::size_t count;       // how many there are
  std::size_t next = 0;    // the next one to take

  PrintArg take() { return next < count ? args[next++] : PrintArg(); }
};

// What stands between a '%' and its conversion character.
struct FormatField {
  bool left = false;       // '-': pad on the right
  bool zero = false;       // '0': pad on the left with zeros
  int width = 0;           // minimum number of characters, at most kMaxWidth
  int precision = -1;      // longest %s text; -1 for none
  bool is_long = false;    // 'l' or 'L': a 32-bit integer
};

// The text one conversion produces, before padding.
struct Converted {
  char buf[kNumberBufSize];   // digits, or the one %c character
  std::string_view text;      // what is shown
  bool numeric = false;       // a number: '0' padding goes after its sign
};

// A width or precision at p: '*' takes the next argument, else the digits
// (capped at kMaxWidth; none give 0).  p ends after it.
std::int64_t read_count(const char *&p, ArgList &args) {
  if (*p == '*') {
    ++p;
    return arg_int(args.take());
  }
  std::int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p - '0');
    if (value > kMaxWidth) value = kMaxWidth;
    ++p;
  }
  return value;
}

// Flags, width, precision and length from p (just after the '%'); p ends on
// the conversion character (or the format's NUL).
FormatField read_field(const char *&p, ArgList &args) {
  FormatField field;
  for (;; ++p) {
    if (*p == '-') field.left = true;
    else if (*p == '0') field.zero = true;
    else break;
  }
  std::int64_t w = read_count(p, args);
  if (w < 0) {   // a negative '*' width means left-justified
    field.left = true;
    w = w < -kMaxWidth ? kMaxWidth : -w;
  }
  field.width = w > kMaxWidth ? kMaxWidth : static_cast<int>(w);
  if (*p == '.') {
    ++p;
    const std::int64_t v = read_count(p, args);
    field.precision = v < 0 ? -1 : (v > kMaxWidth ? kMaxWidth : static_cast<int>(v));
  }
  if (*p == 'l' || *p == 'L') {
    field.is_long = true;
    ++p;
  }
  return field;
}

// The number base of an unsigned conversion character.
int radix_of(char conv) {
  switch (conv) {
    case 'u': case 'U': return 10;
    case 'o': case 'O': return 8;
    case 'x': case 'X': return 16;
    default: return 2;   // b, B
  }
}

// Fills out with the text of conversion conv, taking its argument; false
// for a character that is no conversion (it then shows itself, and takes
// no argument).
bool convert(char conv, const FormatField &field, ArgList &args, Converted &out) {
  switch (conv) {
    case 'd': case 'D': {
      const std::int64_t v = arg_int(args.take());
      const std::int32_t s = field.is_long ? static_cast<std::int32_t>(v)
                                          : static_cast<std::int16_t>(v);
      format_number(s, out.buf, -10);
      out.text = out.buf;
      out.numeric = true;
      return true;
    }
    case 'u': case 'U': case 'o': case 'O': case 'x': case 'X': case 'b': case 'B': {
      const std::int64_t v = arg_int(args.take());
      const std::uint32_t u = field.is_long ? static_cast<std::uint32_t>(v)
                                           : static_cast<std::uint16_t>(v);
      format_number(static_cast<std::int32_t>(u), out.buf, radix_of(conv));
      out.text = out.buf;
      out.numeric = true;
      return true;
    }
    case 'c':
      out.buf[0] = static_cast<char>(static_cast<unsigned char>(arg_int(args.take())));
      out.text = std::string_view(out.buf, 1);
      return true;
    case 's': {
      const PrintArg a = args.take();
      if (a.kind == PrintArg::Kind::text) out.text = a.text;
      // The string ends at a NUL, as a C string would.
      const std::size_t nul = out.text.find('\0');
      if (nul != std::string_view::npos) out.text = out.text.substr(0, nul);
      if (field.precision >= 0 && out.text.size() > static_cast<std::size_t>(field.precision))
        out.text = out.text.substr(0, static_cast<std::size_t>(field.precision));
      return true;
    }
    default:
      return false;
  }
}

// Sends n copies of c to scr_putc; returns n (0 for n below 1).
int put_run(unsigned char c, int n) {
  for (int i = 0; i < n; ++i) scr_putc(c);
  return n > 0 ? n : 0;
}

// Sends text to scr_putc; returns its length.
int put_text(std::string_view text) {
  for (char c : text) scr_putc(static_cast<unsigned char>(c));
  return static_cast<int>(text.size());
}

// Sends a converted text padded to the field's width; returns the number of
// characters sent.
int put_padded(const FormatField &field, const Converted &c) {
  std::string_view text = c.text;
  const int len = static_cast<int>(text.size());
  const int pad = field.width > len ? field.width - len : 0;
  if (field.left) {
    // Padding on the right is blanks even with '0' (zeros there would change
    // what a number reads as).
    return put_text(text) + put_run(' ', pad);
  }
  if (!field.zero) return put_run(' ', pad) + put_text(text);
  int sent = 0;
  if (c.numeric && !text.empty() && text[0] == '-') {   // the sign before the zeros
    sent += put_run('-', 1);
    text.remove_prefix(1);
  }
  sent += put_run('0', pad);
  return sent + put_text(text);
}

}  // namespace

int scr_vprintf(const char *format, const PrintArg *args, std::size_t count) {
  if (!format) return 0;
  ArgList list{args, count};
  int produced = 0;
  for (const char *p = format; *p; ++p) {
    if (*p != '%') {
      produced += put_run(static_cast<unsigned char>(*p), 1);
      continue;
    }
    ++p;
    if (!*p) break;   // a '%' at the very end ends the output
    const FormatField field = read_field(p, list);
    if (!*p) break;
    Converted c;
    if (convert(*p, field, list, c))
      produced += put_padded(field, c);
    else
      produced += put_run(static_cast<unsigned char>(*p), 1);   // "%%" gives '%'
  }
  return produced;
}

void scr_print_at(int row, int col, const char *text) {
  scr_goto(row, col);
  scr_printf("%s", text);
}

void scr_print_centred(int row, int centre_col, const char *text) {
  int start = centre_col - scr_markup_len(text) / 2;
  if (start < 0) start = 0;
  scr_print_at(row, start, text);
}

int scr_markup_len(const char *text) {
  if (!text) return 0;
  int n = 0;
  for (const char *p = text; *p; ++p) {
    if (*p == '~') {
      if (!p[1]) break;
      ++p;   // the code after '~' is not counted either
      continue;
    }
    ++n;
  }
  return n;
}

void scr_goto(int row, int col) {
  ensure_output_state();
  // The logical cursor holds signed 16-bit coordinates; larger values wrap.
  g_out.row = static_cast<std::int16_t>(row);
  g_out.col = static_cast<std::int16_t>(col);
}

void scr_get_cursor(int &row, int &col) {
  row = g_out.row;
  col = g_out.col;
}

void scr_sync_cursor() {
  g_cursor.row = g_out.row;
  g_cursor.col = g_out.col;
  update_display(false);
}

void scr_hide_cursor() {
  ensure_output_state();
  g_out.row = kScreenRows;
  g_out.col = 0;
  scr_sync_cursor();
}

void scr_set_margins(int left, int right) {
  ensure_output_state();
  g_out.left = left;
  g_out.right = right;
}

void scr_get_margins(int &left, int &right) {
  ensure_output_state();
  left = g_out.left;
  right = g_out.right;
}

void scr_set_attr(std::uint8_t attr) {
  ensure_output_state();
  g_out.attr = attr;
}

std::uint8_t scr_get_attr() {
  ensure_output_state();
  return g_out.attr;
}

std::uint8_t scr_attr_of(char letter) {
  if (letter == 0) return kNoAttr;
  for (const AttrEntry *e = current_table(); e->letter != 0 || e->attr != 0; ++e)
    if (e->letter == letter) return e->attr;
  return kNoAttr;
}

char scr_letter_of(std::uint8_t attr) {
  for (const char *l = kLetterPreference; *l; ++l)
    if (scr_attr_of(*l) == attr) return *l;
  return kUnknownLetter;
}

void scr_set_markup(int on) {
  ensure_output_state();
  g_out.markup = on != 0;
}

int scr_get_markup() {
  ensure_output_state();
  return g_out.markup ? 1 : 0;
}

void scr_use_mono_scheme() { g_out.table = g_mono; }
void scr_use_colour_scheme() { g_out.table = g_colour; }
int scr_mono_scheme() { return current_table() == g_mono ? 1 : 0; }

void scr_beep() {
  ensure_backend();
  if (g_running == Running::curses) curses_beep();
  else headless_beep();
}

void scr_set_cursor_shape(int start, int end) {
  g_cursor.start = start;
  g_cursor.end = end;
}

void scr_get_cursor_shape(int &start, int &end) {
  start = g_cursor.start;
  end = g_cursor.end;
}

// ===========================================================================
// Cells and rectangles
// ===========================================================================

void scr_write_cell(int row, int col, std::uint8_t attr, unsigned char ch) {
  put_cell(row, col, attr, ch);
}

std::uint16_t scr_read_cell(int row, int col) {
  if (!on_screen(row, col)) return 0;
  const Cell &c = cell_at(row, col);
  return static_cast<std::uint16_t>(c.ch | (c.attr << 8));
}

void scr_write_char(unsigned char ch) {
  ensure_output_state();
  put_cell(g_out.row, g_out.col, g_out.attr, ch);
}

void scr_clear_rect(int top, int left, int bottom, int right, char letter) {
  blank(clip(top, left, bottom, right), scr_attr_of(letter));
}

void scr_clear_to(int col, char letter) {
  ensure_output_state();
  const int a = g_out.col < col ? g_out.col : col;
  const int b = g_out.col < col ? col : g_out.col;
  blank(clip(g_out.row, a, g_out.row, b), scr_attr_of(letter));
}

void scr_clear() {
  ensure_output_state();
  g_out.row = 0;
  g_out.col = 0;
  scr_clear_rect(0, 0, kBottomRow, kScreenCols - 1, 'N');
}

void scr_clear_original() {
  ensure_output_state();
  blank(Rect{0, 0, kBottomRow, kScreenCols - 1}, g_out.startup_attr);
  g_out.row = 0;
  g_out.col = 0;
}

void scr_clear_status() {
  scr_set_margins(0, kScreenCols - 1);
  scr_clear_rect(kBottomRow - 1, 0, kBottomRow, kScreenCols - 1, 'M');
}

void scr_scroll_up(int lines, int top, int left, int bottom, int right, char letter) {
  scroll_rect(lines, top, left, bottom, right, scr_attr_of(letter), true);
}

void scr_scroll_down(int lines, int top, int left, int bottom, int right, char letter) {
  scroll_rect(lines, top, left, bottom, right, scr_attr_of(letter), false);
}

void scr_box(int top, int left, int bottom, int right, char letter, const char *frame) {
  if (!frame || std::strlen(frame) < 6) return;
  const std::uint8_t a = scr_attr_of(letter);
  const auto f = [&](int i) { return static_cast<unsigned char>(frame[i]); };
  for (int x = left + 1; x < right; ++x) {
    put_cell(top, x, a, f(4));
    put_cell(bottom, x, a, f(4));
  }
  for (int y = top + 1; y < bottom; ++y) {
    put_cell(y, left, a, f(5));
    put_cell(y, right, a, f(5));
  }
  put_cell(top, left, a, f(0));
  put_cell(bottom, left, a, f(1));
  put_cell(top, right, a, f(2));
  put_cell(bottom, right, a, f(3));
}

namespace {

// Calls fn(cell, byte) for each cell of the rectangle (clipped to the
// screen), row by row, with the cell's first byte in a save area.
template <class Fn>
void for_each_saved_cell(int top, int left, int bottom, int right, Fn fn) {
  const Rect r = clip(top, left, bottom, right);
  if (r.empty()) return;
  std::size_t i = 0;
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x, i += 2) fn(cell_at(y, x), i);
}

}  // namespace

void win_save(int top, int left, int bottom, int right, SaveArea &area) {
  ensure_output_state();
  for_each_saved_cell(top, left, bottom, right, [&](const Cell &c, std::size_t i) {
    area.cells[i] = c.ch;
    area.cells[i + 1] = c.attr;
  });
  g_out.saved_attr = g_out.attr;
}

void win_restore(int top, int left, int bottom, int right, const SaveArea &area) {
  ensure_output_state();
  for_each_saved_cell(top, left, bottom, right, [&](Cell &c, std::size_t i) {
    c.ch = area.cells[i];
    c.attr = area.cells[i + 1];
  });
  g_out.attr = g_out.saved_attr;
}

int scr_button(KeyCode, int row, int centre_col, const char *label) {
  if (!label) label = "";
  const int was_markup = scr_get_markup();
  scr_set_markup(1);
  const int len = scr_markup_len(label);
  int start = centre_col - len / 2;
  if (start < 0) start = 0;
  const int end = start + len + 1;
  if (end > g_out.right) {
    scr_set_markup(was_markup);
    return -1;
  }
  const std::uint8_t m = scr_attr_of('m');
  const std::uint8_t M = scr_attr_of('M');
  const std::uint8_t bracket = (m & 0xF0) == (M & 0xF0) ? m : M;
  scr_goto(row, start);
  scr_set_attr(bracket);
  scr_printf("<~M%s", label);
  scr_set_attr(bracket);
  scr_printf(">~M");
  scr_set_markup(was_markup);
  return 0;
}

// ===========================================================================
// Keyboard
// ===========================================================================

KeyCode kbd_read() {
  update_display(true);
  return g_running == Running::curses ? curses_read_key() : headless_read_key();
}

KeyCode kbd_wait() {
  g_cursor.row = g_out.row;
  g_cursor.col = g_out.col;
  return kbd_read();
}

KeyCode kbd_get_event(int &, int &) { return kbd_wait(); }

// ===========================================================================
// Reading the buffer back (tests, dumps)
// ===========================================================================

unsigned char ui_cell_char(int row, int col) {
  return on_screen(row, col) ? cell_at(row, col).ch : 0;
}

std::uint8_t ui_cell_attr(int row, int col) {
  return on_screen(row, col) ? cell_at(row, col).attr : 0;
}

char ui_cell_letter(int row, int col) { return scr_letter_of(ui_cell_attr(row, col)); }

std::string ui_row_chars(int row) {
  std::string s;
  if (row < 0 || row >= kScreenRows) return s;
  for (int x = 0; x < kScreenCols; ++x) s += static_cast<char>(cell_at(row, x).ch);
  return s;
}

std::string ui_row_text(int row) {
  std::string s;
  if (row < 0 || row >= kScreenRows) return s;
  for (int x = 0; x < kScreenCols; ++x) utf8_append(s, cp437_to_unicode(cell_at(row, x).ch));
  return s;
}

std::string ui_row_letters(int row) {
  std::string s;
  if (row < 0 || row >= kScreenRows) return s;
  for (int x = 0; x < kScreenCols; ++x) s += scr_letter_of(cell_at(row, x).attr);
  return s;
}

std::string ui_screen_dump() {
  std::string s;
  for (int y = 0; y < kScreenRows; ++y) s += ui_row_text(y) + '\n';
  for (int y = 0; y < kScreenRows; ++y) s += ui_row_letters(y) + '\n';
  return s;
}
