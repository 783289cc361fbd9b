// The rule item editor end to end, cell by cell: the real rulesmith runs
// headless on a dictionary compiled by ruletool; its editing screen, the
// pattern editor, a validation message and the screen after it are read
// back from the screen log, and the dictionary it compiles at Quit is
// compared with ruletool's compile of the rules it should hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/rulesmith_run.h"

namespace fs = std::filesystem;

namespace {

// Every class '0'..'~' has a line, as a session saves them.
const std::string kClasses = [] {
  std::string s;
  for (char c = '0'; c <= '~'; ++c)
    s += std::string(1, c) + "\\" + (c == '5' ? "Grammar" : c == 'L' ? "Wordy" : "") + "\n";
  return s;
}();
const std::string kRules =
    "at least\\Lis\\Use at least.\n"
    "the the\\5!\\Repeated word.\n"
    "very unique\\L-f\\Unique is absolute.\n";

constexpr std::size_t kRevisionAt = 192;   // the header's revision, two bytes

// The screen log names a cell by the first letter of "NMmSCEeBLHXbhIKPpWwxA"
// whose colour attribute it has; this maps a letter of the colour table to
// that name.
char shown_as(char letter) {
  static const char kOrder[] = "NMmSCEeBLHXbhIKPpWwxA";
  static const struct {
    char letter;
    unsigned char attr;
  } kColour[] = {{'A', 0x70}, {'B', 0x1F}, {'b', 0x1E}, {'C', 0x70}, {'E', 0x4F}, {'e', 0x40},
                 {'H', 0x47}, {'h', 0x17}, {'I', 0x1F}, {'K', 0x17}, {'L', 0x1F}, {'M', 0x70},
                 {'m', 0x74}, {'N', 0x17}, {'P', 0x4F}, {'p', 0x74}, {'S', 0x4F}, {'W', 0x1E},
                 {'w', 0x70}, {'X', 0x07}, {'x', 0x3F}};
  auto attr_of = [](char l) -> int {
    for (const auto &e : kColour)
      if (e.letter == l) return e.attr;
    return -1;
  };
  for (const char *p = kOrder; *p; ++p)
    if (attr_of(*p) == attr_of(letter)) return *p;
  return '?';
}

// Attribute letters as the log shows them, from runs such as "68M 2m 9M".
std::string letters(const std::vector<std::pair<int, char>> &runs) {
  std::string s;
  for (const auto &[n, l] : runs) s += std::string(static_cast<std::size_t>(n), shown_as(l));
  return s;
}

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

class EditScreens : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path dict() const { return dir.path / "lx51us.rul"; }

  void SetUp() override {
    write_file(dir.path / "lx51us.ini", "");
    write_file(dir.path / "lx51us.hlp", "");   // no help-file box first
    ASSERT_TRUE(compile_rules(RULETOOL_BIN, dict(), kRules, kClasses));
  }
  RunOutcome run(const std::string &keys) {
    RunSpec spec;
    spec.env["LXV51"] = dir.str();
    spec.keys = keys;
    return run_rulesmith_headless(RULESMITH_BIN, dir.path, spec);
  }
  // The first screen from index from on whose row shows text at col.
  static int find(const RunOutcome &r, int row, int col, const std::string &text, int from = 0) {
    for (std::size_t i = static_cast<std::size_t>(from); i < r.screens.size(); ++i)
      if (r.screens[i].cells(row, col, 1000).rfind(text, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  // The session's compile counts the revision up from 1; apart from that
  // the bytes must be ruletool's compile of rules.
  static ::testing::AssertionResult compiled_as(const fs::path &got_path, const std::string &rules) {
    TempDir other;
    const fs::path want_path = other.path / "want.rul";
    if (!compile_rules(RULETOOL_BIN, want_path, rules, kClasses))
      return ::testing::AssertionFailure() << "ruletool refused " << rules;
    std::string got = read_file(got_path), want = read_file(want_path);
    if (got.size() <= kRevisionAt + 1 || want.size() <= kRevisionAt + 1)
      return ::testing::AssertionFailure() << "too short";
    if (got[kRevisionAt] != 2 || got[kRevisionAt + 1] != 0)
      return ::testing::AssertionFailure() << "revision is not 2";
    got[kRevisionAt] = want[kRevisionAt] = 0;
    if (got == want) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size();
  }
};

}  // namespace

TEST_F(EditScreens, EditAPatternThroughAValidationFailure) {
  const RunOutcome r = run(
      "r"                                      // edit the first rule, "at least"
      "<Enter><End> @=Nx<F10>"                 // the pattern, with a bad at-token
      "<F10><Esc>"                             // accept: refused, the box closed
      "<Enter><End><BS>u<F10>"                 // N takes the run u
      "<Enter><End> <0x00F5><0x00FF>ok<F10>"   // two unstorable bytes refused
      "<F10>q");                               // accept, quit and compile
  ASSERT_FALSE(r.screens.empty()) << r.err;
  EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;

  // The editing screen: the menu bar covered, the list area blank, the
  // prompt, the two status rows and the panel with Pattern highlighted.
  const int edit = find(r, 5, 28, "Select an item to edit");
  ASSERT_GE(edit, 0);
  {
    const HeadlessScreen &s = r.screens[static_cast<std::size_t>(edit)];
    EXPECT_EQ(s.cells(0, 0, 79), blanks(68) + "F1=Help" + blanks(4));
    EXPECT_EQ(s.attrs(0, 0, 79), letters({{68, 'M'}, {2, 'm'}, {9, 'M'}}));
    for (int row = 1; row <= 12; ++row) {
      EXPECT_EQ(s.cells(row, 0, 80), row == 5 ? blanks(28) + "Select an item to edit" + blanks(30)
                                              : blanks(80)) << row;
      EXPECT_EQ(s.attrs(row, 0, 80),
                row == 5 ? letters({{28, 'N'}, {22, 'H'}, {30, 'N'}}) : letters({{80, 'N'}}))
          << row;
    }
    EXPECT_EQ(s.cells(23, 0, 80), blanks(51) + "<Esc>: Abandon edits" + blanks(9));
    EXPECT_EQ(s.attrs(23, 0, 80), letters({{51, 'M'}, {5, 'm'}, {24, 'M'}}));
    EXPECT_EQ(s.cells(24, 0, 80),
              blanks(7) + "Up/Down: Select item   <Enter>: Edit item   <F10>: Accept edits" +
                  blanks(10));
    EXPECT_EQ(s.attrs(24, 0, 80), letters({{7, 'M'}, {7, 'm'}, {16, 'M'}, {7, 'm'}, {14, 'M'},
                                           {5, 'm'}, {24, 'M'}}));
    EXPECT_EQ(s.cells(14, 2, 17), "Pattern: at least");
    EXPECT_EQ(s.attrs(14, 2, 9), letters({{8, 'H'}, {1, 'N'}}));
    EXPECT_EQ(s.cells(16, 2, 22), "Advice:  Use at least.");
    EXPECT_EQ(s.attrs(16, 2, 9), letters({{7, 'L'}, {2, 'N'}}));
    EXPECT_EQ(s.cells(20, 2, 17), "Rule Class: Wordy");
    EXPECT_EQ(s.cells(21, 2, 30), "Formality:  Informal Standard ");
    EXPECT_EQ(s.attrs(21, 2, 11), letters({{10, 'L'}, {1, 'N'}}));
  }

  // The pattern editor: its title, the mode indicator and help hint on the
  // menu row, the framed window with the text, and its own status line.
  const int pat = find(r, 2, 2, "Editing pattern", edit);
  ASSERT_GE(pat, 0);
  {
    const HeadlessScreen &s = r.screens[static_cast<std::size_t>(pat)];
    EXPECT_EQ(s.cells(0, 0, 79), blanks(21) + " <INSERT> " + blanks(37) + "F1=Help" + blanks(4));
    EXPECT_EQ(s.attrs(0, 0, 79), letters({{21, 'M'}, {10, 'H'}, {37, 'M'}, {2, 'm'}, {9, 'M'}}));
    EXPECT_EQ(s.attrs(2, 0, 80), letters({{80, 'N'}}));
    EXPECT_EQ(s.cells(5, 0, 80), "╔" + repeat("═", 78) + "╗");
    EXPECT_EQ(s.cells(9, 0, 80), "╚" + repeat("═", 78) + "╝");
    EXPECT_EQ(s.cells(6, 0, 80), "║ at least" + blanks(69) + "║");
    for (int row = 6; row <= 8; ++row)
      EXPECT_EQ(s.attrs(row, 0, 80), letters({{1, 'B'}, {78, 'N'}, {1, 'B'}})) << row;
    EXPECT_EQ(s.attrs(5, 0, 80), letters({{80, 'B'}}));
    for (int row : {1, 3, 4, 10, 11, 12}) EXPECT_EQ(s.cells(row, 0, 80), blanks(80)) << row;
    EXPECT_EQ(s.cells(23, 0, 80), blanks(80));
    EXPECT_EQ(s.attrs(23, 0, 80), letters({{80, 'M'}}));
    EXPECT_EQ(s.cells(24, 0, 80), blanks(4) + "Press <F10> when finished editing item." + blanks(37));
    EXPECT_EQ(s.attrs(24, 0, 80), letters({{10, 'M'}, {5, 'm'}, {65, 'M'}}));
  }

  // The refusal: the token on the first line, the reason on the second,
  // over the editing screen on which Advice is now the current item.
  const int box = find(r, 11, 29, " is an invalid rule.", pat);
  ASSERT_GE(box, 0);
  {
    const HeadlessScreen &s = r.screens[static_cast<std::size_t>(box)];
    EXPECT_EQ(s.cells(10, 2, 76), "║" + blanks(34) + "@=Nx" + blanks(36) + "║");
    EXPECT_EQ(s.cells(12, 27, 25), "Press <Esc> to continue: ");
    EXPECT_EQ(s.cells(9, 2, 76), "╔" + repeat("═", 74) + "╗");
    EXPECT_EQ(s.attrs(9, 2, 76), letters({{76, 'e'}}));
    EXPECT_EQ(s.attrs(10, 2, 76), letters({{1, 'e'}, {74, 'E'}, {1, 'e'}}));
    EXPECT_EQ(s.attrs(16, 2, 7), letters({{7, 'H'}}));
  }

  // Closed: the editor goes on from the pattern, which shows as it was
  // typed, tidied but not yet split into tokens.
  ASSERT_LT(static_cast<std::size_t>(box + 1), r.screens.size());
  {
    const HeadlessScreen &s = r.screens[static_cast<std::size_t>(box + 1)];
    EXPECT_EQ(s.cells(10, 0, 80), blanks(80));
    EXPECT_EQ(s.cells(14, 2, 22), "Pattern: at least @=Nx");
    EXPECT_EQ(s.attrs(14, 2, 8), letters({{8, 'H'}}));
    EXPECT_EQ(s.attrs(16, 2, 7), letters({{7, 'L'}}));
  }

  EXPECT_TRUE(compiled_as(dict(), "at least @=Nu\\Lis\\Use at least. ok\n"
                                  "the the\\5!\\Repeated word.\n"
                                  "very unique\\L-f\\Unique is absolute.\n"));
}

// A pattern that starts with 0xF6 would be written as a line that starts
// with TAB, which the sorter and compiler take for a class line: the rule
// would vanish at Quit.  The editor refuses it; mended, it is kept.
TEST_F(EditScreens, APatternStartingWithTheDivisionSignIsRefusedNotLost) {
  const RunOutcome r = run(
      "n<Enter>÷ abc<F10><Enter>Divide.<F10>"   // add, both texts typed
      "<F10><Esc>"                             // refused, the box closed
      "<Enter><Home><Del><F10><F10>q");        // the sign removed, accepted
  EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;
  const int box = find(r, 10, 18, "Rules may not begin with the '÷' character.");
  EXPECT_GE(box, 0);
  EXPECT_TRUE(compiled_as(dict(), kRules + "abc\\L:-=+isf\\Divide.\n"));
}
