// Message, question and prompt boxes: geometry, texts and attributes while
// open, the answers, F1, and the screen under them afterwards.
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <unistd.h>

#include "pipeline/util.h"
#include "widget_fixture.h"

namespace {

// Boxes are driven from a queue of keystrokes: a test fills it with keys(), opens a box that reads
// from it until a key closes it, and then checks the return value, the bells and the keys left
// over. An <F1> in the queue calls the fake help, which records the topics and a snapshot of the
// screen, and that snapshot is how a test looks at a box while it is still open. The keys must
// therefore be queued before the box opens, with <F1> at the moment to be examined. Tests of
// restoration paint a background and take a snapshot first, then compare it with the screen after
// closing.
const std::string kDoubleTop(1, '\xC9'), kDoubleTopRight(1, '\xBB');
// The horizontal and vertical edges of the double frame, one byte for each screen cell, so string
// lengths in the expectations are also column counts.
const char kH = '\xCD', kV = '\xBA';

// inner counts the cells between the corners, so the row is inner + 2 wide: 74 gives 76 cells,
// columns 2 to 77.
std::string frame_row(char left, int inner, char right) {
  return std::string(1, left) + std::string(inner, kH) + std::string(1, right);
}

class DialogTest : public WidgetTest {};

// ---------------------------------------------------------------------------
// Message box
// ---------------------------------------------------------------------------

TEST_F(DialogTest, MessageBoxDrawsFrameLinesAndPromptInItsColours) {
  fill_background();
  const Snapshot before = take_snapshot();
  keys("<F1>x");
  dlg_message("First line", "Second");

  // A fatal check, because the next line indexes the list and must not run when F1 recorded
  // nothing.
  ASSERT_EQ(fake_help().calls.size(), 1u);
  const HelpCall &h = fake_help().calls[0];
  EXPECT_EQ(h.topics, (std::vector<std::string>{"Reply", ""}));
  const Snapshot &s = h.screen;
  EXPECT_TRUE(TextAt(s, 9, 2, frame_row('\xC9', 74, '\xBB')));
  EXPECT_TRUE(TextAt(s, 13, 2, frame_row('\xC8', 74, '\xBC')));
  for (int r = 10; r <= 12; ++r) {
    EXPECT_TRUE(TextAt(s, r, 2, std::string(1, kV)));
    EXPECT_TRUE(TextAt(s, r, 77, std::string(1, kV)));
    // Starting at column 2, the 1 + 74 + 1 letters end at column 77, the same span as the frame
    // row.
    EXPECT_TRUE(LettersAt(s, r, 2, "e" + std::string(74, 'E') + "e"));
  }
  EXPECT_TRUE(LettersAt(s, 9, 2, std::string(76, 'e')));
  EXPECT_TRUE(LettersAt(s, 13, 2, std::string(76, 'e')));
  // A line starts at 39 minus half its length: 39 - 10 / 2 = 34, which is column 3 plus 31 blanks.
  // The 31 + 10 + 33 cells cover the whole interior, so stray characters beside the text fail too.
  EXPECT_TRUE(TextAt(s, 10, 3, std::string(31, ' ') + "First line" + std::string(33, ' ')));
  EXPECT_TRUE(TextAt(s, 11, 36, "Second "));
  // The colon lands in column 50. The blank in column 51 still belongs to the prompt text, which
  // puts the cursor in column 52.
  EXPECT_TRUE(TextAt(s, 12, 26, " Press <Esc> to continue:  "));
  // The cursor waits right after the prompt text.
  EXPECT_EQ(s.cursor_visible, 1);
  EXPECT_EQ(s.cursor_row, 12);
  EXPECT_EQ(s.cursor_col, 52);

  // 'x' closed it (any key does); F1 did not.
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  const Snapshot after = take_snapshot();
  EXPECT_TRUE(SameCells(before, after));
  // Equal cells are not enough: the current attribute, cursor visibility, markup flag and margins
  // must also be back, or whatever is drawn after the box would come out wrong.
  EXPECT_EQ(after.attr, 0x5B);
  EXPECT_EQ(after.cursor_visible, 0);
  EXPECT_EQ(scr_get_markup(), 1);
  int l = 0, r = 0;
  scr_get_margins(l, r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 79);
}

TEST_F(DialogTest, MessageBoxKeepsLongLinesInsideTheFrame) {
  fill_background();
  const Snapshot before = take_snapshot();
  keys("<F1><Esc>");
  const std::string longline(100, 'a');
  dlg_message(longline.c_str(), "");
  const Snapshot &s = fake_help().calls.at(0).screen;
  // Of 100 characters 72 are kept, in columns 4 to 75, with a blank between the text and the frame
  // on either side: 1 + 1 + 72 + 1 + 1 = 76.
  EXPECT_TRUE(TextAt(s, 10, 2, std::string(1, kV) + " " + std::string(72, 'a') + " " +
                                   std::string(1, kV)));
  // Text running past the frame would change cells outside rows 9 to 13 or columns 2 to 77.
  EXPECT_TRUE(SameOutside(before, s, 9, 2, 13, 77));
  EXPECT_TRUE(SameCells(before, take_snapshot()));
}

TEST_F(DialogTest, MessageBoxOpensOverItselfFromHelp) {
  // Help that cannot find its file shows a message box of its own while the
  // first one is open; both must put back what was under them.
  fill_background();
  const Snapshot before = take_snapshot();
  fake_help().extra = [] {
    dlg_message("Unable to find or read help file x.hlp", "Help will not be available.");
  };
  // The first F1 opens the inner box, which a closes; the second F1 opens it again and b closes
  // it; c then closes the outer box. An inner box that took one key too many or too few would
  // upset the count of calls or of keys left.
  keys("<F1>a<F1>bc");
  dlg_message("Outer", "box");
  ASSERT_EQ(fake_help().calls.size(), 2u);
  // The second screen was taken after the first inner box had closed, so equality shows that it
  // put the outer box back in full.
  EXPECT_TRUE(SameCells(fake_help().calls[0].screen, fake_help().calls[1].screen));
  EXPECT_TRUE(TextAt(fake_help().calls[1].screen, 10, 37, "Outer"));
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  EXPECT_TRUE(SameCells(before, take_snapshot()));
}

TEST_F(DialogTest, InstalledHookShowsSharingConflicts) {
  dlg_install_hooks();
  // A writable array, since mkstemp replaces the X characters in place; the finished name is
  // needed again for opening, for the expected text and for unlink.
  char path[] = "/tmp/rs_widget_lockXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  set_network_mode(1);
  {
    FilePtr held = open_shared(path, "rb", Share::deny_read_write);
    ASSERT_TRUE(held);
    // Queued after the first open, which is expected to succeed without a box. The second open
    // meets the lock still held by the first, and its message box takes these two keys.
    keys("<F1>x");
    FilePtr second = open_shared(path, "rb", Share::deny_read_write);
    EXPECT_FALSE(second);
  }
  // The mode and the hook are reset ahead of the fatal check below, which leaves the test at once
  // when it fails.
  set_network_mode(0);
  set_message_hook(nullptr);
  unlink(path);
  ASSERT_EQ(fake_help().calls.size(), 1u);
  const Snapshot &s = fake_help().calls[0].screen;
  const std::string line1 = "File inaccessible or in use by another application:";
  // The 51 characters of the first line start at 39 - 25 = 14, and the 25 of the path at 39 - 12 =
  // 27.
  EXPECT_TRUE(TextAt(s, 10, 39 - static_cast<int>(line1.size()) / 2, line1));
  EXPECT_TRUE(TextAt(s, 11, 39 - static_cast<int>(std::strlen(path)) / 2, path));
}

TEST_F(DialogTest, HelpReachesTheInstalledViewerOrNothing) {
  // Without a viewer F1 does nothing: the box stays open until the next key.
  ui_set_help_hooks(nullptr, nullptr);
  fill_background();
  const Snapshot before = take_snapshot();
  keys("<F1>x");
  dlg_message("No", "viewer");
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  EXPECT_TRUE(SameCells(before, take_snapshot()));
  const char *const topics[] = {"Reply", nullptr};
  EXPECT_EQ(help_topics(topics), 0);

  // Each hook stands alone, and help_topics hands back the viewer's result.
  ui_set_help_hooks(nullptr, [](const char *const *t) { return t[0][0] == 'R' ? 7 : 1; });
  EXPECT_EQ(dlg_help_topics(topics), 7);
  help_show("Reply", "");
  // The fake's hooks were replaced at the top of the test, so an entry here would mean that a call
  // still went to the old viewer.
  EXPECT_TRUE(fake_help().calls.empty());
}

// ---------------------------------------------------------------------------
// Question box
// ---------------------------------------------------------------------------

struct AnswerCase {
  const char *keys;   // what the user types
  int result;         // dlg_yes_no's answer
  int beeps;          // bells on the way
  int helps;          // F1 calls
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const AnswerCase &c) { return os << '"' << c.keys << '"'; }

class YesNoAnswers : public WidgetTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(YesNoAnswers, FoldsAnswersAndRefusesOtherKeys) {
  const AnswerCase &c = GetParam();
  fill_background();
  const Snapshot before = take_snapshot();
  keys(c.keys);
  EXPECT_EQ(dlg_yes_no("Exit Rulesmith - are you sure?"), c.result);
  EXPECT_EQ(ui_headless_beeps(), c.beeps);
  EXPECT_EQ(static_cast<int>(fake_help().calls.size()), c.helps);
  // The last key of each case must be the one that closes the box; closing earlier would leave
  // keys in the queue.
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  const Snapshot after = take_snapshot();
  EXPECT_TRUE(SameCells(before, after));
  EXPECT_EQ(after.attr, 0x5B);
}

// A refused key costs one bell and leaves the box open: <Enter><Space>n rings twice and then
// answers 0, so neither Enter nor Space presses a button. F1 is not a refusal, and two of them
// give two help calls and no bell.
INSTANTIATE_TEST_SUITE_P(Keys, YesNoAnswers,
                         ::testing::Values(AnswerCase{"y", 1, 0, 0}, AnswerCase{"Y", 1, 0, 0},
                                           AnswerCase{"n", 0, 0, 0}, AnswerCase{"N", 0, 0, 0},
                                           AnswerCase{"<Esc>", 0, 0, 0},
                                           AnswerCase{"xy", 1, 1, 0},
                                           AnswerCase{"<Enter><Space>n", 0, 2, 0},
                                           AnswerCase{"<Down><Del>Y", 1, 2, 0},
                                           AnswerCase{"<F1><F1>N", 0, 0, 2}));

TEST_F(DialogTest, YesNoLayoutWithOneLine) {
  keys("<F1>y");
  dlg_yes_no("Exit Rulesmith - are you sure?");
  ASSERT_EQ(fake_help().calls.size(), 1u);
  const HelpCall &h = fake_help().calls[0];
  EXPECT_EQ(h.topics, (std::vector<std::string>{"Reply", ""}));
  const Snapshot &s = h.screen;
  EXPECT_TRUE(TextAt(s, 9, 2, frame_row('\xC9', 74, '\xBB')));
  EXPECT_TRUE(TextAt(s, 14, 2, frame_row('\xC8', 74, '\xBC')));
  // C and M have the same byte in both attribute tables, so this check cannot tell a frame drawn
  // in C from one drawn in M.
  EXPECT_TRUE(LettersAt(s, 9, 2, std::string(76, 'C')));
  EXPECT_TRUE(LettersAt(s, 14, 2, std::string(76, 'C')));
  for (int r = 10; r <= 13; ++r) {
    // The left run ends at column 20 and the right one starts at column 59, just clear of the
    // buttons in columns 21 to 27 and 53 to 58. That lets one check serve the button row as well
    // as the text rows.
    EXPECT_TRUE(LettersAt(s, r, 2, "C" + std::string(18, 'M')));
    EXPECT_TRUE(LettersAt(s, r, 59, std::string(18, 'M') + "C"));
  }
  EXPECT_TRUE(TextAt(s, 10, 3, std::string(74, ' ')));
  // A single line goes on the middle of the three text rows, with the rows above and below blank;
  // its 30 characters start at 39 - 15 = 24.
  EXPECT_TRUE(TextAt(s, 11, 24, "Exit Rulesmith - are you sure?"));
  EXPECT_TRUE(TextAt(s, 12, 3, std::string(74, ' ')));
  // Buttons: brackets in m (same background as M in colour), the hot
  // letter in m.
  EXPECT_TRUE(TextAt(s, 13, 21, "< Yes >"));
  EXPECT_TRUE(LettersAt(s, 13, 21, "mMmMMMm"));
  EXPECT_TRUE(TextAt(s, 13, 53, "< No >"));
  EXPECT_TRUE(LettersAt(s, 13, 53, "mMmMMm"));
  EXPECT_EQ(s.cursor_visible, 0);
}

TEST_F(DialogTest, YesNoButtonsInTheMonochromeTable) {
  start(7);
  keys("<F1>n");
  dlg_yes_no("Abandon changes - are you sure?");
  const Snapshot &s = fake_help().calls.at(0).screen;
  // m and M have different backgrounds here, so the brackets are in M.
  EXPECT_TRUE(TextAt(s, 13, 21, "< Yes >"));
  // In this table m is 0x0F and M is 0x70, while in colour they are 0x74 and 0x70 with a common
  // background. Of the whole button just the hot letter Y stays in m.
  EXPECT_TRUE(LettersAt(s, 13, 21, "MMmMMMM"));
  EXPECT_TRUE(LettersAt(s, 9, 2, std::string(76, 'C')));
}

struct LayoutCase {
  const char *message;
  std::array<const char *, 3> rows;   // rows 10, 11, 12 (null: blank)
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const LayoutCase &c) { return os << '"' << c.message << '"'; }

class QuestionLayout : public WidgetTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(QuestionLayout, LineFeedsChooseTheRows) {
  const LayoutCase &c = GetParam();
  keys("<F1><Esc>");
  dlg_yes_no(c.message);
  const Snapshot &s = fake_help().calls.at(0).screen;
  for (int i = 0; i < 3; ++i) {
    // The full interior, columns 3 to 76, so that a null row must be entirely blank and a text row
    // must hold nothing else.
    std::string want(74, ' ');
    if (c.rows[i]) {
      const std::string t = c.rows[i];
      // The final 3 turns a screen column into an index, as want starts at column 3. For "alone"
      // the column is 39 - 2 = 37 and the index 34.
      want.replace(39 - static_cast<int>(t.size()) / 2 - 3, t.size(), t);
    }
    EXPECT_TRUE(TextAt(s, 10 + i, 3, want)) << "row " << 10 + i;
  }
}

// Without a line feed the text takes row 11. With one, the first part moves up to row 10 and the
// others follow, and a fourth part is dropped. An empty first part still takes up row 10, so
// "\nsecond" looks like a single line.
INSTANTIATE_TEST_SUITE_P(
    Messages, QuestionLayout,
    ::testing::Values(LayoutCase{"alone", {nullptr, "alone", nullptr}},
                      LayoutCase{"top\nmiddle", {"top", "middle", nullptr}},
                      LayoutCase{"one\ntwo\nthree", {"one", "two", "three"}},
                      LayoutCase{"one\ntwo\nthree\nfour", {"one", "two", "three"}},
                      LayoutCase{"\nsecond", {nullptr, "second", nullptr}}));

TEST_F(DialogTest, QuestionLineOfSeventyNineCharactersStaysInTheBox) {
  fill_background();
  const Snapshot before = take_snapshot();
  const std::string line(79, 'q');
  keys("<F1>n");
  dlg_yes_no(line.c_str());
  const Snapshot &s = fake_help().calls.at(0).screen;
  // Centring 79 characters would start at 39 - 39 = 0, left of the frame. The text is held to
  // columns 4 to 75 instead and loses its last 7 characters.
  EXPECT_TRUE(TextAt(s, 11, 2, std::string(1, kV) + " " + std::string(72, 'q') + " " +
                                   std::string(1, kV)));
  EXPECT_TRUE(SameOutside(before, s, 9, 2, 14, 77));
  EXPECT_TRUE(SameCells(before, take_snapshot()));
}

TEST_F(DialogTest, TwoButtonComparesExtendedKeysWhole) {
  // Down and F2 are extended keys like the two buttons but match neither, so each rings once
  // before F10 gives 1.
  keys("<Down><F2><F10>");
  EXPECT_EQ(dlg_two_button(key::F10, key::F9, " F10 ", " F9 ", "Save?"), 1);
  EXPECT_EQ(ui_headless_beeps(), 2);
  keys("<F9>");
  EXPECT_EQ(dlg_two_button(key::F10, key::F9, " F10 ", " F9 ", "Save?"), 0);
}

// ---------------------------------------------------------------------------
// Prompt box
// ---------------------------------------------------------------------------

TEST_F(DialogTest, PromptLayoutWithTwoHeadingLines) {
  fill_background();
  const Snapshot before = take_snapshot();
  // Width 39 plus the terminating null.
  char buf[40] = "abc";
  keys("<F1><Enter>");
  EXPECT_EQ(dlg_prompt("Heading one\nSecond heading", "Enter pattern", buf, 39, 0), 1);
  ASSERT_EQ(fake_help().calls.size(), 1u);
  const HelpCall &h = fake_help().calls[0];
  EXPECT_EQ(h.topics, (std::vector<std::string>{"Using Edit Boxes", ""}));
  const Snapshot &s = h.screen;
  EXPECT_TRUE(TextAt(s, 9, 2, frame_row('\xC9', 74, '\xBB')));
  EXPECT_TRUE(TextAt(s, 15, 2, frame_row('\xC8', 74, '\xBC')));
  EXPECT_TRUE(LettersAt(s, 9, 2, std::string(76, 'C')));
  EXPECT_TRUE(LettersAt(s, 15, 2, std::string(76, 'C')));
  for (int r = 10; r <= 14; ++r) {
    EXPECT_TRUE(LettersAt(s, r, 2, "C" + std::string(13, 'M')));
    // Column 68 is the first one after the <Esc: CANCEL> legend, which fills columns 55 to 67.
    EXPECT_TRUE(LettersAt(s, r, 68, std::string(9, 'M') + "C"));
  }
  EXPECT_TRUE(TextAt(s, 10, 34, "Heading one"));
  EXPECT_TRUE(TextAt(s, 11, 32, "Second heading"));
  EXPECT_TRUE(TextAt(s, 12, 3, " Enter pattern? abc "));
  // The label begins at column 4 and takes 15 cells with "? ", so the field starts at column 19.
  // Sixteen M cells lead up to it, the three typed cells are m, and the unused cell at column 22,
  // where the cursor waits, is still M.
  EXPECT_TRUE(LettersAt(s, 12, 3, "MMMMMMMMMMMMMMMMmmmM"));
  EXPECT_TRUE(TextAt(s, 13, 3, std::string(74, ' ')));
  EXPECT_TRUE(TextAt(s, 14, 16, "<Enter: OK>"));
  EXPECT_TRUE(LettersAt(s, 14, 16, "mMMMMMMMMMm"));
  EXPECT_TRUE(TextAt(s, 14, 55, "<Esc: CANCEL>"));
  EXPECT_TRUE(LettersAt(s, 14, 55, "mMMMMMMMMMMMm"));
  EXPECT_EQ(s.cursor_visible, 1);
  EXPECT_EQ(s.cursor_row, 12);
  EXPECT_EQ(s.cursor_col, 22);

  const Snapshot after = take_snapshot();
  EXPECT_TRUE(SameCells(before, after));
  EXPECT_EQ(after.attr, 0x5B);
  EXPECT_EQ(after.cursor_visible, 0);
}

TEST_F(DialogTest, NarrowPromptFieldIsCentredWithItsLabel) {
  char buf[6] = "";
  keys("<F1><Esc>");
  dlg_prompt("Pick a class", "Class", buf, 5, 0);
  const Snapshot &s = fake_help().calls.at(0).screen;
  // 39 - (5 + 5) / 2 = 34
  EXPECT_TRUE(TextAt(s, 12, 33, " Class? "));
  // The label's seven cells from column 34 put the field at column 41, and an empty buffer leaves
  // the cursor on its first cell.
  EXPECT_EQ(s.cursor_col, 41);
  // A lone heading line goes on row 10 with row 11 blank, unlike the question box, which puts a
  // single line on its middle row.
  EXPECT_TRUE(TextAt(s, 10, 33, "Pick a class"));
  EXPECT_TRUE(TextAt(s, 11, 3, std::string(74, ' ')));
}

struct PromptCase {
  const char *initial;
  const char *keys;
  // Nonzero folds what is typed to lower case.
  int lowercase;
  bool empty_first;   // dlg_prompt_empty
  int result;
  const char *buffer; // afterwards
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const PromptCase &c) { return os << '"' << c.keys << '"'; }

class PromptAnswers : public WidgetTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(PromptAnswers, ResultAndBuffer) {
  const PromptCase &c = GetParam();
  // Room for the field width of 20 passed below plus the terminating null.
  char buf[21];
  std::snprintf(buf, sizeof buf, "%s", c.initial);
  keys(c.keys);
  int r = c.empty_first ? dlg_prompt_empty("Find", "Pattern", buf, 20, c.lowercase)
                        : dlg_prompt("Find", "Pattern", buf, 20, c.lowercase);
  EXPECT_EQ(r, c.result);
  EXPECT_STREQ(buf, c.buffer);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
}

// Editing starts behind the initial text, so <BS>X turns Old into OlX. Cancelling gives back the
// initial text, not folded even with lowercase set. dlg_prompt_empty clears the buffer before
// editing, so after its cancel the buffer is empty and Gone does not return.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptAnswers,
    ::testing::Values(PromptCase{"", "The CAT<Enter>", 0, false, 1, "The CAT"},
                      PromptCase{"", "The CAT<Enter>", 1, false, 1, "the cat"},
                      PromptCase{"Old", "<BS>X<Enter>", 0, false, 1, "OlX"},
                      PromptCase{"Keep", "abc<Esc>", 0, false, 0, "Keep"},
                      PromptCase{"KEEP", "abc<Esc>", 1, false, 0, "KEEP"},
                      PromptCase{"Gone", "abc<Esc>", 0, true, 0, ""},
                      PromptCase{"Gone", "new<Enter>", 0, true, 1, "new"}));

TEST_F(DialogTest, FileNamePromptShowsSixtyOneCharactersAndKeepsAll) {
  char buf[80] = "";
  std::string typed;
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('a' + i % 26);
  // F1 comes after the typing, so the snapshot shows the field with all 70 characters entered.
  keys((typed + "<F1><Enter>").c_str());
  EXPECT_EQ(dlg_prompt("Merge ASCII rules", "File name", buf, 79, 0), 1);
  EXPECT_EQ(std::string(buf), typed);
  const Snapshot &s = fake_help().calls.at(0).screen;
  // The label takes 11 cells from column 4, so the field shows columns 15 to 75, which is 61
  // characters. Column 76 stays blank before the frame at column 77.
  EXPECT_TRUE(TextAt(s, 12, 4, "File name? " + typed.substr(0, 61) + " " + std::string(1, kV)));
  // The logical column goes on counting characters that are not shown: 85 lies beyond the
  // 80-column screen.
  EXPECT_EQ(s.logical_col, 15 + 70);
}

}  // namespace
