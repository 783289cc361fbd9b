// The context line editor: one paragraph of limited length (a pattern or an
// advice), edited in place and shown word-wrapped in a window of a few rows.
//
// The text is cut into units, and the units fill display lines greedily:
//
//   unit   a word (characters other than space and TAB) with the spaces
//          that follow it, or one TAB, or one space that follows no word;
//          a unit wider than the window is cut after W columns and the rest
//          is scanned as a unit of its own
//   line   units while they fit in W columns; each character takes one
//          column, a TAB shows as an arrow
//
// While the editor runs the text is treated as if one space followed its
// last character, so the last word ends in a space like every other and the
// cursor has a cell to stand on after the last character.  That space lives
// only in the editor's model: the caller's buffer always holds the text and
// its terminator, never more than capacity bytes.
#include "session/session.h"

#include <cstring>
#include <string>

#include "pipeline/pipeline.h"

namespace {

// ---------------------------------------------------------------------------
// Constants and state
// ---------------------------------------------------------------------------

constexpr int kMaxLines = 200;     // room in the line table
constexpr int kGoOn = -2;          // handle_key: stay in the editor
constexpr int kFailed = -1;        // the line table became inconsistent

const char kEndLine1[] = "You are at the end of the context.";
const char kEndLine2[] = "There's nothing here to change.";
const char kNoRoom[] = "No room to add more text.";
const char kControl1[] = "The editor doesn't allow you to insert";
const char kControl2[] = "control or special format characters.";
const char kHelpHint[] = "~mF1~M=Help    ~N~0";
const char kHelpTopic2[] = "Editing within Lexavo";
const char kModeInsert[] = " <INSERT> ";
const char kModeOvertype[] = "<OVERTYPE>";
const char kWrapPastEnd[] = "Internal Program Problem: Error # EDIT002";

constexpr int kHintRow = 0, kHintCol = 68;          // "F1=Help"
constexpr unsigned char kTabGlyph = 0x1A;           // how a TAB is shown

// One display line.
struct Line {
  int start = 0;   // offset of its first character
  int width = 0;   // columns it takes (the kept space included)
};

// Everything the editor knows while it runs; rebuilt at every call.
struct Editor {
  const EditRequest *req = nullptr;   // the caller's request
  std::string text;                   // working copy, without the kept space
  int max_len = 0;                    // capacity - 1
  int cols = 0;                       // window width W
  int rows = 0;                       // window height
  std::array<Line, kMaxLines> lines{};  // the line table
  int count = 0;                      // lines in use
  int first = 0;                      // line on the window's top row
  int cur = 0;                        // line the cursor is on
  int cursor = 0;                     // offset of the cursor, 0..length
  int col = 0;                        // cursor column within its line
  int goal = 0;                       // column Up and Down try to keep
  bool last_vertical = false;         // the previous key moved by lines
  bool overtype = false;              // overtype rather than insert
};

int length(const Editor &e) { return static_cast<int>(e.text.size()); }

// The character at offset p, the kept space at the end included.
char at(const Editor &e, int p) { return p < length(e) ? e.text[static_cast<std::size_t>(p)] : ' '; }

bool is_white(char c) { return c == ' ' || c == '\t'; }

// Mend: a work file stores rule lines complemented, so 0xF5 would become
// its line end and 0xFF a NUL; such a byte is refused as silently as '\'.
bool unstorable_byte(KeyCode k) { return k == 0xF5 || k == 0xFF; }

// Puts the text and its terminator back into the caller's buffer; the text
// never exceeds capacity - 1 characters, so this stays inside it.  (The
// kept space is never written there: on a full buffer it would not fit.)
void write_back(const Editor &e) {
  std::memcpy(e.req->text, e.text.data(), e.text.size());
  e.req->text[e.text.size()] = '\0';
}

// ---------------------------------------------------------------------------
// Word wrap and the line table
// ---------------------------------------------------------------------------

// Width of the unit that starts at offset p (p within the text or on the
// kept space): at most W.
int unit_width(const Editor &e, int p) {
  const int end = length(e) + 1;
  if (is_white(at(e, p))) return 1;
  int q = p;
  while (q < end && !is_white(at(e, q))) ++q;
  while (q < end && at(e, q) == ' ') ++q;
  return q - p < e.cols ? q - p : e.cols;
}

// Rebuilds the line table from line `from` (whose start stays) to the end
// of the text.  false when the table becomes inconsistent: more lines than
// it has room for, or a line wider than the window.
bool wrap_from(Editor &e, int from) {
  if (from < 0 || from >= kMaxLines || (from > 0 && from >= e.count)) return false;
  int pos = from == 0 ? 0 : e.lines[static_cast<std::size_t>(from)].start;
  if (pos > length(e)) fatal_error(kWrapPastEnd);
  const int end = length(e) + 1;
  int n = from;
  int start = pos, width = 0;
  while (pos < end) {
    const int u = unit_width(e, pos);
    if (width > 0 && width + u > e.cols) {
      if (n >= kMaxLines || width > e.cols) return false;
      e.lines[static_cast<std::size_t>(n++)] = Line{start, width};
      start = pos;
      width = 0;
    }
    width += u;
    pos += u;
  }
  if (n >= kMaxLines || width > e.cols) return false;
  e.lines[static_cast<std::size_t>(n++)] = Line{start, width};
  e.count = n;
  return true;
}

// The line that holds offset p, or -1 when the table does not cover it.
int line_of(const Editor &e, int p) {
  for (int i = 0; i < e.count; ++i) {
    const Line &l = e.lines[static_cast<std::size_t>(i)];
    if (p >= l.start && p < l.start + l.width) return i;
  }
  return -1;
}

// Sets the cursor line and column from the cursor offset; false when the
// offset lies outside the table.
bool locate(Editor &e) {
  const int l = line_of(e, e.cursor);
  if (l < 0) return false;
  e.cur = l;
  e.col = e.cursor - e.lines[static_cast<std::size_t>(l)].start;
  return true;
}

// Rewraps after a change on line `line` (of the table as it was before the
// change), from the line before it: a word may move up onto that one.
bool rewrap_at(Editor &e, int line) { return wrap_from(e, line > 0 ? line - 1 : 0); }

// ---------------------------------------------------------------------------
// Display
// ---------------------------------------------------------------------------

// Shows line (or a blank when there is none) on window row r.
void draw_row(const Editor &e, int r) {
  const EditRequest &q = *e.req;
  const int row = q.top + r;
  const int line = e.first + r;
  int shown = 0;
  if (line < e.count) {
    const std::uint8_t attr = scr_attr_of('N');
    const Line &l = e.lines[static_cast<std::size_t>(line)];
    for (; shown < l.width; ++shown) {
      const char c = at(e, l.start + shown);
      scr_write_cell(row, q.left + shown, attr,
                     c == '\t' ? kTabGlyph : static_cast<unsigned char>(c));
    }
  }
  if (q.left + shown <= q.right) scr_clear_rect(row, q.left + shown, row, q.right, 'N');
}

void draw_window(const Editor &e) {
  for (int r = 0; r < e.rows; ++r) draw_row(e, r);
}

// Brings the cursor line into the window: a scroll when it lies at most
// half the window away, else a redraw with the cursor line in the middle.
void keep_in_view(Editor &e) {
  const EditRequest &q = *e.req;
  const int half = e.rows / 2;
  const int last_shown = e.first + e.rows - 1;
  if (e.cur >= e.first && e.cur <= last_shown) return;
  if (e.cur < e.first && e.first - e.cur <= half) {
    const int d = e.first - e.cur;
    scr_scroll_down(d, q.top, q.left, q.bottom, q.right, 'N');
    e.first -= d;
    for (int r = 0; r < d; ++r) draw_row(e, r);
  } else if (e.cur > last_shown && e.cur - last_shown <= half) {
    const int d = e.cur - last_shown;
    scr_scroll_up(d, q.top, q.left, q.bottom, q.right, 'N');
    e.first += d;
    for (int r = e.rows - d; r < e.rows; ++r) draw_row(e, r);
  } else {
    e.first = e.cur - half > 0 ? e.cur - half : 0;
    draw_window(e);
  }
}

void show_mode(const Editor &e) {
  scr_set_attr(scr_attr_of('H'));
  scr_print_at(e.req->mode_row, e.req->mode_col, e.overtype ? kModeOvertype : kModeInsert);
}

// ---------------------------------------------------------------------------
// Cursor movement
// ---------------------------------------------------------------------------

// Moves to line target (clamped to the table): from its start rightwards
// until the goal column, the end of the line or the end of the text.  The
// goal is taken from the cursor unless keep_goal says the previous key
// already set it.
void move_to_line(Editor &e, int target, bool keep_goal) {
  if (target < 0) target = 0;
  if (target > e.count - 1) target = e.count - 1;
  if (!keep_goal) e.goal = e.col;
  const Line &l = e.lines[static_cast<std::size_t>(target)];
  int c = 0;
  while (c < e.goal && c < l.width - 1 && l.start + c < length(e)) ++c;
  e.cursor = l.start + c;
  e.last_vertical = true;
}

// Home: start of the line, then the window's top line, then the text.
void key_home(Editor &e) {
  e.goal = 0;
  if (e.col != 0) {
    e.cursor = e.lines[static_cast<std::size_t>(e.cur)].start;
    e.last_vertical = true;
  } else {
    move_to_line(e, e.cur != e.first ? e.first : 0, true);
  }
}

// End: end of the line, then of the window's bottom line, then the text.
void key_end(Editor &e) {
  e.goal = e.cols - 1;
  const Line &l = e.lines[static_cast<std::size_t>(e.cur)];
  const int bottom_line = e.first + e.rows - 1;
  if (e.cursor != l.start + l.width - 1) {
    e.cursor = l.start + l.width - 1;
    e.last_vertical = true;
  } else {
    move_to_line(e, e.cur != bottom_line ? bottom_line : e.count - 1, true);
  }
}

// Ctrl+Left: start of the current word when inside it, else of the
// previous one.
void word_left(Editor &e) {
  int p = e.cursor;
  while (p > 0 && is_white(at(e, p - 1))) --p;
  while (p > 0 && !is_white(at(e, p - 1))) --p;
  e.cursor = p;
}

// Ctrl+Right: last character of the current word, or of the next one when
// the cursor is already on a word's last character or between words; stays
// put when no word follows.
void word_right(Editor &e) {
  const int len = length(e);
  int p = e.cursor;
  const bool inside = p < len && !is_white(at(e, p)) && p + 1 < len && !is_white(at(e, p + 1));
  if (!inside) {
    ++p;
    while (p < len && is_white(at(e, p))) ++p;
    if (p >= len) return;
  }
  while (p + 1 < len && !is_white(at(e, p + 1))) ++p;
  e.cursor = p;
}

// ---------------------------------------------------------------------------
// Editing
// ---------------------------------------------------------------------------

void end_of_context() { dlg_message(kEndLine1, kEndLine2); }

// After a change that started on line `line`: rewrap, put the text back
// into the caller's buffer and redraw.  false when the table broke.
bool changed(Editor &e, int line) {
  write_back(e);
  if (!rewrap_at(e, line)) return false;
  draw_window(e);
  return true;
}

// Inserts c at the cursor and moves right; a full text takes nothing.
bool insert_char(Editor &e, char c) {
  if (length(e) >= e.max_len) {
    dlg_message(kNoRoom, "");
    return true;
  }
  const int line = line_of(e, e.cursor);
  if (line < 0) return false;
  e.text.insert(static_cast<std::size_t>(e.cursor), 1, c);
  if (!changed(e, line)) return false;
  ++e.cursor;
  return true;
}

// Replaces the character under the cursor and moves right.
bool replace_char(Editor &e, char c) {
  if (e.cursor >= length(e)) {
    end_of_context();
    return true;
  }
  const int line = line_of(e, e.cursor);
  if (line < 0) return false;
  e.text[static_cast<std::size_t>(e.cursor)] = c;
  if (!changed(e, line)) return false;
  ++e.cursor;
  return true;
}

// Deletes the character under the cursor; the cursor keeps its offset.
bool delete_char(Editor &e) {
  if (e.cursor >= length(e)) {
    end_of_context();
    return true;
  }
  const int line = line_of(e, e.cursor);
  if (line < 0) return false;
  e.text.erase(static_cast<std::size_t>(e.cursor), 1);
  return changed(e, line);
}

// Ctrl+L: empties the cursor's display line; the cursor goes to its start,
// or to the start of the line before when it was the last one.
bool delete_line(Editor &e) {
  const Line l = e.lines[static_cast<std::size_t>(e.cur)];
  const int stop = l.start + l.width < length(e) ? l.start + l.width : length(e);
  if (stop <= l.start) {
    end_of_context();
    return true;
  }
  const bool was_last = e.cur == e.count - 1;
  const int line = e.cur;
  e.text.erase(static_cast<std::size_t>(l.start), static_cast<std::size_t>(stop - l.start));
  if (!changed(e, line)) return false;
  e.cursor = (was_last && line > 0) ? e.lines[static_cast<std::size_t>(line - 1)].start : l.start;
  return true;
}

// Help over the editor; the two status rows are kept across it.
void show_help(const Editor &e) {
  SaveArea status;
  win_save(kBottomRow - 1, 0, kBottomRow, kScreenCols - 1, status);
  dlg_help(e.req->title ? e.req->title : "", kHelpTopic2);
  win_restore(kBottomRow - 1, 0, kBottomRow, kScreenCols - 1, status);
}

// Handles one key: kGoOn to read the next one, the key that ends the
// editor, or kFailed when the line table broke.
int handle_key(Editor &e, KeyCode k) {
  const bool keep_goal = e.last_vertical;
  e.last_vertical = false;
  bool ok = true;
  switch (k) {
    case key::Esc:
      return key::Esc;
    case key::Enter:
      break;
    case key::Tab:
      ok = insert_char(e, '\t');
      break;
    case key::Backspace:
      if (e.cursor > 0) {
        --e.cursor;
        ok = delete_char(e);
      }
      break;
    case key::Del:
      ok = delete_char(e);
      break;
    case 12:   // Ctrl+L
      ok = delete_line(e);
      break;
    case key::Ins:
    case 15:   // Ctrl+O
      e.overtype = !e.overtype;
      break;
    case key::Left:
      if (e.cursor > 0) --e.cursor;
      break;
    case key::Right:
      if (e.cursor < length(e)) ++e.cursor;
      break;
    case key::Up:
      move_to_line(e, e.cur - 1, keep_goal);
      break;
    case key::Down:
      move_to_line(e, e.cur + 1, keep_goal);
      break;
    case key::PgUp:
      move_to_line(e, e.cur - e.rows / 2, keep_goal);
      break;
    case key::PgDn:
      move_to_line(e, e.cur + e.rows / 2, keep_goal);
      break;
    case key::Home:
      key_home(e);
      break;
    case key::End:
      key_end(e);
      break;
    case key::CtrlLeft:
      word_left(e);
      break;
    case key::CtrlRight:
      word_right(e);
      break;
    case key::CtrlG:
    case key::AltH:
    case key::F1:
      show_help(e);
      break;
    default:
      if ((k & 0xFF) == 0) return k;   // a function key ends the editing
      if (k > 0xFF) break;             // no such key on the keyboard
      if (k < 32) {
        dlg_message(kControl1, kControl2);
      } else if (k != '\\' && !unstorable_byte(k)) {   // '\' separates a rule line's fields
        const char c = static_cast<char>(k);
        ok = e.overtype ? replace_char(e, c) : insert_char(e, c);
      }
      break;
  }
  return ok ? kGoOn : kFailed;
}

}  // namespace

// ---------------------------------------------------------------------------
// The editor
// ---------------------------------------------------------------------------

// Edits request.text word-wrapped in the window; returns the ending key or
// -1 when the line table became inconsistent.
int context_edit(const EditRequest &request) {
  const EditRequest &q = request;
  if (!q.text || q.capacity < 1 || q.right < q.left || q.bottom < q.top) return kFailed;

  Editor e;
  e.req = &q;
  e.max_len = q.capacity - 1;
  e.cols = q.right - q.left + 1;
  e.rows = q.bottom - q.top + 1;
  // A text without its terminator inside the buffer is taken as the first
  // capacity - 1 characters, so nothing is read or written past the buffer.
  e.text.assign(q.text, strnlen(q.text, static_cast<std::size_t>(e.max_len)));

  int left_margin = 0, right_margin = 0;
  scr_get_margins(left_margin, right_margin);
  const int markup = scr_get_markup();
  scr_set_margins(0, kScreenCols - 1);

  scr_clear_rect(q.top - 1, q.left - 1, q.top - 1, q.right, 'N');
  scr_box(q.top - 1, q.left - 2, q.bottom + 1, q.right + 2, 'B', kFrameDouble);

  int result = kFailed;
  if (wrap_from(e, 0) && locate(e)) {
    e.first = e.cur - e.rows / 2 > 0 ? e.cur - e.rows / 2 : 0;
    draw_window(e);
    e.goal = e.col;
    scr_set_markup(1);
    scr_print_at(kHintRow, kHintCol, kHelpHint);

    for (;;) {
      show_mode(e);
      if (!locate(e)) break;
      keep_in_view(e);
      scr_goto(q.top + e.cur - e.first, q.left + e.col);
      const int r = handle_key(e, kbd_wait());
      if (r != kGoOn) {
        result = r;
        break;
      }
    }
  }

  write_back(e);
  scr_set_markup(markup);
  scr_set_margins(left_margin, right_margin);
  return result;
}
