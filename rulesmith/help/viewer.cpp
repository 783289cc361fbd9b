// The help viewer: the help menu of a caller's topics and the five
// categories, the category lists, topic look-up by name (and among the
// glossary terms), and the scrolling text window.  Help draws over the
// caller's screen and puts all of it back; while it is on screen, further
// help requests are ignored.
#include "help/help.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pipeline/util.h"
#include "ui/ui.h"

namespace {

// ===========================================================================
// State
// ===========================================================================

bool g_busy = false;          // help is on screen
SaveArea g_screen;            // the caller's whole screen while help runs
char **g_names = nullptr;     // the category being browsed, null-ended
int g_selection = 0;          // its remembered list selection
int g_fail_countdown = 0;     // tests: the allocation that is made to fail

constexpr int kTopicSlots = 7;      // caller's topics: slots 0..6
constexpr int kFirstCategory = 7;   // categories: slots 7..11
constexpr int kLastCategory = 11;
constexpr int kMinMenuWidth = 20;
constexpr int kTitleChars = 48;     // of a topic name in the window title
constexpr long kMaxLines = 0xFFFF;  // line counts are 16-bit

const char kTopicHelpLine[] = "Show help for selected topic";
const char kListHint[] = "Select help topic, Press \"-\" to jump to major subheadings";
const char kScrollHint[] =
    "~mUse arrows, PageUp, PageDn, Home, or End key (or mouse) to scroll contents";
const char kDefine[] = "Define: ";

// Pointing-device events: act as Up, Down, PgUp, PgDn.  The input layer
// never produces them.
constexpr KeyCode kEventUp = 0x7F10, kEventDown = 0x7F11, kEventPgUp = 0x7F12,
                  kEventPgDn = 0x7F13;

// The help menu: slots 0..6 take the caller's topics (the menu shows the
// last n of them), then the five categories; an item's command is '0' plus
// its slot.
MenuItem g_menu[] = {
    {"", "", kTopicHelpLine, '0', kNoHotKey, 1},
    {"", "", kTopicHelpLine, '1', kNoHotKey, 1},
    {"", "", kTopicHelpLine, '2', kNoHotKey, 1},
    {"", "", kTopicHelpLine, '3', kNoHotKey, 1},
    {"", "", kTopicHelpLine, '4', kNoHotKey, 1},
    {"", "", kTopicHelpLine, '5', kNoHotKey, 1},
    {"", "", kTopicHelpLine, '6', kNoHotKey, 1},
    {kHelpRuleClasses, "",
     "Access to a list of all topics related to grammar, mechanics, or style", '7', kNoHotKey, 1},
    {kHelpCommands, "",
     "Access to a list of all topics related to Lexavo commands or interface", '8', kNoHotKey, 1},
    {kHelpWordProcessor, "", "Access to a list of all topics related to word processors", '9',
     kNoHotKey, 1},
    {kHelpWriting, "", "Access to a list of topics related to general writing advice", ':',
     kNoHotKey, 1},
    {kHelpGlossary, "", "Access to a glossary of word definitions", ';', kNoHotKey, 1},
    {nullptr, nullptr, nullptr, 0, 0, 0},
};

// malloc, unless a test asked for this allocation to fail.
void *help_alloc(std::size_t n) {
  if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
  return std::malloc(n ? n : 1);
}

void release_names() {
  if (!g_names) return;
  for (char **p = g_names; *p; ++p) std::free(*p);
  std::free(g_names);
  g_names = nullptr;
}

void restore_screen() { win_restore(0, 0, kScreenRows - 1, kScreenCols - 1, g_screen); }

// ===========================================================================
// The text window
// ===========================================================================

// One text window: where the text is, the line-offset table, and the
// window's rows and columns.
struct TextView {
  std::FILE *f = nullptr;        // the open help file
  long start = 0;                // file position of line 0
  long lines = 0;                // L
  std::uint16_t *offsets = nullptr;  // start of each line from start; 0xFFFF unknown
  int top = 0, left = 0, right = 0;  // the window
  int first = 0, last = 0;       // text rows
  int box_bottom = 0;            // bottom edge of the text box
  int visible = 0;               // V
  long max_top = 0;              // M: highest first line
  bool scrolls = false;          // more lines than rows
};

constexpr std::uint16_t kUnknown = 0xFFFF;

// Records where line n starts, when it is a line of the text and the
// offset fits the table's 16 bits.
void record(TextView &v, long n, long offset) {
  if (n > 0 && n < v.lines && offset >= 1 && offset <= 65534)
    v.offsets[n] = static_cast<std::uint16_t>(offset);
}

// Positions the file at the start of line n, reading forward from the
// nearest known line before it; false when the file ends first.  pos gets
// the line's offset from the text start.
bool goto_line(TextView &v, long n, long &pos) {
  long j = std::min(n, v.lines - 1);
  while (j > 0 && v.offsets[j] == kUnknown) --j;
  pos = v.offsets[j];
  if (std::fseek(v.f, v.start + pos, SEEK_SET) != 0) return false;
  std::string skipped;
  for (; j < n; ++j) {
    const long used = help_read_line(v.f, skipped, 0);
    if (used == 0) return false;
    pos += used;
    record(v, j + 1, pos);
  }
  return true;
}

// Draws one text row: four blanks and the line in h, cut to the window's
// 66 characters, a '~' shown as itself; null: a blank row.
void draw_row(const TextView &v, int row, const std::string *text) {
  scr_clear_rect(row, v.left + 1, row, v.right - 1, 'h');
  scr_goto(row, v.left + 1);
  scr_printf("~h    ");
  if (!text) return;
  for (unsigned char c : *text) {
    if (c == '~') scr_putc('~');
    scr_putc(c);
  }
}

// Draws rows row0..row1 with the lines from line0 on; rows past the end of
// the text stay blank.
void draw_rows(TextView &v, int row0, int row1, long line0) {
  int lm = 0, rm = 0;
  scr_get_margins(lm, rm);
  // A stray control byte of a damaged file (CR, BS) stays inside the text box.
  scr_set_margins(v.left + 1, v.right - 1);
  long pos = 0;
  bool ok = line0 < v.lines && goto_line(v, line0, pos);
  std::string text;
  long n = line0;
  for (int row = row0; row <= row1; ++row, ++n) {
    if (ok && n < v.lines) {
      const long used = help_read_line(v.f, text, kHelpLineMax);
      if (used == 0) {
        ok = false;
      } else {
        pos += used;
        record(v, n + 1, pos);
      }
    } else {
      ok = false;
    }
    draw_row(v, row, ok ? &text : nullptr);
  }
  scr_set_margins(lm, rm);
}

void draw_page(TextView &v, long t) { draw_rows(v, v.first, v.last, t); }

// The horizontal frame line put back on one edge of the text box.
void draw_edge(const TextView &v, int row) {
  const std::uint8_t b = scr_attr_of('b');
  for (int c = v.left + 1; c <= v.right - 1; ++c)
    scr_write_cell(row, c, b, static_cast<unsigned char>(kFrameDouble[4]));
}

// The text box frame with a mark on each edge beyond which lines remain.
void draw_more_marks(const TextView &v, long t) {
  scr_box(v.top + 2, v.left, v.box_bottom, v.right, 'b', kFrameDouble);
  scr_set_attr(scr_attr_of('h'));
  if (t < v.max_top) scr_print_at(v.box_bottom, 31, " v MORE v ");
  if (t > 0) scr_print_at(v.top + 2, 31, " ^ MORE ^ ");
}

// The key loop of the window; returns the key that closed it.
int run_window(TextView &v) {
  long t = 0;
  draw_page(v, t);
  if (v.scrolls) draw_more_marks(v, t);
  const long step = v.visible - 1;
  for (;;) {
    scr_hide_cursor();
    int erow = 0, ecol = 0;
    const KeyCode k = kbd_get_event(erow, ecol);
    if (k == key::Esc || k == 'q' || k == 'Q' || k == key::CtrlC || k == key::F1) return k;
    bool moved = true;
    if (k == key::Home) {
      t = 0;
      draw_page(v, t);
    } else if (k == key::End) {
      t = v.max_top;
      draw_page(v, t);
    } else if (k == key::PgUp || k == kEventPgUp) {
      t = std::max(0L, t - step);
      draw_page(v, t);
    } else if (k == key::PgDn || k == kEventPgDn) {
      // Mend: an empty text has no rows, so the step is -1; t stays at 0
      // instead of going before the first line of the table.
      t = std::max(0L, std::min(v.max_top, t + step));
      draw_page(v, t);
    } else if ((k == key::Up || k == kEventUp) && t > 0) {
      --t;
      scr_scroll_down(1, v.first, v.left + 1, v.last, v.right - 1, 'h');
      draw_rows(v, v.first, v.first, t);
      draw_edge(v, v.box_bottom);
    } else if ((k == key::Down || k == kEventDown) && t < v.max_top) {
      ++t;
      scr_scroll_up(1, v.first, v.left + 1, v.last, v.right - 1, 'h');
      draw_rows(v, v.last, v.last, t + v.visible - 1);
      draw_edge(v, v.top + 2);
    } else {
      moved = false;
    }
    if (moved && v.scrolls) draw_more_marks(v, t);
  }
}

// The help menu over the caller's topics (2 to 7 of them) and the
// categories, until it is left with Esc, Del, Left or Right.
void help_menu(const char *const *topics, int n) {
  const int from = kTopicSlots - n;
  int width = kMinMenuWidth;
  for (int i = 0; i < n; ++i) {
    g_menu[from + i].label = topics[i];
    width = std::max(width, static_cast<int>(std::strlen(topics[i])));
  }
  for (int mode = 2;; mode = 3) {
    const int k = menu_pulldown(&g_menu[from], 0, 74 - width, -10, mode, nullptr) - '0';
    if (k < 0 || k > kLastCategory) break;
    if (k < kTopicSlots) {
      help_show_topic(g_menu[k].label);
      restore_screen();
      continue;
    }
    const std::string prefix = std::strstr(g_menu[k].label, kHelpGlossary) ? kDefine : "";
    int sel = help_topic_list(k, 0);
    while (sel >= 0) {
      restore_screen();
      help_show_topic((prefix + g_names[sel]).c_str());
      sel = help_topic_list(k, 1);
    }
    restore_screen();
  }
  // The caller's strings are not kept past the call.
  for (int i = 0; i < kTopicSlots; ++i) g_menu[i].label = "";
}

}  // namespace

// ===========================================================================
// Entry points
// ===========================================================================

void help_viewer_show(const char *topic, const char *second_topic) {
  if (g_busy) return;
  const char *topics[] = {topic ? topic : "", second_topic ? second_topic : "", nullptr};
  help_viewer_topics(topics);
}

int help_viewer_topics(const char *const *topics) {
  if (g_busy) return 0;
  g_busy = true;
  const OutputState out = scr_save_output();
  win_save(0, 0, kScreenRows - 1, kScreenCols - 1, g_screen);
  scr_set_markup(1);

  int n = 0;
  while (n < kTopicSlots && topics && topics[n] && topics[n][0]) ++n;
  if (n <= 1)
    help_show_topic(n == 1 ? topics[0] : "");
  else
    help_menu(topics, n);

  restore_screen();
  scr_restore_output(out);
  g_busy = false;
  return 1;
}

int help_busy() { return g_busy ? 1 : 0; }

// ===========================================================================
// Categories
// ===========================================================================

int help_topic_list(int category, int again) {
  if (!again) {
    g_selection = 0;
    if (!help_load_category(category)) return -2;
  }
  // "Again" with no list loaded has nothing to show.
  if (!g_names) return -2;
  scr_clear_rect(0, 17, 22, 77, 'M');
  scr_box(0, 17, 22, 77, 'C', kFrameDouble);
  scr_button(key::Enter, 10, 66, "Enter: OK");
  scr_button(key::Esc, 15, 66, "Esc: CANCEL");
  const int sel = lb_pick(g_names, g_selection, 1, 20, kListHint, 0, nullptr);
  g_selection = sel;
  if (sel < 0) release_names();
  return sel;
}

int help_load_category(int category) {
  // A list still held from before is freed, not lost.
  release_names();
  if (category < kFirstCategory || category > kLastCategory) return 0;
  const char *path = help_file_path();
  FilePtr f = open_shared(path, "rb", Share::deny_write);
  if (!f) {
    dlg_message("Unable to access help file:", path);
    return 0;
  }
  std::uint32_t dir = 0, count = 0;
  const int header = help_read_header(f.get(), dir, count);
  const char *label = g_menu[category].label;
  const char *next = category < kLastCategory ? g_menu[category + 1].label : nullptr;

  const std::size_t want = count & 0xFFFF;
  char **names = static_cast<char **>(help_alloc((want + 1) * sizeof(char *)));
  if (!names) {
    f.reset();
    dlg_message("Out of memory for help topics.", "No help available.");
    return 0;
  }
  if (!header || !help_seek(f.get(), dir, 1)) {
    std::free(names);
    f.reset();
    dlg_message("Unable to access help file:", path);
    return 0;
  }

  std::size_t got = 0;
  HelpEntry e;
  while (got < want && help_read_entry(f.get(), e)) {
    if (!help_is_heading(e.marker)) continue;
    if (next && help_names_equal(e.name.c_str(), next)) break;
    if (got == 0 && !help_names_equal(e.name.c_str(), label)) continue;
    char *copy = static_cast<char *>(help_alloc(e.name.size() + 1));
    if (!copy) {
      for (std::size_t i = 0; i < got; ++i) std::free(names[i]);
      std::free(names);
      f.reset();
      dlg_message("Out of memory for help topics.", "No help available.");
      return 0;
    }
    std::memcpy(copy, e.name.c_str(), e.name.size() + 1);
    names[got++] = copy;
  }
  names[got] = nullptr;
  g_names = names;
  return 1;
}

const char *const *help_category_names() { return g_names; }

// ===========================================================================
// Topics
// ===========================================================================

int help_show_topic(const char *name) {
  if (!name) name = "";
  const bool glossary = std::strstr(name, kDefine) != nullptr;
  std::string key = glossary ? name + 8 : name;
  while (key.size() > 1 && (key.back() == '.' || key.back() == '>' || key.back() == ' '))
    key.pop_back();

  const char *path = help_file_path();
  FilePtr f = open_shared(path, "rb", Share::deny_write);
  if (!f) {
    dlg_message("Unable to read help file:", path);
  } else if (help_find_topic(f.get(), key.c_str(), glossary ? 1 : 0) == 1) {
    return help_show_text(f.get(), name);
  }
  f.reset();
  dlg_message("Sorry, help not available for", key.c_str());
  return -1;
}

int help_show_text(std::FILE *file, const char *name) {
  if (!name) name = "";
  std::string title = std::strstr(name, kDefine) ? "~b" : "Help: ";
  title.append(name, std::min<std::size_t>(std::strlen(name), kTitleChars));
  title += "~h";
  const int lines = read_u16_le(file);
  const long start = std::ftell(file);
  const int r = help_view_text(file, start, lines, title.c_str(), "Esc: Quit help", 0, 3,
                               kBottomRow - 2, 74, 1);
  if (r == -1)
    dlg_message("Unable to display help text. Help file corrupt",
                "or insufficient memory for displaying text.");
  return r;
}

int help_view_text(std::FILE *file, long start, int lines, const char *title, const char *button,
                   int top, int left, int bottom, int right, int shadow) {
  if (!file || start < 0) return -1;
  long count = lines > 0 ? lines : 0;
  if (count == 0) {
    if (std::fseek(file, start, SEEK_SET) != 0) return -1;
    // The count stays 16-bit, as a stored one is.
    count = std::min(help_count_lines(file), kMaxLines);
  }
  if (!title) title = "";
  if (!button) button = "";

  TextView v;
  v.f = file;
  v.start = start;
  v.lines = count;
  v.top = top;
  v.left = left;
  v.right = right;
  v.first = top + 3;
  v.scrolls = v.first + count > bottom;
  v.last = v.scrolls ? bottom - 1 : v.first + static_cast<int>(count) - 1;
  v.box_bottom = v.scrolls ? bottom : v.last + 1;
  v.visible = v.last - v.first + 1;
  v.max_top = std::max(0L, count - v.visible);

  const OutputState out = scr_save_output();
  scr_set_markup(1);
  scr_set_margins(0, kScreenCols - 1);
  scr_clear_rect(top, left, top + 2, right, 'h');
  scr_clear_rect(top + 2, left, v.box_bottom, right, 'h');
  scr_box(top, left, top + 2, right, 'b', kFrameDouble);
  scr_box(top + 2, left, v.box_bottom, right, 'b', kFrameDouble);
  scr_goto(top + 1, left + 4);
  scr_printf("~b%s", title);
  scr_button(key::Esc, top + 1, right - 3 - static_cast<int>(std::strlen(button)) / 2, button);

  int result = -1;
  {
    PopUp status(23, 0, kBottomRow, kScreenCols - 1);
    scr_clear_rect(23, 0, kBottomRow, kScreenCols - 1, 'M');
    if (shadow) {
      if (v.box_bottom + 1 < kBottomRow)
        scr_clear_rect(v.box_bottom + 1, left + 1, v.box_bottom + 1, right + 2, 'X');
      if (right + 1 <= kScreenCols - 1)
        scr_clear_rect(top + 1, right + 1, v.box_bottom, right + 2, 'X');
    }
    scr_print_at(kBottomRow, 2, kScrollHint);

    v.offsets = static_cast<std::uint16_t *>(
        help_alloc(static_cast<std::size_t>(std::max(count, 1L)) * sizeof(std::uint16_t)));
    if (v.offsets) {
      v.offsets[0] = 0;
      for (long i = 1; i < count; ++i) v.offsets[i] = kUnknown;
      if (std::fseek(file, start, SEEK_SET) == 0) result = run_window(v);
      std::free(v.offsets);
    }
  }
  scr_restore_output(out);
  return result;
}

void help_fail_allocation(int n) { g_fail_countdown = n > 0 ? n : 0; }
