// The headless backend: the same cell buffer with keys from a script, and
// the screen written out as text plus one attribute letter per cell.
//
// Driven from the environment (the whole program, end to end):
//   RULESMITH_KEYS=file     the key script (required; see kbd_parse_keys)
//   RULESMITH_SCREEN=file   rewritten at every key wait with the screen the
//                           program shows while it waits: 25 lines of text
//                           (UTF-8) then 25 lines of attribute letters
//   RULESMITH_SCREENS=file  every snapshot appended, each after a header
//                           line "=== key N" (the screen before the N-th key
//                           is read) or "=== end" (when the program leaves
//                           full-screen mode)
//   NO_COLOR                set: the display reports video mode 7
//
// When the script has run out, reads answer Esc a few times (so dialogs
// close and the program can reach its end); after that the program is
// ended with a message on stderr and exit status 3, never left waiting.
#include "ui/term_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Headless {
  std::basic_string<KeyCode> keys;  // the whole script, parsed
  std::size_t next = 0;             // index of the next key to hand out
  int extra_reads = 20;             // Esc answers after the script ran out
  int extra_used = 0;               // ... of which already given
  int reads = 0;                    // kbd_read calls answered
  int beeps = 0;                    // bells sounded
  int snapshots = 0;                // key-wait snapshots taken
  std::string script_path;          // RULESMITH_KEYS (empty in-process)
  std::string screen_path;          // RULESMITH_SCREEN
  std::string log_path;             // RULESMITH_SCREENS
  bool write_failed = false;        // a dump could not be written (told once)
};

Headless g_hl;

// Writes data to path (truncating, or appending); tells stderr once when it
// cannot.
void write_file(const std::string &path, const std::string &data, bool append) {
  if (path.empty()) return;
  std::FILE *f = std::fopen(path.c_str(), append ? "ab" : "wb");
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    ok = (std::fclose(f) == 0) && ok;
  }
  if (!ok && !g_hl.write_failed) {
    g_hl.write_failed = true;
    std::fprintf(stderr, "rulesmith: cannot write the screen file %s\n", path.c_str());
  }
}

void start_common(TermStartup &st, int video_mode, const HeadlessOptions &o) {
  st.video_mode = video_mode;
  st.columns = kScreenCols;
  st.page = 0;
  st.cursor_row = o.cursor_row;
  st.cursor_col = o.cursor_col;
  st.cursor_start = o.cursor_start;
  st.cursor_end = o.cursor_end;
}

}  // namespace

int headless_open_env(TermStartup &st) {
  g_hl = Headless{};
  const char *path = std::getenv("RULESMITH_KEYS");
  g_hl.script_path = path ? path : "";
  std::FILE *f = std::fopen(g_hl.script_path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "rulesmith: cannot read the key script %s (RULESMITH_KEYS)\n",
                 g_hl.script_path.c_str());
    return -1;
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  constexpr std::size_t kMaxScript = 1 << 20;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= kMaxScript)
    text.append(buf, n);
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  if (read_error || text.size() > kMaxScript) {
    std::fprintf(stderr, "rulesmith: cannot read the key script %s (%s)\n",
                 g_hl.script_path.c_str(), read_error ? "read error" : "longer than 1 MB");
    return -1;
  }
  std::string error;
  if (!kbd_parse_keys(text, g_hl.keys, error)) {
    std::fprintf(stderr, "rulesmith: key script %s: %s\n", g_hl.script_path.c_str(),
                 error.c_str());
    return -1;
  }
  if (const char *s = std::getenv("RULESMITH_SCREEN")) g_hl.screen_path = s;
  if (const char *s = std::getenv("RULESMITH_SCREENS")) g_hl.log_path = s;
  const char *no_colour = std::getenv("NO_COLOR");
  start_common(st, (no_colour && *no_colour) ? 7 : 3, HeadlessOptions{});
  return 0;
}

void headless_open_local(const HeadlessOptions &opts, TermStartup &st) {
  g_hl = Headless{};
  g_hl.extra_reads = opts.extra_reads < 0 ? 0 : opts.extra_reads;
  start_common(st, opts.video_mode, opts);
}

void headless_present(bool key_wait) {
  if (!key_wait) return;
  ++g_hl.snapshots;
  if (g_hl.screen_path.empty() && g_hl.log_path.empty()) return;
  const std::string dump = ui_screen_dump();
  write_file(g_hl.screen_path, dump, false);
  if (!g_hl.log_path.empty())
    write_file(g_hl.log_path, "=== key " + std::to_string(g_hl.snapshots) + "\n" + dump, true);
}

KeyCode headless_read_key() {
  ++g_hl.reads;
  if (g_hl.next < g_hl.keys.size()) return g_hl.keys[g_hl.next++];
  if (g_hl.extra_used < g_hl.extra_reads) {
    ++g_hl.extra_used;
    return key::Esc;
  }
  std::fprintf(stderr,
               "rulesmith: the key script%s%s ran out: %zu keys and %d Esc given, "
               "and the program still waits for a key; ending.\n",
               g_hl.script_path.empty() ? "" : " ", g_hl.script_path.c_str(),
               g_hl.keys.size(), g_hl.extra_used);
  std::exit(3);
}

void headless_beep() { ++g_hl.beeps; }

void headless_end() {
  if (!g_hl.log_path.empty()) write_file(g_hl.log_path, "=== end\n" + ui_screen_dump(), true);
  // A program that never waited for a key still leaves its screen behind.
  if (g_hl.snapshots == 0) write_file(g_hl.screen_path, ui_screen_dump(), false);
}

// ---------------------------------------------------------------------------
// In-process API
// ---------------------------------------------------------------------------

int ui_headless_push_keys(std::string_view script) {
  std::basic_string<KeyCode> codes;
  std::string error;
  if (!kbd_parse_keys(script, codes, error)) return -1;
  g_hl.keys += codes;
  return 0;
}

void ui_headless_push_key(KeyCode code) { g_hl.keys.push_back(code); }

std::size_t ui_headless_keys_left() { return g_hl.keys.size() - g_hl.next; }

int ui_headless_reads() { return g_hl.reads; }

int ui_headless_beeps() { return g_hl.beeps; }

void ui_headless_cursor(int &row, int &col, int &visible) {
  const TermCursor c = term_cursor();
  row = c.row;
  col = c.col;
  visible = c.visible() ? 1 : 0;
}
