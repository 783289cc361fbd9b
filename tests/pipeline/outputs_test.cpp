// What the stages and ruletool leave in the files they write: a file that
// was there before, longer than the new contents, is cut to them (a file
// that was just created is not truncated at all, so the two paths differ),
// and a dump keeps every advice byte.
#include "fixture.h"

using Outputs = PipelineTest;

namespace {

const std::string kStale(5000, '#');   // longer than anything written here

}  // namespace

// Each stage run twice on the same input, first into new files, then over
// longer files left at the same paths (and a stale ".new" beside the
// dictionary): the same bytes both times, nothing of the old ones.
TEST_F(Outputs, StagesCutLongerFilesTheyWriteOver) {
  const std::string tail("old tail", 8);
  std::vector<RuleLine> rules = {{"the cat", 'L', 0x77, "Cats."},
                                 {"in order to", 'L', 0x71, "Often \"to\" is enough."},
                                 {"Smith said", '5', 0x7F, ""}};
  write_file(path("user.l5t"), work_file({{'L', "Wordy"}, {'5', "Style"}}, rules));
  write_file(path("tail.l5t"), tail);

  struct Stage {
    const char *what;
    std::vector<std::string> outputs;   // files the stage writes
    int (*run)(const std::string &d);   // d: the folder
  };
  const Stage stages[] = {
      {"sort -e", {"engine.l5u"},
       [](const std::string &d) {
         return sort_work_file("-e", (d + "/user.l5t").c_str(), (d + "/engine.l5u").c_str());
       }},
      {"compile", {"d.rul", "d.rul.new"},
       [](const std::string &d) {
         g_dict_header = DictHeader{};
         return compile_rule_dictionary((d + "/engine.l5u").c_str(), (d + "/d.rul").c_str(),
                                        (d + "/tail.l5t").c_str());
       }},
      {"build", {"work.l5t", "side.l5t"},
       [](const std::string &d) {
         return build_work_file((d + "/d.rul").c_str(), (d + "/work.l5t").c_str(), (d + "/side.l5t").c_str());
       }},
      {"sort -u", {"work.l5u"},
       [](const std::string &d) {
         return sort_work_file("-u", (d + "/work.l5t").c_str(), (d + "/work.l5u").c_str());
       }},
  };
  for (const Stage &s : stages) {
    SCOPED_TRACE(s.what);
    for (const std::string &f : s.outputs) std::remove(path(f).c_str());
    ASSERT_EQ(s.run(dir), 0);
    const std::string fresh = read_file(path(s.outputs[0]));
    ASSERT_FALSE(fresh.empty());
    ASSERT_LT(fresh.size(), kStale.size());
    for (const std::string &f : s.outputs) write_file(path(f), kStale);
    ASSERT_EQ(s.run(dir), 0);
    EXPECT_TRUE(read_file(path(s.outputs[0])) == fresh);
    if (s.outputs.size() > 1 && s.outputs[1].ends_with(".new")) {
      EXPECT_FALSE(exists(path(s.outputs[1])));
    } else if (s.outputs.size() > 1) {
      EXPECT_EQ(read_file(path(s.outputs[1])), tail);
    }
  }
}

// A stored rule line whose last byte is 0x0D holds the advice byte 0xF2
// there; a dump that read the work file as text would take it for a CR.
// The dump keeps it, so the dictionary compiles back the same, and a dump
// over longer files leaves only its own lines.
TEST_F(Outputs, DumpKeepsEveryAdviceByte) {
  const std::string tool = RULETOOL;
  write_file(path("rules.txt"), "word here\\L\\advice \xF2\xF2\r\nother rule\\L\\plain\r\n");
  write_file(path("classes.txt"), "L\\Wordy\r\n");
  std::string out;
  ASSERT_EQ(run(q(tool) + " compile " + q(path("rules.txt")) + " " + q(path("classes.txt")) + " " + q(path("a.rul")), &out), 0) << out;
  write_file(path("r.txt"), kStale);
  write_file(path("c.txt"), kStale);
  ASSERT_EQ(run(q(tool) + " dump " + q(path("a.rul")) + " " + q(path("r.txt")) + " " + q(path("c.txt")), &out), 0) << out;
  EXPECT_EQ(read_file(path("r.txt")), "other rule\\L-=+isf\\plain\r\nword here\\L-=+isf\\advice \xF2\xF2\r\n");
  EXPECT_EQ(read_file(path("c.txt")), "L\\Wordy\r\n");
  ASSERT_EQ(run(q(tool) + " compile " + q(path("r.txt")) + " " + q(path("c.txt")) + " " + q(path("b.rul")), &out), 0) << out;
  EXPECT_TRUE(read_file(path("b.rul")) == read_file(path("a.rul")));
}
