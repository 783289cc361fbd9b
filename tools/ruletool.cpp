// ruletool: the compiled rule dictionary from the command line.
//
//   ruletool dump DICT RULES CLASSES [--lf]
//       writes the rules of DICT as an ASCII rule file RULES (user form, one
//       rule per line, CR LF or with --lf LF) and its class names to CLASSES;
//       warns of records whose flags lack every level or every mark
//   ruletool compile RULES CLASSES DICT
//       compiles an ASCII rule file and a class-name list into a new
//       dictionary DICT (reserved header bytes zero, revision 1, no tail)
//   ruletool check DICT
//       checks the structure of DICT and that every record has a formality
//       level and a mark; exit status 1 and the reasons if not
//
// A class-name list has one line per class: the class character ('0' for
// class 0 .. '~' for class 78, 0x7F for 79), a '\' and the name.  Rule lines
// are pattern '\' class flags '\' advice, as the session's ASCII rule files;
// the user-added mark ':' is kept both ways, so a dump compiles back to the
// same dictionary.
//
// The work is done by rulesmith's own stages: dump runs the builder and the
// "-u" sort, compile writes a work file and runs the "-e" sort and the
// compiler, in a scratch folder that is removed afterwards.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "pipeline/pipeline.h"

namespace {

const char *g_prog = "ruletool";

void usage() {
  std::fprintf(stderr,
               "usage: %s dump DICT RULES CLASSES [--lf]\n"
               "       %s compile RULES CLASSES DICT\n"
               "       %s check DICT\n",
               g_prog, g_prog, g_prog);
}

// A scratch folder for the stages' files, removed with everything in it.
struct Scratch {
  std::string dir;
  std::vector<std::string> files;
  bool make() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ruletool.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return false;
    dir = buf.data();
    return true;
  }
  std::string file(const char *name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
  ~Scratch() {
    for (const std::string &f : files) std::remove(f.c_str());
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
};

bool read_file(const std::string &path, std::string &out) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  return !std::ferror(f.get());
}

// The lines of a text file: LF or CR LF ended, the last one maybe unended.
std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

const char *build_reason(int rc) {
  switch (rc) {
    case kBuildNoDictionary: return "cannot open the dictionary";
    case kBuildNoWorkFile: return "cannot write the work file";
    case kBuildBadHeader: return "the header is incomplete";
    case kBuildBadClasses: return "the class names are damaged";
    case kBuildBadTables: return "the tables are damaged";
    case kBuildBadAdvice: return "the advice texts are damaged";
    case kBuildNoSideFile: return "cannot write the tail file";
    default: return "failed";
  }
}

const char *sort_reason(int rc) {
  switch (rc) {
    case kSortNoInput: return "cannot read the work file";
    case kSortNoOutput: return "cannot write the sorted work file";
    case kSortNoMemory: return "too many rules, or a pattern or advice too long";
    default: return "failed";
  }
}

const char *compile_reason(int rc) {
  switch (rc) {
    case kCompileNoMemory: return "out of memory";
    case kCompileNoWorkFile: return "cannot read the sorted work file";
    case kCompileNoDictionary: return "cannot write the dictionary (read-only, in use, or the disk is full)";
    case kCompileBadInput: return "too many distinct tokens for the pool, or a malformed rule";
    case kCompileNoSideFile: return "cannot read the tail file";
    default: return "failed";
  }
}

// What an incomplete flag byte lacks: "record N: flag byte 0xNN has ...".
std::string flag_problem_text(const DictFlagProblem &p) {
  char byte[8];
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned>(p.flags));
  bool no_level = (p.flags & FLAG_LEVELS) == 0, no_mark = (p.flags & FLAG_MARKS) == 0;
  const char *lacks = no_level && no_mark ? "no formality level (i, s, f) and no mark (-, =, +)"
                      : no_level          ? "no formality level (i, s, f)"
                                          : "no mark (-, =, +)";
  return "record " + std::to_string(p.record) + ": flag byte " + byte + " has " + lacks;
}

// ---------------------------------------------------------------------------
// dump
// ---------------------------------------------------------------------------

int cmd_dump(const char *dict, const char *rules_path, const char *classes_path, bool lf_only) {
  Scratch s;
  if (!s.make()) {
    std::fprintf(stderr, "%s: cannot make a scratch folder: %s\n", g_prog, std::strerror(errno));
    return 1;
  }
  std::string work = s.file("work.l5t"), sorted = s.file("work.l5u"), tail = s.file("tail.l5t");
  int rc = build_work_file(dict, work.c_str(), tail.c_str());
  if (rc != 0) {
    std::string problem, summary;
    if (rc >= kBuildBadHeader && rc <= kBuildBadAdvice) dict_check(dict, problem, summary);
    std::fprintf(stderr, "%s: %s: %s (code %d)%s%s\n", g_prog, dict, build_reason(rc), rc,
                 problem.empty() ? "" : ": ", problem.c_str());
    return 1;
  }
  // Readers give such a rule all three levels or marks: the dump says so.
  std::vector<DictFlagProblem> odd;
  std::string why;
  dict_flag_problems(dict, odd, why);
  for (const DictFlagProblem &p : odd)
    std::fprintf(stderr, "%s: warning: %s: %s, read as all three\n", g_prog, dict, flag_problem_text(p).c_str());
  rc = sort_work_file("-u", work.c_str(), sorted.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: sort: %s (code %d)\n", g_prog, dict, sort_reason(rc), rc);
    return 1;
  }
  std::string data;
  if (!read_file(sorted, data)) {
    std::fprintf(stderr, "%s: cannot read %s\n", g_prog, sorted.c_str());
    return 1;
  }
  const char *eol = lf_only ? "\n" : "\r\n";
  std::string rules_text, classes_text;
  RuleLine rule;
  ClassLine cls;
  std::size_t count = 0;
  for (const std::string &line : split_lines(data)) {
    switch (decode_work_line(line, true, rule, cls)) {
      case LineKind::class_line:
        classes_text.push_back(cls.cls);
        classes_text.push_back('\\');
        classes_text += cls.name;
        classes_text += eol;
        break;
      case LineKind::rule:
        rules_text += format_rule_body(rule);
        rules_text += eol;
        ++count;
        break;
      case LineKind::invalid: break;
    }
  }
  if (!replace_file(rules_path, rules_text) || !replace_file(classes_path, classes_text)) {
    std::fprintf(stderr, "%s: cannot write %s or %s\n", g_prog, rules_path, classes_path);
    return 1;
  }
  struct stat st;
  if (::stat(tail.c_str(), &st) == 0 && st.st_size > 0)
    std::fprintf(stderr, "%s: note: the dictionary's tail (%lld bytes) is not part of the dump\n",
                 g_prog, static_cast<long long>(st.st_size));
  std::printf("%s: %zu rules, revision %u\n", dict, count, static_cast<unsigned>(g_dict_header.revision));
  return 0;
}

// ---------------------------------------------------------------------------
// compile
// ---------------------------------------------------------------------------

// Collects the problems of the sources, one line each, with file and line.
struct Problems {
  std::vector<std::string> list;
  void add(const char *file, std::size_t line, const std::string &what) {
    list.push_back(std::string(file) + ":" + std::to_string(line) + ": " + what);
  }
};

int cmd_compile(const char *rules_path, const char *classes_path, const char *dict) {
  std::string rules_text, classes_text;
  if (!read_file(classes_path, classes_text)) {
    std::fprintf(stderr, "%s: cannot read %s\n", g_prog, classes_path);
    return 1;
  }
  if (!read_file(rules_path, rules_text)) {
    std::fprintf(stderr, "%s: cannot read %s\n", g_prog, rules_path);
    return 1;
  }
  Problems problems;

  std::string names[kClassCount];
  bool defined[kClassCount] = {};
  std::size_t n = 0;
  for (const std::string &line : split_lines(classes_text)) {
    ++n;
    if (line.empty()) continue;
    if (line.size() < 2 || line[1] != '\\' || !is_class_char(line[0])) {
      problems.add(classes_path, n, "expected a class character, '\\' and the name");
      continue;
    }
    int k = static_cast<unsigned char>(line[0]) - '0';
    if (defined[k]) problems.add(classes_path, n, std::string("class '") + line[0] + "' is defined twice");
    std::string name = line.substr(2);
    if (name.size() > kMaxClassName) problems.add(classes_path, n, "the name is longer than 127 bytes");
    if (name.find('\0') != std::string::npos) problems.add(classes_path, n, "the name holds a NUL byte");
    defined[k] = true;
    names[k] = name;
  }

  std::vector<RuleLine> rules;
  std::vector<const char *> found;
  n = 0;
  for (const std::string &line : split_lines(rules_text)) {
    ++n;
    if (line.empty()) continue;
    RuleLine r;
    if (!parse_rule_body(line, r)) {
      problems.add(rules_path, n, "expected pattern '\\' class flags '\\' advice");
      continue;
    }
    found.clear();
    check_rule(r, found);
    for (const char *what : found) problems.add(rules_path, n, what);
    rules.push_back(std::move(r));
  }
  if (rules.size() >= kSortCapacity)
    problems.add(rules_path, n, "more than " + std::to_string(kSortCapacity - 1) + " rules");
  if (!problems.list.empty()) {
    std::size_t shown = 0;
    for (const std::string &m : problems.list) {
      if (++shown > 50) {
        std::fprintf(stderr, "%s: ... and %zu more\n", g_prog, problems.list.size() - 50);
        break;
      }
      std::fprintf(stderr, "%s\n", m.c_str());
    }
    std::fprintf(stderr, "%s: %s not written\n", g_prog, dict);
    return 1;
  }

  Scratch s;
  if (!s.make()) {
    std::fprintf(stderr, "%s: cannot make a scratch folder: %s\n", g_prog, std::strerror(errno));
    return 1;
  }
  std::string work = s.file("work.l5t"), sorted = s.file("work.l5u"), tail = s.file("tail.l5t");
  std::string text;
  for (int k = 0; k < kClassCount; ++k)
    if (defined[k]) text += encode_class_line(static_cast<char>('0' + k), names[k]);
  for (const RuleLine &r : rules) text += encode_rule_line(r, true);
  if (!replace_file(work, text) || !replace_file(tail, "")) {
    std::fprintf(stderr, "%s: cannot write in %s\n", g_prog, s.dir.c_str());
    return 1;
  }
  int rc = sort_work_file("-e", work.c_str(), sorted.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: sort: %s (code %d)\n", g_prog, sort_reason(rc), rc);
    return 1;
  }
  g_dict_header = DictHeader{};
  rc = compile_rule_dictionary(sorted.c_str(), dict, tail.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: compile: %s (code %d)\n", g_prog, dict, compile_reason(rc), rc);
    return 1;
  }
  std::printf("%s: %zu rules, %d classes, revision %u\n", dict, rules.size(),
              static_cast<int>(std::count(std::begin(defined), std::end(defined), true)),
              static_cast<unsigned>(g_dict_header.revision));
  return 0;
}

// ---------------------------------------------------------------------------
// check
// ---------------------------------------------------------------------------

int cmd_check(const char *dict) {
  std::string problem, summary;
  int rc = dict_check(dict, problem, summary);
  if (rc != 0) {
    std::printf("%s: damaged (code %d): %s\n", dict, rc, problem.c_str());
    return 1;
  }
  std::vector<DictFlagProblem> odd;
  dict_flag_problems(dict, odd, problem);
  for (const DictFlagProblem &p : odd) std::printf("%s: %s\n", dict, flag_problem_text(p).c_str());
  if (!odd.empty()) {
    std::printf("%s: incomplete flags in %zu record%s\n", dict, odd.size(), odd.size() == 1 ? "" : "s");
    return 1;
  }
  std::printf("%s: sound: %s\n", dict, summary.c_str());
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool lf_only = false;
  for (auto it = args.begin(); it != args.end();) {
    if (*it == "--lf") {
      lf_only = true;
      it = args.erase(it);
    } else {
      ++it;
    }
  }
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    usage();
    return args.empty() ? 2 : 0;
  }
  std::vector<std::string> a(args.begin(), args.end());
  if (a[0] == "dump" && a.size() == 4) return cmd_dump(a[1].c_str(), a[2].c_str(), a[3].c_str(), lf_only);
  if (a[0] == "compile" && a.size() == 4) return cmd_compile(a[1].c_str(), a[2].c_str(), a[3].c_str());
  if (a[0] == "check" && a.size() == 2) return cmd_check(a[1].c_str());
  usage();
  return 2;
}
