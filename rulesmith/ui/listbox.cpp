// List boxes: a framed vertical list with a highlight moved by the cursor
// keys or by typing the first letter of an entry.  lb_pick pops one up over
// the screen and puts the screen back; lb_pick_buttons fills the screen with
// the list, explanatory text and command buttons.
#include "ui/ui.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "pipeline/util.h"

namespace {

constexpr int kListBottom = 21;        // every list box ends on this row
constexpr int kMaxListTop = 18;        // so at least two entries show
constexpr int kMinTextWidth = 10;
constexpr int kMaxBoxWidth = 44;       // right - left at most

const char kPickHint[] =
    "~m Use arrows, or type first letter of word to select a list item.";
const char kButtonHint[] = "~m  Use function key to select a command button.";

int visible_rows(const ListBox &l) { return l.in_bottom - l.in_top + 1; }

const char *entry(const ListBox &l, int k) {
  return (k >= 0 && k <= l.last && l.items[k]) ? l.items[k] : "";
}

// Draws entry k on its row if it is on the page: a blank in M, then the
// text as it is (mark-up off) in S when highlighted, else in M.  The text
// is cut at the inside edge of the box so nothing lands outside it.
void draw_entry(const ListBox &l, int k, bool highlighted) {
  if (k < 0 || k > l.last) return;
  const int row = l.in_top + (k - l.first);
  if (row < l.in_top || row > l.in_bottom) return;
  int lm = 0, rm = 0;
  scr_get_margins(lm, rm);
  scr_set_margins(lm, std::min(rm, l.in_right));
  const int markup = scr_get_markup();
  const std::uint8_t m = scr_attr_of('M');
  scr_goto(row, l.in_left);
  scr_set_attr(m);
  scr_putc(' ');
  scr_set_markup(0);
  if (highlighted) scr_set_attr(scr_attr_of('S'));
  scr_printf("%s", entry(l, k));
  scr_set_attr(m);
  scr_set_markup(markup);
  scr_set_margins(lm, rm);
}

// Blanks the inside and draws the entries from first down.
void draw_page(const ListBox &l) {
  scr_clear_rect(l.in_top, l.in_left, l.in_bottom, l.in_right, 'M');
  const int vis = visible_rows(l);
  for (int k = l.first; k <= l.last && k < l.first + vis; ++k) draw_entry(l, k, false);
}

// One scroll mark on a frame row: " ^ more " in m while entries lie beyond
// that edge, else the frame's horizontal line put back.
void draw_mark(const ListBox &l, int row, bool more, unsigned char triangle) {
  scr_goto(row, l.box_left + 2);
  if (more) {
    scr_printf("~m %c more ", triangle);
  } else {
    scr_set_attr(scr_attr_of('C'));
    const int n = l.box_right - l.box_left - 3;
    for (int i = 0; i < n; ++i) scr_putc(static_cast<unsigned char>(kFrameDouble[4]));
  }
}

void draw_marks(const ListBox &l) {
  const int markup = scr_get_markup();
  scr_set_markup(1);
  draw_mark(l, l.box_top, l.first > 0, kGlyphTriangleUp);
  draw_mark(l, l.box_bottom, l.first + visible_rows(l) - 1 < l.last, kGlyphTriangleDown);
  scr_set_markup(markup);
}

// The first non-blank character of an entry, folded; 0 for none.
unsigned char first_letter(const char *s) {
  while (*s == ' ') ++s;
  return fold_lower(static_cast<unsigned char>(*s));
}

// First-letter search: the entries after the current one on the page, then
// all after it, then from the top up to the current one.  -1: no match.
int letter_search(const ListBox &l, KeyCode k) {
  const unsigned char want = fold_lower(static_cast<unsigned char>(k));
  auto matches = [&](int i) {
    unsigned char c = first_letter(entry(l, i));
    return c != 0 && c == want;
  };
  const int page_end = std::min(l.last, l.first + visible_rows(l) - 1);
  for (int i = l.current + 1; i <= page_end; ++i)
    if (matches(i)) return i;
  for (int i = l.current + 1; i <= l.last; ++i)
    if (matches(i)) return i;
  for (int i = 0; i <= l.current && i <= l.last; ++i)
    if (matches(i)) return i;
  return -1;
}

// F1 in a list: the help topics (the picker's selection standing in for
// its placeholder) followed by "Using List Boxes", or a short message when
// the list has none.  The output state comes back as it was.
void list_help(const ListBox &l) {
  if (l.help_count == 0) {
    dlg_message("Use the cursor movement keys to highlight an item on the list.",
                "<Enter> selects item. <Esc> exits from list with no selection.");
    return;
  }
  std::array<const char *, kListHelpTopics + 2> topics{};
  int n = 0;
  for (int i = 0; i < l.help_count && i < kListHelpTopics; ++i) {
    const char *t = l.help[i] ? l.help[i] : "";
    topics[n++] = std::strstr(t, kPickerSelection) ? entry(l, l.current) : t;
  }
  topics[n++] = "Using List Boxes";
  topics[n] = nullptr;
  dlg_help_topics(topics.data());
}

// Puts first so that the current entry is on the page.
void settle_page(ListBox &l) {
  const int vis = visible_rows(l);
  if (l.last < 0) {
    l.current = l.first = 0;
    return;
  }
  l.current = std::clamp(l.current, 0, l.last);
  l.first = std::clamp(l.first, 0, l.last);
  if (l.current < l.first) l.first = l.current;
  if (l.current > l.first + vis - 1) l.first = l.current - vis + 1;
}

// The hint on row 24 over C, when the list has one.
void draw_hint(const ListBox &l) {
  if (!l.hint || !*l.hint) return;
  const int markup = scr_get_markup();
  scr_clear_rect(kBottomRow, 0, kBottomRow, kScreenCols - 1, 'C');
  scr_goto(kBottomRow, 4);
  scr_set_markup(1);
  scr_printf("~m%s~M", l.hint);
  scr_set_markup(markup);
}

// Home: the first entry highlighted on the first row.
void go_home(ListBox &l) {
  l.current = l.first = 0;
  draw_page(l);
}

// End: the last entry highlighted, on the last page as full as it can be.
void go_end(ListBox &l) {
  l.first = std::max(0, l.last - visible_rows(l) + 1);
  l.current = l.last;
  draw_page(l);
}

// Acts on a movement key (Up, Down, Home, End, PgUp, PgDn); false for any
// other key.  At the end a key moves towards, it does nothing.
bool move_key(ListBox &l, KeyCode k) {
  const int vis = visible_rows(l);
  const bool empty = l.last < 0;
  const bool at_first = empty || l.current == 0;
  const bool at_last = empty || l.current == l.last;
  switch (k) {
    case key::Up:
      if (at_first) break;
      draw_entry(l, l.current, false);
      if (l.current_row == l.in_top) {
        scr_scroll_down(1, l.in_top, l.in_left, l.in_bottom, l.in_right, 'M');
        --l.first;
      }
      --l.current;
      break;
    case key::Down:
      if (at_last) break;
      draw_entry(l, l.current, false);
      if (l.current_row == l.in_bottom) {
        scr_scroll_up(1, l.in_top, l.in_left, l.in_bottom, l.in_right, 'M');
        ++l.first;
      }
      ++l.current;
      break;
    case key::Home:
      if (!at_first) go_home(l);
      break;
    case key::End:
      if (!at_last) go_end(l);
      break;
    case key::PgUp:
      if (at_first) break;
      if (l.current - (vis - 1) <= 0) {
        go_home(l);
      } else {
        l.current = l.first = l.current - (vis - 1);
        draw_page(l);
      }
      break;
    case key::PgDn:
      if (at_last) break;
      if (l.current + (vis - 1) >= l.last) {
        go_end(l);
      } else {
        l.first = l.current;
        l.current += vis - 1;
        draw_page(l);
      }
      break;
    default:
      return false;
  }
  return true;
}

// A printable key: the highlight jumps to the next entry starting with it;
// a match off the page becomes the first visible entry.
void jump_to_letter(ListBox &l, KeyCode k) {
  const int m = l.last < 0 ? -1 : letter_search(l, k);
  if (m < 0) return;
  draw_entry(l, l.current, false);
  l.current = m;
  if (m < l.first || m > l.first + visible_rows(l) - 1) {
    l.first = m;
    draw_page(l);
  }
}

// lb_run's answer for "no result yet, wait for the next key".
constexpr int kKeepRunning = -3;

// Acts on one key of the list loop: the list's result (index, -1, -2), or
// kKeepRunning.
int list_key(ListBox &l, KeyCode k) {
  if (k == key::Enter) return l.last < 0 ? -1 : l.current;
  if (k == key::Esc) return -1;
  if (k == key::F1 || k == '?' || k == key::CtrlG) {
    list_help(l);
    return kKeepRunning;
  }
  if (move_key(l, k)) return kKeepRunning;
  if (k >= 33 && k <= 126) {
    jump_to_letter(l, k);
    return kKeepRunning;
  }
  if (l.exit_on_other_key) {
    l.last_key = k;
    return -2;
  }
  scr_beep();
  return kKeepRunning;
}

}  // namespace

// ===========================================================================
// Layout and key loop
// ===========================================================================

void lb_layout(int top, int left, ListBox &l) {
  int count = 0, width = 0;
  while (l.items && l.items[count]) {
    width = std::max(width, static_cast<int>(std::strlen(l.items[count])));
    ++count;
  }
  l.last = count - 1;
  if (width < kMinTextWidth) width = kMinTextWidth;
  if (width < 16) ++left;
  top = std::clamp(top, 0, kMaxListTop);
  left = std::clamp(left, 0, kScreenCols - 1 - (kMinTextWidth + 3));
  int right = std::min(left + width + 3, left + kMaxBoxWidth);
  right = std::min(right, kScreenCols - 1);
  l.box_top = top;
  l.box_left = left;
  l.box_bottom = kListBottom;
  l.box_right = right;
  l.in_top = top + 1;
  l.in_left = left + 1;
  l.in_bottom = kListBottom - 1;
  l.in_right = right - 1;
}

int lb_run(ListBox &l) {
  const int markup = scr_get_markup();
  settle_page(l);
  draw_page(l);
  draw_hint(l);

  for (;;) {
    l.current_row = l.in_top + (l.current - l.first);
    draw_entry(l, l.current, true);
    draw_marks(l);
    scr_hide_cursor();

    int erow = 0, ecol = 0;
    const int result = list_key(l, kbd_get_event(erow, ecol));
    if (result != kKeepRunning) {
      scr_set_markup(markup);
      return result;
    }
  }
}

// ===========================================================================
// Pop-up picker
// ===========================================================================

int lb_pick(const char *const *items, int initial, int top, int left,
            const char *hint, int exit_on_other_key, const char *help_topic) {
  ListBox l;
  l.items = items;
  lb_layout(top, left, l);
  l.hint = hint;
  l.exit_on_other_key = exit_on_other_key;
  if (help_topic && *help_topic) {
    l.help[0] = help_topic;
    l.help_count = 1;
  }

  // The picker leaves the status rows' margins 0 and 79 behind for its
  // callers; set before the pop-ups open, they are what the close restores.
  scr_set_margins(0, kScreenCols - 1);
  PopUp box(l.box_top, l.box_left, l.box_bottom, l.box_right + 1);
  PopUp status(23, 0, kBottomRow, kScreenCols - 1);
  scr_clear_rect(l.box_top, l.box_left, l.box_bottom, l.box_right + 1, 'M');
  scr_clear_rect(23, 0, kBottomRow, kScreenCols - 1, 'N');
  scr_box(l.box_top, l.box_left, l.box_bottom, l.box_right, 'C', kFrameDouble);
  scr_clear_status();
  scr_print_at(23, 2, kPickHint);

  // Start on the page that shows the initial entry, as low as it can go.
  const int vis = visible_rows(l);
  l.current = l.last < 0 ? 0 : std::clamp(initial, 0, l.last);
  if (l.last + 1 <= vis)
    l.first = 0;
  else if (l.last - vis < l.current)
    l.first = l.last - vis + 1;
  else
    l.first = l.current;

  return lb_run(l);   // the status rows, then the box, are put back here
}

// ===========================================================================
// Full-screen picker with buttons
// ===========================================================================

int lb_pick_buttons(const char *const *items, const char *title,
                    const ListButton *buttons, const char *const *text_lines,
                    const char *const *help_topics, int *selection) {
  // The whole screen is the dialog's and is left cleared, so only the
  // output state is kept.
  const OutputState out = scr_save_output();
  auto finish = [&](int result) {
    scr_clear();
    scr_hide_cursor();
    scr_restore_output(out);
    return result;
  };

  ListBox l;
  l.items = items;
  lb_layout(3, 2, l);
  l.exit_on_other_key = 1;
  for (int i = 0; help_topics && help_topics[i] && help_topics[i][0] &&
                  l.help_count < kListHelpTopics;
       ++i)
    l.help[l.help_count++] = help_topics[i];

  const int vis = visible_rows(l);
  l.current = l.last < 0 ? 0 : std::clamp(selection ? *selection : 0, 0, l.last);
  l.first = l.current < vis ? 0 : l.current - vis + 1;

  scr_set_markup(1);
  scr_clear_rect(0, 0, 22, kScreenCols - 1, 'M');
  scr_box(0, 0, 22, kScreenCols - 1, 'C', kFrameDouble);
  scr_box(l.box_top, l.box_left, l.box_bottom, l.box_right, 'C', kFrameDouble);
  scr_set_margins(1, 78);
  scr_clear_rect(23, 0, kBottomRow, kScreenCols - 1, 'M');
  scr_print_at(23, 0, kPickHint);
  scr_print_at(kBottomRow, 0, kButtonHint);
  scr_set_attr(scr_attr_of('M'));
  if (title) scr_print_centred(1, 38, title);

  // The area right of the list: text lines above the buttons.
  int n = 0, m = 0, longest = 0;
  for (; text_lines && text_lines[n] && text_lines[n][0]; ++n)
    longest = std::max(longest, scr_markup_len(text_lines[n]));
  for (; buttons && buttons[m].label && buttons[m].label[0]; ++m) {
  }
  const int free_rows = 21 - n - m;
  const int space = 78 - longest - l.box_right;
  if (space < 1) return finish(0);

  const int shift = (m + 7 < free_rows) ? 1 : 0;
  const int text_row = (free_rows < 4 ? 2 : 3) + shift;
  const int text_col = l.box_right + 1 + space / 2;
  for (int i = 0; i < n; ++i) {
    scr_set_attr(scr_attr_of('M'));
    scr_print_at(text_row + i, text_col, text_lines[i]);
  }

  const int button_col = l.box_right + (78 - l.box_right) / 2;
  const int step = (m + 5 < free_rows) ? 2 : 1;
  int row = text_row + n - 1 + (free_rows >= 4 ? 4 : 2);
  for (int i = 0; i < m; ++i, row += step)
    scr_button(buttons[i].key, row, button_col, buttons[i].label);
  scr_button(key::Enter, free_rows < 4 ? 19 : 18, button_col, "Enter: OK");
  scr_button(key::Esc, free_rows < 4 ? 21 : 20, button_col, "Esc: CANCEL");
  scr_button(key::F1, 0, 72, "F1: Help");

  const int r = lb_run(l);
  if (selection) *selection = l.current;
  int result = l.last_key;
  if (r >= 0) result = key::Enter;
  else if (r == -1) result = key::Esc;
  return finish(result);
}
