// The menu bar on row 0 and its pull-down menus.  menu_run waits on the
// main screen and turns keys into command codes (Alt keys open a pull-down,
// hot keys choose an item at once); menu_pulldown runs one pull-down, and
// the help viewer uses it alone as a pop-up choice list.
#include "ui/ui.h"

#include <algorithm>
#include <cstring>

#include "pipeline/util.h"

namespace {

// Index of the highlighted item when the last help-mode pull-down ended
// (modes 2 and 3); -1 for none.
int g_remembered = -1;

const char kPulldownHint[] =
    "~MUse arrow keys to highlight item, <Enter> to select, <Esc> to exit";

int str_len(const char *s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

// Number of records before the terminating one (or up to last + 1).
int item_count(const MenuItem *items) {
  int n = 0;
  while (items && items[n].label) ++n;
  return n;
}

int title_count(const MenuTitle *titles) {
  int n = 0;
  while (titles && titles[n].title) ++n;
  return n;
}

bool enabled(const MenuItem &it) { return it.enabled > 0; }

// Prints text with the mark-up off, so menu texts show as they are.
void print_plain(const char *text, int width) {
  int markup = scr_get_markup();
  scr_set_markup(0);
  if (width > 0)
    scr_printf("%-*s", width, text ? text : "");
  else
    scr_printf("%s", text ? text : "");
  scr_set_markup(markup);
}

// The pull-down box, computed on each opening.
struct Pulldown {
  int count = 0;           // item lines (enabled or not)
  int width = 0;           // label + shortcut columns
  int top = 1, left = 0, bottom = 0, right = 0;
};

Pulldown pulldown_geometry(const MenuItem *items, int col) {
  Pulldown g;
  g.count = item_count(items);
  int label_w = 0, short_w = 0;
  for (int i = 0; i < g.count; ++i) {
    if (!enabled(items[i])) continue;
    label_w = std::max(label_w, str_len(items[i].label));
    short_w = std::max(short_w, str_len(items[i].shortcut));
  }
  g.width = label_w + short_w + (short_w > 0 ? 2 : 0);
  g.left = col - 2;
  g.bottom = g.count + 2;
  g.right = g.left + g.width + 3;
  return g;
}

// Draws item i normally (M) or highlighted (label, padding and shortcut in
// S); the highlighted one also puts its help line on row 24.
void draw_item(const Pulldown &g, const MenuItem *items, int i, bool highlighted) {
  const MenuItem &it = items[i];
  const std::uint8_t m = scr_attr_of('M');
  const int pad = g.width - str_len(it.shortcut);
  scr_goto(g.top + 1 + i, g.left + 1);
  scr_set_attr(m);
  scr_putc(' ');
  if (highlighted) scr_set_attr(scr_attr_of('S'));
  print_plain(it.label, pad);
  print_plain(it.shortcut, 0);
  scr_set_attr(m);
  scr_putc(' ');
  if (highlighted) {
    int lm = 0, rm = 0;
    scr_get_margins(lm, rm);
    scr_clear_rect(kBottomRow, 4, kBottomRow, rm, 'M');
    scr_goto(kBottomRow, 4);
    int markup = scr_get_markup();
    scr_set_markup(1);
    scr_printf("~m%s~M~0", it.help_line ? it.help_line : "");
    scr_set_markup(markup);
  } else {
    scr_hide_cursor();
  }
}

// The enabled item after (step 1) or before (step -1) i, wrapping; i when
// it is the only one.
int next_enabled(const MenuItem *items, int count, int i, int step) {
  for (int n = 0; n < count; ++n) {
    i = (i + step + count) % count;
    if (enabled(items[i])) return i;
  }
  return i;
}

int first_enabled(const MenuItem *items, int count) {
  for (int i = 0; i < count; ++i)
    if (enabled(items[i])) return i;
  return -1;
}

}  // namespace

// ===========================================================================
// Look-ups
// ===========================================================================

// The command of the first enabled item (0..last) whose hot key is key.
int menu_find_hotkey(KeyCode key, const MenuItem *items, int last) {
  if (!items) return 0;
  const unsigned low = key & 0xFFu;
  const KeyCode folded =
      low ? static_cast<KeyCode>(fold_lower(static_cast<unsigned char>(low))) : key;
  for (int i = 0; items[i].label && (last < 0 || i <= last); ++i) {
    if (enabled(items[i]) && items[i].hot_key != kNoHotKey && items[i].hot_key == folded)
      return items[i].command;
  }
  return 0;
}

// The index of the title (0..last) whose Alt key is key, or -1.
int menu_find_alt(KeyCode key, const MenuTitle *titles, int last) {
  if (!titles || key == 0) return -1;
  for (int i = 0; titles[i].title && (last < 0 || i <= last); ++i)
    if (titles[i].alt_key == key) return i;
  return -1;
}

// The bar column of title k.
int menu_title_col(const MenuBar *bar, int k) {
  int col = 4;
  for (int i = 0; i < k && bar && bar->titles && bar->titles[i].title; ++i)
    col += str_len(bar->titles[i].title) + 2;
  return col;
}

// ===========================================================================
// The bar
// ===========================================================================

// Draws row 0 with title selected in S (-1: none).
void menu_draw_bar(const MenuBar *bar, int selected) {
  int markup = scr_get_markup();
  scr_set_markup(1);
  scr_clear_rect(0, 0, 0, kScreenCols - 1, 'M');
  scr_goto(0, 4);
  const MenuTitle *titles = bar ? bar->titles : nullptr;
  for (int k = 0; titles && titles[k].title; ++k) {
    const char *t = titles[k].title;
    if (k == selected)
      scr_printf("~S%s~M  ", t);
    else if (*t)
      scr_printf("~m%c~M%s  ", t[0], t + 1);
  }
  scr_goto(0, 68);
  scr_printf("~mF1~M=Help    ~N~0");
  scr_set_markup(markup);
}

// The main-screen loop: a command code, 0, or a key the bar does not use.
int menu_run(const MenuBar *bar, int, void (*redraw)(int)) {
  const MenuTitle *titles = bar ? bar->titles : nullptr;
  const int n = title_count(titles);
  if (redraw) redraw(1);
  for (;;) {
    if (redraw) redraw(0);
    const KeyCode k = kbd_wait();

    int open = menu_find_alt(k, titles, -1);
    if (open < 0) {
      for (int t = 0; t < n; ++t)
        if (int cmd = menu_find_hotkey(k, titles[t].items, -1)) return cmd;
      if (n > 0 && k == key::Left)
        open = n - 1;
      else if (n > 0 && k == key::Right)
        open = 0;
      else {
        menu_draw_bar(bar, -1);
        return k;
      }
    }

    // Pull-downs open one after another until one is left.
    for (;;) {
      menu_draw_bar(bar, open);
      int r = menu_pulldown(titles[open].items, 0, menu_title_col(bar, open),
                            str_len(titles[open].title), 0, titles);
      if (r >= kMenuAltBase && r < kMenuAltBase + n) {
        open = r - kMenuAltBase;
      } else if (r == key::Left) {
        open = (open + n - 1) % n;
      } else if (r == key::Right) {
        open = (open + 1) % n;
      } else if (r == key::Esc || r == key::Del) {
        menu_draw_bar(bar, -1);
        break;   // back to waiting on the main screen
      } else {
        menu_draw_bar(bar, -1);
        return r;
      }
    }
  }
}

// ===========================================================================
// A pull-down
// ===========================================================================

int menu_pulldown(const MenuItem *items, int, int col, int title_len, int mode,
                  const MenuTitle *titles) {
  const Pulldown g = pulldown_geometry(items, col);

  // The status rows are the pull-down's and stay as it leaves them, and so
  // do the margins 0 and 79 that scr_clear_status sets: the pop-up opens
  // after it, so its close restores those.
  scr_clear_status();

  // The box and its shadow, two columns right and one row below; a title
  // longer than a narrow box puts its tab junction further right still.
  const bool tab = title_len > 0;
  const int tab1 = g.left + 1, tab2 = g.left + title_len + 2;
  const int save_right = tab ? std::max(g.right + 2, tab2) : g.right + 2;
  PopUp under(g.top, g.left, g.bottom + 1, save_right);
  scr_print_at(23, 4, kPulldownHint);
  scr_clear_rect(g.top, g.left, g.bottom, g.right, 'M');
  scr_clear_rect(g.top + 1, g.right + 1, g.bottom, g.right + 2, 'X');
  scr_clear_rect(g.bottom + 1, g.left + 2, g.bottom + 1, g.right + 2, 'X');
  scr_box(g.top, g.left, g.bottom, g.right, 'C', kFrameSingle);

  // The tab joining the title on the bar to the box.
  if (tab) {
    const std::uint8_t c = scr_attr_of('C');
    const unsigned char bar_v = static_cast<unsigned char>(kFrameSingle[5]);
    scr_write_cell(0, tab1, c, bar_v);
    scr_write_cell(0, tab2, c, bar_v);
    scr_write_cell(1, tab1, c, kGlyphTeeUp);
    scr_write_cell(1, tab2, c, kGlyphTeeUp);
  }

  for (int i = 0; i < g.count; ++i)
    if (enabled(items[i])) draw_item(g, items, i, false);

  int cur = -1;
  if (mode == 3) cur = g_remembered;
  if (mode == 0 || mode == 2) g_remembered = -1;
  if (cur < 0 || cur >= g.count || !enabled(items[cur])) cur = first_enabled(items, g.count);

  int result = 0;
  if (cur >= 0) {
    draw_item(g, items, cur, true);
    for (;;) {
      int row = 0, ecol = 0;
      const KeyCode k = kbd_get_event(row, ecol);
      if (int cmd = menu_find_hotkey(k, items, -1)) {
        result = cmd;
        break;
      }
      if (k == key::Enter) {
        result = items[cur].command;
        break;
      }
      if (k == key::Esc || k == key::Del || k == key::Left || k == key::Right) {
        result = k;
        break;
      }
      if (k == key::Up || k == key::Down) {
        draw_item(g, items, cur, false);
        cur = next_enabled(items, g.count, cur, k == key::Up ? -1 : 1);
        draw_item(g, items, cur, true);
        continue;
      }
      if (k == key::F1 || k == '?' || k == 'h' || k == key::CtrlG) {
        if (mode != 2) {
          dlg_help(items[cur].label, "Using Pull-down Menus");
          draw_item(g, items, cur, true);
        }
        continue;
      }
      if (titles) {
        int j = menu_find_alt(k, titles, -1);
        if (j >= 0) {
          result = kMenuAltBase + j;
          break;
        }
      }
      scr_beep();
    }
  }

  if (mode == 2 || mode == 3) g_remembered = cur;
  under.close();
  if (tab) {   // the tab's row-0 cells lie outside the saved rectangle
    scr_clear_rect(0, tab1, 0, tab1, 'M');
    scr_clear_rect(0, tab2, 0, tab2, 'M');
  }
  scr_hide_cursor();
  return result;
}
