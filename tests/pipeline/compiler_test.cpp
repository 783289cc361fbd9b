// The compiler: groups, tokens and the index, the lines it refuses, compiling
// twice, and replacing the dictionary only when the new one is complete.
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>

#include "fixture.h"

using Compiler = PipelineTest;

namespace {

struct Parsed {
  std::string d;
  std::uint32_t records, index, pool;
  int count(int rec) const { return static_cast<signed char>(d[records + 10 * static_cast<std::size_t>(rec) + 6]); }
  std::uint16_t more(int rec) const { return u16_at(d, records + 10 * static_cast<std::size_t>(rec)); }
  std::string token(std::uint16_t off) const { return std::string(d.data() + pool + off); }
  std::string slot_token(int k) const { return token(u16_at(d, index + 2 * static_cast<std::size_t>(k))); }
};

Parsed parse(const std::string &d) {
  return Parsed{d, u32_at(d, 234), u32_at(d, 238), u32_at(d, 214)};
}

}  // namespace

TEST_F(Compiler, GroupsTokensAndIndex) {
  std::vector<RuleLine> rules = {
      {"in order to", 'L', 0x77, "one"},       // group "in" of two
      {"in order for", 'L', 0x77, "two"},
      {"alot", 'J', 0x77, "one token"},         // group of one, one token
      {"order form", 'L', 0x77, "three"},       // "order" again, as a key now
  };
  ASSERT_EQ(compile_text(work_file({}, rules), "d.rul"), 0);
  Parsed p = parse(read_file(path("d.rul")));
  EXPECT_EQ(u16_at(p.d, 198), 3);    // groups: in, alot, order
  EXPECT_EQ(p.count(1), 3);          // positive: its group goes on
  EXPECT_EQ(p.count(2), -3);         // last of the group
  EXPECT_EQ(p.count(3), -1);
  EXPECT_EQ(p.more(3), 0);           // one token: no index slots
  EXPECT_EQ(p.more(4), 5);           // slots 1..4 belong to records 1 and 2
  EXPECT_EQ(u16_at(p.d, 204), 5);    // T
  EXPECT_EQ(p.slot_token(1), "order");
  EXPECT_EQ(p.slot_token(3), "order");
  EXPECT_EQ(u16_at(p.d, p.index + 2), u16_at(p.d, p.index + 6));  // stored once
  EXPECT_EQ(p.slot_token(5), "form");
  // Pool: space, then alot, for, form, in, order, to (all plain), each once.
  EXPECT_EQ(p.d.substr(p.pool, u16_at(p.d, 194) + 1u), std::string(" alot\0for\0form\0in\0order\0to\0", 27));
}

TEST_F(Compiler, LongTokenIsReadAsTwo) {
  std::string t100(100, 'k');
  ASSERT_EQ(compile_text(work_file({}, {{"x" + t100.substr(1) + " end", 'L', 0x77, "a"}}), "d.rul"), 0);
  ASSERT_EQ(build("d.rul"), 0);
  EXPECT_EQ(work_lines(read_file(path("work.l5t"))),
            (std::vector<std::string>{"x" + std::string(98, 'k') + " k end\\L-=+isf\\a"}));
  Parsed p = parse(read_file(path("d.rul")));
  EXPECT_EQ(p.count(1), -3);
}

TEST_F(Compiler, RefusedInput) {
  auto rule = [](const std::string &body) {
    std::string s = body;
    complement(s);
    return s + "\n";
  };
  struct Case { const char *what; std::string text; int rc; };
  std::string ok = encode_rule_line({"fine rule", 'L', 0x77, "ok"}, true);
  std::string seventeen;
  for (int i = 0; i < 17; ++i) seventeen += (i ? " t" : "t") + std::to_string(i);
  const Case cases[] = {
      {"no second separator", ok + rule("a b\\Lisf"), kCompileBadInput},
      {"no separator", ok + rule("a b"), kCompileBadInput},
      {"no token", rule(" \\L\\advice"), kCompileBadInput},
      {"empty line", ok + "\n", kCompileBadInput},
      {"17 tokens", rule(seventeen + "\\L\\a"), kCompileBadInput},
      {"class line after a rule", ok + encode_class_line('L', "Wordy"), kCompileBadInput},
      {"key met again after another group",
       ok + encode_rule_line({"other", 'L', 0x77, "x"}, true) + encode_rule_line({"fine again", 'L', 0x77, "y"}, true),
       kCompileBadInput},
      {"16 tokens are fine", rule("t1 t2 t3 t4 t5 t6 t7 t8 t9 t10 t11 t12 t13 t14 t15 t16\\L\\a"), 0},
      {"class lines only", encode_class_line('L', "Wordy"), 0},
      {"nothing at all", "", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(compile_text(c.text, "d.rul"), c.rc) << c.what;
    EXPECT_FALSE(exists(path("d.rul.new"))) << c.what;
  }
  EXPECT_EQ(compile_rule_dictionary(path("missing").c_str(), path("d.rul").c_str(), path("tail.l5t").c_str()),
            kCompileNoWorkFile);
}

TEST_F(Compiler, PoolAndListLimits) {
  // 32000 pool bytes: a space and tokens of 7 letters with their NULs.
  auto word = [](int i, int len) {
    std::string w;
    for (int k = 0; k < len; ++k, i /= 26) w.push_back(static_cast<char>('a' + i % 26));
    return w;
  };
  std::vector<RuleLine> rules;
  // 3999 distinct plain tokens fit the plain list; the 4000th does not.
  for (int i = 0; i < 1333; ++i)
    rules.push_back({word(3 * i, 4) + " " + word(3 * i + 1, 4) + " " + word(3 * i + 2, 4), 'L', 0x77, "a"});
  std::sort(rules.begin(), rules.end(), [](const RuleLine &a, const RuleLine &b) { return compare_rules(a, b) < 0; });
  ASSERT_EQ(compile_text(work_file({}, rules), "d.rul"), 0);  // 3999 tokens
  rules.push_back({"zzzzz", 'L', 0x77, "a"});
  EXPECT_EQ(compile_text(work_file({}, rules), "d.rul"), kCompileBadInput);

  // Pool: tokens of 98 bytes, 99 with the NUL; 323 fill 31977 + 1 bytes.
  rules.clear();
  for (int i = 0; i < 323; ++i) rules.push_back({word(i, 4) + std::string(94, 'q'), 'L', 0x77, "a"});
  std::sort(rules.begin(), rules.end(), [](const RuleLine &a, const RuleLine &b) { return compare_rules(a, b) < 0; });
  ASSERT_EQ(compile_text(work_file({}, rules), "d.rul"), 0);
  rules.push_back({"zz" + std::string(21, 'q'), 'L', 0x77, "a"});   // 31978 + 23 reaches 32000
  EXPECT_EQ(compile_text(work_file({}, rules), "d.rul"), kCompileBadInput);
  rules.back().pattern = "zz" + std::string(19, 'q');                 // exactly 32000
  EXPECT_EQ(compile_text(work_file({}, rules), "d.rul"), 0);
  EXPECT_EQ(u16_at(read_file(path("d.rul")), 194), 31999);
}

TEST_F(Compiler, TwiceGivesRevisionPlusTwoAndTheSameTail) {
  std::string tail("opaque\0tail\xff bytes", 18);
  std::string work = work_file({{'L', "Wordy"}}, {{"in order to", 'L', 0x77, "Often \"to\" is enough."}});
  ASSERT_EQ(compile_text(work, "d.rul", tail), 0);
  std::string first = read_file(path("d.rul"));
  ASSERT_EQ(build("d.rul"), 0);
  EXPECT_EQ(read_file(path("side.l5t")), tail);
  ASSERT_EQ(compile_rule_dictionary(path("in.l5u").c_str(), path("d.rul").c_str(), path("side.l5t").c_str()), 0);
  ASSERT_EQ(compile_rule_dictionary(path("in.l5u").c_str(), path("d.rul").c_str(), path("side.l5t").c_str()), 0);
  std::string third = read_file(path("d.rul"));
  EXPECT_EQ(u16_at(third, 192), u16_at(first, 192) + 2);
  EXPECT_EQ(third.substr(third.size() - tail.size()), tail);
  EXPECT_EQ(u32_at(third, 242) + tail.size(), third.size());
  set_u16(third, 192, u16_at(first, 192));
  EXPECT_EQ(third, first);

  // The revision wraps.
  g_dict_header.revision = 0xFFFF;
  ASSERT_EQ(compile_rule_dictionary(path("in.l5u").c_str(), path("d.rul").c_str(), path("side.l5t").c_str()), 0);
  EXPECT_EQ(u16_at(read_file(path("d.rul")), 192), 0);
}

// The old dictionary survives every failed compile byte for byte.
TEST_F(Compiler, FailedCompileLeavesTheOldDictionary) {
  std::vector<RuleLine> rules;
  for (int i = 0; i < 400; ++i) rules.push_back({"rule" + std::to_string(1000 + i) + " x", 'L', 0x77, std::string(200, 'a')});
  ASSERT_EQ(compile_text(work_file({{'L', "Wordy"}}, {{"old rule", 'L', 0x77, "old"}}), "d.rul"), 0);
  const std::string old = read_file(path("d.rul"));
  write_file(path("big.l5u"), work_file({{'L', "Wordy"}}, rules));

  // A disk that fills up while the new file is written (in a child, so the
  // limit does not hold for the test).
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {40000, 40000};
    setrlimit(RLIMIT_FSIZE, &lim);
    int rc = compile_rule_dictionary(path("big.l5u").c_str(), path("d.rul").c_str(), path("tail.l5t").c_str());
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kCompileNoDictionary);
  EXPECT_EQ(read_file(path("d.rul")), old);
  EXPECT_FALSE(exists(path("d.rul.new")));

  // A missing side file, a read-only dictionary, a dictionary in use.
  EXPECT_EQ(compile_rule_dictionary(path("big.l5u").c_str(), path("d.rul").c_str(), path("none").c_str()),
            kCompileNoSideFile);
  EXPECT_EQ(read_file(path("d.rul")), old);
  ASSERT_EQ(chmod(path("d.rul").c_str(), 0444), 0);
  EXPECT_EQ(compile_rule_dictionary(path("big.l5u").c_str(), path("d.rul").c_str(), path("tail.l5t").c_str()),
            kCompileNoDictionary);
  EXPECT_EQ(read_file(path("d.rul")), old);
  ASSERT_EQ(chmod(path("d.rul").c_str(), 0640), 0);
  {
    FilePtr held = open_shared(path("d.rul").c_str(), "rb", Share::deny_write);
    ASSERT_TRUE(held);
    EXPECT_EQ(compile_rule_dictionary(path("big.l5u").c_str(), path("d.rul").c_str(), path("tail.l5t").c_str()),
              kCompileNoDictionary);
  }
  EXPECT_EQ(read_file(path("d.rul")), old);
  EXPECT_FALSE(exists(path("d.rul.new")));

  // And a compile that succeeds replaces it, keeping its permissions.
  ASSERT_EQ(compile_rule_dictionary(path("big.l5u").c_str(), path("d.rul").c_str(), path("tail.l5t").c_str()), 0);
  EXPECT_NE(read_file(path("d.rul")), old);
  struct stat st;
  ASSERT_EQ(::stat(path("d.rul").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::string problem, summary;
  EXPECT_EQ(dict_check(path("d.rul").c_str(), problem, summary), 0) << problem;
}
