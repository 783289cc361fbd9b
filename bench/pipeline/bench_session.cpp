// The editing session on the full dictionary (3,499 rules, 299-byte
// advice):
//
// - in this process, on the headless screen: rules_load, rules_save, and
//   the list's own work for a Down and a PgDn key;
// - rulesmith itself on a pseudo-terminal (the ncurses backend, TERM
//   xterm-256color, UTF-8): the time from start to the first rule list
//   screen, the time and the bytes written to the terminal for each Down
//   and PgDn key, and the whole run, one rule removed and q, end to end;
// - the same whole run headless (a key script), without a terminal.
//
// A key counts as handled when rulesmith sleeps in its read of the
// terminal and has nothing more to write: /proc/PID/syscall shows the read
// on descriptor 0 and the terminal stays quiet for 10 ms.  The time is taken
// when the read was first seen, and the whole run leaves out those quiet
// moments.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_common.h"
#include "session/session.h"
#include "ui/headless.h"
#include "ui/ui.h"

extern char **environ;

namespace bench {

namespace {

// Keys as an xterm sends them in keypad-transmit mode, which ncurses turns on.
constexpr std::string_view kDown = "\x1bOB";
constexpr std::string_view kUp = "\x1bOA";
constexpr std::string_view kPgDn = "\x1b[6~";
constexpr std::string_view kAltE = "\x1b" "e";
constexpr std::string_view kEsc = "\x1b";

constexpr int kDownSteps = 30;   // 9 move the bar, the rest scroll the list
constexpr int kPgDnSteps = 20;

// rulesmith on a pseudo-terminal of 80 x 25.
struct PtyRun {
  pid_t pid = -1;
  int fd = -1;                 // the master side
  std::size_t bytes = 0;       // bytes the program wrote so far
  std::string seen;            // everything it wrote
  int status = -1;             // exit status once it ended
  Clock::time_point ready_at;  // when the last wait_ready saw it waiting
  double idle_ms = 0;          // time spent making sure it waits, after ready_at

  bool start(const std::string &bin, const std::string &cwd) {
    struct winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    pid = forkpty(&fd, nullptr, nullptr, &ws);
    if (pid < 0) return false;
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      setenv("LXV51", (cwd + "/").c_str(), 1);
      for (const char *v : {"LXVPVT", "LXVNET", "NO_COLOR", "RULESMITH_KEYS", "RULESMITH_SCREEN",
                            "RULESMITH_SCREENS"})
        unsetenv(v);
      execl(bin.c_str(), bin.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return true;
  }

  // Reads whatever the program has written; false once the terminal is gone.
  bool drain() {
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) {
        bytes += static_cast<std::size_t>(n);
        seen.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && errno == EAGAIN;
    }
  }

  // Sleeping in read(0, ...): the program waits for a key.
  bool waiting() const {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    std::string stat, sys;
    if (!read_file(path, stat)) return false;
    std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S') return false;
    std::snprintf(path, sizeof path, "/proc/%d/syscall", static_cast<int>(pid));
    return read_file(path, sys) && sys.rfind("0 0x0 ", 0) == 0;
  }

  // 1 when the program waits for a key with all its output read, 0 when it
  // ended, -1 after timeout_ms.
  int wait_ready(double timeout_ms = 10000) {
    auto t0 = Clock::now();
    for (;;) {
      bool open = drain();
      int st = 0;
      if (waitpid(pid, &st, WNOHANG) == pid) {
        while (drain()) {}
        status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        pid = -1;
        return 0;
      }
      if (open && waiting()) {
        auto at = Clock::now();
        // The terminal may still be passing on the last writes (later on a
        // busy machine): what arrives within the moment counts to this key.
        struct pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 10) == 0 && waiting()) {
          ready_at = at;
          idle_ms += ms_since(at);
          return 1;
        }
        continue;
      }
      if (ms_since(t0) > timeout_ms) return -1;
    }
  }

  void send(std::string_view keys) const {
    if (::write(fd, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) {}
  }

  // Waits for the end (killing it after a while); the exit status.
  int finish() {
    for (int i = 0; pid > 0 && i < 3; ++i)
      if (wait_ready(5000) == 0) break;
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
    return status;
  }
};

// A fresh copy of the installation: the full dictionary, the preference
// file and, when the build has one, the sample help file.
bool fresh_install(const std::string &inst, const std::string &dict_bytes) {
  std::string cmd = "rm -rf '" + inst + "' && mkdir -p '" + inst + "'";
  if (std::system(cmd.c_str()) != 0) return false;
  std::string help;
  if (read_file(std::string(BENCH_INSTALL_DIR) + "/lx51us.hlp", help) &&
      !write_file(inst + "/lx51us.hlp", help))
    return false;
  return write_file(inst + "/lx51us.rul", dict_bytes) && write_file(inst + "/lx51us.ini", "");
}

// Waits for the first rule list screen; a message box before it (no help
// file) is answered with Esc.  False when the program did not get there.
bool wait_first_screen(PtyRun &run, bool &box_first) {
  box_first = false;
  for (int tries = 0; tries < 3; ++tries) {
    if (run.wait_ready() != 1) return false;
    if (run.seen.find(">>> Lexavo Rulesmith <<<") != std::string::npos) return true;
    box_first = true;
    run.send(kEsc);
  }
  return false;
}

// One key on the pty: its time in ms and its bytes.
bool step(PtyRun &run, std::string_view keys, std::vector<double> &ms, std::vector<double> &bytes) {
  std::size_t before = run.bytes;
  auto t0 = Clock::now();
  run.send(keys);
  if (run.wait_ready() != 1) return false;
  ms.push_back(std::chrono::duration<double, std::milli>(run.ready_at - t0).count());
  bytes.push_back(static_cast<double>(run.bytes - before));
  return true;
}

// The header's rule count of a dictionary file, or -1.
long dict_rules(const std::string &path) {
  std::string d;
  if (!read_file(path, d) || d.size() < kDictHeaderSize) return -1;
  return static_cast<unsigned char>(d[202]) | static_cast<unsigned char>(d[203]) << 8;
}

// rulesmith headless with a key script, in cwd: wall ms, or -1.
double run_headless(const std::string &bin, const std::string &cwd, const std::string &keys_path) {
  std::vector<std::string> args = {bin};
  std::vector<char *> argv = {args[0].data(), nullptr};
  std::vector<std::string> env_text = {"RULESMITH_KEYS=" + keys_path, "LXV51=" + cwd + "/", "LC_ALL=C.UTF-8",
                                       "TERM=dumb"};
  std::vector<char *> envp;
  for (std::string &e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  auto t0 = Clock::now();
  int rc = posix_spawn(&pid, bin.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  double ms = ms_since(t0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

void row(const char *name, double value, const char *unit, double base = 0, const char *against = nullptr) {
  if (against)
    std::printf("  %-40s %10.3f %-5s %7.2f  x %s\n", name, value, unit, value / base, against);
  else
    std::printf("  %-40s %10.3f %-5s\n", name, value, unit);
}

double max_of(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int bench_session(const std::string &dir, int reps, double sort_ms) {
  auto p = [&](const char *name) { return dir + "/" + name; };
  const char *env_bin = std::getenv("RULESMITH");
  const std::string rulesmith = env_bin && *env_bin ? env_bin : BENCH_RULESMITH;
  std::string user_form, dict_bytes;
  if (!read_file(p("user.l5u"), user_form) || !read_file(p("bench.rul"), dict_bytes)) {
    std::fprintf(stderr, "the session's files are missing in %s\n", dir.c_str());
    return 1;
  }

  // ---- in this process, on the headless screen ----------------------------
  std::vector<double> t_load, t_save, t_full, t_down, t_pgdn;
  ui_headless_start();
  scr_init(0);
  for (int i = 0; i < reps; ++i) {
    if (!write_file(p("s.l5u"), user_form)) return 1;
    auto t0 = Clock::now();
    if (rules_load(p("s.l5u").c_str(), p("s.l5t").c_str()) != 1) {
      std::fprintf(stderr, "rules_load failed\n");
      return 1;
    }
    t_load.push_back(ms_since(t0));
    t0 = Clock::now();
    scr_clear();
    g_store.current = list_draw(1, 0, 0);
    t_full.push_back(ms_since(t0));
    for (int k = 0; k < kDownSteps; ++k) {
      t0 = Clock::now();
      g_store.current = list_draw(0, key::Down, 0);
      t_down.push_back(ms_since(t0));
    }
    for (int k = 0; k < kPgDnSteps; ++k) {
      t0 = Clock::now();
      g_store.current = list_draw(0, key::PgDn, 0);
      t_pgdn.push_back(ms_since(t0));
    }
    t0 = Clock::now();
    if (rules_save(0) != 1) {
      std::fprintf(stderr, "rules_save failed\n");
      return 1;
    }
    t_save.push_back(ms_since(t0));
  }
  ui_end();

  // ---- rulesmith on a pseudo-terminal ----------------------------------------
  const std::string inst = p("inst");
  std::vector<double> t_first, k_down, b_down, b_down_move, b_down_scroll, k_pgdn, b_pgdn, b_first;
  std::vector<double> t_whole, t_headless;
  bool box_first = false, removed_ok = true;
  if (!write_file(p("remove_q.keys"), "<Alt-E><Up><Enter>q")) return 1;
  for (int i = 0; i < reps; ++i) {
    // Browsing: the first screen, then Down and PgDn one key at a time.
    if (!fresh_install(inst, dict_bytes)) return 1;
    PtyRun run;
    auto t0 = Clock::now();
    if (!run.start(rulesmith, inst) || !wait_first_screen(run, box_first)) {
      std::fprintf(stderr, "rulesmith did not reach its first screen on the terminal\n");
      run.finish();
      return 1;
    }
    t_first.push_back(std::chrono::duration<double, std::milli>(run.ready_at - t0).count());
    b_first.push_back(static_cast<double>(run.bytes));
    bool ok = true;
    for (int k = 0; ok && k < kDownSteps; ++k) {
      ok = step(run, kDown, k_down, b_down);
      if (ok) (k < 9 ? b_down_move : b_down_scroll).push_back(b_down.back());
    }
    for (int k = 0; ok && k < kPgDnSteps; ++k) ok = step(run, kPgDn, k_pgdn, b_pgdn);
    // q without changes shows a box, Esc ends it.
    if (ok) {
      run.send("q");
      ok = run.wait_ready() == 1;
      run.send(kEsc);
    }
    if (run.finish() != 0 || !ok) {
      std::fprintf(stderr, "the browsing run on the terminal failed\n");
      return 1;
    }

    // The whole run: one rule removed (Edit, its last item), then q.
    if (!fresh_install(inst, dict_bytes)) return 1;
    PtyRun whole;
    t0 = Clock::now();
    ok = whole.start(rulesmith, inst) && wait_first_screen(whole, box_first);
    for (std::string_view k : {kAltE, kUp, std::string_view("\r")})
      if (ok) {
        whole.send(k);
        ok = whole.wait_ready() == 1;
      }
    if (ok) {
      whole.send("q");
      ok = whole.wait_ready(30000) == 0 && whole.status == 0;
    }
    // Less the moments the harness spent making sure of each key wait.
    double ms = ms_since(t0) - whole.idle_ms;
    whole.finish();
    if (!ok) {
      std::fprintf(stderr, "the whole run on the terminal failed\n");
      return 1;
    }
    t_whole.push_back(ms);
    if (dict_rules(inst + "/lx51us.rul") != kRules - 1) removed_ok = false;

    // The same headless.
    if (!fresh_install(inst, dict_bytes)) return 1;
    if (box_first && !write_file(p("remove_q.keys"), "<Esc><Alt-E><Up><Enter>q")) return 1;
    ms = run_headless(rulesmith, inst, p("remove_q.keys"));
    if (ms < 0) {
      std::fprintf(stderr, "the headless run failed\n");
      return 1;
    }
    t_headless.push_back(ms);
    if (dict_rules(inst + "/lx51us.rul") != kRules - 1) removed_ok = false;
  }

  std::printf("\nediting session: %d rules, %zu-byte advice, %d runs, medians\n", kRules, kAdvice, reps);
  std::printf("\n  %-40s %10s\n", "in this process (headless screen)", "");
  row("rules_load", median(t_load), "ms");
  row("first full drawing of the list", median(t_full), "ms");
  row("Down key (list_draw)", median(t_down), "ms");
  row("PgDn key (list_draw)", median(t_pgdn), "ms");
  row("rules_save (with fsync)", median(t_save), "ms");
  std::printf("\n  %-40s %10s\n", "rulesmith on a terminal (ncurses)", "");
  row("start to the first rule list screen", median(t_first), "ms", sort_ms, "sort > out");
  row("Down key", median(k_down), "ms");
  row("PgDn key", median(k_pgdn), "ms");
  row("whole run: remove one rule, q", median(t_whole), "ms", sort_ms, "sort > out");
  row("the same run headless", median(t_headless), "ms", sort_ms, "sort > out");
  row("sort > out of the same lines", sort_ms, "ms", sort_ms, "sort > out");
  std::printf("\n  %-40s %10s %10s\n", "bytes written to the terminal", "median", "max");
  std::printf("  %-40s %10.0f %10.0f\n", "first screen", median(b_first), max_of(b_first));
  std::printf("  %-40s %10.0f %10.0f\n", "Down step (all)", median(b_down), max_of(b_down));
  std::printf("  %-40s %10.0f %10.0f\n", "Down step moving the bar", median(b_down_move), max_of(b_down_move));
  std::printf("  %-40s %10.0f %10.0f\n", "Down step scrolling the list", median(b_down_scroll), max_of(b_down_scroll));
  std::printf("  %-40s %10.0f %10.0f\n", "PgDn step", median(b_pgdn), max_of(b_pgdn));
  if (box_first)
    std::printf("  (no help file in the build: its message box came first and was answered with Esc)\n");
  if (!removed_ok) std::printf("  (the whole run did NOT leave a dictionary of %d rules)\n", kRules - 1);
  return 0;
}

}  // namespace bench
