// List boxes: the pop-up picker's box, scroll marks and restore, the page
// arithmetic of the cursor keys, first-letter search, other keys, help,
// and the full-screen picker's layout of text lines and buttons.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "widget_fixture.h"

namespace {

// Drives the list box with scripted keys and checks both the return value and the drawn cells. A
// test queues its keys first, then calls lb_pick, lb_run or lb_pick_buttons, which reads them
// until one ends the list. An F1 in the script makes the fake help viewer record the screen while
// the box is still up, and the checks read that snapshot afterwards. Paging, searching and ending
// keys are covered by parameter tables, geometry by a direct call of lb_layout.
const char kDH = '\xCD';

// A list of strings kept alive for the items array.
struct Items {
  std::vector<std::string> text;
  // Points into the strings of text, so text must not change after construction, and a copied
  // Items would still point into its source.
  std::vector<const char *> ptrs;
  explicit Items(std::vector<std::string> t) : text(std::move(t)) {
    for (const auto &s : text) ptrs.push_back(s.c_str());
    // The null entry is the only sign of the list's end, since the list box is given no count.
    ptrs.push_back(nullptr);
  }
  const char *const *get() const { return ptrs.data(); }
};

Items numbered(int n, const char *prefix = "e") {
  std::vector<std::string> t;
  for (int i = 0; i < n; ++i) {
    char b[16];
    // Two digits keep the entries equally wide, so e07 and e17 both fill three cells and the same
    // letter pattern fits either one.
    std::snprintf(b, sizeof b, "%s%02d", prefix, i);
    t.push_back(b);
  }
  return Items(t);
}

// Begins with a blank of its own. The pop-up picker puts two more blanks before it, while the
// full-screen picker starts it in column 0.
const std::string kPickHint =
    " Use arrows, or type first letter of word to select a list item.";

class ListTest : public WidgetTest {};

TEST_F(ListTest, PickerDrawsItsBoxAndPutsTheScreenBack) {
  fill_background();
  const Snapshot before = take_snapshot();
  Items items({"alpha", "beta", "gamma", "delta", "epsilon"});
  keys("<F1><Esc>");
  // Esc gives -1, which cannot be mistaken for an entry index.
  EXPECT_EQ(lb_pick(items.get(), 1, 2, 10, "Pick one", 0, "Rule class"), -1);
  ASSERT_EQ(fake_help().calls.size(), 1u);
  const HelpCall &h = fake_help().calls[0];
  EXPECT_TRUE(h.via_topics);
  EXPECT_EQ(h.topics, (std::vector<std::string>{"Rule class", "Using List Boxes"}));
  const Snapshot &s = h.screen;
  // Text width 10 (the minimum), so the box moves to column 11 and spans
  // columns 11-24, rows 2-21, with one blank column more on the right.
  EXPECT_TRUE(TextAt(s, 2, 11, "\xC9" + std::string(12, kDH) + "\xBB "));
  EXPECT_TRUE(TextAt(s, 21, 11, "\xC8" + std::string(12, kDH) + "\xBC "));
  // Fifteen cells: two frame columns, twelve inside and the extra blank column 25, which has the
  // frame's attribute on this row.
  EXPECT_TRUE(LettersAt(s, 2, 11, std::string(15, 'C')));
  EXPECT_TRUE(TextAt(s, 3, 11, "\xBA alpha      \xBA "));
  EXPECT_TRUE(TextAt(s, 4, 11, "\xBA beta       \xBA "));
  // Entry 1 is the initial one, so row 4 is highlighted. Only the four letters of "beta" in
  // columns 13-16 carry S; the blank before them and the padding after them stay M, and the frame
  // is C.
  EXPECT_TRUE(LettersAt(s, 4, 11, "CMSSSSMMMMMMMCM"));
  EXPECT_TRUE(LettersAt(s, 3, 12, std::string(12, 'M')));
  EXPECT_TRUE(TextAt(s, 7, 11, "\xBA epsilon    \xBA "));
  EXPECT_TRUE(TextAt(s, 8, 12, std::string(12, ' ')));
  EXPECT_TRUE(TextAt(s, 20, 11, "\xBA" + std::string(12, ' ') + "\xBA "));
  // The status rows: the picker's hint on 23, the caller's on 24 over C.
  EXPECT_TRUE(TextAt(s, 23, 0, "  " + kPickHint));
  EXPECT_TRUE(LettersAt(s, 23, 0, "MM" + std::string(kPickHint.size(), 'm') + "MMMM"));
  EXPECT_TRUE(TextAt(s, 24, 0, "    Pick one "));
  EXPECT_TRUE(LettersAt(s, 24, 0, "CCCCmmmmmmmmCC"));
  // Beside the box nothing changed.
  EXPECT_TRUE(SameInside(before, s, 0, 0, 1, 79));
  EXPECT_TRUE(SameInside(before, s, 2, 0, 22, 10));
  // Starts at column 26 because the box also overwrites column 25.
  EXPECT_TRUE(SameInside(before, s, 2, 26, 22, 79));
  EXPECT_EQ(s.cursor_visible, 0);

  // The fake viewer left attribute 0x21 and margins 10-20 behind, so the old values can be back
  // only if the picker restored them itself.
  const Snapshot after = take_snapshot();
  EXPECT_TRUE(SameCells(before, after));
  EXPECT_EQ(after.attr, 0x5B);
  int l = 0, r = 0;
  scr_get_margins(l, r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 79);
}

TEST_F(ListTest, ScrollMarksFollowTheFirstVisibleEntry) {
  Items items = numbered(30);
  std::string k;
  // From entry 0, seventeen steps reach entry 17 on row 20, the last visible row, without any
  // scrolling. The next Down is the first that has to scroll.
  for (int i = 0; i < 17; ++i) k += "<Down>";
  k += "<F1><Down><F1><Up><F1><Home><F1><End><F1><Enter>";
  keys(k.c_str());
  EXPECT_EQ(lb_pick(items.get(), 0, 2, 10, nullptr, 0, "Topic"), 29);
  ASSERT_EQ(fake_help().calls.size(), 5u);
  // Each mark is eight characters wide and covers columns 13-20 of the frame line. The remaining
  // line characters stay visible on both sides.
  const std::string up = " \x1E more ", down = " \x1F more ";
  const std::string line(10, kDH);
  // 18 visible rows (3-20); the box spans columns 11-24.
  const Snapshot &at17 = fake_help().calls[0].screen;
  EXPECT_TRUE(TextAt(at17, 2, 13, line));
  EXPECT_TRUE(LettersAt(at17, 2, 13, std::string(10, 'C')));
  EXPECT_TRUE(TextAt(at17, 21, 11, "\xC8\xCD" + down + "\xCD\xCD\xCD\xBC"));
  EXPECT_TRUE(LettersAt(at17, 21, 13, std::string(8, 'm')));
  EXPECT_TRUE(TextAt(at17, 20, 13, "e17"));
  // Checked from column 12, one cell before the text, so the pattern also proves that the blanks
  // around the three highlighted letters are not highlighted.
  EXPECT_TRUE(LettersAt(at17, 20, 12, "MSSSM"));
  // Down on the last row scrolls by one line.
  const Snapshot &at18 = fake_help().calls[1].screen;
  EXPECT_TRUE(TextAt(at18, 2, 13, up));
  EXPECT_TRUE(LettersAt(at18, 2, 13, std::string(8, 'm')));
  EXPECT_TRUE(TextAt(at18, 3, 13, "e01"));
  EXPECT_TRUE(TextAt(at18, 19, 13, "e17"));
  EXPECT_TRUE(LettersAt(at18, 19, 12, "MMMMM"));
  EXPECT_TRUE(TextAt(at18, 20, 13, "e18"));
  EXPECT_TRUE(LettersAt(at18, 20, 12, "MSSSM"));
  // Up from the last row moves the highlight only.
  const Snapshot &back = fake_help().calls[2].screen;
  EXPECT_TRUE(TextAt(back, 3, 13, "e01"));
  EXPECT_TRUE(LettersAt(back, 19, 12, "MSSSM"));
  // Home: the top mark gives way to the frame line again.
  const Snapshot &home = fake_help().calls[3].screen;
  EXPECT_TRUE(TextAt(home, 2, 11, "\xC9" + std::string(12, kDH) + "\xBB"));
  EXPECT_TRUE(LettersAt(home, 2, 13, std::string(10, 'C')));
  EXPECT_TRUE(TextAt(home, 3, 13, "e00"));
  EXPECT_TRUE(LettersAt(home, 3, 12, "MSSSM"));
  // End: the last page, no mark below.
  const Snapshot &end = fake_help().calls[4].screen;
  EXPECT_TRUE(TextAt(end, 2, 13, up));
  EXPECT_TRUE(TextAt(end, 21, 11, "\xC8" + std::string(12, kDH) + "\xBC"));
  // With 30 entries and 18 rows the last full page starts at 30 - 18 = 12.
  EXPECT_TRUE(TextAt(end, 3, 13, "e12"));
  EXPECT_TRUE(TextAt(end, 20, 13, "e29"));
  EXPECT_TRUE(LettersAt(end, 20, 12, "MSSSM"));
}

// Eighteen entries fill rows 3-20 exactly. This is the largest list that fits without scrolling
// here, so even End leaves the first entry in place and both frame lines whole.
TEST_F(ListTest, ShortListHasNoMarks) {
  Items items = numbered(18);
  keys("<End><F1><Enter>");
  EXPECT_EQ(lb_pick(items.get(), 0, 2, 10, nullptr, 0, "Topic"), 17);
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 2, 11, "\xC9" + std::string(12, kDH) + "\xBB"));
  EXPECT_TRUE(TextAt(s, 21, 11, "\xC8" + std::string(12, kDH) + "\xBC"));
  EXPECT_TRUE(TextAt(s, 3, 13, "e00"));
  EXPECT_TRUE(TextAt(s, 20, 13, "e17"));
}

struct PageCase {
  int count;
  int initial;
  const char *keys;   // before F1 and Enter
  // Expected index of the highlighted entry, which Enter returns.
  int current;
  // Expected index of the entry on the top inside row.
  int first;
  int beeps;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const PageCase &c) { return os << '"' << c.keys << '"'; }

class PageKeys : public WidgetTest, public ::testing::WithParamInterface<PageCase> {};

// Top row 3 gives 17 visible rows (4-20).
TEST_P(PageKeys, CurrentAndFirstVisible) {
  const PageCase &c = GetParam();
  Items items = numbered(c.count);
  // F1 comes after the keys under test, so the snapshot shows their final state, and Enter then
  // returns the current entry.
  keys((std::string(c.keys) + "<F1><Enter>").c_str());
  EXPECT_EQ(lb_pick(items.get(), c.initial, 3, 10, nullptr, 0, "Topic"), c.current);
  ASSERT_EQ(fake_help().calls.size(), 1u);
  const Snapshot &s = fake_help().calls[0].screen;
  char want[8];
  std::snprintf(want, sizeof want, "e%02d", c.first);
  EXPECT_TRUE(TextAt(s, 4, 13, want));
  // The highlight's row follows from both indexes: current 39 with first 23 belongs on row 4 + 39
  // - 23 = 20.
  EXPECT_TRUE(LettersAt(s, 4 + c.current - c.first, 12, "MSSSM"));
  EXPECT_EQ(ui_headless_beeps(), c.beeps);
}

// A page step is 16, one less than the 17 rows, so one entry stays in view. With 40 entries PgDn
// goes from 0 to 16, then to 32 with 16 on top, then stops at 39 with 40 - 17 = 23 on top. PgUp
// from there gives 23, 7 and 0. An initial entry becomes the top one unless that would pass 23,
// and values outside the list are pulled to its nearest end, so 99 becomes 39 and -5 becomes 0.
// Keys at either end do nothing and do not beep.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageKeys,
    ::testing::Values(PageCase{40, 0, "<PgDn>", 16, 0, 0},
                      PageCase{40, 0, "<PgDn><PgDn>", 32, 16, 0},
                      PageCase{40, 0, "<PgDn><PgDn><PgDn>", 39, 23, 0},
                      PageCase{20, 0, "<PgDn><PgDn>", 19, 3, 0},
                      PageCase{18, 0, "<PgDn>", 16, 0, 0},
                      PageCase{17, 0, "<PgDn>", 16, 0, 0},
                      PageCase{40, 0, "<End><PgUp>", 23, 23, 0},
                      PageCase{40, 0, "<End><PgUp><PgUp>", 7, 7, 0},
                      PageCase{40, 0, "<End><PgUp><PgUp><PgUp>", 0, 0, 0},
                      PageCase{40, 0, "<PgUp><Up><Home>", 0, 0, 0},
                      PageCase{40, 0, "<End><PgDn><Down><End>", 39, 23, 0},
                      PageCase{40, 0, "<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>"
                                      "<Down><Down><Down><Down><Down><Down><Down>",
                               17, 1, 0},
                      // The initial page: as low as it goes, or from the
                      // initial entry.
                      PageCase{40, 30, "", 30, 23, 0}, PageCase{40, 22, "", 22, 22, 0},
                      PageCase{40, 23, "", 23, 23, 0}, PageCase{10, 9, "", 9, 0, 0},
                      PageCase{40, 99, "", 39, 23, 0}, PageCase{40, -5, "", 0, 0, 0}));

// Entries for the first-letter search: 'b' on the first page and beyond
// it, a leading blank, a dash.
Items search_items() {
  std::vector<std::string> t = {"Apple", "berry", "  cherry", "-Major heading"};
  // Fillers for indexes 4-19 push "banana" beyond the first page of entries 0-16. Their x, and the
  // y further down, match none of the letters searched for.
  for (int i = 4; i < 20; ++i) t.push_back("x" + std::to_string(i));
  t.push_back("banana");                   // 20
  for (int i = 21; i < 29; ++i) t.push_back("y" + std::to_string(i));
  t.push_back("-Second heading");          // 29
  return Items(t);
}

struct SearchCase {
  int initial;
  const char *keys;
  int current;
  int first;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const SearchCase &c) { return os << '"' << c.keys << '"'; }

class LetterSearch : public WidgetTest, public ::testing::WithParamInterface<SearchCase> {};

// A match already on the visible page moves only the highlight; a match elsewhere becomes the top
// row. The first b goes from 0 to entry 1, the second finds nothing more on the page and jumps to
// 20, and the third finds none below and wraps to 1, now the top row. Case is ignored, leading
// blanks are skipped, and a failed search changes nothing and does not beep.
TEST_P(LetterSearch, ThreePasses) {
  const SearchCase &c = GetParam();
  Items items = search_items();
  keys((std::string(c.keys) + "<F1><Enter>").c_str());
  EXPECT_EQ(lb_pick(items.get(), c.initial, 3, 10, nullptr, 0, "Topic"), c.current);
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 4, 13, items.text[c.first].substr(0, 10)));
  EXPECT_EQ(ui_headless_beeps(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LetterSearch,
    ::testing::Values(SearchCase{0, "b", 1, 0},          // on the page
                      SearchCase{0, "bb", 20, 20},       // beyond it: becomes first
                      SearchCase{0, "bbB", 1, 1},        // wraps to the top
                      SearchCase{0, "C", 2, 0},          // first non-blank
                      SearchCase{0, "<Down><Down><Down>a", 0, 0},  // above, on the page
                      SearchCase{0, "z", 0, 0},          // no match: nothing
                      SearchCase{0, "a", 0, 0},          // only itself
                      SearchCase{0, "--", 29, 29},
                      SearchCase{0, "---", 3, 3}));

TEST_F(ListTest, SearchJumpLeavesRowsBelowTheLastEntryBlank) {
  Items items = search_items();
  keys("bb<F1><Down><F1><Enter>");
  EXPECT_EQ(lb_pick(items.get(), 0, 3, 10, nullptr, 0, "Topic"), 21);
  const Snapshot &s = fake_help().calls.at(0).screen;
  // A search may put an entry on top even where fewer than 17 entries remain. Entry 20 sits on row
  // 4 and the last one, 29, on row 13, so rows 14-20 have to be cleared of the previous page.
  EXPECT_TRUE(TextAt(s, 4, 12, " banana "));
  EXPECT_TRUE(TextAt(s, 13, 13, "-Second he"));
  // Seventeen cells are the whole inside width: the longest entry has 15 characters, with a blank
  // on each side.
  EXPECT_TRUE(TextAt(s, 14, 12, std::string(17, ' ')));
  EXPECT_TRUE(TextAt(s, 20, 12, std::string(17, ' ')));
  EXPECT_TRUE(TextAt(s, 3, 13, " \x1E more "));
  // The last entry is in view, so the lower frame line has no mark although the page is not full.
  EXPECT_TRUE(TextAt(s, 21, 13, std::string(10, kDH)));
  // Down from there moves the highlight without scrolling.
  const Snapshot &d = fake_help().calls.at(1).screen;
  EXPECT_TRUE(TextAt(d, 4, 13, "banana"));
  EXPECT_TRUE(LettersAt(d, 5, 12, "MSSSM"));
}

struct OtherKeyCase {
  const char *key;
  KeyCode code;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const OtherKeyCase &c) { return os << '"' << c.key << '"'; }

class OtherKeys : public WidgetTest, public ::testing::WithParamInterface<OtherKeyCase> {};

TEST_P(OtherKeys, EndTheListOrBeep) {
  const OtherKeyCase &c = GetParam();
  Items items = numbered(5);
  ListBox l;
  l.items = items.get();
  // The items must be set before this call, because the box width is taken from the longest entry.
  lb_layout(2, 10, l);
  l.exit_on_other_key = 1;
  keys((std::string("<Down>") + c.key).c_str());
  // -2 tells a foreign key apart from Esc. The key itself is left in last_key, and current still
  // holds the entry reached by Down.
  EXPECT_EQ(lb_run(l), -2);
  EXPECT_EQ(l.last_key, c.code);
  EXPECT_EQ(l.current, 1);

  // Without the flag the key beeps and the list goes on.
  keys((std::string(c.key) + "<Enter>").c_str());
  EXPECT_EQ(lb_pick(items.get(), 3, 2, 10, nullptr, 0, nullptr), 3);
  // The count covers both halves of the test, so it also shows that the key made no sound when it
  // ended the list.
  EXPECT_EQ(ui_headless_beeps(), 1);
}

// None of these keys takes part in the first-letter search, not even the blank. The two UTF-8
// bytes of the accented letter arrive as the single code 130.
INSTANTIATE_TEST_SUITE_P(Keys, OtherKeys,
                         ::testing::Values(OtherKeyCase{"<Space>", ' '}, OtherKeyCase{"<Tab>", 9},
                                           OtherKeyCase{"<F2>", key::F2},
                                           OtherKeyCase{"<Ins>", key::Ins},
                                           OtherKeyCase{"<Ctrl-A>", 1},
                                           OtherKeyCase{"<0x007F>", 127},
                                           OtherKeyCase{"\xC3\xA9", 130},
                                           OtherKeyCase{"<Alt-S>", key::AltS}));

TEST_F(ListTest, HelpWithoutTopicsShowsTheListMessage) {
  fill_background();
  const Snapshot before = take_snapshot();
  Items items = numbered(5);
  // The first F1 opens the list's own message because there is no topic. The second is pressed
  // while that message is up, so the recorded screen shows it. The final result of 1 proves that
  // Down reached the list again after the message had closed.
  keys("<F1><F1>x<Ctrl-G>y?z<Down><Enter>");
  EXPECT_EQ(lb_pick(items.get(), 0, 2, 10, nullptr, 0, nullptr), 1);
  ASSERT_EQ(fake_help().calls.size(), 1u);   // only the message box's own F1
  const Snapshot &s = fake_help().calls[0].screen;
  const std::string l1 = "Use the cursor movement keys to highlight an item on the list.";
  const std::string l2 = "<Enter> selects item. <Esc> exits from list with no selection.";
  // Both lines have 62 characters and are centred on column 39, so they start at column 8.
  EXPECT_TRUE(TextAt(s, 10, 39 - static_cast<int>(l1.size()) / 2, l1));
  EXPECT_TRUE(TextAt(s, 11, 39 - static_cast<int>(l2.size()) / 2, l2));
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  EXPECT_TRUE(SameCells(before, take_snapshot()));
}

// This topic name is a placeholder that is replaced by the text of the current entry. Two F1
// presses with a Down between them show that the text is looked up anew for each request.
TEST_F(ListTest, PickerSelectionTopicStandsForTheHighlightedEntry) {
  Items items({"Spelling", "Grammar", "Style"});
  keys("<Down><F1><Down><F1><Esc>");
  EXPECT_EQ(lb_pick(items.get(), 0, 2, 10, nullptr, 0, "_picker_selection"), -1);
  ASSERT_EQ(fake_help().calls.size(), 2u);
  EXPECT_EQ(fake_help().calls[0].topics, (std::vector<std::string>{"Grammar", "Using List Boxes"}));
  EXPECT_EQ(fake_help().calls[1].topics, (std::vector<std::string>{"Style", "Using List Boxes"}));
}

TEST_F(ListTest, EntriesShowLiterallyAndStayInsideTheBox) {
  fill_background();
  const Snapshot before = take_snapshot();
  const std::string wide(60, 'w');
  // The first entry contains a mark-up sign and a printf conversion, and both must appear as
  // ordinary characters.
  Items items({"a~mb%d", wide, "~"});
  keys("<F1><Down><F1><Esc>");
  EXPECT_EQ(lb_pick(items.get(), 0, 2, 10, nullptr, 0, "Topic"), -1);
  // Text width 60: the box is capped at 44 columns, 10-54.
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 3, 10, "\xBA a~mb%d "));
  EXPECT_TRUE(LettersAt(s, 3, 11, "MSSSSSSM"));
  EXPECT_TRUE(TextAt(s, 4, 10, "\xBA " + std::string(42, 'w') + "\xBA "));
  EXPECT_TRUE(TextAt(s, 5, 10, "\xBA ~ "));
  const Snapshot &h = fake_help().calls.at(1).screen;
  EXPECT_TRUE(TextAt(h, 4, 10, "\xBA " + std::string(42, 'w') + "\xBA "));
  // When an entry is cut, its text runs up to the frame: the blank in column 11, 42 highlighted
  // cells in 12-53, the frame in 54 and the extra column in 55. There is no blank left before the
  // frame.
  EXPECT_TRUE(LettersAt(h, 4, 11, "M" + std::string(42, 'S') + "CM"));
  EXPECT_TRUE(SameInside(before, h, 2, 56, 22, 79));
  EXPECT_TRUE(SameCells(before, take_snapshot()));
}

TEST_F(ListTest, EmptyListReturnsNoSelection) {
  fill_background();
  const Snapshot before = take_snapshot();
  const char *none[] = {nullptr};
  // With nothing to select, the letter and the movement keys have no effect and Enter gives -1 as
  // Esc would.
  keys("a<Down><End><PgDn><Enter>");
  EXPECT_EQ(lb_pick(none, 0, 2, 10, nullptr, 0, nullptr), -1);
  keys("<Space>");
  // The sixth argument lets other keys end the list, so the blank gives -2 even without entries.
  // The initial index 3 lies outside the empty list and does no harm.
  EXPECT_EQ(lb_pick(none, 3, 2, 10, nullptr, 1, nullptr), -2);
  EXPECT_TRUE(SameCells(before, take_snapshot()));
  EXPECT_EQ(lb_pick(nullptr, 0, 2, 10, nullptr, 0, nullptr), -1);   // Esc from the script's end
}

TEST_F(ListTest, LayoutGeometry) {
  struct Case {
    std::vector<std::string> items;
    int top, left;
    int box_left, box_right, box_top;
  };
  // The right edge is left + text width + 3, with a width of at least 10. Widths below 16 first
  // shift the box one column right: 10 gives 11 + 10 + 3 = 24, and 16 gives 10 + 16 + 3 = 29.
  // Width 50 at column 20 would reach 73 and is cut to 64. The bottom is fixed at 21, so a top of
  // 18 still leaves rows 19 and 20 inside.
  const Case cases[] = {
      {{"abc"}, 2, 10, 11, 24, 2},                        // width 10, moved right
      {{std::string(15, 'a')}, 2, 10, 11, 29, 2},         // width 15, moved right
      {{std::string(16, 'a')}, 2, 10, 10, 29, 2},         // width 16 stays
      {{std::string(50, 'a')}, 5, 20, 20, 64, 5},         // capped at left + 44
      {{std::string(50, 'a')}, 2, 40, 40, 79, 2},         // and at the screen edge
      {{"abc"}, 22, 10, 11, 24, 18},                      // top at most 18
  };
  for (const Case &c : cases) {
    Items items(c.items);
    ListBox l;
    l.items = items.get();
    lb_layout(c.top, c.left, l);
    EXPECT_EQ(l.box_left, c.box_left) << c.items[0];
    EXPECT_EQ(l.box_right, c.box_right) << c.items[0];
    EXPECT_EQ(l.box_top, c.box_top);
    EXPECT_EQ(l.box_bottom, 21);
    EXPECT_EQ(l.in_top, l.box_top + 1);
    EXPECT_EQ(l.in_left, l.box_left + 1);
    EXPECT_EQ(l.in_bottom, 20);
    EXPECT_EQ(l.in_right, l.box_right - 1);
    // An index, not a count: one entry gives 0.
    EXPECT_EQ(l.last, 0);
  }
}

// ---------------------------------------------------------------------------
// Full-screen picker
// ---------------------------------------------------------------------------

Items formality_items() {
  // The longest entry has 23 characters, which gives the box its columns 2 to 2 + 23 + 3 = 28.
  return Items({"Informal only", "Standard only", "Formal only", "Informal and Standard",
                "Standard and Formal", "All levels of formality"});
}

const char *const kFormalityText[] = {
    "Choose the levels of formality",   // 30 characters, the longest
    "that the rules apply to.",
    "",
    nullptr,
};

TEST_F(ListTest, FormalityPickerLayout) {
  Items items = formality_items();
  const char *text[] = {"Choose the levels of formality", "the selected rules apply to:",
                        "Informal, Standard or Formal,", "or any mix of them.",
                        "Enter keeps the choice.", nullptr};
  const char *topics[] = {"By rule formality", nullptr};
  // Passed in as the initial entry and written back with the final one; Up takes it from 4 to 3.
  int sel = 4;
  fill_background();
  // Margins unlike those the fake viewer leaves, 10-20, so the check at the end can tell whether
  // the picker put back the caller's.
  scr_set_margins(3, 60);
  keys("<F1><Up><Enter>");
  EXPECT_EQ(lb_pick_buttons(items.get(), "Select Rules by Formality", nullptr, text, topics, &sel),
            13);
  EXPECT_EQ(sel, 3);
  ASSERT_EQ(fake_help().calls.size(), 1u);
  EXPECT_EQ(fake_help().calls[0].topics,
            (std::vector<std::string>{"By rule formality", "Using List Boxes"}));
  const Snapshot &s = fake_help().calls[0].screen;
  // The outer frame, the F1 button on it, the title.
  EXPECT_TRUE(TextAt(s, 0, 0, "\xC9" + std::string(67, kDH) + "<F1: Help>" + kDH + "\xBB"));
  EXPECT_TRUE(LettersAt(s, 0, 68, "mMMMMMMMMm"));
  EXPECT_TRUE(TextAt(s, 22, 0, "\xC8" + std::string(78, kDH) + "\xBC"));
  EXPECT_TRUE(TextAt(s, 1, 26, "Select Rules by Formality"));
  EXPECT_TRUE(LettersAt(s, 1, 0, std::string(80, 'M')));
  // The list box: columns 2-28, rows 3-21; entry 4 highlighted on row 8.
  EXPECT_TRUE(TextAt(s, 3, 2, "\xC9" + std::string(25, kDH) + "\xBB"));
  EXPECT_TRUE(TextAt(s, 21, 2, "\xC8" + std::string(25, kDH) + "\xBC"));
  EXPECT_TRUE(TextAt(s, 4, 3, " Informal only"));
  EXPECT_TRUE(TextAt(s, 8, 3, " Standard and Formal"));
  EXPECT_TRUE(LettersAt(s, 8, 3, "M" + std::string(19, 'S') + "M"));
  // The text from row 4, column 39; the buttons centred on column 53.
  EXPECT_TRUE(TextAt(s, 4, 38, " Choose the levels of formality "));
  EXPECT_TRUE(TextAt(s, 8, 39, "Enter keeps the choice."));
  EXPECT_TRUE(TextAt(s, 9, 29, std::string(50, ' ')));
  EXPECT_TRUE(TextAt(s, 18, 48, " <Enter: OK> "));
  // A button starts at the centre column less half its label without the brackets: "Enter: OK" has
  // 9 characters, so 53 - 4 = 49. Its brackets have the letter m, the label M.
  EXPECT_TRUE(LettersAt(s, 18, 49, "mMMMMMMMMMm"));
  EXPECT_TRUE(TextAt(s, 20, 48, "<Esc: CANCEL>"));
  EXPECT_TRUE(TextAt(s, 19, 29, std::string(50, ' ')));
  // The status rows.
  EXPECT_TRUE(TextAt(s, 23, 0, kPickHint + std::string(80 - kPickHint.size(), ' ')));
  EXPECT_TRUE(LettersAt(s, 23, 0, std::string(kPickHint.size(), 'm') + std::string(80 - kPickHint.size(), 'M')));
  const std::string button_hint = "  Use function key to select a command button.";
  EXPECT_TRUE(TextAt(s, 24, 0, button_hint + " "));
  EXPECT_TRUE(LettersAt(s, 24, 0, std::string(button_hint.size(), 'm') + "M"));

  // Afterwards: a cleared screen, the margins and attribute as they were.
  const Snapshot after = take_snapshot();
  // Unlike the pop-up, this picker does not bring back what was on the screen, so the filled
  // background must be gone.
  for (int r = 0; r < kScreenRows; ++r) {
    EXPECT_TRUE(TextAt(after, r, 0, std::string(80, ' ')));
    EXPECT_TRUE(LettersAt(after, r, 0, std::string(80, 'N')));
  }
  int l = 0, r = 0;
  scr_get_margins(l, r);
  EXPECT_EQ(l, 3);
  EXPECT_EQ(r, 60);
  EXPECT_EQ(after.attr, 0x5B);
  EXPECT_EQ(after.cursor_visible, 0);
}

struct ButtonsResultCase {
  const char *keys;
  // The code of the key that ended the picker, not an entry index; the entry comes back through
  // the selection pointer.
  int result;
  int selection;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const ButtonsResultCase &c) { return os << '"' << c.keys << '"'; }

class PickerButtonsResults : public WidgetTest,
                             public ::testing::WithParamInterface<ButtonsResultCase> {};

TEST_P(PickerButtonsResults, KeyThatEndedIt) {
  const ButtonsResultCase &c = GetParam();
  Items items = formality_items();
  // A zero key ends the button list. Here its label is null, in the layout test below it is empty,
  // and both forms are accepted.
  const ListButton buttons[] = {{key::F2, "F2: All"}, {key::F3, "F3: None"}, {0, nullptr}};
  int sel = 0;
  keys(c.keys);
  EXPECT_EQ(lb_pick_buttons(items.get(), nullptr, buttons, kFormalityText, nullptr, &sel),
            c.result);
  EXPECT_EQ(sel, c.selection);
}

// The selection is written back even after Esc, so a caller has to look at the result before using
// it. The blank belongs to no button and still ends the picker with its own code. In the fourth
// case S finds "Standard only" before F3 ends the list.
INSTANTIATE_TEST_SUITE_P(Keys, PickerButtonsResults,
                         ::testing::Values(ButtonsResultCase{"<Enter>", 13, 0},
                                           ButtonsResultCase{"<Down><Esc>", 27, 1},
                                           ButtonsResultCase{"<End><F2>", key::F2, 5},
                                           ButtonsResultCase{"S<F3>", key::F3, 1},
                                           ButtonsResultCase{"<Space>", ' ', 0}));

TEST_F(ListTest, PickerButtonsLayoutWithCallerButtons) {
  Items items = numbered(30, "entry");
  const ListButton buttons[] = {{key::F2, "F2: All"}, {key::F3, "F3: None"}, {0, ""}};
  const char *text[] = {"First line", "Second line", "Third", nullptr};
  // Seven names before the terminator, one more than are passed on: the help call gets the first
  // six and then the general list topic.
  const char *topics[] = {"One", "Two", "Three", "Four", "Five", "Six", "Seven", ""};
  int sel = 25;
  keys("<F1><Enter>");
  EXPECT_EQ(lb_pick_buttons(items.get(), "Title", buttons, text, topics, &sel), 13);
  EXPECT_EQ(sel, 25);
  const HelpCall &h = fake_help().calls.at(0);
  EXPECT_EQ(h.topics, (std::vector<std::string>{"One", "Two", "Three", "Four", "Five", "Six",
                                                "Using List Boxes"}));
  const Snapshot &s = h.screen;
  // Width 10 moves the box to column 3: columns 3-16.  Entry 25 sits on
  // the last inside row.
  EXPECT_TRUE(TextAt(s, 20, 4, " entry25 "));
  EXPECT_TRUE(LettersAt(s, 20, 5, "SSSSSSS"));
  // An initial entry beyond the first page is placed on the bottom row, so the top one is 25 - 16
  // = 9. The pop-up picker instead puts its initial entry as high as the last page allows. With 9
  // entries above and 4 below, both scroll marks must show.
  EXPECT_TRUE(TextAt(s, 4, 5, "entry09"));
  EXPECT_TRUE(TextAt(s, 3, 5, " \x1E more "));
  EXPECT_TRUE(TextAt(s, 21, 5, " \x1F more "));
  // free = 21 - 3 - 2 = 16: text from row 4 at 17 + (78 - 11 - 16) / 2;
  // buttons from row 10, every second row, centred on 16 + 62 / 2.
  EXPECT_TRUE(TextAt(s, 4, 42, "First line"));
  EXPECT_TRUE(TextAt(s, 5, 42, "Second line"));
  EXPECT_TRUE(TextAt(s, 6, 42, "Third"));
  EXPECT_TRUE(TextAt(s, 10, 44, "<F2: All>"));
  EXPECT_TRUE(TextAt(s, 11, 17, std::string(60, ' ')));
  // The caller's buttons take rows 10 and 12, while Enter and Esc stay on rows 18 and 20 as they
  // do without caller buttons.
  EXPECT_TRUE(TextAt(s, 12, 43, "<F3: None>"));
  EXPECT_TRUE(TextAt(s, 18, 43, "<Enter: OK>"));
  EXPECT_TRUE(TextAt(s, 20, 42, "<Esc: CANCEL>"));
}

TEST_F(ListTest, PickerButtonsRefusesTextThatDoesNotFit) {
  Items items = formality_items();
  // Fifty characters would fill columns 29-78, all the space between the box and the outer frame,
  // and that is already refused.
  const std::string wide(50, 't');
  const char *text[] = {wide.c_str(), nullptr};
  int sel = 2;
  // No keys are queued because the refusal comes before the first read. Zero is the result for it,
  // and the selection keeps the caller's value.
  EXPECT_EQ(lb_pick_buttons(items.get(), nullptr, nullptr, text, nullptr, &sel), 0);
  EXPECT_EQ(sel, 2);
  EXPECT_EQ(ui_headless_reads(), 0);
  const Snapshot after = take_snapshot();
  for (int r = 0; r < kScreenRows; ++r) EXPECT_TRUE(TextAt(after, r, 0, std::string(80, ' ')));
}

}  // namespace
