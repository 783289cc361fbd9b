// Smoke tests of the terminal backend: the demo program runs in a detached
// tmux session of a fixed size, its terminal type set by tmux's
// default-terminal (xterm-256color unless a test says otherwise); keys go in
// with send-keys and the screen comes back with capture-pane.  Each test has
// a tmux server of its own (-L), started without a configuration file and in
// a clean environment (support/tmux_pane.h), so parallel runs never meet and
// the caller's settings never reach the program.  Every wait polls for the
// expected screen with a deadline; nothing sleeps blindly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/require_tool.h"
#include "support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns its standard output.
std::string run_output(const std::string &cmd) {
  std::string out;
  if (std::FILE *p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// n glyphs of a UTF-8 line from column col (the pane holds one glyph per
// column here).
std::string glyphs(const std::string &line, int col, int n) {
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

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Colours in force at the first occurrence of a text in a capture with
// escapes: walks the SGR sequences before it.  The state runs on from line
// to line, so the whole capture is given, not one line.  fg/bg are colour numbers 0..15 (-1 default).
struct Sgr {
  int fg = -1, bg = -1;
  bool bold = false, reverse = false;
  bool found = false;
  bool any_colour = false;   // a colour was set anywhere before the text
};
Sgr sgr_at(const std::string &line, const std::string &text) {
  Sgr st;
  const std::size_t target = line.find(text);
  if (target == std::string::npos) return st;
  st.found = true;
  for (std::size_t i = 0; i < target; ++i) {
    if (line[i] != '\x1b' || i + 1 >= line.size() || line[i + 1] != '[') continue;
    const std::size_t m = line.find('m', i);
    if (m == std::string::npos || m > target) break;
    std::vector<int> params;
    std::stringstream ps(line.substr(i + 2, m - i - 2));
    for (std::string p; std::getline(ps, p, ';');) params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
    if (params.empty()) params.push_back(0);
    for (std::size_t k = 0; k < params.size(); ++k) {
      const int v = params[k];
      if (v == 0) st = Sgr{.found = true, .any_colour = st.any_colour};
      else if (v == 1) st.bold = true;
      else if (v == 7) st.reverse = true;
      else if (v == 22) st.bold = false;
      else if (v == 27) st.reverse = false;
      else if (v >= 30 && v <= 37) st.fg = v - 30;
      else if (v == 39) st.fg = -1;
      else if (v >= 40 && v <= 47) st.bg = v - 40;
      else if (v == 49) st.bg = -1;
      else if (v >= 90 && v <= 97) st.fg = v - 90 + 8;
      else if (v >= 100 && v <= 107) st.bg = v - 100 + 8;
      else if ((v == 38 || v == 48) && k + 2 < params.size() && params[k + 1] == 5) {
        (v == 38 ? st.fg : st.bg) = params[k + 2];
        k += 2;
      }
    }
    if (st.fg != -1 || st.bg != -1) st.any_colour = true;
    i = m;
  }
  return st;
}

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("tmux");
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    socket_ = "rsui_" + std::to_string(::getpid()) + "_" + info->name();
    char tmpl[] = "/tmp/ui_tmux_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }

  void TearDown() override {
    if (socket_.empty()) return;
    run_output(tmux("kill-server") + " 2>/dev/null");
    // The server leaves its socket file behind; it is ours, so it goes too.
    tmux_remove_socket(socket_);
    fs::remove_all(dir_);
  }

  std::string tmux(const std::string &args) const { return tmux_client(socket_) + " " + args; }

  // Starts the demo in a width x height pane of terminal type term.  The
  // pane stays after the program ends, so its last words and the terminal
  // state can be read.
  void start(int width, int height, const std::string &env = "",
             const std::string &term = "xterm-256color") {
    start_program(width, height, env, "'" SCREEN_DEMO "' '" + (dir_ / "pid").string() + "'", term);
  }

  // Starts any program line (already quoted) the same way, in dir_.
  void start_program(int width, int height, const std::string &env, const std::string &program,
                     const std::string &term = "xterm-256color") {
    const std::string inner = "cd " + shell_quote(dir_.string()) +
                              " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + env + " " + program + " 2>" +
                              shell_quote((dir_ / "err").string()) + "; echo $? >" +
                              shell_quote((dir_ / "status").string());
    const std::string cmd = tmux(tmux_new_session("demo", term, width, height, inner));
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }

  std::vector<std::string> screen(bool escapes = false) const {
    return split_lines(run_output(tmux(std::string("capture-pane -p ") + (escapes ? "-e " : "") +
                                       "-t demo 2>/dev/null")));
  }
  std::string escaped() const { return run_output(tmux("capture-pane -p -e -t demo 2>/dev/null")); }
  std::string line(int row, bool escapes = false) const {
    const auto s = screen(escapes);
    return row < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(row)] : std::string();
  }
  std::string display(const std::string &format) const {
    std::string s = run_output(tmux("display -p -t demo '" + format + "' 2>/dev/null"));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void send(const std::string &keys) const {
    ASSERT_EQ(std::system((tmux("send-keys -t demo " + keys)).c_str()), 0) << keys;
  }
  std::string file(const char *name) const {
    std::ifstream f(dir_ / name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Polls until pred holds or ten seconds have passed.
  static bool wait_for(const std::function<bool()> &pred) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
  }
  bool wait_drawn() const {
    return wait_for([&] { return line(1).rfind("╔", 0) == 0 && line(16).find("Version 1.1") != std::string::npos; });
  }
  bool wait_line(int row, const std::string &text) const {
    return wait_for([&] { return line(row).find(text) != std::string::npos; });
  }
  bool wait_dead() const {
    return wait_for([&] { return display("#{pane_dead}") == "1" && !file("status").empty(); });
  }

  std::string socket_;
  fs::path dir_;
};

TEST_F(Tmux, FramesAndColouredMarkupWhereTheyBelong) {
  start(80, 25);
  ASSERT_TRUE(wait_drawn()) << run_output(tmux("capture-pane -p -t demo"));
  const auto s = screen();
  EXPECT_EQ(s[1], "╔" + repeat("═", 78) + "╗");
  EXPECT_EQ(glyphs(s[2], 0, 1) + glyphs(s[2], 79, 1), "║║");
  EXPECT_EQ(s[22], "╚" + repeat("═", 78) + "╝");
  EXPECT_EQ(glyphs(s[3], 26, 27), "┌" + repeat("─", 25) + "┐");
  EXPECT_EQ(glyphs(s[5], 35, 6), "Lexavo");
  EXPECT_EQ(glyphs(s[7], 33, 9), "Rulesmith");
  EXPECT_EQ(glyphs(s[16], 34, 11), "Version 1.1");

  // ~m inside the M box: red on grey; the B frame: bright white on blue.
  const std::string all = escaped();
  const Sgr lexavo = sgr_at(all, "Lexavo");
  ASSERT_TRUE(lexavo.found);
  EXPECT_EQ(lexavo.fg, 1);
  EXPECT_EQ(lexavo.bg, 7);
  const Sgr frame = sgr_at(all, "╔");
  EXPECT_EQ(frame.fg, 15);
  EXPECT_EQ(frame.bg, 4);
  const Sgr version = sgr_at(all, "Version");
  EXPECT_EQ(version.fg, 15);
  EXPECT_EQ(version.bg, 4);
}

TEST_F(Tmux, KeysArriveAsPcKeyCodes) {
  start(80, 25);
  ASSERT_TRUE(wait_drawn());
  struct Case {
    const char *keys;      // send-keys arguments
    const char *report;    // what the demo shows for it
  };
  const Case cases[] = {
      {"F1", "3B00 <F1>"},           {"F10", "4400 <F10>"},
      {"M-f", "2100 <Alt-F>"},       {"M-E", "1200 <Alt-E>"},
      {"Up", "4800 <Up>"},           {"Down", "5000 <Down>"},
      {"Left", "4B00 <Left>"},       {"Right", "4D00 <Right>"},
      {"Escape", "001B <Esc>"},      {"C-Left", "7300 <Ctrl-Left>"},
      {"C-Right", "7400 <Ctrl-Right>"}, {"-l é", "0082 é"},
      {"C-c", "0003 <Ctrl-C>"},      {"BSpace", "0008 <BS>"},
      {"Enter", "000D <Enter>"},     {"NPage", "5100 <PgDn>"},
      {"PPage", "4900 <PgUp>"},      {"DC", "5300 <Del>"},
      {"IC", "5200 <Ins>"},          {"-l '~'", "007E ~"},
      {"-l €", "007E ~"},   // no code page 437 byte: ignored, nothing new
      {"a", "0061 a"},
  };
  int count = 0;
  for (const Case &c : cases) {
    if (std::string(c.keys) != "-l €") ++count;
    send(c.keys);
    const std::string want = "#" + std::to_string(count) + " " + c.report;
    EXPECT_TRUE(wait_line(24, want)) << c.keys << ": " << line(24) << " (wanted " << want << ")";
  }
  // The visible cursor stands where the report ended.
  const std::string last = "#" + std::to_string(count) + " 0061 a";
  const std::string want = "1 " + std::to_string(last.size()) + ",24";
  EXPECT_TRUE(wait_for([&] { return display("#{cursor_flag} #{cursor_x},#{cursor_y}") == want; }))
      << display("#{cursor_flag} #{cursor_x},#{cursor_y}");
}

// tmux sends Home and End as its own terminal does; with that terminal's
// description they decode, and unknown sequences are dropped whole.
TEST_F(Tmux, HomeAndEndWithTheMultiplexersOwnTerminalType) {
  start(80, 25, "", "tmux-256color");
  ASSERT_TRUE(wait_drawn());
  send("Home");
  EXPECT_TRUE(wait_line(24, "#1 4700 <Home>")) << line(24);
  send("End");
  EXPECT_TRUE(wait_line(24, "#2 4F00 <End>")) << line(24);
  send("F1");
  EXPECT_TRUE(wait_line(24, "#3 3B00 <F1>")) << line(24);
}

TEST_F(Tmux, HiddenCursorIsNotShown) {
  start(80, 25);
  ASSERT_TRUE(wait_drawn());
  send("h");
  ASSERT_TRUE(wait_line(24, "#1 0068 h"));
  EXPECT_TRUE(wait_for([&] { return display("#{cursor_flag}") == "0"; }));
}

TEST_F(Tmux, TooSmallTerminalIsRefusedBeforeDrawing) {
  start(70, 20);
  ASSERT_TRUE(wait_for([&] { return !file("status").empty(); }));
  EXPECT_EQ(file("status"), "1\n");
  EXPECT_NE(file("err").find("70 columns by 20 rows"), std::string::npos) << file("err");
  EXPECT_NE(file("err").find("at least 80 columns and 25 rows"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "pid")) << "the demo went on after refusing";
}

TEST_F(Tmux, LargerTerminalShowsScreenTopLeft) {
  start(100, 30);
  ASSERT_TRUE(wait_drawn());
  const auto s = screen();
  EXPECT_EQ(glyphs(s[1], 0, 81), "╔" + repeat("═", 78) + "╗" + (s[1].size() > 80 * 3 ? " " : ""));
  EXPECT_EQ(glyphs(s[22], 79, 1), "╝");
  for (std::size_t r = 25; r < s.size(); ++r) EXPECT_EQ(s[r].find_first_not_of(' '), std::string::npos) << r;
  send("F1");
  EXPECT_TRUE(wait_line(24, "#1 3B00 <F1>"));
}

TEST_F(Tmux, ResizeRedrawsFromTheCellBuffer) {
  start(80, 25);
  ASSERT_TRUE(wait_drawn());
  send("F2");
  ASSERT_TRUE(wait_line(24, "#1 3C00 <F2>"));
  // Scribble over the pane behind the program's back (tmux itself keeps a
  // shrunk screen's content, so only this shows that the program redraws).
  {
    std::ofstream tty(display("#{pane_tty}"));
    tty << "\x1b[H" << std::string(80 * 25 - 1, '.') << std::flush;
  }
  ASSERT_TRUE(wait_for([&] { return line(1) == std::string(80, '.'); }));
  ASSERT_EQ(std::system(tmux("resize-window -t demo -x 90 -y 28").c_str()), 0);
  EXPECT_TRUE(wait_for([&] {
    const auto s = screen();
    return s.size() >= 25 && glyphs(s[1], 0, 80) == "╔" + repeat("═", 78) + "╗" &&
           glyphs(s[22], 0, 80) == "╚" + repeat("═", 78) + "╝" && s[24].find("#1 3C00 <F2>") == 0;
  })) << run_output(tmux("capture-pane -p -t demo"));
  send("F3");   // still reading keys after the resize
  EXPECT_TRUE(wait_line(24, "#2 3D00 <F3>"));
}

TEST_F(Tmux, QuitLeavesFullScreenThenWritesConsoleLine) {
  start(80, 25);
  ASSERT_TRUE(wait_drawn());
  EXPECT_EQ(display("#{alternate_on}"), "1");
  send("q");
  ASSERT_TRUE(wait_dead());
  EXPECT_EQ(file("status"), "0\n");
  EXPECT_EQ(display("#{alternate_on}"), "0");
  EXPECT_TRUE(wait_for([&] { return run_output(tmux("capture-pane -p -t demo")).find("Demo done.") != std::string::npos; }));
}

TEST_F(Tmux, ExitWithoutRestoringStillLeavesFullScreen) {
  start(80, 25);
  ASSERT_TRUE(wait_drawn());
  send("x");
  ASSERT_TRUE(wait_dead());
  EXPECT_EQ(file("status"), "5\n");
  EXPECT_EQ(display("#{alternate_on}"), "0");
}

TEST_F(Tmux, TerminationSignalsRestoreTheTerminal) {
  for (const char *sig : {"TERM", "HUP"}) {
    SCOPED_TRACE(sig);
    run_output(tmux("kill-server") + " 2>/dev/null");
    fs::remove(dir_ / "status");
    fs::remove(dir_ / "pid");
    start(80, 25);
    ASSERT_TRUE(wait_drawn());
    ASSERT_TRUE(wait_for([&] { return !file("pid").empty(); }));
    const std::string pid = file("pid");
    ASSERT_EQ(std::system(("kill -" + std::string(sig) + " " + pid).c_str()), 0);
    ASSERT_TRUE(wait_dead());
    EXPECT_EQ(file("status"), std::string(sig) == "TERM" ? "143\n" : "129\n");
    EXPECT_EQ(display("#{alternate_on}"), "0");
    EXPECT_TRUE(wait_for([&] {
      return run_output(tmux("capture-pane -p -t demo")).find("Demo stopped by a signal.") != std::string::npos;
    }));
  }
}

TEST_F(Tmux, NoColorGivesMonochrome) {
  start(80, 25, "NO_COLOR=1");
  ASSERT_TRUE(wait_drawn());
  const std::string all = escaped();
  const Sgr lexavo = sgr_at(all, "Lexavo");   // m: bright on black
  ASSERT_TRUE(lexavo.found);
  EXPECT_TRUE(lexavo.bold);
  EXPECT_FALSE(lexavo.reverse);
  const Sgr box = sgr_at(all, "┌");           // M: black on grey
  EXPECT_TRUE(box.reverse);
  EXPECT_FALSE(sgr_at(all + "\x01", "\x01").any_colour) << "a colour was used";
}

// Settings in the shell that runs the tests never reach the program: had
// NO_COLOR leaked it would draw in monochrome, had RULESMITH_KEYS leaked it
// would run headless on a missing key script and end at once.
TEST_F(Tmux, CallersEnvironmentStaysOutOfThePane) {
  struct Var {
    const char *name, *value;
  };
  const Var vars[] = {{"NO_COLOR", "1"},
                      {"RULESMITH_KEYS", "/nonexistent/keys"},
                      {"RULESMITH_SCREEN", "/nonexistent/screen"},
                      {"LXV51", "/nonexistent/"},
                      {"TERM", "dumb"}};
  std::vector<std::pair<const char *, std::string>> saved;   // variables the caller had
  for (const Var &v : vars) {
    if (const char *old = std::getenv(v.name)) saved.emplace_back(v.name, old);
    ASSERT_EQ(::setenv(v.name, v.value, 1), 0);
  }
  start(80, 25);
  for (const Var &v : vars) ::unsetenv(v.name);
  for (const auto &[name, value] : saved) ::setenv(name, value.c_str(), 1);
  ASSERT_TRUE(wait_drawn()) << file("err");
  const Sgr lexavo = sgr_at(escaped(), "Lexavo");
  EXPECT_EQ(lexavo.fg, 1);
  EXPECT_EQ(lexavo.bg, 7);
  send("F1");
  EXPECT_TRUE(wait_line(24, "#1 3B00 <F1>"));
}

}  // namespace

// The real program on a real terminal.  The sample installation has no
// help file, so the first box comes before the start-up screen; without a
// dictionary the build then fails in a box drawn over the start-up screen,
// which stays up for a look at its frames and colours.  With the
// dictionary the run ends normally and gives the terminal back.
TEST_F(Tmux, RulesmithStartUpScreenAtExactAndLargerSizes) {
  for (const auto &[w, h] : {std::pair{80, 25}, std::pair{120, 40}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    fs::copy(SAMPLE_INSTALL, dir_, fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    // The sample installation has its help file, so the first box is the
    // build's failure on the missing dictionary.
    start_program(w, h, "LXV51='" + dir_.string() + "/'", "'" RULESMITH_BIN "' -d missing.rul");
    ASSERT_TRUE(wait_line(10, "Unable to build Rulesmith work file.")) << run_output(tmux("capture-pane -p -t demo"));
    const auto s = screen();
    EXPECT_EQ(glyphs(s[1], 0, 80), "╔" + repeat("═", 78) + "╗");
    EXPECT_EQ(glyphs(s[5], 35, 6), "Lexavo");
    EXPECT_EQ(glyphs(s[7], 33, 9), "Rulesmith");
    EXPECT_EQ(glyphs(s[16], 34, 11), "Version 1.1");
    EXPECT_EQ(glyphs(s[19], 18, 42), "Processing rule dictionary, please wait...");
    const std::string all = escaped();
    const Sgr lexavo = sgr_at(all, "Lexavo");
    EXPECT_EQ(lexavo.fg, 1);
    EXPECT_EQ(lexavo.bg, 7);
    const Sgr version = sgr_at(all, "Version");
    EXPECT_EQ(version.fg, 15);
    EXPECT_EQ(version.bg, 4);
    send("Escape");
    ASSERT_TRUE(wait_dead()) << run_output(tmux("capture-pane -p -t demo"));
    EXPECT_EQ(file("status"), "1\n");
    run_output(tmux("kill-server") + " 2>/dev/null");

    fs::remove(dir_ / "status");
    start_program(w, h, "LXV51='" + dir_.string() + "/'", "'" RULESMITH_BIN "'");
    // The session: quit without changes, and close the box that says so.
    ASSERT_TRUE(wait_line(1, ">>> Lexavo Rulesmith <<<")) << run_output(tmux("capture-pane -p -t demo"));
    send("q");
    ASSERT_TRUE(wait_line(11, "You didn't make any changes")) << run_output(tmux("capture-pane -p -t demo"));
    send("Escape");
    ASSERT_TRUE(wait_dead()) << run_output(tmux("capture-pane -p -t demo"));
    EXPECT_EQ(file("status"), "0\n");
    bool done = false;
    for (const auto &l : screen()) done = done || l.find("Rulesmith done.") != std::string::npos;
    EXPECT_TRUE(done) << run_output(tmux("capture-pane -p -t demo"));
    run_output(tmux("kill-server") + " 2>/dev/null");
    fs::remove(dir_ / "status");
  }
}
