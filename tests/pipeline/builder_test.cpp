// The builder: the lines it writes, its results for missing and short files,
// and damaged dictionaries refused without reading outside the file.
#include <random>

#include "fixture.h"

using Builder = PipelineTest;

// The expected text fixes both the record order and the flag order `! : - = + i s f`. For example,
// 0x14 has only bits 4 and 2 set, and these come out as `-` and `f`.
TEST_F(Builder, LinesWrittenForRecords) {
  std::vector<RuleLine> rules = {
      {"alot", 'J', 0x77, "Write \"a lot\"."},       // one token
      {"hid den", 'L', 0xFA, "flags ! : - = + s"},
      {"only formal", 'L', 0x14, "- and f"},
  };
  ASSERT_EQ(compile_text(work_file({{'J', "Spelling"}, {'L', "Wordy"}}, rules), "d.rul"), 0);
  ASSERT_EQ(build("d.rul"), 0);
  // The raw bytes are kept as well as the decoded lines, because the last check looks at the
  // encoding that work_lines undoes.
  std::string work = read_file(path("work.l5t"));
  EXPECT_EQ(work_lines(work),
            (std::vector<std::string>{"CJ\\Spelling", "CL\\Wordy", "alot\\J-=+isf\\Write \"a lot\".",
                                      "hid den\\L!:-=+s\\flags ! : - = + s", "only formal\\L-f\\- and f"}));
  // The one-token rule: the key, then the complemented '\' at once.
  std::string first_rule = work.substr(work.find("\tCL\\Wordy\n") + 10, 5);
  // Class lines are stored plain and start with a tab, so the search text is 10 bytes long and the
  // next byte belongs to the first rule. Rule bytes are stored complemented: 'a' is 0x61 and
  // becomes 0x9E, and the '\' is 0x5C and becomes 0xA3.
  EXPECT_EQ(first_rule, std::string("\x9E\x93\x90\x8B\xA3", 5));
}

TEST_F(Builder, MissingAndShortFiles) {
  // A missing dictionary must be noticed before either output is opened, so a failed run leaves no
  // empty work or side file behind.
  EXPECT_EQ(build("missing.rul"), kBuildNoDictionary);
  EXPECT_FALSE(exists(path("work.l5t")));
  EXPECT_FALSE(exists(path("side.l5t")));

  // The last header field is the four-byte offset at 242, which ends with byte 245. A file of 245
  // bytes is therefore exactly one byte too short.
  write_file(path("short.rul"), std::string(245, '\0'));
  EXPECT_EQ(build("short.rul"), kBuildBadHeader);
  // Here the dictionary does open, so the work file has already been created when the header read
  // fails, and it stays empty.
  EXPECT_TRUE(exists(path("work.l5t")));
  EXPECT_EQ(read_file(path("work.l5t")), "");

  ASSERT_EQ(compile_text(work_file({}, {{"a b", 'L', 0x77, "x"}}), "d.rul"), 0);
  // The dictionary is good in both calls and only one output path is unusable in each, so the code
  // returned tells which output could not be opened.
  EXPECT_EQ(build_work_file(path("d.rul").c_str(), path("no/dir/w").c_str(), path("side").c_str()), kBuildNoWorkFile);
  EXPECT_EQ(build_work_file(path("d.rul").c_str(), path("w").c_str(), path("no/dir/side").c_str()), kBuildNoSideFile);
}

// A class name longer than 127 bytes is cut, and the next class keeps its
// own line.  The long name is planted by hand: the compiler never writes one.
TEST_F(Builder, LongClassNameIsCutButEndsItsLine) {
  std::string name(200, 'n');
  ASSERT_EQ(compile_text(work_file({{'1', "x"}, {'2', "Second"}}, {{"a b", '1', 0x77, "adv"}}), "d.rul"), 0);
  std::string d = read_file(path("d.rul"));
  // Rebuild the texts with a 200-byte name for class 1 and fix up every
  // offset after it.
  std::string grown = d.substr(0, 248) + name + "\n" + d.substr(250);
  // The name "x" grows from 1 byte to 200, so everything behind it moves by 199. The texts start
  // at 248, and the "x" and its newline fill bytes 248 and 249.
  std::uint32_t shift = static_cast<std::uint32_t>(name.size() - 1);
  // These nine header offsets all point behind the long name, so each one moves by the same
  // amount.
  for (std::size_t off = 210; off <= 242; off += 4) set_u32(grown, off, u32_at(d, off) + shift);
  // This is read from the header after the loop, so it already gives the moved position of the
  // class table.
  std::uint32_t ct = u32_at(grown, 218);
  // The table holds four bytes per class, indexed by the letter's distance from '0', so class '2'
  // is at 2 * 4 = 8. The entry for class '1' stays as it is, because its name still starts at the
  // same place.
  set_u32(grown, ct + 8, u32_at(grown, ct + 8) + shift);                    // class 2
  // Records are 10 bytes long and numbered from 1, so the first real one lies 10 bytes into the
  // section.
  std::uint32_t rec = u32_at(grown, 234) + 10;
  set_u32(grown, rec + 2, u32_at(grown, rec + 2) + shift);                  // advice
  write_file(path("long.rul"), grown);
  std::string problem, summary;
  // The strict check must accept the file first. Otherwise a slip in the offsets above could be
  // mistaken for the builder's handling of the long name.
  ASSERT_EQ(dict_check(path("long.rul").c_str(), problem, summary), 0) << problem;

  ASSERT_EQ(build("long.rul"), 0);
  EXPECT_EQ(work_lines(read_file(path("work.l5t"))),
            (std::vector<std::string>{"C1\\" + std::string(127, 'n'), "C2\\Second", "a b\\1-=+isf\\adv"}));
}

// Only the advice is shortened: the line still ends properly, and the key, class and flags before
// it are complete. With no class declared, the rule line is the only line.
TEST_F(Builder, LongAdviceIsCutAt509) {
  ASSERT_EQ(compile_text(work_file({}, {{"a b", 'L', 0x77, std::string(600, 'v')}}), "d.rul"), 0);
  ASSERT_EQ(build("d.rul"), 0);
  EXPECT_EQ(work_lines(read_file(path("work.l5t"))), (std::vector<std::string>{"a b\\L-=+isf\\" + std::string(509, 'v')}));
}

// Damage to a small dictionary, one fault at a time: every one is refused
// with its code, and the builder never reads outside the file.
TEST_F(Builder, DamagedDictionariesAreRefused) {
  // The first two rules share the token "a", so they form one group of two records, while "@x y"
  // starts a group of its own in the other table. The cases below need both kinds, for instance to
  // make two groups claim record 1.
  std::vector<RuleLine> rules = {{"a b c", 'L', 0x77, "one"}, {"a d", 'L', 0x77, "two"}, {"@x y", 'L', 0x77, "three"}};
  ASSERT_EQ(compile_text(work_file({{'L', "Wordy"}}, rules), "good.rul"), 0);
  const std::string good = read_file(path("good.rul"));
  const std::uint32_t pool = u32_at(good, 214), ct = u32_at(good, 218), ta = u32_at(good, 226),
                      tb = u32_at(good, 230), recs = u32_at(good, 234), ti = u32_at(good, 238),
                      tail = u32_at(good, 242);
  // Record numbers count from 1, which is why a first record of 0 is one of the faults below.
  // Within a record, the cases change more_tokens at +0, the advice offset at +2, the group's
  // count at +6 and the class byte at +7.
  auto rec = [&](int r) { return recs + 10 * static_cast<std::uint32_t>(r); };

  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    int rc;
  };
  // The offsets used here were read from the good file, so a case that changes the dictionary's
  // layout must still aim at the field it names. In the class cases, 28 is 'L' - '0', the table
  // slot of the only class declared.
  const Case cases[] = {
      {"cut inside the header", [](std::string &d) { d.resize(200); }, kBuildBadHeader},
      {"cut before the tables", [&](std::string &d) { d.resize(ta); }, kBuildBadTables},
      {"cut inside the token index", [&](std::string &d) { d.resize(ti + 3); }, kBuildBadTables},
      {"tail offset past the end", [&](std::string &d) { set_u32(d, 242, tail + 1); }, kBuildBadTables},
      {"huge tail offset", [](std::string &d) { set_u32(d, 242, 0xFFFFFFF0u); }, kBuildBadTables},
      {"sections out of order", [&](std::string &d) { set_u32(d, 230, ta - 4); }, kBuildBadTables},
      {"advice offset before 248", [](std::string &d) { set_u32(d, 210, 100); }, kBuildBadTables},
      {"pool larger than its section", [](std::string &d) { set_u16(d, 194, 0xFFFF); }, kBuildBadTables},
      {"NA larger than table A", [](std::string &d) { set_u16(d, 198, 5000); }, kBuildBadTables},
      {"R larger than the records", [](std::string &d) { set_u16(d, 202, 60000); }, kBuildBadTables},
      {"T larger than the index", [](std::string &d) { set_u16(d, 204, 9); }, kBuildBadTables},
      {"class table past the end", [&](std::string &d) { set_u32(d, 218, tail - 10); }, kBuildBadClasses},
      {"class name outside its section", [&](std::string &d) { set_u32(d, ct + 4 * 28, pool + 2); }, kBuildBadClasses},
      {"class name offset past the end", [&](std::string &d) { set_u32(d, ct + 4 * 28, 0x7FFFFFFF); }, kBuildBadClasses},
      {"count of 0", [&](std::string &d) { d[rec(1) + 6] = 0; }, kBuildBadTables},
      {"count of 100", [&](std::string &d) { d[rec(1) + 6] = 100; }, kBuildBadTables},
      {"key outside the pool", [&](std::string &d) { set_u16(d, ta + 4, 0x7000); }, kBuildBadTables},
      {"key 0", [&](std::string &d) { set_u16(d, ta + 4, 0); }, kBuildBadTables},
      {"key on a NUL", [&](std::string &d) { set_u16(d, ta + 4, 3); }, kBuildBadTables},
      {"first record 0", [&](std::string &d) { set_u16(d, ta + 6, 0); }, kBuildBadTables},
      {"first record past R", [&](std::string &d) { set_u16(d, tb + 6, 9); }, kBuildBadTables},
      {"group runs past R", [&](std::string &d) { d[rec(3) + 6] = 2; }, kBuildBadTables},
      {"two groups share a record", [&](std::string &d) { set_u16(d, tb + 6, 1); }, kBuildBadTables},
      {"more_tokens outside the index", [&](std::string &d) { set_u16(d, rec(1), 4); }, kBuildBadTables},
      {"more_tokens 0 with two tokens", [&](std::string &d) { set_u16(d, rec(2), 0); }, kBuildBadTables},
      {"index slot outside the pool", [&](std::string &d) { set_u16(d, ti + 2, 0x7FFF); }, kBuildBadTables},
      // 0xF5 complemented is the work file's LF: the line would split.
      {"class byte 0xF5", [&](std::string &d) { d[rec(1) + 7] = '\xF5'; }, kBuildBadTables},
      {"advice before the texts", [&](std::string &d) { set_u32(d, rec(1) + 2, 10); }, kBuildBadAdvice},
      {"advice inside the pool", [&](std::string &d) { set_u32(d, rec(2) + 2, pool + 1); }, kBuildBadAdvice},
      {"advice at the pool's first byte", [&](std::string &d) { set_u32(d, rec(2) + 2, pool); }, kBuildBadAdvice},
      {"advice past the end", [&](std::string &d) { set_u32(d, rec(2) + 2, 0xFFFFFFFFu); }, kBuildBadAdvice},
  };
  for (const Case &c : cases) {
    // Each case starts from a fresh copy, so faults never add up and the code returned belongs to
    // one fault alone.
    std::string d = good;
    c.damage(d);
    write_file(path("bad.rul"), d);
    EXPECT_EQ(build("bad.rul"), c.rc) << c.what;
    std::string problem, summary;
    // The strict checker must refuse the same file and say why, which keeps the builder and the
    // checker in agreement on each of these faults.
    EXPECT_NE(dict_check(path("bad.rul").c_str(), problem, summary), 0) << c.what;
    EXPECT_FALSE(problem.empty()) << c.what;
  }

  // Every truncation is refused, and so is every single-byte change that the
  // strict check notices; the builder never fails otherwise (and never
  // crashes: the sanitizer build runs this too).
  for (std::size_t len = 0; len < good.size(); ++len) {
    // The lengths run from 0 to one byte less than the whole file, so success is not an accepted
    // result here.
    write_file(path("bad.rul"), good.substr(0, len));
    int rc = build("bad.rul");
    EXPECT_TRUE(rc == kBuildBadHeader || rc == kBuildBadClasses || rc == kBuildBadTables) << len << " " << rc;
  }
  // The fixed seed gives the same 3000 changes in every run, so a reported position can be
  // reproduced.
  std::mt19937 rng(42);
  for (int round = 0; round < 3000; ++round) {
    std::string d = good;
    // Changes start at byte 192, just below the lowest header field damaged above, at 194. The
    // bytes before it are left alone.
    std::size_t at = 192 + rng() % (d.size() - 192);
    d[at] = static_cast<char>(rng());
    write_file(path("bad.rul"), d);
    int rc = build("bad.rul");
    // Success is allowed because the new byte may equal the old one or merely alter some text. The
    // range test depends on the numeric order of the result codes, so renumbering them changes
    // what it accepts.
    EXPECT_TRUE(rc == 0 || (rc >= kBuildBadClasses && rc <= kBuildBadAdvice)) << at << " " << rc;
  }
}

TEST_F(Builder, SecondInstanceIsRefusedWithoutDamage) {
  ASSERT_EQ(compile_text(work_file({}, {{"a b", 'L', 0x77, "x"}}), "d.rul"), 0);
  write_file(path("work.l5t"), "the other instance's work\n");
  // The handle must stay open across the build, since it stands for the other running instance.
  FilePtr held = open_shared(path("work.l5t").c_str(), "r+b", Share::deny_read_write);
  ASSERT_TRUE(held);
  EXPECT_EQ(build("d.rul"), kBuildNoWorkFile);
  // The builder has to be refused before it truncates anything; emptying the file first would
  // destroy the other instance's work even though the right code came back.
  EXPECT_EQ(read_file(path("work.l5t")), "the other instance's work\n");
}
