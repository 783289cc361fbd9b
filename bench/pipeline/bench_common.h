// What the parts of the pipeline benchmark share: the clock, medians, whole
// files, whole processes timed with their CPU time, and the rules of the
// benchmark dictionary.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"

namespace bench {

constexpr int kRules = 3499;          // the most the session holds
constexpr std::size_t kAdvice = 299;  // the longest advice the editor admits

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool write_file(const std::string &path, const std::string &bytes);
bool read_file(const std::string &path, std::string &out);

// One run of a whole process: wall time from spawn to exit, and the CPU
// time (user + system) it used.
struct ProcRun {
  bool ok = false;       // started and exited with status 0
  double wall_ms = 0;
  double cpu_ms = 0;
};

// Runs args (searched on PATH) with LC_ALL=C, stdin from /dev/null,
// stdout to out_path (created or truncated; /dev/null when empty) and
// stderr to /dev/null.
ProcRun run_process(const std::vector<std::string> &args, const std::string &out_path = "");

// The wall and CPU times of one row over the repetitions.
struct Samples {
  std::vector<double> wall, cpu;
  void add(const ProcRun &r) {
    wall.push_back(r.wall_ms);
    cpu.push_back(r.cpu_ms);
  }
};

// The rules of the benchmark dictionary in user form: groups sharing a
// first word, displaced first words, at-tokens, hidden rules, ignored
// phrases, one to six tokens, 299-byte advice.
std::vector<RuleLine> make_rules();

// The session part: the rule store and list in this process, and
// rulesmith itself on a pseudo-terminal.  dir holds bench.rul (the full
// dictionary), lines.txt and the user-form work file user.l5u.
int bench_session(const std::string &dir, int reps, double sort_ms);

}  // namespace bench
