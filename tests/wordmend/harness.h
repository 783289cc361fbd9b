// Test harness: runs the real wordmend and mortool binaries in a fresh
// temporary folder with scripted standard input, a fixed locale and, when a
// test asks for it, a file size limit.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A fresh temporary folder, removed with everything in it at the end.
struct Scratch {
  std::string dir;
  Scratch();
  ~Scratch();
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  std::string path(const std::string &name) const { return dir + "/" + name; }
  void write(const std::string &name, const std::string &bytes) const;
  std::string read(const std::string &name) const;
  bool exists(const std::string &name) const;
};

struct RunResult {
  int status = -1;       // exit status (low 8 bits), or -1
  int signal = 0;        // terminating signal, if any
  bool timed_out = false;
  std::string out;       // everything written to stdout
  std::string err;       // everything written to stderr
};

struct RunOptions {
  std::vector<std::pair<std::string, std::string>> env;  // extra variables
  long fsize_limit = -1;   // RLIMIT_FSIZE in bytes for the child, or -1
  int timeout_ms = 20000;  // the run is killed after this
};

// Runs a program in dir with the given stdin bytes (then end of input).
RunResult run_program(const std::string &bin, const std::string &dir, const std::vector<std::string> &args,
                      const std::string &input, const RunOptions &opts = {});
RunResult run_wordmend(const Scratch &s, const std::vector<std::string> &args, const std::string &input,
                       const RunOptions &opts = {});
RunResult run_mortool(const Scratch &s, const std::vector<std::string> &args);

// An interactive run: input is sent piece by piece after output is seen.
class Session {
 public:
  Session(const Scratch &s, const std::vector<std::string> &args, const RunOptions &opts = {});
  ~Session();
  // Reads output until text appears; false after the timeout or at the end.
  bool wait_for(const std::string &text, int timeout_ms = 10000);
  void send(const std::string &bytes);
  void close_input();
  // Closes the input, reads the rest and waits for the end.
  RunResult finish(int timeout_ms = 20000);

 private:
  int pid_ = -1, in_ = -1, out_ = -1;
  std::string seen_;
};

// Fixtures: a dictionary made by mortool from text lines (see mortool's
// create syntax); extra arguments go before the file names.
void make_dictionary(const Scratch &s, const std::string &source, const std::vector<std::string> &opts = {},
                     const std::string &name = "lx51en.mor");
// A learned-words file made by mortool mkusr from text lines.
void make_learned(const Scratch &s, const std::string &source, const std::string &name = "lx51en.usr");
// mortool list output of a dictionary.
std::string list_dictionary(const Scratch &s, const std::string &name = "lx51en.mor");
// The words (display forms) of a dictionary, in file order.
std::vector<std::string> dictionary_words(const Scratch &s, const std::string &name = "lx51en.mor");
// A header field by the name mortool header prints ("update count", ...).
long header_field(const Scratch &s, const std::string &field, const std::string &name = "lx51en.mor");
// mortool check passes.
bool dictionary_ok(const Scratch &s, const std::string &name = "lx51en.mor");
// The fatal frame around a message.
std::string fatal_frame(const std::string &message);
