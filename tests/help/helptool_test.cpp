// helptool end to end: a source built, listed, shown and checked; every
// refusal of build with its line number; check on damaged files.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/rng.h"
#include "support/scratch.h"

namespace {

// Runs the helptool program as a child process through the shell and judges it by its exit status,
// its output and the files it leaves. The fixture gives each test its own source and help file
// paths; build() writes the source and runs the tool, and later commands read the help file that
// build left behind. The tests cover a full round trip, the largest accepted sizes, refused
// sources and damaged files. The damage test patches bytes at fixed offsets, so it depends on the
// layout of the help file as well as on the tool's messages.
struct ToolRun {
  int status = -1;       // exit status; -1 for a signal
  std::string out, err;  // what it wrote
};

ToolRun helptool(const TempDir &d, const std::string &args) {
  // args is pasted in as it stands, so callers put single quotes around paths and topic names;
  // without them "Nothing here" would arrive as two arguments.
  const std::string cmd = "'" HELPTOOL "' " + args + " >'" + d.file(".out") + "' 2>'" +
                          d.file(".err") + "'";
  const int st = std::system(cmd.c_str());
  ToolRun r;
  // system() returns -1 when it could not start a child, which is ruled out before the wait macros
  // take the value apart.
  r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  r.out = read_file(d.file(".out"));
  r.err = read_file(d.file(".err"));
  return r;
}

const char kCategories[] =
    "@category Rule Classes...\n"
    "Classes of rules.\n"
    "@topic Agreement\n"
    "Subject and verb.\n"
    "@topic -Style\n"
    "Style rules.\n"
    "@category Commands...\n"
    "Commands.\n"
    "@category Word Processor...\n"
    "Word processors.\n"
    "@category Writing...\n"
    "Writing.\n"
    "@category Glossary...\n"
    "Terms.\n"
    "@topic Token\n"
    "A word of a pattern.\n";

// Mixes LF and CRLF endings and closes the second topic with blank lines, one of them made of
// spaces, so that trimming shows in the line counts and in the shown text.
const std::string kSource = std::string(
                                "@# help for the tests\n"
                                "@topic Reply\n"
                                "Press a key.\n"
                                "@@ starts with an at sign\n"
                                "  indented ~ tilde\n"
                                "\n"
                                "@topic Editing rule items\r\n"
                                "Four items.\r\n"
                                "\r\n"
                                "Then F10.\r\n"
                                "   \n"
                                "\n") +
                            kCategories;

class HelpTool : public ::testing::Test {
 protected:
  TempDir d;
  // Both paths come from d, which must stay declared above them because members are initialised in
  // declaration order.
  std::string src = d.file("help.txt"), hlp = d.file("out.hlp");

  ToolRun build(const std::string &source) {
    write_file(src, source);
    return helptool(d, "build '" + src + "' '" + hlp + "'");
  }
};

TEST_F(HelpTool, RoundTripBuildListShowCheck) {
  ToolRun b = build(kSource);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err, "");

  ToolRun l = helptool(d, "list '" + hlp + "'");
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.out,
            "^\tReply\t3\t\n"
            "^\tEditing rule items\t3\t\n"
            "#\tRule Classes...\t1\tRule Classes...\n"
            "^\tAgreement\t1\tRule Classes...\n"
            "^\t-Style\t1\tRule Classes...\n"
            "#\tCommands...\t1\tCommands...\n"
            "#\tWord Processor...\t1\tWord Processor...\n"
            "#\tWriting...\t1\tWriting...\n"
            "#\tGlossary...\t1\tGlossary...\n"
            "^\tToken\t1\tGlossary...\n");

  // The lookups differ from the stored names on purpose: other case, added or missing trailing
  // dots, and a "Define: " prefix for a glossary term.
  struct Case {
    const char *topic, *text;
  } cases[] = {
      {"Reply", "Press a key.\n@ starts with an at sign\n  indented ~ tilde\n"},
      {"editing rule items...", "Four items.\n\nThen F10.\n"},   // CRs and trailing blanks gone
      {"Define: token", "A word of a pattern.\n"},
      {"Rule Classes", "Classes of rules.\n"},
  };
  for (const Case &c : cases) {
    ToolRun s = helptool(d, std::string("show '") + hlp + "' '" + c.topic + "'");
    EXPECT_EQ(s.status, 0) << c.topic << ": " << s.err;
    EXPECT_EQ(s.out, c.text) << c.topic;
  }
  ToolRun missing = helptool(d, "show '" + hlp + "' 'Nothing here'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Nothing here"), std::string::npos);

  ToolRun c = helptool(d, "check '" + hlp + "'");
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(c.out, "");
}

TEST_F(HelpTool, BuildAcceptsTheLimitsThemselves) {
  // 38 and 66 characters are the longest accepted name and line; the next test has 39 and 67
  // refused.
  const std::string source = "@topic " + std::string(38, 'n') + "\n" + std::string(66, 'x') +
                             "\n" + kCategories;
  ToolRun b = build(source);
  ASSERT_EQ(b.status, 0) << b.err;
  ToolRun s = helptool(d, "show '" + hlp + "' '" + std::string(38, 'n') + "'");
  EXPECT_EQ(s.out, std::string(66, 'x') + "\n");
  ToolRun c = helptool(d, "check '" + hlp + "'");   // the NUL in the field's last byte
  EXPECT_EQ(c.status, 0) << c.out;
}

TEST_F(HelpTool, BuildRefusesBadSourcesWithTheLineAndKeepsTheOldFile) {
  std::string big = "@topic Big\n";
  for (int i = 0; i < 1000; ++i) big += std::string(65, 'b') + "\n";
  struct Case {
    std::string source;
    long line;           // the line named
    const char *what;    // part of the message
  } cases[] = {
      {"@topic " + std::string(39, 'n') + "\nx\n" + kCategories, 1, "at most 38"},
      {"@topic A\nok\n" + std::string(67, 'x') + "\n" + kCategories, 3, "67 characters"},
      {big + kCategories, 1, "below 65535"},
      {"@topic A\nx\n" + std::string(kCategories).substr(0, std::string(kCategories).find(
                                                                "@category Glossary")),
       14, "\"Glossary...\" missing"},
      {"@category Commands...\nx\n" + std::string(kCategories), 1, "out of place"},
      {std::string(kCategories) + "@category Writing...\n", 17, "out of place"},
      {"@category Rules...\n" + std::string(kCategories), 1, "not a category"},
      {"@topic A\nfirst\nwith\ta tab\n" + std::string(kCategories), 3, "control character"},
      {"@topic A\x01\nx\n" + std::string(kCategories), 1, "control character"},
      {"stray text\n@topic A\n" + std::string(kCategories), 1, "before the first"},
      {"@topic A\n@include x\n" + std::string(kCategories), 2, "unknown directive"},
      {"@topic\nx\n" + std::string(kCategories), 1, "without a name"},
  };
  for (const Case &c : cases) {
    // Put back before each case, so the final comparison shows that a refused build left the
    // existing output alone.
    write_file(hlp, "old file");
    ToolRun b = build(c.source);
    EXPECT_EQ(b.status, 1) << c.what;
    const std::string where = src + ":" + std::to_string(c.line) + ": ";
    EXPECT_NE(b.err.find(where), std::string::npos) << c.what << ": " << b.err;
    EXPECT_NE(b.err.find(c.what), std::string::npos) << b.err;
    EXPECT_EQ(read_file(hlp), "old file") << c.what;
  }
}

TEST_F(HelpTool, CheckNamesEachKindOfDamageAndNeverCrashes) {
  ASSERT_EQ(build(kSource).status, 0);
  const std::string good = read_file(hlp);
  // Overwrites four bytes at an offset, low byte first: 500 becomes F4 01 00 00. The string is
  // taken by value, so good stays intact for the next case.
  auto put = [](std::string s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  // Directory entries follow the 24-byte header, 44 bytes each: a 4-byte text offset, then a
  // 40-byte name field. The second entry therefore starts at 68.
  const std::size_t e0 = 24, e1 = 24 + 44;
  // The two low bytes of the text offset are enough while this small file stays under 64 KB. The
  // text begins with its line count, which a case below changes from 3 to 7.
  const std::uint32_t t1 = static_cast<unsigned char>(good[e1]) |
                           (static_cast<unsigned char>(good[e1 + 1]) << 8);
  struct Case {
    std::string bytes;
    const char *what;
  } cases[] = {
      {good.substr(0, 20), "24-byte header"},
      {put(good, 16, 99999), "directory offset 99999 outside"},
      {put(good, 20, 500), "runs past the end"},
      {put(good, 20, 5), "no end entry after the 5"},
      {put(good, e0, 99999), "text offset 99999 outside"},
      {[&] { std::string s = good; s.replace(e1 + 4, 40, std::string(40, 'n')); return s; }(),
       "not ended within its field"},
      {[&] { std::string s = good; s[t1] = 7; return s; }(), "line count 7, but the text has 3"},
      {good.substr(0, good.size() - 1), "no line feed"},
  };
  for (const Case &c : cases) {
    write_file(hlp, c.bytes);
    ToolRun r = helptool(d, "check '" + hlp + "'");
    EXPECT_EQ(r.status, 1) << c.what;
    // check reports problems on stdout, whereas build writes its refusals to stderr.
    EXPECT_NE(r.out.find(c.what), std::string::npos) << c.what << ":\n" << r.out;
  }

  // Every truncation is a problem, and random damage never crashes it.
  for (std::size_t n = 0; n < good.size(); n += (n < 500 ? 3 : 11)) {
    // Cuts start at the empty file and come every 3 bytes up to 500, a range that takes in the
    // header and the ten topics' entries (24 + 10 * 44 = 464), then every 11 bytes through the
    // texts.
    write_file(hlp, good.substr(0, n));
    EXPECT_EQ(helptool(d, "check '" + hlp + "'").status, 1) << n;
  }
  Rng rng(7);
  for (int round = 0; round < 60; ++round) {
    std::string bad = good;
    // Picks may hit the same byte twice or write the value already there, so a round can leave the
    // file valid.
    for (int i = 0; i < 4; ++i)
      bad[static_cast<std::size_t>(rng.below(static_cast<int>(good.size())))] =
          static_cast<char>(rng.below(256));
    write_file(hlp, bad);
    for (const char *cmd : {"check", "list"}) {
      const int st = helptool(d, std::string(cmd) + " '" + hlp + "'").status;
      // Either verdict is accepted because the damage may be harmless; any other status, -1
      // included, fails the round.
      EXPECT_TRUE(st == 0 || st == 1) << cmd << " round " << round << " status " << st;
    }
  }
}

}  // namespace
