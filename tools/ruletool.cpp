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
// compiler, on scratch files that are gone afterwards.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pipeline/pipeline.h"

namespace {

const char *g_prog = "ruletool";

void usage() {
  std::fprintf(stderr,
               "usage: %s dump DICT RULES CLASSES [--lf]\n"
               "       %s compile RULES CLASSES DICT\n"
               "       %s check DICT\n"
               "       %s check-rules FILE\n"
               "       %s merge DICT FILE [--keep-duplicates|--replace-duplicates]\n",
               g_prog, g_prog, g_prog, g_prog, g_prog);
}

// The stages' files for one command, gone at its end.  They are kept in
// memory (memfd) and reached through their /proc/self/fd paths, since the
// stages open files by name: creating, writing and removing files on a
// journalled file system costs more than the stages' work on them.  Where
// that is not available, a scratch folder under TMPDIR (or /tmp) holds them.
struct Scratch {
  bool in_memory = false;          // the files are memfds
  std::string dir;                 // else the folder that holds them
  std::vector<std::string> files;  // the folder's files, removed at the end
  std::vector<int> fds;            // the memory files, closed at the end

  static std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
  bool make() {
    int fd = memfd_create("ruletool", MFD_CLOEXEC);
    if (fd >= 0) {
      in_memory = ::access(fd_path(fd).c_str(), R_OK | W_OK) == 0;
      ::close(fd);
      if (in_memory) return true;
    }
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ruletool.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return false;
    dir = buf.data();
    return true;
  }
  // The path of a new scratch file; "" (which no stage can open) when no
  // memory file can be had.
  std::string file(const char *name) {
    if (in_memory) {
      int fd = memfd_create(name, MFD_CLOEXEC);
      if (fd < 0) return "";
      fds.push_back(fd);
      return fd_path(fd);
    }
    files.push_back(dir + "/" + name);
    return files.back();
  }
  // Where the files are, for messages.
  std::string where() const { return in_memory ? "memory" : dir; }
  ~Scratch() {
    for (int fd : fds) ::close(fd);
    for (const std::string &f : files) std::remove(f.c_str());
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
};

// The stages one after another each take and free a few buffers of about
// a megabyte.  Left to itself malloc maps every such buffer anew and hands
// it back when freed, so each stage pays a page fault for every page again;
// kept on the heap, the next stage reuses the pages the last one touched.
void keep_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// Reads the whole file into out in one read when its size is known.
bool read_file(const std::string &path, std::string &out) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  struct stat st;
  if (fstat(fileno(f.get()), &st) == 0 && st.st_size > 0)
    reserve_prefaulted(out, out.size() + static_cast<std::size_t>(st.st_size) + 1);
  char buf[65536];
  for (;;) {
    // Straight into the string's spare room when it has some.
    std::size_t room = out.capacity() - out.size();
    if (room == 0) {
      std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
      if (n == 0) break;
      out.append(buf, n);
      continue;
    }
    std::size_t old = out.size();
    out.resize(out.capacity());
    std::size_t n = std::fread(out.data() + old, 1, room, f.get());
    out.resize(old + n);
    if (n == 0) break;
  }
  return !std::ferror(f.get());
}

// Calls fn(line) for each line of a text file: LF or CR LF ended, the last
// one maybe unended.  The views point into text.
template <typename Fn>
void for_each_text_line(std::string_view text, Fn fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    fn(line);
    pos = end + 1;
  }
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
  keep_freed_memory();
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
  // Our own scratch file: mapped, not copied.
  FilePtr sorted_file(std::fopen(sorted.c_str(), "rb"));
  FileBytes bytes;
  if (!sorted_file || !bytes.load(sorted_file.get())) {
    std::fprintf(stderr, "%s: cannot read %s\n", g_prog, sorted.c_str());
    return 1;
  }
  const std::string_view data = bytes.view();
  const std::string_view eol = lf_only ? "\n" : "\r\n";
  // Text files for the user, not a dictionary: replaced whole, not synced.
  // The rules go out in chunks as they are made.
  std::string rules_tmp;
  FilePtr rules_out = replace_open(rules_path, rules_tmp);
  std::string chunk, classes_text;
  constexpr std::size_t kChunk = 64 * 1024;
  chunk.reserve(kChunk + 2048);
  bool written = rules_out != nullptr;
  std::size_t count = 0;
  RuleBodyParts parts;
  // Work-file lines end at an LF alone: a stored 0x0D is the advice byte
  // 0xF2, which the text-file split would have cut as a CR (mended: the
  // dump lost it, and a compile of the dump changed the rule).
  std::string flags;
  // Stored bytes into the chunk, complemented back.
  auto put_plain = [&chunk](std::string_view stored) {
    std::size_t at = chunk.size();
    chunk.append(stored);
    complement(chunk.data() + at, stored.size());
  };
  for (std::size_t pos = 0; written && pos < data.size();) {
    std::size_t lf = data.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? data.size() : lf;
    std::string_view line = data.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() >= 4 && line[0] == '\t' && line[1] == 'C') {
      if (line[3] != '\\') continue;
      classes_text.push_back(line[2]);
      classes_text.push_back('\\');
      classes_text.append(line.substr(4));
      classes_text.append(eol);
      continue;
    }
    if (!split_stored_rule(line, parts)) continue;
    flags.assign(parts.flags);
    complement(flags);
    put_plain(parts.pattern);
    chunk.push_back('\\');
    chunk.push_back(parts.cls);
    chunk.append(format_flags(parse_flags(flags)));
    chunk.push_back('\\');
    put_plain(parts.advice);
    chunk.append(eol);
    ++count;
    if (chunk.size() >= kChunk) {
      written = write_all(rules_out.get(), chunk);
      chunk.clear();
    }
  }
  if (written) written = write_all(rules_out.get(), chunk);
  if (!written) replace_abandon(rules_out, rules_tmp);
  if (!written || !replace_commit(rules_out, rules_tmp, rules_path, Durability::cached) ||
      !replace_file(classes_path, classes_text, Durability::cached)) {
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
  keep_freed_memory();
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
  for_each_text_line(classes_text, [&](std::string_view line) {
    ++n;
    if (line.empty()) return;
    if (line.size() < 2 || line[1] != '\\' || !is_class_char(line[0])) {
      problems.add(classes_path, n, "expected a class character, '\\' and the name");
      return;
    }
    int k = static_cast<unsigned char>(line[0]) - '0';
    if (defined[k]) problems.add(classes_path, n, std::string("class '") + line[0] + "' is defined twice");
    std::string_view name = line.substr(2);
    if (name.size() > kMaxClassName) problems.add(classes_path, n, "the name is longer than 127 bytes");
    if (name.find('\0') != std::string_view::npos) problems.add(classes_path, n, "the name holds a NUL byte");
    defined[k] = true;
    names[k] = name;
  });

  // The work file is written as the rules are checked: class lines first,
  // then each rule, complemented; it is only used when nothing was wrong.
  std::string text;
  reserve_prefaulted(text, rules_text.size() + rules_text.size() / 16 + 4096);
  for (int k = 0; k < kClassCount; ++k)
    if (defined[k]) text += encode_class_line(static_cast<char>('0' + k), names[k]);
  RuleLine r;
  std::size_t count = 0;
  std::vector<const char *> found;
  n = 0;
  for_each_text_line(rules_text, [&](std::string_view line) {
    ++n;
    if (line.empty()) return;
    if (!parse_rule_body(line, r)) {
      problems.add(rules_path, n, "expected pattern '\\' class flags '\\' advice");
      return;
    }
    found.clear();
    check_rule(r, found);
    for (const char *what : found) problems.add(rules_path, n, what);
    if (problems.list.empty()) append_rule_line(text, r, true);
    ++count;
  });
  if (count >= kSortCapacity)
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
  // Scratch files in a folder of our own: nothing to sync, nothing to replace.
  if (!write_scratch_file(work, text) || !write_scratch_file(tail, "")) {
    std::fprintf(stderr, "%s: cannot write in %s\n", g_prog, s.where().c_str());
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
  std::printf("%s: %zu rules, %d classes, revision %u\n", dict, count,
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
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("ruletool %s\n", LEX_VERSION);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);  // asked for, the usage goes to stdout
    usage();
    return 0;
  }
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
  if (a[0] == "check-rules" || a[0] == "merge") {
    int ruletool_rules(const std::vector<std::string> &args);   // ruletool_rules.cpp
    int rc = ruletool_rules(a);
    if (rc >= 0) return rc;
  }
  usage();
  return 2;
}
