// Whole-pipeline round trips of the sample dictionary, and ruletool run as a
// program: dump, compile and check.
#include "fixture.h"

using RoundTrip = PipelineTest;

// build -> sort -u -> sort -e -> compile gives the dictionary back with
// only its revision raised, and the same again a second time.
TEST_F(RoundTrip, SampleDictionaryComesBackTwice) {
  const std::string original = read_file(SAMPLE_DICT);
  ASSERT_GT(original.size(), 10000u);
  write_file(path("lx51us.rul"), original);
  for (int round = 1; round <= 2; ++round) {
    ASSERT_EQ(build("lx51us.rul"), 0) << round;
    ASSERT_EQ(sort_work_file("-u", path("work.l5t").c_str(), path("work.l5u").c_str()), 0) << round;
    ASSERT_EQ(sort_work_file("-e", path("work.l5u").c_str(), path("again.l5u").c_str()), 0) << round;
    ASSERT_EQ(compile_rule_dictionary(path("again.l5u").c_str(), path("lx51us.rul").c_str(),
                                      path("side.l5t").c_str()),
              0)
        << round;
    std::string now = read_file(path("lx51us.rul"));
    ASSERT_EQ(now.size(), original.size()) << round;
    EXPECT_EQ(u16_at(now, 192), u16_at(original, 192) + round);
    set_u16(now, 192, u16_at(original, 192));
    EXPECT_TRUE(now == original) << "round " << round << ": the dictionary changed beyond its revision";
  }
}

// The sample holds what its sources promise: both tables, hidden rules,
// ignored phrases, one-token rules, displaced first words, shared keys.
TEST_F(RoundTrip, SampleHoldsEveryKindOfRule) {
  write_file(path("lx51us.rul"), read_file(SAMPLE_DICT));
  ASSERT_EQ(build("lx51us.rul"), 0);
  ASSERT_EQ(sort_work_file("-u", path("work.l5t").c_str(), path("work.l5u").c_str()), 0);
  int displaced = 0;
  for (const std::string &l : work_lines(read_file(path("work.l5t"))))
    if (l.find("@<2\"") != std::string::npos) ++displaced;

  int classes = 0, hidden = 0, ignored = 0, one_token = 0, at_first = 0, shared = 0;
  bool wordy = false;
  std::string prev_key, text = read_file(path("work.l5u"));
  for (std::size_t pos = 0, lf; (lf = text.find('\n', pos)) != std::string::npos; pos = lf + 1) {
    RuleLine r;
    ClassLine c;
    LineKind kind = decode_work_line(std::string_view(text).substr(pos, lf - pos), true, r, c);
    ASSERT_NE(kind, LineKind::invalid);
    if (kind == LineKind::class_line) {
      ++classes;
      wordy = wordy || (c.cls == 'L' && c.name == "Wordy");
      continue;
    }
    if (r.flags & FLAG_HIDDEN) ++hidden;
    if (r.cls == '0') ++ignored;
    if (r.pattern.find(' ') == std::string::npos) ++one_token;
    if (r.pattern[0] == '@') ++at_first;
    std::string key = r.pattern.substr(0, r.pattern.find(' '));
    if (key == prev_key) ++shared;
    prev_key = key;
  }
  EXPECT_EQ(classes, 79);
  EXPECT_TRUE(wordy);
  EXPECT_GE(hidden, 5);
  EXPECT_GE(ignored, 10);
  EXPECT_GE(one_token, 10);
  EXPECT_GE(displaced, 20);
  EXPECT_GE(at_first, 10);
  EXPECT_GE(shared, 50);
  std::string d = read_file(path("lx51us.rul"));
  EXPECT_GT(u16_at(d, 200), 10);   // groups with a marked key (table B)
  EXPECT_GT(u16_at(d, 202), 300);  // rules
}

TEST_F(RoundTrip, RuletoolDumpCompileCheck) {
  const std::string tool = RULETOOL;
  std::string out;

  // The sources compile to the sample, and its dump compiles to it again.
  ASSERT_EQ(run(q(tool) + " compile " + q(SAMPLE_RULES) + " " + q(SAMPLE_CLASSES) + " " + q(path("a.rul")), &out), 0) << out;
  EXPECT_TRUE(read_file(path("a.rul")) == read_file(SAMPLE_DICT));
  ASSERT_EQ(run(q(tool) + " dump " + q(path("a.rul")) + " " + q(path("r.txt")) + " " + q(path("c.txt")), &out), 0) << out;
  std::string dumped = read_file(path("r.txt"));
  EXPECT_NE(dumped.find("\r\n"), std::string::npos);       // CR LF by default
  std::string classes_crlf;
  for (char c : read_file(SAMPLE_CLASSES)) {
    if (c == '\n') classes_crlf += '\r';
    classes_crlf += c;
  }
  EXPECT_EQ(read_file(path("c.txt")), classes_crlf);           // class list as given, CR LF
  ASSERT_EQ(run(q(tool) + " compile " + q(path("r.txt")) + " " + q(path("c.txt")) + " " + q(path("b.rul")), &out), 0) << out;
  EXPECT_TRUE(read_file(path("b.rul")) == read_file(path("a.rul")));
  ASSERT_EQ(run(q(tool) + " dump --lf " + q(path("a.rul")) + " " + q(path("r2.txt")) + " " + q(path("c2.txt")), &out), 0);
  EXPECT_EQ(read_file(path("r2.txt")).find('\r'), std::string::npos);

  // check: sound, then damaged with a reason and a failure status.
  ASSERT_EQ(run(q(tool) + " check " + q(path("a.rul")), &out), 0) << out;
  EXPECT_NE(out.find("sound"), std::string::npos) << out;
  std::string d = read_file(path("a.rul"));
  set_u32(d, 242, static_cast<std::uint32_t>(d.size() + 5));
  write_file(path("bad.rul"), d);
  EXPECT_EQ(run(q(tool) + " check " + q(path("bad.rul")), &out), 1);
  EXPECT_NE(out.find("tail_offset"), std::string::npos) << out;
  d = read_file(path("a.rul"));
  d[u32_at(d, 222) + 2 * 0x41] ^= 1;  // first-byte index: only the strict check sees it
  write_file(path("bad.rul"), d);
  EXPECT_EQ(run(q(tool) + " check " + q(path("bad.rul")), &out), 1);
  EXPECT_NE(out.find("first-byte index"), std::string::npos) << out;
  EXPECT_EQ(run(q(tool) + " dump " + q(path("missing.rul")) + " " + q(path("x")) + " " + q(path("y")), &out), 1);

  // Bad sources: every problem named with its line, and nothing written.
  write_file(path("bad.txt"),
       "fine rule\\L\\ok\n"
       "no separators\n"
       "Smith\\L\\needs a second token\n"
       "double  space\\L\\x\n"
       "drop me\\L\\X\n"
       "empty advice\\L\\\n");
  write_file(path("bad_classes.txt"), "L\\Wordy\nL\\Again\nbad line\n");
  EXPECT_EQ(run(q(tool) + " compile " + q(path("bad.txt")) + " " + q(path("bad_classes.txt")) + " " + q(path("n.rul")), &out), 1);
  for (const char *where : {"bad.txt:2:", "bad.txt:3:", "bad.txt:4:", "bad.txt:5:", "bad.txt:6:",
                            "bad_classes.txt:2:", "bad_classes.txt:3:"})
    EXPECT_NE(out.find(where), std::string::npos) << where << "\n" << out;
  EXPECT_EQ(out.find("bad.txt:1:"), std::string::npos) << out;
  EXPECT_FALSE(exists(path("n.rul")));
  EXPECT_EQ(run(q(tool), &out), 2);
}

// A record without any formality level or any mark is not what the compiler
// writes: check names each such record and fails, dump warns of each.
TEST_F(RoundTrip, RuletoolFlagsWithoutLevelOrMark) {
  const std::string tool = RULETOOL;
  std::vector<RuleLine> rules = {{"alpha one", 'L', 0x77, "a"}, {"beta two", 'L', 0x77, "b"},
                                 {"gamma three", 'L', 0x77, "c"}, {"delta four", 'L', 0x77, "d"}};
  ASSERT_EQ(compile_text(work_file({{'L', "Wordy"}}, rules), "d.rul"), 0);
  std::string d = read_file(path("d.rul"));
  std::uint32_t records = u32_at(d, 234);
  const std::uint8_t odd[] = {0x08, 0x77, 0xF0, 0x0F};  // records 1 .. 4
  for (std::size_t r = 0; r < 4; ++r) d[records + 10 * (r + 1) + 8] = static_cast<char>(odd[r]);
  write_file(path("odd.rul"), d);

  std::string out;
  EXPECT_EQ(run(q(tool) + " check " + q(path("odd.rul")), &out), 1);
  for (const char *line : {"record 1: flag byte 0x08 has no formality level (i, s, f) and no mark (-, =, +)",
                           "record 3: flag byte 0xF0 has no formality level (i, s, f)\n",
                           "record 4: flag byte 0x0F has no mark (-, =, +)"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  EXPECT_EQ(out.find("record 2"), std::string::npos) << out;
  EXPECT_EQ(out.find("sound"), std::string::npos) << out;

  ASSERT_EQ(run(q(tool) + " dump --lf " + q(path("odd.rul")) + " " + q(path("r.txt")) + " " + q(path("c.txt")), &out), 0);
  for (const char *record : {"record 1: ", "record 3: ", "record 4: "})
    EXPECT_NE(out.find(std::string("warning: ") + path("odd.rul") + ": " + record), std::string::npos) << out;
  EXPECT_EQ(out.find("record 2"), std::string::npos) << out;
  // The dump reads them as every reader does: all three of what is missing.
  EXPECT_NE(read_file(path("r.txt")).find("alpha one\\L!-=+isf\\a\n"), std::string::npos);

  ASSERT_EQ(run(q(tool) + " check " + q(path("d.rul")), &out), 0) << out;
}
