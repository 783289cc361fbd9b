// rulesmith's text-mode user interface: the screen layer (an 80 x 25 cell
// buffer, the logical cursor and margins, the attribute mark-up, formatted
// output, rectangles and their save areas), the keyboard (one 16-bit PC key
// code per key), the choice of terminal backend, and the toolkit built on
// them (dialogs, edit field, menus, list boxes).
//
// Screen model
//   25 rows (0..24) by 80 columns (0..79); positions are (row, column);
//   rectangles are (top, left, bottom, right), all inclusive.  A cell holds a
//   code page 437 character byte and a PC attribute byte:
//
//     bit  7    blink
//     bits 6-4  background colour 0..7
//     bits 3-0  foreground colour 0..15
//
//   Colours: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown,
//   7 light grey, 8..15 their bright forms (8 dark grey, 14 yellow, 15 white).
//
// Attribute letters
//   Screens never name attribute bytes; they name letters of the current
//   attribute table (monochrome or colour, see scr_use_mono_scheme).  In a
//   string, '~' followed by a letter switches the current attribute:
//
//     ~X   X a table letter: the attribute of X becomes current; the entry R
//          then holds the attribute in force before the switch, so ~R
//          switches back and a second ~R switches forth again
//     ~0   park the cursor below the screen (scr_hide_cursor)
//     ~_ ~< ~> ~^   the arrow glyphs down, left, right, up
//     ~c   any other character c shows c itself (~~ shows one ~)
//
//   With mark-up off (scr_set_markup(0)) '~' is an ordinary character.
//
// Keys
//   kbd_read returns the character code (1..255) of a key that has one, or
//   the PC scan code x 256 for one that has none (F1 0x3B00, Alt+F 0x2100).
//   The names are in namespace key below.
//
// Backends
//   The screen layer is the same over two backends: the terminal (ncursesw)
//   and a headless one for tests, whose keys come from a script and whose
//   screen can be read cell by cell or written to a file.  ui_start chooses;
//   nothing but the backend files knows the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>

// ===========================================================================
// Screen geometry and glyphs
// ===========================================================================

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
inline constexpr int kBottomRow = 24;          // the last text row

// Frame styles: top-left, bottom-left, top-right, bottom-right, horizontal,
// vertical, as code page 437 bytes.
inline constexpr char kFrameDouble[] = "\xC9\xC8\xBB\xBC\xCD\xBA";
inline constexpr char kFrameSingle[] = "\xDA\xC0\xBF\xD9\xC4\xB3";

// A few glyphs the toolkit writes as bytes.
inline constexpr unsigned char kGlyphArrowUp = 0x18;
inline constexpr unsigned char kGlyphArrowDown = 0x19;
inline constexpr unsigned char kGlyphArrowRight = 0x1A;
inline constexpr unsigned char kGlyphArrowLeft = 0x1B;
inline constexpr unsigned char kGlyphTriangleUp = 0x1E;
inline constexpr unsigned char kGlyphTriangleDown = 0x1F;
inline constexpr unsigned char kGlyphMiddleDot = 0xFA;   // how TAB is shown
inline constexpr unsigned char kGlyphTeeUp = 0xC1;       // single frame junction

// ===========================================================================
// Attribute tables
// ===========================================================================

// One (letter, attribute) pair; a table ends with {0, 0}.  The first entry
// is always R.
struct AttrEntry {
  char letter;          // attribute letter
  std::uint8_t attr;    // PC attribute byte
};

inline constexpr std::uint8_t kNoAttr = 0xFF;   // scr_attr_of: letter absent

// The letter that a cell's attribute byte is reported as (screen dumps and
// ui_cell_letter): the first letter of this list whose attribute in the
// current table equals the byte; '?' when none does.  Several letters share
// a byte (in the colour table M, C, A and w are all 0x70), so a cell drawn
// in C reads back as M; compare bytes with scr_attr_of when that matters.
inline constexpr char kLetterPreference[] = "NMmSCEeBLHXbhIKPpWwxA";
inline constexpr char kUnknownLetter = '?';

// ===========================================================================
// Key codes
// ===========================================================================

using KeyCode = std::uint16_t;

namespace key {
inline constexpr KeyCode CtrlC = 3;
inline constexpr KeyCode CtrlG = 7;
inline constexpr KeyCode Backspace = 8;
inline constexpr KeyCode Tab = 9;
inline constexpr KeyCode Enter = 13;
inline constexpr KeyCode Esc = 27;
inline constexpr KeyCode Space = 32;

inline constexpr KeyCode F1 = 0x3B00;
inline constexpr KeyCode F2 = 0x3C00;
inline constexpr KeyCode F3 = 0x3D00;
inline constexpr KeyCode F4 = 0x3E00;
inline constexpr KeyCode F5 = 0x3F00;
inline constexpr KeyCode F6 = 0x4000;
inline constexpr KeyCode F7 = 0x4100;
inline constexpr KeyCode F8 = 0x4200;
inline constexpr KeyCode F9 = 0x4300;
inline constexpr KeyCode F10 = 0x4400;
inline constexpr KeyCode F11 = 0x8500;
inline constexpr KeyCode F12 = 0x8600;

inline constexpr KeyCode Home = 0x4700;
inline constexpr KeyCode Up = 0x4800;
inline constexpr KeyCode PgUp = 0x4900;
inline constexpr KeyCode Left = 0x4B00;
inline constexpr KeyCode Right = 0x4D00;
inline constexpr KeyCode End = 0x4F00;
inline constexpr KeyCode Down = 0x5000;
inline constexpr KeyCode PgDn = 0x5100;
inline constexpr KeyCode Ins = 0x5200;
inline constexpr KeyCode Del = 0x5300;
inline constexpr KeyCode ShiftTab = 0x0F00;
inline constexpr KeyCode CtrlLeft = 0x7300;
inline constexpr KeyCode CtrlRight = 0x7400;
inline constexpr KeyCode CtrlEnd = 0x7500;
inline constexpr KeyCode CtrlPgDn = 0x7600;
inline constexpr KeyCode CtrlHome = 0x7700;
inline constexpr KeyCode CtrlPgUp = 0x8400;

inline constexpr KeyCode AltE = 0x1200;
inline constexpr KeyCode AltS = 0x1F00;
inline constexpr KeyCode AltF = 0x2100;
inline constexpr KeyCode AltH = 0x2300;
}  // namespace key

// The Alt key code of a letter (either case) or digit: its PC scan code
// x 256 (Alt+F 0x2100, Alt+1 0x7800); 0 for any other character.
KeyCode kbd_alt_key(char c);
// The upper-case letter or digit whose Alt key code is code, or 0.
char kbd_alt_char(KeyCode code);
// The name of a key in the key-script notation ("<F1>", "a", "<Alt-F>").
std::string kbd_key_name(KeyCode code);

// ===========================================================================
// Output state, cursor and attributes
// ===========================================================================

// Initialises the screen layer once; a second call does nothing unless
// force is non-zero.  Records the start-up cursor and its shape, sets up the
// output state (mark-up on, margins 0 and 80, the table of the display
// class, current attribute R) and sets a block cursor.
void scr_init(int force);
// At exit: the start-up attribute becomes current again, the start-up cursor
// shape comes back and, with restore_position, the logical and visible
// cursor go back to where they were at start.  On the terminal this also
// brings the display up to date and leaves full-screen mode (ui_end), so the
// console line that follows lands on the terminal as the user had it.
void scr_restore_state(int restore_position);

// One character through the mark-up interpreter: attribute switches,
// arrows, BEL, BS, TAB (shown as a middle dot), LF, CR; clipped at the right
// margin and at the screen edge.
void scr_putc(int c);

// Formatted output; every produced character goes through scr_putc.
//   %[-][0][width|*][.prec|.*][l|L]conv
//   d D signed, u U unsigned, o O octal, x X hex (upper case), b B binary,
//   c character, s string (precision cuts it); any other conv shows itself.
// Without l an integer is taken as 16 bits (d sign-extends, the others
// zero-extend); with l as 32 bits.  Arguments are type-checked: an integer
// given for %s shows nothing, a string given for %d shows 0, a missing
// argument counts as 0 / "".  Returns the number of characters sent to
// scr_putc.
struct PrintArg {
  enum class Kind { none, integer, text } kind = Kind::none;
  std::int64_t num = 0;       // integer arguments (and %c)
  std::string_view text;      // text arguments

  PrintArg() = default;
  PrintArg(const char *s) : kind(Kind::text), text(s ? s : "") {}
  PrintArg(char *s) : kind(Kind::text), text(s ? s : "") {}
  PrintArg(const unsigned char *s)
      : kind(Kind::text), text(s ? reinterpret_cast<const char *>(s) : "") {}
  PrintArg(const std::string &s) : kind(Kind::text), text(s) {}
  PrintArg(std::string_view s) : kind(Kind::text), text(s) {}
  template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>)
  PrintArg(T v) : kind(Kind::integer), num(static_cast<std::int64_t>(v)) {}
};
int scr_vprintf(const char *format, const PrintArg *args, std::size_t count);
template <class... Args>
int scr_printf(const char *format, const Args &...args) {
  const PrintArg list[] = {PrintArg(args)..., PrintArg()};
  return scr_vprintf(format, list, sizeof...(Args));
}

// scr_goto(row, col) then scr_printf("%s", text).
void scr_print_at(int row, int col, const char *text);
// Prints text centred on centre_col: it starts at
// centre_col - scr_markup_len(text) / 2, at least 0.
void scr_print_centred(int row, int centre_col, const char *text);
// Visible length: characters that are neither '~' nor right after a '~'
// (a '~' as the last character ends the count).
int scr_markup_len(const char *text);

void scr_goto(int row, int col);           // logical cursor only
void scr_get_cursor(int &row, int &col);   // logical cursor
void scr_sync_cursor();                    // visible cursor to logical
// Logical cursor to row 25, column 0, and sync: the visible cursor
// disappears, and output before the next scr_goto is not visible.
void scr_hide_cursor();

void scr_set_margins(int left, int right);
void scr_get_margins(int &left, int &right);

void scr_set_attr(std::uint8_t attr);
std::uint8_t scr_get_attr();
// The attribute of letter in the current table; kNoAttr (255) if absent.
std::uint8_t scr_attr_of(char letter);
// The letter a byte reads back as (kLetterPreference), or kUnknownLetter.
char scr_letter_of(std::uint8_t attr);

void scr_set_markup(int on);
int scr_get_markup();

// Make the monochrome or the colour table current.
void scr_use_mono_scheme();
void scr_use_colour_scheme();
// 1 when the monochrome table is current.
int scr_mono_scheme();

// The bell.
void scr_beep();

// Visible cursor shape as start and end scan line (0..31 each; start above
// end or start >= 32 hides it).  scr_init sets a block; scr_restore_state
// puts back the start-up shape.
void scr_set_cursor_shape(int start, int end);
void scr_get_cursor_shape(int &start, int &end);

// ===========================================================================
// Cells and rectangles
// ===========================================================================

void scr_write_cell(int row, int col, std::uint8_t attr, unsigned char ch);
// Character in the low byte, attribute in the high byte; 0 outside.
std::uint16_t scr_read_cell(int row, int col);
// ch with the current attribute at the logical cursor; the cursor stays.
void scr_write_char(unsigned char ch);

void scr_clear_rect(int top, int left, int bottom, int right, char letter);
// Blanks the cursor row from the cursor column to col (either order,
// inclusive) with letter; the cursor does not move.
void scr_clear_to(int col, char letter);
// Logical cursor to (0, 0), whole screen blanked with N.
void scr_clear();
// Whole screen blanked with the start-up attribute; cursor to (0, 0).
void scr_clear_original();
// Margins 0 and 79; rows 23 and 24 blanked with M.
void scr_clear_status();
// Scroll the rectangle by lines, the freed lines blanked with letter;
// lines 0 (or more than the rectangle's height) blanks it all.
void scr_scroll_up(int lines, int top, int left, int bottom, int right, char letter);
void scr_scroll_down(int lines, int top, int left, int bottom, int right, char letter);
// Draws a frame (six characters, kFrameDouble / kFrameSingle) in letter;
// the inside is not touched.
void scr_box(int top, int left, int bottom, int right, char letter, const char *frame);

// A save area big enough for any rectangle of the screen.  A pop-up keeps
// its own in its PopUp (below), so pop-ups of one kind may nest.
struct SaveArea {
  std::array<std::uint8_t, 2 * kScreenRows * kScreenCols> cells{};  // char, attr, row by row
};
// Copies the rectangle (clipped to the screen) into area and records the
// current attribute in the one saved-attribute slot.
void win_save(int top, int left, int bottom, int right, SaveArea &area);
// Writes the cells back and makes the attribute of the latest win_save
// current.
void win_restore(int top, int left, int bottom, int right, const SaveArea &area);

// ===========================================================================
// Pop-ups
// ===========================================================================
//
// A pop-up draws over the caller's screen and, when it closes, leaves that
// screen exactly as it found it: the cells under it and the output state
// below (mark-up flag, margins, current attribute), so callers never redraw
// after one.  Every dialog, list box, pull-down and the help viewer opens
// the same way:
//
//   {
//     PopUp box(9, 2, 13, 77);                    // saves; mark-up now on
//     scr_clear_rect(9, 2, 13, 77, 'E');          // draw anything
//     scr_box(9, 2, 13, 77, 'e', kFrameDouble);
//     scr_set_margins(4, 75);                     // keep output inside
//     ... its own key loop ...
//   }                                             // everything put back
//
// The save area lives in the PopUp, on the caller's stack, so pop-ups nest
// to any depth (a message box from help opened inside a question box); the
// innermost closes first.  A pop-up that covers two separate rectangles
// (a box and the status rows) opens two PopUps.
//
// The logical cursor is not part of it: a pop-up leaves the cursor where its
// last wait put it (usually hidden), and a caller that writes on after one
// places the cursor itself.  State that a pop-up is meant to leave changed
// (the margins 0 and 79 that lb_pick and menu_pulldown leave) is set before
// the PopUp opens, so that the close puts back the intended value.

// The part of the output state that a pop-up puts back besides the cells.
struct OutputState {
  int markup = 1;             // mark-up flag
  int left = 0, right = 0;    // margins
  std::uint8_t attr = 0;      // current attribute
};
// The mark-up flag, the margins and the current attribute as they are now.
OutputState scr_save_output();
// Makes s current again: margins, attribute and mark-up flag.
void scr_restore_output(const OutputState &s);

// One open pop-up over the rectangle (top, left, bottom, right): opening it
// records the output state and the cells (clipped to the screen) and turns
// mark-up on; closing it writes the cells back and then makes the recorded
// output state current.  It closes at the end of its scope, or earlier with
// close(); it cannot be copied.
class PopUp {
 public:
  // Saves the output state and the rectangle's cells, then turns mark-up on.
  PopUp(int top, int left, int bottom, int right);
  // Closes the pop-up if close() has not done so.
  ~PopUp();
  // Puts back the cells and then the output state; later calls do nothing.
  // For callers that must draw or wait after the restore (hide the cursor).
  void close();

  PopUp(const PopUp &) = delete;
  PopUp &operator=(const PopUp &) = delete;

 private:
  OutputState out_;                  // output state at the opening
  int top_, left_, bottom_, right_;  // the rectangle saved
  SaveArea under_;                   // its cells at the opening
  bool open_ = true;                 // close() has not run yet
};

// A command button: label between '<' and '>' centred on centre_col;
// returns -1 and draws nothing when the '>' would lie right of the right
// margin, else 0.  key identifies the button to the caller only.
int scr_button(KeyCode key, int row, int centre_col, const char *label);

// ===========================================================================
// Keyboard
// ===========================================================================

// Waits for a key and returns its code (the display is brought up to date
// first).
KeyCode kbd_read();
// scr_sync_cursor then kbd_read: how every dialog waits.
KeyCode kbd_wait();
// Same as kbd_wait; row and col are not written (there is no pointer).
KeyCode kbd_get_event(int &row, int &col);

// ===========================================================================
// Backends
// ===========================================================================

enum class UiBackend {
  automatic,   // headless when RULESMITH_KEYS is set, else the terminal
  terminal,    // ncursesw on the controlling terminal
  headless,    // in-process or scripted keys, no terminal
};

// Starts a backend.  Returns 0, or -1 after writing a clear message to
// stderr when it cannot start: no terminal, an unknown TERM, a terminal
// smaller than 80 x 25, an unreadable or malformed key script.  Nothing is
// drawn and the terminal is untouched on failure.  Call it first, before any
// file is touched; the screen layer starts the automatic backend itself on
// first use if nobody did (and ends the program with status 1 if that
// fails).  A second call while a backend runs returns 0 and does nothing.
int ui_start(UiBackend which = UiBackend::automatic);
// Leaves full-screen mode: the terminal is left as it was found (endwin);
// the headless backend writes its final screen.  Idempotent; runs at exit
// too.  Output after it stays in the cell buffer; the next key wait brings
// the terminal back.
void ui_end();
// 1 when the headless backend is running.
int ui_headless();
// The console line written after the terminal is restored when SIGTERM,
// SIGHUP, SIGINT or SIGQUIT ends the program (default "Rulesmith stopped by
// a signal.").  The text is copied (at most 200 bytes).
void ui_set_signal_message(const char *text);

// The headless backend's test interface (key scripts, screen reads and
// dumps) is in ui/headless.h, which only the backend and the tests include.

// Code page 437 <-> Unicode (one table for display, input and dumps).
char32_t cp437_to_unicode(unsigned char c);
// The byte for a code point, or -1 when code page 437 has none.
int cp437_from_unicode(char32_t u);
// Appends the UTF-8 form of code point u to out.
void utf8_append(std::string &out, char32_t u);

// ===========================================================================
// The toolkit: dialogs, edit field, menus, list boxes
// ===========================================================================
//
// Every pop-up below saves the rectangle it covers, runs its own key loop
// and writes the rectangle back cell for cell, so callers never redraw
// after one.  Save areas belong to the call, so a pop-up may open over
// another of its own kind (a message box from help opened inside a message
// box, a category list opened from a list's F1).  The attribute current
// before a pop-up is current again after it.  Results are small integers:
// 1/0 for OK/cancel and yes/no, an index / -1 (Esc) / -2 (another key) for
// lists, a command code or an unused key for menus.

// ---------------------------------------------------------------------------
// Help entry points
// ---------------------------------------------------------------------------
//
// Every F1 of the toolkit and its callers goes through help_show and
// help_topics.  The viewer lives in help/, which builds on this toolkit, so
// the toolkit does not call it directly: help/ hands its two entry points
// over at start-up (help_install in help/help.h calls ui_set_help_hooks).
// Without them both calls do nothing, which is what tests of other modules
// and a program without a help file get.

// The viewer's entry points, with the contracts of help_show and
// help_topics below.
using HelpShowFn = void (*)(const char *topic1, const char *topic2);
using HelpTopicsFn = int (*)(const char *const *topics);
// Makes show and topics the targets of help_show and help_topics from now
// on; a null pointer makes that call do nothing.
void ui_set_help_hooks(HelpShowFn show, HelpTopicsFn topics);

// Help on topic1, with topic2 as a second topic (may be empty or null).
// Ignored while help is on screen; nothing without an installed viewer.
void help_show(const char *topic1, const char *topic2);
// Help on a list of up to 7 topics ended by a null pointer or an empty name.
// Returns once help has ended, the screen restored, with the viewer's
// result (0 without an installed viewer).
int help_topics(const char *const *topics);

// ---------------------------------------------------------------------------
// Message, question and prompt boxes
// ---------------------------------------------------------------------------

// Rows 9-13, columns 2-77, in E with an e frame: line1 on row 10, line2 on
// row 11, "Press <Esc> to continue: " on row 12.  Any key but F1 closes it.
void dlg_message(const char *line1, const char *line2);
// Rows 9-14 in M with a C frame: up to three message lines (LF-separated)
// on rows 10-12 (one line alone on row 11), label1 and label2 as buttons on
// row 13 centred on columns 23 and 55.  1 when the key pressed is key1, 0
// for key2 or Esc; letters compare folded to lower case; others beep.
int dlg_two_button(KeyCode key1, KeyCode key2, const char *label1,
                   const char *label2, const char *message);
// dlg_two_button('Y', 'N', " ~mY~Mes ", " ~mN~Mo ", message).
int dlg_yes_no(const char *message);
// Rows 9-15 in M with a C frame: heading (one optional LF) on rows 10-11,
// "label? " and an edit field of width columns on row 12, the buttons
// "Enter: OK" and "Esc: CANCEL" on row 14.  buffer must hold width + 1
// bytes (width 1..80) and is edited in place.  1 for Enter; 0 for Esc, with
// buffer as it was at the call.  lowercase folds the accepted text.
int dlg_prompt(const char *heading, const char *label, char *buffer, int width,
               int lowercase);
// Empties buffer, then dlg_prompt.
int dlg_prompt_empty(const char *heading, const char *label, char *buffer,
                     int width, int lowercase);
// Waits for a key with the cursor where it stands; F1 shows help topic
// "Reply" and waits again.  Returns the key.
KeyCode kbd_get_reply();
// Help from inside a widget: help_show, then the logical cursor, the
// attribute, the margins and the mark-up flag as they were.
void dlg_help(const char *topic1, const char *topic2);
// The same around help_topics; returns its result.
int dlg_help_topics(const char *const *topics);
// Installs dlg_message as the shared utilities' message hook (the sharing
// conflict message of open_shared).
void dlg_install_hooks();

// ---------------------------------------------------------------------------
// Edit field
// ---------------------------------------------------------------------------

// One-row text entry on row from column left to right (at most 80 columns)
// in letter, editing buffer in place, insert mode only; buffer must hold
// right - left + 2 bytes.  Every character shows in one cell, '~' included.
// Returns 13 for Enter, 27 for Esc (the entry text put back), or 0 at once,
// drawing nothing, when buffer is null, the field is empty or wider than 80
// columns, or the text is longer than the field.  The fifth argument is 0.
inline constexpr int kEditFieldMax = 80;
int edit_field(int row, int left, int right, char letter, int zero, char *buffer);

// ---------------------------------------------------------------------------
// Menu bar and pull-down menus
// ---------------------------------------------------------------------------

inline constexpr KeyCode kNoHotKey = 0xFFFF;
// Pull-down result for "the Alt key of title k was pressed".
inline constexpr int kMenuAltBase = 0xFE00;

// One line of a pull-down; an array of them ends with a null label.
struct MenuItem {
  const char *label;       // text of the line
  const char *shortcut;    // shown right-aligned (the hot letter), or ""
  const char *help_line;   // shown on row 24 while highlighted
  std::uint16_t command;   // returned when the item is chosen
  KeyCode hot_key;         // chooses the item directly (lower case); kNoHotKey
  std::int16_t enabled;    // shown and selectable only when above 0
};

// One title of the bar; an array of them ends with a null title.
struct MenuTitle {
  const char *title;       // its first letter is shown highlighted
  KeyCode alt_key;         // opens this pull-down (Alt + first letter)
  const MenuItem *items;   // the pull-down
};

struct MenuBar {
  const char *name;          // not shown ("Main Menu")
  const MenuTitle *titles;   // in bar order
};

// The bar on row 0: titles from column 4, title selected in S (-1 none),
// "F1=Help" at column 68.
void menu_draw_bar(const MenuBar *bar, int selected);
// The bar loop: redraw(1) once, then redraw(0) before every wait on the main
// screen.  Alt keys open pull-downs, hot keys of every item act at once,
// Left/Right open the last/first pull-down.  Returns a command code, 0 (a
// pull-down without enabled items) or a key the bar did not use.
int menu_run(const MenuBar *bar, int zero, void (*redraw)(int));
// One pull-down under column col (the title's column; title_len <= 0 draws
// no title tab).  mode 0 from the bar; 2 and 3 from help (3 starts at the
// item highlighted when the last mode 2/3 run ended).  Returns a command,
// Esc, Del, Left, Right, kMenuAltBase + k for the Alt key of title k (only
// with titles), or 0 when no item is enabled.
int menu_pulldown(const MenuItem *items, int zero, int col, int title_len,
                  int mode, const MenuTitle *titles);
// Searching items 0..last (a negative last: up to the terminating record):
// the command of the first enabled item whose hot key is key (a character
// key folded to lower case, an extended key compared whole), or 0.
int menu_find_hotkey(KeyCode key, const MenuItem *items, int last);
// The index of the title among 0..last (negative: all) whose Alt key is
// key, or -1.
int menu_find_alt(KeyCode key, const MenuTitle *titles, int last);
// The column of title k on the bar: 4, plus length + 2 of each earlier one.
int menu_title_col(const MenuBar *bar, int k);

// ---------------------------------------------------------------------------
// List boxes and pickers
// ---------------------------------------------------------------------------

inline constexpr int kListHelpTopics = 6;
// A topic containing this text stands for the highlighted entry.
inline constexpr char kPickerSelection[] = "_picker_selection";

// One list dialog's state.
struct ListBox {
  const char *const *items = nullptr;   // entries, ended by a null pointer
  int last = -1;                        // index of the last entry
  int current = 0;                      // highlighted entry
  int current_row = 0;                  // its screen row
  int first = 0;                        // entry on the first inside row
  int in_top = 0, in_left = 0, in_bottom = 0, in_right = 0;     // inside
  int box_top = 0, box_left = 0, box_bottom = 0, box_right = 0; // frame
  int exit_on_other_key = 0;            // unused keys end the list (-2)
  std::array<const char *, kListHelpTopics> help{};  // help topics
  int help_count = 0;
  const char *hint = nullptr;           // shown on row 24, or null
  KeyCode last_key = 0;                 // the key that ended it with -2
};

// A command button of lb_pick_buttons; an array ends with a null or empty
// label.
struct ListButton {
  KeyCode key;          // returned when pressed
  const char *label;    // shown between '<' and '>'
};

// Geometry from the requested top row (0..18) and left column: text width
// the longest entry (at least 10); left one further right when that is
// below 16; bottom row 21; right = left + width + 3 (at most left + 44,
// and never past column 79).
void lb_layout(int top, int left, ListBox &list);
// The key loop on a laid-out list: the index (Enter), -1 (Esc, or Enter on
// an empty list) or -2 (another key, with exit_on_other_key).
int lb_run(ListBox &list);
// Pop-up picker: box at (top, left), the status rows 23-24 used for hints;
// both are restored before returning.  help_topic may be null.  Returns
// the index, -1 or -2 as lb_run; the margins are 0 and 79 afterwards.
int lb_pick(const char *const *items, int initial, int top, int left,
            const char *hint, int exit_on_other_key, const char *help_topic);
// Full-screen picker with a title, explanatory text lines and command
// buttons on the right (buttons, text_lines, help_topics may be null).
// *selection is highlighted first and holds the highlighted entry on
// return.  Returns 13 (Enter), 27 (Esc), the key of a command button (any
// key the list does not use), or 0 when the text does not fit beside the
// list.  Leaves the screen cleared with N.
int lb_pick_buttons(const char *const *items, const char *title,
                    const ListButton *buttons, const char *const *text_lines,
                    const char *const *help_topics, int *selection);
