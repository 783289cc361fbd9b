// Selections, the class picker, removing and restoring rules, and "Find
// next", on the small dictionary of the fixture driven by headless keys.
#include "store_fixture.h"

namespace {

using V = std::vector<int>;

class SelectTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    ASSERT_EQ(load(small_dictionary()), 1);
  }
  // The text of row r of the screen seen at help request k.
  static std::string seen_row(std::size_t k, int r) {
    const std::string &d = seen().dumps.at(k);
    std::size_t at = 0;
    for (int i = 0; i < r; ++i) at = d.find('\n', at) + 1;
    return d.substr(at, d.find('\n', at) - at);
  }
};

// ---------------------------------------------------------------------------
// Text matching
// ---------------------------------------------------------------------------

TEST(TextContains, FoldsTheTextNotTheWantedText) {
  struct Case {
    const char *text, *wanted;
    int want;
  };
  const Case cases[] = {
      {"The cat", "the", 1},  {"xAbC", "abc", 1},     {"Caf\x82", "cafe", 1},   // é is e
      {"\x90T\x90", "ete", 1}, {"abc", "ABC", 0},     {"aab", "ab", 1},
      {"ab", "abc", 0},       {"abc", "", 1},         {"", "", 0},
      {"", "a", 0},           {"hidden", "den", 1},
  };
  for (const Case &c : cases) EXPECT_EQ(text_contains(c.text, c.wanted), c.want) << c.text << " / " << c.wanted;
}

// ---------------------------------------------------------------------------
// The class picker
// ---------------------------------------------------------------------------

TEST_F(SelectTest, ClassPickerSortsNamesByUnsignedBytes) {
  struct Case {
    const char *keys;
    int initial;
    int want;
  };
  // 72 empty names first, in class order ('1', '4', '6', ...), then Animals,
  // Formal, Ignored phrases, Repetition, Spelling, Wordy, and the name that
  // starts with an accented letter last.
  const Case cases[] = {
      {"<Enter>", 0, '1'},   {"<Down><Down><Enter>", 0, '6'}, {"<Enter>", 1, '4'},
      {"r<Enter>", 0, '5'},  {"w<Enter>", 0, 'L'},            {"<End><Enter>", 0, '2'},
      {"<Esc>", 0, -1},
  };
  for (const Case &c : cases) {
    keys(c.keys);
    EXPECT_EQ(pick_class(c.initial, 2, 40, "Set Rule Class", "Set Rule Class"), c.want) << c.keys;
  }
}

TEST_F(SelectTest, ByClassShowsThePickerAndNarrows) {
  rules_entry(2).state |= STATE_MODIFIED;
  rules_entry(4).state |= STATE_MODIFIED;
  select_modified();
  EXPECT_EQ(selected(), (V{2, 4}));
  EXPECT_EQ(g_store.current, 2);

  keys("<F1>r<Enter>");
  select_by_class();
  EXPECT_EQ(selected(), (V{4}));
  EXPECT_EQ(g_store.current, 4);
  ASSERT_EQ(seen().topics, (std::vector<std::string>{"By rule class"}));
  // The box at top row 2 (moved one column right: the names are narrow),
  // the hint on the bottom row.
  EXPECT_EQ(seen_row(0, 2).substr(0, 8), "     ╔");
  EXPECT_EQ(seen_row(0, 24).substr(4, 31), "Choose rule class for selection");

  // Esc changes nothing, not even the cursor.
  g_store.current = 5;
  keys("<Esc>");
  select_by_class();
  EXPECT_EQ(selected(), (V{4}));
  EXPECT_EQ(g_store.current, 5);
}

// ---------------------------------------------------------------------------
// Selections that replace or narrow
// ---------------------------------------------------------------------------

TEST_F(SelectTest, ReselectAllLeavesHiddenAndRemovedRulesOut) {
  select_ignored_phrases();
  EXPECT_EQ(selected(), (V{0}));
  g_store.current = 4;
  remove_rule();
  select_all();
  EXPECT_EQ(selected(), (V{0, 2, 3, 5, 6}));
  EXPECT_EQ(g_store.current, 0);
}

TEST_F(SelectTest, UserAddedIncludesHiddenRules) {
  select_user_added();
  EXPECT_EQ(visible(), (V{3, 6, 7}));
  EXPECT_EQ(g_store.current, 3);
  select_all();
  EXPECT_EQ(visible(), (V{0, 2, 3, 4, 5, 6}));
}

TEST_F(SelectTest, NarrowingToNothing) {
  select_user_added();
  select_ignored_phrases();
  EXPECT_EQ(selected(), V{});
  EXPECT_EQ(g_store.current, 0);
}

TEST_F(SelectTest, ByPatternMatchesPatternOrAdviceInAnyCase) {
  for (const char *typed : {"The<Enter>", "THE<Enter>"}) {
    select_all();
    keys(typed);
    select_by_pattern();
    EXPECT_EQ(selected(), (V{3, 4, 5, 6})) << typed;
    EXPECT_EQ(g_store.current, 3);
  }
  // It narrows: of the user-added rules only those with "the".
  select_user_added();
  keys("the<Enter>");
  select_by_pattern();
  EXPECT_EQ(selected(), (V{3, 6}));
  // Esc changes nothing.
  g_store.current = 6;
  keys("xyz<Esc>");
  select_by_pattern();
  EXPECT_EQ(selected(), (V{3, 6}));
  EXPECT_EQ(g_store.current, 6);
}

TEST_F(SelectTest, ByFormalityTakesTheExactCombination) {
  struct Case {
    const char *keys;
    V want;
  };
  // Rules not hidden: 0 isf, 2 is, 3 s, 4 isf, 5 isf, 6 f.
  const Case cases[] = {
      {"<Enter>", {0, 4, 5}},
      {"<Down><Enter>", {2}},
      {"<Down><Down><Down><Down><Enter>", {3}},   // Standard: not Informal+Standard
      {"<End><Enter>", {6}},
      {"<Down><Down><Down><Enter>", {}},         // Informal: only the hidden zebra
  };
  for (const Case &c : cases) {
    // After a narrower selection: the earlier choice is forgotten.
    select_modified();
    keys(c.keys);
    select_by_formality();
    EXPECT_EQ(selected(), c.want) << c.keys;
  }
}

TEST_F(SelectTest, ByFormalityLeavesHiddenRulesAsTheyWere) {
  select_user_added();   // 3, 6 and the hidden 7
  keys("<F1><Down><Down><Down><Down><Enter>");
  select_by_formality();
  EXPECT_EQ(selected(), (V{3, 7}));
  ASSERT_EQ(seen().topics.size(), 1u);
  EXPECT_EQ(seen().topics[0], "Levels of Formality");
  EXPECT_NE(seen_row(0, 1).find("Select by Rule Level of Formality"), std::string::npos);
  EXPECT_NE(seen_row(0, 4).find("Select levels of formality that"), std::string::npos);
  EXPECT_NE(seen_row(0, 8).find("select will be displayed."), std::string::npos);

  g_store.current = 6;
  keys("<Down><Esc>");
  select_by_formality();
  EXPECT_EQ(selected(), (V{3, 7}));
  EXPECT_EQ(g_store.current, 6);
}

TEST_F(SelectTest, ByModifiedAndDuplicates) {
  select_user_added();
  select_duplicates();   // clears every bit first, the hidden 7 too
  EXPECT_EQ(selected(), (V{4, 5, 6}));
  EXPECT_EQ(g_store.current, 4);
  select_modified();
  EXPECT_EQ(selected(), V{});
}

TEST_F(StoreTest, DuplicatesNeverPairAHiddenRuleWithTheOneBeforeIt) {
  // In store order: the ignored phrase, two hidden copies, a visible copy.
  ASSERT_EQ(load(class_lines({{'0', "Ignored phrases"}, {'L', "Wordy"}}) +
                 rule("so so\\0-=+isf\\Ignored.") + rule("so so\\L!-=+isf\\Hidden copy.") +
                 rule("so so\\L!-=+s\\Hidden again.") + rule("so so\\L-=+s\\Visible copy.") +
                 rule("zoo\\L-=+s\\Plain.")),
            1);
  ASSERT_EQ(rules_entry(1).flags & FLAG_HIDDEN, FLAG_HIDDEN);
  select_duplicates();
  // Only the visible copy makes a pair, with the hidden one just before it.
  EXPECT_EQ(selected(), (V{2, 3}));
  EXPECT_EQ(g_store.current, 2);
}

// ---------------------------------------------------------------------------
// Removing and restoring
// ---------------------------------------------------------------------------

TEST_F(SelectTest, RemoveMovesTheCursor) {
  struct Case {
    void (*select)();
    int current;
    int want;
  };
  const Case cases[] = {
      {select_all, 4, 5},               // to the next visible rule
      {select_all, 2, 3},
      {select_all, 6, 5},               // the last visible: back to the one before
      {select_ignored_phrases, 0, 0},   // the only one: first_selected, none left
  };
  for (const Case &c : cases) {
    restore_removed();
    select_all();
    c.select();
    g_store.changes_made = 0;
    g_store.current = c.current;
    remove_rule();
    EXPECT_EQ(g_store.current, c.want) << c.current;
    EXPECT_TRUE(rules_entry(c.current).state & STATE_REMOVED);
    EXPECT_FALSE(rules_visible(c.current));
    EXPECT_EQ(g_store.changes_made, 1);
  }
  EXPECT_EQ(visible(), V{});

  restore_removed();
  g_store.changes_made = 0;
  g_store.current = -1;
  remove_rule();
  EXPECT_EQ(g_store.changes_made, 0);
  for (int i = 0; i <= g_store.last; ++i) EXPECT_FALSE(rules_entry(i).state & STATE_REMOVED);
}

TEST_F(SelectTest, RestoreBringsBackEveryRemovedRule) {
  g_store.current = 2;
  remove_rule();
  // A duplicate kept out by No.
  RuleEntry &slot = rules_edit_slot();
  slot = rules_entry(4);
  slot.advice = pool_strdup("New copy.");
  keys("n");
  ASSERT_EQ(rules_insert(slot), 4);
  ASSERT_TRUE(rules_entry(5).state & STATE_REMOVED);

  restore_removed();
  for (int i = 0; i <= g_store.last; ++i) EXPECT_FALSE(rules_entry(i).state & STATE_REMOVED) << i;
  EXPECT_FALSE(rules_visible(2));   // selected bits are the next selection's business
  select_all();
  EXPECT_EQ(visible(), (V{0, 2, 3, 4, 5, 6, 7}));
}

// ---------------------------------------------------------------------------
// Find next
// ---------------------------------------------------------------------------

TEST_F(SelectTest, FindNextRepeatsAndStopsAtTheEnd) {
  keys("the<Enter>");
  find_next();
  EXPECT_EQ(g_store.current, 3);   // "The" in the advice
  for (int want : {4, 5, 6}) {
    keys("<Enter>");   // an empty entry repeats the search
    find_next();
    EXPECT_EQ(g_store.current, want);
  }
  keys("<Enter><F1>q");
  find_next();
  EXPECT_EQ(g_store.current, 6);
  ASSERT_EQ(seen().dumps.size(), 1u);
  EXPECT_NE(seen_row(0, 10).find("No more rules with that pattern found.  Use the <Home> key"),
            std::string::npos);
  EXPECT_NE(seen_row(0, 11).find("to return to first rule, then \"F<Enter>\" to find again."),
            std::string::npos);
  EXPECT_EQ(ui_headless_keys_left(), 0u);

  // Home and F again: from the top, still the same text.
  g_store.current = 0;
  keys("<Enter>");
  find_next();
  EXPECT_EQ(g_store.current, 3);
}

TEST_F(SelectTest, FindNextSkipsTheCurrentHiddenAndEarlierRules) {
  struct Case {
    int from;
    const char *typed;
    int want;   // -1: not found, the message shown
  };
  const Case cases[] = {
      {0, "at", 2},           // rule 0 itself is never found; 1 is hidden
      {0, "hidden", -1},      // only hidden rules have it
      {6, "repeated", -1},    // no wrap round to the top
      {-1, "at least", 0},    // no current rule: from the first
  };
  for (const Case &c : cases) {
    seen() = SeenScreens{};
    g_store.current = c.from;
    std::string script = std::string(c.typed) + "<Enter>" + (c.want < 0 ? "<F1>q" : "");
    keys(script.c_str());
    find_next();
    EXPECT_EQ(g_store.current, c.want < 0 ? c.from : c.want) << c.typed;
    EXPECT_EQ(seen().dumps.size(), c.want < 0 ? 1u : 0u) << c.typed;
    EXPECT_EQ(ui_headless_keys_left(), 0u) << c.typed;
  }
}

TEST_F(SelectTest, FindNextEscForgetsTheText) {
  keys("the<Enter>");
  find_next();
  ASSERT_EQ(g_store.current, 3);
  keys("<Esc>");
  find_next();
  EXPECT_EQ(g_store.current, 3);
  // Nothing to repeat now: no search, no message (the q stays unread).
  keys("<Enter>q");
  find_next();
  EXPECT_EQ(g_store.current, 3);
  EXPECT_EQ(ui_headless_keys_left(), 1u);
}

}  // namespace
