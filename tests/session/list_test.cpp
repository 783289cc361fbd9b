// The rule list screen and the session loop, in process: a rule store
// filled by hand (or loaded from a work file written here), drawn through
// the headless backend, and read back cell by cell with the exact attribute
// bytes.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "session/session.h"
#include "support/scratch.h"
#include "ui/headless.h"

namespace {

// The text of n cells of row from column col, as code page 437 bytes.
std::string chars_at(int row, int col, int n) {
  return ui_row_chars(row).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
}

// 1 when the n cells of row from col all have the attribute of letter.
::testing::AssertionResult attr_run(int row, int col, int n, char letter) {
  const std::uint8_t want = scr_attr_of(letter);
  for (int c = col; c < col + n; ++c)
    if (ui_cell_attr(row, c) != want)
      return ::testing::AssertionFailure()
             << "row " << row << " col " << c << ": attribute " << int(ui_cell_attr(row, c))
             << ", wanted " << letter << " (" << int(want) << ")";
  return ::testing::AssertionSuccess();
}

// A store filled by hand over the headless screen.
class RuleListTest : public ::testing::Test {
 protected:
  std::vector<RuleEntry> slots = std::vector<RuleEntry>(kStoreSlots);
  std::deque<std::string> texts;   // the rules' texts; a deque keeps them in place

  void SetUp() override {
    ui_headless_start();
    scr_init(0);
    g_store.entries = slots.data();
    g_store.last = -1;
    g_store.current = -1;
    g_store.class_names.fill(nullptr);
    g_list = ListState{};
  }
  void TearDown() override {
    g_store.entries = nullptr;
    g_store.last = -1;
    g_store.class_names.fill(nullptr);
  }

  char *keep(const std::string &s) {
    texts.push_back(s);
    return texts.back().data();
  }
  // Appends a rule; hidden rules start unselected, as after loading.
  int add(const std::string &pattern, const std::string &advice, char cls = 'L',
          std::uint8_t flags = 0x77) {
    const int i = ++g_store.last;
    RuleEntry &e = slots[static_cast<std::size_t>(i)];
    e.pattern = keep(pattern);
    e.advice = keep(advice);
    e.cls = cls;
    e.flags = flags;
    e.state = (flags & FLAG_HIDDEN) ? 0 : STATE_SELECTED;
    return i;
  }
};

// ---------------------------------------------------------------------------
// Panel
// ---------------------------------------------------------------------------

TEST_F(RuleListTest, PanelShowsTheRuleInFullWithItsAttributes) {
  scr_use_mono_scheme();   // L, B and N are three different bytes here
  g_store.class_names[static_cast<std::size_t>('L' - '0')] = "Word~iness";
  add("at this point in time", "Say `right now` or ~ then\tlater.", 'L', 0x73);
  panel_draw(0);

  EXPECT_EQ(chars_at(13, 0, 1), "\xC9");
  EXPECT_EQ(chars_at(22, 79, 1), "\xBC");
  EXPECT_TRUE(attr_run(13, 0, 80, 'B'));
  EXPECT_TRUE(attr_run(22, 0, 80, 'B'));

  EXPECT_EQ(chars_at(14, 1, 31), " Pattern: at this point in time");
  EXPECT_TRUE(attr_run(14, 2, 8, 'L'));
  EXPECT_TRUE(attr_run(14, 10, 68, 'N'));

  // Backquotes switch emphasis and are not shown; '~' shows itself; TAB
  // shows as an arrow.
  EXPECT_EQ(chars_at(16, 1, 40), " Advice:  Say right now or ~ then\x1Alater.");
  EXPECT_TRUE(attr_run(16, 2, 7, 'L'));
  EXPECT_TRUE(attr_run(16, 9, 6, 'N'));    // two blanks, "Say "
  EXPECT_TRUE(attr_run(16, 15, 9, 'W'));   // "right now"
  EXPECT_TRUE(attr_run(16, 24, 54, 'N'));

  EXPECT_EQ(chars_at(20, 1, 23), " Rule Class: Word~iness");
  EXPECT_TRUE(attr_run(20, 2, 11, 'L'));
  EXPECT_EQ(chars_at(21, 1, 30), " Formality:  Informal Standard");
  EXPECT_EQ(chars_at(21, 31, 47), std::string(47, ' '));   // not Formal
  EXPECT_TRUE(attr_run(21, 2, 10, 'L'));

  // The editor's highlighted labels.
  panel_label(1, "~H");
  EXPECT_TRUE(attr_run(16, 2, 7, 'H'));
  EXPECT_TRUE(attr_run(14, 2, 8, 'L'));
}

TEST_F(RuleListTest, PanelTextWrapsWholeWordsOnFourLinesAtMost) {
  const std::string w10 = "abcdefghij";
  struct Case {
    const char *what;
    std::string text;
    std::vector<std::string> rows;   // rows 14.. from column 11, 66 columns each
  };
  auto words = [](const std::string &w, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + w;
    return s;
  };
  auto pad = [](const std::string &s) { return s + std::string(66 - s.size(), ' '); };
  const Case cases[] = {
      {"six words and their blanks fill a line; the seventh moves on",
       words(w10, 7),
       {pad(words(w10, 6) + " "), pad(w10), pad("")}},
      {"a word that ends in the last column still fits",
       words(w10, 5) + " " + std::string(11, 'k') + " z",
       {pad(words(w10, 5) + " " + std::string(11, 'k')), pad("z")}},
      {"the fifth line is never shown",
       words(w10, 30),
       {pad(words(w10, 6) + " "), pad(words(w10, 6) + " "), pad(words(w10, 6) + " "),
        pad(words(w10, 6) + " "), pad("")}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    scr_clear();
    panel_text(k.text.c_str(), 14, 11, 0);
    for (std::size_t r = 0; r < k.rows.size(); ++r)
      EXPECT_EQ(chars_at(14 + static_cast<int>(r), 11, 66), k.rows[r]) << "row " << 14 + r;
  }
}

TEST_F(RuleListTest, LongPatternRunsIntoTheAdviceRows) {
  // Three panel lines of pattern: rows 14-16; the advice label and text
  // drawn afterwards overwrite the start of row 16.
  const std::string w = "abcdefghij";
  std::string pattern;
  for (int i = 0; i < 14; ++i) pattern += (i ? " " : "") + w;
  add(pattern, "Short.");
  panel_draw(0);
  EXPECT_EQ(chars_at(15, 11, 10), w);
  EXPECT_EQ(chars_at(16, 1, 16), " Advice:  Short.");
}

// ---------------------------------------------------------------------------
// Rule lines and the full drawing
// ---------------------------------------------------------------------------

TEST_F(RuleListTest, FullDrawingPutsTheGivenRuleOnTheCursorLine) {
  add("first", "One.");
  add("second", "Two `quoted`\there.");
  add("third", "Three.");
  EXPECT_EQ(list_draw(1, 0, 1), 1);
  EXPECT_EQ(g_list.visible, 3);
  EXPECT_EQ(g_list.cursor_row, 2);

  EXPECT_EQ(chars_at(1, 26, 28), "\xCD >>> Lexavo Rulesmith <<< \xCD");
  EXPECT_TRUE(attr_run(1, 0, 80, 'B'));
  // The cursor line: '>' in N, the text in S, the rest of the row N.  In
  // the list the backquotes stay and TAB shows as an arrow.
  EXPECT_EQ(chars_at(2, 0, 29), "\xBA>second \\ Two `quoted`\x1Ahere.");
  EXPECT_TRUE(attr_run(2, 1, 1, 'N'));
  EXPECT_TRUE(attr_run(2, 2, 27, 'S'));
  EXPECT_TRUE(attr_run(2, 29, 50, 'N'));
  EXPECT_EQ(chars_at(3, 0, 18), "\xBA third \\ Three.  ");
  EXPECT_TRUE(attr_run(3, 1, 78, 'N'));
  EXPECT_EQ(chars_at(4, 1, 78), std::string(78, ' '));   // the first rule is above the list
  EXPECT_EQ(chars_at(14, 11, 6), "second");
}

TEST_F(RuleListTest, RuleLinesAreCutBeforeTheFrame) {
  const std::string w = "pppppppppp";   // 8 words of 10 and their 7 blanks: 87 characters
  const std::string longer = w + " " + w + " " + w + " " + w + " " + w + " " + w + " " + w + " " + w;
  const std::string p72(72, 'q');
  add(longer, "Never shown.");
  add(p72, "Gone too.");
  add("ab", std::string(100, 'x'));
  const std::string p73(73, 'r');
  add(p73, "Cut.");
  list_draw(1, 0, 0);
  // Longer than 72: its first 71 characters and nothing else.
  EXPECT_EQ(chars_at(2, 2, 77), longer.substr(0, 71) + std::string(6, ' '));
  // 72 exactly: the pattern and " \ ", with no room left for advice.
  EXPECT_EQ(chars_at(3, 2, 77), p72 + " \\ " + std::string(2, ' '));
  // Advice characters end before column 76.
  EXPECT_EQ(chars_at(4, 2, 77), "ab \\ " + std::string(69, 'x') + std::string(3, ' '));
  // One over the limit: cut to 71 like the longest.
  EXPECT_EQ(chars_at(5, 2, 77), p73.substr(0, 71) + std::string(6, ' '));
  // The panel still shows the whole pattern, wrapped: six words a line.
  EXPECT_EQ(chars_at(14, 11, 66), longer.substr(0, 66));
  EXPECT_EQ(chars_at(15, 11, 21), w + " " + w);
}

TEST_F(RuleListTest, ControlBytesInRulesShowAsGlyphs) {
  add(std::string("a\rb"), std::string("c\bd\ae"));
  list_draw(1, 0, 0);
  EXPECT_EQ(chars_at(2, 1, 12), ">a\rb \\ c\bd\ae");
  EXPECT_EQ(ui_headless_beeps(), 0);
}

// ---------------------------------------------------------------------------
// Empty selections
// ---------------------------------------------------------------------------

TEST_F(RuleListTest, EmptySelectionIsReselectedOnce) {
  struct Case {
    const char *what;
    bool hidden;      // the rules are hidden: reselecting finds nothing
    int full;
    KeyCode key;
    int result;       // list_draw's result
    int cursor_row;
  };
  const Case cases[] = {
      {"full drawing, rules come back", false, 1, 0, 0, 2},
      {"movement: reselected, then the key applies", false, 0, key::Down, 1, 3},
      {"only hidden rules: a blank panel", true, 1, 0, -1, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    SetUp();
    for (const char *p : {"one", "two", "three"}) {
      int i = add(p, "Advice.", 'L', k.hidden ? 0x7F : 0x77);
      slots[static_cast<std::size_t>(i)].state = 0;   // none selected
    }
    ui_headless_push_keys("x");   // closes the message
    const int beeps = ui_headless_beeps();
    EXPECT_EQ(list_draw(k.full, k.key, 0), k.result);
    EXPECT_EQ(ui_headless_keys_left(), 0u);   // the message waited once
    EXPECT_EQ(ui_headless_reads(), 1);
    EXPECT_EQ(ui_headless_beeps() - beeps, k.hidden ? 1 : 0);
    if (k.result >= 0) {
      EXPECT_EQ(g_list.cursor_row, k.cursor_row);
      EXPECT_EQ(chars_at(k.cursor_row, 1, 4), k.key ? ">two" : ">one");
    } else {
      EXPECT_EQ(chars_at(2, 1, 10), std::string(10, ' '));
      EXPECT_EQ(chars_at(14, 1, 12), " Pattern:   ");
      EXPECT_EQ(chars_at(20, 1, 15), " Rule Class:   ");
      EXPECT_EQ(chars_at(21, 1, 38), " Formality:  Informal Standard Formal ");
    }
  }
}

TEST_F(RuleListTest, EmptyStoreShowsABlankPanel) {
  ui_headless_push_keys("x");
  EXPECT_EQ(list_draw(1, 0, 0), -1);
  EXPECT_EQ(ui_headless_reads(), 1);
  EXPECT_EQ(ui_headless_beeps(), 1);
  EXPECT_EQ(chars_at(21, 1, 38), " Formality:  Informal Standard Formal ");
}

// ---------------------------------------------------------------------------
// The session loop, in process
// ---------------------------------------------------------------------------

// A sorted work file with three rules, loaded by run_session.
class SessionLoopTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string sorted = dir.file("rules.l5u"), work = dir.file("rules.l5t");

  void SetUp() override {
    ui_headless_start();
    scr_init(0);
    std::string file = encode_class_line('L', "Wordiness");
    for (const char *p : {"alpha", "beta", "gamma"}) {
      RuleLine r;
      r.pattern = p;
      r.cls = 'L';
      r.advice = std::string("About ") + p + ".";
      file += encode_rule_line(r, true);
    }
    write_file(sorted, file);
  }
  int run(const char *keys, std::vector<const char *> args = {"rulesmith"}) {
    ui_headless_push_keys(keys);
    return run_session(static_cast<int>(args.size()), const_cast<char **>(args.data()),
                       sorted.c_str(), work.c_str());
  }
};

TEST_F(SessionLoopTest, KeysWithoutACommand) {
  struct Case {
    const char *keys;      // before "q" and the key that closes its message
    int beeps;
  };
  const Case cases[] = {
      {"z", 1},                 // unknown: the bell, nothing else
      {"<Ctrl-R><Esc>", 0},     // the version box waits for a key
      {"<Ctrl-V>x", 0},
      {"<Up>", 0},              // a movement key that moves nothing: no bell
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    SetUp();
    const int before = ui_headless_beeps();
    EXPECT_EQ(run((std::string(k.keys) + "q<Esc>").c_str()), 1);
    EXPECT_EQ(ui_headless_beeps() - before, k.beeps);
    EXPECT_EQ(ui_headless_keys_left(), 0u);
    EXPECT_EQ(read_file(work), "");   // nothing changed: the work file stays empty
  }
}

}  // namespace
