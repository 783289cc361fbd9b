// The rule item editor and the ASCII rule files end to end: the real
// rulesmith runs headless on a dictionary compiled by ruletool, and the
// dictionary it compiles at Quit is compared with ruletool's compile of the
// rules the session should have produced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/rulesmith_run.h"

namespace fs = std::filesystem;

namespace {

// A session saves a line for every class '0'..'~', so the dictionary it
// compiles defines all 79 (most with empty names); so does this list.
const std::string kClasses = [] {
  std::string s;
  for (char c = '0'; c <= '~'; ++c)
    s += std::string(1, c) + "\\" +
         (c == '0' ? "Ignored phrases" : c == '5' ? "Grammar" : c == 'L' ? "Wordy" : "") + "\n";
  return s;
}();
const std::string kRules =
    "at least\\Lis\\Use at least.\n"
    "the the\\5!\\Repeated word.\n"
    "very unique\\L-f\\Unique is absolute.\n";

// Key scripts for the commands reached through the menus.
const std::string kMerge = "<Alt-F><Down><Down><Enter>";
const std::string kWriteUser = "<Alt-F><Down><Down><Down><Enter>";
const std::string kByUserAdded = "<Alt-S><Down><Down><Down><Down><Down><Down><Enter>";

constexpr std::size_t kRevisionAt = 192;   // the header's revision, two bytes

class EditE2E : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path dict() const { return dir.path / "lx51us.rul"; }

  void SetUp() override {
    write_file(dir.path / "lx51us.ini", "");
    write_file(dir.path / "lx51us.hlp", "");   // no help-file box before the session
  }
  // The sample dictionary from rules (kRules unless given).
  void make_dictionary(const std::string &rules = kRules) {
    ASSERT_TRUE(compile_rules(RULETOOL_BIN, dict(), rules, kClasses));
  }
  RunOutcome run(const std::string &keys) {
    RunSpec spec;
    spec.env["LXV51"] = dir.str();
    spec.keys = keys;
    return run_rulesmith_headless(RULESMITH_BIN, dir.path, spec);
  }
  // The dictionary ruletool compiles from rules.
  std::string expected_dictionary(const std::string &rules) {
    TempDir other;
    const fs::path d = other.path / "want.rul";
    EXPECT_TRUE(compile_rules(RULETOOL_BIN, d, rules, kClasses)) << rules;
    return read_file(d);
  }
  // The session's compile counts the revision up from the first
  // dictionary's 1; apart from that the bytes are ruletool's.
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
  void expect_done(const RunOutcome &r) {
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << r.err;
    EXPECT_EQ(folder_files(dir.path), (std::vector<std::string>{"lx51us.hlp", "lx51us.ini", "lx51us.rul"}));
  }
};

}  // namespace

TEST_F(EditE2E, AddARuleWithAnUntidyPatternThenQuit) {
  make_dictionary();
  RunOutcome r = run("n<Enter>  Its   THE  <F10><Enter>Its or it's.<F10><F10>q");
  expect_done(r);
  EXPECT_TRUE(compiled_as(read_file(dict()),
                          expected_dictionary(kRules + "its the\\L:-=+isf\\Its or it's.\n")));
}

TEST_F(EditE2E, EditARulesClassAndFormality) {
  make_dictionary();
  // The first rule: class "Grammar" by its first letter, formality
  // "Standard", accept, quit.
  RunOutcome r = run("r<Down><Down><Enter>G<Enter><Enter><Down><Down><Down><Down><Enter><F10>q");
  expect_done(r);
  EXPECT_TRUE(compiled_as(read_file(dict()),
                          expected_dictionary("at least\\5s\\Use at least.\n"
                                              "the the\\5!\\Repeated word.\n"
                                              "very unique\\L-f\\Unique is absolute.\n")));
}

TEST_F(EditE2E, MergeWithIllegalDuplicateAndInvalidClassLines) {
  make_dictionary();
  write_file(dir.path / "merge.txt",
             "at least\\Lis\\Use at least instead.\r\n"   // a duplicate
             "foo\\L\\\r\n"                               // illegal: no advice
             "odd rule\\~i\\Class tilde.\r\n"             // invalid class
             "New  One\\5f\\Brand new.\r\n");
  // Answer N to the duplicate question; one key closes each message.
  RunOutcome r = run(kMerge + "merge.txt<Enter>n<Esc><Esc>q");
  EXPECT_TRUE(r.shows("Press Y to keep duplicate rules, N to keep only merged/new copies."));
  EXPECT_TRUE(r.shows("Illegal rule will be skipped and not merged."));
  EXPECT_TRUE(r.shows("Merged rule has invalid rule class."));
  fs::remove(dir.path / "merge.txt");
  expect_done(r);
  EXPECT_TRUE(compiled_as(read_file(dict()),
                          expected_dictionary("at least\\L:is\\Use at least instead.\n"
                                              "new one\\5:f\\Brand new.\n"
                                              "odd rule\\L:i\\Class tilde.\n"
                                              "the the\\5!\\Repeated word.\n"
                                              "very unique\\L-f\\Unique is absolute.\n")));
}

TEST_F(EditE2E, WrittenUserRulesMergeBackIntoAFreshCopy) {
  const std::string plain = "at least\\Lis\\Use at least.\nthe the\\5!\\Repeated word.\n";
  const std::string user = "quite unique\\L:-f\\Unique needs no help.\n"
                           "zany one\\L:!\\A hidden rule of the user.\n";
  make_dictionary(plain + user);
  const std::string before = read_file(dict());
  RunOutcome r = run(kByUserAdded + kWriteUser + "mine.txt<Enter>q<Esc>");
  EXPECT_TRUE(r.shows("Previous rule dictionary unchanged.")) << r.err;
  EXPECT_EQ(read_file(dict()), before);
  EXPECT_EQ(read_file(dir.path / "mine.txt"),
            "quite unique\\L-f\\Unique needs no help.\r\n"
            "zany one\\L!-=+isf\\A hidden rule of the user.\r\n");

  // A fresh dictionary without them gets the same rules back.
  make_dictionary(plain);
  r = run(kMerge + "mine.txt<Enter>q");
  fs::remove(dir.path / "mine.txt");
  expect_done(r);
  EXPECT_TRUE(compiled_as(read_file(dict()), expected_dictionary(plain + user)));
}

TEST_F(EditE2E, MissingMergeFileThenEscChangesNothing) {
  make_dictionary();
  const std::string before = read_file(dict());
  RunOutcome r = run(kMerge + "nosuch.txt<Enter><Esc><Esc>q<Esc>");
  EXPECT_TRUE(r.shows("File not found. Try again, or press <Esc> to CANCEL"));
  EXPECT_TRUE(r.shows("Previous rule dictionary unchanged."));
  expect_done(r);
  EXPECT_EQ(read_file(dict()), before);
}

TEST_F(EditE2E, WritingToAFolderThenEsc) {
  make_dictionary("mine\\L:\\A user rule.\n");
  fs::create_directory(dir.path / "sub");
  RunOutcome r = run(kWriteUser + "sub<Enter><Esc><Esc>q<Esc>");
  EXPECT_TRUE(r.shows("Unable to create a file with that name."));
  EXPECT_TRUE(r.shows("Try again, or press <Esc> to cancel."));
  EXPECT_TRUE(fs::is_empty(dir.path / "sub"));
  fs::remove(dir.path / "sub");
  expect_done(r);
}
