// Shared fixture of the widget tests: a fresh headless screen, a
// recognisable background to check restores against, screen snapshots and
// cell assertions by text and attribute letter, and the recording help fake.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ui/ui.h"
#include "ui/headless.h"

// ---------------------------------------------------------------------------
// The help fake
// ---------------------------------------------------------------------------

// The whole screen and the output state at one moment.
struct Snapshot {
  std::array<std::string, kScreenRows> chars;   // code page 437 bytes
  std::array<std::string, kScreenRows> attrs;   // attribute bytes
  int cursor_row = 0, cursor_col = 0, cursor_visible = 0;  // visible cursor
  int logical_row = 0, logical_col = 0;
  std::uint8_t attr = 0;                        // current attribute
};

Snapshot take_snapshot();

// One call of help_show or help_topics, with the screen as it was then.
struct HelpCall {
  std::vector<std::string> topics;  // the topics as given (help_show: two)
  bool via_topics = false;          // help_topics rather than help_show
  Snapshot screen;                  // the screen at the call
};

// What the fake does besides recording: it always scribbles over the whole
// screen and puts it back as the viewer does, leaving the margins, the
// mark-up flag and the cursor changed; extra runs after that (a nested
// dialog, say).
struct FakeHelp {
  std::vector<HelpCall> calls;
  std::function<void()> extra;
};
FakeHelp &fake_help();
// Clears the record and installs the fake as the toolkit's help viewer.
void fake_help_install();

// ---------------------------------------------------------------------------
// The fixture
// ---------------------------------------------------------------------------

class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  // A fresh headless screen (video mode 3 or 7), set up as the program's
  // start-up code leaves it.
  void start(int video_mode = 3) {
    HeadlessOptions o;
    o.video_mode = video_mode;
    o.extra_reads = 20;
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
    scr_clear();
    fake_help_install();
  }

  // Fills every cell with a different character and attribute, so that any
  // cell a pop-up fails to restore shows.
  static void fill_background() {
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        scr_write_cell(r, c, static_cast<std::uint8_t>((r * 29 + c * 7) & 0xFF),
                       static_cast<unsigned char>(33 + (r * 80 + c) % 200));
    scr_set_attr(0x5B);
  }

  static void keys(const char *script) { ASSERT_EQ(ui_headless_push_keys(script), 0) << script; }
};

// The text at (row, col): snapshot bytes compared with an expected string
// of code page 437 bytes.
::testing::AssertionResult TextAt(const Snapshot &s, int row, int col, const std::string &want);
// Attribute letters at (row, col): each cell's byte compared with the byte
// of the letter in the current table (so C and M, equal in colour, pass for
// either).  A '.' in want skips a cell.
::testing::AssertionResult LettersAt(const Snapshot &s, int row, int col, const std::string &want);
// Every cell, character and attribute, of a equal to b.
::testing::AssertionResult SameCells(const Snapshot &a, const Snapshot &b);
// The same cells in a rectangle only / everywhere outside it.
::testing::AssertionResult SameInside(const Snapshot &a, const Snapshot &b, int top, int left,
                                      int bottom, int right);
::testing::AssertionResult SameOutside(const Snapshot &a, const Snapshot &b, int top, int left,
                                       int bottom, int right);
