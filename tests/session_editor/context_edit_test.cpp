// The context line editor in the headless backend, set up as the rule
// editor calls it: a 300-byte buffer, window rows 6-8 and columns 2-77, the
// mode indicator at row 0, column 21.  Messages are read through F1 inside
// the message box, which reaches the recording help fake with the box on
// screen.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "session/session.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

// ---------------------------------------------------------------------------
// The help fake
// ---------------------------------------------------------------------------

// One help call and the screen at that moment.
struct HelpShot {
  std::string topic1, topic2;                   // as given
  std::array<std::string, kScreenRows> chars;   // code page 437 bytes
  std::array<std::string, kScreenRows> letters; // attribute letters
  int cursor_row = 0, cursor_col = 0, cursor_visible = 0;  // visible cursor
};

std::vector<HelpShot> g_help;   // every call of the current test
bool g_scribble = false;        // the fake also spoils the status rows

void fake_show(const char *t1, const char *t2) {
  HelpShot s;
  s.topic1 = t1 ? t1 : "(null)";
  s.topic2 = t2 ? t2 : "(null)";
  for (int r = 0; r < kScreenRows; ++r) {
    s.chars[r] = ui_row_chars(r);
    s.letters[r] = ui_row_letters(r);
  }
  ui_headless_cursor(s.cursor_row, s.cursor_col, s.cursor_visible);
  g_help.push_back(s);
  if (g_scribble) {
    // A viewer that leaves the status rows and the output state changed.
    for (int r = kBottomRow - 1; r <= kBottomRow; ++r)
      for (int c = 0; c < kScreenCols; ++c) scr_write_cell(r, c, 0x5A, '#');
    scr_set_attr(0x21);
    scr_set_margins(10, 20);
    scr_set_markup(0);
  }
}

int fake_topics(const char *const *) { return 0; }

// ---------------------------------------------------------------------------
// Texts and the fixture
// ---------------------------------------------------------------------------

const std::string kEnd1 = "You are at the end of the context.";
const std::string kEnd2 = "There's nothing here to change.";
const std::string kNoRoom = "No room to add more text.";
const std::string kCtl1 = "The editor doesn't allow you to insert";
const std::string kCtl2 = "control or special format characters.";

constexpr int kTop = 6, kLeft = 2, kCols = 76;

std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// n letters a, b, c, ... z, a, ...: every column distinguishable.
std::string letters(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

// A row of the window (0..2) as it shows: 76 cells.
std::string window_row(int r) { return ui_row_chars(kTop + r).substr(kLeft, kCols); }

// What a window row should hold: text, then blanks to the right edge.
std::string padded(const std::string &text) { return text + rep(' ', kCols - static_cast<int>(text.size())); }

// Where the message box shows a text line: does row hold it?
bool shows(const std::string &row, const std::string &text) { return row.find(text) != std::string::npos; }

class ContextEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessOptions o;
    o.extra_reads = 5;
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
    scr_clear();
    ui_set_help_hooks(fake_show, fake_topics);
    g_help.clear();
    g_scribble = false;
  }
  void TearDown() override { ui_set_help_hooks(nullptr, nullptr); }

  // The request of the rule editor over a fresh heap buffer of exactly
  // capacity bytes, so that any write past it is caught by the sanitizer.
  EditRequest request(const std::string &initial, int capacity = 300) {
    buf_ = std::make_unique<char[]>(static_cast<std::size_t>(capacity));
    std::memset(buf_.get(), '?', static_cast<std::size_t>(capacity));
    std::memcpy(buf_.get(), initial.data(), initial.size());
    if (initial.size() < static_cast<std::size_t>(capacity)) buf_[initial.size()] = '\0';
    EditRequest r;
    r.text = buf_.get();
    r.capacity = capacity;
    r.top = 6;
    r.left = 2;
    r.bottom = 8;
    r.right = 77;
    r.title = "Editing pattern";
    r.mode_row = 0;
    r.mode_col = 21;
    return r;
  }

  int run(const EditRequest &r, const std::string &script) {
    EXPECT_EQ(ui_headless_push_keys(script), 0) << script;
    const int result = context_edit(r);
    EXPECT_EQ(ui_headless_keys_left(), 0u) << "keys not read: " << script;
    return result;
  }
  int run(const std::string &initial, const std::string &script) {
    return run(request(initial), script);
  }

  std::string text() const { return buf_.get(); }

  // The visible cursor as (row, column).
  static std::pair<int, int> cursor() {
    int row = 0, col = 0, visible = 0;
    ui_headless_cursor(row, col, visible);
    return {row, col};
  }

  std::unique_ptr<char[]> buf_;
};

// n presses of a key, in the script notation.
std::string times(int n, const std::string &k) {
  std::string s;
  for (int i = 0; i < n; ++i) s += k;
  return s;
}

// ---------------------------------------------------------------------------
// Screen and ending
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, DrawsFrameHintModeAndText) {
  EXPECT_EQ(run("hello world", "<F1><F10>"), key::F10);

  ASSERT_EQ(g_help.size(), 1u);
  const HelpShot &s = g_help[0];
  // Double frame in B around rows 5-9, columns 0-79.
  EXPECT_EQ(s.chars[5], "\xC9" + rep('\xCD', 78) + "\xBB");
  EXPECT_EQ(s.chars[9], "\xC8" + rep('\xCD', 78) + "\xBC");
  for (int r = 6; r <= 8; ++r) {
    EXPECT_EQ(s.chars[r][0], '\xBA');
    EXPECT_EQ(s.chars[r][79], '\xBA');
    EXPECT_EQ(s.letters[r][0], 'B');
    EXPECT_EQ(s.letters[r][79], 'B');
  }
  EXPECT_EQ(s.letters[5], rep('B', 80));
  EXPECT_EQ(s.letters[9], rep('B', 80));
  // The text in N from column 2; the rest of the window blank in N.
  EXPECT_EQ(s.chars[6].substr(2, 76), padded("hello world"));
  for (int r = 6; r <= 8; ++r) EXPECT_EQ(s.letters[r].substr(2, 76), rep('N', 76));
  EXPECT_EQ(s.chars[7].substr(2, 76), rep(' ', 76));
  // The help hint and the mode indicator on row 0.
  EXPECT_EQ(s.chars[0].substr(68, 11), "F1=Help    ");
  EXPECT_EQ(s.letters[0].substr(68, 11), "mmMMMMMMMMM");
  EXPECT_EQ(s.chars[0].substr(21, 10), " <INSERT> ");
  EXPECT_EQ(s.letters[0].substr(21, 10), rep('H', 10));
  // The cursor waits on the first character.
  EXPECT_EQ(s.cursor_visible, 1);
  EXPECT_EQ(s.cursor_row, 6);
  EXPECT_EQ(s.cursor_col, 2);
  EXPECT_EQ(text(), "hello world");
}

TEST_F(ContextEditTest, EndingKeysAreReturnedAndTheTypedTextStays) {
  struct Case {
    const char *keys;
    int result;
  };
  const Case cases[] = {
      {"ab<F10>", 0x4400},      {"ab<Esc>", 27},          {"ab<F2>", 0x3C00},
      {"ab<Ctrl-PgDn>", 0x7600}, {"a<Enter>b<F10>", 0x4400},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    EXPECT_EQ(run("xyz", c.keys), c.result);
    EXPECT_EQ(text(), "abxyz");
    EXPECT_EQ(window_row(0), padded("abxyz"));
    EXPECT_EQ(cursor(), std::make_pair(6, 4));
  }
}

// ---------------------------------------------------------------------------
// Typing: capacity, '\', overtype, TAB, control characters
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, The299thCharacterFitsThe300thDoesNot) {
  const std::string start = rep('w', 298);
  EXPECT_EQ(run(start, "XY<F1>z<F10>"), key::F10);

  EXPECT_EQ(text(), "X" + start);
  EXPECT_EQ(buf_[299], '\0');
  ASSERT_EQ(g_help.size(), 1u);
  EXPECT_EQ(g_help[0].topic1, "Reply");
  EXPECT_TRUE(shows(g_help[0].chars[10], kNoRoom)) << g_help[0].chars[10];
  EXPECT_EQ(g_help[0].chars[11].substr(4, 72), rep(' ', 72));
  // 'X' went in and shows; 'Y' did not.
  EXPECT_EQ(window_row(0), "X" + rep('w', 75));
}

TEST_F(ContextEditTest, FullTextTakesNoTabEither) {
  const std::string start = rep('w', 299);
  EXPECT_EQ(run(start, "<Tab><F1>z<F10>"), key::F10);
  EXPECT_EQ(text(), start);
  ASSERT_EQ(g_help.size(), 1u);
  EXPECT_TRUE(shows(g_help[0].chars[10], kNoRoom));
}

TEST_F(ContextEditTest, TextWithoutTerminatorIsCutToTheBuffer) {
  // A caller's buffer filled to the last byte: nothing past it is read or
  // written, and the text comes back terminated inside it.
  EditRequest r = request(rep('q', 300));
  EXPECT_EQ(run(r, "<F10>"), key::F10);
  EXPECT_EQ(text(), rep('q', 299));
}

TEST_F(ContextEditTest, BackslashIsIgnoredInBothModes) {
  struct Case {
    const char *keys;
    const char *want;
  };
  const Case cases[] = {
      {"a\\b<F10>", "abxy"},
      {"<Ins>\\Q<F10>", "Qy"},
      {"<End>\\<F10>", "xy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    // A message box would have eaten the F10: the result proves none came.
    EXPECT_EQ(run("xy", c.keys), key::F10);
    EXPECT_EQ(text(), c.want);
    EXPECT_EQ(window_row(0), padded(c.want));
    EXPECT_TRUE(g_help.empty());
    EXPECT_EQ(ui_headless_beeps(), 0);
  }
}

TEST_F(ContextEditTest, OvertypeReplacesInsertsTabsAndStopsAtTheEnd) {
  EXPECT_EQ(run("abc", "<Ins>XY<Tab><F1><End>Q<F1>x<Ctrl-O>W<F10>"), key::F10);

  ASSERT_EQ(g_help.size(), 2u);
  // In overtype mode: the indicator, and the TAB inserted, not replacing.
  const HelpShot &editing = g_help[0];
  EXPECT_EQ(editing.topic1, "Editing pattern");
  EXPECT_EQ(editing.chars[0].substr(21, 10), "<OVERTYPE>");
  EXPECT_EQ(editing.letters[0].substr(21, 10), rep('H', 10));
  EXPECT_EQ(editing.chars[6].substr(2, 5), "XY\x1A" "c ");
  // At the end of the text overtype appends nothing.
  const HelpShot &msg = g_help[1];
  EXPECT_EQ(msg.topic1, "Reply");
  EXPECT_TRUE(shows(msg.chars[10], kEnd1)) << msg.chars[10];
  EXPECT_TRUE(shows(msg.chars[11], kEnd2)) << msg.chars[11];
  // Ctrl+O went back to insert, so W was appended.
  EXPECT_EQ(text(), "XY\tcW");
  EXPECT_EQ(ui_row_chars(0).substr(21, 10), " <INSERT> ");
  EXPECT_EQ(window_row(0), padded("XY\x1A" "cW"));
}

TEST_F(ContextEditTest, ControlCharactersShowTheirMessage) {
  for (const char *k : {"<Ctrl-A>", "<Ctrl-Z>", "<0x001F>"}) {
    SCOPED_TRACE(k);
    SetUp();
    EXPECT_EQ(run("abc", std::string(k) + "<F1>x<F10>"), key::F10);
    ASSERT_EQ(g_help.size(), 1u);
    EXPECT_TRUE(shows(g_help[0].chars[10], kCtl1)) << g_help[0].chars[10];
    EXPECT_TRUE(shows(g_help[0].chars[11], kCtl2)) << g_help[0].chars[11];
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(window_row(0), padded("abc"));
  }
}

// ---------------------------------------------------------------------------
// Deleting
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, BackspaceAndDelete) {
  struct Case {
    const char *keys;
    const char *want;
    bool end_message;   // "You are at the end of the context."
  };
  const Case cases[] = {
      {"<BS><F10>", "abc", false},            // at the start: nothing
      {"<Right><Right><BS>Z<F10>", "aZc", false},
      {"<Right><Del>Z<F10>", "aZc", false},   // the cursor keeps its offset
      {"<End><BS><F10>", "ab", false},
      {"<End><Del><F1>x<F10>", "abc", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    EXPECT_EQ(run("abc", c.keys), key::F10);
    EXPECT_EQ(text(), c.want);
    EXPECT_EQ(window_row(0), padded(c.want));
    ASSERT_EQ(g_help.size(), c.end_message ? 1u : 0u);
    if (c.end_message) {
      EXPECT_TRUE(shows(g_help[0].chars[10], kEnd1));
      EXPECT_TRUE(shows(g_help[0].chars[11], kEnd2));
    }
  }
}

// Three lines: 74 a's and a space (75 columns, so "bb " does not fit
// after it); "bb " (c's do not fit after it); 74 c's and the kept space.
const std::string kThreeLines = rep('a', 74) + " bb " + rep('c', 74);

TEST_F(ContextEditTest, CtrlLEmptiesTheCursorLine) {
  struct Case {
    std::string initial;
    std::string keys;
    std::string want;
    bool end_message;
  };
  const Case cases[] = {
      // The middle line goes; the cursor stays at its start.
      {kThreeLines, "<Down><Ctrl-L>Z<F10>", rep('a', 74) + " Z" + rep('c', 74), false},
      // The last line goes; the cursor goes to the start of the one before.
      {kThreeLines, "<Down><Down><Ctrl-L>Z<F10>", rep('a', 74) + " Zbb ", false},
      {kThreeLines, "<Ctrl-L>Z<F10>", "Zbb " + rep('c', 74), false},
      // An empty last line: after 76 letters, and in an empty text.
      {letters(76), "<Down><Ctrl-L><F1>x<F10>", letters(76), true},
      {"", "<Ctrl-L><F1>x<F10>", "", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    EXPECT_EQ(run(c.initial, c.keys), key::F10);
    EXPECT_EQ(text(), c.want);
    ASSERT_EQ(g_help.size(), c.end_message ? 1u : 0u);
    if (c.end_message) {
      EXPECT_TRUE(shows(g_help[0].chars[10], kEnd1));
    }
  }
}

TEST_F(ContextEditTest, CtrlLRedrawsTheLinesThatMoved) {
  EXPECT_EQ(run(kThreeLines, "<Down><Ctrl-L><F10>"), key::F10);
  EXPECT_EQ(window_row(0), padded(rep('a', 74) + " "));
  EXPECT_EQ(window_row(1), padded(rep('c', 74)));
  EXPECT_EQ(window_row(2), rep(' ', 76));
  EXPECT_EQ(cursor(), std::make_pair(7, 2));
}

// ---------------------------------------------------------------------------
// Word wrap
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, LongWordIsCutAtTheWindowWidth) {
  const std::string word = letters(80);
  EXPECT_EQ(run(word, "<F10>"), key::F10);
  EXPECT_EQ(window_row(0), word.substr(0, 76));
  EXPECT_EQ(window_row(1), padded(word.substr(76)));
  EXPECT_EQ(window_row(2), rep(' ', 76));

  // A space typed inside the cut word makes two words that wrap whole.
  EXPECT_EQ(run(word, times(40, "<Right>") + " <F10>"), key::F10);
  EXPECT_EQ(text(), word.substr(0, 40) + " " + word.substr(40));
  EXPECT_EQ(window_row(0), padded(word.substr(0, 40) + " "));
  EXPECT_EQ(window_row(1), padded(word.substr(40)));
  EXPECT_EQ(cursor(), std::make_pair(7, 2));   // on the word that moved down
}

TEST_F(ContextEditTest, WordsMoveBetweenLinesAsTheTextChanges) {
  // 40 a's, a space, 40 b's: two lines.  Six deletions let the b's fit
  // after the a's (41 + 35 = 76 columns); one letter more sends them down.
  const std::string start = rep('a', 40) + " " + rep('b', 40);
  EXPECT_EQ(run(start, "<Down>" + times(6, "<Del>") + "<F10>"), key::F10);
  EXPECT_EQ(window_row(0), rep('a', 40) + " " + rep('b', 34) + " ");
  EXPECT_EQ(window_row(1), rep(' ', 76));
  EXPECT_EQ(cursor(), std::make_pair(6, 43));

  EXPECT_EQ(run(text(), times(41, "<Right>") + "b<F10>"), key::F10);
  EXPECT_EQ(window_row(0), padded(rep('a', 40) + " "));
  EXPECT_EQ(window_row(1), padded(rep('b', 35)));
  EXPECT_EQ(cursor(), std::make_pair(7, 3));
}

// ---------------------------------------------------------------------------
// Cursor movement
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, UpAndDownKeepTheGoalColumn) {
  struct Case {
    std::string keys;
    int row, col;   // the visible cursor at the end
  };
  const std::string r50 = times(50, "<Right>");
  const Case cases[] = {
      {r50 + "<Down>", 7, 4},                         // end of the short line
      {r50 + "<Down><Down>", 8, 52},                  // the goal comes back
      {"<Down><Down>" + r50 + "<Up>", 7, 4},
      {"<Down><Down>" + r50 + "<Up><Down>", 8, 52},
      {r50 + "<Down><Left><Down>", 8, 3},             // Left drops the goal
      {r50 + "<PgDn><PgDn>", 8, 52},                  // half of 3 rows: 1 line
      {"<Down><Down>" + r50 + "<PgUp><PgUp>", 6, 52},
      {times(10, "<Right>") + "<Up>", 6, 12},          // clamped to the first line
      {"<Down><Down><Down><Down>", 8, 2},              // and to the last
      {"<End><Down><Down>", 8, 76},                    // End sets the right edge
      {"<Down><Down>" + r50 + "<Home><Up>", 7, 2},     // Home the left edge
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    EXPECT_EQ(run(kThreeLines, c.keys + "<F10>"), key::F10);
    EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
    EXPECT_EQ(text(), kThreeLines);
  }
}

TEST_F(ContextEditTest, CtrlLeftAndCtrlRightGoByWords) {
  // alpha 0-4, beta 6-9, gamma 12-16.
  struct Case {
    int from;
    const char *keys;
    int to;
  };
  const Case cases[] = {
      {8, "<Ctrl-Left>", 6},   {6, "<Ctrl-Left>", 0},   {11, "<Ctrl-Left>", 6},
      {0, "<Ctrl-Left>", 0},   {7, "<Ctrl-Right>", 9},  {9, "<Ctrl-Right>", 16},
      {10, "<Ctrl-Right>", 16}, {16, "<Ctrl-Right>", 16}, {2, "<Ctrl-Right><Ctrl-Right>", 9},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + c.keys);
    SetUp();
    EXPECT_EQ(run("alpha beta  gamma", times(c.from, "<Right>") + c.keys + "<F10>"), key::F10);
    EXPECT_EQ(cursor(), std::make_pair(6, 2 + c.to));
  }
}

TEST_F(ContextEditTest, LeftAndRightCrossLinesAndStopAtTheEnds) {
  EXPECT_EQ(run(kThreeLines, "<Left>" + times(75, "<Right>") + "<F10>"), key::F10);
  EXPECT_EQ(cursor(), std::make_pair(7, 2));
  EXPECT_EQ(run(kThreeLines, "<Down><Left><F10>"), key::F10);
  EXPECT_EQ(cursor(), std::make_pair(6, 76));
  EXPECT_EQ(run("ab", "<Right><Right><Right>Z<F10>"), key::F10);
  EXPECT_EQ(text(), "abZ");
}

// Six lines of 40 letters each, a to f; the window shows three.
std::string six_lines() {
  std::string s;
  for (char c = 'a'; c <= 'f'; ++c) s += (s.empty() ? "" : " ") + rep(c, 40);
  return s;
}

TEST_F(ContextEditTest, WindowScrollsNearbyAndRecentresFarAway) {
  EXPECT_EQ(run(six_lines(), "<Down><Down><Down><F1>"     // one below: scroll
                             "<End><End><F1>"             // the end: recentre
                             "<Up><Up><F1>"               // one above: scroll
                             "<Home><Home><F10>"),        // the start: recentre
            key::F10);
  ASSERT_EQ(g_help.size(), 3u);
  auto rows = [](const HelpShot &s, int r) { return s.chars[kTop + r].substr(kLeft, kCols); };

  EXPECT_EQ(rows(g_help[0], 0), padded(rep('b', 40)));
  EXPECT_EQ(rows(g_help[0], 1), padded(rep('c', 40)));
  EXPECT_EQ(rows(g_help[0], 2), padded(rep('d', 40)));
  EXPECT_EQ(std::make_pair(g_help[0].cursor_row, g_help[0].cursor_col), std::make_pair(8, 2));

  EXPECT_EQ(rows(g_help[1], 0), padded(rep('e', 40)));
  EXPECT_EQ(rows(g_help[1], 1), padded(rep('f', 40)));
  EXPECT_EQ(rows(g_help[1], 2), rep(' ', 76));
  EXPECT_EQ(std::make_pair(g_help[1].cursor_row, g_help[1].cursor_col), std::make_pair(7, 42));

  EXPECT_EQ(rows(g_help[2], 0), padded(rep('d', 40)));
  EXPECT_EQ(rows(g_help[2], 1), padded(rep('e', 40)));
  EXPECT_EQ(rows(g_help[2], 2), padded(rep('f', 40)));
  EXPECT_EQ(std::make_pair(g_help[2].cursor_row, g_help[2].cursor_col), std::make_pair(6, 42));

  EXPECT_EQ(window_row(0), padded(rep('a', 40)));
  EXPECT_EQ(window_row(1), padded(rep('b', 40)));
  EXPECT_EQ(window_row(2), padded(rep('c', 40)));
  EXPECT_EQ(cursor(), std::make_pair(6, 2));
  for (int r = 0; r < 3; ++r) EXPECT_EQ(ui_row_letters(kTop + r).substr(kLeft, kCols), rep('N', 76));
}

TEST_F(ContextEditTest, HomeAndEndStepOutwards) {
  struct Case {
    std::string keys;
    int row, col;   // the visible cursor at the end
    char top;       // the letters on the window's top row
  };
  // Three Ends reach the end of the text: the window shows e, f and a blank.
  const std::string at_f = "<End><End><End>";
  const Case cases[] = {
      {"<End>", 6, 42, 'a'},                       // the end of the line
      {"<End><End>", 8, 42, 'a'},                  // then of the bottom row's line
      {at_f, 7, 42, 'e'},                          // then of the text
      {"<Right><Home>", 6, 2, 'a'},                // the start of the line
      {at_f + "<Home><Home>", 6, 2, 'e'},          // then of the top row's line
      {at_f + "<Home><Home><Home>", 6, 2, 'a'},    // then of the text
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    EXPECT_EQ(run(six_lines(), c.keys + "<F10>"), key::F10);
    EXPECT_EQ(cursor(), std::make_pair(c.row, c.col));
    EXPECT_EQ(window_row(0), padded(rep(c.top, 40)));
  }
}

// ---------------------------------------------------------------------------
// Help
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, HelpKeysShowTheTopicAndKeepTheStatusRows) {
  for (const char *k : {"<F1>", "<Alt-H>", "<Ctrl-G>"}) {
    SCOPED_TRACE(k);
    SetUp();
    g_scribble = true;
    scr_clear_status();
    scr_print_at(23, 1, "~MStatus ~mline~M one");
    scr_print_at(24, 4, "~MPress ~m<F10>~M when finished editing item.");
    const std::string row23 = ui_row_chars(23), row24 = ui_row_chars(24);
    const std::string let23 = ui_row_letters(23), let24 = ui_row_letters(24);

    EXPECT_EQ(run("abc", std::string(k) + "Z<F10>"), key::F10);
    ASSERT_EQ(g_help.size(), 1u);
    EXPECT_EQ(g_help[0].topic1, "Editing pattern");
    EXPECT_EQ(g_help[0].topic2, "Editing within Lexavo");
    EXPECT_EQ(ui_row_chars(23), row23);
    EXPECT_EQ(ui_row_chars(24), row24);
    EXPECT_EQ(ui_row_letters(23), let23);
    EXPECT_EQ(ui_row_letters(24), let24);
    // Editing goes on where it was, the indicator in its colour.
    EXPECT_EQ(text(), "Zabc");
    EXPECT_EQ(window_row(0), padded("Zabc"));
    EXPECT_EQ(ui_row_letters(0).substr(21, 10), rep('H', 10));
  }
}

// ---------------------------------------------------------------------------
// An inconsistent line table
// ---------------------------------------------------------------------------

TEST_F(ContextEditTest, MoreLinesThanTheTableHoldsGiveUp) {
  // A one-column window: every character is a line of its own, and the
  // kept space one more, so 199 characters fill the 200 lines.
  EditRequest r = request(rep('x', 199));
  r.left = r.right = 40;
  EXPECT_EQ(run(r, "y"), -1);
  EXPECT_EQ(text(), "y" + rep('x', 199));   // the edit that broke it is kept

  SetUp();
  r = request(rep('x', 200));
  r.left = r.right = 40;
  EXPECT_EQ(context_edit(r), -1);
  EXPECT_EQ(ui_headless_reads(), 0);
  EXPECT_EQ(text(), rep('x', 200));
}

}  // namespace
