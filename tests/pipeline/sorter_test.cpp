// The sorter: the two pattern forms, the order of rules, and the file pass
// (class lines first, dropped lines, the option, the limits).
#include <algorithm>
#include <random>

#include "fixture.h"

namespace {

const std::string M = "@<2\"";  // lead of a displacement marker

std::string marker(const std::string &word) { return M + word + "\""; }

}  // namespace

// User form on the left, engine form on the right; each row is checked in
// both directions.
TEST(PatternForms, RewritingBothWays) {
  struct Case { std::string user, engine; std::uint8_t flags; };
  const Case cases[] = {
      {"Smith said", "said " + marker("Smith"), 0x77},          // capital first word
      {"the cat", "cat " + marker("the"), 0x77},
      {"the cat sat", "cat " + marker("the") + " sat", 0x77},   // the rest stays behind
      {"in a", "a " + marker("in"), 0x77},                      // "in" before an article
      {"big* cat", "cat " + marker("big*"), 0x77},              // not ordinary: '*'
      {"over_ x", "x " + marker("over_"), 0x77},                // not ordinary: ends in '_'
      {"\x82mile zola", "zola " + marker("\x82mile"), 0x77},   // high bytes are word bytes
      {"big cat", "big cat", 0x77},                             // an ordinary word stays
      {"a the", "a the", 0x77},                                 // article before article
      {"a @|Ns", "a @|Ns", 0x77},                               // at-token second
      {"alot", "alot", 0x77},                                   // one token
      {"@#/ and", "and @#/", 0x77},                             // sentence-start token
      {"@!#/ however", "however @!#/", 0x77},
      {"@|N of", "of @<2|N", 0x77},                             // at-token first
      {"@<1-3> ago", "ago @<2<1-3>", 0x77},
      {"@\"2nd\" place", "place " + marker("2nd"), 0x77},       // content no word: quotes kept
      {"@{ the", "@{ the", 0x77},                               // braces are left alone
      {"@} of", "@} of", 0x77},
      {"the cat", "the cat", FLAG_HIDDEN | 0x77},               // hidden: untouched
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pattern_to_engine_form(c.user, c.flags), c.engine) << c.user;
    EXPECT_EQ(pattern_to_user_form(c.engine, c.flags), c.user) << c.engine;
  }
}

TEST(PatternForms, OneWayRewrites) {
  struct Case { const char *dir; std::string in, out; std::uint8_t flags; };
  const Case cases[] = {
      // A digit first is displaced; coming back its marker keeps the quotes.
      {"e", "2nd place", "place " + marker("2nd"), 0x77},
      {"u", "place " + marker("2nd"), "@\"2nd\" place", 0x77},
      // An at-token first gains '<' '2' even alone.
      {"e", "@|N", "@<2|N", 0x77},
      // After the swap an at-token in front is swapped back.
      {"e", "@|N @|V", "@<2|N @|V", 0x77},
      // Hidden rules are still rewritten to engine form when the first token is
      // no lower-case word, but never back.
      {"e", "Smith said", "said " + marker("Smith"), FLAG_HIDDEN | 0x77},
      {"u", "said " + marker("Smith"), "said " + marker("Smith"), FLAG_HIDDEN | 0x77},
      {"e", "the the", "the the", 0x77},
      {"e", "in in", "in " + marker("in"), 0x77},
      {"e", "an \x82t\x82", "an \x82t\x82", 0x77},   // second token not 'a'..'z'
      {"e", "the  cat", "the  cat", 0x77},            // empty second token
      {"u", "cat " + marker("the") + " sat", "the cat sat", 0x77},
      {"u", "cat @<2the", "@the cat", 0x77},          // '<' '2' without quote
      {"u", "cat " + M + "\"", "@\"\" cat", 0x77},    // empty content is no word
      {"u", "cat dog", "cat dog", 0x77},
  };
  for (const Case &c : cases) {
    std::string got = c.dir[0] == 'e' ? pattern_to_engine_form(c.in, c.flags)
                                      : pattern_to_user_form(c.in, c.flags);
    EXPECT_EQ(got, c.out) << "-" << c.dir << " " << c.in;
  }
}

TEST(RuleOrder, TieBreaksInTheirOrder) {
  // Each rule sorts before the next one.
  const std::vector<RuleLine> sorted = {
      {"at all times", '0', 0x77, "X"},                    // ignored phrase first
      {"at the end of the day", 'L', 0x7F, "hidden"},       // then hidden
      {"at the end of the day", 'L', 0x77, "more tokens"},  // then more tokens
      {"at all times", 'L', 0x77, "fewer"},
      {"at all timez", 'L', 0x77, "rest decides"},
      {"at all timez", 'L', 0x77, "then advice"},
      {"at all timez", 'M', 0x77, "then class"},
      {"at", 'L', 0x77, "one token goes with its group"},
      {"atom bomb", 'L', 0x77, "longer first token"},
      {"b", 'L', 0x77, "next letter"},
  };
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(compare_rules(sorted[i], sorted[i + 1]), 0) << sorted[i].pattern << " / " << sorted[i].advice;
    EXPECT_GT(compare_rules(sorted[i + 1], sorted[i]), 0) << sorted[i].pattern << " / " << sorted[i].advice;
  }
  EXPECT_EQ(compare_rules(sorted[3], sorted[3]), 0);

  // Any input order gives the same result.
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    std::vector<RuleLine> v = sorted;
    std::shuffle(v.begin(), v.end(), rng);
    std::sort(v.begin(), v.end(), [](const RuleLine &a, const RuleLine &b) { return compare_rules(a, b) < 0; });
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i].advice, sorted[i].advice) << round;
  }
}

TEST(RuleOrder, IsAStrictOrderOnAwkwardBytes) {
  // One-token rules against longer ones, high bytes (negative as signed),
  // control bytes and spaces: the comparison must stay consistent.
  std::vector<RuleLine> v;
  const char *patterns[] = {"ab", "ab x", "ab\x82", "ab\x82 y", "ab\x01", "ab! z", "a", "a b", "\x82", "\x82 q", "zz"};
  for (const char *p : patterns)
    for (char cls : {'0', 'L'}) v.push_back({p, cls, 0x77, "t"});
  auto sign = [](int x) { return (x > 0) - (x < 0); };
  for (const RuleLine &a : v)
    for (const RuleLine &b : v) {
      EXPECT_EQ(sign(compare_rules(a, b)), -sign(compare_rules(b, a))) << a.pattern << " | " << b.pattern;
      for (const RuleLine &c : v) {
        if (compare_rules(a, b) < 0 && compare_rules(b, c) < 0) {
          EXPECT_LT(compare_rules(a, c), 0) << a.pattern << " | " << b.pattern << " | " << c.pattern;
        }
      }
    }
  // Same first token means the same group, whatever the rest.
  RuleLine one{"ab", 'L', 0x77, "t"}, two{"ab x", 'L', 0x77, "t"}, other{"ab\x82", 'L', 0x77, "t"};
  EXPECT_TRUE((compare_rules(one, other) < 0) == (compare_rules(two, other) < 0));
}

using Sorter = PipelineTest;

TEST_F(Sorter, ClassLinesFirstAndDroppedLines) {
  std::string text;
  text += encode_rule_line({"the cat", 'L', 0x77, "b"}, true);
  text += encode_class_line('5', "Style");                      // class line among the rules
  text += encode_rule_line({"zebra", '5', 0x77, "X"}, true);     // "X" outside class '0': dropped
  text += encode_rule_line({"yak", '0', 0x77, "X"}, true);       // kept in class '0'
  std::string bad = "no separators";
  complement(bad);
  text += bad + "\n";                                             // not a rule line
  std::string flagless = "a b\\5";
  complement(flagless);
  text += flagless + "\n";                                        // no second '\'
  text += encode_class_line('L', "Wordy");
  text += encode_rule_line({"apple pie", 'L', 0x01, "a"}, true);
  std::string last = encode_rule_line({"last one", 'L', 0x77, "no LF"}, true);
  text += last.substr(0, last.size() - 1);                        // damaged end: dropped
  write_file(path("in"), text);

  ASSERT_EQ(sort_work_file("-u", path("in").c_str(), path("out").c_str()), 0);
  EXPECT_EQ(work_lines(read_file(path("out"))),
            (std::vector<std::string>{"C5\\Style", "CL\\Wordy", "apple pie\\L-=+i\\a",
                                      "the cat\\L-=+isf\\b", "yak\\0-=+isf\\X"}));

  ASSERT_EQ(sort_work_file("-e", path("out").c_str(), path("eng").c_str()), 0);
  EXPECT_EQ(work_lines(read_file(path("eng"))),
            (std::vector<std::string>{"C5\\Style", "CL\\Wordy", "apple pie\\L-=+i\\a",
                                      "cat " + marker("the") + "\\L-=+isf\\b", "yak\\0-=+isf\\X"}));
}

TEST_F(Sorter, OtherOptionsKeepTheInputOrder) {
  std::vector<RuleLine> rules = {{"zulu", 'L', 0x77, "1"}, {"Smith said", 'L', 0x77, "2"}, {"alpha", 'L', 0x77, "3"}};
  write_file(path("in"), work_file({{'L', "Wordy"}}, rules));
  for (const char *opt : {"-x", "-", ""}) {
    ASSERT_EQ(sort_work_file(opt, path("in").c_str(), path("out").c_str()), 0) << opt;
    EXPECT_EQ(work_lines(read_file(path("out"))),
              (std::vector<std::string>{"CL\\Wordy", "zulu\\L-=+isf\\1", "Smith said\\L-=+isf\\2",
                                        "alpha\\L-=+isf\\3"}))
        << opt;
  }
}

TEST_F(Sorter, FailuresAndLimits) {
  EXPECT_EQ(sort_work_file("-u", path("missing").c_str(), path("out").c_str()), kSortNoInput);
  write_file(path("in"), "");
  EXPECT_EQ(sort_work_file("-u", path("in").c_str(), path("no/such/dir/out").c_str()), kSortNoOutput);

  // 3500 rules fit, 3501 do not; the class lines read are still written.
  std::vector<RuleLine> rules;
  for (int i = 0; i < 3500; ++i) rules.push_back({"rule" + std::to_string(i), 'L', 0x77, std::string(299, 'a')});
  write_file(path("in"), work_file({{'L', "Wordy"}}, rules));
  EXPECT_EQ(sort_work_file("-e", path("in").c_str(), path("out").c_str()), 0);
  rules.push_back({"one more", 'L', 0x77, "x"});
  write_file(path("in"), work_file({{'L', "Wordy"}}, rules));
  EXPECT_EQ(sort_work_file("-e", path("in").c_str(), path("out").c_str()), kSortNoMemory);
  EXPECT_EQ(read_file(path("out")), encode_class_line('L', "Wordy"));

  // Texts beyond what the session holds.
  write_file(path("in"), work_file({}, {{"ok", 'L', 0x77, std::string(300, 'a')}}));
  EXPECT_EQ(sort_work_file("-u", path("in").c_str(), path("out").c_str()), kSortNoMemory);
  write_file(path("in"), work_file({}, {{std::string(305, 'p'), 'L', 0x77, "a"}}));
  EXPECT_EQ(sort_work_file("-u", path("in").c_str(), path("out").c_str()), kSortNoMemory);
  // A user pattern of 299 bytes grows by a marker in engine form, and still sorts back.
  std::string longest = "Z " + std::string(297, 'q');
  write_file(path("in"), work_file({}, {{longest, 'L', 0x77, "a"}}));
  ASSERT_EQ(sort_work_file("-e", path("in").c_str(), path("eng").c_str()), 0);
  ASSERT_EQ(sort_work_file("-u", path("eng").c_str(), path("usr").c_str()), 0);
  EXPECT_EQ(work_lines(read_file(path("usr"))), (std::vector<std::string>{longest + "\\L-=+isf\\a"}));
}

TEST_F(Sorter, SecondInstanceIsRefusedWithoutDamage) {
  write_file(path("in"), work_file({}, {{"a b", 'L', 0x77, "x"}}));
  write_file(path("out"), "the other instance's sorted file\n");
  FilePtr held = open_shared(path("out").c_str(), "rb", Share::deny_write);
  ASSERT_TRUE(held);
  EXPECT_EQ(sort_work_file("-u", path("in").c_str(), path("out").c_str()), kSortNoOutput);
  EXPECT_EQ(read_file(path("out")), "the other instance's sorted file\n");
}
