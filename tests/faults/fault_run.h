// Test support for the fault and kill tests: fixtures copied into a fresh
// folder, the real programs run there under the fault shim (fault_shim.cpp),
// the shim's trace read back, and the files a run left compared byte for
// byte with what was there before.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch.h"

namespace fault {

namespace fs = std::filesystem;

// A new folder for one test, removed with everything in it.  In memory
// where the system has a tmpfs: the programs sync what they replace, and a
// thousand runs would otherwise wait for the disk a thousand times; a kill
// or a failed call leaves the same files on any file system.
struct Folder {
  fs::path path;
  Folder() {
    std::error_code ec;
    const bool shm = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
    std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/lexavo-faultXXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Folder(const Folder &) = delete;
  Folder &operator=(const Folder &) = delete;
};

// Every regular file below a folder, by path relative to it, with its bytes.
using Files = std::map<std::string, std::string>;

inline Files snapshot(const fs::path &dir) {
  Files out;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return out;
}

inline void restore(const fs::path &dir, const Files &files) {
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path(), ec);
  for (const auto &[name, bytes] : files) {
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, bytes);
  }
}

// Two byte strings are the same; otherwise their sizes and the first byte
// that differs (whole files make unreadable messages).
inline ::testing::AssertionResult same_bytes(const std::string &got, const std::string &want) {
  if (got == want) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  return ::testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                       << ", first difference at byte " << i;
}

// The names of a snapshot, for messages.
inline std::string names(const Files &files) {
  std::string s;
  for (const auto &f : files) s += (s.empty() ? "" : " ") + f.first;
  return s;
}

// What the shim should do.
struct Shim {
  std::string fail;   // "op:k" for LEXFAULT_FAIL, or ""
  std::string kill;   // "k[:n]" for LEXFAULT_KILL, or ""
  bool on = false;    // preload the shim at all
};

inline Shim shim_trace() { return Shim{"", "", true}; }
inline Shim shim_fail(const std::string &op, long k) { return Shim{op + ":" + std::to_string(k), "", true}; }
inline Shim shim_kill(long k, long bytes) {
  return Shim{"", std::to_string(k) + ":" + std::to_string(bytes), true};
}

// One program run: what to run, where, with which input.
struct Command {
  std::string bin;
  std::vector<std::string> args;
  std::string input;                          // stdin bytes (then end of input)
  std::map<std::string, std::string> env;     // set in the child; RULESMITH_KEYS holds
                                              // the key script, and LXV51 is the folder
};

// One line of the shim's trace.
struct TraceOp {
  std::string kind;    // write, fsync, dirsync, close, rename, create, unlink, other
  std::string path;    // the file (the source of a rename)
  std::string path2;   // the target of a rename
  bool failed = false; // the operation the shim failed
};

struct Outcome {
  int status = -1;              // exit status, -1 after a signal
  int signal = 0;               // the terminating signal
  bool timed_out = false;
  std::string out, err;         // stdout and stderr
  std::string screens;          // rulesmith's headless screens, if any
  std::vector<TraceOp> trace;   // the shim's log
};

// The shim's log, parsed.
inline std::vector<TraceOp> parse_trace(const std::string &text) {
  std::vector<TraceOp> ops;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    TraceOp op;
    std::istringstream words(line);
    words >> op.kind;
    if (op.kind == "fail") {
      op.failed = true;
      words >> op.kind;
    }
    words >> op.path >> op.path2;
    ops.push_back(op);
  }
  return ops;
}

inline long count(const std::vector<TraceOp> &trace, const std::string &kind) {
  long n = 0;
  for (const TraceOp &op : trace) n += kind.empty() || op.kind == kind;
  return n;
}

// Runs cmd in dir; the helper's own files (input, output, trace, screens)
// live in the folder aside, outside the shim's folder.
inline Outcome run(const Command &cmd, const fs::path &dir, const fs::path &aside, const Shim &shim = {}) {
  const fs::path in = aside / "stdin", out = aside / "stdout", err = aside / "stderr",
                 log = aside / "trace", screens = aside / "screens";
  write_file(in, cmd.input);
  for (const fs::path &p : {log, screens}) fs::remove(p);
  // rulesmith runs headless: RULESMITH_KEYS holds the key script itself.
  const auto keys = cmd.env.find("RULESMITH_KEYS");
  const fs::path keyfile = aside / "keys";
  if (keys != cmd.env.end()) write_file(keyfile, keys->second);
  const std::string shim_path = FAULT_SHIM;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    for (const char *v : {"LXV51", "LXVPVT", "LXVNET", "NO_COLOR", "RULESMITH_KEYS", "RULESMITH_SCREEN",
                          "RULESMITH_SCREENS", "WORDMEND_STORE_BLOCKS", "LD_PRELOAD", "LEXFAULT_DIR",
                          "LEXFAULT_LOG", "LEXFAULT_FAIL", "LEXFAULT_KILL", "TMPDIR"})
      unsetenv(v);
    setenv("LC_ALL", "C", 1);
    for (const auto &[k, v] : cmd.env) setenv(k.c_str(), v.c_str(), 1);
    if (keys != cmd.env.end()) {
      setenv("RULESMITH_KEYS", keyfile.c_str(), 1);
      setenv("RULESMITH_SCREENS", screens.c_str(), 1);
      setenv("LXV51", (dir.string() + "/").c_str(), 1);
    }
    if (shim.on) {
      setenv("LD_PRELOAD", shim_path.c_str(), 1);
      setenv("LEXFAULT_DIR", dir.c_str(), 1);
      setenv("LEXFAULT_LOG", log.c_str(), 1);
      if (!shim.fail.empty()) setenv("LEXFAULT_FAIL", shim.fail.c_str(), 1);
      if (!shim.kill.empty()) setenv("LEXFAULT_KILL", shim.kill.c_str(), 1);
      // A sanitized program wants its runtime first; the shim comes first.
      // The leak check at exit runs in a helper task with every signal
      // blocked, which the shim's first trapped call would kill: runs
      // without the shim keep it.
      const char *asan = std::getenv("ASAN_OPTIONS");
      std::string opts = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                         "verify_asan_link_order=0:detect_leaks=0";
      setenv("ASAN_OPTIONS", opts.c_str(), 1);
    }
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (i < 0 || o < 0 || e < 0) _exit(121);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(cmd.bin.c_str()));
    for (const auto &a : cmd.args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(cmd.bin.c_str(), argv.data());
    _exit(127);
  }
  Outcome r;
  int st = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &st, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  r.out = read_file(out);
  r.err = read_file(err);
  r.screens = read_file(screens);
  r.trace = parse_trace(read_file(log));
  return r;
}

// Describes a run for a failure message.
inline std::string describe(const Outcome &r) {
  std::string s = "status " + std::to_string(r.status) + ", signal " + std::to_string(r.signal) +
                  (r.timed_out ? ", timed out" : "") + "\nstdout: " + r.out + "\nstderr: " + r.err +
                  "\ntrace:\n";
  for (const TraceOp &op : r.trace)
    s += (op.failed ? "  fail " : "  ") + op.kind + " " + op.path + (op.path2.empty() ? "" : " " + op.path2) + "\n";
  return s;
}

// The file that was renamed onto target was synced after its last write and
// before that rename: a crash after the rename finds the new contents whole.
inline ::testing::AssertionResult synced_before_rename(const std::vector<TraceOp> &trace,
                                                       const std::string &target) {
  for (std::size_t i = 0; i < trace.size(); ++i) {
    const TraceOp &op = trace[i];
    if (op.kind != "rename" || op.path2 != target) continue;
    bool synced = false;
    for (std::size_t j = 0; j < i; ++j) {
      const TraceOp &before = trace[j];
      if (before.path != op.path) continue;
      if (before.kind == "write" || before.kind == "create") synced = false;
      if (before.kind == "fsync") synced = true;
    }
    if (!synced)
      return ::testing::AssertionFailure() << op.path << " was renamed onto " << target
                                           << " without an fsync after its last write";
  }
  for (const TraceOp &op : trace)
    if (op.kind == "rename" && op.path2 == target) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "nothing was renamed onto " << target;
}

}  // namespace fault
