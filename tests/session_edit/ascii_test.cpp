// ASCII rule files in-process: reading single lines (legal, illegal,
// over-long, with NUL, CR and national bytes), merging with its repairs,
// and writing the user-added rules crash-safely.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "edit_fixture.h"

namespace {

// Opens a file of the given bytes for parse_ascii_line.
struct LineFile {
  FilePtr f;
  LineFile(const TempDir &dir, const std::string &bytes) {
    const std::string path = dir.file("lines.txt");
    write_file(path, bytes);
    f.reset(std::fopen(path.c_str(), "rb"));
  }
};

const std::vector<FixtureRule> kRules = {
    {"at least", 'L', "is", "Use at least."},
    {"the the", '5', "!", "Repeated word."},
    {"very unique", 'L', "-f", "Unique is absolute."},
};

}  // namespace

// ---------------------------------------------------------------------------
// One line
// ---------------------------------------------------------------------------

TEST_F(EditTest, ParseOneLine) {
  load({});
  struct Case {
    std::string bytes;     // the whole file
    int rc;
    std::string pattern;   // rc 1: the edit slot afterwards
    char cls;
    int flags;
    std::string advice;    // rc 0: the line as the message shows it
  };
  const std::string p299(299, 'p'), a208(208, 'a');
  const Case cases[] = {
      {"at least\\Lis\\Use at least.\r\n", 1, "at least", 'L', 0xF3, "Use at least."},
      {"p\\7!:-i\\adv\r\n", 1, "p", '7', 0x99, "adv"},
      {"p\\7xyz\\adv\n", 1, "p", '7', 0xF7, "adv"},          // unknown flags ignored
      {"p\\Li\\last line without LF", 1, "p", 'L', 0xF1, "last line without LF"},
      {std::string("fo\0o\\Li\\ad\0vice\n", 16), 1, "fo", 'L', 0xF1, "ad"},   // NUL ends a field
      {"p\\Li\\adv\rice\n", 1, "p", 'L', 0xF1, "adv"},       // and so does a lone CR the advice
      {"caf\x82 \x90t\x82\\Li\\Caf\x82.\n", 1, "caf\x82 \x90t\x82", 'L', 0xF1, "Caf\x82."},
      {p299 + "\\L\\" + a208 + "\r\n", 1, p299, 'L', 0xF7, a208},   // 510 characters
      {"foo\\L\\\n", 0, "", 0, 0, "foo\\L\\"},
      {"foo\\L\\\r\n", 0, "", 0, 0, "foo\\L\\"},
      {"foo\n", 0, "", 0, 0, "foo"},
      {"\\L\\text\n", 0, "", 0, 0, "\\L\\text"},
      {"foo\\Lis\n", 0, "", 0, 0, "foo\\Lis"},
      {"\n", 0, "", 0, 0, ""},
      {"p\\Li\\See \xF5 3.\n", 0, "", 0, 0, "p\\Li\\See \xF5 3."},   // no room in a work file
      {"p\\Li\\See \xFF 3.\n", 0, "", 0, 0, "p\\Li\\See \xFF 3."},
      {std::string(300, 'p') + "\\L\\x\n", 0, "", 0, 0, std::string(300, 'p').substr(0, 72)},
      {"p\\L\\" + std::string(300, 'x') + "\n", 0, "", 0, 0, "p\\L\\" + std::string(68, 'x')},
      {p299 + "\\L\\" + a208 + "a\n", 0, "", 0, 0, p299.substr(0, 72)},   // 511 characters
      {"", -1, "", 0, 0, ""},
  };
  for (const Case &c : cases) {
    shots.clear();
    if (c.rc == 0) keys("<F1><Esc>");
    LineFile lf(dir, c.bytes);
    prepare_new_rule();
    ASSERT_EQ(parse_ascii_line(lf.f.get()), c.rc) << c.bytes;
    const RuleEntry &slot = rules_edit_slot();
    if (c.rc == 1) {
      EXPECT_EQ(slot.pattern, g_store.pattern_buf.data());
      EXPECT_EQ(std::string(slot.pattern), c.pattern) << c.bytes;
      EXPECT_EQ(slot.cls, c.cls) << c.bytes;
      EXPECT_EQ(slot.flags, c.flags) << c.bytes;
      EXPECT_EQ(std::string(slot.advice), c.advice) << c.bytes;
      EXPECT_TRUE(shots.empty());
    } else if (c.rc == 0) {
      ASSERT_EQ(shots.size(), 1u) << c.bytes;
      EXPECT_EQ(line1(shots[0]), "Illegal rule will be skipped and not merged.");
      EXPECT_EQ(line2(shots[0]), c.advice) << c.bytes;
      // Nothing of the refused line reached the edit slot.
      EXPECT_STREQ(slot.pattern, "");
      EXPECT_STREQ(slot.advice, "");
    }
  }
}

TEST_F(EditTest, EveryLineStaysOneLine) {
  load({});
  // If the reader split the long line, its rest would look like a rule;
  // the NUL and the CR must not start new lines either.
  std::string longline = "first\\L\\" + std::string(600, 'a') + "rest rule\\L\\Looks like a rule.";
  longline += std::string(2000 - longline.size(), 'z');
  const std::string file = longline + "\n" + std::string("nul\\L\\x\0y\\Lz\\w\n", 15) +
                           "cr\\L\\one\rtwo\\L\\three\n" + "good\\L\\Good.\n";
  keys("<F1><Esc>");
  LineFile lf(dir, file);
  std::vector<std::string> got;
  for (int k = 0; k < 6; ++k) {
    prepare_new_rule();
    const int rc = parse_ascii_line(lf.f.get());
    got.push_back(std::to_string(rc) + (rc == 1 ? std::string(" ") + rules_edit_slot().pattern +
                                                      "/" + rules_edit_slot().advice
                                                : ""));
    if (rc < 0) break;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0", "1 nul/x", "1 cr/one", "1 good/Good.", "-1"}));
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(line2(shots[0]).substr(0, 12), "first\\L\\aaaa");
}

// ---------------------------------------------------------------------------
// Merging
// ---------------------------------------------------------------------------

TEST_F(EditTest, MergeRepairsAndInserts) {
  load(kRules);
  const std::string path = dir.file("merge.txt");
  write_file(path,
             "at least\\Lis\\Use at least.\r\n"        // a duplicate: keep only the new copy
             "foo\\L\\\r\n"                            // illegal
             "odd rule\\~i\\Class tilde.\r\n"          // invalid class
             "5\\L\\Bad pattern.\r\n"                  // invalid, left so
             "hidden one\\L!f\\Hidden.\r\n"
             "Mr.Smith said\\5\\Fine.\r\n"
             "tidy rule\\L\\Bad [advice].\r\n");       // invalid, repaired
  keys((path + "<Enter>").c_str());
  keys("n");                                              // the duplicate question
  keys("<F1><Esc>");                                      // illegal line
  keys("<F1><Esc>");                                      // invalid class
  keys("<F1><Esc><Esc><F1><Esc>");                        // "5": message, editor, left intact
  keys("<F1><Esc><Down><Enter><Ctrl-L>Good advice.<F10><F10>");
  EXPECT_EQ(merge_ascii_rules(), 1);
  EXPECT_EQ(ui_headless_keys_left(), 0u);

  ASSERT_EQ(shots.size(), 5u);
  EXPECT_EQ(shots[0].rows[2].substr(27, 27), "Merge ASCII Rule Dictionary");
  EXPECT_TRUE(attr_is(shots[0], 2, 27, 27, 'H'));
  EXPECT_EQ(line1(shots[0]), "Illegal rule will be skipped and not merged.");
  EXPECT_EQ(line2(shots[0]), "foo\\L\\");
  EXPECT_EQ(line1(shots[1]), "Merged rule has invalid rule class.");
  EXPECT_EQ(line2(shots[1]), "Assigned to Rule Class Wordy.");
  EXPECT_EQ(line1(shots[2]), "If first token of a rule doesn't begin with the letters");
  EXPECT_EQ(shots[2].rows[14].substr(2, 7), "Patter5");
  EXPECT_EQ(line1(shots[3]), "You've left an invalid rule intact!");
  EXPECT_EQ(line2(shots[3]), "It should be fixed some time!");
  EXPECT_EQ(line1(shots[4]), "Invalid advice. You may not use");

  EXPECT_EQ(store_lines(), (std::vector<std::string>{
                               "5\\L:-=+isf\\Bad pattern.",
                               "at least\\L:-=+is\\Use at least.",
                               "-at least\\L-=+is\\Use at least.",
                               "hidden one\\L!:-=+f\\Hidden.",
                               "mr. smith said\\5:-=+isf\\Fine.",
                               "odd rule\\L:-=+i\\Class tilde.",
                               "the the\\5!-=+isf\\Repeated word.",
                               "tidy rule\\L:-=+isf\\Good advice.",
                               "very unique\\L-f\\Unique is absolute.",
                           }));
  // Merged rules are selected and modified, hidden or not.
  for (int i : {0, 1, 3, 4, 5, 7}) EXPECT_EQ(rules_entry(i).state, STATE_SELECTED | STATE_MODIFIED) << i;
  EXPECT_EQ(g_store.current, 7);
  EXPECT_EQ(g_store.changes_made, 1);
}

TEST_F(EditTest, MergeSkipsAnInvalidRuleNoDictionaryCouldHold) {
  // Left invalid, a rule of 17 tokens or of none would make the compile at
  // Quit fail: it is skipped as an illegal line instead of merged.
  load(kRules);
  const std::string path = dir.file("bad.txt");
  // A leading 0xF6 would be stored as the TAB that starts a class line.
  write_file(path, "a b c d e f g h i j k l m n o p q\\L\\Many.\r\n5\\L\\Bad.\r\n"
                   "\xF6x y\\L\\Tab.\r\n");
  keys((path + "<Enter>").c_str());
  keys("<Esc><Esc><F1><Esc>");                             // 17 tokens, left so
  keys("<Esc><Enter><Ctrl-L><F10><Esc>y<F1><Esc>");         // "5", emptied, abandoned
  keys("<Esc><Esc><F1><Esc>");                             // leading 0xF6, left so
  EXPECT_EQ(merge_ascii_rules(), 1);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(line1(shots[0]), "Illegal rule will be skipped and not merged.");
  EXPECT_EQ(line2(shots[0]), "a b c d e f g h i j k l m n o p q");
  EXPECT_EQ(line1(shots[1]), "Illegal rule will be skipped and not merged.");
  EXPECT_EQ(line2(shots[1]), "");
  EXPECT_EQ(line1(shots[2]), "Illegal rule will be skipped and not merged.");
  EXPECT_EQ(line2(shots[2]), "\xF6x y");
  EXPECT_EQ(g_store.last, 2);
}

TEST_F(EditTest, MergeShowsProgressEvery25Rules) {
  load(kRules);
  std::string file;
  for (int k = 1; k <= 60; ++k)
    file += "w" + std::to_string(100 + k) + " x\\" + (k % 25 == 1 ? "~" : "L") + "\\A.\r\n";
  const std::string path = dir.file("sixty.txt");
  write_file(path, file);
  keys((path + "<Enter><F1><Esc><F1><Esc><F1><Esc>").c_str());
  EXPECT_EQ(merge_ascii_rules(), 1);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(trim(shots[0].rows[22]), "0 rules read");
  EXPECT_EQ(trim(shots[1].rows[22]), "25 rules read");
  EXPECT_EQ(trim(shots[2].rows[22]), "50 rules read");
  EXPECT_EQ(g_store.last, 62);
}

TEST_F(EditTest, MergeOfAMissingFileThenEsc) {
  load(kRules);
  const std::string folder = dir.subdir("folder");
  keys(("nosuch.txt<Enter><F1><Esc>" + folder + "<Enter><F1><Esc><Esc>").c_str());
  EXPECT_EQ(merge_ascii_rules(), 0);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(line1(shots[0]), "File not found. Try again, or press <Esc> to CANCEL");
  EXPECT_EQ(line2(shots[0]), "nosuch.txt");
  EXPECT_EQ(line1(shots[1]), "File not found. Try again, or press <Esc> to CANCEL");
  EXPECT_EQ(g_store.changes_made, 0);
  EXPECT_EQ(g_store.last, 2);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

namespace {

const std::vector<FixtureRule> kUserRules = {
    {"at least", 'L', ":is", "Use at least."},
    {"the the", '5', "", "Repeated word."},
    {"very unique", 'L', ":-f", "Unique."},
    {"zany one", 'L', ":!", "Hidden user rule."},
};

}  // namespace

TEST_F(EditTest, WriteUserRulesOfTheSelectionThenMergeThemBack) {
  load(kUserRules);
  const std::string out = dir.file("mine.txt");
  write_file(out, "an old file, replaced\r\n");
  keys((out + "<Enter>").c_str());
  write_user_rules();
  // The hidden user rule is not selected at first; ':' is never written.
  EXPECT_EQ(read_file(out), "at least\\L-=+is\\Use at least.\r\nvery unique\\L-f\\Unique.\r\n");

  select_user_added();
  keys((out + "<Enter>").c_str());
  write_user_rules();
  EXPECT_EQ(read_file(out),
            "at least\\L-=+is\\Use at least.\r\n"
            "very unique\\L-f\\Unique.\r\n"
            "zany one\\L!-=+isf\\Hidden user rule.\r\n");
  EXPECT_TRUE(shots.empty());
  const std::vector<std::string> written = {
      "at least\\L:-=+is\\Use at least.",
      "very unique\\L:-f\\Unique.",
      "zany one\\L!:-=+isf\\Hidden user rule.",
  };
  std::vector<std::string> before;
  for (const std::string &l : store_lines())
    if (l.find(":") != std::string::npos) before.push_back(l);
  EXPECT_EQ(before, written);

  // Into a fresh store: the same rules come back.
  load({});
  keys((out + "<Enter>").c_str());
  EXPECT_EQ(merge_ascii_rules(), 1);
  EXPECT_EQ(store_lines(), written);
}

TEST_F(EditTest, WriteToANameThatCannotBeCreated) {
  load(kUserRules);
  const std::string folder = dir.subdir("folder");
  const std::string locked = dir.file("locked.txt");
  write_file(locked, "keep me\r\n");
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  keys((folder + "<Enter><F1><Esc>" + locked + "<Enter><F1><Esc><Esc>").c_str());
  write_user_rules();
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  ASSERT_EQ(shots.size(), 2u);
  for (const Shot &s : shots) {
    EXPECT_EQ(line1(s), "Unable to create a file with that name.");
    EXPECT_EQ(line2(s), "Try again, or press <Esc> to cancel.");
  }
  EXPECT_EQ(read_file(locked), "keep me\r\n");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // No temporary file is left beside either name, nor in the folder.
  for (const std::string &d : {dir.str(), folder})
    for (const auto &e : std::filesystem::directory_iterator(d))
      EXPECT_EQ(e.path().extension(), e.path().filename() == "locked.txt" ? ".txt" : "")
          << e.path();
}

TEST_F(EditTest, AFailedWriteKeepsTheOldFile) {
  // A file-size limit far below the rules: with few rules the write fails
  // only when the file is flushed at the end, with many while writing.
  // Either way the old file must stay whole and the user be told.
  for (int count : {20, 200}) {
    std::vector<std::string> patterns;
    for (int i = 0; i < count; ++i) patterns.push_back("user" + std::to_string(1000 + i) + " rule");
    std::vector<FixtureRule> rules;
    for (const std::string &p : patterns) rules.push_back({p.c_str(), 'L', ":", "Some advice text."});
    load(rules);
    const std::string out = dir.file("out.txt");
    write_file(out, "the old contents\r\n");
    shots.clear();
    keys((out + "<Enter><F1><Esc><Esc>").c_str());
    auto write_under_limit = [&] {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{100, 100};
      setrlimit(RLIMIT_FSIZE, &lim);
      write_user_rules();
      const bool ok = shots.size() == 1 &&
                      line1(shots[0]) == "Unable to create a file with that name." &&
                      read_file(out) == "the old contents\r\n" &&
                      !std::filesystem::exists(out + ".new");
      _exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(write_under_limit(), ::testing::ExitedWithCode(0), "") << count << " rules";
  }
}
