// The editing session end to end: the real rulesmith runs headless on rule
// dictionaries compiled by ruletool from small text fixtures, and the
// screens it showed, its console line and the files it left are checked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/rulesmith_run.h"

namespace fs = std::filesystem;

namespace {

// Three named classes.  A session saves a line for every class '0'..'~',
// so a dictionary it compiles defines all 79 (most with empty names);
// kClasses does the same, for comparisons with ruletool's own compile.
constexpr const char kNamedClasses[] = "0\\Ignored phrases\r\n4\\Cliches\r\nL\\Wordiness\r\n";
const std::string kClasses = [] {
  std::string s;
  for (char c = '0'; c <= '~'; ++c)
    s += std::string(1, c) + "\\" +
         (c == '0' ? "Ignored phrases" : c == '4' ? "Cliches" : c == 'L' ? "Wordiness" : "") + "\r\n";
  return s;
}();

// Three rules, as the first screen shows them.
constexpr const char kThreeRules[] =
    "a lot of\\L\\Use `many` or `much`.\r\n"
    "at this point in time\\Ls\\Say \"now\".\r\n"
    "in order to\\0\\Ignored.\r\n";

// Rules for the selections: three copies of one pattern, classes 0, 4 and
// L, several formality combinations, user-added rules (one hidden).
constexpr const char kSelectRules[] =
    "about\\L\\First about.\r\n"
    "about\\L\\Second about.\r\n"
    "about\\L\\Third about.\r\n"
    "at the end of the day\\4s\\A worn phrase.\r\n"
    "in order to\\0\\Ignored.\r\n"
    "the fact that\\Lis\\The phrase is wordy.\r\n"
    "utilize\\L:\\Say use.\r\n"
    "very unique\\Ls\\Unique is absolute.\r\n"
    "whom\\L!:\\Hidden user rule.\r\n";

// The pattern of generated rule i ("kaa", "kab", ...: they sort in order).
std::string gen_pattern(int i) {
  return std::string("k") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
}
std::string gen_advice(int i) { return "Advice for " + gen_pattern(i) + "."; }
// n generated rules, one line each.
std::string gen_rules(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += gen_pattern(i) + "\\L\\" + gen_advice(i) + "\r\n";
  return s;
}

// Number of keys in a script (one per character, one per <name>).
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

// The patterns on the list rows 2-11 of a screen, top to bottom, up to the
// first empty row.
std::vector<std::string> listed(const HeadlessScreen &s) {
  std::vector<std::string> out;
  for (int r = 2; r <= 11; ++r) {
    std::string line = s.text[static_cast<std::size_t>(r)];
    const std::size_t start = line.find("║") + std::string("║").size() + 1;
    const std::size_t end = line.find(" \\ ", start);
    if (end == std::string::npos) break;
    out.push_back(line.substr(start, end - start));
  }
  return out;
}

// The row of the cursor bar ('>' in column 1), or -1.
int cursor_row(const HeadlessScreen &s) {
  for (int r = 2; r <= 11; ++r)
    if (s.cells(r, 1, 1) == ">") return r;
  return -1;
}

// A dialog line: text centred on the screen (from column 39 - length / 2).
::testing::AssertionResult centred(const HeadlessScreen &s, int row, const std::string &text) {
  const int len = static_cast<int>(text.size());
  const std::string got = s.cells(row, 39 - len / 2, len);
  if (got == text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "row " << row << " shows \"" << got << "\"\n" << s.dump();
}

// The revision field aside, two dictionaries are the same bytes.
::testing::AssertionResult same_but_revision(std::string a, std::string b) {
  if (a.size() < 246 || b.size() < 246) return ::testing::AssertionFailure() << "too short";
  a[192] = a[193] = b[192] = b[193] = 0;
  if (a == b) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size()
                                       << ", first difference at byte " << i;
}

class SessionE2E : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path dict() const { return dir.path / "lx51us.rul"; }

  void SetUp() override {
    write_file(dir.path / "lx51us.ini", "");
    write_file(dir.path / "lx51us.hlp", "");   // no help-file box before the session
  }
  void make_dict(const std::string &rules, const std::string &classes = kClasses) {
    ASSERT_TRUE(compile_rules(RULETOOL_BIN, dict(), rules, classes));
  }
  RunOutcome run(const std::string &keys, std::vector<std::string> args = {},
                 long limit = 0) {
    RunSpec spec;
    spec.args = std::move(args);
    spec.env["LXV51"] = dir.str() + "/";
    spec.keys = keys;
    spec.file_size_limit = limit;
    spec.every_screen = limit == 0;
    return run_rulesmith_headless(RULESMITH_BIN, dir.path, spec);
  }
  // The screen at the key wait after the first n keys of the script.
  static const HeadlessScreen &after(const RunOutcome &r, int n) {
    static const HeadlessScreen none{std::vector<std::string>(25), std::vector<std::string>(25)};
    return n < static_cast<int>(r.screens.size()) ? r.screens[static_cast<std::size_t>(n)] : none;
  }
  // The run ended normally and left nothing but the fixture's files.
  void expect_clean_end(const RunOutcome &r) {
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(folder_files(dir.path),
              (std::vector<std::string>{"lx51us.hlp", "lx51us.ini", "lx51us.rul"}));
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// The main screen
// ---------------------------------------------------------------------------

TEST_F(SessionE2E, FirstScreenCellForCell) {
  make_dict(kThreeRules);
  const RunOutcome r = run("q<Esc>");
  ASSERT_GE(r.screens.size(), 1u) << r.err;
  const HeadlessScreen &s = r.screens[0];

  auto inside = [](const std::string &text) { return "║" + text + std::string(78 - text.size(), ' ') + "║"; };
  auto inside_letters = [](const std::string &l) { return "B" + l + std::string(78 - l.size(), 'N') + "B"; };
  const std::string top = "╔" + repeat("═", 78) + "╗", bottom = "╚" + repeat("═", 78) + "╝";
  const std::string frame_letters(80, 'B');

  const std::vector<std::string> text = {
      "    File  Edit  Select Rules" + std::string(40, ' ') + "F1=Help     ",
      "╔" + repeat("═", 26) + " >>> Lexavo Rulesmith <<< " + repeat("═", 26) + "╗",
      inside(">a lot of \\ Use `many` or `much`."),
      inside(" at this point in time \\ Say \"now\"."),
      inside(" in order to \\ Ignored."),
      inside(""), inside(""), inside(""), inside(""), inside(""), inside(""), inside(""),
      bottom,
      top,
      inside(" Pattern: a lot of"),
      inside(""),
      inside(" Advice:  Use many or much."),
      inside(""), inside(""), inside(""),
      inside(" Rule Class: Wordiness"),
      inside(" Formality:  Informal Standard Formal"),
      bottom,
      "      Press Alt+first letter of a menu to open menu. Press F1 for Help.         ",
      "             R: Edit Selected Rule    Q: Quit, save changes                     ",
  };
  // Labels are L, which reads back as B (the same byte); emphasis is W,
  // which reads back as b.
  const std::vector<std::string> letters = {
      "MMMMmMMMMMmMMMMMmMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMmmMMMMMMMMMM",
      frame_letters,
      inside_letters("N" + std::string(32, 'S')),
      inside_letters(""), inside_letters(""),
      inside_letters(""), inside_letters(""), inside_letters(""), inside_letters(""),
      inside_letters(""), inside_letters(""), inside_letters(""),
      frame_letters,
      frame_letters,
      inside_letters("NBBBBBBBB"),
      inside_letters(""),
      inside_letters("NBBBBBBBNNNNNNbbbbNNNNbbbb"),
      inside_letters(""), inside_letters(""), inside_letters(""),
      inside_letters("NBBBBBBBBBBB"),
      inside_letters("NBBBBBBBBBB"),
      frame_letters,
      std::string(80, 'M'),
      std::string(13, 'M') + "m" + std::string(24, 'M') + "m" + std::string(41, 'M'),
  };
  for (int row = 0; row < 25; ++row) {
    const std::size_t r0 = static_cast<std::size_t>(row);
    EXPECT_EQ(s.text[r0], text[r0]) << "row " << row;
    // Row 0's letters: the hot letters, then "F1" at column 68.
    const std::string want =
        row == 0 ? std::string(4, 'M') + "mMMMMMmMMMMMmMMMMMMMMMMMMM" + std::string(38, 'M') + "mm" +
                       std::string(10, 'M')
                 : letters[r0];
    EXPECT_EQ(s.letters[r0], want) << "row " << row;
  }
}

TEST_F(SessionE2E, MovementOverTwentyFiveNineAndFiveRules) {
  struct Step {
    const char *key;
    int top;      // rule on row 2
    int row;      // cursor row
    int current;  // rule under the cursor
  };
  struct Case {
    int rules;
    std::vector<Step> steps;   // each after the one before
  };
  const Case cases[] = {
      {25,
       {{"<Up>", 0, 2, 0},           // the first rule: nothing moves
        {"<PgDn>", 0, 11, 9},        // old current stays on row 2
        {"<PgDn>", 9, 11, 18},
        {"<PgDn>", 15, 11, 24},      // reaches the last: as End
        {"<Down>", 15, 11, 24},      // the last rule: nothing moves
        {"<Up>", 15, 10, 23},
        {"<PgUp>", 14, 2, 14},
        {"<Up>", 13, 2, 13},         // scrolls down
        {"<Home>", 0, 2, 0},
        {"<End>", 15, 11, 24},
        {"<PgUp>", 15, 2, 15},
        {"<PgUp>", 6, 2, 6},
        {"<PgUp>", 0, 2, 0},         // reaches the first: as Home
        {"<PgDn>", 0, 11, 9},
        {"<Down>", 1, 11, 10},       // scrolls up
        {"<Home>", 0, 2, 0},
        {"x", 0, 2, 0}}},            // not a movement key
      {9,
       {{"<End>", 0, 10, 8},
        {"<Down>", 0, 10, 8},
        {"<PgUp>", 0, 2, 0},
        {"<PgDn>", 0, 10, 8}}},
      {5, {{"<PgDn>", 0, 6, 4}, {"<Home>", 0, 2, 0}, {"<Down>", 0, 3, 1}}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::to_string(k.rules) + " rules");
    make_dict(gen_rules(k.rules));
    std::string keys;
    for (const Step &st : k.steps) keys += st.key;
    const RunOutcome r = run(keys + "q<Esc>");
    for (std::size_t n = 0; n < k.steps.size(); ++n) {
      const Step &st = k.steps[n];
      SCOPED_TRACE(std::to_string(n + 1) + ". " + st.key);
      const HeadlessScreen &s = after(r, static_cast<int>(n + 1));
      for (int row = 2; row <= 11; ++row) {
        const int rule = st.top + row - 2;
        const std::string want = rule < k.rules ? (row == st.row ? ">" : " ") + gen_pattern(rule)
                                                : std::string(4, ' ');
        EXPECT_EQ(s.cells(row, 1, 4), want) << "row " << row << "\n" << s.dump();
      }
      EXPECT_EQ(s.attrs(st.row, 2, 3), "SSS");
      EXPECT_EQ(s.cells(14, 11, 3), gen_pattern(st.current));
    }
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n");
  }
}

// ---------------------------------------------------------------------------
// Menus
// ---------------------------------------------------------------------------

TEST_F(SessionE2E, PullDownsShowEveryItemAndItsHelpLine) {
  make_dict(kThreeRules);
  struct Menu {
    const char *alt;
    int left;                            // the box's left column
    std::vector<std::string> items;      // label and shortcut, as drawn
    std::vector<std::string> help;       // row 24 while highlighted
  };
  // An item line: the label padded so that the shortcut ends the line.
  auto line = [](int width, const std::string &label, const std::string &shortcut) {
    return label + std::string(static_cast<std::size_t>(width) - label.size() - shortcut.size(), ' ') +
           shortcut;
  };
  const int fw = 33, ew = 24, sw = 32;   // longest label + shortcut + 2
  const Menu menus[] = {
      {"<Alt-F>", 2,
       {line(fw, "Quit - save work", "Q"), line(fw, "Cancel - no changes", ""),
        line(fw, "Merge ASCII rules", ""), line(fw, "Write user rules to ASCII file", ""),
        line(fw, "About the Rulesmith", "")},
       {"Quit, save all changes", "Exit immediately, don't save any changes made during this session.",
        "Merge an ASCII format rules dictionary", "Write all user-added rules to ASCII file",
        "Information about the Rulesmith"}},
      {"<Alt-E>", 8,
       {line(ew, "Edit selected rule", "R"), line(ew, "Add a new rule", "N"),
        line(ew, "Restore removed rules", ""), line(ew, "Remove rule", "")},
       {"Edit the currently selected rule", "Add a new rule",
        "Restore all rules removed this session to original dictionary",
        "Remove the currently selected rule completely"}},
      {"<Alt-S>", 14,
       {line(sw, "Reselect all rules", "A"), line(sw, "By rule class", "C"),
        line(sw, "By pattern contained in rules", "P"), line(sw, "By rule formality", ""),
        line(sw, "By ignored phrases", ""), line(sw, "By modified rules", "M"),
        line(sw, "By user-added rules", ""), line(sw, "By duplicates", ""),
        line(sw, "Find next rule with pattern", "F")},
       {"Select all rules in all dictionaries", "Select rules by the class they are assigned to",
        "Select rules by a pattern contained in the rule", "Select rules by formality they are assigned",
        "Select all rules that ignore phrases", "Select rules that have been modified this session",
        "Show rules added by user", "Show all rules with duplicate entries",
        "Find next rule from selected rules with specified pattern"}},
  };
  std::string keys;
  std::vector<std::pair<const Menu *, int>> at;   // the menu and item highlighted after each key
  for (const Menu &m : menus) {
    keys += m.alt;
    at.push_back({&m, 0});
    for (std::size_t i = 1; i < m.items.size(); ++i) {
      keys += "<Down>";
      at.push_back({&m, static_cast<int>(i)});
    }
    keys += "<Esc>";
    at.push_back({nullptr, 0});
  }
  const RunOutcome r = run(keys + "q<Esc>");
  for (std::size_t n = 0; n < at.size(); ++n) {
    const HeadlessScreen &s = after(r, static_cast<int>(n + 1));
    const Menu *m = at[n].first;
    if (!m) {
      EXPECT_EQ(s.cells(2, 0, 3), "║>a") << "closed again, the list as it was";
      continue;
    }
    const int item = at[n].second;
    SCOPED_TRACE(m->items[static_cast<std::size_t>(item)]);
    for (std::size_t i = 0; i < m->items.size(); ++i) {
      const int row = 2 + static_cast<int>(i);
      EXPECT_EQ(s.cells(row, m->left + 2, static_cast<int>(m->items[i].size())), m->items[i]);
      const char want = static_cast<int>(i) == item ? 'S' : 'M';
      EXPECT_EQ(s.attrs(row, m->left + 2, 1), std::string(1, want)) << "row " << row;
    }
    const std::string &help = m->help[static_cast<std::size_t>(item)];
    EXPECT_EQ(s.cells(24, 4, static_cast<int>(help.size()) + 1), help + " ");
  }
}

TEST_F(SessionE2E, VersionBox) {
  make_dict(kThreeRules);
  const RunOutcome r = run("<Ctrl-R>xq<Esc>");
  const HeadlessScreen &s = after(r, 1);
  EXPECT_TRUE(centred(s, 10, "1.1"));
  EXPECT_TRUE(centred(s, 11, "5-15-93"));
  EXPECT_EQ(after(r, 2).text, after(r, 0).text);
  expect_clean_end(r);
}

// ---------------------------------------------------------------------------
// Leaving the session
// ---------------------------------------------------------------------------

TEST_F(SessionE2E, QuitWithoutChangesLeavesTheDictionaryAsItWas) {
  make_dict(kThreeRules);
  const std::string before = read_file(dict());
  struct Case {
    const char *keys;
    int message_at;   // keys read before the "unchanged" message
  };
  const Case cases[] = {{"q<Esc>", 1}, {"Q<Esc>", 1}, {"<Esc>y<Esc>", 2}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    const RunOutcome r = run(k.keys);
    const HeadlessScreen &s = after(r, k.message_at);
    EXPECT_TRUE(s.shows("Previous rule dictionary unchanged.")) << s.dump();
    EXPECT_TRUE(s.shows("You didn't make any changes to rules this session."));
    EXPECT_EQ(read_file(dict()), before);
    expect_clean_end(r);
  }
}

TEST_F(SessionE2E, EscThenNoGoesBackToTheScreenAsItWas) {
  make_dict(kThreeRules);
  const RunOutcome r = run("<Down><Esc>nq<Esc>");
  const HeadlessScreen &question = after(r, 2);
  EXPECT_TRUE(centred(question, 11, "Exit Rulesmith - are you sure?"));
  EXPECT_EQ(after(r, 3).text, after(r, 1).text);
  EXPECT_EQ(after(r, 3).letters, after(r, 1).letters);
  expect_clean_end(r);
}

TEST_F(SessionE2E, CancelAsksOnlyWhenSomethingChanged) {
  make_dict(kThreeRules);
  const std::string before = read_file(dict());
  const std::string remove = "<Alt-E><Up><Enter>", cancel = "<Alt-F><Down><Enter>";
  struct Case {
    std::string keys;
    int questions;   // times "Abandon changes - are you sure?" was shown
  };
  const Case cases[] = {
      {cancel, 0},
      {remove + cancel + "n" + cancel + "y", 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    const RunOutcome r = run(k.keys);
    int questions = 0;
    for (const HeadlessScreen &s : r.screens) questions += s.shows("Abandon changes - are you sure?");
    EXPECT_EQ(questions, k.questions);
    // Every key was used, and none more: the run ended at the last one.
    EXPECT_EQ(static_cast<int>(r.screens.size()), key_count(k.keys) + 1);
    EXPECT_EQ(read_file(dict()), before);
    expect_clean_end(r);
  }
}

TEST_F(SessionE2E, RemoveThenQuitCompilesTheRulesLeft) {
  make_dict(kThreeRules);
  const RunOutcome r = run("<Alt-E><Up><Enter>q");
  // The removed rule is gone from the list; the next one is current.
  const HeadlessScreen &s = after(r, 3);
  EXPECT_EQ(listed(s), (std::vector<std::string>{"at this point in time", "in order to"}));
  EXPECT_EQ(cursor_row(s), 2);
  expect_clean_end(r);

  TempDir expected;
  ASSERT_TRUE(compile_rules(RULETOOL_BIN, expected.path / "want.rul",
                            "at this point in time\\Ls\\Say \"now\".\r\n"
                            "in order to\\0\\Ignored.\r\n",
                            kClasses));
  const std::string got = read_file(dict());
  EXPECT_TRUE(same_but_revision(got, read_file(expected.path / "want.rul")));
  EXPECT_EQ(static_cast<unsigned char>(got[192]) | static_cast<unsigned char>(got[193]) << 8, 2);
}

TEST_F(SessionE2E, RestoreBringsBackEveryRemovedRule) {
  make_dict(kThreeRules);
  const std::string before = read_file(dict());
  const std::string remove = "<Alt-E><Up><Enter>", restore = "<Alt-E><Down><Down><Enter>";
  const std::string keys = remove + remove + restore;
  const RunOutcome r = run(keys + "<Esc>q");
  EXPECT_EQ(listed(after(r, 6)), (std::vector<std::string>{"in order to"}));
  const HeadlessScreen &message = after(r, key_count(keys));
  EXPECT_TRUE(centred(message, 10, "Re-selecting all rules in all dictionaries."));
  EXPECT_EQ(message.cells(11, 4, 72), std::string(72, ' '));
  const HeadlessScreen &s = after(r, key_count(keys) + 1);
  EXPECT_EQ(listed(s), (std::vector<std::string>{"a lot of", "at this point in time", "in order to"}));
  expect_clean_end(r);
  // A removal counts as a change even when undone: the dictionary is
  // compiled again, to the same rules.
  EXPECT_TRUE(same_but_revision(read_file(dict()), before));
}

TEST_F(SessionE2E, FailedSaveCompilesNothing) {
  // Writes past the size limit fail as on a full disk.  The builder's work
  // file has 3 class lines, the saved one all 79, so a limit between the
  // two lets the run reach the save and makes the save fail.
  const int n = 300;
  make_dict(gen_rules(n), kNamedClasses);
  const std::string before = read_file(dict());
  // The saved work file: 79 class lines (TAB 'C' class '\' name LF) and
  // every rule but the removed first one, with the bytes of its dumped line.
  TempDir dump;
  const std::string cmd = std::string("'") + RULETOOL_BIN + "' dump '" + dict().string() + "' '" +
                          dump.file("rules.txt") + "' '" + dump.file("classes.txt") +
                          "' --lf >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  long saved = 79 * 5;
  for (const char *name : {"Ignored phrases", "Cliches", "Wordiness"})
    saved += static_cast<long>(std::strlen(name));
  const std::string lines = read_file(dump.path / "rules.txt");
  saved += static_cast<long>(lines.size() - (lines.find('\n') + 1));
  const RunOutcome r = run("<Alt-E><Up><Enter>q<Esc>", {}, saved - 150);
  ASSERT_EQ(r.screens.size(), 1u) << r.err;   // the last key wait
  EXPECT_TRUE(r.screens[0].shows("The output disk is full or write protected. Sorry, but"))
      << r.screens[0].dump();
  EXPECT_TRUE(r.screens[0].shows("all changes you've made to rules this session have been lost."));
  EXPECT_EQ(read_file(dict()), before);
  expect_clean_end(r);
}

// ---------------------------------------------------------------------------
// Start-up switches
// ---------------------------------------------------------------------------

TEST_F(SessionE2E, SwitchScan) {
  make_dict(kThreeRules);
  struct Case {
    std::vector<std::string> args;
    const char *reported;   // the argument named in the box, or null
  };
  const Case cases[] = {
      {{"-d", dict().string()}, nullptr},   // an absolute path is the dictionary, no switch
      {{"/D", dict().string(), "/X"}, nullptr},
      {{"-z"}, "-z"},
      {{"-p", "-z"}, nullptr},              // -z is the preference file's name
      {{"-z", "-p", "x.ini"}, "-z"},        // -p still skips its value
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.args[0] + " " + (k.args.size() > 1 ? k.args[1] : ""));
    const std::string keys = std::string(k.reported ? "<Esc>" : "") + "q<Esc>";
    const RunOutcome r = run(keys, k.args);
    int boxes = 0;
    for (const HeadlessScreen &s : r.screens) {
      if (!s.shows("Invalid start up command line switch. Ignored.")) continue;
      ++boxes;
      if (k.reported) {
        EXPECT_TRUE(centred(s, 11, k.reported));
      }
    }
    EXPECT_EQ(boxes, k.reported ? 1 : 0);
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;
  }
}

// ---------------------------------------------------------------------------
// Selections and search
// ---------------------------------------------------------------------------

TEST_F(SessionE2E, EverySelectionThroughTheMenu) {
  make_dict(kSelectRules);
  const std::vector<std::string> all = {"about", "about", "about", "at the end of the day",
                                        "in order to", "the fact that", "utilize", "very unique"};
  auto item = [](int i) { return "<Alt-S>" + repeat("<Down>", i) + "<Enter>"; };
  struct Case {
    const char *what;
    std::string keys;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"by class, picked by its first letter", item(1) + "c<Enter>", {"at the end of the day"}},
      {"by class, hot key, Esc", "c<Esc>", all},
      {"by pattern, any case", item(2) + "THE<Enter>", {"at the end of the day", "the fact that"}},
      {"by formality: exactly Standard", item(3) + repeat("<Down>", 4) + "<Enter>",
       {"at the end of the day", "very unique"}},
      {"by ignored phrases", item(4), {"in order to"}},
      {"by modified: none, so all again", item(5) + "<Esc>", all},
      {"by user-added, hidden ones too", item(6), {"utilize", "whom"}},
      {"by duplicates", item(7), {"about", "about", "about"}},
      {"reselect all", item(6) + "a", all},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const RunOutcome r = run(k.keys + "q<Esc>");
    const HeadlessScreen &s = after(r, key_count(k.keys));
    EXPECT_EQ(listed(s), k.shown) << s.dump();
    EXPECT_EQ(cursor_row(s), 2);
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n");
  }
}

TEST_F(SessionE2E, EmptySelectionSaysSoAndReselects) {
  make_dict(kSelectRules);
  const RunOutcome r = run("mxq<Esc>");
  const HeadlessScreen &message = after(r, 1);
  EXPECT_TRUE(centred(message, 10, "No rules remaining in this selection category."));
  EXPECT_TRUE(centred(message, 11, "Re-selecting all rules."));
  // Behind the box the list is already cleared.
  EXPECT_EQ(message.cells(2, 1, 10), std::string(10, ' '));
  EXPECT_EQ(listed(after(r, 2)).size(), 8u);
}

TEST_F(SessionE2E, FindNextRepeatsAndStopsAtTheEnd) {
  make_dict(kSelectRules);
  struct Step {
    const char *keys;
    const char *current;   // the pattern under the cursor afterwards
    bool end_message;      // the keys end in the "no more" message
  };
  const Step steps[] = {
      {"fthe<Enter>", "at the end of the day", false},
      {"f<Enter>", "the fact that", false},      // an empty entry repeats the search
      {"f<Enter>", nullptr, true},               // no wrap round
      {"<Esc>", "the fact that", false},         // the cursor stayed
      {"<Home>f<Enter>", "at the end of the day", false},
  };
  std::string keys;
  std::vector<int> ends;
  for (const Step &st : steps) {
    keys += st.keys;
    ends.push_back(key_count(keys));
  }
  const RunOutcome r = run(keys + "q<Esc>");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].keys);
    const HeadlessScreen &s = after(r, ends[i]);
    if (steps[i].end_message) {
      EXPECT_TRUE(centred(s, 10, "No more rules with that pattern found.  Use the <Home> key"));
      EXPECT_TRUE(centred(s, 11, "to return to first rule, then \"F<Enter>\" to find again."));
      continue;
    }
    const int row = cursor_row(s);
    ASSERT_GE(row, 2) << s.dump();
    EXPECT_EQ(s.cells(row, 2, static_cast<int>(std::strlen(steps[i].current))), steps[i].current);
  }
}
