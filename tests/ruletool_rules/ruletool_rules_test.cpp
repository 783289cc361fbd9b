// ruletool check-rules and ruletool merge end to end: the real binary on
// small ASCII rule files, and dictionaries compared byte for byte with
// ruletool's compile of the rules a merge should have produced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/rulesmith_run.h"

namespace fs = std::filesystem;

namespace {

// What one run of ruletool left.
struct ToolRun {
  int status = -1;        // exit status, -1 for a signal
  std::string out, err;   // stdout and stderr
};

// Runs ruletool with args in cwd, its scratch folders under tmp; its output
// is kept outside cwd, so cwd holds only what ruletool left there.  A
// file-size limit (bytes, 0 for none) stands for a full disk.
ToolRun ruletool(const fs::path &cwd, const std::vector<std::string> &args, const fs::path &tmp,
                 long file_size_limit = 0) {
  TempDir logs;
  const std::string out = logs.file("out"), err = logs.file("err");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    setenv("TMPDIR", tmp.c_str(), 1);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(o, 1);
    dup2(e, 2);
    dup2(in, 0);
    if (file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);   // writes past the limit fail instead
      const rlimit lim{static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(121);
    }
    std::vector<char *> argv{const_cast<char *>(RULETOOL_BIN)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(RULETOOL_BIN, argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(out), read_file(err)};
}

// A session writes every class '0'..'~', so a merged dictionary defines all
// 79; so does this list.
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

class RuletoolRules : public ::testing::Test {
 protected:
  TempDir dir;    // the working folder: the dictionary and the rule files
  TempDir tmp;    // TMPDIR of the runs
  fs::path dict() const { return dir.path / "lx51us.rul"; }

  ToolRun run(const std::vector<std::string> &args, long file_size_limit = 0) {
    return ruletool(dir.path, args, tmp.path, file_size_limit);
  }
  void make_dictionary(const std::string &rules = kRules) {
    ASSERT_TRUE(compile_rules(RULETOOL_BIN, dict(), rules, kClasses));
  }
  std::string expected_dictionary(const std::string &rules) {
    TempDir other;
    const fs::path d = other.path / "want.rul";
    EXPECT_TRUE(compile_rules(RULETOOL_BIN, d, rules, kClasses)) << rules;
    return read_file(d);
  }
  // A merge compiles once more than ruletool did; apart from the revision
  // the bytes are ruletool's.
  static ::testing::AssertionResult compiled_as(std::string got, std::string want) {
    if (got.size() <= kRevisionAt + 1 || want.size() <= kRevisionAt + 1)
      return ::testing::AssertionFailure() << "too short";
    if (got[kRevisionAt] != 2 || got[kRevisionAt + 1] != 0)
      return ::testing::AssertionFailure() << "revision is not 2";
    got[kRevisionAt] = want[kRevisionAt] = 0;
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                         << ", first difference at byte " << i;
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// check-rules
// ---------------------------------------------------------------------------

TEST_F(RuletoolRules, CheckRulesPrintsEachFailingLineWithTheEditorsMessage) {
  const std::string longline = "long\\L\\" + std::string(1993, 'a');   // 2,000 characters
  write_file(dir.path / "house.txt",
             "at least\\Lis\\Use at least.\r\n"                 // 1 fine
             "foo\\L\\\r\n"                                     // 2 no advice
             "odd rule\\~i\\Class tilde.\r\n"                   // 3 class '~'
             "5\\L\\Bad pattern.\r\n"                           // 4 second-token rule
             "good @=Nx\\L\\Bad at-token.\r\n"                  // 5
             "tidy rule\\L\\Bad [advice].\r\n"                  // 6
             "\r\n"                                             // 7 empty line
             + longline + "\r\n"                                // 8 over-long, skipped whole
             "a b c d e f g h i j k l m n o p\\L\\Many.\n"      // 9 sixteen tokens
             "x y\\}\\[both]\n"                                 // 10 class and advice
             + std::string("no\0sep\rmore\n", 12) +             // 11 NUL shown, CR ends the shown part
             "  Its   THE \\L\\Untidy but valid.\n"             // 12
             + std::string("nul\\L\\x\0y\n", 10) +              // 13 NUL ends the advice: valid
             "caf\x82 \x90t\x82\\Li\\Caf\x82.\n"                // 14 national letters
             "@<12> x\\L\\At-token first.");                    // 15 no final line end
  const ToolRun r = run({"check-rules", "house.txt"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "house.txt:2: Illegal rule will be skipped and not merged.\n    foo\\L\\\n"
            "house.txt:3: Merged rule has invalid rule class. Assigned to Rule Class Wordy.\n"
            "    odd rule\\~i\\Class tilde.\n"
            "house.txt:4: If first token of a rule doesn't begin with the letters 'a' to 'z', "
            "then the second token MUST start with 'a' to 'z'.\n    5\\L\\Bad pattern.\n"
            "house.txt:5: @=Nx is an invalid rule.\n    good @=Nx\\L\\Bad at-token.\n"
            "house.txt:6: Invalid advice. You may not use <,>,[, or ] in the advice.\n"
            "    tidy rule\\L\\Bad [advice].\n"
            "house.txt:7: Illegal rule will be skipped and not merged.\n    \n"
            "house.txt:8: Illegal rule will be skipped and not merged.\n    " + longline.substr(0, 510) + "\n"
            "house.txt:9: Each rule may have at most 15 \"tokens.\" Please shorten the rule.\n"
            "    a b c d e f g h i j k l m n o p\\L\\Many.\n"
            "house.txt:10: Merged rule has invalid rule class. Assigned to Rule Class Wordy.\n"
            "    x y\\}\\[both]\n"
            "house.txt:10: Invalid advice. You may not use <,>,[, or ] in the advice.\n"
            "    x y\\}\\[both]\n"
            "house.txt:11: Illegal rule will be skipped and not merged.\n    no^@sep\n"
            "house.txt: 10 lines fail\n");
}

TEST_F(RuletoolRules, CheckRulesStatus) {
  write_file(dir.path / "good.txt", "at least\\Lis\\Use at least.\r\nthe the\\5!\\Repeated word.\r\n");
  write_file(dir.path / "empty.txt", "");
  fs::create_directory(dir.path / "folder");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"check-rules", "good.txt"}, 0, "good.txt: 2 rules, all valid\n", ""},
      {{"check-rules", "empty.txt"}, 0, "empty.txt: 0 rules, all valid\n", ""},
      {{"check-rules", "nosuch.txt"}, 2, "", "ruletool: nosuch.txt: cannot open\n"},
      {{"check-rules", "folder"}, 2, "", "ruletool: folder: cannot open\n"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"check-rules"}, {"check-rules", "a", "b"}, {"merge", "lx51us.rul"},
           {"merge", "lx51us.rul", "a", "b"}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
  }
}

// Every rule of the sample installation passes the editor's checks, so a
// user who opens one in the editor can accept it unchanged.
TEST_F(RuletoolRules, SampleRulesPassTheEditorsChecks) {
  const ToolRun r = run({"check-rules", SAMPLE_RULES});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("all valid"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// merge
// ---------------------------------------------------------------------------

TEST_F(RuletoolRules, MergeInsertsWithTheSessionsDuplicateRule) {
  const std::string merged =
      "at least\\Lis\\Use at least instead.\r\n"   // a rule of the dictionary has it
      "New  One\\5f\\Brand new.\r\n"
      "new one\\L\\Second copy.\r\n"               // an earlier line has it
      "the the\\5\\Not hidden.\r\n";               // differs from the hidden one
  struct Case {
    const char *option;   // nullptr: none
    std::string summary;
    std::string rules;    // what the dictionary then holds
  };
  const Case cases[] = {
      {nullptr, "lx51us.rul: 4 rules merged (2 duplicates kept), 7 rules, revision 2\n",
       kRules + "at least\\L:is\\Use at least instead.\n" "new one\\5:f\\Brand new.\n"
                "new one\\L:\\Second copy.\n" "the the\\5:\\Not hidden.\n"},
      {"--keep-duplicates", "lx51us.rul: 4 rules merged (2 duplicates kept), 7 rules, revision 2\n",
       kRules + "at least\\L:is\\Use at least instead.\n" "new one\\5:f\\Brand new.\n"
                "new one\\L:\\Second copy.\n" "the the\\5:\\Not hidden.\n"},
      // The first older copy goes, as after N to the session's question.
      {"--replace-duplicates", "lx51us.rul: 4 rules merged (2 duplicates replaced), 5 rules, revision 2\n",
       "the the\\5!\\Repeated word.\n" "very unique\\L-f\\Unique is absolute.\n"
       "at least\\L:is\\Use at least instead.\n" "new one\\L:\\Second copy.\n"
       "the the\\5:\\Not hidden.\n"},
  };
  for (const Case &c : cases) {
    make_dictionary();
    write_file(dir.path / "house.txt", merged);
    write_file(dir.path / "lxv.dic", "derived from the old dictionary");
    std::vector<std::string> args = {"merge", "lx51us.rul", "house.txt"};
    if (c.option) args.insert(args.begin() + 1, c.option);   // options go anywhere
    const ToolRun r = run(args);
    const char *name = c.option ? c.option : "(none)";
    EXPECT_EQ(r.status, 0) << name << r.err;
    EXPECT_EQ(r.out, c.summary) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_TRUE(compiled_as(read_file(dict()), expected_dictionary(c.rules))) << name;
    // The work files and the stale derived file are gone, the scratch folder too.
    EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"house.txt", "lx51us.rul"})) << name;
    EXPECT_TRUE(fs::is_empty(tmp.path)) << name;
    fs::remove(dir.path / "house.txt");
  }
}

TEST_F(RuletoolRules, MergeKeepsTheDictionarysTail) {
  make_dictionary();
  const std::string tail("opaque tail \x00\xFF\n bytes", 21);
  write_file(dict(), read_file(dict()) + tail);
  write_file(dir.path / "house.txt", "quite unique\\L-f\\Unique needs no help.\n");
  const ToolRun r = run({"merge", "lx51us.rul", "house.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(compiled_as(read_file(dict()),
                          expected_dictionary(kRules + "quite unique\\L:-f\\Unique needs no help.\n") + tail));
}

TEST_F(RuletoolRules, ARefusedMergeLeavesTheDictionaryByteForByte) {
  make_dictionary();
  const std::string before = read_file(dict());
  write_file(dir.path / "lxv.dic", "derived");
  write_file(dir.path / "house.txt",
             "fine rule\\L\\Fine.\r\n"
             "foo\\L\\\r\n"
             "5\\L\\Bad pattern.\r\n");
  const ToolRun r = run({"merge", "--replace-duplicates", "lx51us.rul", "house.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "house.txt:2: Illegal rule will be skipped and not merged.\n    foo\\L\\\n"
            "house.txt:3: If first token of a rule doesn't begin with the letters 'a' to 'z', "
            "then the second token MUST start with 'a' to 'z'.\n    5\\L\\Bad pattern.\n"
            "ruletool: lx51us.rul not changed: house.txt: 2 lines fail\n");
  EXPECT_EQ(read_file(dict()), before);
  EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"house.txt", "lx51us.rul", "lxv.dic"}));
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST_F(RuletoolRules, AMergeThatWouldOverfillTheStoreChangesNothing) {
  // 3,498 rules and room for one more: the second new rule does not fit,
  // and the first must not be merged alone.
  auto word = [](int i) { return std::string{'q', static_cast<char>('a' + i / 26), static_cast<char>('a' + i % 26)}; };
  std::string rules;
  for (int i = 0; i < 3498; ++i) rules += word(i / 60) + " " + word(i % 60) + "\\L\\A.\n";
  make_dictionary(rules);
  const std::string before = read_file(dict());
  write_file(dir.path / "house.txt", "one more\\L\\Fits.\ntwo more\\L\\Does not.\n");
  const ToolRun r = run({"merge", "lx51us.rul", "house.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ruletool: lx51us.rul not changed: it cannot hold 2 more rules (3499 at most)\n");
  EXPECT_EQ(read_file(dict()), before);
  EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"house.txt", "lx51us.rul"}));
}

TEST_F(RuletoolRules, AFullDiskLeavesTheDictionaryAsItWas) {
  // 200 rules make the written work file about 10 KB and the new dictionary
  // about 12 KB: the first limit stops the work file, the second the compile.
  std::string house;
  for (int i = 0; i < 200; ++i) house += "user" + std::to_string(1000 + i) + " rule\\L\\Some advice for this rule.\n";
  struct Case {
    long limit;
    std::string err;
  };
  // The dictionary named by its full path: the work file goes beside it.
  const std::string full = dict().string();
  const Case cases[] = {
      {3000, "ruletool: " + full + ": cannot write the work file " + (dir.path / "lx51us.l5t").string() + "\n"},
      {10800, "ruletool: " + full + ": the compile failed (code 3); the dictionary is as it was\n"},
  };
  for (const Case &c : cases) {
    make_dictionary();
    const std::string before = read_file(dict());
    write_file(dir.path / "house.txt", house);
    const ToolRun r = run({"merge", full, "house.txt"}, c.limit);
    EXPECT_EQ(r.status, 2) << c.limit;
    EXPECT_EQ(r.err, c.err) << c.limit;
    EXPECT_EQ(read_file(dict()), before) << c.limit;
    EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"house.txt", "lx51us.rul"})) << c.limit;
    EXPECT_TRUE(fs::is_empty(tmp.path)) << c.limit;
  }
}

TEST_F(RuletoolRules, AMergeIsRefusedWhileASessionHoldsTheWorkFile) {
  make_dictionary();
  const std::string before = read_file(dict());
  // A running session keeps its work file open under an exclusive lock.
  const fs::path work = dir.path / "lx51us.l5t";
  write_file(work, "the session's work");
  const int fd = open(work.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  write_file(dir.path / "house.txt", "fine rule\\L\\Fine.\n");
  const ToolRun r = run({"merge", "lx51us.rul", "house.txt"});
  close(fd);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ruletool: lx51us.rul: cannot write the work file (is rulesmith editing this "
                   "dictionary?) (code 3)\n");
  EXPECT_EQ(read_file(dict()), before);
  EXPECT_EQ(read_file(work), "the session's work");
  EXPECT_TRUE(fs::is_empty(tmp.path));
}

TEST_F(RuletoolRules, MergeTroubleLeavesNoFilesBehind) {
  write_file(dir.path / "house.txt", "fine rule\\L\\Fine.\n");
  write_file(dir.path / "damaged.rul", "not a rule dictionary");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"merge", "nosuch.rul", "house.txt"}, 2, "ruletool: nosuch.rul: cannot open the dictionary (code 2)\n"},
      {{"merge", "damaged.rul", "house.txt"}, 2, "ruletool: damaged.rul: the dictionary is damaged (code 6)\n"},
      {{"merge", "damaged.rul", "nosuch.txt"}, 2, "ruletool: nosuch.txt: cannot open\n"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(read_file(dir.path / "damaged.rul"), "not a rule dictionary");
    EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"damaged.rul", "house.txt"})) << c.args[1];
    EXPECT_TRUE(fs::is_empty(tmp.path)) << c.args[1];
  }
}
