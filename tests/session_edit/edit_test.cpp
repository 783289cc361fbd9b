// The rule item editor and adding rules, in-process on a small store:
// the editing screen, the item keys, the class and formality pickers,
// accepting (with validation) and abandoning, and add_rule.
#include <string>
#include <vector>

#include "edit_fixture.h"

namespace {

const std::vector<FixtureRule> kRules = {
    {"at least", 'L', "is", "Use at least."},
    {"the the", '5', "!", "Repeated word."},
    {"very unique", 'L', "-f", "Unique is absolute."},
};
const std::vector<std::pair<char, const char *>> kClasses = {
    {'0', "Ignored phrases"}, {'5', "Grammar"}, {'L', "Wordy"}};

class EditorTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    load(kRules, kClasses);
  }
  // The shot taken by F1 in the editor's own key loop.
  const Shot &editor_shot(std::size_t k) {
    EXPECT_LT(k, shots.size());
    EXPECT_EQ(shots.at(k).topics, (std::vector<std::string>{"Editing rule items", ""}));
    return shots.at(k);
  }
};

}  // namespace

TEST_F(EditorTest, EditingScreenAndItemCursor) {
  // F1, Down, F1, Up twice (wrapping to Formality), F1, then Esc: nothing
  // was edited, so Esc leaves at once.
  keys("<F1><Down><F1><Up><Up><F1><Esc>");
  EXPECT_EQ(edit_rule(0), 0);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  ASSERT_EQ(shots.size(), 3u);

  const Shot &s = editor_shot(0);
  // The menu bar is covered, with only the help key left on it.
  EXPECT_EQ(s.rows[0], std::string(68, ' ') + "F1=Help     ");
  EXPECT_TRUE(attr_is(s, 0, 0, 68, 'M'));
  EXPECT_TRUE(attr_is(s, 0, 68, 2, 'm'));
  EXPECT_TRUE(attr_is(s, 0, 70, 9, 'M'));
  for (int r = 1; r <= 12; ++r) {
    if (r == 5) continue;
    EXPECT_EQ(trim(s.rows[r]), "") << r;
  }
  EXPECT_EQ(s.rows[5].substr(28, 22), "Select an item to edit");
  EXPECT_TRUE(attr_is(s, 5, 28, 22, 'H'));
  EXPECT_EQ(s.rows[23].substr(51, 20), "<Esc>: Abandon edits");
  EXPECT_TRUE(attr_is(s, 23, 51, 5, 'm'));
  EXPECT_EQ(s.rows[24].substr(7, 63),
            "Up/Down: Select item   <Enter>: Edit item   <F10>: Accept edits");
  EXPECT_TRUE(attr_is(s, 24, 7, 7, 'm'));
  EXPECT_TRUE(attr_is(s, 24, 14, 16, 'M'));
  // The panel shows the rule, its first label highlighted.
  EXPECT_EQ(s.rows[14].substr(2, 8), "Pattern:");
  EXPECT_TRUE(attr_is(s, 14, 2, 8, 'H'));
  EXPECT_EQ(s.rows[14].substr(11, 8), "at least");
  EXPECT_EQ(s.rows[16].substr(11, 13), "Use at least.");
  EXPECT_EQ(s.rows[20].substr(14, 5), "Wordy");
  EXPECT_TRUE(attr_is(s, 16, 2, 7, 'L'));

  // Down: Advice highlighted, Pattern back to L.
  const Shot &d = editor_shot(1);
  EXPECT_TRUE(attr_is(d, 14, 2, 8, 'L'));
  EXPECT_TRUE(attr_is(d, 16, 2, 7, 'H'));
  // Up, Up from Advice: Pattern, then round to Formality.
  const Shot &w = editor_shot(2);
  EXPECT_TRUE(attr_is(w, 14, 2, 8, 'L'));
  EXPECT_TRUE(attr_is(w, 16, 2, 7, 'L'));
  EXPECT_TRUE(attr_is(w, 21, 2, 10, 'H'));
  EXPECT_EQ(g_store.changes_made, 0);
}

TEST_F(EditorTest, OtherKeysBeepAndHelpKeysAskForHelp) {
  keys("x?h<Ctrl-G><Esc>");
  EXPECT_EQ(edit_rule(0), 0);
  EXPECT_EQ(ui_headless_beeps(), 1);
  ASSERT_EQ(shots.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) editor_shot(k);
}

TEST_F(EditorTest, PatternEditedNormalisedAndStored) {
  // Enter on the pattern, type in front of it, leave the text editor with
  // F10, accept with F10.
  keys("<Enter>Quite,  <F10><F10>");
  EXPECT_EQ(edit_rule(0), 1);
  const RuleEntry &r = rules_entry(0);
  EXPECT_STREQ(r.pattern, "quite , at least");   // longer: a new copy
  EXPECT_STREQ(r.advice, "Use at least.");
  EXPECT_EQ(r.cls, 'L');
  EXPECT_EQ(r.flags, 0x73);
  EXPECT_TRUE(r.state & STATE_MODIFIED);
  EXPECT_EQ(g_store.changes_made, 1);
  EXPECT_EQ(g_store.last, 2);   // the rule keeps its place

  // A shorter text is written over the old one.
  const char *old = rules_entry(2).pattern;
  keys("<Enter><Del><Del><Del><Del><Del><F10><F10>");
  EXPECT_EQ(edit_rule(2), 1);
  EXPECT_EQ(rules_entry(2).pattern, old);
  EXPECT_STREQ(old, "unique");
}

TEST_F(EditorTest, ClassAndFormality) {
  // Class: 'G' jumps to "Grammar" (class '5'); formality: "Standard".
  keys("<Down><Down><Enter>G<Enter><Enter><Down><Down><Down><Down><Enter><F10>");
  EXPECT_EQ(edit_rule(2), 1);
  const RuleEntry &r = rules_entry(2);
  EXPECT_EQ(r.cls, '5');
  // Only the formality bits change: the '-' mark stays, user-added and
  // hidden stay clear.
  EXPECT_EQ(r.flags, FLAG_MINUS | FLAG_STANDARD);

  // On a hidden rule, Esc in both pickers changes nothing.
  keys("<Down><Down><Enter><Esc><Enter><Esc><F10>");
  EXPECT_EQ(edit_rule(1), 1);
  EXPECT_EQ(rules_entry(1).cls, '5');
  EXPECT_EQ(rules_entry(1).flags, 0x7F);
}

TEST_F(EditorTest, FormalityDialog) {
  // F1 inside the list shows its help topics; the screen then shows the
  // whole dialog.
  keys("<Up><Enter><F1><Esc><Esc>y");
  EXPECT_EQ(edit_rule(0), 0);
  ASSERT_EQ(shots.size(), 1u);
  const Shot &s = shots[0];
  EXPECT_EQ(s.topics, (std::vector<std::string>{"Levels of Formality", "Using List Boxes"}));
  EXPECT_EQ(trim(s.rows[1].substr(1, 78)), "Select Levels of Formality");
  EXPECT_TRUE(attr_is(s, 1, 38 - 13, 26, 'm'));
  const char *lines[] = {"Select levels of formality that", "this rule will apply to. NOTE:",
                         "Informal+Standard+Formal will",   "match for all levels of",
                         "formality as set in Lexavo.",     "Standard rules will match only",
                         "when Standard formality is set.", "",
                         "Press <Enter> for the default."};
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(trim(s.rows[4 + k].substr(39, 39)), lines[k]) << k;
  for (int k = 0; k < kFormalityChoices; ++k)
    EXPECT_EQ(trim(s.rows[4 + k].substr(4, 25)), kFormalityText[k]) << k;
}

TEST_F(EditorTest, AbandonAsksOnlyAfterAnEdit) {
  // After an edit Esc asks; No goes on, Yes abandons: the rule is untouched.
  keys("<Enter>zz<F10><Esc><F1>n<Esc>y");
  EXPECT_EQ(edit_rule(0), 0);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(trim(shots[0].rows[11].substr(3, 74)), "Are you sure you want to abandon the changes?");
  EXPECT_STREQ(rules_entry(0).pattern, "at least");
  EXPECT_EQ(rules_entry(0).state & STATE_MODIFIED, 0);
  EXPECT_EQ(g_store.changes_made, 0);
}

TEST_F(EditorTest, InvalidEditKeepsTheEditorOpen) {
  // An advice with '[' is refused on F10; the editor goes on at the pattern.
  keys("<Down><Enter>[<F10><F10><F1><Esc><F1><Esc>y");
  EXPECT_EQ(edit_rule(0), 0);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(line1(shots[0]), "Invalid advice. You may not use");
  const Shot &after = editor_shot(1);
  EXPECT_TRUE(attr_is(after, 14, 2, 8, 'H'));
  EXPECT_TRUE(attr_is(after, 16, 2, 7, 'L'));
  EXPECT_STREQ(rules_entry(0).advice, "Use at least.");
}

TEST_F(EditTest, TooLongTextsAreNotEdited) {
  const std::string p300 = "a" + std::string(299, 'b'), a300(300, 'x');
  load({{p300.c_str(), 'L', "", "ok"}, {"fine", 'L', "", a300.c_str()}});
  keys("<F1><Esc><F1><Esc>");
  EXPECT_EQ(edit_rule(0), 0);
  EXPECT_EQ(edit_rule(1), 0);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(line1(shots[0]), "Rule is too long to edit");
  EXPECT_EQ(line1(shots[1]), "Advice is too long to edit");
  EXPECT_EQ(std::string(rules_entry(0).pattern), p300);
}

TEST_F(EditorTest, NoCurrentRule) {
  EXPECT_EQ(edit_rule(-1), 0);
  g_store.current = -1;
  EXPECT_EQ(add_rule(), 0);
  EXPECT_EQ(ui_headless_reads(), 0);
  EXPECT_EQ(g_store.last, 2);
}

// ---------------------------------------------------------------------------
// Adding rules
// ---------------------------------------------------------------------------

TEST_F(EditorTest, AddRuleNormalisedAndInsertedInOrder) {
  keys("<Enter>  Its   THE  <F10><Enter>Its or it's.<F10><F10>");
  EXPECT_EQ(add_rule(), 1);
  EXPECT_EQ(store_lines(), (std::vector<std::string>{
                               "at least\\L-=+is\\Use at least.",
                               "its the\\L:-=+isf\\Its or it's.",
                               "the the\\5!-=+isf\\Repeated word.",
                               "very unique\\L-f\\Unique is absolute.",
                           }));
  EXPECT_EQ(g_store.current, 1);
  EXPECT_EQ(rules_entry(1).state, STATE_SELECTED | STATE_MODIFIED);
  EXPECT_EQ(g_store.changes_made, 1);
  // The store's texts are its own, not the edit buffers.
  EXPECT_NE(rules_entry(1).pattern, g_store.pattern_buf.data());
  EXPECT_NE(rules_entry(1).advice, g_store.advice_buf.data());
}

TEST_F(EditorTest, AddRuleAbandoned) {
  // Esc at once adds nothing and asks nothing.
  keys("<Esc>");
  EXPECT_EQ(add_rule(), 0);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  EXPECT_EQ(g_store.last, 2);
  EXPECT_EQ(g_store.changes_made, 0);
}

TEST_F(EditorTest, AddDuplicateAsksOnceAndKeepsTheNewCopy) {
  keys("<Enter>at least<F10><Enter>Say at least.<F10><F10>n");
  EXPECT_EQ(add_rule(), 1);
  keys("<Enter>at least<F10><Enter>Third.<F10><F10>");
  EXPECT_EQ(add_rule(), 1);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
  EXPECT_EQ(store_lines(), (std::vector<std::string>{
                               "at least\\L:-=+isf\\Third.",
                               "-at least\\L:-=+isf\\Say at least.",
                               "-at least\\L-=+is\\Use at least.",
                               "the the\\5!-=+isf\\Repeated word.",
                               "very unique\\L-f\\Unique is absolute.",
                           }));
}

TEST_F(EditTest, AddRuleToAFullTable) {
  std::vector<std::string> patterns;
  for (int i = 0; i < kMaxRules; ++i) patterns.push_back("w" + std::to_string(10000 + i));
  std::vector<FixtureRule> rules;
  for (const std::string &p : patterns) rules.push_back({p.c_str(), 'L', "", "x"});
  load(rules);
  ASSERT_EQ(g_store.last, kMaxRules - 1);
  keys("<F1><Esc>");
  EXPECT_EQ(add_rule(), 0);
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(line1(shots[0]), "Out of room to add new rules. Please exit from the");
  EXPECT_EQ(line2(shots[0]), "Rulesmith, then run it again before adding more rules.");
  EXPECT_EQ(g_store.last, kMaxRules - 1);
}
