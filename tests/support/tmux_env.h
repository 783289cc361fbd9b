// Test support: how every test runs tmux.  Each command runs without a
// configuration file (-f /dev/null) and in a clean environment, so neither
// the caller's tmux settings nor variables such as NO_COLOR, LXV51, LXVPVT,
// LXVNET or RULESMITH_KEYS reach the program in a pane; the terminal type
// comes from tmux's own default-terminal option, as it does for a user.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// s as one shell word.
inline std::string shell_quote(const std::string &s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The variables a pane may inherit from the test: what finds programs and
// the tmux socket folder, and the sanitizers' options of a sanitized build.
inline constexpr const char *kTmuxKeptVariables[] = {
    "PATH", "HOME", "TMUX_TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// "env -i" and the kept variables: the start of every tmux command line.
inline std::string tmux_clean_env() {
  std::string cmd = "env -i";
  for (const char *name : kTmuxKeptVariables)
    if (const char *v = std::getenv(name)) cmd += " " + std::string(name) + "=" + shell_quote(v);
  return cmd;
}

// The start of every tmux command line for the server named socket (-L):
// a clean environment, the server's own socket, no configuration file.
inline std::string tmux_client(const std::string &socket) {
  return tmux_clean_env() + " tmux -L " + shell_quote(socket) + " -f /dev/null";
}

// The arguments that start a server with default-terminal term and open
// session name running command (a shell line) in a width x height pane.
// The pane stays after the command ends, so its last words can be read;
// remain-on-exit is set before the session opens, so a command that ends
// at once is still seen.
inline std::string tmux_new_session(const std::string &name, const std::string &term, int width,
                                    int height, const std::string &command) {
  return "start-server \\; set-option -g default-terminal " + shell_quote(term) +
         " \\; set-option -g remain-on-exit on \\; new-session -d -x " + std::to_string(width) +
         " -y " + std::to_string(height) + " -s " + name + " " + shell_quote(command);
}

// Removes the socket file that the server named socket leaves behind.
inline void tmux_remove_socket(const std::string &socket) {
  const char *tmpdir = std::getenv("TMUX_TMPDIR");
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(tmpdir && *tmpdir ? tmpdir : "/tmp") /
                              ("tmux-" + std::to_string(::getuid())) / socket,
                          ec);
}
