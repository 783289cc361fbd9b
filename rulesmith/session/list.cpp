// The rule list screen: under the menu bar a framed list of ten rule lines
// with a cursor bar on the current rule, and below it a framed panel that
// shows the current rule in full.  A full drawing counts the visible rules
// and draws everything; a cursor movement redraws only the lines it changes
// and scrolls the list region.  The panel drawing is shared with the rule
// editor.
//
//   ROWS    COLUMNS  WHAT                                        ATTRIBUTE
//   1-12    0-79     list frame (double), inside cleared         B / N
//   1       27-52    " >>> Lexavo Rulesmith <<< " on the frame   B
//   2-11    1        cursor mark '>'                             N
//   2-11    2-75     rule lines: pattern " \ " advice            N, cursor S
//   13-22   0-79     panel frame (double)                        B
//   14-21   1-78     panel inside                                N
//   14/16   2        "Pattern:" / "Advice:"                      L (H editing)
//   20/21   2        "Rule Class:" / "Formality:"                L (H editing)
//   14-17   11-76    pattern, word-wrapped, at most 4 lines      N
//   16-19   11-76    advice, word-wrapped, backquotes emphasise  N / W
#include <cstring>

#include "session/session.h"

ListState g_list;

namespace {

constexpr int kListTop = 2;        // first rule line
constexpr int kListBottom = 11;    // last rule line
constexpr int kPageStep = 9;       // one page of ten lines less one
constexpr int kTextCol = 2;        // rule text starts here; the mark is in column 1
constexpr int kLongPattern = 72;   // longer patterns are cut and show no advice
constexpr int kLongPatternShown = 71;
constexpr int kAdviceEnd = 76;     // advice characters end before this column
constexpr int kPanelTextCol = 11;  // panel texts start here
constexpr int kPanelWidth = 66;    // columns of one panel text line
constexpr int kPanelLines = 4;     // panel text lines at most

constexpr const char kTitle[] = ">>> Lexavo Rulesmith <<<";
constexpr const char kEmptyLine1[] = "No rules remaining in this selection category.";
constexpr const char kEmptyLine2[] = "Re-selecting all rules.";

// One panel label: where it stands and how it is printed.
struct PanelLabel {
  int row;              // screen row; the column is always 2
  const char *format;   // takes the attribute prefix "~L" or "~H"
};
constexpr PanelLabel kPanelLabels[4] = {
    {14, "%sPattern:~N "},
    {16, "%sAdvice:~N  "},
    {20, "%sRule Class:~N "},
    {21, "%sFormality:~N "},
};

// The formality words of the panel, in the order shown.
struct FormalityWord {
  std::uint8_t bit;     // FLAG_INFORMAL, FLAG_STANDARD, FLAG_FORMAL
  const char *text;     // printed when the bit is set
};
constexpr FormalityWord kFormalityWords[3] = {
    {FLAG_INFORMAL, " Informal"},
    {FLAG_STANDARD, " Standard"},
    {FLAG_FORMAL, " Formal"},
};

// ---------------------------------------------------------------------------
// Output helpers
// ---------------------------------------------------------------------------

// Shows one byte of rule text at the cursor.  BEL, BS, LF and CR are shown
// as their glyphs: a control byte in a rule must not beep, move the cursor
// or blank the line (the output layer would act on it).
void put_text_char(unsigned char c) {
  if (c != 7 && c != 8 && c != 10 && c != 13) {
    scr_putc(c);
    return;
  }
  int row = 0, col = 0, left = 0, right = 0;
  scr_get_cursor(row, col);
  scr_get_margins(left, right);
  if (col > right) return;
  scr_write_char(c);
  scr_goto(row, col + 1);
}

// ---------------------------------------------------------------------------
// Visible rules
// ---------------------------------------------------------------------------

// The nearest visible rule after i, or -1.
int next_visible(int i) {
  for (int j = i + 1; j <= g_store.last; ++j)
    if (rules_visible(j)) return j;
  return -1;
}

// The nearest visible rule before i, or -1.
int prev_visible(int i) {
  for (int j = i - 1; j >= 0; --j)
    if (rules_visible(j)) return j;
  return -1;
}

// n visible rules away from i (forward when dir > 0), never beyond the first
// or the last visible rule.
int step_visible(int i, int n, int dir) {
  for (int k = 0; k < n; ++k) {
    int j = dir > 0 ? next_visible(i) : prev_visible(i);
    if (j < 0) break;
    i = j;
  }
  return i;
}

// Counts the visible rules and notes the first and the last.
void count_visible() {
  g_list.visible = 0;
  g_list.first = -1;
  g_list.last = -1;
  for (int i = 0; i <= g_store.last; ++i) {
    if (!rules_visible(i)) continue;
    if (g_list.first < 0) g_list.first = i;
    g_list.last = i;
    ++g_list.visible;
  }
}

// ---------------------------------------------------------------------------
// Rule lines
// ---------------------------------------------------------------------------

// Draws rule i on row as a plain line or as the cursor line; the cursor line
// also draws the panel for the rule.
void draw_line(int i, int row, bool cursor) {
  const RuleEntry &r = rules_entry(i);
  const char *pattern = r.pattern ? r.pattern : "";
  const char *advice = r.advice ? r.advice : "";
  scr_goto(row, 1);
  scr_set_markup(1);
  scr_printf(cursor ? "~N>~S" : "~N ");
  scr_set_markup(0);
  const std::size_t plen = std::strlen(pattern);
  if (plen > static_cast<std::size_t>(kLongPattern)) {
    for (int k = 0; k < kLongPatternShown; ++k) put_text_char(static_cast<unsigned char>(pattern[k]));
  } else {
    for (const char *p = pattern; *p; ++p) put_text_char(static_cast<unsigned char>(*p));
    scr_printf(" \\ ");
    for (const char *a = advice; *a; ++a) {
      int crow = 0, ccol = 0;
      scr_get_cursor(crow, ccol);
      if (ccol >= kAdviceEnd) break;
      unsigned char c = static_cast<unsigned char>(*a);
      put_text_char(c == '\t' ? kGlyphArrowRight : c);
    }
  }
  scr_set_markup(1);
  if (cursor) {
    scr_printf("~N");
    panel_draw(i);
  }
}

// Draws the visible rules from start on rows 2, 3, ... until row 11 is used
// or the last visible rule is drawn, all plain.  Returns the row on which
// rule target was drawn, or -1.
int draw_rows_from(int start, int target) {
  int target_row = -1;
  int row = kListTop;
  for (int i = start; i >= 0 && row <= kListBottom; i = next_visible(i), ++row) {
    draw_line(i, row, false);
    if (i == target) target_row = row;
  }
  return target_row;
}

void clear_list_rows() { scr_clear_rect(kListTop, 1, kListBottom, 78, 'N'); }

// The list frame, its title and the panel frame.
void draw_frames() {
  scr_set_markup(1);
  scr_clear_rect(1, 0, 12, 79, 'N');
  scr_box(1, 0, 12, 79, 'B', kFrameDouble);
  const int title_len = static_cast<int>(std::strlen(kTitle));
  scr_goto(1, 39 - title_len / 2);
  scr_printf("~B %s ~B", kTitle);
  scr_box(13, 0, 22, 79, 'B', kFrameDouble);
}

// Nothing left to show: the panel for a blank rule, and the bell.
int show_no_rule() {
  if (g_store.entries) {
    RuleEntry &slot = rules_edit_slot();
    g_store.pattern_buf[0] = '\0';
    g_store.advice_buf[0] = '\0';
    slot.pattern = g_store.pattern_buf.data();
    slot.advice = g_store.advice_buf.data();
    slot.cls = static_cast<char>(0xFF);   // shows no class name
    slot.flags = 0xFF;                    // shows all three levels
    panel_draw(kEditSlot);
  }
  scr_beep();
  g_list.cursor_rule = -1;
  return -1;
}

// A full drawing from the given rule (<= 0: the first visible rule).
int draw_full(int given) {
  int current = given;
  // A given rule that is not listed stands for the next listed one, so the
  // cursor never sits on a rule the list does not show.
  if (current <= 0 || current > g_store.last || !rules_visible(current)) {
    int next = current > 0 ? next_visible(current - 1) : -1;
    current = next >= 0 ? next : g_list.first;
  }
  draw_rows_from(current, -1);
  g_list.cursor_rule = current;
  g_list.cursor_row = kListTop;
  draw_line(current, kListTop, true);
  return current;
}

// One movement key, from the list state of the last full drawing.
int move_cursor(KeyCode key) {
  const int first = g_list.first, last = g_list.last;
  int current = g_list.cursor_rule;
  int row = g_list.cursor_row;
  if (current < 0 || current > g_store.last) current = first;

  auto home = [&] {
    current = first;
    clear_list_rows();
    draw_rows_from(first, -1);
    row = kListTop;
  };
  auto end = [&] {
    const int start = step_visible(last, kPageStep, -1);
    clear_list_rows();
    const int r = draw_rows_from(start, last);
    current = last;
    row = r >= 0 ? r : kListTop;
  };

  switch (key) {
    case key::Home:
      if (current != first) home();
      break;
    case key::Up:
      if (current == first) break;
      draw_line(current, row, false);
      if (row == kListTop)
        scr_scroll_down(1, kListTop, 1, kListBottom, 78, 'N');
      else
        --row;
      current = prev_visible(current);
      break;
    case key::PgUp: {
      if (current == first) break;
      const int back = step_visible(current, kPageStep, -1);
      if (back == first) {
        home();
      } else {
        current = back;
        clear_list_rows();
        draw_rows_from(current, -1);
        row = kListTop;
      }
      break;
    }
    case key::End:
      if (current != last) end();
      break;
    case key::Down:
      if (current == last) break;
      draw_line(current, row, false);
      if (row == kListBottom)
        scr_scroll_up(1, kListTop, 1, kListBottom, 78, 'N');
      else
        ++row;
      current = next_visible(current);
      break;
    case key::PgDn: {
      if (current == last) break;
      const int forward = step_visible(current, kPageStep, 1);
      if (forward == last) {
        end();
      } else {
        clear_list_rows();
        const int r = draw_rows_from(current, forward);
        current = forward;
        row = r >= 0 ? r : kListBottom;
      }
      break;
    }
    default:
      break;
  }

  g_list.cursor_rule = current;
  g_list.cursor_row = row;
  draw_line(current, row, true);
  return current;
}

// list_draw with the empty-selection handling: the first time nothing is
// visible, say so, reselect all rules and start again.
int draw_or_move(int full, KeyCode key, int given, bool may_reselect) {
  if (full) {
    count_visible();
    draw_frames();
  }
  if (g_list.visible == 0) {
    if (!may_reselect) return show_no_rule();
    dlg_message(kEmptyLine1, kEmptyLine2);
    select_all();
    int current = draw_or_move(1, 0, given, false);
    if (current >= 0 && !full) current = draw_or_move(0, key, 0, false);
    return current;
  }
  return full ? draw_full(given) : move_cursor(key);
}

}  // namespace

// ===========================================================================
// The list
// ===========================================================================

int list_draw(int full, KeyCode key, int given) { return draw_or_move(full, key, given, true); }

// ===========================================================================
// The panel
// ===========================================================================

void panel_label(int item, const char *prefix) {
  if (item < 0 || item > 3) return;
  const int markup = scr_get_markup();
  scr_set_markup(1);
  scr_goto(kPanelLabels[item].row, 2);
  scr_printf(kPanelLabels[item].format, prefix ? prefix : "~L");
  scr_set_markup(markup);
}

void panel_text(const char *text, int row, int col, int advice_mode) {
  const int markup = scr_get_markup();
  scr_set_markup(1);
  scr_set_margins(2, 77);
  scr_goto(row, col);
  scr_set_margins(kPanelTextCol, 77);

  const char *p = text ? text : "";
  int used = 0;          // columns used on the current line
  int new_lines = 0;     // lines begun after the first
  bool emphasis = false; // between backquotes (advice mode)
  while (*p) {
    // One word: its visible width first, so it moves whole to a new line.
    const char *w = p;
    int width = 0;
    for (; *p && *p != ' ' && *p != '\t'; ++p)
      if (!(advice_mode && *p == '`')) ++width;
    if (used + width > kPanelWidth) {
      scr_putc('\r');
      scr_putc('\n');
      used = 0;
      if (++new_lines >= kPanelLines) break;
    }
    for (const char *c = w; c < p; ++c) {
      if (advice_mode && *c == '`') {
        emphasis = !emphasis;
        scr_putc('~');
        scr_putc(emphasis ? 'W' : 'N');
      } else if (*c == '~') {
        scr_putc('~');
        scr_putc('~');
      } else {
        put_text_char(static_cast<unsigned char>(*c));
      }
    }
    used += width;
    if (*p == ' ' || *p == '\t') {
      put_text_char(*p == ' ' ? ' ' : kGlyphArrowRight);
      ++used;
      ++p;
    }
  }
  scr_hide_cursor();
  scr_set_markup(markup);
}

void panel_draw(int rule) {
  const RuleEntry &r = rules_entry(rule);
  scr_set_markup(1);
  scr_clear_rect(14, 1, 21, 78, 'N');
  scr_box(13, 0, 22, 79, 'B', kFrameDouble);
  scr_set_margins(2, 77);

  panel_label(0, "~L");
  panel_text(r.pattern, 14, kPanelTextCol, 0);
  panel_label(1, "~L");
  panel_text(r.advice, 16, kPanelTextCol, 1);
  panel_label(2, "~L");
  if (static_cast<unsigned char>(r.cls) != 0xFF) {
    // A class name is data: a '~' in it shows as itself.
    scr_set_markup(0);
    scr_printf("%s", rules_class_name(r.cls));
    scr_set_markup(1);
  }
  panel_label(3, "~L");
  for (const FormalityWord &f : kFormalityWords)
    if (r.flags & f.bit) scr_printf("%s", f.text);

  scr_hide_cursor();
  scr_set_margins(0, 79);
}
