// ASCII rule files: plain-text rule lines that users keep and exchange.
// Merging reads one line at a time into the edit slot, repairs what it can
// (an unknown class becomes 'L', an invalid rule goes to the editor) and
// inserts every rule in store order; writing puts the user-added rules of
// the current selection into a file, replacing it only once it is complete.
//
//   line   pattern '\' class flags '\' advice  CR LF (read: LF or CR LF)
//
// Nothing is complemented, there are no class lines, and ':' is never
// written: every merged rule becomes user-added.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "session/session.h"

namespace {

constexpr std::size_t kMaxAsciiLine = 510;   // longest line merged
constexpr int kNameWidth = 79;               // the file-name field
constexpr int kProgressEvery = 25;           // rules between progress lines

constexpr const char *kMergeTitle = "~HMerge ASCII Rule Dictionary~N";
constexpr const char *kOutOfRoom1 = "Out of room to add new rules. Please exit from the";
constexpr const char *kOutOfRoom2 = "Rulesmith, then run it again before adding more rules.";

// ---------------------------------------------------------------------------
// Reading one line
// ---------------------------------------------------------------------------

// Reports a line that cannot be merged.
void illegal_line(const char *shown) { dlg_message(kMergeIllegalLine, shown); }

// The field up to its first NUL: a NUL ends the field it is in.
std::string_view to_nul(std::string_view field) { return field.substr(0, field.find('\0')); }

// Bytes that a work file cannot carry: complemented they would become its
// line end (0xF5) or a NUL (0xFF).
bool unstorable(std::string_view text) {
  return text.find('\xF5') != std::string_view::npos || text.find('\xFF') != std::string_view::npos;
}

// True when a pattern has the shape a rule line can carry (1 to 15 tokens of at
// most 98 bytes, not starting with 0xF6, which complemented reads as the TAB
// of a class line): a rule left invalid is merged only then.
bool storable_pattern(std::string_view pattern) {
  if (!pattern.empty() && static_cast<unsigned char>(pattern[0]) == 0xF6) return false;
  int tokens = 0;
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < pattern.size() && pattern[i] != ' ') ++i;
    if (i - start > kMaxToken || ++tokens > kMaxTokens) return false;
  }
  return tokens > 0;
}

// The title of the merge screen on a cleared screen.
void draw_merge_screen() {
  scr_clear();
  scr_print_at(2, 27, kMergeTitle);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Writes the visible user-added rules into a new file that replaces name
// only when it is complete.  false when the file could not be created or
// written (an existing file of that name is then as it was).
bool write_rules_to(const std::string &name) {
  std::error_code ec;
  // A folder or an empty name is no file name; refused before a temporary
  // file is made beside it.
  if (name.empty() || name.back() == '/' || std::filesystem::is_directory(name, ec)) return false;
  std::string tmp;
  FilePtr f = replace_open(name, tmp);
  if (!f) return false;
  for (int i = 0; i <= g_store.last; ++i) {
    if (!rules_visible(i) || !(rules_entry(i).flags & FLAG_USER)) continue;
    if (!rules_write_line(i, f.get(), 0)) {
      replace_abandon(f, tmp);
      return false;
    }
  }
  return replace_commit(f, tmp, name);
}

}  // namespace

int read_ascii_line(std::FILE *f, RuleEntry &slot, std::string &shown) {
  std::string line;
  // One byte more than a line may hold, for the CR of its CR LF.
  const int rc = read_work_line(f, line, kMaxAsciiLine + 1);
  if (rc == 0 || rc == -1) return -1;
  if (rc == 1 && !line.empty() && line.back() == '\r') line.pop_back();
  // A report shows the line up to its first CR: a CR would send the rest of
  // it back over the start.
  shown = line.substr(0, std::min(line.find('\r'), kMaxAsciiLine));
  // An over-long line is skipped whole, so its rest is never merged as a
  // rule of its own.
  if (rc == -2 || line.size() > kMaxAsciiLine) return 0;

  RuleBodyParts parts;
  if (!split_rule_body(line, parts)) return 0;
  const std::string_view pattern = to_nul(parts.pattern);
  std::string_view advice = to_nul(parts.advice);
  advice = advice.substr(0, advice.find_first_of("\r\n"));
  if (pattern.empty() || advice.empty()) return 0;
  // Texts the edit buffers cannot hold, or a work file could not carry,
  // are refused rather than cut or corrupted.
  if (pattern.size() > kMaxPattern || advice.size() > kMaxAdvice || unstorable(pattern) ||
      unstorable(advice))
    return 0;

  pattern.copy(g_store.pattern_buf.data(), pattern.size());
  g_store.pattern_buf[pattern.size()] = 0;
  advice.copy(g_store.advice_buf.data(), advice.size());
  g_store.advice_buf[advice.size()] = 0;
  slot.pattern = g_store.pattern_buf.data();
  slot.advice = g_store.advice_buf.data();
  slot.cls = parts.cls;
  slot.flags = static_cast<std::uint8_t>(parse_flags(to_nul(parts.flags)) | FLAG_USER);
  return 1;
}

int parse_ascii_line(std::FILE *f) {
  std::string shown;
  const int rc = read_ascii_line(f, rules_edit_slot(), shown);
  if (rc == 0) illegal_line(shown.c_str());
  return rc;
}

int merge_class_ok(char cls) {
  const unsigned char c = static_cast<unsigned char>(cls);
  return c >= '0' && c <= '|' ? 1 : 0;
}

int merge_ascii_rules() {
  draw_merge_screen();
  char name[kNameWidth + 1] = {};
  FilePtr f;
  while (!f) {
    if (!dlg_prompt_empty("Enter name of ascii rule file to merge.", "File name", name,
                          kNameWidth, 0))
      return 0;
    std::error_code ec;
    // A folder opens but has no lines: it counts as no file.
    if (!std::filesystem::is_directory(name, ec)) f.reset(std::fopen(name, "rb"));
    if (!f) dlg_message("File not found. Try again, or press <Esc> to CANCEL", name);
  }

  g_store.changes_made = 1;
  g_store.duplicate_answer = -1;
  int count = 0;
  for (;;) {
    prepare_new_rule();
    const int rc = parse_ascii_line(f.get());
    if (rc < 0) return 1;
    if (rc == 0) continue;

    if (count % kProgressEvery == 0) {
      scr_goto(22, 2);
      scr_printf("%d rules read", count);
    }
    ++count;

    RuleEntry &slot = rules_edit_slot();
    if (!merge_class_ok(slot.cls)) {
      slot.cls = 'L';
      dlg_message(kMergeBadClass1, kMergeBadClass2);
    }
    if (!validate_pattern(g_store.pattern_buf.data(), 1) ||
        !validate_advice(g_store.advice_buf.data(), 1)) {
      if (!edit_rule(kEditSlot)) {
        // Without a token, or with more than the dictionary can hold, the
        // rule would make the compile at Quit fail and lose every change.
        if (!storable_pattern(g_store.pattern_buf.data())) {
          illegal_line(g_store.pattern_buf.data());
          draw_merge_screen();
          continue;
        }
        dlg_message("You've left an invalid rule intact!", "It should be fixed some time!");
      }
      draw_merge_screen();
    }

    char *pattern = pool_strdup(g_store.pattern_buf.data());
    char *advice = pattern ? pool_strdup(g_store.advice_buf.data()) : nullptr;
    int at = -1;
    if (advice) {
      slot.pattern = pattern;
      slot.advice = advice;
      at = rules_insert(slot);
    }
    if (at < 0) {
      dlg_message(kOutOfRoom1, kOutOfRoom2);
      return 0;
    }
    g_store.current = at;
  }
}

void write_user_rules() {
  char name[kNameWidth + 1] = {};
  for (;;) {
    if (!dlg_prompt_empty("Write user-added rules to ASCII file", "Enter name of file for output:",
                          name, kNameWidth, 0))
      return;
    // A file that could not be written completely is reported like one that
    // could not be created; the old file of that name stays.
    if (write_rules_to(name)) return;
    dlg_message("Unable to create a file with that name.", "Try again, or press <Esc> to cancel.");
  }
}
