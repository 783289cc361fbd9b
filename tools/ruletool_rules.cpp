// ruletool's ASCII rule file commands, with the editor's own checks and the
// session's own rule store instead of the screen.
//
//   ruletool check-rules FILE
//       reads FILE as a merge does and checks every rule as the editor
//       does; prints each line that fails, with its number and the message
//       the merge would show.  Exit status 0 when every line passes, 1 when
//       any fails, 2 when FILE cannot be read.
//   ruletool merge DICT FILE [--keep-duplicates | --replace-duplicates]
//       merges FILE into the dictionary DICT when every line passes
//       check-rules; otherwise lists the lines that fail and leaves DICT as
//       it was.  A rule whose pattern a rule of DICT (or an earlier line)
//       already has goes in before that copy; --replace-duplicates removes
//       the first older copy, as answering N in the session, and the default
//       keeps both, as answering Y.  Exit status 0 when merged (or when FILE
//       holds no rules: DICT is then left alone), 1 when refused, 2 when a
//       file cannot be read or written.
//
// The merge runs the session's pipeline: the builder writes the work file
// beside DICT, the "-u" sort, rules_load, rules_insert for every rule (each
// one user-added), the work file written back, the "-e" sort and the
// compiler, which replaces DICT only when the new file is complete.  The
// work files have the names a session uses, so a merge and a session on the
// same dictionary refuse each other; the dictionary's tail waits in a
// scratch folder.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "pipeline/pipeline.h"
#include "session/session.h"

namespace {

const char *const kProg = "ruletool";

// ---------------------------------------------------------------------------
// The editor's messages without the message box
// ---------------------------------------------------------------------------

// The two lines as one: " is an invalid rule." follows its token directly.
std::string joined_message(const std::string &a, const std::string &b) {
  if (b.empty()) return a;
  return a + (b[0] == ' ' ? "" : " ") + b;
}

// The message check gives for text (run silently on a copy of it); ""
// when it passes.
std::string message_of(const char *text, int (*check)(char *, int)) {
  std::array<char, kEditBufSize> copy{};
  std::strncpy(copy.data(), text, copy.size() - 1);
  if (check(copy.data(), -1)) return std::string();
  return joined_message(validation_message(1), validation_message(2));
}

int pattern_check(char *text, int mode) { return validate_pattern(text, mode); }
int advice_check(char *text, int mode) { return validate_advice(text, mode); }

// ---------------------------------------------------------------------------
// Checking a file
// ---------------------------------------------------------------------------

// One rule of the file as the merge would insert it.
struct MergedRule {
  std::string pattern;       // normalised
  char cls = 'L';            // class character
  std::uint8_t flags = 0;    // user-added always set
  std::string advice;
};

// A line that fails, and why.
struct LineProblem {
  std::size_t line = 0;      // line number, from 1
  std::string message;       // the editor's message, its two lines joined
  std::string shown;         // the line as the merge shows it
};

// What one pass over a file found.
struct FileCheck {
  std::vector<MergedRule> rules;        // the lines that pass
  std::vector<LineProblem> problems;    // in file order
};

// Checks every line of path as the merge reads it and the editor
// validates it (silently; the message is asked for only on a failure).
// 0 when read to its end, -1 when it cannot be opened, -2 on a read error.
int check_file(const char *path, FileCheck &out) {
  std::error_code ec;
  // A folder opens, but it is no rule file.
  if (std::filesystem::is_directory(path, ec)) return -1;
  FilePtr f(std::fopen(path, "rb"));
  if (!f) return -1;

  RuleEntry slot;
  std::string shown;
  for (std::size_t n = 1;; ++n) {
    const int rc = read_ascii_line(f.get(), slot, shown);
    if (rc < 0) break;
    auto fail = [&](std::string message) { out.problems.push_back({n, std::move(message), shown}); };
    if (rc == 0) {
      fail(kMergeIllegalLine);
      continue;
    }
    const std::size_t before = out.problems.size();
    if (!merge_class_ok(slot.cls)) fail(joined_message(kMergeBadClass1, kMergeBadClass2));
    // The merge checks the advice only once the pattern has passed.
    const std::string given = slot.pattern;
    if (!validate_pattern(slot.pattern, -1))
      fail(message_of(given.c_str(), pattern_check));
    else if (!validate_advice(slot.advice, -1))
      fail(message_of(slot.advice, advice_check));
    if (out.problems.size() == before) out.rules.push_back({slot.pattern, slot.cls, slot.flags, slot.advice});
  }
  return std::ferror(f.get()) ? -2 : 0;
}

// A shown line as a terminal can take it: control bytes in caret notation
// (^@ for NUL), every other byte as it is.
std::string printable(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      out.push_back('^');
      out.push_back(static_cast<char>(c == 0x7F ? '?' : c + 0x40));
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Prints the problems: "FILE:N: message", then the line indented.
void print_problems(std::FILE *to, const char *path, const std::vector<LineProblem> &problems) {
  for (const LineProblem &p : problems)
    std::fprintf(to, "%s:%zu: %s\n    %s\n", path, p.line, p.message.c_str(), printable(p.shown).c_str());
}

// Reads and checks path for a command; false after reporting a file that
// cannot be read.
bool read_checked(const char *path, FileCheck &check) {
  const int rc = check_file(path, check);
  if (rc == 0) return true;
  std::fprintf(stderr, "%s: %s: %s\n", kProg, path, rc == -1 ? "cannot open" : "read error");
  return false;
}

// ---------------------------------------------------------------------------
// check-rules
// ---------------------------------------------------------------------------

// "N lines fail" for the problems (a line may have several).
std::string failing_lines(const std::vector<LineProblem> &problems) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < problems.size(); ++i)
    if (i == 0 || problems[i].line != problems[i - 1].line) ++lines;
  return std::to_string(lines) + (lines == 1 ? " line fails" : " lines fail");
}

int check_rules(const char *path) {
  FileCheck check;
  if (!read_checked(path, check)) return 2;
  print_problems(stdout, path, check.problems);
  if (!check.problems.empty()) {
    std::printf("%s: %s\n", path, failing_lines(check.problems).c_str());
    return 1;
  }
  std::printf("%s: %zu rule%s, all valid\n", path, check.rules.size(), check.rules.size() == 1 ? "" : "s");
  return 0;
}

// ---------------------------------------------------------------------------
// merge
// ---------------------------------------------------------------------------

// path with its extension replaced by ext (or ext appended when its last
// '.' is not in the file name), as the session names its work files.
std::string with_extension(const std::string &path, const char *ext) {
  const std::size_t dot = path.rfind('.');
  const std::size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
  return path.substr(0, dot) + ext;
}

// The files of one merge, removed again however it ends (the dictionary
// is only ever replaced by the compiler).
struct MergeFiles {
  std::string work, sorted;   // beside the dictionary
  std::string dir, tail;      // scratch folder and the saved tail in it
  bool make(const std::string &dict) {
    work = with_extension(dict, ".l5t");
    sorted = with_extension(dict, ".l5u");
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/ruletool.XXXXXX";
    if (!mkdtemp(tmpl.data())) return false;
    dir = tmpl;
    tail = dir + "/tail.l5t";
    return true;
  }
  ~MergeFiles() { remove_all(); }
  void remove_all() {
    // remove_file leaves a file that someone else holds under a lock: a
    // session's work file is never ours to delete.
    for (const std::string *f : {&work, &sorted, &tail})
      if (!f->empty()) remove_file(*f);
    if (!dir.empty()) ::rmdir(dir.c_str());
  }
};

// What a merge did.
struct MergeCounts {
  std::size_t merged = 0;       // rules inserted
  std::size_t duplicates = 0;   // of them, with an older copy of their pattern
};

// Inserts the rules into the loaded store; false when it is full.
bool insert_rules(const std::vector<MergedRule> &rules, MergeCounts &counts) {
  for (const MergedRule &r : rules) {
    prepare_new_rule();
    RuleEntry &slot = rules_edit_slot();
    slot.pattern = pool_strdup(r.pattern);
    slot.advice = slot.pattern ? pool_strdup(r.advice) : nullptr;
    if (!slot.advice) return false;
    slot.cls = r.cls;
    slot.flags = r.flags;
    const int at = rules_insert(slot);
    if (at < 0) return false;
    ++counts.merged;
    // The new rule stands right before the copy it duplicates.
    if (at < g_store.last && rules_compare(rules_entry(at), rules_entry(at + 1)) == 0) ++counts.duplicates;
  }
  return true;
}

const char *stage_reason(int rc) {
  switch (rc) {
    case kBuildNoDictionary: return "cannot open the dictionary";
    case kBuildNoWorkFile: return "cannot write the work file (is rulesmith editing this dictionary?)";
    case kBuildBadHeader:
    case kBuildBadClasses:
    case kBuildBadTables:
    case kBuildBadAdvice: return "the dictionary is damaged";
    case kBuildNoSideFile: return "cannot save the dictionary's tail";
    default: return "failed";
  }
}

int merge(const char *dict, const char *path, int keep_duplicates) {
  FileCheck check;
  if (!read_checked(path, check)) return 2;
  if (!check.problems.empty()) {
    print_problems(stderr, path, check.problems);
    std::fprintf(stderr, "%s: %s not changed: %s: %s\n", kProg, dict, path,
                 failing_lines(check.problems).c_str());
    return 1;
  }
  if (check.rules.empty()) {
    std::printf("%s: no rules in %s, not changed\n", dict, path);
    return 0;
  }

  MergeFiles files;
  if (!files.make(dict)) {
    std::fprintf(stderr, "%s: cannot make a scratch folder: %s\n", kProg, std::strerror(errno));
    return 2;
  }
  int rc = build_work_file(dict, files.work.c_str(), files.tail.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: %s (code %d)\n", kProg, dict, stage_reason(rc), rc);
    return 2;
  }
  rc = sort_work_file("-u", files.work.c_str(), files.sorted.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: the sort failed (code %d)\n", kProg, dict, rc);
    return 2;
  }
  if (!rules_load(files.sorted.c_str(), files.work.c_str())) {
    std::fprintf(stderr, "%s: %s: cannot load the work files\n", kProg, dict);
    return 2;
  }
  // Preset, so that the question is never asked.
  g_store.duplicate_answer = keep_duplicates;
  MergeCounts counts;
  if (!insert_rules(check.rules, counts)) {
    rules_save(1);
    std::fprintf(stderr, "%s: %s not changed: it cannot hold %zu more rules (%d at most)\n", kProg, dict,
                 check.rules.size(), kMaxRules);
    return 1;
  }
  if (!rules_write_work_file()) {
    std::fprintf(stderr, "%s: %s: cannot write the work file %s\n", kProg, dict, files.work.c_str());
    return 2;
  }
  remove_file(files.sorted);
  rc = sort_work_file("-e", files.work.c_str(), files.sorted.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: the sort failed (code %d)\n", kProg, dict, rc);
    return 2;
  }
  remove_file(files.work);
  // The checker derives this file from the dictionary; a session deletes it
  // before every compile, so that it is not used stale.
  remove_file("lxv.dic");
  rc = compile_rule_dictionary(files.sorted.c_str(), dict, files.tail.c_str());
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: the compile failed (code %d); the dictionary is as it was\n", kProg,
                 dict, rc);
    return 2;
  }
  std::printf("%s: %zu rule%s merged (%zu duplicate%s %s), %u rules, revision %u\n", dict, counts.merged,
              counts.merged == 1 ? "" : "s", counts.duplicates, counts.duplicates == 1 ? "" : "s",
              keep_duplicates ? "kept" : "replaced", static_cast<unsigned>(g_dict_header.rules),
              static_cast<unsigned>(g_dict_header.revision));
  return 0;
}

}  // namespace

// check-rules FILE, or merge DICT FILE with its option.  -1 for arguments
// that fit neither (the caller shows the usage).
int ruletool_rules(const std::vector<std::string> &args) {
  if (args.size() == 2 && args[0] == "check-rules") return check_rules(args[1].c_str());
  if (args.empty() || args[0] != "merge") return -1;
  int keep = 1;
  std::vector<const char *> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--keep-duplicates") keep = 1;
    else if (args[i] == "--replace-duplicates") keep = 0;
    else names.push_back(args[i].c_str());
  }
  if (names.size() != 2) return -1;
  return merge(names[0], names[1], keep);
}
