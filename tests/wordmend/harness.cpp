#include "harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

Scratch::Scratch() {
  std::string tmpl = (fs::temp_directory_path() / "wm_test_XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  dir = buf.data();
}

Scratch::~Scratch() {
  std::error_code ec;
  // Restore write bits so everything can be removed.
  for (auto &e : fs::recursive_directory_iterator(dir, ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

void Scratch::write(const std::string &name, const std::string &bytes) const {
  std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Scratch::read(const std::string &name) const {
  std::ifstream f(path(name), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool Scratch::exists(const std::string &name) const { return fs::exists(path(name)); }

namespace {

long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Starts bin in dir with pipes for stdin, stdout and stderr.
int spawn(const std::string &bin, const std::string &dir, const std::vector<std::string> &args,
          const RunOptions &opts, int &in_w, int &out_r, int &err_r) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("LC_ALL", "C", 1);
    unsetenv("WORDMEND_STORE_BLOCKS");
    for (auto &kv : opts.env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    if (opts.fsize_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail instead of killing
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(opts.fsize_limit);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_w = in[1];
  out_r = out[0];
  err_r = err[0];
  signal(SIGPIPE, SIG_IGN);
  return pid;
}

void collect_status(int pid, RunResult &r, bool kill_it) {
  if (kill_it) kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
}

}  // namespace

RunResult run_program(const std::string &bin, const std::string &dir, const std::vector<std::string> &args,
                      const std::string &input, const RunOptions &opts) {
  RunResult r;
  int in_w, out_r, err_r;
  int pid = spawn(bin, dir, args, opts, in_w, out_r, err_r);
  if (pid < 0) return r;
  fcntl(in_w, F_SETFL, O_NONBLOCK);
  size_t sent = 0;
  if (input.empty()) {
    close(in_w);
    in_w = -1;
  }
  long deadline = now_ms() + opts.timeout_ms;
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    struct pollfd p[3];
    int n = 0;
    if (out_open) p[n++] = {out_r, POLLIN, 0};
    if (err_open) p[n++] = {err_r, POLLIN, 0};
    if (in_w >= 0) p[n++] = {in_w, POLLOUT, 0};
    long left = deadline - now_ms();
    if (left <= 0) {
      r.timed_out = true;
      break;
    }
    if (poll(p, static_cast<nfds_t>(n), static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; i++) {
      if (!p[i].revents) continue;
      if (p[i].fd == in_w) {
        ssize_t w = write(in_w, input.data() + sent, input.size() - sent);
        if (w > 0) sent += static_cast<size_t>(w);
        if (w < 0 || sent == input.size()) {
          close(in_w);
          in_w = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(p[i].fd, buf, sizeof buf);
      std::string &dst = p[i].fd == out_r ? r.out : r.err;
      if (got > 0) {
        dst.append(buf, static_cast<size_t>(got));
      } else {
        (p[i].fd == out_r ? out_open : err_open) = false;
      }
    }
  }
  if (in_w >= 0) close(in_w);
  close(out_r);
  close(err_r);
  collect_status(pid, r, r.timed_out);
  return r;
}

RunResult run_wordmend(const Scratch &s, const std::vector<std::string> &args, const std::string &input,
                       const RunOptions &opts) {
  return run_program(WORDMEND_BIN, s.dir, args, input, opts);
}

RunResult run_mortool(const Scratch &s, const std::vector<std::string> &args) {
  return run_program(MORTOOL_BIN, s.dir, args, "");
}

Session::Session(const Scratch &s, const std::vector<std::string> &args, const RunOptions &opts) {
  int err_r;
  pid_ = spawn(WORDMEND_BIN, s.dir, args, opts, in_, out_, err_r);
  close(err_r);
}

Session::~Session() {
  if (pid_ > 0) {
    RunResult r;
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    collect_status(pid_, r, true);
  }
}

bool Session::wait_for(const std::string &text, int timeout_ms) {
  long deadline = now_ms() + timeout_ms;
  while (seen_.find(text) == std::string::npos) {
    long left = deadline - now_ms();
    if (left <= 0) return false;
    struct pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t got = read(out_, buf, sizeof buf);
    if (got <= 0) return seen_.find(text) != std::string::npos;
    seen_.append(buf, static_cast<size_t>(got));
  }
  return true;
}

void Session::send(const std::string &bytes) {
  if (in_ >= 0 && write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "could not send input";
  }
}

void Session::close_input() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

RunResult Session::finish(int timeout_ms) {
  close_input();
  RunResult r;
  long deadline = now_ms() + timeout_ms;
  for (;;) {
    long left = deadline - now_ms();
    if (left <= 0) {
      r.timed_out = true;
      break;
    }
    struct pollfd p = {out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t got = read(out_, buf, sizeof buf);
    if (got <= 0) break;
    seen_.append(buf, static_cast<size_t>(got));
  }
  close(out_);
  out_ = -1;
  collect_status(pid_, r, r.timed_out);
  pid_ = -1;
  r.out = seen_;
  return r;
}

void make_dictionary(const Scratch &s, const std::string &source, const std::vector<std::string> &opts,
                     const std::string &name) {
  s.write("source.txt", source);
  std::vector<std::string> args = {"create"};
  args.insert(args.end(), opts.begin(), opts.end());
  args.push_back("source.txt");
  args.push_back(name);
  RunResult r = run_mortool(s, args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::remove(s.path("source.txt").c_str());
}

void make_learned(const Scratch &s, const std::string &source, const std::string &name) {
  s.write("learned.txt", source);
  RunResult r = run_mortool(s, {"mkusr", "learned.txt", name});
  ASSERT_EQ(r.status, 0) << r.err;
  std::remove(s.path("learned.txt").c_str());
}

std::string list_dictionary(const Scratch &s, const std::string &name) {
  RunResult r = run_mortool(s, {"list", name});
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

std::vector<std::string> dictionary_words(const Scratch &s, const std::string &name) {
  std::vector<std::string> words;
  std::istringstream in(list_dictionary(s, name));
  std::string line;
  while (std::getline(in, line)) words.push_back(line.substr(0, line.find('\t')));
  return words;
}

long header_field(const Scratch &s, const std::string &field, const std::string &name) {
  RunResult r = run_mortool(s, {"header", name});
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + " ", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  ADD_FAILURE() << "no header field " << field << " in " << r.out;
  return -1;
}

bool dictionary_ok(const Scratch &s, const std::string &name) {
  RunResult r = run_mortool(s, {"check", name});
  if (r.status != 0) ADD_FAILURE() << r.out;
  return r.status == 0;
}

std::string fatal_frame(const std::string &message) {
  return "\n\nUnable to continue because of an error:\n " + message + "\n\n";
}
