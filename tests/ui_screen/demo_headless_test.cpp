// The demo program run end to end through the headless backend, as the
// program's own end-to-end tests run rulesmith: key script in, screen
// files out, never waiting forever.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class DemoHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ui_demo_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

  static std::string read(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void write(const std::string &name, const std::string &text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // n glyphs of a UTF-8 text line from column col.
  static std::string glyphs(const std::string &line, int col, int n) {
    std::size_t i = 0;
    auto skip = [&] {
      ++i;
      while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) ++i;
    };
    for (int c = 0; c < col && i < line.size(); ++c) skip();
    const std::size_t start = i;
    for (int c = 0; c < n && i < line.size(); ++c) skip();
    return line.substr(start, i - start);
  }
  static std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
  }

  // Runs the demo in dir with the given environment settings; returns its
  // exit status.  Standard input is /dev/null: no terminal anywhere.
  int run(const std::string &env) {
    const std::string cmd = "cd '" + dir.string() + "' && env -u RULESMITH_KEYS -u NO_COLOR " +
                            env + " timeout 20 '" SCREEN_DEMO "' </dev/null >out.txt 2>err.txt";
    const int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }

  fs::path dir;
};

TEST_F(DemoHeadless, ScriptDrivesProgramAndScreenFilesShowEachWait) {
  write("keys", "<F1><Alt-F>\xC3\xA9~\nq");
  ASSERT_EQ(run("RULESMITH_KEYS=keys RULESMITH_SCREEN=screen.txt RULESMITH_SCREENS=log.txt"), 0)
      << read(dir / "err.txt");
  EXPECT_NE(read(dir / "out.txt").find("Demo done."), std::string::npos);

  const auto screen = lines(read(dir / "screen.txt"));
  ASSERT_EQ(screen.size(), 50u);
  EXPECT_EQ(screen[24].substr(0, 9), "#4 007E ~");      // the last wait, before q
  EXPECT_EQ(glyphs(screen[5], 26, 12), "│        Lex");  // UTF-8 glyphs, column exact
  EXPECT_EQ(screen[25 + 1], std::string(80, 'B'));       // frame row in B
  EXPECT_EQ(screen[25 + 5].substr(34, 8), "MmmmmmmM");

  const std::string log = read(dir / "log.txt");
  for (int n = 1; n <= 5; ++n)
    EXPECT_NE(log.find("=== key " + std::to_string(n) + "\n"), std::string::npos) << n;
  EXPECT_EQ(log.find("=== key 6"), std::string::npos);
  const std::size_t end = log.find("=== end\n");
  ASSERT_NE(end, std::string::npos);
  const auto end_screen = lines(log.substr(end));
  ASSERT_EQ(end_screen.size(), 51u);
  EXPECT_EQ(end_screen[2], std::string(80, ' '));   // cleared with the start-up attribute
  const std::size_t key3 = log.find("=== key 3\n");
  EXPECT_NE(log.find("#2 2100 <Alt-F>", key3), std::string::npos);
  EXPECT_NE(log.find("#3 0082 \xC3\xA9"), std::string::npos);
}

TEST_F(DemoHeadless, ExhaustedScriptEndsWithMessageInsteadOfWaiting) {
  write("keys", "ab");
  EXPECT_EQ(run("RULESMITH_KEYS=keys RULESMITH_SCREENS=log.txt"), 3);
  EXPECT_NE(read(dir / "err.txt").find("ran out"), std::string::npos);
  const std::string log = read(dir / "log.txt");
  // Two keys, then 20 Esc answers, then the read that ends it.
  EXPECT_NE(log.find("=== key 23\n"), std::string::npos);
  EXPECT_EQ(log.find("=== key 24\n"), std::string::npos);
  EXPECT_NE(log.find("#22 001B <Esc>"), std::string::npos);
  EXPECT_NE(log.find("=== end"), std::string::npos);
}

TEST_F(DemoHeadless, MonochromeWhenNoColorIsSet) {
  write("keys", "q");
  ASSERT_EQ(run("NO_COLOR=1 RULESMITH_KEYS=keys RULESMITH_SCREEN=screen.txt"), 0);
  const auto screen = lines(read(dir / "screen.txt"));
  ASSERT_EQ(screen.size(), 50u);
  EXPECT_EQ(screen[25 + 1], std::string(80, 'N'));        // B is 0x07 in monochrome
  EXPECT_EQ(screen[25 + 5].substr(34, 8), "MmmmmmmM");    // M 0x70, m 0x0F
}

TEST_F(DemoHeadless, BadScriptsAndNoTerminalAreRefusedClearly) {
  write("bad", "ab<Nope>");
  EXPECT_EQ(run("RULESMITH_KEYS=bad"), 1);
  EXPECT_NE(read(dir / "err.txt").find("unknown key <Nope>"), std::string::npos);

  EXPECT_EQ(run("RULESMITH_KEYS=missing"), 1);
  EXPECT_NE(read(dir / "err.txt").find("cannot read the key script missing"), std::string::npos);

  EXPECT_EQ(run(""), 1);
  EXPECT_NE(read(dir / "err.txt").find("must be a terminal"), std::string::npos);
  EXPECT_EQ(read(dir / "out.txt"), "");
}

}  // namespace
