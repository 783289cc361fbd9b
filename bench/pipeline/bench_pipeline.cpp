// The rulesmith pipeline on a dictionary at the format's limit: 3,499 rules
// (the most the session holds) with 299-byte advice texts.  Prints medians
// and ratios side by side; it is a measurement, not a test.
//
//   bench_pipeline [repetitions] [scratch folder]
//
// 1. The four stages in this process (build, sort -u, sort -e, compile),
//    beside sort(1) of the same lines, cp(1) of the dictionary and a write
//    + fsync of its bytes.
// 2. Whole processes, interleaved run by run: `ruletool compile` beside
//    `sort > out && sync out`, and `ruletool dump` beside `sort > out`, all
//    on the same ASCII rule lines.
// 3. The editing session (bench_session.cpp).
//
// RULETOOL and RULESMITH in the environment replace the programs built
// with the benchmark, so an older build can be measured the same way.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_common.h"

extern char **environ;

namespace bench {

bool write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool read_file(const std::string &path, std::string &out) {
  out.clear();
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

ProcRun run_process(const std::vector<std::string> &args, const std::string &out_path) {
  ProcRun r;
  std::vector<std::string> copy = args;
  std::vector<char *> argv;
  for (std::string &a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.empty() ? "/dev/null" : out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  setenv("LC_ALL", "C", 1);
  pid_t pid;
  auto t0 = Clock::now();
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return r;
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) return r;
  r.wall_ms = ms_since(t0);
  auto ms = [](const timeval &tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; };
  r.cpu_ms = ms(ru.ru_utime) + ms(ru.ru_stime);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

// A made-up word: two to four syllables.
std::string word(std::mt19937 &rng) {
  static const char *syl[] = {"ka", "lo", "ri", "sen", "ta", "mor", "vi", "de", "pal", "un",
                              "es", "tra", "no", "ber", "gi", "ho", "lam", "qui", "zo", "fen"};
  std::string w;
  int n = 2 + static_cast<int>(rng() % 3);
  for (int i = 0; i < n; ++i) w += syl[rng() % 20];
  return w;
}

std::vector<RuleLine> make_rules() {
  std::mt19937 rng(1234);
  std::vector<std::string> vocab;
  for (int i = 0; i < 1400; ++i) vocab.push_back(word(rng));
  std::vector<RuleLine> rules;
  const char *firsts[] = {"", "", "", "", "the ", "a ", "in ", "Lexavo ", "2nd ", "@|Ns ", "@#/ "};
  std::string advice_base =
      "Consider a shorter and plainer wording here; the reader should not have to work out what the "
      "phrase means. Prefer a verb to a noun built from it, keep the subject near its verb, and say "
      "who does what. This advice text is padded to the longest length the editor admits, which is ";
  while (static_cast<int>(rules.size()) < kRules) {
    RuleLine r;
    r.pattern = firsts[rng() % 11];
    int n = 1 + static_cast<int>(rng() % 5);
    // Group rules on a smaller set of first words.
    r.pattern += vocab[rng() % 400];
    for (int i = 1; i < n; ++i) r.pattern += " " + vocab[rng() % vocab.size()];
    unsigned kind = rng() % 20;
    r.cls = kind == 0 ? '0' : static_cast<char>('1' + rng() % 70);
    r.flags = static_cast<std::uint8_t>(0x70 | (1 + rng() % 7) | (kind == 1 ? FLAG_HIDDEN : 0));
    r.advice = r.cls == '0' ? "X" : advice_base;
    r.advice += std::to_string(rules.size());
    r.advice.resize(r.cls == '0' ? 1 : kAdvice, '.');
    rules.push_back(std::move(r));
  }
  return rules;
}

}  // namespace bench

using namespace bench;

namespace {

// A program built with the benchmark, or the one the environment names.
std::string program(const char *env, const char *built) {
  const char *p = std::getenv(env);
  return p && *p ? p : built;
}

void print_row(const char *name, double ms, double base_ms) {
  std::printf("  %-34s %9.2f %9.2f\n", name, ms, ms / base_ms);
}

}  // namespace

int main(int argc, char **argv) {
  int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  std::string dir;
  if (argc > 2) {
    dir = argv[2];
    mkdir(dir.c_str(), 0777);
  } else {
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_pipeline.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) { std::perror("mkdtemp"); return 1; }
    dir = buf.data();
  }
  auto p = [&](const char *name) { return dir + "/" + name; };
  const std::string ruletool = program("RULETOOL", BENCH_RULETOOL);

  // The dictionary, made by the pipeline itself from a user-form work file;
  // the same rules as ASCII lines and a class list for ruletool and sort.
  std::vector<RuleLine> rules = make_rules();
  std::string work, lines, classes;
  for (int k = 0; k < kClassCount - 1; ++k) {
    std::string name = "Class " + std::to_string(k);
    work += encode_class_line(static_cast<char>('0' + k), name);
    classes += std::string(1, static_cast<char>('0' + k)) + "\\" + name + "\n";
  }
  for (const RuleLine &r : rules) {
    work += encode_rule_line(r, true);
    lines += format_rule_body(r) + "\n";
  }
  if (!write_file(p("user.l5t"), work) || !write_file(p("lines.txt"), lines) ||
      !write_file(p("classes.txt"), classes) || !write_file(p("empty.l5t"), "")) {
    std::fprintf(stderr, "cannot write in %s\n", dir.c_str());
    return 1;
  }
  g_dict_header = DictHeader{};
  int rc = sort_work_file("-e", p("user.l5t").c_str(), p("seed.l5u").c_str());
  if (rc == 0) rc = compile_rule_dictionary(p("seed.l5u").c_str(), p("bench.rul").c_str(), p("empty.l5t").c_str());
  // The user-form work file the session loads.
  if (rc == 0) rc = build_work_file(p("bench.rul").c_str(), p("seed.l5t").c_str(), p("seed_tail.l5t").c_str());
  if (rc == 0) rc = sort_work_file("-u", p("seed.l5t").c_str(), p("user.l5u").c_str());
  if (rc != 0) {
    std::fprintf(stderr, "cannot make the benchmark dictionary (code %d)\n", rc);
    return 1;
  }
  std::string dict_bytes;
  read_file(p("bench.rul"), dict_bytes);

  // ---- 1. the stages in this process --------------------------------------
  std::vector<double> t_build, t_sort_u, t_sort_e, t_compile, t_total, t_sort, t_copy, t_sync;
  for (int i = 0; i < reps; ++i) {
    // As in a real run, each stage writes a file that does not exist yet
    // (the driver deletes them); only the compile replaces a file.
    for (const char *f : {"work.l5t", "tail.l5t", "work.l5u", "engine.l5u"}) std::remove(p(f).c_str());
    auto t0 = Clock::now();
    rc = build_work_file(p("bench.rul").c_str(), p("work.l5t").c_str(), p("tail.l5t").c_str());
    double b = ms_since(t0);
    auto t1 = Clock::now();
    if (rc == 0) rc = sort_work_file("-u", p("work.l5t").c_str(), p("work.l5u").c_str());
    double u = ms_since(t1);
    t1 = Clock::now();
    if (rc == 0) rc = sort_work_file("-e", p("work.l5u").c_str(), p("engine.l5u").c_str());
    double e = ms_since(t1);
    t1 = Clock::now();
    if (rc == 0) rc = compile_rule_dictionary(p("engine.l5u").c_str(), p("out.rul").c_str(), p("tail.l5t").c_str());
    double c = ms_since(t1);
    t_build.push_back(b);
    t_sort_u.push_back(u);
    t_sort_e.push_back(e);
    t_compile.push_back(c);
    t_total.push_back(b + u + e + c);
    if (rc != 0) {
      std::fprintf(stderr, "a stage failed with code %d\n", rc);
      return 1;
    }
    ProcRun s = run_process({"sort", p("lines.txt")}, p("sorted.txt"));
    ProcRun cp = run_process({"cp", p("bench.rul"), p("copy.rul")});
    if (!s.ok || !cp.ok) { std::fprintf(stderr, "sort or cp failed\n"); return 1; }
    t_sort.push_back(s.wall_ms);
    t_copy.push_back(cp.wall_ms);
    // What making a new dictionary durable costs by itself: the same bytes
    // written to a new file and synced.
    std::remove(p("synced.rul").c_str());
    t1 = Clock::now();
    FILE *f = std::fopen(p("synced.rul").c_str(), "wb");
    bool ok = f && std::fwrite(dict_bytes.data(), 1, dict_bytes.size(), f) == dict_bytes.size() &&
              std::fflush(f) == 0 && fsync(fileno(f)) == 0;
    if (f) std::fclose(f);
    if (!ok) { std::fprintf(stderr, "write and fsync failed\n"); return 1; }
    t_sync.push_back(ms_since(t1));
  }

  double sort_ms = median(t_sort);
  std::printf("rulesmith pipeline: %d rules, %zu-byte advice, dictionary of %zu bytes, %d runs, medians\n\n",
              kRules, kAdvice, dict_bytes.size(), reps);
  std::printf("  %-34s %9s %9s\n", "stages in this process", "ms", "x sort");
  print_row("build (dictionary -> .l5t)", median(t_build), sort_ms);
  print_row("sort -u", median(t_sort_u), sort_ms);
  print_row("sort -e", median(t_sort_e), sort_ms);
  print_row("compile (with fsync)", median(t_compile), sort_ms);
  print_row("four stages together", median(t_total), sort_ms);
  print_row("sort(1) of the same lines", sort_ms, sort_ms);
  print_row("cp(1) of the dictionary", median(t_copy), sort_ms);
  print_row("write + fsync of its bytes", median(t_sync), sort_ms);

  // ---- 2. whole processes, interleaved --------------------------------------
  Samples compile, sort_sync, dump, sort_only;
  bool same_dict = true;
  for (int i = 0; i < reps; ++i) {
    for (int k = 0; k < 4; ++k) {
      ProcRun r;
      switch ((i + k) % 4) {
        case 0:
          r = run_process({ruletool, "compile", p("lines.txt"), p("classes.txt"), p("tool.rul")});
          if (r.ok) compile.add(r);
          if (i == 0) {
            std::string made;
            same_dict = read_file(p("tool.rul"), made) && made == dict_bytes;
          }
          break;
        case 1: {
          r = run_process({"sort", p("lines.txt")}, p("sorted.txt"));
          ProcRun s = run_process({"sync", p("sorted.txt")});
          r.ok = r.ok && s.ok;
          r.wall_ms += s.wall_ms;
          r.cpu_ms += s.cpu_ms;
          if (r.ok) sort_sync.add(r);
          break;
        }
        case 2:
          r = run_process({ruletool, "dump", p("bench.rul"), p("dump.txt"), p("dump_classes.txt"), "--lf"});
          if (r.ok) dump.add(r);
          break;
        default:
          r = run_process({"sort", p("lines.txt")}, p("sorted.txt"));
          if (r.ok) sort_only.add(r);
          break;
      }
      if (!r.ok) {
        std::fprintf(stderr, "a whole-process run failed (%s)\n", ruletool.c_str());
        return 1;
      }
    }
  }
  double base_sync = median(sort_sync.wall), base_sort = median(sort_only.wall);
  std::printf("\n  %-34s %9s %9s %9s\n", "whole processes, interleaved", "wall ms", "cpu ms", "ratio");
  auto proc_row = [](const char *name, const Samples &s, double base, const char *against) {
    double m = median(s.wall);
    std::printf("  %-34s %9.2f %9.2f %9.2f  x %s\n", name, m, median(s.cpu), m / base, against);
  };
  proc_row("ruletool compile", compile, base_sync, "sort > out && sync out");
  proc_row("sort > out && sync out", sort_sync, base_sync, "sort > out && sync out");
  proc_row("ruletool dump", dump, base_sort, "sort > out");
  proc_row("sort > out", sort_only, base_sort, "sort > out");
  std::printf("  (ruletool compile %s the dictionary the stages made above)\n",
              same_dict ? "writes byte for byte" : "DOES NOT WRITE");

  // ---- 3. the session --------------------------------------------------------
  rc = bench_session(dir, reps, base_sort);

  if (argc <= 2) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  return rc;
}
