// The menu bar and its pull-downs, over the session's main menu: the bar's
// drawing, hot keys and Alt keys on the main screen, moving in and between
// pull-downs, the File box geometry with shadow and title tab, disabled
// items, and the remembered position of the help viewer's modes.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "widget_fixture.h"

namespace {

// Each row holds a label, the shortcut shown at the right edge, the help text for the bottom row,
// the number returned when the item is chosen, the hot key and the enabled flag. A null label ends
// the table. The tests below count on the order, the label lengths and the numbers here, so
// editing a row shifts expected boxes, highlights and results.
const MenuItem kFileItems[] = {
    {"Quit - save work", "Q", "Quit, save all changes", 1001, 'q', 1},
    {"Cancel - no changes", "", "Exit immediately, don't save any changes made during this session.",
     1002, kNoHotKey, 1},
    {"Merge ASCII rules", "", "Merge an ASCII format rules dictionary", 1003, kNoHotKey, 1},
    {"Write user rules to ASCII file", "", "Write all user-added rules to ASCII file", 1005,
     kNoHotKey, 1},
    {"About the Rulesmith", "", "Information about the Rulesmith", 1004, kNoHotKey, 1},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
const MenuItem kEditItems[] = {
    {"Edit selected rule", "R", "Edit the currently selected rule", 1301, 'r', 1},
    {"Add a new rule", "N", "Add a new rule", 1303, 'n', 1},
    {"Restore removed rules", "", "Restore all rules removed this session to original dictionary",
     1305, kNoHotKey, 1},
    {"Remove rule", "", "Remove the currently selected rule completely", 1304, kNoHotKey, 1},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
const MenuItem kSelectItems[] = {
    {"Reselect all rules", "A", "Select all rules in all dictionaries", 1201, 'a', 1},
    {"By rule class", "C", "Select rules by the class they are assigned to", 1203, 'c', 1},
    {"By pattern contained in rules", "P", "Select rules by a pattern contained in the rule", 1204,
     'p', 1},
    {"By rule formality", "", "Select rules by formality they are assigned", 1202, kNoHotKey, 1},
    {"By ignored phrases", "", "Select all rules that ignore phrases", 1205, kNoHotKey, 1},
    {"By modified rules", "M", "Select rules that have been modified this session", 1207, 'm', 1},
    {"By user-added rules", "", "Show rules added by user", 1211, kNoHotKey, 1},
    {"By duplicates", "", "Show all rules with duplicate entries", 1208, kNoHotKey, 1},
    {"Find next rule with pattern", "F", "Find next rule from selected rules with specified pattern",
     1209, 'f', 1},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
// The index of a title here is what menu_find_alt returns and what MoveCase::title refers to. The
// null title ends the list.
const MenuTitle kTitles[] = {
    {"File", key::AltF, kFileItems},
    {"Edit", key::AltE, kEditItems},
    {"Select Rules", key::AltS, kSelectItems},
    {nullptr, 0, nullptr},
};
const MenuBar kBar = {"Main Menu", kTitles};

// The redraw callback's calls.
std::vector<int> g_redraws;
// The callback receives nothing but an int, so it has no way to reach the fixture object, and the
// record has to be a global.
void record_redraw(int first) { g_redraws.push_back(first); }

class MenuTest : public WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    // The record is emptied here and not between calls of menu_run, so a test that runs the menu
    // twice would see both runs' calls in one list.
    g_redraws.clear();
  }
  // The topics of help call i.
  static std::string topic(std::size_t i) {
    // A missing call gives a placeholder text instead of an out-of-range access, so a failed
    // comparison shows that help was not opened.
    const auto &calls = fake_help().calls;
    return i < calls.size() ? calls[i].topics.at(0) : "(no help call)";
  }
};

TEST_F(MenuTest, BarShowsHotLettersAndHelpKey) {
  fill_background();
  menu_draw_bar(&kBar, -1);
  Snapshot s = take_snapshot();
  // Four blanks lead, and two follow each title, so the titles start at 4, 4 + 4 + 2 = 10 and 10 +
  // 4 + 2 = 16. The text ends at column 30, and 38 more blanks put F1 at column 68.
  EXPECT_TRUE(TextAt(s, 0, 0, "    File  Edit  Select Rules  "));
  EXPECT_TRUE(LettersAt(s, 0, 0, "MMMMmMMMMMmMMMMMmMMMMMMMMMMMMM"));
  EXPECT_TRUE(TextAt(s, 0, 30, std::string(38, ' ') + "F1=Help     "));
  EXPECT_TRUE(LettersAt(s, 0, 30, std::string(38, 'M') + "mmMMMMMMMMMM"));
  EXPECT_EQ(s.cursor_visible, 0);

  menu_draw_bar(&kBar, 2);
  s = take_snapshot();
  // A selected title is S over its full length, its first letter included, while the other titles
  // keep their m. The two blanks after it stay M.
  EXPECT_TRUE(LettersAt(s, 0, 4, "mMMMMMmMMMMMSSSSSSSSSSSSMM"));
  EXPECT_TRUE(TextAt(s, 0, 16, "Select Rules  "));
  EXPECT_EQ(menu_title_col(&kBar, 0), 4);
  EXPECT_EQ(menu_title_col(&kBar, 1), 10);
  EXPECT_EQ(menu_title_col(&kBar, 2), 16);
}

// The result is the item's number when the key is a hot key, otherwise the key code itself, handed
// back for the caller to deal with.
struct MainKeyCase {
  const char *keys;
  int result;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const MainKeyCase &c) { return os << '"' << c.keys << '"'; }

class MainScreenKeys : public MenuTest, public ::testing::WithParamInterface<MainKeyCase> {};

TEST_P(MainScreenKeys, HotKeysActWithoutOpeningAMenu) {
  const MainKeyCase &c = GetParam();
  fill_background();
  const Snapshot before = take_snapshot();
  keys(c.keys);
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), c.result);
  // The callback gets 1 once at the start and then 0 before the bar waits for a key. The single
  // read below shows that the first key already ended the run.
  EXPECT_EQ(g_redraws, (std::vector<int>{1, 0}));
  EXPECT_EQ(ui_headless_reads(), 1);
  EXPECT_EQ(ui_headless_beeps(), 0);
  // Nothing but (perhaps) the bar was drawn.
  EXPECT_TRUE(SameOutside(before, take_snapshot(), 0, 0, 0, 79));
}

// The letters up to f are hot keys taken from all three pull-downs, in either case. From z on
// nothing matches: F1 and ? come back as plain keys here although they open help inside a
// pull-down, and Alt-H belongs to no title.
INSTANTIATE_TEST_SUITE_P(
    Keys, MainScreenKeys,
    ::testing::Values(MainKeyCase{"q", 1001}, MainKeyCase{"Q", 1001}, MainKeyCase{"r", 1301},
                      MainKeyCase{"N", 1303}, MainKeyCase{"a", 1201}, MainKeyCase{"M", 1207},
                      MainKeyCase{"f", 1209}, MainKeyCase{"z", 'z'},
                      MainKeyCase{"<Esc>", key::Esc}, MainKeyCase{"<Up>", key::Up},
                      MainKeyCase{"<F1>", key::F1}, MainKeyCase{"<Alt-H>", key::AltH},
                      MainKeyCase{"?", '?'}));

TEST_F(MenuTest, FileBoxGeometryShadowAndTitleTab) {
  fill_background();
  menu_draw_bar(&kBar, -1);
  const Snapshot before = take_snapshot();
  // menu_run returns only after the box is gone, so F1 is pressed while it is open and the help
  // fake records the screen at that moment. Esc then closes the box and z, which is no hot key,
  // ends the run.
  keys("<Alt-F><F1><Esc>z");
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), 'z');
  ASSERT_EQ(fake_help().calls.size(), 1u);
  EXPECT_EQ(fake_help().calls[0].topics,
            (std::vector<std::string>{"Quit - save work", "Using Pull-down Menus"}));
  const Snapshot &s = fake_help().calls[0].screen;

  // The bar with File selected, and the tab joining it to the box.
  EXPECT_TRUE(TextAt(s, 0, 2, " \xB3" "File\xB3 Edit"));
  EXPECT_TRUE(LettersAt(s, 0, 2, "MCSSSSCMmMMM"));
  // Box columns 2-38, rows 1-7, single frame in C.
  EXPECT_TRUE(TextAt(s, 1, 2, "\xDA\xC1\xC4\xC4\xC4\xC4\xC1" + std::string(29, '\xC4') + "\xBF"));
  EXPECT_TRUE(TextAt(s, 7, 2, "\xC0" + std::string(35, '\xC4') + "\xD9"));
  for (int r = 1; r <= 7; ++r) {
    EXPECT_TRUE(LettersAt(s, r, 2, "C"));
    EXPECT_TRUE(LettersAt(s, r, 38, "C"));
  }
  // Items: a blank, the label padded to the shortcut, the shortcut, a blank.
  EXPECT_TRUE(TextAt(s, 2, 2, "\xB3 Quit - save work" + std::string(16, ' ') + "Q \xB3"));
  // The highlight covers the 33 item cells but not the blank on either side, which stays M.
  EXPECT_TRUE(LettersAt(s, 2, 3, "M" + std::string(33, 'S') + "M"));
  EXPECT_TRUE(TextAt(s, 5, 3, " Write user rules to ASCII file    "));
  EXPECT_TRUE(LettersAt(s, 5, 3, std::string(35, 'M')));
  EXPECT_TRUE(TextAt(s, 6, 3, " About the Rulesmith" + std::string(15, ' ')));
  // The shadow: columns 39-40 of rows 2-7 and row 8 from column 4 to 40.
  for (int r = 2; r <= 7; ++r) {
    // The background uses characters 33 to 232, so it holds no blank. Blanks here therefore prove
    // that the shadow overwrites the characters and does not just recolour them.
    EXPECT_TRUE(TextAt(s, r, 39, "  "));
    EXPECT_TRUE(LettersAt(s, r, 39, "XX"));
  }
  EXPECT_TRUE(TextAt(s, 8, 4, std::string(37, ' ')));
  EXPECT_TRUE(LettersAt(s, 8, 4, std::string(37, 'X')));
  // Cells beside the shadow are untouched.
  EXPECT_TRUE(SameInside(before, s, 9, 0, 22, 79));
  EXPECT_TRUE(SameInside(before, s, 0, 41, 8, 79));
  EXPECT_TRUE(SameInside(before, s, 1, 0, 8, 1));
  // The shadow is offset by one row and two columns, which leaves the cells right of the top frame
  // line and the first two cells below the box as they were.
  EXPECT_TRUE(TextAt(s, 1, 39, before.chars[1].substr(39, 2)));
  EXPECT_TRUE(TextAt(s, 8, 2, before.chars[8].substr(2, 2)));
  EXPECT_TRUE(TextAt(s, 8, 41, before.chars[8].substr(41, 1)));
  // The status rows.
  EXPECT_TRUE(TextAt(s, 23, 0,
                     "    Use arrow keys to highlight item, <Enter> to select, <Esc> to exit"));
  EXPECT_TRUE(LettersAt(s, 23, 0, std::string(80, 'M')));
  EXPECT_TRUE(TextAt(s, 24, 0, "    Quit, save all changes "));
  // The help text is 22 characters long and drawn in m. The rest of the row is M up to column 79,
  // so a longer text from another item leaves nothing behind.
  EXPECT_TRUE(LettersAt(s, 24, 0, "MMMM" + std::string(22, 'm') + std::string(54, 'M')));

  // Closed: every cell under the box and the shadow is back; the bar waits
  // again after a redraw(0).
  EXPECT_EQ(g_redraws, (std::vector<int>{1, 0, 0}));
  const Snapshot after = take_snapshot();
  // Rows 23 and 24 are left out because the status text is not put back. Row 0 is compared, so the
  // tab and the selection must be gone from the bar.
  EXPECT_TRUE(SameOutside(before, after, 23, 0, 24, 79));
}

struct MoveCase {
  const char *keys;           // ends with F1 then Esc
  const char *highlighted;    // label of the highlighted item at F1
  int title;                  // selected title on the bar
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const MoveCase &c) { return os << '"' << c.keys << '"'; }

class PulldownMoves : public MenuTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(PulldownMoves, HighlightAndOpenTitle) {
  const MoveCase &c = GetParam();
  // F1 records the open pull-down, its first topic being the label of the highlighted item. Esc
  // and z then bring menu_run to an end.
  keys((std::string(c.keys) + "<F1><Esc>z").c_str());
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), 'z');
  // This check comes before the assertion on purpose of the message: topic() copes with an empty
  // record, whereas calls[0] below does not.
  EXPECT_EQ(topic(0), c.highlighted);
  ASSERT_FALSE(fake_help().calls.empty());
  const Snapshot &s = fake_help().calls[0].screen;
  const int col = menu_title_col(&kBar, c.title);
  EXPECT_TRUE(LettersAt(s, 0, col, std::string(std::strlen(kTitles[c.title].title), 'S')));
  EXPECT_EQ(ui_headless_beeps(), 0);
}

// Movement wraps both ways. Edit has four items, so three Downs reach the last and a fourth
// returns to the first; Right from Select Rules opens File and Left from File opens Select Rules.
// With no pull-down open, Left opens the last title and Right the first. The Alt key of the title
// already open leaves it open.
INSTANTIATE_TEST_SUITE_P(
    Moves, PulldownMoves,
    ::testing::Values(MoveCase{"<Alt-S>", "Reselect all rules", 2},
                      MoveCase{"<Alt-F><Up>", "About the Rulesmith", 0},
                      MoveCase{"<Alt-F><Up><Down>", "Quit - save work", 0},
                      MoveCase{"<Alt-E><Down><Down><Down>", "Remove rule", 1},
                      MoveCase{"<Alt-E><Down><Down><Down><Down>", "Edit selected rule", 1},
                      MoveCase{"<Alt-S><Right>", "Quit - save work", 0},
                      MoveCase{"<Alt-F><Left>", "Reselect all rules", 2},
                      MoveCase{"<Alt-E><Right>", "Reselect all rules", 2},
                      MoveCase{"<Alt-F><Alt-E>", "Edit selected rule", 1},
                      MoveCase{"<Alt-S><Alt-S>", "Reselect all rules", 2},
                      MoveCase{"<Left>", "Reselect all rules", 2},
                      MoveCase{"<Right>", "Quit - save work", 0},
                      MoveCase{"<Alt-F><Esc><Alt-E>", "Edit selected rule", 1}));

TEST_F(MenuTest, PulldownHelpKeysAndChoices) {
  // The keys ?, h and Ctrl-G each open help for the highlighted item, and Enter then still chooses
  // that item, so help must not move the highlight.
  keys("<Alt-E><Down>?h<Ctrl-G><Enter>");
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), 1303);
  ASSERT_EQ(fake_help().calls.size(), 3u);
  for (const HelpCall &h : fake_help().calls)
    EXPECT_EQ(h.topics, (std::vector<std::string>{"Add a new rule", "Using Pull-down Menus"}));
  // After help the highlight and its help line are drawn again.
  const Snapshot s = fake_help().calls[2].screen;
  // The third call is the one to look at, because the fake has scribbled over the screen twice by
  // then. Edit starts at column 10, so its box starts at 8 and its items at 9. The second item is
  // on row 3, and its width is 21 + 2 + 1 = 24.
  EXPECT_TRUE(LettersAt(s, 3, 9, "M" + std::string(24, 'S') + "M"));
  EXPECT_TRUE(TextAt(s, 24, 4, "Add a new rule "));
}

TEST_F(MenuTest, InsideAPulldownOnlyItsHotKeysCount) {
  // The key r is a hot key of Edit, x belongs to nothing and Home is not a movement key here, so
  // each rings the bell and the pull-down stays open until q.
  keys("<Alt-F>rx<Home>q");
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), 1001);
  EXPECT_EQ(ui_headless_beeps(), 3);
  keys("<Alt-S>P");
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), 1204);
}

TEST_F(MenuTest, DelClosesLikeEsc) {
  keys("<Alt-S><Del><Alt-F><Esc>x");
  EXPECT_EQ(menu_run(&kBar, 0, record_redraw), 'x');
  // One call with 1, one with 0 for the first wait, and one more 0 after each of the two closings.
  EXPECT_EQ(g_redraws, (std::vector<int>{1, 0, 0, 0}));
  // The bar is left unselected.
  EXPECT_TRUE(LettersAt(take_snapshot(), 0, 4, "mMMMMMmMMMMMmMMMMMMMMMMM"));
}

// ---------------------------------------------------------------------------
// Disabled items
// ---------------------------------------------------------------------------

const MenuItem kSparse[] = {
    {"Alpha", "A", "first", 1, 'a', 1},
    {"A much longer label that is off", "", "off", 2, 'b', 0},
    {"Gamma", "", "third", 3, kNoHotKey, 1},
    {"Delta", "", "off too", 4, 'd', -1},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
// With its only item disabled, this pull-down has nothing to highlight.
const MenuItem kNone[] = {
    {"Nothing", "", "", 9, 'n', 0},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};
const MenuTitle kSparseTitles[] = {
    {"Some", key::AltF, kSparse},
    {"None", key::AltE, kNone},
    {nullptr, 0, nullptr},
};
const MenuBar kSparseBar = {"Sparse", kSparseTitles};

TEST_F(MenuTest, DisabledItemsAreNeitherDrawnNorReached) {
  fill_background();
  menu_draw_bar(&kSparseBar, -1);
  const Snapshot before = take_snapshot();
  // Down from Alpha skips the disabled second item and lands on Gamma. The next Down skips Delta
  // and wraps to Alpha, and Up goes back past Delta to Gamma, which Enter returns as 3. Delta's
  // flag is -1, so a nonzero flag alone does not enable an item.
  keys("<Down><F1><Down><F1><Up><F1>bd<Enter>");
  EXPECT_EQ(menu_pulldown(kSparse, 0, 4, 4, 0, kSparseTitles), 3);
  ASSERT_EQ(fake_help().calls.size(), 3u);
  EXPECT_EQ(topic(0), "Gamma");
  EXPECT_EQ(topic(1), "Alpha");
  EXPECT_EQ(topic(2), "Gamma");
  EXPECT_EQ(ui_headless_beeps(), 2);   // b and d belong to disabled items
  const Snapshot &s = fake_help().calls[0].screen;
  // Width from the enabled items only: 5 + 1 + 2 = 8, so columns 2-13;
  // four item lines, rows 1-6.
  EXPECT_TRUE(TextAt(s, 1, 13, "\xBF"));
  EXPECT_TRUE(TextAt(s, 6, 2, "\xC0" + std::string(10, '\xC4') + "\xD9"));
  EXPECT_TRUE(TextAt(s, 2, 2, "\xB3 Alpha  A \xB3"));
  // A disabled item keeps its line in the box as blanks. The rows of the items after it do not
  // move up, which is why Gamma is on row 4.
  EXPECT_TRUE(TextAt(s, 3, 2, "\xB3" + std::string(10, ' ') + "\xB3"));
  EXPECT_TRUE(TextAt(s, 4, 2, "\xB3 Gamma    \xB3"));
  EXPECT_TRUE(LettersAt(s, 4, 3, "MSSSSSSSSM"));
  EXPECT_TRUE(TextAt(s, 5, 2, "\xB3" + std::string(10, ' ') + "\xB3"));
  EXPECT_TRUE(SameOutside(before, take_snapshot(), 23, 0, 24, 79));
}

TEST_F(MenuTest, PulldownWithoutEnabledItemsReturnsZero) {
  fill_background();
  menu_draw_bar(&kSparseBar, -1);
  const Snapshot before = take_snapshot();
  keys("<Alt-E>");
  // The 0 goes straight back to the caller after one key; the bar does not wait for another.
  EXPECT_EQ(menu_run(&kSparseBar, 0, record_redraw), 0);
  EXPECT_EQ(ui_headless_reads(), 1);
  EXPECT_TRUE(SameOutside(before, take_snapshot(), 23, 0, 24, 79));
  // Its hot key does nothing on the main screen either.
  keys("n");
  // The result is the key itself and not the item's number 9, so the search for hot keys skips
  // disabled items.
  EXPECT_EQ(menu_run(&kSparseBar, 0, record_redraw), 'n');
}

TEST_F(MenuTest, FindHotkeyAndAlt) {
  const MenuItem items[] = {
      {"One", "", "", 11, 'o', 1},
      {"Two", "", "", 12, key::F2, 1},
      {"Three", "", "", 13, 't', 1},
      {nullptr, nullptr, nullptr, 0, 0, 0},
  };
  // The last argument is the highest index searched, inclusive, and -1 means up to the null row.
  // 't' sits at index 2, so a limit of 1 misses it and 2 finds it. No match gives 0.
  EXPECT_EQ(menu_find_hotkey('O', items, -1), 11);
  EXPECT_EQ(menu_find_hotkey(key::F2, items, -1), 12);
  EXPECT_EQ(menu_find_hotkey(key::F2 | 'o', items, -1), 11);   // the low byte decides
  EXPECT_EQ(menu_find_hotkey('t', items, 1), 0);                // beyond last
  EXPECT_EQ(menu_find_hotkey('t', items, 2), 13);
  // Several File items carry kNoHotKey. Matching it as an ordinary key would return 1002, the
  // first of them.
  EXPECT_EQ(menu_find_hotkey(kNoHotKey, kFileItems, -1), 0);
  // The result is an index, and 0 is a valid one, so no match is -1 here and not 0.
  EXPECT_EQ(menu_find_alt(key::AltS, kTitles, -1), 2);
  EXPECT_EQ(menu_find_alt(key::AltS, kTitles, 1), -1);
  EXPECT_EQ(menu_find_alt(key::AltH, kTitles, -1), -1);
}

// ---------------------------------------------------------------------------
// The help viewer's use: modes 2 and 3
// ---------------------------------------------------------------------------

const MenuItem kHelpItems[] = {
    {"Topic one", "", "Show help for selected topic", '0', kNoHotKey, 1},
    {"Topic two", "", "Show help for selected topic", '1', kNoHotKey, 1},
    {"Rule Classes...", "", "Access to a list of all topics", '2', kNoHotKey, 1},
    {"Glossary...", "", "Access to a glossary of word definitions", '3', kNoHotKey, 1},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};

TEST_F(MenuTest, HelpModesRememberTheLastHighlight) {
  fill_background();
  const Snapshot before = take_snapshot();
  const int col = 74 - 20;
  // Mode 2: help keys are ignored, without a bell.
  keys("<F1>?<Down><Down><Esc>");
  // Starting with mode 2 makes the test independent of a position left by an earlier one. Two
  // Downs put the highlight on the third item, and that position is kept even though Esc chose
  // nothing.
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 2, nullptr), key::Esc);
  EXPECT_TRUE(fake_help().calls.empty());
  EXPECT_EQ(ui_headless_beeps(), 0);
  // No title tab: row 0 untouched; the box spans columns 52-75.
  EXPECT_TRUE(SameOutside(before, take_snapshot(), 23, 0, 24, 79));
  // Mode 3 comes back to the item highlighted last, and shows help there.
  keys("<F1><Enter>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 3, nullptr), '2');
  EXPECT_EQ(topic(0), "Rule Classes...");
  const Snapshot &s = fake_help().calls.at(0).screen;
  // None of these items has a shortcut, so neither its column nor the gap is reserved: 15 for the
  // longest label, two blanks and two frame cells make 19 columns from 52 on.
  EXPECT_TRUE(TextAt(s, 1, 52, "\xDA" + std::string(17, '\xC4') + "\xBF"));
  EXPECT_TRUE(TextAt(before, 0, 52, s.chars[0].substr(52, 20)));
  EXPECT_TRUE(LettersAt(s, 4, 53, "M" + std::string(15, 'S') + "M"));
  // Mode 3 also saves where it ends: Up moves from the third item to the second, and the next run
  // starts there and returns '1'.
  keys("<Up><Esc>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 3, nullptr), key::Esc);
  keys("<Enter>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 3, nullptr), '1');
  // Mode 2 starts afresh at the first item, and so does mode 3 after a
  // mode 0 run forgot the position.
  keys("<Enter>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 2, nullptr), '0');
  // This moves the remembered position to the third item first. Without it the '0' expected after
  // the mode 0 run would prove nothing, as the position would be the first item anyway.
  keys("<Down><Down><Esc>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 3, nullptr), key::Esc);
  keys("<Esc>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 0, nullptr), key::Esc);
  keys("<Enter>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 3, nullptr), '0');
  // Without titles, Alt keys are not results.
  keys("<Alt-F><Esc>");
  EXPECT_EQ(menu_pulldown(kHelpItems, 0, col, -10, 2, nullptr), key::Esc);
  // The bell count runs over the whole test, so this one ring comes from Alt-F, and all the runs
  // before it were silent.
  EXPECT_EQ(ui_headless_beeps(), 1);
}

}  // namespace
