// The compiler never puts in place a dictionary that its own reader
// refuses: a sorted work file whose rules the reader cannot take back makes
// the compile fail with 6, and the old dictionary stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "faults/fault_run.h"
#include "pipeline/pipeline.h"
#include "support/rng.h"
#include "support/scratch.h"

namespace {


class CompileCheck : public ::testing::Test {
 protected:
  fault::Folder dir;
  std::string dict = file("lx51us.rul"), work = file("lx51us.l5t"), sorted = file("lx51us.l5u"),
              tail = file("lxv_red.l5t");
  std::string old_bytes;

  std::string file(const char *name) const { return (dir.path / name).string(); }

  void SetUp() override {
    // The old dictionary, made by the pipeline from a sound rule, and read
    // back by the builder as rulesmith does before it compiles.
    write_file(work, encode_class_line('L', "Wordiness") +
                         encode_rule_line(RuleLine{"a lot of", 'L', 0x77, "Use many."}, true));
    ASSERT_EQ(sort_work_file("-e", work.c_str(), sorted.c_str()), 0);
    write_file(tail, "");
    g_dict_header = DictHeader{};
    ASSERT_EQ(compile_rule_dictionary(sorted.c_str(), dict.c_str(), tail.c_str()), 0);
    old_bytes = read_file(dict);
    ASSERT_EQ(build_work_file(dict.c_str(), work.c_str(), tail.c_str()), 0);
  }

  // Compiles a sorted work file of one class line and the given rule lines
  // (stored as they are given, complemented).
  int compile(const std::string &rules) {
    write_file(sorted, encode_class_line('L', "Wordiness") + rules);
    return compile_rule_dictionary(sorted.c_str(), dict.c_str(), tail.c_str());
  }
  static std::string rule(const std::string &pattern, const std::string &advice = "Advice.") {
    return encode_rule_line(RuleLine{pattern, 'L', 0x77, advice}, true);
  }
  ::testing::AssertionResult readable() const {
    std::string problem, summary;
    if (dict_check(dict.c_str(), problem, summary) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ruletool check would refuse it: " << problem;
  }
};

TEST_F(CompileCheck, SoundRulesAreCompiledAndReadBack) {
  ASSERT_EQ(compile(rule("a lot of") + rule("in order to")), 0);
  EXPECT_NE(read_file(dict), old_bytes);
  EXPECT_TRUE(readable());
}

// A pattern holding a line-feed byte compiles into a dictionary that
// neither ruletool check nor rulesmith can open; it must never replace the
// old one.
TEST_F(CompileCheck, ALineFeedInAPatternKeepsTheOldDictionary) {
  struct Case {
    const char *what;
    std::string rules;
  };
  const Case cases[] = {
      {"inside a first token", rule(std::string("a\nlot of"))},
      {"inside a later token", rule(std::string("a lo\nt of"))},
      {"as a token of its own", rule(std::string("a \n of"))},
      {"in the second rule", rule("in order to") + rule(std::string("wh\nat"))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int rc = compile(c.rules);
    EXPECT_EQ(rc, kCompileUnreadable);
    EXPECT_TRUE(fault::same_bytes(read_file(dict), old_bytes));
    EXPECT_FALSE(std::filesystem::exists(dict + ".new"));
  }
}

// Random patterns of every byte that a stored line can hold (the line feed
// aside: it has its own test above): whatever the compiler accepts, the
// reader takes back; whatever it refuses leaves the old dictionary.
TEST_F(CompileCheck, WhatCompilesIsReadable) {
  Rng rng(20240613);
  for (int i = 0; i < 150; ++i) {
    std::string pattern;
    const int n = 1 + rng.below(12);
    for (int j = 0; j < n; ++j) {
      unsigned char b;
      do {
        b = static_cast<unsigned char>(rng.below(4) == 0 ? 1 + rng.below(255) : "ab cz'-."[rng.below(8)]);
      } while (b == '\\' || b == 0xF5 || b == '\n');
      pattern.push_back(static_cast<char>(b));
    }
    SCOPED_TRACE(::testing::PrintToString(pattern));
    const std::string before = read_file(dict);
    const int rc = compile(rule(pattern));
    if (rc == 0) {
      EXPECT_TRUE(readable());
    } else {
      EXPECT_TRUE(fault::same_bytes(read_file(dict), before));
    }
    if (HasFailure()) break;
    write_file(dict, old_bytes);
  }
}

}  // namespace
