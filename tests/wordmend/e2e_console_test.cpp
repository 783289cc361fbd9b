// End-to-end runs of the console behaviour: Ctrl+C at the prompts, and the
// end of standard input at every prompt.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "harness.h"
#include "support/require_tool.h"
#include "support/tmux_env.h"

namespace {

const std::string dict_source = "cat\ndog\nMcDonald user\n";
const std::string ask = "^C\nExit to operating system - are you sure? (y/n) ";

bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

TEST(CtrlC, NoGoesOnWithTheTextTyped) {
  Scratch s;
  make_dictionary(s, dict_source);
  s.write("mywords.txt", "newword");
  // The "n" after Ctrl+C answers the question and is not part of the name. The line goes on from
  // "my" with "words.txt", so the editor returns "mywords.txt", the file written above.
  RunResult r = run_wordmend(s, {"-n", "-a"}, "my\x03nwords.txt\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Enter file name of word list:  my" + ask + "n\nRe-enter? mywords.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "1 words have been added"));
}

// Yes ends the run with status 0 wherever it is asked, and leaves every file
// as it was (an unfinished "MASTER.TMP" included).
TEST(CtrlC, YesEndsAtOnceAndChangesNothing) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
  };
  // Without "-n" the run asks about the backup first. In "Nne" the N declines the offered name and
  // "ne" is a half-typed new one, so Ctrl+C arrives in the middle of that prompt.
  const Case cases[] = {
      {"menu", {}, "\x03y"},
      {"backup question", {"-a"}, "\x03Y"},
      {"backup name", {"-a"}, "Nne\x03y"},
      {"word list name", {"-n", "-a"}, "wor\x03y"},
  };
  for (const Case &c : cases) {
    Scratch s;
    make_dictionary(s, dict_source);
    // The backup and the learned words get known contents beforehand, so that overwriting,
    // emptying or deleting either would show in the comparisons below.
    s.write("back.ms", "previous");
    s.write("lx51en.usr", "learned");
    std::string dict = s.read("lx51en.mor");
    RunResult r = run_wordmend(s, c.args, c.input);
    EXPECT_EQ(r.status, 0) << c.what;
    // The last characters of the output must be the question and the echoed "y", so nothing at all
    // is printed after the answer.
    EXPECT_EQ(r.out.substr(r.out.size() - ask.size() - 1), ask + "y") << c.what;
    EXPECT_EQ(s.read("lx51en.mor"), dict) << c.what;
    EXPECT_EQ(s.read("back.ms"), "previous") << c.what;
    EXPECT_EQ(s.read("lx51en.usr"), "learned") << c.what;
    EXPECT_FALSE(s.exists("MASTER.TMP")) << c.what;
  }
}

TEST(EndOfInput, EveryPromptStopsWithoutChanges) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    const char *last_prompt;
  };
  // Where the input holds a partial answer, such as "half", its echo belongs to the expected last
  // line. The pointer from ask.c_str() stays valid because ask is a constant of the whole file.
  const Case cases[] = {
      {"menu", {}, "", "a, m, e, or q?  "},
      {"menu after a wrong key", {}, "x", "a, m, e, or q?  "},
      {"backup question", {"-a"}, "", "(y\\n):  "},
      {"backup name", {"-a"}, "Nnew", "Enter filename for dictionary backup:  new"},
      {"word list name", {"-n", "-a"}, "half", "Enter file name of word list:  half"},
      {"word list asked again", {"-n", "-a"}, "nothere\r", "This file is not available.  Enter name:  "},
      {"Ctrl+C question", {"-n", "-a"}, "\x03", ask.c_str()},
  };
  for (const Case &c : cases) {
    Scratch s;
    make_dictionary(s, dict_source);
    s.write("back.ms", "previous");
    s.write("lx51en.usr", "learned");
    std::string dict = s.read("lx51en.mor");
    // A prompt that kept asking after the end of input would run on without limit; the timeout of
    // 10 seconds turns that into a failed check.
    RunOptions quick;
    quick.timeout_ms = 10000;
    RunResult r = run_wordmend(s, c.args, c.input, quick);
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 231) << c.what;
    // Exactly one newline separates the last prompt from the frame, so a prompt printed a second
    // time would break the match.
    EXPECT_TRUE(contains(r.out, std::string(c.last_prompt) + "\n" +
                                    fatal_frame("Input ended while an answer was awaited.  Nothing has been changed.")))
        << c.what << "\n" << r.out;
    EXPECT_EQ(s.read("lx51en.mor"), dict) << c.what;
    EXPECT_EQ(s.read("back.ms"), "previous") << c.what;
    EXPECT_EQ(s.read("lx51en.usr"), "learned") << c.what;
    EXPECT_FALSE(s.exists("MASTER.TMP")) << c.what;
  }
}

}  // namespace

namespace {

// The real terminal path, through tmux: raw mode delivers Ctrl+C as a key,
// the banner is drawn in UTF-8, and the terminal is restored at the end.
std::string sh(const std::string &cmd) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  // A command that cannot be started gives an empty string, which wait_pane takes as text that has
  // not appeared yet.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(Terminal, CtrlCInRawModeAndTerminalRestored) {
  REQUIRE_TOOL("tmux");
  Scratch s;
  make_dictionary(s, dict_source);
  // A socket inside the scratch folder goes away with it; no configuration
  // file and a clean environment, so the caller's settings stay out.
  std::string tmux = tmux_clean_env() + " tmux -S " + shell_quote(s.path("tmux.sock")) + " -f /dev/null ";
  // stty runs in the same terminal right after wordmend ends and so records the settings it left
  // behind. The sleep keeps the pane, and with it the tmux server, alive until kill-server.
  std::string cmd = std::string("env LC_ALL=C.UTF-8 TERM=xterm ") + WORDMEND_BIN + "; stty -a > stty.txt; sleep 30";
  ASSERT_EQ(std::system((tmux + "new-session -d -x 100 -y 30 -c " + s.dir + " '" + cmd + "'").c_str()), 0);
  // The session is detached and draws at its own pace, so the pane is polled: 100 tries 50 ms
  // apart, about 5 seconds plus the time the captures take.
  auto wait_pane = [&](const std::string &text) {
    for (int i = 0; i < 100; i++) {
      if (sh(tmux + "capture-pane -p").find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  };
  EXPECT_TRUE(wait_pane("╔══"));
  // Ctrl+C may be sent only once the menu is waiting; before raw mode is on, the terminal would
  // turn it into an interrupt signal.
  EXPECT_TRUE(wait_pane("a, m, e, or q?"));
  EXPECT_EQ(std::system((tmux + "send-keys C-c").c_str()), 0);
  EXPECT_TRUE(wait_pane("^C\nExit to operating system - are you sure? (y/n)"));
  // The "n" declines to exit and brings the menu back, where "q" ends wordmend and lets the shell
  // go on to stty.
  EXPECT_EQ(std::system((tmux + "send-keys n q").c_str()), 0);
  for (int i = 0; i < 100 && !s.exists("stty.txt"); i++) usleep(50000);
  // The shell creates stty.txt before stty has written to it, so its existence alone does not mean
  // that the listing is complete.
  usleep(200000);
  std::string stty = s.read("stty.txt");
  // The server is stopped before the ASSERT below, which would leave the test early and the
  // session running.
  EXPECT_EQ(std::system((tmux + "kill-server").c_str()), 0);
  // "icanon" is also found inside "-icanon", so this proves just that a listing arrived; the loop
  // checks the settings themselves.
  ASSERT_NE(stty.find("icanon"), std::string::npos) << stty;
  // A leading minus marks a setting that is off. The blank after "-echo" keeps it from matching
  // "-echonl" or "-echoprt", which are normally off.
  for (const char *off : {"-icanon", "-isig", "-echo ", "-icrnl", "-ixon"})
    EXPECT_EQ(stty.find(off), std::string::npos) << off << "\n" << stty;
}

}  // namespace
