// Test support for end-to-end runs of the real rulesmith binary: a run in a
// folder with a key script through the headless backend (optionally under a
// file-size limit), the screens it showed parsed back into rows of glyphs
// and attribute letters, and rule dictionaries compiled with ruletool from
// small text fixtures.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch.h"

// One screen as the headless backend wrote it: 25 rows of UTF-8 text and 25
// rows of attribute letters.
struct HeadlessScreen {
  std::vector<std::string> text;      // 25 rows, one glyph per column
  std::vector<std::string> letters;   // 25 rows of 80 letters

  // n glyphs of row from column col, as UTF-8.
  std::string cells(int row, int col, int n) const {
    const std::string &line = text.at(static_cast<std::size_t>(row));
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
  // n attribute letters of row from column col.
  std::string attrs(int row, int col, int n) const {
    const std::string &line = letters.at(static_cast<std::size_t>(row));
    if (static_cast<std::size_t>(col) >= line.size()) return "";
    return line.substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
  }
  // The whole screen as text, for failure messages.
  std::string dump() const {
    std::string s;
    for (const std::string &l : text) s += l + "\n";
    return s;
  }
  bool shows(const std::string &needle) const {
    return std::any_of(text.begin(), text.end(),
                       [&](const std::string &l) { return l.find(needle) != std::string::npos; });
  }
};

// Parses a screen file: 50 lines per screen, each screen after a header line
// ("=== key N" / "=== end") when with_headers is set.
inline std::vector<HeadlessScreen> parse_screens(const std::string &file, bool with_headers) {
  std::vector<HeadlessScreen> out;
  std::istringstream in(file);
  std::string line;
  for (;;) {
    if (with_headers && !std::getline(in, line)) break;
    HeadlessScreen s;
    for (int r = 0; r < 50 && std::getline(in, line); ++r)
      (r < 25 ? s.text : s.letters).push_back(line);
    if (s.letters.size() != 25) break;
    out.push_back(std::move(s));
  }
  return out;
}

// What to run.
struct RunSpec {
  std::vector<std::string> args;               // after the program name
  std::map<std::string, std::string> env;      // set in the child
  std::string keys;                            // the key script
  bool every_screen = true;                    // RULESMITH_SCREENS, else RULESMITH_SCREEN
  long file_size_limit = 0;                    // RLIMIT_FSIZE in bytes, 0 for none
};

// What a run left.
struct RunOutcome {
  int status = -1;                        // exit status, -1 for a signal
  std::string out, err;                   // stdout and stderr
  std::vector<HeadlessScreen> screens;    // every key wait (and the end), or the last one
  bool shows(const std::string &needle) const {
    return std::any_of(screens.begin(), screens.end(),
                       [&](const HeadlessScreen &s) { return s.shows(needle); });
  }
};

// Runs bin headless in cwd.  LXV51, LXVPVT, LXVNET and NO_COLOR are cleared
// unless spec.env sets them.  The helper's own files start with '.'.
inline RunOutcome run_rulesmith_headless(const char *bin, const std::filesystem::path &cwd,
                                         const RunSpec &spec) {
  namespace fs = std::filesystem;
  const fs::path keyfile = cwd / ".keys", log = cwd / ".screens", out = cwd / ".out",
                 err = cwd / ".err";
  write_file(keyfile, spec.keys);
  fs::remove(log);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    for (const char *v : {"LXV51", "LXVPVT", "LXVNET", "NO_COLOR", "RULESMITH_SCREEN",
                          "RULESMITH_SCREENS"})
      unsetenv(v);
    setenv("RULESMITH_KEYS", keyfile.c_str(), 1);
    setenv(spec.every_screen ? "RULESMITH_SCREENS" : "RULESMITH_SCREEN", log.c_str(), 1);
    for (const auto &[k, v] : spec.env) setenv(k.c_str(), v.c_str(), 1);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(o, 1);
    dup2(e, 2);
    dup2(in, 0);
    if (spec.file_size_limit > 0) {
      // A full disk: writes past the limit fail instead of killing the run.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{static_cast<rlim_t>(spec.file_size_limit),
                       static_cast<rlim_t>(spec.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(121);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin));
    for (const auto &a : spec.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin, argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  RunOutcome r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  r.screens = parse_screens(read_file(log), spec.every_screen);
  for (const fs::path &p : {keyfile, log, out, err}) fs::remove(p);
  return r;
}

// Compiles a rule dictionary at dict from the text of an ASCII rule file and
// a class-name list, with ruletool; false when ruletool refused them.
inline bool compile_rules(const char *ruletool, const std::filesystem::path &dict,
                          const std::string &rules, const std::string &classes) {
  TempDir src;
  write_file(src.path / "rules.txt", rules);
  write_file(src.path / "classes.txt", classes);
  const std::string cmd = std::string("'") + ruletool + "' compile '" + src.file("rules.txt") +
                          "' '" + src.file("classes.txt") + "' '" + dict.string() +
                          "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The files in a folder, sorted by name.
inline std::vector<std::string> folder_files(const std::filesystem::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
