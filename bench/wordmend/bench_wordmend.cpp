// Times wordmend at the spelling dictionary's limit and measures its peak
// memory.  Beside each run it times a comparable update of a prefix-compressed
// word list with aspell's word-list-compress (decompress, merge the sorted
// new words, compress), once to its output file and once to a temporary
// file that is then synced and renamed, as wordmend replaces the dictionary;
// a plain copy of the dictionary as the I/O floor; and a separate process
// that copies the dictionary, fsyncs the copy and renames it, the floor of a
// crash-safe replacement.  Prints medians and ratios against every row; it
// is a measurement, not a test.
//
//   bench_wordmend [repetitions] [--keep] [--wordmend PATH]
//
// --wordmend times another build of wordmend (an older one, for before and
// after figures) with the same fixtures.
//
// Scenarios:
//   add    a dictionary sized so that it holds at most 2,799 blocks once a
//          5,000-word list is added (wordmend -n -a, the list named at the
//          prompt; and wordmend -a, which makes its backup first);
//   merge  a dictionary sized the same way for 20,000 learned words
//          (wordmend -n -m and -m with "lx51en.usr");
//   memory the merge of 50 learned words that both dictionaries already hold,
//          into a 10-block and into a 2,799-block dictionary.
// Every word is made up here from seeded generators; the dictionaries and
// learned-words files are made with mortool from text sources, and each
// wordmend run works on a fresh copy.  The first run of each scenario is
// checked: the summary line, and mortool check on the result.
//
// Times are wall clock from fork to wait, and user + system time from wait4;
// peak memory is ru_maxrss (see measure_main for why a measuring process
// sits between this program and the one measured).  --keep leaves the
// scratch folder for a look.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include "support/rng.h"

namespace {

constexpr int kLimitBlocks = 2799;   // the most blocks a dictionary may have
constexpr int kListWords = 5000;     // the most words wordmend takes from a list
constexpr int kLearnedWords = 20000;
constexpr int kMemoryWords = 50;

std::string g_dir;  // scratch folder

std::string path(const std::string &name) { return g_dir + "/" + name; }

// ---------------------------------------------------------------------------
// Running programs
// ---------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct RunResult {
  int status = -1;       // exit status, or -1 when it did not exit normally
  double ms = 0;         // wall time
  double cpu_ms = 0;     // user + system time of the child and what it waited for
  long maxrss_kib = 0;   // peak resident set of the child (and what it waited for)
};

std::string g_self;  // this program, for --measure

// The child of a fork starts with the parent's peak resident set, and Linux
// carries it through exec into ru_maxrss; the benchmark's own word tables
// would then show up as the measured program's memory.  So every program is
// started through a fresh "bench_wordmend --measure" process, which is small,
// and which forks, waits with wait4 and writes the status, wall time and
// ru_maxrss of its child to a file.
int measure_main(int argc, char **argv) {
  if (argc < 4) return 2;
  const char *report = argv[2];
  Clock::time_point t0 = Clock::now();
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  while (wait4(pid, &st, 0, &ru) < 0 && errno == EINTR) {
  }
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  FILE *f = std::fopen(report, "w");
  if (!f) return 1;
  double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  std::fprintf(f, "%d %.3f %.3f %ld\n", WIFEXITED(st) ? WEXITSTATUS(st) : -1, ms, cpu, ru.ru_maxrss);
  return std::fclose(f) == 0 ? 0 : 1;
}

// Runs argv in folder cwd with stdin and stdout redirected (empty: /dev/null)
// and LC_ALL=C, through the measuring process; stderr is kept.
RunResult run(const std::vector<std::string> &args, const std::string &cwd, const std::string &in = "",
              const std::string &out = "") {
  RunResult r;
  std::string report = g_dir + "/measure.out";
  std::remove(report.c_str());
  std::vector<std::string> full{g_self, "--measure", report};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (const std::string &a : full) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    int fi = open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    int fo = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0 || dup2(fi, 0) < 0 || dup2(fo, 1) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    close(fi);
    close(fo);
    setenv("LC_ALL", "C", 1);
    unsetenv("WORDMEND_STORE_BLOCKS");
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  FILE *f = std::fopen(report.c_str(), "r");
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0 || !f ||
      std::fscanf(f, "%d %lf %lf %ld", &r.status, &r.ms, &r.cpu_ms, &r.maxrss_kib) != 4)
    r.status = -1;
  if (f) std::fclose(f);
  return r;
}

RunResult shell(const std::string &cmd, const std::string &cwd) { return run({"/bin/sh", "-c", cmd}, cwd); }

bool write_file(const std::string &p, const std::string &bytes) {
  FILE *f = std::fopen(p.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string &p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

long long file_size(const std::string &p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Copies a file in this process, then fsyncs and closes it (the floor for a
// program that syncs what it writes, as wordmend does).
bool copy_synced(const std::string &from, const std::string &to) {
  std::string bytes = read_file(from);
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = write(fd, bytes.data() + done, bytes.size() - done);
    if (w <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(w);
  }
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

bool copy_file(const std::string &from, const std::string &to) {
  std::string bytes = read_file(from);
  return write_file(to, bytes);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ---------------------------------------------------------------------------
// Made-up words
// ---------------------------------------------------------------------------


// A lower-case word of one to three syllables and an optional ending, with
// lengths much like those of an English word list (about 8.5 characters on
// average; the driver prints the figures).
std::string plain_word(Rng &r) {
  static const char *single[] = {"b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n",
                                 "p", "r", "s", "t", "v", "w", "y", "z", "c", "s", "t"};
  static const char *cluster[] = {"bl", "br", "ch", "cl", "cr", "dr", "fl", "fr", "gl", "gr", "pl",
                                  "pr", "sc", "sh", "sk", "sl", "sp", "st", "str", "th", "tr", "wh", "qu"};
  static const char *vowel[] = {"a", "e", "i", "o", "u", "a", "e", "i", "o", "ai", "ea", "ee", "ie", "oo", "ou", "y"};
  static const char *coda[] = {"n", "r", "s", "t", "l", "m", "nd", "nt", "st", "ck", "ng", "rt", "ll", "x"};
  static const char *ending[] = {"s", "s", "s", "ed", "ing", "er", "ly", "ness", "tion", "able", "ment"};
  auto pick = [&r](const char *const *table, size_t n) { return table[r.below(static_cast<int>(n))]; };
  std::string w;
  int roll = r.below(20);
  int syllables = roll < 6 ? 1 : roll < 15 ? 2 : 3;
  for (int i = 0; i < syllables; i++) {
    int o = r.below(20);
    if (o < 12)
      w += pick(single, sizeof single / sizeof *single);
    else if (o < 17)
      w += pick(cluster, sizeof cluster / sizeof *cluster);
    w += pick(vowel, sizeof vowel / sizeof *vowel);
    if (r.below(2)) w += pick(coda, sizeof coda / sizeof *coda);
  }
  if (r.below(5) < 2) w += pick(ending, sizeof ending / sizeof *ending);
  return w;
}

// A word as users and dictionaries have them: mostly lower case, some with
// an initial capital, a few acronyms, mixed-case names and hyphenated
// compounds.  Always 2..40 characters of letters and inner hyphens.
std::string make_word(Rng &r) {
  for (;;) {
    std::string w = plain_word(r);
    int kind = r.below(100);
    if (kind < 10) {
      w[0] = static_cast<char>(w[0] - 'a' + 'A');                       // Initial
    } else if (kind < 12) {
      w = w.substr(0, 2 + r.below(4));                                   // ACRONYM
      for (char &c : w) c = static_cast<char>(c - 'a' + 'A');
    } else if (kind < 14) {
      std::string tail = plain_word(r);                                  // McName
      tail[0] = static_cast<char>(tail[0] - 'a' + 'A');
      w = std::string(r.below(2) ? "Mc" : "De") + tail;
    } else if (kind < 17) {
      w += "-" + plain_word(r);                                          // compound
    }
    if (w.size() >= 2 && w.size() <= 40) return w;
  }
}

// Distinct words from one seeded stream, none of them in `taken`, which
// collects them.
std::vector<std::string> make_words(uint64_t seed, size_t count, std::set<std::string> &taken) {
  Rng r(seed);
  std::vector<std::string> words;
  while (words.size() < count) {
    std::string w = make_word(r);
    if (taken.insert(w).second) words.push_back(w);
  }
  return words;
}

// mortool create line of a dictionary entry: the trailers a main dictionary
// holds (short payloads, related words, byte lists, some user-added words).
std::string dict_line(const std::string &w, Rng &r, const std::vector<std::string> &pool) {
  static const char hex[] = "0123456789ABCDEF";
  int kind = r.below(100);
  std::string line = w;
  if (kind < 55) {
    line += std::string(" pay=1:") + hex[r.below(16)];
  } else if (kind < 70) {
    line += std::string(" pay=2:") + hex[r.below(16)] + hex[r.below(16)];
  } else if (kind < 78) {
    line += std::string(" pay=1:") + hex[r.below(16)] + " rel=" + pool[static_cast<size_t>(r.below(static_cast<int>(pool.size())))];
  } else if (kind < 80) {
    line += " pay=3:" + std::string(1, hex[r.below(16)]) + hex[r.below(16)] + hex[r.below(16)] + " rel=" +
            pool[static_cast<size_t>(r.below(static_cast<int>(pool.size())))] + "," +
            pool[static_cast<size_t>(r.below(static_cast<int>(pool.size())))];
  } else if (kind < 85) {
    line += std::string(" pay=1:") + hex[r.below(16)] + " list=0" + hex[1 + r.below(7)] + "82C3";
  } else {
    line += " user";  // k = 0, the attributes a word list gives
  }
  return line;
}

// Learned-words attributes, as "attr=.. ext1=.. ext2=.." fields.
std::string learned_fields(Rng &r) {
  static const unsigned attrs[] = {0x0500, 0x0700, 0x0031, 0x0009, 0x1000, 0x0503, 0x8100};
  char buf[64];
  std::snprintf(buf, sizeof buf, "attr=%X ext1=%X ext2=0", attrs[r.below(7)], r.below(4) ? 0u : 0x300u);
  return buf;
}

// ---------------------------------------------------------------------------
// Fixtures
// ---------------------------------------------------------------------------

std::string g_mortool;

// Makes DICT from the first n dictionary lines plus the extra lines; returns
// its block count, or -1.
int create_dictionary(const std::vector<std::string> &lines, size_t n, const std::vector<std::string> &extra,
                      const std::string &dict) {
  std::string src;
  for (size_t i = 0; i < n; i++) src += lines[i] + "\n";
  for (const std::string &l : extra) src += l + "\n";
  if (!write_file(path("source.txt"), src)) return -1;
  RunResult r = run({g_mortool, "create", "-c", "7", "source.txt", dict}, g_dir, "", path("create.out"));
  std::string out = read_file(path("create.out"));
  if (r.status != 0) return out.find("too many words") != std::string::npos ? kLimitBlocks + 1 : -1;
  size_t at = out.find(" entries, ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 10);
}

double g_lines_per_block = 0;  // dictionary lines per block, from the full stream

// A number n of dictionary lines whose dictionary, with the extra lines, has
// between limit - tol and limit blocks (the largest n with at most `limit`
// blocks when no n lands in that window); the dictionary of the n lines
// alone is left in DICT.  Block counts grow with n, so a bracket and a
// linear estimate find it in a few probes.
size_t size_for(const std::vector<std::string> &lines, const std::vector<std::string> &extra, int limit, int tol,
                const std::string &dict, int &blocks_with_extra) {
  long lo = 0, hi = static_cast<long>(lines.size()) + 1;  // lo fits, hi does not
  int lo_blocks = -1;
  double aim = limit - tol / 2.0;
  // The extra words alone give the first estimate; together with the
  // dictionary's words they share prefixes, so it comes out a little low.
  int extra_blocks = extra.empty() ? 0 : create_dictionary(lines, 0, extra, "probe.mor");
  long n = static_cast<long>((aim - extra_blocks) * g_lines_per_block);
  while (hi - lo > 1) {
    if (n <= lo || n >= hi) n = lo + (hi - lo) / 2;
    int b = create_dictionary(lines, static_cast<size_t>(n), extra, "probe.mor");
    if (b < 0) {
      std::fprintf(stderr, "mortool create failed; see %s\n", path("create.out").c_str());
      std::exit(1);
    }
    if (std::getenv("BENCH_VERBOSE")) std::fprintf(stderr, "  probe: %ld lines -> %d blocks\n", n, b);
    if (b > kLimitBlocks) {
      hi = n;  // over the format's limit: by how much is not known
      n = lo + (hi - lo) / 2;
      continue;
    }
    if (b <= limit) {
      lo = n;
      lo_blocks = b;
      if (b >= limit - tol) break;
    } else {
      hi = n;
    }
    long step = static_cast<long>((aim - b) * g_lines_per_block);
    n += step == 0 ? (b <= limit ? 1 : -1) : step;
  }
  if (lo < 1 || create_dictionary(lines, static_cast<size_t>(lo), {}, dict) < 0) {
    std::fprintf(stderr, "cannot size a dictionary for %d blocks\n", limit);
    std::exit(1);
  }
  blocks_with_extra = lo_blocks;
  return static_cast<size_t>(lo);
}

// Header block count of a dictionary file (u16 at offset 24).
int header_blocks(const std::string &dict) {
  std::string h = read_file(dict);
  if (h.size() < 30) return -1;
  return static_cast<uint8_t>(h[24]) | static_cast<uint8_t>(h[25]) << 8;
}

// mortool check; returns its first line.
std::string check(const std::string &dict) {
  RunResult r = run({g_mortool, "check", dict}, g_dir, "", path("check.out"));
  std::string out = read_file(path("check.out"));
  if (size_t nl = out.find('\n'); nl != std::string::npos) out.resize(nl);
  if (out.compare(0, dict.size() + 2, dict + ": ") == 0) out.erase(0, dict.size() + 2);
  if (r.status != 0) out = "PROBLEM: " + out;
  return out;
}

std::string join_sorted(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());  // byte order, as LC_ALL=C sort
  std::string s;
  for (const std::string &w : words) s += w + "\n";
  return s;
}

bool have_program(const char *name) {
  RunResult r = shell(std::string("command -v ") + name + " >/dev/null 2>&1", "/");
  return r.status == 0;
}

// ---------------------------------------------------------------------------
// Scenarios
// ---------------------------------------------------------------------------

// Wall and CPU times of one competitor over the repetitions.
struct Series {
  std::vector<double> wall, cpu;
  void add(const RunResult &r) {
    wall.push_back(r.ms);
    cpu.push_back(r.cpu_ms);
  }
};

struct Timing {
  Series wordmend, backup, pipeline, pipeline_sync, cp, copy_sync, copy_sync_process;
  std::vector<long> rss;   // wordmend's peak memory per run
};

struct Scenario {
  const char *title = "";
  std::string dict;      // fixture dictionary (copied to the run folder each time)
  std::string cwl;       // the same words as a compressed word list
  std::string newtext;   // the new words as text, for the pipeline
  std::vector<std::string> args;
  std::vector<std::string> backup_args;  // the same run with its backup, or empty
  std::string input;     // standard input of wordmend
  std::string usr;       // learned-words file to put beside the dictionary, or empty
  long expect_added = 0;
  int blocks_before = 0, blocks_after = 0;
  long long result_bytes = 0;
  size_t dict_words = 0;
  Timing t;
  std::string result_check;
};

// One wordmend run in a fresh copy of the fixture (with args, or the
// scenario's own); fails loudly.
RunResult run_wordmend(const std::string &bin, Scenario &s, bool verify,
                       const std::vector<std::string> *other_args = nullptr) {
  std::string run_dir = path("run");
  std::error_code ec;
  std::filesystem::remove_all(run_dir, ec);
  std::filesystem::create_directory(run_dir, ec);
  if (!copy_file(s.dict, run_dir + "/lx51en.mor") || (!s.usr.empty() && !copy_file(s.usr, run_dir + "/lx51en.usr")) ||
      !write_file(path("stdin.txt"), s.input)) {
    std::fprintf(stderr, "cannot set up %s\n", run_dir.c_str());
    std::exit(1);
  }
  std::vector<std::string> args{bin};
  const std::vector<std::string> &mode = other_args ? *other_args : s.args;
  args.insert(args.end(), mode.begin(), mode.end());
  RunResult r = run(args, run_dir, path("stdin.txt"), path("wordmend.out"));
  if (r.status != 0) {
    std::fprintf(stderr, "%s: wordmend ended with status %d; its output is in %s\n", s.title, r.status,
                 path("wordmend.out").c_str());
    std::exit(1);
  }
  if (verify) {
    std::string out = read_file(path("wordmend.out"));
    std::string want = s.expect_added > 0 ? " " + std::to_string(s.expect_added) + " words have been added"
                                          : "Dictionary update completed.";
    if (out.find(want) == std::string::npos) {
      std::fprintf(stderr, "%s: wordmend did not report \"%s\"; see %s\n", s.title, want.c_str(),
                   path("wordmend.out").c_str());
      std::exit(1);
    }
    s.blocks_after = header_blocks(run_dir + "/lx51en.mor");
    s.result_bytes = file_size(run_dir + "/lx51en.mor");
    s.result_check = check(run_dir + "/lx51en.mor");
  }
  return r;
}

std::string join_args(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) s += (s.empty() ? "" : " ") + a;
  return s;
}

bool file_exists_in_run(const char *name) { return file_size(path("run/") + name) >= 0; }

void time_scenario(const std::string &bin, Scenario &s, int reps, bool pipeline) {
  std::string cp_target = path("copy.mor");
  // The pipeline's own update: sort the new words, decompress the list,
  // merge, compress.
  std::string cmd = "LC_ALL=C sort -u " + s.newtext + " > new.sorted && word-list-compress d < " + s.cwl +
                    " | LC_ALL=C sort -m -u - new.sorted | word-list-compress c > out.cwl." + s.title;
  // The same, replacing its result the way wordmend replaces the dictionary.
  std::string tmp = "out.tmp." + std::string(s.title);
  std::string cmd_sync = "LC_ALL=C sort -u " + s.newtext + " > new.sorted && word-list-compress d < " + s.cwl +
                         " | LC_ALL=C sort -m -u - new.sorted | word-list-compress c > " + tmp + " && sync " + tmp +
                         " && mv " + tmp + " out.cwl." + s.title;
  // The competitors of one repetition; each repetition starts one further
  // along, so that none of them always runs first (the machine's clock and
  // caches drift).
  std::vector<std::function<void(int)>> steps;
  steps.push_back([&](int i) {
    RunResult w = run_wordmend(bin, s, i == 0);
    s.t.wordmend.add(w);
    s.t.rss.push_back(w.maxrss_kib);
  });
  if (!s.backup_args.empty())
    steps.push_back([&](int) {
      RunResult b = run_wordmend(bin, s, false, &s.backup_args);
      if (!file_exists_in_run("back.ms")) {
        std::fprintf(stderr, "%s: wordmend %s made no backup\n", s.title, s.backup_args[0].c_str());
        std::exit(1);
      }
      s.t.backup.add(b);
    });
  if (pipeline)
    steps.push_back([&](int) {
      RunResult p = shell(cmd, g_dir);
      if (p.status != 0) {
        std::fprintf(stderr, "%s: the word-list-compress pipeline failed (%d)\n", s.title, p.status);
        std::exit(1);
      }
      s.t.pipeline.add(p);
    });
  if (pipeline)
    steps.push_back([&](int) {
      RunResult p = shell(cmd_sync, g_dir);
      if (p.status != 0) {
        std::fprintf(stderr, "%s: the synced word-list-compress pipeline failed (%d)\n", s.title, p.status);
        std::exit(1);
      }
      s.t.pipeline_sync.add(p);
    });
  steps.push_back([&](int) {
    RunResult c = run({"cp", s.dict, cp_target}, g_dir);
    if (c.status != 0) std::exit(1);
    s.t.cp.add(c);
  });
  steps.push_back([&](int) {
    Clock::time_point t0 = Clock::now();
    if (!copy_synced(s.dict, cp_target)) std::exit(1);
    RunResult cs;
    cs.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    cs.cpu_ms = -1;  // in this process; not measured
    s.t.copy_sync.add(cs);
  });
  steps.push_back([&](int) {
    if (!copy_file(s.dict, cp_target)) std::exit(1);
    RunResult c = run({COPY_SYNC_BIN, s.dict, cp_target}, g_dir);
    if (c.status != 0) {
      std::fprintf(stderr, "%s: copy_sync failed\n", s.title);
      std::exit(1);
    }
    s.t.copy_sync_process.add(c);
  });
  // The first repetition starts with wordmend, which checks its result.
  for (int i = 0; i < reps; i++)
    for (size_t k = 0; k < steps.size(); k++) steps[(k + static_cast<size_t>(i)) % steps.size()](i);
  if (pipeline) {
    // The pipeline must have produced every word once.
    RunResult n = shell("word-list-compress d < out.cwl." + std::string(s.title) + " | wc -l > out.count", g_dir);
    long got = std::atol(read_file(path("out.count")).c_str());
    long want = static_cast<long>(s.dict_words) + s.expect_added;
    if (n.status != 0 || got != want)
      std::fprintf(stderr, "%s: the pipeline's list holds %ld words, expected %ld\n", s.title, got, want);
  }
}

std::string with_commas(long long v) {
  std::string digits = std::to_string(v < 0 ? -v : v), s = v < 0 ? "-" : "";
  for (size_t i = 0; i < digits.size(); i++) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s.push_back(',');
    s.push_back(digits[i]);
  }
  return s;
}

const char *fs_name(const std::string &dir) {
  struct statfs sf {};
  if (statfs(dir.c_str(), &sf) != 0) return "?";
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0x01021994: return "tmpfs";
    case 0xEF53: return "ext4";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlay";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) return measure_main(argc, argv);
  {
    char real[4096];
    ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
    g_self = n > 0 ? std::string(real, static_cast<size_t>(n)) : std::string(argv[0]);
  }
  int reps = 9;
  bool keep = false;
  std::string wordmend = WORDMEND_BIN;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--keep") == 0)
      keep = true;
    else if (std::strcmp(argv[i], "--wordmend") == 0 && i + 1 < argc)
      wordmend = argv[++i];
    else if (std::atoi(argv[i]) > 0)
      reps = std::atoi(argv[i]);
    else {
      std::fprintf(stderr, "usage: bench_wordmend [repetitions] [--keep] [--wordmend PATH]\n");
      return 2;
    }
  }
  g_mortool = MORTOOL_BIN;

  const char *tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_wordmend_XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    std::fprintf(stderr, "cannot make a scratch folder from %s\n", tmpl.c_str());
    return 1;
  }
  g_dir = buf.data();

  bool pipeline = have_program("word-list-compress");
  if (!pipeline)
    std::fprintf(stderr,
                 "note: word-list-compress is missing, so the pipeline column is skipped; install it with\n"
                 "  apt-get install --no-install-recommends aspell\n");

  // Words: the new words first, so that the dictionary stream avoids them.
  std::printf("Making the fixtures in %s ...\n", g_dir.c_str());
  std::fflush(stdout);
  std::set<std::string> taken;
  std::vector<std::string> list_words = make_words(11, kListWords, taken);
  std::vector<std::string> learned_words = make_words(23, kLearnedWords, taken);
  std::vector<std::string> dict_words = make_words(37, 125000, taken);
  std::vector<std::string> dict_lines;
  {
    Rng r(41);
    std::vector<std::string> pool(dict_words.begin(), dict_words.begin() + 2000);
    for (const std::string &w : dict_words) dict_lines.push_back(dict_line(w, r, pool));
  }
  size_t probe_lines = dict_lines.size() / 4;
  int probe_blocks = create_dictionary(dict_lines, probe_lines, {}, "probe.mor");
  if (probe_blocks < 1 || create_dictionary(dict_lines, dict_lines.size(), {}, "probe.mor") <= kLimitBlocks) {
    std::fprintf(stderr, "the word stream is too small for %d blocks\n", kLimitBlocks);
    return 1;
  }
  g_lines_per_block = static_cast<double>(probe_lines) / probe_blocks;

  // Add: the word list as text, and the same words as new entries for sizing.
  std::string list_text;
  std::vector<std::string> list_extra;
  for (const std::string &w : list_words) {
    list_text += w + "\n";
    list_extra.push_back(w + " user");
  }
  write_file(path("list.txt"), list_text);

  // Merge: the learned-words file is made by mortool from text.
  std::string usr_src, learned_text;
  std::vector<std::string> learned_extra;
  {
    Rng r(53);
    for (const std::string &w : learned_words) {
      std::string fields = learned_fields(r);
      usr_src += w + " " + fields + "\n";
      learned_extra.push_back(w + " user " + fields);
      learned_text += w + "\n";
    }
  }
  write_file(path("learned.src"), usr_src);
  write_file(path("learned.txt"), learned_text);
  if (run({g_mortool, "mkusr", "learned.src", "learned.usr"}, g_dir).status != 0) {
    std::fprintf(stderr, "mortool mkusr failed\n");
    return 1;
  }

  Scenario add;
  add.title = "add";
  add.dict = path("add.mor");
  add.args = {"-n", "-a"};
  add.backup_args = {"-a"};
  add.input = "../list.txt\r";
  add.expect_added = kListWords;
  add.newtext = "list.txt";
  add.dict_words = size_for(dict_lines, list_extra, kLimitBlocks, 6, add.dict, add.blocks_after);
  add.blocks_before = header_blocks(add.dict);

  Scenario merge;
  merge.title = "merge";
  merge.dict = path("merge.mor");
  merge.args = {"-n", "-m"};
  merge.backup_args = {"-m"};
  merge.usr = path("learned.usr");
  merge.expect_added = kLearnedWords;
  merge.newtext = "learned.txt";
  merge.dict_words = size_for(dict_lines, learned_extra, kLimitBlocks, 6, merge.dict, merge.blocks_after);
  merge.blocks_before = header_blocks(merge.dict);

  // Memory: 50 learned words that both dictionaries hold already (the first
  // words of the dictionary stream), so both runs rewrite the whole file and
  // store the same words.
  std::string mem_src;
  for (int i = 0; i < kMemoryWords; i++) mem_src += dict_words[static_cast<size_t>(i)] + "\n";
  write_file(path("mem.src"), mem_src);
  if (run({g_mortool, "mkusr", "mem.src", "mem.usr"}, g_dir).status != 0) return 1;
  Scenario small, large;
  small.title = "memory, 10 blocks";
  small.dict = path("small.mor");
  large.title = "memory, 2,799 blocks";
  large.dict = path("large.mor");
  int ignored = 0;
  small.dict_words = size_for(dict_lines, {}, 10, 0, small.dict, ignored);
  large.dict_words = size_for(dict_lines, {}, kLimitBlocks, 0, large.dict, ignored);
  for (Scenario *s : {&small, &large}) {
    s->args = {"-n", "-m"};
    s->usr = path("mem.usr");
    s->expect_added = 0;
    s->blocks_before = header_blocks(s->dict);
  }

  // Compressed word lists holding the same words as the two timed dictionaries.
  if (pipeline) {
    for (Scenario *s : {&add, &merge}) {
      std::vector<std::string> words(dict_words.begin(), dict_words.begin() + static_cast<long>(s->dict_words));
      std::string plain = std::string(s->title) + ".words";
      write_file(path(plain), join_sorted(words));
      s->cwl = std::string(s->title) + ".cwl";
      if (shell("word-list-compress c < " + plain + " > " + s->cwl, g_dir).status != 0) {
        std::fprintf(stderr, "word-list-compress c failed\n");
        return 1;
      }
    }
  }

  std::printf("Running %d repetitions ...\n\n", reps);
  std::fflush(stdout);
  time_scenario(wordmend, add, reps, pipeline);
  time_scenario(wordmend, merge, reps, pipeline);
  for (Scenario *s : {&small, &large}) {
    for (int i = 0; i < reps; i++) s->t.rss.push_back(run_wordmend(wordmend, *s, i == 0).maxrss_kib);
  }

  // -------------------------------------------------------------------------
  // One competitor: its medians, and wordmend's medians divided by them.
  auto row = [](const char *name, const Series &x, const Series &wm, const char *note) {
    double wall = median(x.wall), cpu = median(x.cpu);
    char cpu_text[32] = "-", cpu_ratio[32] = "-";
    if (cpu >= 0) {
      std::snprintf(cpu_text, sizeof cpu_text, "%.1f", cpu);
      if (cpu > 0) std::snprintf(cpu_ratio, sizeof cpu_ratio, "%.2f", median(wm.cpu) / cpu);
    }
    std::printf("  %-42s %8.1f %8s %8.2f %8s%s\n", name, wall, cpu_text, median(wm.wall) / wall, cpu_ratio, note);
  };
  std::printf("wordmend at the dictionary's limit of %s blocks: medians of %d runs (scratch on %s)\n",
              with_commas(kLimitBlocks).c_str(), reps, fs_name(g_dir));
  std::printf("wordmend: %s\n", wordmend.c_str());
  {
    size_t chars = 0, long_words = 0, n = 0;
    for (const auto *v : {&list_words, &learned_words, &dict_words})
      for (const std::string &w : *v) {
        chars += w.size();
        long_words += w.size() >= 10;
        n++;
      }
    std::printf("Words made up from seeded generators: %s, %.1f characters on average, %.0f%% of 10 or more\n",
                with_commas(static_cast<long long>(n)).c_str(), static_cast<double>(chars) / n, 100.0 * long_words / n);
  }
  for (Scenario *s : {&add, &merge}) {
    std::printf("\n%s: %s new words into %s words, %d -> %d blocks (%s -> %s bytes)\n",
                s == &add ? "Add a word list" : "Merge learned words",
                with_commas(s->expect_added).c_str(), with_commas(static_cast<long long>(s->dict_words)).c_str(),
                s->blocks_before, s->blocks_after, with_commas(file_size(s->dict)).c_str(),
                with_commas(s->result_bytes).c_str());
    std::printf("  %-42s %8s %8s %17s\n", "", "wall ms", "cpu ms", "wordmend / this");
    std::printf("  %-42s %8s %8s %8s %8s\n", "", "", "", "wall", "cpu");
    const Series &wm = s->t.wordmend;
    row(("wordmend " + join_args(s->args)).c_str(), wm, wm, "");
    if (!s->backup_args.empty())
      row(("wordmend " + join_args(s->backup_args) + ", with its backup").c_str(), s->t.backup, wm, "");
    if (pipeline) {
      row("word-list-compress d | sort -m | compress", s->t.pipeline, wm,
          "   (target: wall at most 0.60, cpu at most 0.35)");
      row("  ... to a temporary file, sync, mv", s->t.pipeline_sync, wm, "");
    } else {
      for (const char *name : {"word-list-compress d | sort -m | compress", "  ... to a temporary file, sync, mv"})
        std::printf("  %-42s %8s %8s %8s %8s   (word-list-compress missing)\n", name, "-", "-", "-", "-");
    }
    row("cp of the dictionary (I/O floor)", s->t.cp, wm, "");
    row("copy + fsync, in-process", s->t.copy_sync, wm, "");
    row("copy + fsync + rename, one process", s->t.copy_sync_process, wm, "   (target: wall at most 2.50)");
    std::printf("  wordmend's result: %s\n", s->result_check.c_str());
    if (pipeline)
      std::printf("  the same words as a compressed list: %s -> %s bytes\n", with_commas(file_size(path(s->cwl))).c_str(),
                  with_commas(file_size(path("out.cwl." + std::string(s->title)))).c_str());
    std::printf("  wordmend's peak memory: %s KiB\n",
                with_commas(*std::max_element(s->t.rss.begin(), s->t.rss.end())).c_str());
  }
  long small_rss = *std::max_element(small.t.rss.begin(), small.t.rss.end());
  long large_rss = *std::max_element(large.t.rss.begin(), large.t.rss.end());
  std::printf("\nPeak memory of wordmend (max RSS, highest of %d runs), merging %d learned words that both hold:\n",
              reps, kMemoryWords);
  std::printf("  %-44s %9s KiB   (%s bytes; result: %s)\n",
              ("dictionary of " + std::to_string(small.blocks_before) + " blocks").c_str(), with_commas(small_rss).c_str(),
              with_commas(file_size(small.dict)).c_str(), small.result_check.c_str());
  std::printf("  %-44s %9s KiB   (%s bytes; result: %s)\n",
              ("dictionary of " + with_commas(large.blocks_before) + " blocks").c_str(), with_commas(large_rss).c_str(),
              with_commas(file_size(large.dict)).c_str(), large.result_check.c_str());
  std::printf("  %-44s %9s KiB   (target: less than 1,024 apart)\n", "difference, 2,799 - 10 blocks",
              with_commas(large_rss - small_rss).c_str());
  std::printf("  %-44s %9s KiB   (the floor of this measurement)\n", "/bin/true, started the same way",
              with_commas(run({"true"}, g_dir).maxrss_kib).c_str());

  if (keep) {
    std::printf("\nScratch files kept in %s\n", g_dir.c_str());
  } else {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    if (ec) std::fprintf(stderr, "could not remove %s\n", g_dir.c_str());
  }
  return 0;
}
