// The sorter: the two pattern forms, the order of rules, and the file pass
// (class lines first, dropped lines, the option, the limits).
#include <algorithm>
#include <random>
#include <set>

#include "fixture.h"

namespace {

const std::string M = "@<2\"";  // lead of a displacement marker

std::string marker(const std::string &word) { return M + word + "\""; }

std::string first_token(const std::string &pattern) { return pattern.substr(0, pattern.find(' ')); }

bool plain(const std::string &token) {
  for (char c : token)
    if (!is_letter(static_cast<unsigned char>(c))) return false;
  return true;
}

// The keys of table A or B of a compiled dictionary, slot by slot.
std::vector<std::string> table_keys(const std::string &d, bool table_a) {
  std::uint32_t pool = u32_at(d, 214), table = u32_at(d, table_a ? 226 : 230);
  std::vector<std::string> keys;
  for (unsigned i = 1; i <= u16_at(d, table_a ? 198 : 200); ++i)
    keys.emplace_back(d.data() + pool + u16_at(d, table + 4 * i));
  return keys;
}

// The rule lines of a sorted work file.
std::vector<RuleLine> sorted_rules(const std::string &bytes) {
  std::vector<RuleLine> rules;
  for (const std::string &line : work_lines(bytes)) {
    RuleLine r;
    if (parse_rule_body(line, r)) rules.push_back(r);
  }
  return rules;
}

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

using Sorter = PipelineTest;

// Key pairs and triples in the order the sorter must give them.  Every
// pattern here reads the same in both forms, so the sorted work file, the
// tables of the compiled dictionary and ruletool's dump all show it.
TEST_F(Sorter, KeyOrderInTheSortTheTablesAndTheDump) {
  const std::string e = "\x82";   // e acute, a letter above 0x7F (signed: below every ASCII byte)
  const std::string pound = "\x9C";  // pound sign: no letter, so its token is marked
  auto rule = [](const std::string &p, char cls = 'L', std::uint8_t flags = 0x77) {
    return RuleLine{p, cls, flags, "about " + p};
  };
  write_file(path("tail.l5t"), "");
  struct Case { const char *what; std::vector<RuleLine> sorted; };
  const Case cases[] = {
      {"a one-token key before its extension", {rule("caf"), rule("caf" + e)}},
      {"a longer rule's space after the letter", {rule("caf" + e), rule("caf x")}},
      {"both kinds: the group goes where its one-token rule belongs",
       {rule("caf x"), rule("caf"), rule("caf" + e)}},
      {"only longer rules: the group after the extension",
       {rule("caf" + e + " z"), rule("caf x"), rule("caf y")}},
      {"an ignored one-token phrase leads its group", {rule("caf", '0'), rule("caf x"), rule("caf" + e)}},
      {"a hidden one-token rule leads its group", {rule("caf", 'L', 0x7F), rule("caf x"), rule("caf" + e)}},
      {"an ignored longer phrase before the one-token rule", {rule("caf x", '0'), rule("caf"), rule("caf" + e)}},
      {"an extension by an ASCII letter follows either way", {rule("caf x"), rule("caf"), rule("cafe")}},
      {"signed bytes: 0x82 before 'e'", {rule("caf" + e), rule("cafe")}},
      {"a high first byte before ASCII", {rule("\x82t\x82"), rule("abc")}},
      {"a prefix chain", {rule("ca x"), rule("caf"), rule("caf" + e + " z")}},
      {"marked keys in table B", {rule("x1 y"), rule("x1"), rule("x1" + pound)}},
      {"marked keys, one token each", {rule("x1"), rule("x1" + pound)}},
      {"a control byte sorts below the space", {rule("q1\x01"), rule("q1 z")}},
      {"long keys: the first eight bytes tie", {rule("abcdefgh" + e + " y"), rule("abcdefgh x")}},
      {"long keys of both kinds", {rule("abcdefghij x"), rule("abcdefghij"), rule("abcdefghij" + e)}},
      {"both tables at once", {rule("caf x"), rule("caf"), rule("caf" + e), rule("x1" + pound), rule("x1 y")}},
      {"identical one-token rules: ignored, hidden, then by class",
       {rule("caf", '0'), rule("caf", 'L', 0x7F), rule("caf", 'L'), rule("caf", 'M')}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> want_lines, want_a, want_b;
    for (const RuleLine &r : c.sorted) {
      want_lines.push_back(format_rule_body(r));
      std::string key = first_token(r.pattern);
      std::vector<std::string> &keys = plain(key) ? want_a : want_b;
      if (keys.empty() || keys.back() != key) keys.push_back(key);
    }
    if (c.sorted.size() == 2) {
      EXPECT_LT(compare_rules(c.sorted[0], c.sorted[1]), 0) << c.what;
    }

    // Reversed and rotated input give the same sorted file.
    std::vector<RuleLine> reversed(c.sorted.rbegin(), c.sorted.rend()), rotated = c.sorted;
    std::rotate(rotated.begin(), rotated.begin() + 1, rotated.end());
    for (const auto *input : {&reversed, &rotated}) {
      write_file(path("in.l5t"), work_file({}, *input));
      ASSERT_EQ(sort_work_file("-e", path("in.l5t").c_str(), path("out.l5u").c_str()), 0) << c.what;
      EXPECT_EQ(work_lines(read_file(path("out.l5u"))), want_lines) << c.what;
    }

    ASSERT_EQ(compile_rule_dictionary(path("out.l5u").c_str(), path("d.rul").c_str(), path("tail.l5t").c_str()), 0)
        << c.what;
    std::string d = read_file(path("d.rul"));
    EXPECT_EQ(table_keys(d, true), want_a) << c.what;
    EXPECT_EQ(table_keys(d, false), want_b) << c.what;

    std::string out;
    ASSERT_EQ(run(q(RULETOOL) + " dump --lf " + q(path("d.rul")) + " " + q(path("r.txt")) + " " + q(path("c.txt")), &out), 0)
        << out;
    std::vector<std::string> dumped;
    std::string text = read_file(path("r.txt"));
    for (std::size_t pos = 0, lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1)
      dumped.push_back(text.substr(pos, lf - pos));
    EXPECT_EQ(dumped, want_lines) << c.what;
  }
}

// Patterns that begin oddly still sort by their first bytes as signed
// values: the empty pattern's NUL is 0, a leading space is 0x20 and the
// first token's first byte ("  b" has the first token " ", as " " has).
TEST_F(Sorter, EmptyPatternAndLeadingSpace) {
  std::vector<RuleLine> sorted = {
      {"\x82", 'L', 0x77, "1"}, {"", 'L', 0x77, "2"}, {"  b", 'L', 0x77, "3"}, {" ", 'L', 0x77, "4"},
      {" a", 'L', 0x77, "5"}, {"a", 'L', 0x77, "6"}};
  for (std::size_t i = 0; i + 1 < sorted.size(); ++i) {
    EXPECT_LT(compare_rules(sorted[i], sorted[i + 1]), 0) << i;
  }
  std::vector<RuleLine> reversed(sorted.rbegin(), sorted.rend());
  write_file(path("in.l5t"), work_file({}, reversed));
  ASSERT_EQ(sort_work_file("-e", path("in.l5t").c_str(), path("out.l5u").c_str()), 0);
  std::vector<std::string> advice;
  for (const RuleLine &r : sorted_rules(read_file(path("out.l5u")))) advice.push_back(r.advice);
  EXPECT_EQ(advice, (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
}

// Random sets of awkward keys: one result whatever the input order, each
// group in one piece, and every pair in the order compare_rules gives it
// but the pairs that make it no order: there a longer rule of a key that
// also has a one-token rule comes before the keys extending it by a byte
// below a space.
TEST_F(Sorter, OneOrderForAnySetOfAwkwardKeys) {
  const char *keys[] = {"ab", "ab\x82", "ab\x82\x82", "ab\x01", "abc", "abc\x90", "b"};
  const char *rests[] = {"", " x", " y z", " \x82"};
  std::mt19937 rng(8);
  auto pick = [&rng](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 40; ++round) {
    std::vector<RuleLine> set;
    for (int i = 0; i < 12; ++i)
      set.push_back({std::string(keys[pick(7)]) + rests[pick(4)], pick(2) ? 'L' : '0',
                     static_cast<std::uint8_t>(pick(3) ? 0x77 : 0x7F), "r" + std::to_string(i)});
    write_file(path("in.l5t"), work_file({}, set));
    ASSERT_EQ(sort_work_file("-e", path("in.l5t").c_str(), path("one.l5u").c_str()), 0);
    std::shuffle(set.begin(), set.end(), rng);
    write_file(path("in.l5t"), work_file({}, set));
    ASSERT_EQ(sort_work_file("-e", path("in.l5t").c_str(), path("two.l5u").c_str()), 0);
    std::string one = read_file(path("one.l5u"));
    ASSERT_EQ(one, read_file(path("two.l5u"))) << round;

    std::vector<RuleLine> out = sorted_rules(one);
    ASSERT_EQ(out.size(), set.size());
    std::set<std::string> one_token_keys, done;
    for (const RuleLine &r : out)
      if (r.pattern == first_token(r.pattern)) one_token_keys.insert(r.pattern);
    for (std::size_t i = 0; i < out.size(); ++i) {
      std::string ki = first_token(out[i].pattern);
      if (i > 0 && ki != first_token(out[i - 1].pattern)) {
        EXPECT_FALSE(done.count(ki)) << round << ": group " << ki << " split";
        done.insert(first_token(out[i - 1].pattern));
      }
      for (std::size_t j = i + 1; j < out.size(); ++j) {
        std::string kj = first_token(out[j].pattern);
        bool broken = kj.size() > ki.size() && kj.compare(0, ki.size(), ki) == 0 &&
                      static_cast<signed char>(kj[ki.size()]) < ' ' && one_token_keys.count(ki) &&
                      out[i].pattern != ki;
        int c = compare_rules(out[i], out[j]);
        EXPECT_TRUE(broken ? c > 0 : c <= 0) << round << ": " << out[i].pattern << " | " << out[j].pattern;
      }
    }
  }
}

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
