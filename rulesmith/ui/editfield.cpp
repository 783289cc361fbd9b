// The edit field: one screen row of a fixed number of columns over a
// caller's buffer, edited in place in insert mode.  Enter keeps the text,
// Esc puts back the text the field started with.
#include "ui/ui.h"

#include <cstring>
#include <string>

namespace {

// Shows one character of the text in one cell at the logical cursor.  A '~'
// is doubled while mark-up is on; the control characters that the mark-up
// interpreter would act on (BEL, BS, LF, CR) are written as their glyphs.
// Like every output, a character right of the right margin or off the
// screen is dropped.
void put_literal(unsigned char c) {
  if (c == '~' && scr_get_markup()) {
    scr_putc('~');
    scr_putc('~');
    return;
  }
  if (c == 7 || c == 8 || c == 10 || c == 13) {
    int row = 0, col = 0, left = 0, right = 0;
    scr_get_cursor(row, col);
    scr_get_margins(left, right);
    if (col > right) return;
    if (row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols)
      scr_write_char(c);
    scr_goto(row, col + 1);
    return;
  }
  scr_putc(c);
}

// Shows text[from..] from column left + from of row.
void show_from(int row, int left, const std::string &text, std::size_t from) {
  scr_goto(row, left + static_cast<int>(from));
  for (std::size_t i = from; i < text.size(); ++i)
    put_literal(static_cast<unsigned char>(text[i]));
}

}  // namespace

// Runs the field; 13 for Enter, 27 for Esc, 0 for a field it cannot run.
int edit_field(int row, int left, int right, char letter, int, char *buffer) {
  const int width = right - left + 1;
  if (!buffer || width < 1 || width > kEditFieldMax) return 0;
  std::size_t len0 = strnlen(buffer, static_cast<std::size_t>(width) + 1);
  if (len0 > static_cast<std::size_t>(width)) return 0;

  const std::uint8_t saved_attr = scr_get_attr();
  std::uint8_t field_attr = scr_attr_of(letter);
  if (field_attr == kNoAttr) field_attr = saved_attr;
  scr_set_attr(field_attr);

  const std::string entry(buffer, len0);   // what Esc puts back
  std::string text = entry;                // the text being edited
  auto store = [&] {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
  };

  show_from(row, left, text, 0);
  int result = 0;

  // Removes the character at pos and redraws the rest, one blank after it.
  auto delete_at = [&](std::size_t pos) {
    if (pos >= text.size()) {
      scr_beep();
      return;
    }
    text.erase(pos, 1);
    store();
    show_from(row, left, text, pos);
    put_literal(' ');
    scr_goto(row, left + static_cast<int>(pos));
  };

  while (result == 0) {
    // The edit position is the cursor column less left.
    int crow = 0, ccol = 0;
    scr_get_cursor(crow, ccol);
    int pos = ccol - left;
    if (pos < 0) pos = 0;
    if (pos > static_cast<int>(text.size())) pos = static_cast<int>(text.size());
    scr_goto(row, left + pos);
    int erow = 0, ecol = 0;
    KeyCode k = kbd_get_event(erow, ecol);

    switch (k) {
      case key::Enter:
        result = key::Enter;
        break;
      case key::Esc: {
        // Blank what the edited text covered (only where it could have
        // been shown), then show the entry text again.
        int lm = 0, rm = 0;
        scr_get_margins(lm, rm);
        int last = left + static_cast<int>(text.size());
        if (last > rm) last = rm;
        if (last > kScreenCols - 1) last = kScreenCols - 1;
        if (last >= left) scr_clear_rect(row, left, row, last, letter);
        text = entry;
        store();
        show_from(row, left, text, 0);
        result = key::Esc;
        break;
      }
      case key::F1:
        dlg_help("Using Edit Boxes", "");
        scr_goto(row, left + pos);
        break;
      case key::Home:
        scr_goto(row, left);
        break;
      case key::End:
        scr_goto(row, left + static_cast<int>(text.size()));
        break;
      case key::Left:
        if (pos > 0) scr_goto(row, left + pos - 1);
        break;
      case key::Right:
        if (pos < static_cast<int>(text.size())) scr_goto(row, left + pos + 1);
        break;
      case key::Backspace:
        if (pos > 0) {
          scr_goto(row, left + pos - 1);
          delete_at(static_cast<std::size_t>(pos - 1));
        }
        break;
      case key::Del:
        delete_at(static_cast<std::size_t>(pos));
        break;
      default:
        if (k >= 32 && k <= 126 && text.size() < static_cast<std::size_t>(width)) {
          text.insert(static_cast<std::size_t>(pos), 1, static_cast<char>(k));
          store();
          show_from(row, left, text, static_cast<std::size_t>(pos));
          scr_goto(row, left + pos + 1);
        }
        // Anything else (Tab, function keys, a full field) is ignored.
        break;
    }
  }

  scr_set_attr(saved_attr);
  return result;
}
