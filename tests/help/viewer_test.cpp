// The help viewer end to end: help_probe starts help over a caller's screen
// through the toolkit's entry points, headless, and every key wait's screen
// is read back.  The help files are written with the module's writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help_fixture.h"
#include "support/rulesmith_run.h"

namespace {

const std::string kH = "\u2550", kV = "\u2551";   // double frame
const std::string kHs = "\u2500";                 // single frame

std::string rep(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A row of the help window's text box: the line after four blanks, padded
// to 70 cells, between the frame's verticals.
std::string text_row(const std::string &line) {
  return kV + "    " + line + std::string(66 - line.size(), ' ') + kV;
}

const std::string kTopEdge = "\u2554" + rep(kH, 70) + "\u2557";
const std::string kBottomEdge = "\u255A" + rep(kH, 70) + "\u255D";
const char kScrollHint[] =
    "Use arrows, PageUp, PageDn, Home, or End key (or mouse) to scroll contents";
const char kRestored[] = "screen restored\nattr 5B markup 1 margins 2 77\nbusy 0\n";

class HelpViewer : public ::testing::Test {
 protected:
  TempDir dir;
  std::string hlp = dir.file("lx51us.hlp");

  void SetUp() override { write_file(hlp, image_of(sample_topics())); }

  RunOutcome probe(std::vector<std::string> args, const std::string &keys,
                   const std::string &file = "") {
    RunSpec spec;
    args.insert(args.begin(), file.empty() ? hlp : file);
    spec.args = args;
    spec.keys = keys;
    return run_rulesmith_headless(HELP_PROBE, dir.path, spec);
  }
};

// The title row of a help window: the title from column 7, the button
// centred on column 64.
void expect_title(const HeadlessScreen &s, const std::string &title) {
  EXPECT_EQ(s.cells(1, 3, 4), kV + "   ");
  EXPECT_EQ(s.cells(1, 7, static_cast<int>(title.size())), title);
  EXPECT_EQ(s.attrs(1, 7, static_cast<int>(title.size())), std::string(title.size(), 'b'));
  EXPECT_EQ(s.cells(1, 57, 18), "<Esc: Quit help> " + kV);
}

TEST_F(HelpViewer, ReplyOpensItsTextAtOnceWithFrameShadowAndHint) {
  RunOutcome r = probe({"show", "Reply", ""}, "<Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 2u);   // one key wait, then the end
  const HeadlessScreen &s = r.screens[0];
  EXPECT_FALSE(s.shows("Rule Classes...")) << s.dump();   // no help menu

  EXPECT_EQ(s.cells(0, 3, 72), kTopEdge);
  expect_title(s, "Help: Reply");
  EXPECT_EQ(s.attrs(1, 3, 4), "bNNN");   // h reads back as N (same byte)
  EXPECT_EQ(s.attrs(1, 57, 16), "m" + std::string(14, 'M') + "m");
  EXPECT_EQ(s.cells(2, 3, 72), kTopEdge);
  EXPECT_EQ(s.cells(3, 3, 72), text_row("Answer with one of the keys shown."));
  EXPECT_EQ(s.cells(4, 3, 72), text_row("Esc closes a message box."));
  EXPECT_EQ(s.cells(5, 3, 72), text_row("A tilde ~ and ~~ show as they are."));
  EXPECT_EQ(s.cells(6, 3, 72), kBottomEdge);   // a box just big enough
  EXPECT_EQ(s.attrs(6, 3, 72), std::string(72, 'b'));
  EXPECT_EQ(s.attrs(3, 4, 70), std::string(70, 'N'));

  // The shadow: two columns on the right from row 1, one row below from
  // column 4, as blanks.
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(s.attrs(row, 75, 2), "XX") << row;
  EXPECT_EQ(s.attrs(7, 4, 73), std::string(73, 'X'));
  EXPECT_EQ(s.cells(7, 4, 73), std::string(73, ' '));
  EXPECT_NE(s.attrs(7, 3, 1), "X");
  EXPECT_NE(s.attrs(0, 75, 1), "X");

  EXPECT_EQ(s.cells(23, 0, 80), std::string(80, ' '));
  EXPECT_EQ(s.attrs(23, 0, 80), std::string(80, 'M'));
  EXPECT_EQ(s.cells(24, 0, 80), "  " + std::string(kScrollHint) + "    ");
  EXPECT_EQ(s.attrs(24, 2, 74), std::string(74, 'm'));

  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, TwoTopicsOpenTheMenuAboveTheCategoriesAndEscRestoresAll) {
  RunOutcome r = probe({"show", "Rulesmith Main Screen", "Rulesmith Menu Bar"}, "<Down><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 3u);
  const HeadlessScreen &s = r.screens[0];
  // Width 21 (the longest topic): the box spans columns 51-75, rows 1-9.
  EXPECT_EQ(s.cells(1, 51, 25), "\u250C" + rep(kHs, 23) + "\u2510");
  EXPECT_EQ(s.cells(9, 51, 25), "\u2514" + rep(kHs, 23) + "\u2518");
  const char *labels[] = {"Rulesmith Main Screen", "Rulesmith Menu Bar", "Rule Classes...",
                          "Commands...", "Word Processor...", "Writing...", "Glossary..."};
  for (int i = 0; i < 7; ++i) {
    const std::string l = labels[i];
    EXPECT_EQ(s.cells(2 + i, 51, 25), "\u2502 " + l + std::string(21 - l.size(), ' ') + " \u2502")
        << i;
  }
  EXPECT_EQ(s.attrs(2, 52, 23), "M" + std::string(21, 'S') + "M");
  EXPECT_EQ(s.attrs(3, 52, 23), std::string(23, 'M'));
  for (int row = 2; row <= 9; ++row) EXPECT_EQ(s.attrs(row, 76, 2), "XX") << row;
  EXPECT_EQ(s.attrs(10, 53, 25), std::string(25, 'X'));
  EXPECT_EQ(s.cells(23, 4, 66),
            "Use arrow keys to highlight item, <Enter> to select, <Esc> to exit");
  EXPECT_EQ(s.cells(24, 4, 28), "Show help for selected topic");

  // Each item's help line while it is highlighted.
  EXPECT_EQ(r.screens[1].cells(24, 4, 29), "Show help for selected topic ");
  EXPECT_EQ(r.screens[1].attrs(3, 53, 21), std::string(21, 'S'));

  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, CategoryHelpLinesAndAShortTopicNeedNoWiderMenu) {
  RunOutcome r = probe({"topics", "Reply", "Forty"}, "<Down><Down><Down><Down><Down><Down><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  // Width 20 at the least: the box starts at column 52.
  EXPECT_EQ(r.screens[0].cells(2, 52, 3), "\u2502 R");
  const char *lines[] = {
      "Show help for selected topic",
      "Access to a list of all topics related to grammar, mechanics, or style",
      "Access to a list of all topics related to Lexavo commands or interface",
      "Access to a list of all topics related to word processors",
      "Access to a list of topics related to general writing advice",
      "Access to a glossary of word definitions"};
  for (int i = 0; i < 6; ++i) {
    const std::string want = lines[i];
    EXPECT_EQ(r.screens[1 + i].cells(24, 4, static_cast<int>(want.size())), want) << i;
  }
  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, CategoryListJumpsToSubheadingsAndRemembersItsPlace) {
  // Rule Classes..., then "-" twice, Enter, Esc back to the list, Esc to
  // the menu, Esc out.
  RunOutcome r =
      probe({"show", "Rulesmith Main Screen", "Rulesmith Menu Bar"},
            "<Down><Down><Enter>--<Enter><Esc><Esc><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 10u);
  const HeadlessScreen &list = r.screens[3];
  // The panel: rows 0-22, columns 17-77, with its two buttons.
  EXPECT_EQ(list.cells(0, 17, 61), "\u2554" + rep(kH, 59) + "\u2557");
  EXPECT_EQ(list.cells(22, 17, 61), "\u255A" + rep(kH, 59) + "\u255D");
  EXPECT_EQ(list.cells(10, 62, 11), "<Enter: OK>");
  EXPECT_EQ(list.cells(15, 61, 13), "<Esc: CANCEL>");
  // The list box at (1, 21): entries from column 23, the heading first.
  const char *names[] = {"Rule Classes...", "Agreement", "-Mechanics", "Commas", "-Style",
                         "Wordiness"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(list.cells(2 + i, 23, 15).find(names[i]), 0u) << i;
  EXPECT_EQ(list.cells(8, 23, 15), std::string(15, ' '));
  EXPECT_EQ(list.attrs(2, 23, 15), std::string(15, 'S'));
  EXPECT_EQ(list.cells(24, 4, 57), "Select help topic, Press \"-\" to jump to major subheadings");
  EXPECT_EQ(list.attrs(24, 4, 57), std::string(57, 'm'));

  EXPECT_EQ(r.screens[4].attrs(4, 23, 10), std::string(10, 'S'));   // -Mechanics
  EXPECT_EQ(r.screens[5].attrs(6, 23, 6), std::string(6, 'S'));     // -Style
  expect_title(r.screens[6], "Help: -Style");
  EXPECT_EQ(r.screens[6].cells(3, 3, 72), text_row("Tone and register."));
  // Back in the list on the same entry, then back in the menu on the
  // category.
  EXPECT_EQ(r.screens[7].attrs(6, 23, 6), std::string(6, 'S'));
  EXPECT_EQ(r.screens[7].cells(10, 62, 11), "<Enter: OK>");
  EXPECT_EQ(r.screens[8].attrs(4, 53, 21), std::string(21, 'S'));
  EXPECT_FALSE(r.screens[8].shows("Enter: OK"));
  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, GlossaryTermIsTitledDefineAndLookedUpAmongTheTerms) {
  // Up from the first item wraps to Glossary...; its list holds the
  // heading and the two terms.
  RunOutcome r = probe({"show", "Rulesmith Main Screen", "Rulesmith Menu Bar"},
                       "<Up><Enter><Down><Down><Enter><Esc><Esc><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  const HeadlessScreen &list = r.screens[2];
  EXPECT_EQ(list.cells(2, 23, 11), "Glossary...");
  EXPECT_EQ(list.cells(3, 23, 5), "Token");
  EXPECT_EQ(list.cells(4, 23, 7), "Pattern");
  const HeadlessScreen &text = r.screens[5];
  expect_title(text, "Define: Pattern");
  EXPECT_FALSE(text.shows("Help: ")) << text.dump();
  EXPECT_EQ(text.cells(3, 3, 72), text_row("Glossary pattern: the tokens a rule matches."));
  EXPECT_EQ(r.out, kRestored);

  // The same name outside the glossary finds the first topic of that name.
  RunOutcome plain = probe({"show", "pattern.", ""}, "<Esc>");
  EXPECT_EQ(plain.screens.at(0).cells(3, 3, 72),
            text_row("Command pattern: the Edit menu changes it."));
  expect_title(plain.screens[0], "Help: pattern.");
}

TEST_F(HelpViewer, NineteenLinesFitWithoutMoreMarks) {
  RunOutcome r = probe({"show", "Nineteen", ""}, "<End><PgDn><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  for (int k = 0; k < 3; ++k) {
    const HeadlessScreen &s = r.screens[k];
    EXPECT_EQ(s.cells(2, 3, 72), kTopEdge) << k;
    EXPECT_EQ(s.cells(3, 3, 72), text_row("Line 01")) << k;
    EXPECT_EQ(s.cells(21, 3, 72), text_row("Line 19")) << k;
    EXPECT_EQ(s.cells(22, 3, 72), kBottomEdge) << k;
  }
  EXPECT_EQ(r.screens[0].attrs(23, 4, 73), std::string(73, 'X'));   // shadow on row 23
  EXPECT_EQ(r.screens[0].attrs(23, 0, 4), "MMMM");
}

TEST_F(HelpViewer, FortyLinesScrollWithMoreMarksPgDnByEighteenAndEnd) {
  const std::string down = " v MORE v ", up = " ^ MORE ^ ";
  RunOutcome r = probe({"show", "Forty", ""}, "<PgDn><PgDn><Home><End><Up><Down><PgUp><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 9u);
  struct Step {
    int first_line;   // line shown on row 3
    bool up, down;    // marks
  } steps[] = {{1, false, true},  {19, true, true}, {22, true, false}, {1, false, true},
               {22, true, false}, {21, true, true}, {22, true, false}, {4, true, true}};
  for (int k = 0; k < 8; ++k) {
    const HeadlessScreen &s = r.screens[k];
    char want[16];
    std::snprintf(want, sizeof want, "Row %02d", steps[k].first_line);
    EXPECT_EQ(s.cells(3, 3, 72), text_row(want)) << k;
    std::snprintf(want, sizeof want, "Row %02d", steps[k].first_line + 18);
    EXPECT_EQ(s.cells(21, 3, 72), text_row(want)) << k;
    EXPECT_EQ(s.cells(2, 3, 72),
              steps[k].up ? "\u2554" + rep(kH, 27) + up + rep(kH, 33) + "\u2557" : kTopEdge)
        << k;
    EXPECT_EQ(s.cells(22, 3, 72),
              steps[k].down ? "\u255A" + rep(kH, 27) + down + rep(kH, 33) + "\u255D"
                            : kBottomEdge)
        << k;
  }
  EXPECT_EQ(r.screens[1].attrs(22, 31, 10), std::string(10, 'N'));   // the marks in h
  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, OneLineDownFromTheTopShowsTheUpperMark) {
  // The upper mark stands for every line above the window, the first one too.
  const std::string up = "\u2554" + rep(kH, 27) + " ^ MORE ^ " + rep(kH, 33) + "\u2557";
  RunOutcome r = probe({"show", "Forty", ""}, "<Down><Up><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 4u);
  const struct {
    const char *first_row;
    bool up;
  } steps[] = {{"Row 01", false}, {"Row 02", true}, {"Row 01", false}};
  for (int k = 0; k < 3; ++k) {
    const HeadlessScreen &s = r.screens[static_cast<std::size_t>(k)];
    EXPECT_EQ(s.cells(3, 3, 72), text_row(steps[k].first_row)) << k;
    EXPECT_EQ(s.cells(2, 3, 72), steps[k].up ? up : kTopEdge) << k;
  }
}

TEST_F(HelpViewer, F1ClosesTheTextAndNeverStartsHelpAgain) {
  // In the window F1 closes it: one key wait, then help is over.
  RunOutcome once = probe({"show", "Reply", ""}, "<F1>");
  EXPECT_EQ(once.screens.size(), 2u);
  EXPECT_EQ(once.out, kRestored);

  // In the menu F1 is ignored the first time and asks for nested help
  // afterwards, which help ignores: the same menu waits again.
  RunOutcome r = probe({"show", "Rulesmith Main Screen", "Rulesmith Menu Bar"},
                       "<F1><Down><Enter><F1><F1><Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 7u);
  expect_title(r.screens[3], "Help: Rulesmith Menu Bar");
  for (int k : {0, 1, 4, 5}) {
    EXPECT_FALSE(r.screens[k].shows("Help: ")) << k;
    EXPECT_EQ(r.screens[k].cells(2, 53, 21), "Rulesmith Main Screen") << k;
  }
  EXPECT_EQ(r.screens[4].attrs(3, 53, 21), std::string(21, 'S'));
  EXPECT_EQ(r.screens[5].attrs(3, 53, 21), std::string(21, 'S'));
  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, MissingTopicSaysSoAndTheCallerScreenReturns) {
  RunOutcome r = probe({"show", "No such topic...", ""}, "<Esc>");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 2u);
  const HeadlessScreen &s = r.screens[0];
  EXPECT_NE(s.cells(10, 3, 74).find("Sorry, help not available for"), std::string::npos);
  EXPECT_NE(s.cells(11, 3, 74).find("No such topic "), std::string::npos);   // dots dropped
  EXPECT_EQ(s.cells(11, 3, 74).find("No such topic."), std::string::npos);
  EXPECT_EQ(s.attrs(10, 3, 74), std::string(74, 'S'));   // E reads back as S (same byte)
  EXPECT_EQ(r.out, kRestored);
}

TEST_F(HelpViewer, MissingFileIsReportedAtStartAndAgainAtEachRequest) {
  const std::string gone = dir.file("gone.hlp");
  RunOutcome r = probe({"show", "Reply", ""}, "<Esc><Esc><Esc>", gone);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.screens.size(), 4u);
  EXPECT_TRUE(r.screens[0].shows("Unable to find or read help file " + gone));
  EXPECT_TRUE(r.screens[0].shows("Help will not be available."));
  EXPECT_TRUE(r.screens[1].shows("Unable to read help file:"));
  EXPECT_TRUE(r.screens[1].shows(gone));
  EXPECT_TRUE(r.screens[2].shows("Sorry, help not available for"));
  EXPECT_EQ(r.screens[2].cells(11, 36, 7), " Reply ");
  EXPECT_EQ(r.out, kRestored);

  // A category cannot be loaded either: its message, then the menu again.
  RunOutcome c = probe({"show", "Reply", "Forty"}, "<Esc><Down><Down><Enter><Esc><Esc>", gone);
  ASSERT_EQ(c.status, 0) << c.err;
  ASSERT_EQ(c.screens.size(), 7u);
  EXPECT_TRUE(c.screens[4].shows("Unable to access help file:"));
  EXPECT_TRUE(c.screens[4].shows(gone));
  // The menu again, on Rule Classes...; its box is as wide as its longest
  // label (17), although its column allows for 20.
  EXPECT_EQ(c.screens[5].attrs(4, 53, 20), "M" + std::string(17, 'S') + "MM");
  EXPECT_EQ(c.out, kRestored);
}

}  // namespace
