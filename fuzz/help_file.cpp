// Fuzz target: the help file reader and the help viewer over it.  The input
// is a key count byte, that many key bytes, then a whole help file.  The
// reader API walks the directory, looks every heading up by name (and among
// the glossary terms) and reads its text line by line; then the viewer,
// headless, shows the first headings through the help menu (or a topic
// directly) with the given keys, browsing categories and scrolling texts
// through its line-offset table.
//
// Promises checked: directory entries have names of at most 38 bytes; a
// topic found by name lies inside the file with its line count; read lines
// keep at most the bytes asked for; the viewer answers every request, puts
// the caller's whole screen back, holds no category list and is no longer
// busy afterwards.
#include <vector>

#include "fuzz_support.h"
#include "help/help.h"
#include "pipeline/util.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

std::string g_path;

// The keys a key byte stands for: the ones the help windows, the help menu
// and the category lists act on, and a few they ignore.
constexpr KeyCode kKeys[16] = {key::Down, key::Up,    key::PgDn, key::PgUp, key::Home,  key::End,
                               key::Enter, key::Esc,  '-',       key::Left, key::Right, 'q',
                               key::F1,   key::Del,   'a',       0x7F13};

// The reader API on the open file; returns up to max heading names.
std::vector<std::string> walk_directory(std::FILE *f, long size, std::size_t max) {
  std::vector<std::string> names;
  std::uint32_t dir = 0, count = 0;
  if (!help_read_header(f, dir, count)) {
    FUZZ_CHECK(size < 24);
    return names;
  }
  if (!help_seek(f, dir, 1)) return names;
  HelpEntry e;
  for (std::uint32_t i = 0; i < (count & 0xFFFF) && help_read_entry(f, e); ++i) {
    FUZZ_CHECK(e.name.size() <= kHelpNameMax);
    FUZZ_CHECK(e.marker != 0 || e.name.empty());
    if (help_is_heading(e.marker) && names.size() < max) names.push_back(e.name);
  }
  for (const std::string &name : names) {
    for (int glossary = 0; glossary < 2; ++glossary) {
      int r = help_find_topic(f, name.c_str(), glossary);
      FUZZ_CHECK(r >= -1 && r <= 1);
      if (r != 1) continue;
      long at = std::ftell(f);
      FUZZ_CHECK(at >= 0 && at + 2 <= size);
      int lines = read_u16_le(f);
      std::string text;
      if (lines == 0) {
        FUZZ_CHECK(help_count_lines(f) <= size);
        continue;
      }
      for (int n = 0; n < lines; ++n) {
        long used = help_read_line(f, text, kHelpLineMax);
        FUZZ_CHECK(text.size() <= kHelpLineMax && used >= static_cast<long>(text.size()));
        if (used == 0) break;
      }
    }
  }
  return names;
}

// The whole screen, cell by cell.
std::vector<std::uint16_t> screen_cells() {
  std::vector<std::uint16_t> cells;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) cells.push_back(scr_read_cell(r, c));
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_path = fuzz::scratch("lx51us.hlp");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t nkeys = std::min<std::size_t>(data[0] % 32, size - 1);
  const std::uint8_t *keys = data + 1;
  const std::uint8_t *file = keys + nkeys;
  const std::size_t file_size = size - 1 - nkeys;
  fuzz::write_bytes(g_path, file, file_size);

  std::vector<std::string> names;
  {
    std::FILE *f = std::fopen(g_path.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    names = walk_directory(f, static_cast<long>(file_size), 3);
    std::fclose(f);
  }

  // The viewer, headless: plenty of Esc answers once the keys run out, so
  // every dialog it opens can close.
  HeadlessOptions o;
  o.extra_reads = 200;
  ui_headless_start(o);
  scr_init(0);
  scr_set_margins(0, 79);
  scr_clear();
  static bool installed = false;
  if (!installed) {
    help_install();
    installed = true;
  }
  help_open(g_path.c_str());
  for (std::size_t i = 0; i < nkeys; ++i) ui_headless_push_key(kKeys[keys[i] & 15]);

  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c)
      scr_write_cell(r, c, static_cast<std::uint8_t>((r * 29 + c * 7) & 0x7F),
                     static_cast<unsigned char>(33 + (r * 80 + c) % 200));
  const std::vector<std::uint16_t> before = screen_cells();

  std::vector<const char *> topics;
  for (const std::string &n : names)
    if (!n.empty()) topics.push_back(n.c_str());
  if (topics.empty()) topics.push_back("Reply");
  if (topics.size() == 1) topics.push_back("Glossary...");
  topics.push_back(nullptr);
  FUZZ_CHECK(help_topics(topics.data()) == 1);
  FUZZ_CHECK(screen_cells() == before);
  FUZZ_CHECK(help_busy() == 0);
  FUZZ_CHECK(help_category_names() == nullptr);   // a list lives while it is browsed

  // One topic straight away, and a glossary look-up.
  help_show(topics[0], "");
  FUZZ_CHECK(screen_cells() == before);
  std::string define = std::string("Define: ") + topics[0];
  (void)help_show_topic(define.c_str());
  return 0;
}
