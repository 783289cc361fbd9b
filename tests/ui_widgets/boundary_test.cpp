// The toolkit at its boundaries: prompt and edit-field widths at their
// limits, the list box's first-letter search where the match lies just off
// the page, on the last page and on the first row, and attribute letters
// that share a byte in one table told apart by the other.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "widget_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Prompt widths
// ---------------------------------------------------------------------------

struct PromptWidthCase {
  const char *label;
  int width;
  int label_col;   // where "label? " starts on row 12
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const PromptWidthCase &c) {
  return os << '"' << c.label << "\" width " << c.width;
}

class PromptWidth : public WidgetTest, public ::testing::WithParamInterface<PromptWidthCase> {};

// Below width 10 the label and the field are centred together; from 10 on
// the label starts at the box's text margin.  The field follows "? ", and
// typing fills exactly width characters.
TEST_P(PromptWidth, LabelAndFieldStartWhereTheWidthSays) {
  const PromptWidthCase &c = GetParam();
  std::vector<char> buf(static_cast<std::size_t>(c.width) + 1, '\0');
  const std::string typed(static_cast<std::size_t>(c.width) + 1, 'w');   // one too many
  keys((typed + "<F1><Enter>").c_str());
  EXPECT_EQ(dlg_prompt("Heading", c.label, buf.data(), c.width, 0), 1);
  EXPECT_EQ(std::string(buf.data()), typed.substr(1));
  EXPECT_EQ(ui_headless_beeps(), 0);
  const Snapshot &s = fake_help().calls.at(0).screen;
  const std::string label = std::string(c.label) + "? ";
  EXPECT_TRUE(TextAt(s, 12, c.label_col, label));
  EXPECT_TRUE(TextAt(s, 12, c.label_col - 1, " "));
  // The field: as much of the typed text as the margin (75) lets show.
  const int field = c.label_col + static_cast<int>(label.size());
  const int shown = std::max(0, std::min(c.width, 75 - field + 1));
  EXPECT_TRUE(TextAt(s, 12, field, std::string(static_cast<std::size_t>(shown), 'w')));
  EXPECT_TRUE(LettersAt(s, 12, field, std::string(static_cast<std::size_t>(shown), 'm')));
  EXPECT_EQ(s.logical_col, field + c.width);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, PromptWidth,
    ::testing::Values(PromptWidthCase{"Class", 1, 39 - (5 + 1) / 2},
                      PromptWidthCase{"Class", 9, 39 - (5 + 9) / 2},
                      PromptWidthCase{"Class", 10, 4},
                      PromptWidthCase{"Pattern", 8, 39 - (7 + 8) / 2},
                      PromptWidthCase{"Pattern", 11, 4},
                      // Centring would start left of the frame: the text
                      // margin holds.
                      PromptWidthCase{"A label so long that centring it with its field would start at 3",
                                      9, 4},
                      PromptWidthCase{"File name", 79, 4},
                      PromptWidthCase{"", 80, 4}));

// A width the edit field cannot hold ends the prompt at once, cancelled,
// with the screen as it was and the buffer untouched.
class PromptLimit : public WidgetTest {};

TEST_F(PromptLimit, WiderThanTheScreenIsCancelledUntouched) {
  fill_background();
  const Snapshot before = take_snapshot();
  char buf[90] = "kept";
  keys("x<Enter>");
  EXPECT_EQ(dlg_prompt("Heading", "Name", buf, 81, 0), 0);
  EXPECT_STREQ(buf, "kept");
  EXPECT_EQ(ui_headless_keys_left(), 2u);
  EXPECT_TRUE(SameCells(before, take_snapshot()));
}

// ---------------------------------------------------------------------------
// Edit-field widths
// ---------------------------------------------------------------------------

struct FieldWidthCase {
  int left, right;      // the field's columns
  std::string initial;
  std::string keys;     // before <F1><Enter>
  std::string result;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const FieldWidthCase &c) {
  return os << "columns " << c.left << "-" << c.right << " keys \"" << c.keys << '"';
}

class FieldWidth : public WidgetTest, public ::testing::WithParamInterface<FieldWidthCase> {};

// The buffer holds exactly width characters: a full field ignores more
// without a bell, and every kept character has its own cell up to the
// screen's last column.
TEST_P(FieldWidth, HoldsExactlyItsWidth) {
  const FieldWidthCase &c = GetParam();
  const int width = c.right - c.left + 1;
  std::vector<char> buf(static_cast<std::size_t>(width) + 1, '\0');
  std::copy(c.initial.begin(), c.initial.end(), buf.begin());
  keys((c.keys + "<F1><Enter>").c_str());
  EXPECT_EQ(edit_field(6, c.left, c.right, 'm', 0, buf.data()), 13);
  EXPECT_EQ(std::string(buf.data()), c.result);
  EXPECT_EQ(ui_headless_beeps(), 0);
  const Snapshot &s = fake_help().calls.at(0).screen;
  EXPECT_TRUE(TextAt(s, 6, c.left, c.result));
  EXPECT_TRUE(LettersAt(s, 6, c.left, std::string(c.result.size(), 'm')));
  if (c.left > 0) {
    EXPECT_TRUE(LettersAt(s, 6, c.left - 1, "N"));
  }
}

std::string letters(int n, char first = 'a') {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>(first + i % 26);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, FieldWidth,
    ::testing::Values(
        FieldWidthCase{10, 10, "", "ab", "a"},
        FieldWidthCase{10, 10, "z", "<Home>y<End>x", "z"},
        FieldWidthCase{10, 10, "z", "<BS>y", "y"},
        FieldWidthCase{0, 79, "", letters(81), letters(80)},
        FieldWidthCase{0, 79, letters(80), "<End><BS>Z", letters(79) + "Z"},
        FieldWidthCase{0, 79, letters(80), "<Home><Del>Z", "Z" + letters(80).substr(1)},
        // A field ending on the screen's last column.
        FieldWidthCase{70, 79, "", letters(12, 'A'), letters(10, 'A')}));

// ---------------------------------------------------------------------------
// First-letter search around the page's edges
// ---------------------------------------------------------------------------

// 40 entries "x00".."x39" with 'b' entries at the given places; top row 3
// gives 17 visible rows (4-20), so entries 0-16 make the first page.
struct EdgeSearchCase {
  std::vector<int> b_at;   // entries that start with b
  int initial;
  int current;             // highlighted after typing b
  int first;               // first visible entry then
  const char *where;
};
// Shown by gtest when a case fails.
std::ostream &operator<<(std::ostream &os, const EdgeSearchCase &c) { return os << c.where; }

class EdgeSearch : public WidgetTest, public ::testing::WithParamInterface<EdgeSearchCase> {};

TEST_P(EdgeSearch, MatchOffThePageBecomesTheFirstVisibleEntry) {
  const EdgeSearchCase &c = GetParam();
  std::vector<std::string> text;
  for (int i = 0; i < 40; ++i) {
    char b[8];
    std::snprintf(b, sizeof b, "x%02d", i);
    text.push_back(b);
  }
  for (int i : c.b_at) text[static_cast<std::size_t>(i)][0] = 'b';
  std::vector<const char *> items;
  for (const auto &t : text) items.push_back(t.c_str());
  items.push_back(nullptr);

  keys("b<F1><Enter>");
  EXPECT_EQ(lb_pick(items.data(), c.initial, 3, 10, nullptr, 0, "Topic"), c.current);
  EXPECT_EQ(ui_headless_beeps(), 0);
  const Snapshot &s = fake_help().calls.at(0).screen;
  // The page: entries from first down, rows below the last entry blank.
  for (int row = 4; row <= 20; ++row) {
    const int k = c.first + row - 4;
    const std::string want = k < 40 ? " " + text[static_cast<std::size_t>(k)] + " " : "     ";
    EXPECT_TRUE(TextAt(s, row, 12, want)) << "row " << row;
  }
  EXPECT_TRUE(LettersAt(s, 4 + c.current - c.first, 12, "MSSSM"));
  // Exactly one entry highlighted.
  int highlighted = 0;
  for (int row = 4; row <= 20; ++row)
    if (s.attrs[row][13] == static_cast<char>(scr_attr_of('S'))) ++highlighted;
  EXPECT_EQ(highlighted, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeSearch,
    ::testing::Values(
        EdgeSearchCase{{16}, 0, 16, 0, "last row of the page: no scrolling"},
        EdgeSearchCase{{17}, 0, 17, 17, "one row below the page"},
        // From entry 5 the page starts at 5 and ends at 21.
        EdgeSearchCase{{22}, 5, 22, 22, "one row below a page that starts lower"},
        EdgeSearchCase{{33}, 0, 33, 33, "on the next page but one"},
        EdgeSearchCase{{39}, 0, 39, 39, "last entry, alone on its page"},
        EdgeSearchCase{{30, 39}, 30, 39, 23, "last page, on the page"},
        EdgeSearchCase{{23}, 30, 23, 23, "first row of the page: wraps, no scrolling"},
        EdgeSearchCase{{22}, 30, 22, 22, "one row above the page"},
        EdgeSearchCase{{0}, 30, 0, 0, "first entry, from the last page"},
        EdgeSearchCase{{0, 5}, 0, 5, 0, "the first row itself is passed over"}));

// ---------------------------------------------------------------------------
// Attribute letters told apart by both tables
// ---------------------------------------------------------------------------

// The attribute of every letter in the colour and in the monochrome table,
// written out here.  Several letters share a byte in one table (E, S and P
// are all 0x4F in colour) but not in the other (E is 0x70 in monochrome, S
// 0x0F), so the pair of bytes a cell gets under the two tables names the
// letter it was drawn in.  M, C, A and w share both bytes, as do S and P,
// I and L, b and W: no table tells those apart.
struct LetterBytes {
  char letter;
  std::uint8_t colour, mono;
};
constexpr LetterBytes kLetterBytes[] = {
    {'N', 0x17, 0x07}, {'M', 0x70, 0x70}, {'m', 0x74, 0x0F}, {'S', 0x4F, 0x0F},
    {'C', 0x70, 0x70}, {'E', 0x4F, 0x70}, {'e', 0x40, 0x70}, {'B', 0x1F, 0x07},
    {'L', 0x1F, 0x0F}, {'H', 0x47, 0x70}, {'X', 0x07, 0x07}, {'b', 0x1E, 0x0F},
    {'h', 0x17, 0x0F}, {'I', 0x1F, 0x0F}, {'K', 0x17, 0x70}, {'P', 0x4F, 0x0F},
    {'p', 0x74, 0x70}, {'W', 0x1E, 0x0F}, {'w', 0x70, 0x70}, {'x', 0x3F, 0x70},
    {'A', 0x70, 0x70}};

// The first letter of the list whose two bytes a cell has, or '?'.
char letter_of(std::uint8_t colour, std::uint8_t mono) {
  for (const LetterBytes &l : kLetterBytes)
    if (l.colour == colour && l.mono == mono) return l.letter;
  return '?';
}

const LetterBytes *bytes_of(char letter) {
  for (const LetterBytes &l : kLetterBytes)
    if (l.letter == letter) return &l;
  return nullptr;
}

// The cells at (row, col) of the same scene under both tables against the
// letters in want ('.' skips a cell).
::testing::AssertionResult PairLettersAt(const Snapshot &colour, const Snapshot &mono, int row,
                                         int col, const std::string &want) {
  std::string got;
  bool same = true;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(colour.attrs[row][col + i]);
    const auto m = static_cast<std::uint8_t>(mono.attrs[row][col + i]);
    got += letter_of(c, m);
    if (want[i] == '.') continue;
    const LetterBytes *w = bytes_of(want[i]);
    if (!w || w->colour != c || w->mono != m) same = false;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " col " << col << ": letters \"" << got
                                       << "\", want \"" << want << '"';
}

class BothTables : public WidgetTest {
 protected:
  // Runs scene on a fresh colour screen and on a fresh monochrome screen;
  // the two screens it returns.
  std::pair<Snapshot, Snapshot> both(const std::function<Snapshot()> &scene) {
    start(3);
    Snapshot colour = scene();
    start(7);
    Snapshot mono = scene();
    return {colour, mono};
  }
  static Snapshot at_help() { return fake_help().calls.at(0).screen; }
};

// The tables hold as listed, so the rest of these tests can trust the list.
TEST_F(BothTables, ListedBytesAreTheTables) {
  for (const LetterBytes &l : kLetterBytes) {
    scr_use_colour_scheme();
    EXPECT_EQ(scr_attr_of(l.letter), l.colour) << l.letter;
    scr_use_mono_scheme();
    EXPECT_EQ(scr_attr_of(l.letter), l.mono) << l.letter;
  }
}

TEST_F(BothTables, MessageBoxTextIsEAndItsFrameE) {
  const auto [c, m] = both([] {
    keys("<F1>x");
    dlg_message("First line", "Second");
    return at_help();
  });
  EXPECT_TRUE(PairLettersAt(c, m, 0, 0, std::string(80, 'N')));
  EXPECT_TRUE(PairLettersAt(c, m, 9, 2, std::string(76, 'e')));
  for (int r = 10; r <= 12; ++r)
    EXPECT_TRUE(PairLettersAt(c, m, r, 2, "e" + std::string(74, 'E') + "e")) << r;
}

TEST_F(BothTables, PromptFieldIsMInsideM) {
  const auto [c, m] = both([] {
    char buf[21] = "abc";
    keys("<F1><Esc>");
    dlg_prompt("Heading", "Name", buf, 20, 0);
    return at_help();
  });
  EXPECT_TRUE(PairLettersAt(c, m, 12, 2, "CMMMMMMMmmmM"));
  EXPECT_TRUE(PairLettersAt(c, m, 10, 2, "C" + std::string(74, 'M') + "C"));
}

TEST_F(BothTables, ListHighlightIsSAndHintsAreM) {
  const auto [c, m] = both([] {
    const char *items[] = {"alpha", "beta", "gamma", nullptr};
    keys("<Down><F1><Esc>");
    lb_pick(items, 0, 2, 10, "Pick", 0, "Topic");
    return at_help();
  });
  EXPECT_TRUE(PairLettersAt(c, m, 3, 11, "CMMMMMMMMMMMMC"));
  EXPECT_TRUE(PairLettersAt(c, m, 4, 11, "CMSSSSMMMMMMMC"));
  EXPECT_TRUE(PairLettersAt(c, m, 23, 0, "MMmmm"));
  EXPECT_TRUE(PairLettersAt(c, m, 24, 0, "CCCCmmmmCC"));
}

TEST_F(BothTables, PulldownSelectionShadowAndHelpLine) {
  const auto [c, m] = both([] {
    const MenuItem items[] = {{"Open", "O", "Open a file", 1, 'o', 1},
                              {"Close", "", "Close it", 2, kNoHotKey, 1},
                              {nullptr, nullptr, nullptr, 0, 0, 0}};
    keys("<Down><F1><Esc>");
    menu_pulldown(items, 0, 4, 4, 0, nullptr);
    return at_help();
  });
  // Box columns 2-13, rows 1-4; items on rows 2 and 3; shadow on columns
  // 14-15 and row 5.
  EXPECT_TRUE(PairLettersAt(c, m, 2, 2, "CMMMMMMMMMMCXXN"));
  EXPECT_TRUE(PairLettersAt(c, m, 3, 2, "CMSSSSSSSSMCXXN"));
  EXPECT_TRUE(PairLettersAt(c, m, 5, 2, "NNXXXXXXXXXXXXN"));
  EXPECT_TRUE(PairLettersAt(c, m, 24, 4, "mmmmmmmmM"));
}

}  // namespace
