// The in-memory rule store: loading the sorted work file into the table,
// the store order, insertion with the duplicate question, and writing the
// surviving rules back as the work file.  Lines are read and written only
// through the rule line codec of pipeline/util.h; what the store reads
// differently (the class-line test, where the class lines end, rule lines
// cut short) is decided here on top of it.
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <unistd.h>

#include "pipeline/pipeline.h"
#include "session/session.h"

RuleStore g_store;

namespace {

// A rule line longer than this cannot have its texts in pool blocks anyway.
constexpr std::size_t kRuleLineMax = 2 * kPoolBlockSize + 16;

constexpr const char *kNoMemory = "Not enough memory to hold rule dictionary.";
constexpr const char *kTooMany = "The rule dictionary has more than 3499 rules; Rulesmith holds 3499.";

// Frees the table and the pool and forgets the class names; the work file
// is the caller's business.
void release_store() {
  delete[] g_store.entries;
  g_store.entries = nullptr;
  g_store.last = -1;
  g_store.current = -1;
  g_store.class_names.fill(nullptr);
  pool_release_all();
}

// The class-line test of the store: TAB, 'C', any class byte, '\'.
bool is_class_line(std::string_view line) {
  return line.size() >= 4 && line[0] == '\t' && line[1] == 'C' && line[3] == '\\';
}

// Stores the name of one class line (CR and LF cut from its end); a class
// byte outside '0' .. '0' + 79 is ignored.
void take_class_line(std::string_view line) {
  RuleLine unused;
  ClassLine cl;
  if (decode_work_line(line, false, unused, cl) != LineKind::class_line) return;
  int slot = static_cast<unsigned char>(cl.cls) - '0';
  if (slot < 0 || slot >= kClassCount) return;
  std::string_view name = cl.name;
  while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.remove_suffix(1);
  char *copy = pool_strdup(name);
  if (!copy) fatal_error(kNoMemory);
  g_store.class_names[static_cast<std::size_t>(slot)] = copy;
}

// Splits an uncomplemented rule body as the store reads it: a body cut off
// before its second '\' (a short line, or the end of the file) keeps what
// it has, with empty flags and advice.  False when the body has no class
// byte after a first '\' (nothing that could be a rule).
bool split_store_body(std::string_view body, RuleBodyParts &parts) {
  if (split_rule_body(body, parts)) return true;
  std::size_t first = body.find('\\');
  if (first == std::string_view::npos || first + 1 >= body.size()) return false;
  parts.pattern = body.substr(0, first);
  parts.cls = body[first + 1];
  parts.flags = body.substr(first + 2);
  parts.advice = body.substr(body.size());   // empty, but pointing into body
  return true;
}

// Puts one complemented rule line into slot i of the table.  False when
// the line is no rule; ends the program when the pool is full.
bool take_rule_line(std::string &raw, int i) {
  complement(raw);
  RuleBodyParts parts;
  if (!split_store_body(raw, parts)) return false;
  // The edit slot follows the last rule: nothing may be loaded into it.
  if (i >= kMaxRules) fatal_error(kTooMany);
  // A NUL ends the flag characters, as it ends every text of the store.
  std::string_view flags = parts.flags.substr(0, parts.flags.find('\0'));
  RuleEntry &e = g_store.entries[i];
  e.pattern = pool_strdup(parts.pattern);
  e.advice = pool_strdup(parts.advice);
  if (!e.pattern || !e.advice) fatal_error(kNoMemory);
  e.cls = parts.cls;
  e.flags = parse_flags(flags);
  e.state = (e.flags & FLAG_HIDDEN) ? 0 : STATE_SELECTED;
  return true;
}

// Closes the work file, reporting whether every byte reached the disk:
// the flush, the sync and the close are all checked.
bool close_work_file() {
  std::FILE *f = g_store.work_file.release();
  if (!f) return false;
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (ok && ::fsync(::fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

int rules_load(const char *sorted_path, const char *work_path) {
  FilePtr in = open_shared(sorted_path, "rb", Share::deny_write);
  if (!in) return 0;
  FilePtr out = open_shared(work_path, "wb", Share::deny_read_write);
  if (!out) return 0;

  release_store();
  g_store.work_file = std::move(out);
  g_store.duplicate_answer = -1;

  // Class lines first; the line that ends them (one that is not a class
  // line) is the first rule line and is kept for the rule loop.
  std::string line;
  bool pending = false;
  int rc;
  while ((rc = read_work_line(in.get(), line, kRuleLineMax)) != 0) {
    if (rc == -1) break;
    if (rc == -2) fatal_error(kNoMemory);
    if (!is_class_line(line)) {
      pending = true;
      break;
    }
    take_class_line(line);
    if (line[2] == '~') break;
  }

  g_store.entries = new (std::nothrow) RuleEntry[kStoreSlots];
  if (!g_store.entries) fatal_error(kNoMemory);

  int count = 0;
  while (rc != -1) {
    if (!pending) {
      rc = read_work_line(in.get(), line, kRuleLineMax);
      if (rc == 0 || rc == -1) break;
      if (rc == -2) fatal_error(kNoMemory);
    }
    pending = false;
    if (take_rule_line(line, count)) ++count;
  }
  // A read error would lose the rest of the rules at the next save, so the
  // load fails instead of going on with part of the dictionary.
  if (rc == -1) {
    g_store.work_file.reset();
    release_store();
    return 0;
  }

  g_store.last = count - 1;
  g_store.current = g_store.last + 1;
  for (int i = 0; i <= g_store.last; ++i)
    if (g_store.entries[i].state & STATE_SELECTED) {
      g_store.current = i;
      break;
    }
  g_store.changes_made = 0;

  in.reset();
  remove_file(sorted_path);
  return 1;
}

int rules_save(int abandon) {
  if (!g_store.work_file) {
    release_store();
    return 0;
  }
  if (abandon) {
    g_store.work_file.reset();
    release_store();
    return 1;
  }

  show_title_screen();
  if (!rules_write_work_file()) {
    dlg_message("The output disk is full or write protected. Sorry, but",
                "all changes you've made to rules this session have been lost.");
    return 0;
  }
  return 1;
}

int rules_write_work_file() {
  std::FILE *f = g_store.work_file.get();
  bool ok = f != nullptr;
  for (int c = '0'; c <= '~' && ok; ++c)
    ok = write_all(f, encode_class_line(static_cast<char>(c), rules_class_name(static_cast<char>(c))));
  for (int i = 0; i <= g_store.last && ok; ++i)
    if (!(g_store.entries[i].state & STATE_REMOVED)) ok = rules_write_line(i, f, 1);
  if (!close_work_file()) ok = false;
  release_store();
  return ok ? 1 : 0;
}

int rules_compare(const RuleEntry &a, const RuleEntry &b) {
  const auto *p = reinterpret_cast<const unsigned char *>(a.pattern);
  const auto *q = reinterpret_cast<const unsigned char *>(b.pattern);
  if (p[0] != q[0]) return p[0] - q[0];
  if (p[0] == 0) return 0;   // two empty patterns: nothing after the end to walk

  // The first tokens: equal when both end at the same place (a space, or
  // one pattern's end against the other's space).
  std::size_t i = 1;
  for (;; ++i) {
    unsigned ca = p[i], cb = q[i];
    if (ca == cb) {
      if (ca == 0) return 0;
      if (ca == ' ') break;
      continue;
    }
    if (ca == 0) {
      if (cb == ' ') break;
      return -1;
    }
    if (cb == 0) {
      if (ca == ' ') break;
      return 1;
    }
    return static_cast<int>(ca) - static_cast<int>(cb);
  }

  bool a_ignored = a.cls == '0', b_ignored = b.cls == '0';
  if (a_ignored != b_ignored) return a_ignored ? -1 : 1;
  bool a_hidden = a.flags & FLAG_HIDDEN, b_hidden = b.flags & FLAG_HIDDEN;
  if (a_hidden != b_hidden) return a_hidden ? -1 : 1;
  const char *rest_a = a.pattern + i, *rest_b = b.pattern + i;
  int count_a = rules_token_count(rest_a), count_b = rules_token_count(rest_b);
  if (count_a != count_b) return count_b - count_a;
  const auto *ra = reinterpret_cast<const unsigned char *>(rest_a);
  const auto *rb = reinterpret_cast<const unsigned char *>(rest_b);
  for (; *ra && *ra == *rb; ++ra, ++rb) {
  }
  return *ra - *rb;
}

int rules_insert(const RuleEntry &slot) {
  if (g_store.last + 1 >= kMaxRules) return -1;
  RuleEntry rule = slot;   // slot may be the edit slot; keep it apart from the moves
  int i = 0;
  int r = 1;
  for (; i <= g_store.last; ++i) {
    r = rules_compare(rule, g_store.entries[i]);
    if (r <= 0) break;
  }
  if (i <= g_store.last && r == 0) {
    if (g_store.duplicate_answer == -1)
      g_store.duplicate_answer =
          dlg_yes_no("Press Y to keep duplicate rules, N to keep only merged/new copies.") ? 1 : 0;
    if (g_store.duplicate_answer == 0) g_store.entries[i].state |= STATE_REMOVED;
  }
  std::memmove(&g_store.entries[i + 1], &g_store.entries[i],
               static_cast<std::size_t>(g_store.last + 1 - i) * sizeof(RuleEntry));
  g_store.entries[i] = rule;
  g_store.entries[i].state |= STATE_MODIFIED;
  ++g_store.last;
  g_store.changes_made = 1;
  return i;
}

bool rules_write_line(int index, std::FILE *f, int work_mode) {
  // One buffer for every line: a save writes thousands of them.
  static std::string line;
  const RuleEntry &e = g_store.entries[index];
  line.clear();
  std::uint8_t flags = work_mode ? e.flags : static_cast<std::uint8_t>(e.flags & ~FLAG_USER);
  append_rule_line(line, e.pattern ? e.pattern : "", e.cls, flags, e.advice ? e.advice : "",
                   work_mode != 0);
  if (!work_mode) {
    // A text stream on the old system: the line ends in CR LF.
    line.back() = '\r';
    line.push_back('\n');
  }
  return write_all(f, line);
}

int rules_token_count(const char *text) {
  if (*text == ' ') ++text;
  if (*text == '\0') return 0;
  int n = 1;
  for (; *text; ++text)
    if (*text == ' ') ++n;
  return n;
}

const char *rules_class_name(char cls) {
  int slot = static_cast<unsigned char>(cls) - '0';
  if (slot < 0 || slot >= kClassCount) return "";
  const char *name = g_store.class_names[static_cast<std::size_t>(slot)];
  return name ? name : "";
}

int rules_visible(int i) {
  if (i < 0 || i > g_store.last || !g_store.entries) return 0;
  std::uint8_t s = g_store.entries[i].state;
  return (s & STATE_SELECTED) && !(s & STATE_REMOVED);
}
