// The rule editing session: the rule store, the session loop and its menu,
// the rule list screen, selections and search, the rule item editor with
// the validation of the rule language, ASCII rule files, and the context
// line editor that edits a pattern or an advice in place.
//
// THE RULE STORE
//
// Every rule of the sorted work file lives in one table of RuleEntry slots,
// in file order, from rules_load to rules_save.  One instance, g_store:
//
//   FIELD             DESCRIPTION
//   entries           kStoreSlots slots on the heap; slot kEditSlot (3499)
//                     is the edit slot, so at most 3499 rules, 0 .. last
//   last              index of the last rule; -1 for an empty store
//   current           the rule under the cursor; -1 when there is none
//   changes_made      set by any edit, addition, merge or removal; decides
//                     whether the work file is written at Quit
//   class_names       80 slots, class character - '0'; null reads as ""
//   pattern_buf       the pattern edit buffer, 299 characters and the NUL
//   advice_buf        the advice edit buffer, the same
//   duplicate_answer  -1 not asked yet, 1 keep duplicates, 0 keep only the
//                     new copy; -1 at start and at every merge
//   work_file         the work file, open under deny-read-write from
//                     rules_load to rules_save, so a second rulesmith on the
//                     same dictionary is refused while a session runs
//
// Texts of loaded, added and merged rules and the class names live in the
// string pool (pool_alloc), released as a whole after saving.  A rule's
// state bits are the session's own and are never written to a file:
//
//   BIT   NAME       MEANING
//   0x01  selected   in the current selection
//   0x02  modified   edited, added or merged this session
//   0x04  removed    removed this session; kept in the table, not written
//
// A rule is visible (listed, reachable by the cursor, searched) when it is
// selected and not removed.
//
// THE LIST STATE
//
// The rule list screen keeps, between calls, the number of visible rules,
// the first and last visible index (counted by a full drawing only), the
// rule the cursor stands on and the screen row of the cursor bar (2..11).
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "pipeline/util.h"
#include "ui/ui.h"

// ===========================================================================
// Rule store
// ===========================================================================

inline constexpr int kStoreSlots = 3500;
inline constexpr int kEditSlot = kStoreSlots - 1;   // also the table's limit
inline constexpr int kMaxRules = kEditSlot;         // 3499 rules at most
inline constexpr std::size_t kEditBufSize = 300;    // 299 characters + NUL

inline constexpr std::uint8_t STATE_SELECTED = 0x01;
inline constexpr std::uint8_t STATE_MODIFIED = 0x02;
inline constexpr std::uint8_t STATE_REMOVED = 0x04;

// One rule.
struct RuleEntry {
  char *pattern = nullptr;    // tokens separated by single spaces (pool or edit buffer)
  char *advice = nullptr;     // the advice text (pool or edit buffer)
  char cls = 'L';             // class character '0'..'~'
  std::uint8_t flags = 0;     // FLAG_* bits of the work file
  std::uint8_t state = 0;     // STATE_* bits, session only
};

struct RuleStore {
  RuleEntry *entries = nullptr;                       // kStoreSlots slots
  int last = -1;                                      // last rule index
  int current = -1;                                   // rule under the cursor
  int changes_made = 0;                               // anything to save
  std::array<const char *, kClassCount> class_names{};  // by class - '0'
  std::array<char, kEditBufSize> pattern_buf{};       // pattern edit buffer
  std::array<char, kEditBufSize> advice_buf{};        // advice edit buffer
  int duplicate_answer = -1;                          // -1, 1 or 0
  FilePtr work_file;                                  // open during the session
};
extern RuleStore g_store;

// Opens the sorted work file (deny-write) and the work file (created,
// deny-read-write, kept open), reads the class lines and every rule, then
// closes and deletes the sorted work file.  1 on success, 0 when either
// file cannot be opened.  Ends the program through fatal_error when the
// rules do not fit (more than 3499, or the pool is exhausted).
int rules_load(const char *sorted_path, const char *work_path);
// abandon = 0: shows the start-up screen, writes the 79 class lines and
// every rule not removed into the work file; 1, or 0 after the disk-full
// message when a write, the flush or the sync failed.  abandon != 0: only
// closes the work file (it stays empty).  Either way the store and the pool
// are released afterwards.
int rules_save(int abandon);
// The writing part of rules_save without its screens: the 79 class lines
// and every rule not removed into the work file, which is then closed, with
// every write, the flush and the sync checked; the store is released
// either way.  1, or 0 when anything failed.
int rules_write_work_file();
// The store order (bytes unsigned): negative when a comes first, 0 for a
// duplicate.
int rules_compare(const RuleEntry &a, const RuleEntry &b);
// Puts the rule in slot (the edit slot, texts already in the pool) into its
// place in store order, asking the duplicate question once while
// duplicate_answer is -1.  The index of the new rule, or -1 when full.
int rules_insert(const RuleEntry &slot);
// Writes one rule line to f: work-file mode complements it and writes the
// user-added mark; ASCII mode writes it plain, without ':'.  false when a
// write failed.
bool rules_write_line(int index, std::FILE *f, int work_mode);
// Tokens in a pattern's rest: one leading space skipped, then the spaces,
// plus one when anything is left.
int rules_token_count(const char *text);
// The name of a class character; "" when it has none or is out of range.
const char *rules_class_name(char cls);
// 1 when rule i is selected and not removed.
int rules_visible(int i);
// Rule i (0..last), or the edit slot (kEditSlot).
inline RuleEntry &rules_entry(int i) { return g_store.entries[i]; }
inline RuleEntry &rules_edit_slot() { return g_store.entries[kEditSlot]; }

// ===========================================================================
// Session loop
// ===========================================================================

// The session: loads the store, scans the switches, runs the main loop
// under the "Main Menu" until Quit or Cancel.  0 when the work file holds
// the edited rules to compile, 1 when the dictionary is to stay as it is.
int run_session(int argc, char **argv, const char *sorted_path, const char *work_path);
// The status lines of the main screen (the menu loop's redraw callback).
void draw_main_status(int ignored);
// The menu bar of the main screen.
extern const MenuBar kMainMenu;

// ===========================================================================
// Rule list screen
// ===========================================================================

struct ListState {
  int visible = 0;        // visible rules at the last full drawing
  int first = -1;         // first visible rule
  int last = -1;          // last visible rule
  int cursor_rule = -1;   // rule under the cursor bar
  int cursor_row = 2;     // row of the cursor bar, 2..11
};
extern ListState g_list;

// full != 0: recount and draw the whole screen from the given rule (0: the
// first visible rule), which becomes current.  full = 0: move the cursor by
// key (Home, Up, PgUp, End, Down, PgDn).  Returns the current rule, -1 when
// no rule is left at all.
int list_draw(int full, KeyCode key, int given);
// The panel for rule (an index, or kEditSlot).
void panel_draw(int rule);
// Panel label item (0 Pattern, 1 Advice, 2 Rule Class, 3 Formality) with
// the prefix "~L" or "~H".
void panel_label(int item, const char *prefix);
// Word-wrapped text from (row, col), at most 4 lines of 66 columns; advice
// mode turns backquotes into emphasis.
void panel_text(const char *text, int row, int col, int advice_mode);

// ===========================================================================
// Selections and search
// ===========================================================================

void select_all();
void select_by_class();
void select_by_pattern();
void select_by_formality();
void select_ignored_phrases();
void select_modified();
void select_user_added();
void select_duplicates();
void remove_rule();
void restore_removed();
void find_next();
// The first rule whose selected bit is set (removed or not), or 0.
int first_selected();
// 1 when wanted occurs in text, each text character folded (fold_lower)
// before comparing; an empty wanted matches any non-empty text.
int text_contains(const char *text, const char *wanted);
// Forgets the find text (a new session starts with none).
void find_text_reset();

// The class picker shared by "By rule class" and the rule editor: the 79
// class names of '0'..'~' sorted by bytes, shown with lb_pick.  The chosen
// class character, or -1 for Esc.
int pick_class(int initial, int top, int left, const char *hint, const char *help_topic);

// The formality choices of the rule editor and "By rule formality", in the
// order shown, and the formality bits each one stands for.
inline constexpr int kFormalityChoices = 6;
inline constexpr const char *kFormalityText[kFormalityChoices + 1] = {
    "Informal+Standard+Formal", "Informal+Standard", "Standard+Formal",
    "Informal", "Standard", "Formal", nullptr};
inline constexpr std::uint8_t kFormalityValue[kFormalityChoices] = {7, 3, 6, 1, 2, 4};

// ===========================================================================
// Rule editing and validation
// ===========================================================================

// Edits rule i (or kEditSlot) item by item; 1 when accepted and stored, 0
// when abandoned, refused or i is -1.
int edit_rule(int index);
// Adds a new rule through the editor; 1 when one was added.
int add_rule();
// Fills the edit slot as a new rule: empty texts in the edit buffers, class
// 'L', flags 0xF7, selected.
void prepare_new_rule();
// mode < 0 silent, 0 message box, > 0 also the pattern on the screen.
// validate_pattern trims text and collapses its spaces in place, and when
// it is valid normalises it in place (at most 299 characters, so text must
// be a buffer of at least kEditBufSize bytes, or its length + 1 when
// longer).  1 valid, 0 invalid.
int validate_pattern(char *text, int mode);
int validate_advice(const char *text, int mode);
// The two lines of the message that the last failed validation gave (also
// in mode < 0, where nothing is shown); line is 1 or 2.
const char *validation_message(int line);
// 1 when token (starting with '@') is a well-formed at-token.
int check_at_token(const char *token);

// ===========================================================================
// ASCII rule files
// ===========================================================================

// "Merge ASCII rules": 1 when the file was read to its end, 0 when
// cancelled or the store filled up.
int merge_ascii_rules();
// One line of an ASCII rule file into the edit slot: -1 at end of file, 0
// for an illegal line (reported), 1 for a rule.
int parse_ascii_line(std::FILE *f);
// The same without the screen: a rule goes into slot, its texts into the
// store's edit buffers; shown gets the line as a report shows it (up to its
// first CR, at most 510 characters).  -1 at the end of the file or on a
// read error (ferror tells them apart), 0 for an illegal line, 1 for a rule.
int read_ascii_line(std::FILE *f, RuleEntry &slot, std::string &shown);
// 1 when a merged rule may keep class cls ('0'..'|'); a merge gives any
// other class 'L'.
int merge_class_ok(char cls);
// What a merge says of an illegal line (the line follows) and of a class
// it replaced.
inline constexpr const char *kMergeIllegalLine = "Illegal rule will be skipped and not merged.";
inline constexpr const char *kMergeBadClass1 = "Merged rule has invalid rule class.";
inline constexpr const char *kMergeBadClass2 = "Assigned to Rule Class Wordy.";
// "Write user rules to ASCII file".
void write_user_rules();

// ===========================================================================
// Context line editor
// ===========================================================================

// What the caller asks of the editor.
struct EditRequest {
  char *text = nullptr;        // NUL-terminated, edited in place
  int capacity = 0;            // buffer size, terminator included
  int top = 0, left = 0, bottom = 0, right = 0;   // the window
  const char *title = "";      // help topic (the caller shows the title)
  int mode_row = 0, mode_col = 0;                 // insert/overtype indicator
};

// Edits the text word-wrapped in the window.  Returns the key that ended
// it (27 for Esc, or a function key such as F10), or -1 when the line table
// became inconsistent.  The text is left as edited in every case.
int context_edit(const EditRequest &request);
