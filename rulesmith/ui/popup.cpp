// Pop-ups: recording the output state and the cells a pop-up covers, and
// putting both back when it closes (see "Pop-ups" in ui.h).
#include "ui/ui.h"

// ===========================================================================
// Output state
// ===========================================================================

OutputState scr_save_output() {
  OutputState s;
  s.markup = scr_get_markup();
  scr_get_margins(s.left, s.right);
  s.attr = scr_get_attr();
  return s;
}

void scr_restore_output(const OutputState &s) {
  scr_set_margins(s.left, s.right);
  scr_set_attr(s.attr);
  scr_set_markup(s.markup);
}

// ===========================================================================
// PopUp
// ===========================================================================

PopUp::PopUp(int top, int left, int bottom, int right)
    : out_(scr_save_output()), top_(top), left_(left), bottom_(bottom), right_(right) {
  scr_set_markup(1);
  win_save(top_, left_, bottom_, right_, under_);
}

PopUp::~PopUp() { close(); }

void PopUp::close() {
  if (!open_) return;
  open_ = false;
  // The cells first: win_restore makes the attribute of the latest win_save
  // current, which for nested pop-ups may be another one's; the recorded
  // state then wins.
  win_restore(top_, left_, bottom_, right_, under_);
  scr_restore_output(out_);
}
