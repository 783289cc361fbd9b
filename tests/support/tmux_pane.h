// Test support: one program in a detached tmux pane of a fixed size, on a
// tmux server of its own (-L), so parallel tests never meet.  Keys go in
// with send-keys, the screen comes back with capture-pane, and every wait
// polls with a deadline instead of sleeping blindly.
//
// Every tmux command runs as support/tmux_env.h says: no configuration
// file, a clean environment, the terminal type from default-terminal.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"
#include "support/tmux_env.h"

struct TmuxPane {
  std::string socket;            // the server's -L name
  std::filesystem::path status;  // the program's exit status is written here

  explicit TmuxPane(const std::string &name)
      : socket("rstest_" + std::to_string(::getpid()) + "_" + name) {}
  ~TmuxPane() {
    run(tmux("kill-server") + " 2>/dev/null");
    tmux_remove_socket(socket);
  }
  TmuxPane(const TmuxPane &) = delete;
  TmuxPane &operator=(const TmuxPane &) = delete;

  // Runs a shell command; its standard output.
  static std::string run(const std::string &cmd) {
    std::string out;
    if (std::FILE *p = ::popen(cmd.c_str(), "r")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
      ::pclose(p);
    }
    return out;
  }
  std::string tmux(const std::string &args) const { return tmux_client(socket) + " " + args; }

  // Starts program (a quoted shell word list) in cwd in a width x height
  // pane of terminal type term, in a UTF-8 locale; env is more NAME=value
  // words.  The pane stays after the program ends.
  bool start(const std::filesystem::path &cwd, const std::string &env, const std::string &program,
             int width = 80, int height = 25, const std::string &term = "xterm-256color") {
    status = cwd / ".tmux-status";
    std::filesystem::remove(status);
    const std::string inner = "cd " + shell_quote(cwd.string()) +
                              " && env LANG=C.UTF-8 LC_ALL=C.UTF-8 " + env + " " + program +
                              " 2>/dev/null; echo $? >" + shell_quote(status.string());
    return std::system(tmux(tmux_new_session("t", term, width, height, inner)).c_str()) == 0;
  }

  // The pane's rows as UTF-8 text.
  std::vector<std::string> screen() const {
    std::vector<std::string> rows;
    std::stringstream s(run(tmux("capture-pane -p -t t 2>/dev/null")));
    for (std::string l; std::getline(s, l);) rows.push_back(l);
    return rows;
  }
  std::string text() const { return run(tmux("capture-pane -p -t t 2>/dev/null")); }
  std::string row(int r) const {
    const auto s = screen();
    return r < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(r)] : std::string();
  }
  bool send(const std::string &keys) const {
    return std::system(tmux("send-keys -t t " + keys).c_str()) == 0;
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
  bool wait_row(int r, const std::string &needle) const {
    return wait_for([&] { return row(r).find(needle) != std::string::npos; });
  }
  // Waits for the program to end; its exit status, or -1.
  int wait_exit() const {
    if (!wait_for([&] { return !read_file(status).empty(); })) return -1;
    return std::atoi(read_file(status).c_str());
  }
};
