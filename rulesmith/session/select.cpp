// Selections and search over the rule store: the commands of the "Select
// Rules" menu, removing and restoring rules, "Find next rule with pattern",
// and the class picker that the rule editor shares.
//
// Some selections replace the selection (they look at every rule not
// removed), others narrow it (they look only at the rules selected now);
// rules a selection does not look at keep their selected bit.
#include <algorithm>
#include <array>
#include <cstring>

#include "session/session.h"

namespace {

// The find text: kept for the whole session, 39 characters and the NUL.
constexpr int kFindWidth = 39;
std::array<char, kFindWidth + 1> g_find{};

RuleEntry &entry(int i) { return g_store.entries[i]; }

bool removed(int i) { return entry(i).state & STATE_REMOVED; }
bool selected(int i) { return entry(i).state & STATE_SELECTED; }
bool hidden(int i) { return entry(i).flags & FLAG_HIDDEN; }

void set_selected(int i, bool on) {
  if (on) entry(i).state |= STATE_SELECTED;
  else entry(i).state &= static_cast<std::uint8_t>(~STATE_SELECTED);
}

// Narrows the selection: each selected rule not removed stays selected only
// when keep says so; then the cursor goes to the first selected rule.
template <typename Keep>
void narrow(Keep keep) {
  for (int i = 0; i <= g_store.last; ++i)
    if (selected(i) && !removed(i)) set_selected(i, keep(entry(i)));
  g_store.current = first_selected();
}

// 1 when the rule's pattern or advice contains the wanted text.
int rule_contains(const RuleEntry &e, const char *wanted) {
  return text_contains(e.pattern, wanted) || text_contains(e.advice, wanted);
}

}  // namespace

int first_selected() {
  for (int i = 0; i <= g_store.last; ++i)
    if (selected(i)) return i;
  return 0;
}

int text_contains(const char *text, const char *wanted) {
  if (!text || !*text) return 0;
  if (!wanted || !*wanted) return 1;
  for (const char *t = text; *t; ++t) {
    const char *w = wanted;
    const char *s = t;
    while (*w && *s &&
           fold_lower(static_cast<unsigned char>(*s)) == static_cast<unsigned char>(*w)) {
      ++w;
      ++s;
    }
    if (!*w) return 1;
    if (!*s) return 0;   // the rest of the text is shorter than wanted
  }
  return 0;
}

void find_text_reset() { g_find[0] = '\0'; }

int pick_class(int initial, int top, int left, const char *hint, const char *help_topic) {
  // One entry per class '0'..'~', sorted by name; equal names keep the
  // order of their class characters.
  struct Named {
    const char *name;   // the class name ("" when it has none)
    char cls;           // its class character
  };
  constexpr int kClasses = '~' - '0' + 1;
  std::array<Named, kClasses> named{};
  for (int k = 0; k < kClasses; ++k) {
    char c = static_cast<char>('0' + k);
    named[static_cast<std::size_t>(k)] = {rules_class_name(c), c};
  }
  std::stable_sort(named.begin(), named.end(), [](const Named &a, const Named &b) {
    return std::strcmp(a.name, b.name) < 0;   // strcmp compares unsigned bytes
  });
  std::array<const char *, kClasses + 1> items{};
  for (int k = 0; k < kClasses; ++k)
    items[static_cast<std::size_t>(k)] = named[static_cast<std::size_t>(k)].name;
  items[kClasses] = nullptr;

  int r = lb_pick(items.data(), initial, top, left, hint, 0, help_topic);
  if (r < 0 || r >= kClasses) return -1;
  return static_cast<unsigned char>(named[static_cast<std::size_t>(r)].cls);
}

void select_all() {
  for (int i = 0; i <= g_store.last; ++i)
    if (!removed(i)) set_selected(i, !hidden(i));
  g_store.current = first_selected();
}

void select_by_class() {
  int c = pick_class(0, 2, 4, "Choose rule class for selection", "By rule class");
  if (c < 0) return;
  narrow([c](const RuleEntry &e) { return static_cast<unsigned char>(e.cls) == c; });
}

void select_by_pattern() {
  std::array<char, kFindWidth + 1> wanted{};
  if (!dlg_prompt_empty("Select by Pattern Contained in Rule", "Enter pattern", wanted.data(),
                        kFindWidth, 1))
    return;
  narrow([&wanted](const RuleEntry &e) { return rule_contains(e, wanted.data()) != 0; });
}

void select_by_formality() {
  static const char *const kText[] = {"Select levels of formality that",
                                      "you want displayed. NOTE:",
                                      "Only rules with the exact",
                                      "combination of formalities you",
                                      "select will be displayed.",
                                      ""};
  static const char *const kTopics[] = {"Levels of Formality", nullptr};
  int choice = 0;
  for (;;) {
    choice = 0;
    int key = lb_pick_buttons(kFormalityText, "~mSelect by Rule Level of Formality~M", nullptr,
                              kText, kTopics, &choice);
    if (key != key::Enter) return;
    if (choice >= 0 && choice < kFormalityChoices) break;
  }
  std::uint8_t want = kFormalityValue[choice];
  for (int i = 0; i <= g_store.last; ++i)
    if (!removed(i) && !hidden(i)) set_selected(i, (entry(i).flags & FLAG_LEVELS) == want);
  g_store.current = first_selected();
}

void select_ignored_phrases() {
  narrow([](const RuleEntry &e) { return e.cls == '0'; });
}

void select_modified() {
  narrow([](const RuleEntry &e) { return (e.state & STATE_MODIFIED) != 0; });
}

void select_user_added() {
  for (int i = 0; i <= g_store.last; ++i)
    if (!removed(i)) set_selected(i, (entry(i).flags & FLAG_USER) != 0);
  g_store.current = first_selected();
}

void select_duplicates() {
  for (int i = 0; i <= g_store.last; ++i) set_selected(i, false);
  // The store is ordered, so the copies of a pattern stand together.
  for (int i = 1; i <= g_store.last; ++i)
    if (!removed(i) && !hidden(i) && std::strcmp(entry(i).pattern, entry(i - 1).pattern) == 0) {
      set_selected(i, true);
      set_selected(i - 1, true);
    }
  g_store.current = first_selected();
}

void remove_rule() {
  int cur = g_store.current;
  if (cur < 0 || cur > g_store.last) return;
  entry(cur).state |= STATE_REMOVED;
  set_selected(cur, false);
  g_store.changes_made = 1;
  for (int i = cur + 1; i <= g_store.last; ++i)
    if (rules_visible(i)) {
      g_store.current = i;
      return;
    }
  for (int i = cur - 1; i >= 0; --i)
    if (rules_visible(i)) {
      g_store.current = i;
      return;
    }
  g_store.current = first_selected();
}

void restore_removed() {
  for (int i = 0; i <= g_store.last; ++i)
    entry(i).state &= static_cast<std::uint8_t>(~STATE_REMOVED);
  g_store.current = first_selected();
}

void find_next() {
  std::array<char, kFindWidth + 1> kept = g_find;
  // Esc leaves the find text empty: the kept copy is not put back.
  if (!dlg_prompt_empty("Find next Rule with a pattern.", "Enter pattern:", g_find.data(),
                        kFindWidth, 1))
    return;
  if (g_find[0] == '\0') g_find = kept;
  if (g_find[0] == '\0') return;
  for (int i = g_store.current + 1; i <= g_store.last; ++i)
    if (rules_visible(i) && rule_contains(entry(i), g_find.data())) {
      g_store.current = i;
      return;
    }
  dlg_message("No more rules with that pattern found.  Use the <Home> key",
              "to return to first rule, then \"F<Enter>\" to find again.");
}
