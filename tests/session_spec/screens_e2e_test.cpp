// The editing session end to end, checked against what it must show: the
// real rulesmith runs headless on dictionaries compiled by ruletool from
// small fixtures, and the screens at its key waits are read back cell by
// cell (text and attribute letters), together with the dictionary it
// leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rulesmith_run.h"

namespace fs = std::filesystem;

namespace {

// Every class '0'..'~' with a line, as a session writes them back, four of
// them named.
const std::string kClasses = [] {
  std::string s;
  for (char c = '0'; c <= '~'; ++c) {
    const char *name = c == '0' ? "Ignored phrases" : c == '4' ? "Cliches" : c == '5' ? "Grammar"
                                                    : c == 'L' ? "Wordiness" : "";
    s += std::string(1, c) + "\\" + name + "\r\n";
  }
  return s;
}();

// The rules of the selection and search cases.  In the session's order:
//   0 about                  4 so so (visible)
//   1 at the end of the day  5 the fact that
//   2 in order to            6 very unique ("about" in its advice)
//   3 so so (hidden)         7 whom (hidden, user-added)
constexpr const char kRules[] =
    "about\\L\\About one.\r\n"
    "at the end of the day\\4s\\A worn phrase.\r\n"
    "in order to\\0\\Ignored.\r\n"
    "so so\\5!\\Hidden copy.\r\n"
    "so so\\5\\Plain copy.\r\n"
    "the fact that\\Lis\\The phrase is wordy.\r\n"
    "very unique\\Ls\\Unique is absolute; think about it.\r\n"
    "whom\\L!:\\Hidden user rule.\r\n";
const std::vector<std::string> kVisible = {"about", "at the end of the day", "in order to", "so so",
                                           "the fact that", "very unique"};

// Menu commands as key scripts.
const std::string kMerge = "<Alt-F><Down><Down><Enter>";
const std::string kRemove = "<Alt-E><Up><Enter>";
const std::string kRestore = "<Alt-E><Down><Down><Enter>";
std::string select_item(int i) {
  std::string s = "<Alt-S>";
  for (int k = 0; k < i; ++k) s += "<Down>";
  return s + "<Enter>";
}

constexpr std::size_t kRevisionAt = 192;   // the header's revision, two bytes

// Keys in a script: one per character, one per <name>.
int key_count(const std::string &script) {
  int n = 0;
  for (std::size_t i = 0; i < script.size(); ++i, ++n)
    if (script[i] == '<') i = script.find('>', i);
  return n;
}

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The patterns on list rows 2-11, top to bottom, up to the first row
// without a rule.
std::vector<std::string> listed(const HeadlessScreen &s) {
  std::vector<std::string> out;
  for (int r = 2; r <= 11; ++r) {
    const std::string line = s.cells(r, 2, 76);
    const std::size_t end = line.find(" \\ ");
    if (end == std::string::npos) break;
    out.push_back(line.substr(0, end));
  }
  return out;
}

// The row of the cursor mark '>', or -1.
int cursor_row(const HeadlessScreen &s) {
  for (int r = 2; r <= 11; ++r)
    if (s.cells(r, 1, 1) == ">") return r;
  return -1;
}

// A dialog line centred on the screen: from column 39 - length / 2.
::testing::AssertionResult centred(const HeadlessScreen &s, int row, const std::string &text) {
  const int len = static_cast<int>(text.size());
  const std::string got = s.cells(row, 39 - len / 2, len);
  if (got == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " shows \"" << got << "\"\n" << s.dump();
}

class ScreenChecks : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path dict() const { return dir.path / "lx51us.rul"; }

  void SetUp() override {
    write_file(dir.path / "lx51us.ini", "");
    write_file(dir.path / "lx51us.hlp", "");   // no help-file box before the session
  }
  void make_dict(const std::string &rules) {
    ASSERT_TRUE(compile_rules(RULETOOL_BIN, dict(), rules, kClasses));
  }
  RunOutcome run(const std::string &keys, std::vector<std::string> args = {}) {
    RunSpec spec;
    spec.args = std::move(args);
    spec.env["LXV51"] = dir.str() + "/";
    spec.keys = keys;
    return run_rulesmith_headless(RULESMITH_BIN, dir.path, spec);
  }
  // The screen at the key wait after the first n keys.
  static const HeadlessScreen &after(const RunOutcome &r, int n) {
    static const HeadlessScreen none{std::vector<std::string>(25), std::vector<std::string>(25)};
    return n < static_cast<int>(r.screens.size()) ? r.screens[static_cast<std::size_t>(n)] : none;
  }
  void expect_done(const RunOutcome &r) {
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;
    EXPECT_EQ(folder_files(dir.path),
              (std::vector<std::string>{"lx51us.hlp", "lx51us.ini", "lx51us.rul"}));
  }
  // The dictionary ruletool compiles from rules.
  std::string compiled(const std::string &rules) {
    TempDir other;
    EXPECT_TRUE(compile_rules(RULETOOL_BIN, other.path / "want.rul", rules, kClasses));
    return read_file(other.path / "want.rul");
  }
  // The rule lines of the dictionary, as ruletool dumps them.
  std::string dumped() {
    TempDir out;
    const std::string cmd = std::string("'") + RULETOOL_BIN + "' dump '" + dict().string() + "' '" +
                            out.file("rules.txt") + "' '" + out.file("classes.txt") +
                            "' --lf >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read_file(out.path / "rules.txt");
  }
};

// The session's compile counts the revision from 1 to 2; the rest is
// ruletool's bytes.
::testing::AssertionResult compiled_again(std::string got, std::string want) {
  if (got.size() <= kRevisionAt + 1 || want.size() <= kRevisionAt + 1)
    return ::testing::AssertionFailure() << "too short";
  if (got[kRevisionAt] != 2 || got[kRevisionAt + 1] != 0)
    return ::testing::AssertionFailure() << "revision is not 2";
  got[kRevisionAt] = want[kRevisionAt] = 1;
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size();
}

}  // namespace

// ---------------------------------------------------------------------------
// The panel and the rule lines
// ---------------------------------------------------------------------------

TEST_F(ScreenChecks, PanelWrapsWordsAndEndsEachLineInTheAttributeInForce) {
  auto words = [](std::initializer_list<char> letters) {
    std::string s;
    for (char c : letters) s += (s.empty() ? "" : " ") + std::string(10, c);
    return s;
  };
  // W (emphasis) reads back as b, the letter of the same byte.
  struct Row {
    int row;
    std::string text;      // columns 11-77
    std::string letters;   // columns 11-77, empty to skip
  };
  struct Case {
    const char *what;
    std::string pattern, advice;
    std::vector<Row> rows;
  };
  const std::string emphasised =
      words({'a', 'b', 'c', 'd', 'e'}) + " ffff `gg hhhhhhhhhh` rest";
  const Case cases[] = {
      {"a line that breaks inside emphasis is blanked to the margin in W",
       "emphasis",
       emphasised,
       {{16, words({'a', 'b', 'c', 'd', 'e'}) + " ffff gg" + std::string(5, ' '),
         std::string(60, 'N') + std::string(7, 'b')},
        {17, "hhhhhhhhhh rest" + std::string(52, ' '), std::string(10, 'b') + std::string(57, 'N')}}},
      {"a pattern on three lines: the advice overwrites only what it covers",
       words({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'}),
       "Short.",
       {{14, words({'a', 'b', 'c', 'd', 'e', 'f'}) + "  ", ""},
        {15, words({'g', 'h', 'i', 'j', 'k', 'l'}) + "  ", ""},
        {16, "Short.mmmm nnnnnnnnnn" + std::string(46, ' '), ""}}},
      {"at most four lines of advice",
       "many",
       repeat("xxxxxxxxxx ", 26) + "yy",
       {{16, repeat("xxxxxxxxxx ", 6) + " ", ""},
        {19, repeat("xxxxxxxxxx ", 6) + " ", ""},
        {20, "s: Wordiness" + std::string(55, ' '), ""}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    make_dict(k.pattern + "\\L\\" + k.advice + "\r\n");
    const RunOutcome r = run("q<Esc>");
    const HeadlessScreen &s = after(r, 0);
    for (const Row &row : k.rows) {
      EXPECT_EQ(s.cells(row.row, 11, 67), row.text) << "row " << row.row << "\n" << s.dump();
      if (!row.letters.empty()) {
        EXPECT_EQ(s.attrs(row.row, 11, 67), row.letters) << "row " << row.row;
      }
    }
    if (k.pattern.size() > 72) {
      // The list line of a long pattern: its first 71 characters, no advice.
      EXPECT_EQ(s.cells(2, 0, 80), "║>" + k.pattern.substr(0, 71) + std::string(6, ' ') + "║");
    }
    if (k.advice == emphasised) {
      // The advice label and its two blanks; in the list line the
      // backquotes stay, and the advice ends before column 76.
      EXPECT_EQ(s.cells(16, 0, 11), "║ Advice:  ");
      EXPECT_EQ(s.attrs(16, 0, 11), "BNBBBBBBBNN");   // L reads back as B
      EXPECT_EQ(s.cells(2, 0, 80), "║>emphasis \\ " + k.advice.substr(0, 63) + "   ║");
      EXPECT_EQ(s.attrs(2, 0, 80), "BN" + std::string(74, 'S') + "NNNB");
    }
  }
}

TEST_F(ScreenChecks, OnlyHiddenRulesLeaveABlankPanel) {
  make_dict("which\\L!\\Hidden one.\r\nwhom\\Lf!\\Hidden two.\r\n");
  const RunOutcome r = run("x<Down>xq<Esc>");
  // The first drawing finds nothing, says so before the menu bar is drawn,
  // reselects, and still finds nothing.
  const HeadlessScreen &first = after(r, 0);
  EXPECT_EQ(first.cells(0, 0, 80), std::string(80, ' '));
  EXPECT_TRUE(centred(first, 10, "No rules remaining in this selection category."));
  EXPECT_TRUE(centred(first, 11, "Re-selecting all rules."));

  const HeadlessScreen &s = after(r, 1);
  EXPECT_EQ(s.cells(1, 0, 80), "╔" + repeat("═", 26) + " >>> Lexavo Rulesmith <<< " + repeat("═", 26) + "╗");
  for (int row = 2; row <= 11; ++row) EXPECT_EQ(s.cells(row, 1, 78), std::string(78, ' ')) << row;
  const std::pair<int, std::string> panel[] = {
      {14, " Pattern:"}, {15, ""}, {16, " Advice:"}, {20, " Rule Class:"},
      {21, " Formality:  Informal Standard Formal"}};
  for (const auto &[row, text] : panel)
    EXPECT_EQ(s.cells(row, 1, 78), text + std::string(78 - text.size(), ' ')) << "row " << row;
  // A movement key finds the empty selection again.
  EXPECT_TRUE(centred(after(r, 2), 10, "No rules remaining in this selection category."));
  EXPECT_TRUE(after(r, 4).shows("Previous rule dictionary unchanged."));
  expect_done(r);
}

// ---------------------------------------------------------------------------
// Selections, removal and search
// ---------------------------------------------------------------------------

TEST_F(ScreenChecks, SelectionsOfTheLoadedRules) {
  make_dict(kRules);
  struct Case {
    const char *what;
    std::string keys;
    std::vector<std::string> shown;
    const char *advice;   // the panel's advice: the first selected rule
  };
  const Case cases[] = {
      {"duplicates take the hidden copy before a visible one", select_item(7),
       {"so so", "so so"}, "Hidden copy."},
      {"a pattern in the pattern or the advice, any case", select_item(2) + "SO<Enter>",
       {"so so", "very unique"}, "Plain copy."},
      {"exactly Standard, not Informal+Standard", select_item(3) + repeat("<Down>", 4) + "<Enter>",
       {"at the end of the day", "very unique"}, "A worn phrase."},
      {"reselect all leaves the hidden copy out again", select_item(7) + "a", kVisible,
       "About one."},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const RunOutcome r = run(k.keys + "q<Esc>");
    const HeadlessScreen &s = after(r, key_count(k.keys));
    EXPECT_EQ(listed(s), k.shown) << s.dump();
    EXPECT_EQ(cursor_row(s), 2);
    EXPECT_EQ(s.cells(16, 11, static_cast<int>(std::strlen(k.advice))), k.advice);
    expect_done(r);
  }
}

TEST_F(ScreenChecks, SelectionsAfterAMerge) {
  write_file(dir.path / "merge.txt", "new one\\5i\\Brand new.\r\nzeta rule\\Lisf\\Last one.\r\n");
  const std::string merge = kMerge + "merge.txt<Enter>";
  struct Case {
    const char *what;
    std::string keys;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"merged rules are listed at once", merge,
       {"about", "at the end of the day", "in order to", "new one", "so so", "the fact that",
        "very unique", "zeta rule"}},
      {"by modified rules: the merged ones", merge + "m", {"new one", "zeta rule"}},
      {"by class narrows the modified rules", merge + "mcg<Enter>", {"new one"}},
      {"by formality forgets the earlier choice", merge + "m" + select_item(3) + "<Enter>",
       {"about", "in order to", "so so", "zeta rule"}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    make_dict(kRules);
    const RunOutcome r = run(k.keys + "<Alt-F><Down><Enter>y");
    const HeadlessScreen &s = after(r, key_count(k.keys));
    EXPECT_EQ(listed(s), k.shown) << s.dump();
    EXPECT_EQ(cursor_row(s), 2);
  }
}

TEST_F(ScreenChecks, RemoveMovesTheCursorThenTheListIsDrawnFromIt) {
  make_dict(kRules);
  struct Case {
    const char *what;
    std::string keys;
    std::vector<std::string> shown;
    bool reselected;   // the list reported an empty selection first
  };
  const Case cases[] = {
      {"the last visible rule: to the one before", "<End>" + kRemove, {"the fact that"}, false},
      {"a middle rule: to the next one", "<Down>" + kRemove,
       {"in order to", "so so", "the fact that", "very unique"}, false},
      {"the only visible rule: all rules again", select_item(4) + kRemove + "x",
       {"about", "at the end of the day", "so so", "the fact that", "very unique"}, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const RunOutcome r = run(k.keys + "<Alt-F><Down><Enter>y");
    const int n = key_count(k.keys);
    if (k.reselected) {
      EXPECT_TRUE(centred(after(r, n - 1), 10, "No rules remaining in this selection category."));
    }
    const HeadlessScreen &s = after(r, n);
    EXPECT_EQ(listed(s), k.shown) << s.dump();
    EXPECT_EQ(cursor_row(s), 2);
  }
}

TEST_F(ScreenChecks, FindNextSearchesForwardOnly) {
  make_dict(kRules);
  struct Step {
    const char *keys;
    std::vector<std::string> shown;   // empty: the "no more" message is up
    bool message;
  };
  const Step steps[] = {
      // Found, and the full drawing puts it on the top line.
      {"fabout<Enter>", {"very unique"}, false},
      // An empty entry repeats the search; nothing after it.
      {"f<Enter>", {}, true},
      {"x", {"very unique"}, false},
      // Esc forgets the find text: the next empty entry does nothing.
      {"f<Esc>", {"very unique"}, false},
      {"f<Enter>", {"very unique"}, false},
      // After Home the first visible rule is never found, though its advice
      // holds the text.
      {"<Home>fone<Enter>", {}, true},
      {"x", kVisible, false},
  };
  std::string keys;
  std::vector<int> ends;
  for (const Step &st : steps) {
    keys += st.keys;
    ends.push_back(key_count(keys));
  }
  const RunOutcome r = run(keys + "q<Esc>");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(std::to_string(i + 1) + ". " + steps[i].keys);
    const HeadlessScreen &s = after(r, ends[i]);
    EXPECT_EQ(s.shows("No more rules with that pattern found."), steps[i].message) << s.dump();
    if (steps[i].message) {
      EXPECT_TRUE(centred(s, 10, "No more rules with that pattern found.  Use the <Home> key"));
      EXPECT_TRUE(centred(s, 11, "to return to first rule, then \"F<Enter>\" to find again."));
      continue;
    }
    EXPECT_EQ(listed(s), steps[i].shown) << s.dump();
    EXPECT_EQ(cursor_row(s), 2);
  }
  expect_done(r);
}

TEST_F(ScreenChecks, RestoreBringsBackDuplicatesAMergeRemoved) {
  make_dict(kRules);
  write_file(dir.path / "merge.txt", "about\\L\\About two.\r\n");
  // The merge removes the old copy of "about"; then "at the end of the day"
  // is removed by hand.
  const std::string keys = kMerge + "merge.txt<Enter>n<Down>" + kRemove + kRestore;
  const RunOutcome r = run(keys + "xq");
  fs::remove(dir.path / "merge.txt");
  // After the merge only the new copy is listed.
  const HeadlessScreen &merged = after(r, key_count(kMerge + "merge.txt<Enter>n"));
  EXPECT_EQ(listed(merged), kVisible) << merged.dump();
  EXPECT_EQ(merged.cells(16, 11, 10), "About two.");

  const HeadlessScreen &message = after(r, key_count(keys));
  EXPECT_TRUE(centred(message, 10, "Re-selecting all rules in all dictionaries."));
  EXPECT_EQ(message.cells(11, 4, 72), std::string(72, ' '));
  std::vector<std::string> both = kVisible;
  both.insert(both.begin(), "about");
  const HeadlessScreen &s = after(r, key_count(keys) + 1);
  EXPECT_EQ(listed(s), both);
  EXPECT_EQ(s.cells(16, 11, 10), "About two.") << "the new copy stands before the old one";
  expect_done(r);
  const std::string rules = dumped();
  EXPECT_NE(rules.find("About one."), std::string::npos) << rules;
  EXPECT_NE(rules.find("About two."), std::string::npos) << rules;
}

// ---------------------------------------------------------------------------
// Ways out that keep changes, and the start-up switches
// ---------------------------------------------------------------------------

TEST_F(ScreenChecks, ChangesAreCompiledAtQuitAndAtEscYes) {
  const std::string rest = std::string(kRules).substr(std::strlen("about\\L\\About one.\r\n"));
  struct Case {
    const char *what;
    std::string keys;
    std::string rules;   // what the dictionary then holds
  };
  const Case cases[] = {
      {"a merge that adds nothing is a change", kMerge + "empty.txt<Enter>q", kRules},
      {"Esc, Yes after a removal", kRemove + "<Esc>y", rest},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    make_dict(kRules);
    write_file(dir.path / "empty.txt", "");
    const RunOutcome r = run(k.keys);
    fs::remove(dir.path / "empty.txt");
    EXPECT_FALSE(r.shows("Previous rule dictionary unchanged."));
    EXPECT_EQ(static_cast<int>(r.screens.size()), key_count(k.keys) + 1) << "no key left unused";
    expect_done(r);
    EXPECT_TRUE(compiled_again(read_file(dict()), compiled(k.rules)));
  }
}

TEST_F(ScreenChecks, StartUpSwitches) {
  make_dict(kRules);
  struct Case {
    std::vector<std::string> args;
    const char *reported;   // the argument named by the message, or null
    int extra_keys;         // keys for other messages before the session
  };
  const Case cases[] = {
      {{"/X", "/r", "/M"}, nullptr, 0},
      {{"-Q"}, "-Q", 0},                       // named as typed
      {{"-p", "-z"}, nullptr, 0},              // -z is the value of -p
      {{"-z", "-p", "v.ini"}, "-z", 0},
      {{"/+", "nohost.txt"}, nullptr, 1},      // the host file's own message only
      {{"/vus", "-VUS"}, nullptr, 0},          // the variant switch is valid
      {{"/vux"}, "/vux", 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.args[0]);
    const std::string keys = repeat("x", k.extra_keys + (k.reported ? 1 : 0)) + "q<Esc>";
    const RunOutcome r = run(keys, k.args);
    int boxes = 0;
    for (const HeadlessScreen &s : r.screens) {
      if (!s.shows("Invalid start up command line switch. Ignored.")) continue;
      ++boxes;
      EXPECT_TRUE(centred(s, 10, "Invalid start up command line switch. Ignored."));
      if (k.reported) {
        EXPECT_TRUE(centred(s, 11, k.reported));
      }
    }
    EXPECT_EQ(boxes, k.reported ? 1 : 0);
    EXPECT_TRUE(after(r, key_count(keys) - 1).shows("Previous rule dictionary unchanged."));
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;
  }
}
