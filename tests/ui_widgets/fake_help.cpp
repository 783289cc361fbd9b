// The help viewer of the widget tests, installed through the toolkit's help
// hooks: it records every call with the screen shown at that moment, then
// behaves like a viewer that covers the whole screen and puts it back, and
// leaves the cursor, margins and mark-up flag changed so that the widgets
// must restore them.
#include "widget_fixture.h"

#include <cstdio>

// A single recorder, created on first use, is shared by the two help hooks and the tests.
// fake_help_install empties it and registers the hooks, so it has to run before a widget reads F1.
// Each hook builds a HelpCall, takes the snapshot, stores the record and only then lets
// pretend_viewer draw over the screen. The assertion helpers in the second half compare such
// snapshots cell by cell and explain the first mismatch with unprintable bytes written as hex.
FakeHelp &fake_help() {
  static FakeHelp f;
  return f;
}

// Attributes are stored as plain char, so code that compares or prints them as numbers casts back
// to unsigned first.
Snapshot take_snapshot() {
  Snapshot s;
  for (int r = 0; r < kScreenRows; ++r) {
    s.chars[r] = ui_row_chars(r);
    s.attrs[r].resize(kScreenCols);
    for (int c = 0; c < kScreenCols; ++c) s.attrs[r][c] = static_cast<char>(ui_cell_attr(r, c));
  }
  // Two positions are kept because they can differ: text clipped at the right margin still
  // advances the logical column, as when ten characters typed from column 10 with the margin at 15
  // leave logical_col at 20.
  ui_headless_cursor(s.cursor_row, s.cursor_col, s.cursor_visible);
  scr_get_cursor(s.logical_row, s.logical_col);
  s.attr = scr_get_attr();
  return s;
}

namespace {

void pretend_viewer() {
  SaveArea all;
  win_save(0, 0, kScreenRows - 1, kScreenCols - 1, all);
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) scr_write_cell(r, c, 0x5A, '#');
  scr_set_attr(0x33);
  win_restore(0, 0, kScreenRows - 1, kScreenCols - 1, all);
  // These four changes come after win_restore, so they are the state the widget finds when help
  // returns. A widget that relied on its old attribute, margins, mark-up flag or cursor would now
  // draw wrongly and fail its test.
  scr_set_attr(0x21);
  scr_set_margins(10, 20);
  scr_set_markup(0);
  scr_goto(5, 5);
  // The record is already in calls at this point, so a test's extra callback can look at the call
  // it belongs to.
  if (fake_help().extra) fake_help().extra();
}

void fake_show(const char *topic1, const char *topic2) {
  HelpCall call;
  // A null topic is recorded as "(null)", which keeps it apart from an empty one and avoids
  // building a std::string from a null pointer.
  call.topics = {topic1 ? topic1 : "(null)", topic2 ? topic2 : "(null)"};
  call.screen = take_snapshot();
  fake_help().calls.push_back(call);
  pretend_viewer();
}

int fake_topics(const char *const *topics) {
  HelpCall call;
  call.via_topics = true;
  // Stops at a null array, a null entry or an empty string, and the terminator itself is not
  // recorded.
  for (int i = 0; topics && topics[i] && topics[i][0]; ++i) call.topics.push_back(topics[i]);
  call.screen = take_snapshot();
  fake_help().calls.push_back(call);
  pretend_viewer();
  return 0;
}

}  // namespace

void fake_help_install() {
  // Assigning a fresh object drops the recorded calls and the extra callback, so references taken
  // into calls before this are no longer valid.
  fake_help() = FakeHelp{};
  ui_set_help_hooks(fake_show, fake_topics);
}

// ---------------------------------------------------------------------------
// Assertions
// ---------------------------------------------------------------------------

namespace {

std::string show_bytes(const std::string &s) {
  std::string out;
  // The unsigned loop variable keeps bytes above 127 positive; 0xCD prints as \xCD instead of a
  // sign-extended value.
  for (unsigned char c : s) {
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

}  // namespace

::testing::AssertionResult TextAt(const Snapshot &s, int row, int col, const std::string &want) {
  // Text ending exactly at the edge is accepted: column 70 with 10 characters gives 80. The test
  // for a negative column comes first because the sum is computed unsigned.
  if (row < 0 || row >= kScreenRows || col < 0 || col + want.size() > kScreenCols)
    return ::testing::AssertionFailure() << "position out of the screen";
  std::string got = s.chars[row].substr(col, want.size());
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " col " << col << ": got \""
                                       << show_bytes(got) << "\", want \"" << show_bytes(want)
                                       << "\"\n  whole row: \"" << show_bytes(s.chars[row]) << "\"";
}

::testing::AssertionResult LettersAt(const Snapshot &s, int row, int col, const std::string &want) {
  if (row < 0 || row >= kScreenRows || col < 0 || col + want.size() > kScreenCols)
    return ::testing::AssertionFailure() << "position out of the screen";
  for (std::size_t i = 0; i < want.size(); ++i) {
    // A '.' in the wanted letters means that the attribute of this cell does not matter.
    if (want[i] == '.') continue;
    const std::uint8_t got = static_cast<std::uint8_t>(s.attrs[row][col + i]);
    const std::uint8_t exp = scr_attr_of(want[i]);
    if (got != exp) {
      char b[128];
      std::snprintf(b, sizeof b, "row %d col %zu: attribute 0x%02X (%c), want %c (0x%02X)", row,
                    col + i, got, scr_letter_of(got), want[i], exp);
      std::string letters;
      for (int c = 0; c < kScreenCols; ++c)
        letters += scr_letter_of(static_cast<std::uint8_t>(s.attrs[row][c]));
      return ::testing::AssertionFailure() << b << "\n  row letters: " << letters;
    }
  }
  return ::testing::AssertionSuccess();
}

namespace {

::testing::AssertionResult compare(const Snapshot &a, const Snapshot &b, int top, int left,
                                   int bottom, int right, bool inside) {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) {
      // Both corners belong to the rectangle. With inside false the same loop checks the cells
      // around it, so one function serves all three public comparisons.
      bool in = r >= top && r <= bottom && c >= left && c <= right;
      if (in != inside) continue;
      if (a.chars[r][c] != b.chars[r][c] || a.attrs[r][c] != b.attrs[r][c]) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "cell (%d, %d) differs: 0x%02X/0x%02X against 0x%02X/0x%02X",
                      r, c, static_cast<unsigned char>(a.chars[r][c]),
                      static_cast<unsigned char>(a.attrs[r][c]),
                      static_cast<unsigned char>(b.chars[r][c]),
                      static_cast<unsigned char>(b.attrs[r][c]));
        return ::testing::AssertionFailure() << buf;
      }
    }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult SameCells(const Snapshot &a, const Snapshot &b) {
  return compare(a, b, 0, 0, kScreenRows - 1, kScreenCols - 1, true);
}

::testing::AssertionResult SameInside(const Snapshot &a, const Snapshot &b, int top, int left,
                                      int bottom, int right) {
  return compare(a, b, top, left, bottom, right, true);
}

::testing::AssertionResult SameOutside(const Snapshot &a, const Snapshot &b, int top, int left,
                                       int bottom, int right) {
  return compare(a, b, top, left, bottom, right, false);
}
