// The rule store and the session loop in process, checked against what
// they must read, write and return: work files written byte by byte here
// (the codec is not used to make them), the store order on pairs of rules,
// the help topics of the main screen's keys, and the result and work file
// of every way out of a session.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "session/session.h"
#include "support/scratch.h"
#include "ui/headless.h"

namespace {

// ---------------------------------------------------------------------------
// Work-file bytes, written here by hand
// ---------------------------------------------------------------------------

// The stored form of a rule line: every body byte XOR 0xFF, then a raw LF.
std::string stored(const std::string &body) {
  std::string s = body;
  for (char &c : s) c = static_cast<char>(~static_cast<unsigned char>(c));
  return s + "\n";
}

// The 79 class lines a save writes, '0'..'~', with the given names.
std::string saved_class_lines(const std::vector<std::pair<char, std::string>> &names) {
  std::string s;
  for (int c = '0'; c <= '~'; ++c) {
    s += "\tC";
    s += static_cast<char>(c);
    s += "\\";
    for (const auto &n : names)
      if (n.first == c) s += n.second;
    s += "\n";
  }
  return s;
}

// The help requests made while a test runs.
std::vector<std::pair<std::string, std::string>> &help_requests() {
  static std::vector<std::pair<std::string, std::string>> r;
  return r;
}
void record_help(const char *t1, const char *t2) {
  help_requests().emplace_back(t1 ? t1 : "", t2 ? t2 : "");
}

// The number of keys in a script.
int key_count(const std::string &script) {
  std::basic_string<KeyCode> codes;
  std::string error;
  EXPECT_TRUE(kbd_parse_keys(script, codes, error)) << error;
  return static_cast<int>(codes.size());
}

// A fresh headless screen with the help requests recorded.
void fresh_screen() {
  ui_headless_start();
  scr_init(0);
  scr_set_margins(0, 79);
  find_text_reset();
  help_requests().clear();
  ui_set_help_hooks(record_help, nullptr);
}

class StoreChecks : public ::testing::Test {
 protected:
  TempDir dir;
  std::string sorted = dir.file("lx51us.l5u"), work = dir.file("lx51us.l5t");

  void SetUp() override { fresh_screen(); }
  void TearDown() override {
    if (g_store.work_file) rules_save(1);
    ui_set_help_hooks(nullptr, nullptr);
  }
  int load(const std::string &bytes) {
    write_file(sorted, bytes);
    return rules_load(sorted.c_str(), work.c_str());
  }
};

// ---------------------------------------------------------------------------
// Loading and saving
// ---------------------------------------------------------------------------

TEST_F(StoreChecks, SavedWorkFileHoldsEveryClassAndTheCanonicalRuleLines) {
  // Class lines that stop before class '~': the first other line is the
  // first rule.  A class byte beyond slot 79 is ignored and does not end
  // the class lines; a trailing CR is not part of the name.
  const std::string file = std::string("\tC0\\Ignored phrases\n") + "\tC5\\Grammar\r\n" +
                           "\tC\x85\\Out of range\n" + "\tCL\\Wordy\n" +
                           stored("at least\\0\\") +                  // no flags: all of them
                           stored("whom\\L!\\Hidden.") +              // hidden alone
                           stored("which\\Lfi\\F then i.") +
                           stored("that\\Ls-+=\\Marks.") +
                           stored("not a rule") +                     // no '\': dropped
                           stored("mine\\L:xi\\User, odd char.") +    // unknown 'x' ignored
                           stored("gone\\L\\Removed later.") +
                           stored("back slash\\L=\\Keeps \\ inside.");
  ASSERT_EQ(load(file), 1);
  EXPECT_FALSE(std::filesystem::exists(sorted)) << "the sorted work file is deleted after loading";

  ASSERT_EQ(g_store.last, 6);
  EXPECT_EQ(g_store.current, 0);
  EXPECT_EQ(g_store.changes_made, 0);
  struct Loaded {
    const char *pattern;
    const char *advice;
    char cls;
    int flags;
    int state;
  };
  const Loaded want[] = {
      {"at least", "", '0', 0x77, STATE_SELECTED},
      {"whom", "Hidden.", 'L', 0x7F, 0},
      {"which", "F then i.", 'L', 0x75, STATE_SELECTED},
      {"that", "Marks.", 'L', 0x72, STATE_SELECTED},
      {"mine", "User, odd char.", 'L', 0xF1, STATE_SELECTED},
      {"gone", "Removed later.", 'L', 0x77, STATE_SELECTED},
      {"back slash", "Keeps \\ inside.", 'L', 0x27, STATE_SELECTED},
  };
  for (int i = 0; i <= g_store.last; ++i) {
    SCOPED_TRACE(i);
    const RuleEntry &e = rules_entry(i);
    const Loaded &w = want[i];
    EXPECT_STREQ(e.pattern, w.pattern);
    EXPECT_STREQ(e.advice, w.advice);
    EXPECT_EQ(e.cls, w.cls);
    EXPECT_EQ(e.flags, w.flags);
    EXPECT_EQ(e.state, w.state);
  }
  EXPECT_STREQ(rules_class_name('5'), "Grammar");
  EXPECT_STREQ(rules_class_name('7'), "");

  // Removing "gone" moves the cursor to the next visible rule.
  g_store.current = 5;
  remove_rule();
  EXPECT_EQ(g_store.current, 6);
  EXPECT_EQ(g_store.changes_made, 1);

  ASSERT_EQ(rules_save(0), 1);
  const std::string expected =
      saved_class_lines({{'0', "Ignored phrases"}, {'5', "Grammar"}, {'L', "Wordy"}}) +
      stored("at least\\0-=+isf\\") + stored("whom\\L!-=+isf\\Hidden.") +
      stored("which\\L-=+if\\F then i.") + stored("that\\L-=+s\\Marks.") +
      stored("mine\\L:-=+i\\User, odd char.") + stored("back slash\\L=isf\\Keeps \\ inside.");
  EXPECT_EQ(read_file(work), expected);
}

TEST_F(StoreChecks, ClassLinesEndAfterClassTilde) {
  // After the line of class '~' every line is a rule line: a class line
  // there is read complemented, has no '\' and is no rule.
  ASSERT_EQ(load("\tC~\\Last\n\tC5\\Late\n" + stored("x\\L\\X.")), 1);
  EXPECT_EQ(g_store.last, 0);
  EXPECT_STREQ(rules_class_name('~'), "Last");
  EXPECT_STREQ(rules_class_name('5'), "");
  ASSERT_EQ(rules_save(0), 1);
  EXPECT_EQ(read_file(work), saved_class_lines({{'~', "Last"}}) + stored("x\\L-=+isf\\X."));
}

TEST_F(StoreChecks, NoRulesAndNoSelectedRules) {
  struct Case {
    const char *what;
    std::string file;
    int last, current;
  };
  const Case cases[] = {
      {"an empty file", "", -1, 0},
      {"class lines only", "\tC0\\Ignored\n\tC~\\\n", -1, 0},
      {"only hidden rules: current is one past the last", stored("a\\L!\\A.") + stored("b\\L!\\B."), 1,
       2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ASSERT_EQ(load(k.file), 1);
    EXPECT_EQ(g_store.last, k.last);
    EXPECT_EQ(g_store.current, k.current);
    ASSERT_EQ(rules_save(1), 1);
    EXPECT_EQ(read_file(work), "") << "abandoning leaves the work file empty";
  }
}

TEST_F(StoreChecks, LoadFailsWithoutTheSortedWorkFile) {
  EXPECT_EQ(rules_load(dir.file("missing.l5u").c_str(), work.c_str()), 0);
}

// ---------------------------------------------------------------------------
// Store order
// ---------------------------------------------------------------------------

TEST(StoreOrderChecks, PairsOfRules) {
  struct Case {
    const char *a;
    char a_cls;
    int a_flags;
    const char *b;
    char b_cls;
    int b_flags;
    int sign;   // of rules_compare(a, b)
  };
  const Case cases[] = {
      // Bytes compare unsigned: 0x85 comes after 'z'.
      {"zebra", 'L', 0x77, "\x85 la carte", 'L', 0x77, -1},
      {"a\x85", 'L', 0x77, "az", 'L', 0x77, 1},
      // The first token ends at a space or at the end.
      {"at", 'L', 0x77, "ate", 'L', 0x77, -1},
      {"at x", 'L', 0x77, "ate", 'L', 0x77, -1},
      {"ate", 'L', 0x77, "at x", 'L', 0x77, 1},
      // Equal first tokens: class '0', then hidden, then more tokens, then
      // the rests byte by byte.
      {"at least", 'L', 0x77, "at least", '0', 0x77, 1},
      {"at x", '0', 0x77, "at y", 'L', 0x7F, -1},
      {"at least", 'L', 0x7F, "at least", 'L', 0x77, -1},
      {"at least", 'L', 0x77, "at", 'L', 0x77, -1},
      {"at", 'L', 0x77, "at once more", 'L', 0x77, 1},
      {"at last", 'L', 0x77, "at least", 'L', 0x77, -1},
      {"at least", 'L', 0x77, "at last", 'L', 0x77, 1},
      // Duplicates.
      {"about", 'L', 0x77, "about", '5', 0xFF, 0},
      {"about", '0', 0x77, "about", 'L', 0x7F, 0},
      {"the the", '5', 0x77, "the the", 'L', 0xF4, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.a) + " / " + k.b);
    RuleEntry a, b;
    a.pattern = const_cast<char *>(k.a);
    b.pattern = const_cast<char *>(k.b);
    a.advice = b.advice = const_cast<char *>("");
    a.cls = k.a_cls;
    b.cls = k.b_cls;
    a.flags = static_cast<std::uint8_t>(k.a_flags);
    b.flags = static_cast<std::uint8_t>(k.b_flags);
    const int r = rules_compare(a, b);
    EXPECT_EQ((r > 0) - (r < 0), k.sign);
  }
}

TEST(StoreOrderChecks, TokensInARest) {
  const std::pair<const char *, int> cases[] = {
      {"", 0}, {" ", 0}, {"a", 1}, {" least", 1}, {" a b c", 3}, {"  a", 2},
  };
  for (const auto &[text, n] : cases) EXPECT_EQ(rules_token_count(text), n) << '"' << text << '"';
}

// ---------------------------------------------------------------------------
// The session loop
// ---------------------------------------------------------------------------

class LoopChecks : public StoreChecks {
 protected:
  // Three rules and a class name, as the sorter leaves them.
  void SetUp() override {
    StoreChecks::SetUp();
    write_file(sorted, std::string("\tCL\\Wordy\n") + stored("alpha\\L-=+isf\\A.") +
                           stored("beta\\L-=+isf\\B.") + stored("gamma\\L-=+isf\\C."));
  }
  int run(const std::string &keys) {
    EXPECT_EQ(ui_headless_push_keys(keys), 0) << keys;
    const char *argv[] = {"rulesmith", nullptr};
    return run_session(1, const_cast<char **>(argv), sorted.c_str(), work.c_str());
  }
};

TEST_F(LoopChecks, HelpKeysAndAbout) {
  using Topics = std::pair<std::string, std::string>;
  const Topics main_screen{"Rulesmith Main Screen", "Rulesmith Menu Bar"};
  struct Case {
    const char *keys;   // before "q" and the key that closes its message
    std::vector<Topics> topics;
    int beeps;
  };
  const Case cases[] = {
      {"?", {main_screen}, 0},
      {"h", {main_screen}, 0},
      {"<Ctrl-G>", {main_screen}, 0},
      {"<F1>", {main_screen}, 0},
      {"<Alt-F><Up><Enter>", {{"About the Rulesmith", ""}}, 0},   // Up wraps to the last item
      {"H", {}, 1},                                                // not folded: the bell
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.keys);
    fresh_screen();
    SetUp();
    const int beeps = ui_headless_beeps();
    EXPECT_EQ(run(std::string(k.keys) + "qx"), 1);
    EXPECT_EQ(help_requests(), k.topics);
    EXPECT_EQ(ui_headless_beeps() - beeps, k.beeps);
    EXPECT_EQ(ui_headless_keys_left(), 0u);
  }
}

TEST_F(LoopChecks, EveryWayOutAndWhatItLeaves) {
  const std::string remove = "<Alt-E><Up><Enter>", cancel = "<Alt-F><Down><Enter>";
  const std::string saved = saved_class_lines({{'L', "Wordy"}}) + stored("beta\\L-=+isf\\B.") +
                            stored("gamma\\L-=+isf\\C.");
  struct Case {
    const char *what;
    std::string keys;
    int result;
    std::string work_file;
  };
  const Case cases[] = {
      {"quit at once: the message, then nothing to compile", "qx", 1, ""},
      {"Esc, No: the session goes on", "<Esc>nqx", 1, ""},
      {"Esc, Yes without changes is Quit", "<Esc>yx", 1, ""},
      {"Esc, Yes after a removal is Quit", remove + "<Esc>y", 0, saved},
      {"quit after a removal", remove + "q", 0, saved},
      {"cancel without changes asks nothing", cancel, 1, ""},
      {"cancel after a removal: No goes on, Yes abandons", remove + cancel + "n" + cancel + "y", 1,
       ""},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    fresh_screen();
    SetUp();
    EXPECT_EQ(run(k.keys), k.result);
    EXPECT_EQ(ui_headless_keys_left(), 0u) << "the session ended at the last key";
    EXPECT_EQ(ui_headless_reads(), key_count(k.keys)) << "no key read beyond the script";
    EXPECT_EQ(read_file(work), k.work_file);
  }
}

}  // namespace
