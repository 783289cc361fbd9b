// Every key the program reacts to, through the real terminal backend: tmux
// types each key of one table into key_echo, which logs the code kbd_read
// returns, under the two terminal types a user meets inside tmux.  The
// expected codes are the PC's, written here from the keyboard itself (the
// letter rows' scan codes), not taken from the program's tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/require_tool.h"
#include "support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

struct KeyCase {
  std::string send;     // send-keys key name, or the text typed literally
  bool literal;         // send is text (send-keys -l)
  std::uint16_t code;   // the PC key code kbd_read must return
  std::string what;     // the key, for messages
};

// Alt+letter gives the letter key's scan code x 256; the scan codes run
// along the keyboard's three letter rows.
void add_alt_letters(std::vector<KeyCase> &out) {
  struct Row {
    const char *letters;
    std::uint16_t first_scan;
  };
  for (const Row &r : {Row{"qwertyuiop", 0x10}, Row{"asdfghjkl", 0x1E}, Row{"zxcvbnm", 0x2C}})
    for (std::size_t i = 0; r.letters[i]; ++i) {
      const char c = r.letters[i];
      const auto code = static_cast<std::uint16_t>((r.first_scan + i) << 8);
      const char upper = static_cast<char>(c - 'a' + 'A');
      out.push_back({std::string("M-") + c, false, code, std::string("Alt+") + c});
      // Alt+Shift+letter: the same key, so the same code.
      out.push_back({std::string("M-") + upper, false, code, std::string("Alt+") + upper});
    }
}

std::vector<KeyCase> key_table() {
  std::vector<KeyCase> t;
  add_alt_letters(t);
  for (int n = 1; n <= 10; ++n)
    t.push_back({"F" + std::to_string(n), false, static_cast<std::uint16_t>((0x3A + n) << 8),
                 "F" + std::to_string(n)});
  const KeyCase named[] = {
      {"F11", false, 0x8500, "F11"},
      {"F12", false, 0x8600, "F12"},
      {"C-Home", false, 0x7700, "Ctrl+Home"},
      {"C-End", false, 0x7500, "Ctrl+End"},
      {"C-PPage", false, 0x8400, "Ctrl+PgUp"},
      {"C-NPage", false, 0x7600, "Ctrl+PgDn"},
      {"C-Left", false, 0x7300, "Ctrl+Left"},
      {"C-Right", false, 0x7400, "Ctrl+Right"},
      {"Home", false, 0x4700, "Home"},
      {"End", false, 0x4F00, "End"},
      {"IC", false, 0x5200, "Ins"},
      {"DC", false, 0x5300, "Del"},
      {"PPage", false, 0x4900, "PgUp"},
      {"NPage", false, 0x5100, "PgDn"},
      {"Up", false, 0x4800, "Up"},
      {"Down", false, 0x5000, "Down"},
      {"Left", false, 0x4B00, "Left"},
      {"Right", false, 0x4D00, "Right"},
      {"BTab", false, 0x0F00, "Shift+Tab"},
      {"BSpace", false, 8, "Backspace"},
      {"Tab", false, 9, "Tab"},
      {"Enter", false, 13, "Enter"},
      {"\xC3\xA9", true, 0x82, "e acute"},   // U+00E9 is byte 0x82 of code page 437
  };
  for (const KeyCase &k : named) t.push_back(k);
  return t;
}

constexpr std::uint16_t kMarker = '|';   // typed after every key

std::string hex(const std::vector<std::uint16_t> &codes) {
  std::string s;
  for (std::uint16_t c : codes) {
    char b[8];
    std::snprintf(b, sizeof b, "%s%04X", s.empty() ? "" : " ", static_cast<unsigned>(c));
    s += b;
  }
  return s.empty() ? "nothing" : s;
}

// key_echo in a pane of its own tmux server, and its log of key codes.
class KeyPane : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_TOOL("tmux");
    char tmpl[] = "/tmp/rskeys_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    socket_ = "rskeys_" + std::to_string(::getpid()) + "_" + dir_.filename().string().substr(7);
  }
  void TearDown() override {
    if (socket_.empty()) return;
    TmuxPane::run(tmux("kill-server") + " 2>/dev/null");
    tmux_remove_socket(socket_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::string tmux(const std::string &args) const { return tmux_client(socket_) + " " + args; }

  // Starts key_echo with the terminal type term and waits until it reads
  // keys.
  void open(const std::string &term) {
    term_ = term;
    const std::string inner = "cd " + shell_quote(dir_.string()) +
                              " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + shell_quote(KEY_ECHO) +
                              " log 2>err";
    const std::string cmd = tmux(tmux_new_session("k", term, 80, 25, inner));
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    ASSERT_TRUE(poll([&] { return read_file(dir_ / "log").rfind("ready\n", 0) == 0; },
                     std::chrono::seconds(10)))
        << "key_echo did not start: " << read_file(dir_ / "err");
  }

  // The codes logged so far, in order.
  std::vector<std::uint16_t> logged() const {
    std::vector<std::uint16_t> out;
    std::stringstream s(read_file(dir_ / "log"));
    std::string line;
    std::getline(s, line);   // ready
    while (std::getline(s, line))
      out.push_back(static_cast<std::uint16_t>(std::strtoul(line.c_str(), nullptr, 16)));
    return out;
  }

  template <class Pred>
  static bool poll(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Types key k, then the marker, and returns what kbd_read gave for k: the
  // codes between the previous marker and this one.  The marker goes only
  // once k's code has come (or a short while has passed), so that a key
  // whose decoding waits to see whether more follows (Alt+O) is not joined
  // with it.
  std::vector<std::uint16_t> type(const KeyCase &k) {
    const std::size_t before = logged().size();
    const std::string keys = k.literal ? "-l " + shell_quote(k.send) : shell_quote(k.send);
    EXPECT_EQ(std::system(tmux("send-keys -t k " + keys).c_str()), 0) << k.what;
    poll([&] { return logged().size() > before; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(std::system(tmux("send-keys -t k -l '|'").c_str()), 0);
    std::vector<std::uint16_t> got;
    const bool marked = poll(
        [&] {
          got = logged();
          return got.size() > before && got.back() == kMarker;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(marked) << "no marker after " << k.what << "; log " << hex(got);
    if (!marked || got.size() <= before) return {};
    return std::vector<std::uint16_t>(got.begin() + static_cast<long>(before), got.end() - 1);
  }

  // Types every case and expects exactly its code, once.
  void expect_codes(const std::vector<KeyCase> &cases) {
    for (const KeyCase &k : cases) {
      const std::vector<std::uint16_t> got = type(k);
      EXPECT_EQ(hex(got), hex({k.code})) << k.what << " (send-keys " << k.send << ") under TERM="
                                         << term_;
    }
  }

  fs::path dir_;
  std::string socket_;
  std::string term_;
};

class EveryKey : public KeyPane, public ::testing::WithParamInterface<const char *> {};

TEST_P(EveryKey, GivesItsPcCodeOnce) {
  open(GetParam());
  std::vector<KeyCase> cases;
  for (const KeyCase &k : key_table()) cases.push_back(k);
  expect_codes(cases);
}

INSTANTIATE_TEST_SUITE_P(Terms, EveryKey, ::testing::Values("xterm-256color", "tmux-256color"),
                         [](const ::testing::TestParamInfo<const char *> &p) {
                           std::string n = p.param;
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
