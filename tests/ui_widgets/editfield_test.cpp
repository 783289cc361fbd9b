// The edit field: insert-only editing, the keys that do nothing, Esc, the
// literal display of '~' and control bytes, and clipping at the margin.
#include <cstring>
#include <ostream>
#include <string>

#include "widget_fixture.h"

namespace {

class EditFieldTest : public WidgetTest {};

struct EditCase {
  int width;
  const char *initial;
  const char *keys;
  const char *result_text;
  int result;
  int beeps;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const EditCase &c) { return os << '"' << c.keys << '"'; }

class EditKeys : public WidgetTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditKeys, EditsTheBufferInPlace) {
  const EditCase &c = GetParam();
  char buf[kEditFieldMax + 1] = {};
  std::strcpy(buf, c.initial);
  keys(c.keys);
  EXPECT_EQ(edit_field(5, 10, 10 + c.width - 1, 'm', 0, buf), c.result);
  EXPECT_STREQ(buf, c.result_text);
  EXPECT_EQ(ui_headless_beeps(), c.beeps);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditKeys,
    ::testing::Values(
        // A full field ignores further characters without a bell.
        EditCase{3, "", "abcd<Enter>", "abc", 13, 0},
        EditCase{3, "abc", "<Home><Del><Enter>", "bc", 13, 0},
        EditCase{3, "abc", "<Home><Del><End><BS><Enter>", "b", 13, 0},
        // Del at the end of the text beeps; Backspace at the left does not.
        EditCase{3, "abc", "<Del><Enter>", "abc", 13, 1},
        EditCase{5, "", "<Del><Enter>", "", 13, 1},
        EditCase{3, "abc", "<Home><BS><Enter>", "abc", 13, 0},
        EditCase{6, "ab", "cdef<Esc>", "ab", 27, 0},
        EditCase{6, "", "abc<Esc>", "", 27, 0},
        // Insert only: typing in the middle shifts the rest right.
        EditCase{8, "ac", "<Left>b<Enter>", "abc", 13, 0},
        EditCase{8, "ab", "<Right>X<Enter>", "abX", 13, 0},
        EditCase{8, "ab", "<Home><Left>X<Enter>", "Xab", 13, 0},
        EditCase{8, "abcd", "<Home><Right><Right><BS><Enter>", "acd", 13, 0},
        // Tab, function and cursor keys without a use, codes above 126:
        // ignored silently.
        EditCase{8, "", "a<Tab>b<F5><Up><Down><Ins>c\xC3\xA9<0x007F><Enter>", "abc", 13, 0},
        // Editing works up to the widest field.
        EditCase{80, "", "x<End>y<Enter>", "xy", 13, 0}));

TEST_F(EditFieldTest, TildeTakesItsOwnCellOnOpeningInsertAndEsc) {
  char buf[21] = "a~b";
  scr_set_attr(0x5B);
  keys("<F1><Home>~<F1><Esc>");
  EXPECT_EQ(edit_field(5, 10, 29, 'm', 0, buf), 27);
  ASSERT_EQ(fake_help().calls.size(), 2u);
  EXPECT_EQ(fake_help().calls[0].topics, (std::vector<std::string>{"Using Edit Boxes", ""}));
  const Snapshot &open = fake_help().calls[0].screen;
  EXPECT_TRUE(TextAt(open, 5, 10, "a~b "));
  EXPECT_TRUE(LettersAt(open, 5, 10, "mmmN"));
  EXPECT_EQ(open.cursor_col, 13);
  const Snapshot &typed = fake_help().calls[1].screen;
  EXPECT_TRUE(TextAt(typed, 5, 10, "~a~b "));
  EXPECT_TRUE(LettersAt(typed, 5, 10, "mmmmN"));
  EXPECT_EQ(typed.cursor_col, 11);

  // Esc: the longer text blanked, the entry text shown again.
  const Snapshot after = take_snapshot();
  EXPECT_STREQ(buf, "a~b");
  EXPECT_TRUE(TextAt(after, 5, 10, "a~b   "));
  EXPECT_TRUE(LettersAt(after, 5, 10, "mmmmmN"));
  EXPECT_EQ(after.attr, 0x5B);
}

TEST_F(EditFieldTest, DeleteRedrawsTheRestAndErasesTheOldLastCell) {
  char buf[11] = "abcd";
  keys("<Home><Right><Del><F1><Enter>");
  EXPECT_EQ(edit_field(7, 20, 29, 'm', 0, buf), 13);
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 7, 20, "acd "));
  EXPECT_TRUE(LettersAt(s, 7, 20, "mmmm"));
  EXPECT_EQ(s.cursor_col, 21);
  EXPECT_STREQ(buf, "acd");
}

TEST_F(EditFieldTest, HelpPutsTheCursorBack) {
  char buf[11] = "abcd";
  keys("<Left><F1>X<Enter>");
  EXPECT_EQ(edit_field(7, 20, 29, 'm', 0, buf), 13);
  EXPECT_STREQ(buf, "abcXd");   // typed where the cursor stood before help
}

TEST_F(EditFieldTest, ControlBytesInTheEntryTextShowInOneCellEach) {
  fill_background();
  const Snapshot before = take_snapshot();
  char buf[11] = "a\rb\nc\x08";
  keys("<F1><Enter>");
  EXPECT_EQ(edit_field(7, 20, 29, 'm', 0, buf), 13);
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 7, 20, "a\rb\nc\x08"));
  EXPECT_TRUE(LettersAt(s, 7, 20, "mmmmmm"));
  EXPECT_EQ(s.cursor_row, 7);
  EXPECT_EQ(s.cursor_col, 26);
  EXPECT_TRUE(SameOutside(before, s, 7, 20, 7, 25));
}

TEST_F(EditFieldTest, TextRightOfTheMarginIsKeptButNotShown) {
  fill_background();
  const Snapshot before = take_snapshot();
  scr_set_margins(0, 15);
  char buf[21] = "";
  keys("abcdefghij<F1><Esc>");
  EXPECT_EQ(edit_field(5, 10, 29, 'm', 0, buf), 27);
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 5, 10, "abcdef"));
  EXPECT_EQ(s.logical_col, 20);
  EXPECT_TRUE(SameOutside(before, s, 5, 10, 5, 15));
  // Esc blanks only what could have been shown.
  EXPECT_TRUE(SameOutside(before, take_snapshot(), 5, 10, 5, 15));
}

TEST_F(EditFieldTest, RefusesWhatItCannotEditWithoutDrawing) {
  fill_background();
  const Snapshot before = take_snapshot();
  char long_text[11] = "abcdefghij";
  EXPECT_EQ(edit_field(5, 10, 14, 'm', 0, long_text), 0);     // longer than the field
  EXPECT_EQ(edit_field(5, 10, 14, 'm', 0, nullptr), 0);
  char buf[100] = "";
  EXPECT_EQ(edit_field(5, 0, 80, 'm', 0, buf), 0);            // 81 columns
  EXPECT_EQ(edit_field(5, 10, 9, 'm', 0, buf), 0);            // no columns
  EXPECT_EQ(ui_headless_reads(), 0);
  EXPECT_TRUE(SameCells(before, take_snapshot()));
  EXPECT_STREQ(long_text, "abcdefghij");
}

}  // namespace
