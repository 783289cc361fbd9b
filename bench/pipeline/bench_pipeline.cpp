// Times the four pipeline stages on a dictionary of 3,499 rules (the most the
// session holds) with 299-byte advice texts, beside a `sort` of the same
// number of lines and a plain `cp` of the dictionary.  Prints medians and
// ratios; it is a measurement, not a test.
//
//   bench_pipeline [repetitions] [scratch folder]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/pipeline.h"

extern char **environ;

namespace {

constexpr int kRules = 3499;
constexpr std::size_t kAdvice = 299;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool write_file(const std::string &path, const std::string &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Runs argv with LC_ALL=C and waits; false when it does not exit with 0.
bool run(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  setenv("LC_ALL", "C", 1);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

// The rules of the benchmark dictionary in user form: groups sharing a
// first word, displaced first words, at-tokens, hidden rules, ignored
// phrases, one to six tokens.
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

}  // namespace

int main(int argc, char **argv) {
  int reps = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
  std::string dir;
  if (argc > 2) {
    dir = argv[2];
    mkdir(dir.c_str(), 0777);
  } else {
    char tmpl[] = "/tmp/bench_pipeline.XXXXXX";
    if (!mkdtemp(tmpl)) { std::perror("mkdtemp"); return 1; }
    dir = tmpl;
  }
  auto p = [&](const char *name) { return dir + "/" + name; };

  // The dictionary, made by the pipeline itself from a user-form work file.
  std::vector<RuleLine> rules = make_rules();
  std::string work, lines;
  for (int k = 0; k < kClassCount - 1; ++k)
    work += encode_class_line(static_cast<char>('0' + k), "Class " + std::to_string(k));
  for (const RuleLine &r : rules) {
    work += encode_rule_line(r, true);
    lines += format_rule_body(r) + "\n";
  }
  if (!write_file(p("user.l5t"), work) || !write_file(p("lines.txt"), lines) || !write_file(p("empty.l5t"), "")) {
    std::fprintf(stderr, "cannot write in %s\n", dir.c_str());
    return 1;
  }
  g_dict_header = DictHeader{};
  int rc = sort_work_file("-e", p("user.l5t").c_str(), p("seed.l5u").c_str());
  if (rc == 0) rc = compile_rule_dictionary(p("seed.l5u").c_str(), p("bench.rul").c_str(), p("empty.l5t").c_str());
  if (rc != 0) {
    std::fprintf(stderr, "cannot make the benchmark dictionary (code %d)\n", rc);
    return 1;
  }
  struct stat st;
  stat(p("bench.rul").c_str(), &st);

  std::vector<double> t_build, t_sort_u, t_sort_e, t_compile, t_total, t_sort, t_copy, t_sync;
  std::string dict_bytes;
  {
    FILE *f = std::fopen(p("bench.rul").c_str(), "rb");
    char buf[65536];
    std::size_t n;
    while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) dict_bytes.append(buf, n);
    if (f) std::fclose(f);
  }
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
    t1 = Clock::now();
    if (!run({"sort", "-o", p("sorted.txt"), p("lines.txt")})) { std::fprintf(stderr, "sort failed\n"); return 1; }
    t_sort.push_back(ms_since(t1));
    t1 = Clock::now();
    if (!run({"cp", p("bench.rul"), p("copy.rul")})) { std::fprintf(stderr, "cp failed\n"); return 1; }
    t_copy.push_back(ms_since(t1));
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
  std::printf("rulesmith pipeline: %d rules, %zu-byte advice, dictionary of %lld bytes, %d runs, medians\n\n",
              kRules, kAdvice, static_cast<long long>(st.st_size), reps);
  std::printf("  %-28s %10s %12s\n", "", "ms", "x sort");
  auto row = [&](const char *name, const std::vector<double> &t) {
    double m = median(t);
    std::printf("  %-28s %10.2f %12.2f\n", name, m, m / sort_ms);
  };
  row("build (dictionary -> .l5t)", t_build);
  row("sort -u", t_sort_u);
  row("sort -e", t_sort_e);
  row("compile (with fsync)", t_compile);
  row("four stages together", t_total);
  row("sort(1) of the same lines", t_sort);
  row("cp(1) of the dictionary", t_copy);
  row("write + fsync of its bytes", t_sync);
  double ratio = median(t_total) / sort_ms;
  std::printf("\n  four stages / sort: %.2f (target below 3)\n", ratio);
  if (argc <= 2) {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  return 0;
}
