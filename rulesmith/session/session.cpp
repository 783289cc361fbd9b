// The session loop: loads the rule store, checks the start-up switches, and
// runs the main screen under the "Main Menu" until the user quits (the work
// file then holds the edited rules) or cancels.  Every command of the menu
// and every key the menu loop hands back is dispatched from one table.
#include "pipeline/pipeline.h"
#include "session/session.h"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Command codes of the menu items
// ---------------------------------------------------------------------------

enum Command : std::uint16_t {
  kCmdQuit = 1001,
  kCmdCancel = 1002,
  kCmdMerge = 1003,
  kCmdAbout = 1004,
  kCmdWriteUser = 1005,
  kCmdSelectAll = 1201,
  kCmdByFormality = 1202,
  kCmdByClass = 1203,
  kCmdByPattern = 1204,
  kCmdByIgnored = 1205,
  kCmdByModified = 1207,
  kCmdByDuplicates = 1208,
  kCmdFindNext = 1209,
  kCmdByUserAdded = 1211,
  kCmdEdit = 1301,
  kCmdAdd = 1303,
  kCmdRemove = 1304,
  kCmdRestore = 1305,
};

// ---------------------------------------------------------------------------
// The menu bar
// ---------------------------------------------------------------------------

constexpr MenuItem kFileItems[] = {
    {"Quit - save work", "Q", "Quit, save all changes", kCmdQuit, 'q', 1},
    {"Cancel - no changes", "",
     "Exit immediately, don't save any changes made during this session.", kCmdCancel,
     kNoHotKey, 1},
    {"Merge ASCII rules", "", "Merge an ASCII format rules dictionary", kCmdMerge, kNoHotKey, 1},
    {"Write user rules to ASCII file", "", "Write all user-added rules to ASCII file",
     kCmdWriteUser, kNoHotKey, 1},
    {"About the Rulesmith", "", "Information about the Rulesmith", kCmdAbout, kNoHotKey, 1},
    {nullptr, nullptr, nullptr, 0, kNoHotKey, 0},
};

constexpr MenuItem kEditItems[] = {
    {"Edit selected rule", "R", "Edit the currently selected rule", kCmdEdit, 'r', 1},
    {"Add a new rule", "N", "Add a new rule", kCmdAdd, 'n', 1},
    {"Restore removed rules", "",
     "Restore all rules removed this session to original dictionary", kCmdRestore, kNoHotKey, 1},
    {"Remove rule", "", "Remove the currently selected rule completely", kCmdRemove, kNoHotKey, 1},
    {nullptr, nullptr, nullptr, 0, kNoHotKey, 0},
};

constexpr MenuItem kSelectItems[] = {
    {"Reselect all rules", "A", "Select all rules in all dictionaries", kCmdSelectAll, 'a', 1},
    {"By rule class", "C", "Select rules by the class they are assigned to", kCmdByClass, 'c', 1},
    {"By pattern contained in rules", "P", "Select rules by a pattern contained in the rule",
     kCmdByPattern, 'p', 1},
    {"By rule formality", "", "Select rules by formality they are assigned", kCmdByFormality,
     kNoHotKey, 1},
    {"By ignored phrases", "", "Select all rules that ignore phrases", kCmdByIgnored, kNoHotKey, 1},
    {"By modified rules", "M", "Select rules that have been modified this session",
     kCmdByModified, 'm', 1},
    {"By user-added rules", "", "Show rules added by user", kCmdByUserAdded, kNoHotKey, 1},
    {"By duplicates", "", "Show all rules with duplicate entries", kCmdByDuplicates, kNoHotKey, 1},
    {"Find next rule with pattern", "F",
     "Find next rule from selected rules with specified pattern", kCmdFindNext, 'f', 1},
    {nullptr, nullptr, nullptr, 0, kNoHotKey, 0},
};

constexpr MenuTitle kMainTitles[] = {
    {"File", key::AltF, kFileItems},
    {"Edit", key::AltE, kEditItems},
    {"Select Rules", key::AltS, kSelectItems},
    {nullptr, 0, nullptr},
};

// ---------------------------------------------------------------------------
// Start-up switches
// ---------------------------------------------------------------------------

// True when name (the switch without its '/' or '-') is "vus" or "vuk" in
// any case.
bool variant_switch(const char *name) {
  char folded[4] = {};
  for (int k = 0; k < 4; ++k) {
    folded[k] = static_cast<char>(fold_lower(static_cast<unsigned char>(name[k])));
    if (!name[k]) break;
  }
  return folded[3] == 0 && (std::strcmp(folded, "vus") == 0 || std::strcmp(folded, "vuk") == 0);
}

// Checks the start-up switches; the ones the session does not know are
// reported and otherwise ignored.
void scan_switches(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!a || (a[0] != '/' && a[0] != '-')) continue;
    switch (fold_lower(static_cast<unsigned char>(a[1]))) {
      case 'd':
        // "-d PATH" first names the dictionary (the driver took it): PATH,
        // an absolute path starting with '/', is no switch.
        if (i == 1 && argc > 2) ++i;
        break;
      case 'x':
      case 'm':
      case 'r':
        break;
      case 'v':
        // The variant switches /vus and /vuk choose the dictionary at
        // start-up: they are valid and must not be reported as ignored.
        if (variant_switch(a + 1)) break;
        dlg_message("Invalid start up command line switch. Ignored.", a);
        break;
      case 'p':
      case '+':
        ++i;   // the switch's value
        break;
      default:
        dlg_message("Invalid start up command line switch. Ignored.", a);
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Exits
// ---------------------------------------------------------------------------

// Quit: saves the rules when anything changed.  0 when the work file holds
// them, 1 when the dictionary stays as it is.
int quit_session() {
  int result = 0;
  if (!g_store.changes_made) {
    dlg_message("Previous rule dictionary unchanged.",
                "You didn't make any changes to rules this session.");
    result = 1;
  }
  // A failed write leaves a partial work file: never compile it.
  if (!rules_save(result)) result = 1;
  return result;
}

// Cancel: 1 after abandoning, -1 when the user chose to go on.
int cancel_session() {
  if (g_store.changes_made && !dlg_yes_no("Abandon changes - are you sure?")) return -1;
  rules_save(1);
  return 1;
}

// The list redrawn in full at the current rule (0: the first visible one).
void redraw_at_current() { g_store.current = list_draw(1, 0, g_store.current); }

// One command code or key from the menu loop.  Returns 0 or 1 when the
// session ends with that result, -1 to go on.
int dispatch(int code) {
  switch (code) {
    case key::CtrlG:
    case '?':
    case 'h':
    case key::F1:
      help_show("Rulesmith Main Screen", "Rulesmith Menu Bar");
      return -1;
    case 18:   // Ctrl+R
    case 22:   // Ctrl+V
      dlg_message("1.1", "5-15-93");
      return -1;
    case key::Esc:
      if (!dlg_yes_no("Exit Rulesmith - are you sure?")) return -1;
      return quit_session();
    case kCmdQuit:
      return quit_session();
    case kCmdCancel:
      return cancel_session();
    case kCmdMerge:
      merge_ascii_rules();
      scr_clear();
      g_store.current = list_draw(1, 0, 0);
      return -1;
    case kCmdAbout:
      help_show("About the Rulesmith", "");
      return -1;
    case kCmdWriteUser:
      write_user_rules();
      return -1;
    case kCmdSelectAll: select_all(); break;
    case kCmdByFormality: select_by_formality(); break;
    case kCmdByClass: select_by_class(); break;
    case kCmdByPattern: select_by_pattern(); break;
    case kCmdByIgnored: select_ignored_phrases(); break;
    case kCmdByModified: select_modified(); break;
    case kCmdByDuplicates: select_duplicates(); break;
    case kCmdFindNext: find_next(); break;
    case kCmdByUserAdded: select_user_added(); break;
    case kCmdEdit: edit_rule(g_store.current); break;
    case kCmdAdd: add_rule(); break;
    case kCmdRemove: remove_rule(); break;
    case kCmdRestore:
      restore_removed();
      select_all();
      dlg_message("Re-selecting all rules in all dictionaries.", "");
      break;
    case key::Home:
    case key::Up:
    case key::PgUp:
    case key::End:
    case key::Down:
    case key::PgDn:
      g_store.current = list_draw(0, static_cast<KeyCode>(code), 0);
      return -1;
    default:
      scr_beep();
      return -1;
  }
  redraw_at_current();
  return -1;
}

}  // namespace

const MenuBar kMainMenu = {"Main Menu", kMainTitles};

void draw_main_status(int) {
  scr_clear_status();
  if (kBottomRow > 23)
    scr_print_at(kBottomRow - 1, 6,
                 "~MPress Alt+first letter of a menu to open menu. Press F1 for Help.");
  scr_print_at(kBottomRow, 13, "~mR~M: Edit Selected Rule    ~mQ~M: Quit, save changes~0");
  scr_hide_cursor();
}

int run_session(int argc, char **argv, const char *sorted_path, const char *work_path) {
  if (!rules_load(sorted_path, work_path))
    fatal_error("Unable to find or write rule dictionary file");
  scan_switches(argc, argv);
  scr_clear();
  g_store.current = list_draw(1, 0, 0);

  for (;;) {
    menu_draw_bar(&kMainMenu, -1);
    const int code = menu_run(&kMainMenu, 0, draw_main_status);
    const int result = dispatch(code);
    if (result >= 0) return result;
  }
}
