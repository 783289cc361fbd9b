// The rule item editor: one rule's pattern, advice, class and formality
// edited in the store's edit slot and buffers, then validated and stored
// back on F10, or dropped on Esc.  Adding a rule is the same editor on an
// empty slot, followed by an insertion in store order.
#include <cstring>
#include <string>

#include "session/session.h"

namespace {

// ---------------------------------------------------------------------------
// Items and texts
// ---------------------------------------------------------------------------

constexpr int kItemPattern = 0;
constexpr int kItemAdvice = 1;
constexpr int kItemClass = 2;
constexpr int kItemFormality = 3;
constexpr int kItems = 4;

constexpr const char *kTitlePattern = "Editing pattern";
constexpr const char *kTitleAdvice = "Editing advice";

// The explanation beside the formality choices; the empty line ends it.
constexpr const char *kFormalityLines[] = {
    "Select levels of formality that", "this rule will apply to. NOTE:",
    "Informal+Standard+Formal will",   "match for all levels of",
    "formality as set in Lexavo.",     "Standard rules will match only",
    "when Standard formality is set.", " ",
    "Press <Enter> for the default.",  "",
};
constexpr const char *kFormalityTopics[] = {"Levels of Formality", nullptr};

constexpr const char *kOutOfRoom1 = "Out of room to add new rules. Please exit from the";
constexpr const char *kOutOfRoom2 = "Rulesmith, then run it again before adding more rules.";

// The formality bits of a choice; anything outside the table means all three.
std::uint8_t formality_value(int choice) {
  if (choice < 0 || choice >= kFormalityChoices) return FLAG_LEVELS;
  return kFormalityValue[choice];
}

// ---------------------------------------------------------------------------
// The editing screen
// ---------------------------------------------------------------------------

// The whole editing screen around the edit slot, the current item's label
// highlighted.
void draw_editing_screen(int item) {
  panel_draw(kEditSlot);
  scr_set_markup(1);
  // The menu bar is covered: the session's commands are not available here.
  const std::string bar = "~M" + std::string(68, ' ') + "~mF1~M=Help    ~N~0";
  scr_print_at(0, 0, bar.c_str());
  scr_clear_rect(1, 0, 12, 79, 'N');
  scr_clear_status();
  if (kBottomRow > 23) scr_print_at(kBottomRow - 1, 51, "~m<Esc>~M: Abandon edits");
  scr_print_at(kBottomRow, 7,
               "~mUp/Down~M: Select item   ~m<Enter>~M: Edit item   ~m<F10>~M: Accept edits");
  panel_label(item, "~H");
  scr_print_at(5, 28, "~HSelect an item to edit~N~0");
}

// Edits one of the two texts in its edit buffer with the context editor.
void edit_text(char *buffer, const char *title) {
  scr_print_at(2, 2, title);
  scr_clear_status();
  scr_print_at(kBottomRow, 4, "~MPress ~m<F10>~M when finished editing item.");
  EditRequest req;
  req.text = buffer;
  req.capacity = static_cast<int>(kEditBufSize);
  req.top = 6;
  req.left = 2;
  req.bottom = 8;
  req.right = 77;
  req.title = title;
  req.mode_row = 0;
  req.mode_col = 21;
  // Whatever key ended it, the typed text stays in the buffer.
  if (context_edit(req) == -1)
    dlg_message("Error with Rulesmith.", "Please exit from Rulesmith now to save your work.");
  scr_clear_rect(6, 2, 8, 77, 'N');
}

// Edits one item of the edit slot.
void edit_item(int item) {
  RuleEntry &slot = rules_edit_slot();
  switch (item) {
    case kItemPattern:
      edit_text(g_store.pattern_buf.data(), kTitlePattern);
      break;
    case kItemAdvice:
      edit_text(g_store.advice_buf.data(), kTitleAdvice);
      break;
    case kItemClass: {
      const int cls = pick_class(1, 2, 40, "Set Rule Class", "Set Rule Class");
      if (cls >= 0) slot.cls = static_cast<char>(cls);
      break;
    }
    case kItemFormality: {
      int choice = 0;
      if (lb_pick_buttons(kFormalityText, "~mSelect Levels of Formality~M", nullptr,
                          kFormalityLines, kFormalityTopics, &choice) == key::Enter)
        slot.flags = static_cast<std::uint8_t>((slot.flags & ~FLAG_LEVELS) | formality_value(choice));
      break;
    }
    default:
      break;
  }
}

// Stores one edited text into the rule: over the old text when it fits,
// else as a new pool copy.  false when the pool is exhausted.
bool store_text(char *&stored, const char *edited) {
  if (stored == edited) return true;   // the edit slot holds its texts in the buffers
  const std::size_t n = std::strlen(edited);
  if (stored && n <= std::strlen(stored)) {
    std::memcpy(stored, edited, n + 1);
    return true;
  }
  char *copy = pool_strdup(edited);
  if (!copy) return false;
  stored = copy;
  return true;
}

// Validates the edit buffers and stores the edits into rule index; 1 when
// stored, 0 when validation failed (-1 when the pool was exhausted, after
// its message).
int accept_edits(int index) {
  if (!validate_pattern(g_store.pattern_buf.data(), 0) ||
      !validate_advice(g_store.advice_buf.data(), 0))
    return 0;
  RuleEntry &rule = rules_entry(index);
  const RuleEntry &slot = rules_edit_slot();
  if (!store_text(rule.pattern, g_store.pattern_buf.data()) ||
      !store_text(rule.advice, g_store.advice_buf.data())) {
    dlg_message("Out of memory for changes. Please exit", "now to save your changes.");
    return -1;
  }
  rule.cls = slot.cls;
  rule.flags = slot.flags;
  rule.state |= STATE_MODIFIED;
  g_store.changes_made = 1;
  return 1;
}

}  // namespace

void prepare_new_rule() {
  RuleEntry &slot = rules_edit_slot();
  g_store.pattern_buf[0] = 0;
  g_store.advice_buf[0] = 0;
  slot.pattern = g_store.pattern_buf.data();
  slot.advice = g_store.advice_buf.data();
  slot.cls = 'L';
  slot.flags = 0xF7;   // all levels and marks, user-added, not hidden
  slot.state = STATE_SELECTED;
}

int edit_rule(int index) {
  if (index < 0 || (index > g_store.last && index != kEditSlot)) return 0;
  RuleEntry &rule = rules_entry(index);
  const char *pattern = rule.pattern ? rule.pattern : "";
  const char *advice = rule.advice ? rule.advice : "";
  if (std::strlen(pattern) >= kEditBufSize) {
    dlg_message("Rule is too long to edit", "");
    return 0;
  }
  if (std::strlen(advice) >= kEditBufSize) {
    dlg_message("Advice is too long to edit", "");
    return 0;
  }

  // The slot's texts may already be the buffers (adding, merging).
  std::memmove(g_store.pattern_buf.data(), pattern, std::strlen(pattern) + 1);
  std::memmove(g_store.advice_buf.data(), advice, std::strlen(advice) + 1);
  RuleEntry &slot = rules_edit_slot();
  slot.pattern = g_store.pattern_buf.data();
  slot.advice = g_store.advice_buf.data();
  slot.cls = rule.cls;
  slot.flags = rule.flags;
  slot.state = rule.state;

  int item = kItemPattern;
  bool edited = false;
  draw_editing_screen(item);
  for (;;) {
    int row = 0, col = 0;
    const KeyCode k = kbd_get_event(row, col);
    switch (k) {
      case key::CtrlG:
      case '?':
      case 'h':
      case key::F1:
        help_show("Editing rule items", "");
        break;
      case key::Enter:
        edit_item(item);
        edited = true;
        item = (item + 1) % kItems;
        draw_editing_screen(item);
        break;
      case key::Up:
      case key::Down:
        panel_label(item, "~L");
        item = (item + (k == key::Up ? kItems - 1 : 1)) % kItems;
        panel_label(item, "~H");
        scr_hide_cursor();
        break;
      case key::F10: {
        const int rc = accept_edits(index);
        if (rc != 0) return rc > 0 ? 1 : 0;
        panel_label(item, "~L");
        item = kItemPattern;
        draw_editing_screen(item);
        break;
      }
      case key::Esc:
        if (!edited || dlg_yes_no("Are you sure you want to abandon the changes?")) return 0;
        break;
      default:
        scr_beep();
        break;
    }
  }
}

int add_rule() {
  if (g_store.current == -1) return 0;
  if (g_store.last + 1 >= kMaxRules) {
    dlg_message(kOutOfRoom1, kOutOfRoom2);
    return 0;
  }
  prepare_new_rule();
  if (!edit_rule(kEditSlot)) return 0;

  RuleEntry &slot = rules_edit_slot();
  char *pattern = pool_strdup(g_store.pattern_buf.data());
  char *advice = pattern ? pool_strdup(g_store.advice_buf.data()) : nullptr;
  if (!advice) {
    dlg_message(kOutOfRoom1, kOutOfRoom2);
    return 0;
  }
  slot.pattern = pattern;
  slot.advice = advice;
  const int at = rules_insert(slot);
  if (at < 0) {
    dlg_message(kOutOfRoom1, kOutOfRoom2);
    return 0;
  }
  g_store.current = at;
  return 1;
}
