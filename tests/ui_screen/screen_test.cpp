// Screen layer over the headless backend: mark-up, formatted output,
// margins and clipping, control characters, rectangles, save areas,
// buttons, start-up and exit state.  Every check reads back characters and
// attribute bytes at exact positions.
#include "ui/ui.h"
#include "ui/headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace {

// Drives the screen layer through its global state: a test sets cursor, margins or attribute,
// prints or draws, then reads the cells back through the headless backend. Because that state
// outlives a test, the Screen fixture and the printed helper both restart the backend before
// anything is drawn. Tests of saving and clipping first fill the screen with a pattern and compare
// snapshots of every cell. The constants here are the colour table's attribute bytes for M, m, S
// and N; the monochrome table gives other values, such as 0x0F for S.
constexpr std::uint8_t kColourM = 0x70, kColour_m = 0x74, kColourS = 0x4F, kColourN = 0x17;

class Screen : public ::testing::Test {
 protected:
  void SetUp() override { start(HeadlessOptions{}); }

  // The order matters. Starting the backend also makes the screen layer uninitialised again,
  // without which scr_init(0) would do nothing on a second start. The margins come last because
  // scr_init sets the right one to 80, one past the last column.
  static void start(const HeadlessOptions &o) {
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
  }

  // The characters of row from col, n cells, as code page 437 bytes.
  static std::string chars(int row, int col, int n) { return ui_row_chars(row).substr(col, n); }
  // Attributes come back as letters by scr_letter_of's preference, so cells drawn with a letter
  // that shares its attribute read as another: a frame drawn with 'C' reads as 'M'.
  static std::string letters(int row, int col, int n) { return ui_row_letters(row).substr(col, n); }

  // Fills the whole screen with a pattern of characters and attributes,
  // so that a restore or a clip that goes wrong shows.
  static void fill_pattern() {
    // Neighbouring cells differ in both bytes, so a shift by one row or column shows. Cell (5,5)
    // gets attribute 5 * 7 + 5 = 0x28 and character 'K'. No cell is blank, which lets tests tell
    // cleared cells from untouched ones.
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c)
        scr_write_cell(r, c, static_cast<std::uint8_t>((r * 7 + c) & 0x7F),
                       static_cast<unsigned char>('A' + (r + c) % 26));
  }
  static std::string snapshot() {
    std::string s;
    for (int r = 0; r < kScreenRows; ++r)
      for (int c = 0; c < kScreenCols; ++c) {
        const std::uint16_t v = scr_read_cell(r, c);
        // Two bytes per cell, row by row, so cell (r,c) starts at byte (r * kScreenCols + c) * 2.
        // The tests that compare single cells rely on this layout.
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
      }
    return s;
  }
};

// ---------------------------------------------------------------------------
// Mark-up
// ---------------------------------------------------------------------------

TEST_F(Screen, HelpLineShowsInHighlightLeavesMenuAttributeAndParksCursor) {
  scr_goto(24, 4);
  // ~M after the text leaves the menu attribute current, and ~0 then hides the cursor and parks it
  // on row 25, one below the last row.
  scr_printf("~m%s~M~0", "Quit the program");
  EXPECT_EQ(chars(24, 4, 16), "Quit the program");
  EXPECT_EQ(letters(24, 4, 16), std::string(16, 'm'));
  EXPECT_EQ(scr_get_attr(), kColourM);
  int row, col, visible;
  ui_headless_cursor(row, col, visible);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(col, 0);
  EXPECT_FALSE(visible);
}

TEST_F(Screen, TildeRSwapsBackAndForth) {
  scr_goto(0, 0);
  // ~R exchanges the current attribute with the one in force before the last change. After ~M and
  // ~S it therefore gives M, then S, then M again.
  scr_printf("~Ma~Sb~Rc~Rd~Re");
  EXPECT_EQ(chars(0, 0, 5), "abcde");
  EXPECT_EQ(ui_cell_attr(0, 0), kColourM);
  EXPECT_EQ(ui_cell_attr(0, 1), kColourS);
  EXPECT_EQ(ui_cell_attr(0, 2), kColourM);
  EXPECT_EQ(ui_cell_attr(0, 3), kColourS);
  EXPECT_EQ(ui_cell_attr(0, 4), kColourM);
}

TEST_F(Screen, FirstTildeRGivesTheStartUpAttribute) {
  // Initialisation puts the start-up attribute into R.
  start(HeadlessOptions{.startup_attr = 0x2E});
  scr_goto(0, 0);
  // No attribute has been changed since scr_init, so ~R fetches the start-up value 0x2E that was
  // stored there.
  scr_printf("a~Rb");
  EXPECT_EQ(ui_cell_attr(0, 0), 0x17);   // colour table's R start value
  EXPECT_EQ(ui_cell_attr(0, 1), 0x2E);
}

struct MarkupCase {
  const char *text;      // printed at (0,0) with %s
  int markup;            // mark-up flag while printing
  const char *shown;     // expected bytes from column 0
};

// Readable test names: the text with control bytes as \xNN.
std::string printable(const char *t) {
  std::string out;
  for (const char *p = t; *p; ++p) {
    // The cast keeps bytes from 0x80 up positive where char is signed; otherwise they would be
    // sign-extended and print as eight hex digits, too long for buf.
    const auto b = static_cast<unsigned char>(*p);
    if (b < 32 || b > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    } else {
      out += *p;
    }
  }
  return out;
}
std::ostream &operator<<(std::ostream &os, const MarkupCase &c) {
  return os << '"' << printable(c.text) << "\" markup " << c.markup;
}

class MarkupText : public Screen, public ::testing::WithParamInterface<MarkupCase> {};

TEST_P(MarkupText, ShowsExactly) {
  const MarkupCase &c = GetParam();
  scr_set_markup(c.markup);
  scr_goto(0, 0);
  // The text is passed as an argument, so the mark-up has to be read after formatting, not only in
  // the format string.
  scr_printf("%s", c.text);
  const std::string want = c.shown;
  // One cell more than expected is read and must be blank, so surplus output fails too. For an
  // empty expectation this checks that column 0 stayed blank.
  EXPECT_EQ(chars(0, 0, static_cast<int>(want.size()) + 1), want + " ");
}

// An unknown code loses its tilde and shows its character, and a tab shows as the dot 0xFA. That
// literal is split in two because the b would otherwise be read as a further hex digit.
INSTANTIATE_TEST_SUITE_P(
    Codes, MarkupText,
    ::testing::Values(MarkupCase{"a~~b", 1, "a~b"}, MarkupCase{"~Qx", 1, "Qx"},
                      MarkupCase{"~]", 1, "]"}, MarkupCase{"~Mx", 0, "~Mx"},
                      MarkupCase{"~_~<~>~^", 1, "\x19\x1B\x1A\x18"},
                      MarkupCase{"a\tb", 1, "a\xFA" "b"},
                      MarkupCase{"~0x", 1, ""}));   // output after ~0 is not visible

// An unknown letter must not disturb the attribute: Q has none in the table, so Q and z stay in
// the M that ~M set.
TEST_F(Screen, UnknownLetterShowsLiterallyAndKeepsAttribute) {
  scr_goto(3, 0);
  scr_printf("~Mq~Qz");
  EXPECT_EQ(chars(3, 0, 3), "qQz");
  EXPECT_EQ(letters(3, 0, 3), "MMM");
  EXPECT_EQ(scr_attr_of('Q'), kNoAttr);
}

struct LenCase {
  const char *text;
  int len;
};
std::ostream &operator<<(std::ostream &os, const LenCase &c) {
  return os << '"' << printable(c.text) << '"';
}
class MarkupLen : public ::testing::TestWithParam<LenCase> {};
TEST_P(MarkupLen, CountsVisibleCharacters) {
  EXPECT_EQ(scr_markup_len(GetParam().text), GetParam().len) << GetParam().text;
}
// A tilde and the character after it add nothing to the count, and neither does a tilde at the
// end: "abc~" counts as 3.
INSTANTIATE_TEST_SUITE_P(Texts, MarkupLen,
                         ::testing::Values(LenCase{" ~mY~Mes ", 5}, LenCase{"~~", 0},
                                           LenCase{"abc~", 3}, LenCase{"", 0},
                                           LenCase{"~mF1~M=Help", 7}, LenCase{"a~~b", 2}));

TEST_F(Screen, CentredTextUsesVisibleLength) {
  // The visible length of "F1=Help" is 7, so the text starts at 40 - 7 / 2 = 37.
  scr_print_centred(2, 40, "~mF1~M=Help");
  EXPECT_EQ(chars(2, 37, 7), "F1=Help");
  EXPECT_EQ(letters(2, 37, 7), "mmMMMMM");
  EXPECT_EQ(ui_cell_char(2, 36), ' ');
  // Centring never starts left of column 0.
  scr_print_centred(3, 1, "abcdef");
  EXPECT_EQ(chars(3, 0, 6), "abcdef");
}

// ---------------------------------------------------------------------------
// Formatted output
// ---------------------------------------------------------------------------

// Prints through fn at (0,0) and returns what appeared up to the cursor.
template <class F>
std::string printed(F fn) {
  // Each call starts from a fresh screen, so one test can make many independent checks. The result
  // is cut at the cursor, which keeps trailing blanks that padding wrote; the output has to stay
  // on row 0.
  ui_headless_start(HeadlessOptions{});
  scr_init(0);
  scr_set_margins(0, 79);
  scr_goto(0, 0);
  fn();
  int row, col;
  scr_get_cursor(row, col);
  return ui_row_chars(0).substr(0, static_cast<std::size_t>(col));
}

// Differences from the C library's printf show here: %x prints capitals like %X, %b prints binary,
// an unknown conversion shows its letter, and a lone % at the end shows nothing. A negative *
// width aligns left, and the - flag overrides 0.
TEST(ScreenPrintf, ConversionsFlagsAndWidths) {
  EXPECT_EQ(printed([] { scr_printf("%5d", -42); }), "  -42");
  EXPECT_EQ(printed([] { scr_printf("%05d", -42); }), "-0042");
  EXPECT_EQ(printed([] { scr_printf("%-4s|", "ab"); }), "ab  |");
  EXPECT_EQ(printed([] { scr_printf("%.2s", "abc"); }), "ab");
  EXPECT_EQ(printed([] { scr_printf("%x %X", 255, 0xabc); }), "FF ABC");
  EXPECT_EQ(printed([] { scr_printf("%o %b %B", 8, 5, 0); }), "10 101 0");
  EXPECT_EQ(printed([] { scr_printf("%c%c", 'O', 'K'); }), "OK");
  EXPECT_EQ(printed([] { scr_printf("100%% %q"); }), "100% q");
  EXPECT_EQ(printed([] { scr_printf("%*d|%-*d|", 5, 42, 4, 7); }), "   42|7   |");
  EXPECT_EQ(printed([] { scr_printf("%*d|", -3, 1); }), "1  |");
  EXPECT_EQ(printed([] { scr_printf("%.*s", 1, "xyz"); }), "x");
  EXPECT_EQ(printed([] { scr_printf("%04X", 0x82); }), "0082");
  EXPECT_EQ(printed([] { scr_printf("%-05d|", 3); }), "3    |");
  EXPECT_EQ(printed([] { scr_printf("ab%"); }), "ab");
  EXPECT_EQ(printed([] { scr_printf("%D %U %O", -1, 7, 9); }), "-1 7 11");
}

// Without l a number is cut to 16 bits: 0x12345 becomes 0x2345, which is 9029, and 65535 read as
// signed is -1. With l or L it is cut to 32 bits, so -1L prints as 4294967295.
TEST(ScreenPrintf, SixteenBitArgumentsWithoutL) {
  EXPECT_EQ(printed([] { scr_printf("%d", 65535); }), "-1");
  EXPECT_EQ(printed([] { scr_printf("%u", -1); }), "65535");
  EXPECT_EQ(printed([] { scr_printf("%d", 0x12345); }), "9029");
  EXPECT_EQ(printed([] { scr_printf("%x", 0x12345); }), "2345");
  EXPECT_EQ(printed([] { scr_printf("%ld", 100000L); }), "100000");
  EXPECT_EQ(printed([] { scr_printf("%lx", 0xDEADBEEFL); }), "DEADBEEF");
  EXPECT_EQ(printed([] { scr_printf("%ld", -2147483647L - 1); }), "-2147483648");
  EXPECT_EQ(printed([] { scr_printf("%lu", -1L); }), "4294967295");
  EXPECT_EQ(printed([] { scr_printf("%Lb", 0x80000000L); }), "1" + std::string(31, '0'));
}

// scr_printf knows the type of each argument, so a wrong or missing one prints as empty text or 0
// instead of being read as something else.
TEST(ScreenPrintf, MismatchedAndMissingArgumentsAreHarmless) {
  EXPECT_EQ(printed([] { scr_printf("[%s]", 42); }), "[]");
  EXPECT_EQ(printed([] { scr_printf("[%d]", "text"); }), "[0]");
  EXPECT_EQ(printed([] { scr_printf("[%d|%s]"); }), "[0|]");
  EXPECT_EQ(printed([] { scr_printf("[%s]", static_cast<const char *>(nullptr)); }), "[]");
  EXPECT_EQ(printed([] { scr_printf("[%s]", std::string("std")); }), "[std]");
  // A wild width is bounded, not a hang.
  EXPECT_EQ(printed([] { scr_printf("%*d", 2000000000, 1); }).size(), 80u);
}

TEST_F(Screen, MarkupInsideArgumentsTakesEffectAndWidthCountsItRaw) {
  scr_goto(1, 0);
  scr_printf("%6s|", "~mab");   // raw length 4: two blanks of padding
  EXPECT_EQ(chars(1, 0, 5), "  ab|");
  EXPECT_EQ(letters(1, 2, 3), "mmm");
  // The padding goes out before the ~m in the argument is read, so it keeps the N attribute. The
  // bar after the argument is already in m.
  EXPECT_EQ(ui_cell_attr(1, 0), kColourN);
}

// ---------------------------------------------------------------------------
// Margins, clipping and control characters
// ---------------------------------------------------------------------------

TEST_F(Screen, TextIsCutAtRightMarginAndCrThenBlanksNothing) {
  scr_clear();
  // A mark beyond the right margin, to show that neither the cut text nor the carriage return
  // reaches past column 9.
  scr_write_cell(2, 12, kColourN, '#');
  scr_set_margins(2, 9);
  scr_goto(2, 2);
  // Columns 2 to 9 hold a to h; i to l are dropped, not wrapped to the next row.
  scr_printf("abcdefghijkl");
  EXPECT_EQ(chars(2, 0, 13), "  abcdefgh  #");
  int row, col;
  scr_get_cursor(row, col);
  EXPECT_EQ(col, 10);   // margin plus one
  // A carriage return blanks from the cursor to the right margin. The cursor is already past it at
  // column 10, so the text stays and only the column goes back to the left margin.
  scr_putc('\r');
  scr_get_cursor(row, col);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(chars(2, 2, 8), "abcdefgh");
}

TEST_F(Screen, CrBlanksToTheMarginIncludingTheMarginCell) {
  scr_set_margins(0, 9);
  scr_goto(0, 0);
  scr_printf("0123456789");
  scr_goto(0, 3);
  // The blanked cells take the attribute current at the carriage return, not the one the text was
  // printed in.
  scr_set_attr(0x2F);
  scr_putc('\r');
  EXPECT_EQ(chars(0, 0, 11), "012        ");
  EXPECT_EQ(ui_cell_attr(0, 9), 0x2F);
  EXPECT_EQ(ui_cell_attr(0, 10), 0x07);   // beyond the margin: untouched
  // One cell before the margin is blanked too.
  scr_goto(1, 0);
  scr_printf("0123456789");
  scr_goto(1, 9);
  scr_putc('\r');
  EXPECT_EQ(chars(1, 0, 10), "012345678 ");
}

TEST_F(Screen, BackspaceMovesWithoutErasingAndStopsAtColumnZero) {
  scr_goto(4, 0);
  // The first \b has nowhere to go and stays at column 0. The second steps back onto b, which c
  // then overwrites, leaving the cursor at column 2.
  scr_printf("\bab\bc");
  EXPECT_EQ(chars(4, 0, 3), "ac ");
  int row, col;
  scr_get_cursor(row, col);
  EXPECT_EQ(col, 2);
}

TEST_F(Screen, BellRings) {
  const int before = ui_headless_beeps();
  scr_printf("\a");
  scr_beep();
  EXPECT_EQ(ui_headless_beeps(), before + 2);
}

TEST_F(Screen, LineFeedOnBottomRowGoesBelowThenScrollsBetweenMargins) {
  // Column 0 holds a to y and column 5 holds A to Y, so a scroll shows in one while the other
  // proves that the margins limit it.
  for (int r = 0; r < kScreenRows; ++r) scr_write_cell(r, 0, 0x07, static_cast<unsigned char>('a' + r));
  for (int r = 0; r < kScreenRows; ++r) scr_write_cell(r, 5, 0x07, static_cast<unsigned char>('A' + r));
  scr_set_margins(3, 79);   // column 0 is outside: it must not scroll
  scr_goto(24, 3);
  scr_putc('\n');
  int row, col;
  scr_get_cursor(row, col);
  EXPECT_EQ(row, 25);
  EXPECT_EQ(ui_cell_char(0, 5), 'A');   // no scroll yet
  // Set between the two line feeds because the row that the scroll opens is filled with the
  // current attribute.
  scr_set_attr(0x4E);
  scr_putc('\n');
  scr_get_cursor(row, col);
  EXPECT_EQ(row, 25);
  // Everything inside the margins moved up by one: row 0 has row 1's B, and row 23 has the Y of
  // the old bottom row.
  EXPECT_EQ(ui_cell_char(0, 5), 'B');
  EXPECT_EQ(ui_cell_char(23, 5), 'Y');
  EXPECT_EQ(ui_cell_char(24, 5), ' ');
  EXPECT_EQ(ui_cell_attr(24, 5), 0x4E);
  EXPECT_EQ(ui_cell_char(0, 0), 'a');
  EXPECT_EQ(ui_cell_char(24, 0), 'y');
}

TEST_F(Screen, OutputOutsideTheScreenIsDropped) {
  const std::string before = snapshot();
  // The margin lies far beyond the screen, so only the clipping at the screen edge can drop the z.
  scr_set_margins(0, 200);
  scr_goto(0, 78);
  scr_printf("xyz");
  EXPECT_EQ(chars(0, 78, 2), "xy");
  scr_goto(-1, 5);
  scr_printf("hidden");
  scr_goto(25, 0);
  scr_printf("hidden");
  scr_goto(3, -3);
  scr_printf("abcd");
  // The cursor still advances through the hidden columns -3 to -1, so a, b and c are lost and d
  // lands in column 0.
  EXPECT_EQ(chars(3, 0, 2), "d ");
  scr_write_cell(25, 0, 0x70, 'X');
  scr_write_cell(0, 80, 0x70, 'X');
  EXPECT_EQ(scr_read_cell(25, 0), 0);
  std::string after = snapshot();
  // Only the three cells written on screen differ.
  int diffs = 0;
  for (std::size_t i = 0; i < before.size(); i += 2)
    if (before.compare(i, 2, after, i, 2) != 0) ++diffs;
  // The three are x and y at the right edge and d in column 0; a write that wrapped into another
  // row would raise the count.
  EXPECT_EQ(diffs, 3);
}

TEST_F(Screen, FirstCharacterIsShownEvenBeforeInitialisation) {
  // Restarting the backend alone takes back the initialisation done in SetUp, so scr_putc has to
  // do it itself.
  ui_headless_start(HeadlessOptions{});
  scr_putc('A');   // initialises the output state and is shown
  EXPECT_EQ(ui_cell_char(0, 0), 'A');
  EXPECT_EQ(ui_cell_attr(0, 0), kColourN);
}

// ---------------------------------------------------------------------------
// Cells and rectangles
// ---------------------------------------------------------------------------

TEST_F(Screen, BoxDrawsFrameOnlyWithItsLetter) {
  fill_pattern();
  // The pattern inside the frame must survive, since scr_box draws only the border.
  const std::uint16_t inside = scr_read_cell(5, 5);
  scr_box(3, 2, 9, 40, 'C', kFrameDouble);
  EXPECT_EQ(ui_cell_char(3, 2), 0xC9);
  EXPECT_EQ(ui_cell_char(9, 2), 0xC8);
  EXPECT_EQ(ui_cell_char(3, 40), 0xBB);
  EXPECT_EQ(ui_cell_char(9, 40), 0xBC);
  EXPECT_EQ(chars(3, 3, 37), std::string(37, '\xCD'));
  EXPECT_EQ(chars(9, 3, 37), std::string(37, '\xCD'));
  for (int r = 4; r <= 8; ++r) {
    EXPECT_EQ(ui_cell_char(r, 2), 0xBA);
    EXPECT_EQ(ui_cell_char(r, 40), 0xBA);
    EXPECT_EQ(ui_cell_attr(r, 40), 0x70);
  }
  EXPECT_EQ(scr_read_cell(5, 5), inside);
  EXPECT_NE(ui_cell_char(3, 41), 0xCD);
  // Each frame glyph takes three bytes in UTF-8, so six bytes from offset 2 hold the corner and
  // one line piece.
  EXPECT_EQ(ui_row_text(3).substr(2, 6), "╔═");   // columns 0-1 are one byte each
}

TEST_F(Screen, ClearRectClearToAndStatusRows) {
  fill_pattern();
  scr_clear_rect(2, 3, 4, 6, 'S');
  EXPECT_EQ(chars(3, 3, 4), "    ");
  EXPECT_EQ(letters(3, 3, 4), "SSSS");
  EXPECT_NE(ui_cell_char(3, 7), ' ');
  EXPECT_NE(ui_cell_char(5, 3), ' ');

  scr_goto(10, 20);
  // The cursor's own cell is cleared as well as the target column, columns 15 to 20 in all, and
  // the cursor does not move.
  scr_clear_to(15, 'M');   // leftwards
  EXPECT_EQ(chars(10, 15, 6), "      ");
  EXPECT_NE(ui_cell_char(10, 14), ' ');
  EXPECT_NE(ui_cell_char(10, 21), ' ');
  int row, col;
  scr_get_cursor(row, col);
  EXPECT_EQ(col, 20);

  // Narrow margins are set first because scr_clear_status must widen them to the full row as well
  // as blank rows 23 and 24 in M.
  scr_set_margins(4, 75);
  scr_clear_status();
  int l, r;
  scr_get_margins(l, r);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(r, 79);
  EXPECT_EQ(ui_row_letters(23), std::string(80, 'M'));
  EXPECT_EQ(ui_row_chars(24), std::string(80, ' '));
  EXPECT_NE(ui_cell_char(22, 0), ' ');
}

TEST_F(Screen, ScrollUpAndDownFillWithLetter) {
  for (int r = 2; r <= 6; ++r) scr_write_cell(r, 1, 0x07, static_cast<unsigned char>('0' + r));
  // The arguments are the number of lines, then top, left, bottom, right and the fill letter. Rows
  // 2 to 6 hold 2 to 6, so one line up leaves 3 to 6 in rows 2 to 5 and a blank in row 6.
  scr_scroll_up(1, 2, 1, 6, 1, 'N');
  EXPECT_EQ(std::string() + static_cast<char>(ui_cell_char(2, 1)) + static_cast<char>(ui_cell_char(5, 1)), "36");
  EXPECT_EQ(ui_cell_char(6, 1), ' ');
  EXPECT_EQ(ui_cell_attr(6, 1), kColourN);
  // Two lines down moves the 3 from row 2 to row 4 and the 5 from row 4 to row 6; the 6 is pushed
  // out.
  scr_scroll_down(2, 2, 1, 6, 1, 'M');
  EXPECT_EQ(ui_cell_char(2, 1), ' ');
  EXPECT_EQ(ui_cell_char(3, 1), ' ');
  EXPECT_EQ(ui_cell_char(4, 1), '3');
  EXPECT_EQ(ui_cell_char(6, 1), '5');
  scr_scroll_up(0, 2, 1, 6, 1, 'S');   // 0 lines: blank it all
  for (int r = 2; r <= 6; ++r) EXPECT_EQ(ui_cell_letter(r, 1), 'S');
  scr_write_cell(4, 1, 0x07, 'k');
  scr_scroll_down(9, 2, 1, 6, 1, 'N');   // more than its height
  EXPECT_EQ(ui_cell_char(4, 1), ' ');
}

TEST_F(Screen, ClearAndClearOriginal) {
  start(HeadlessOptions{.startup_attr = 0x1E});
  fill_pattern();
  scr_goto(7, 7);
  scr_clear();
  EXPECT_EQ(ui_row_letters(12), std::string(80, 'N'));
  int row, col;
  scr_get_cursor(row, col);
  // Row and column are joined into one number, so a single check covers both; 0 means the top left
  // corner.
  EXPECT_EQ(row * 100 + col, 0);
  scr_goto(7, 7);
  scr_clear_original();
  for (int r = 0; r < kScreenRows; ++r) EXPECT_EQ(ui_cell_attr(r, 79), 0x1E);
  scr_get_cursor(row, col);
  EXPECT_EQ(row * 100 + col, 0);
}

TEST_F(Screen, SaveAndRestoreGiveBackCellsAndAttribute) {
  fill_pattern();
  const std::string before = snapshot();
  scr_set_attr(0x3A);
  SaveArea area;
  win_save(9, 2, 14, 77, area);
  scr_clear_rect(9, 2, 14, 77, 'M');
  scr_box(9, 2, 14, 77, 'C', kFrameDouble);
  // The ~S changes the current attribute, so the check for 0x3A at the end proves that win_restore
  // put it back.
  scr_print_at(11, 10, "~SExit Rulesmith - are you sure?");
  EXPECT_NE(snapshot(), before);
  win_restore(9, 2, 14, 77, area);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(scr_get_attr(), 0x3A);
}

// Cells are kept in each SaveArea, but the attribute goes to one place that the next win_save
// overwrites. The outer restore therefore gives 0x22, not the 0x11 that was current at the outer
// save.
TEST_F(Screen, NestedSavesShareOneAttributeSlot) {
  fill_pattern();
  const std::string before = snapshot();
  SaveArea outer, inner;
  scr_set_attr(0x11);
  win_save(0, 0, 24, 79, outer);
  scr_clear();
  scr_set_attr(0x22);
  win_save(9, 2, 13, 77, inner);
  scr_clear_rect(9, 2, 13, 77, 'E');
  win_restore(9, 2, 13, 77, inner);
  EXPECT_EQ(scr_get_attr(), 0x22);
  win_restore(0, 0, 24, 79, outer);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(scr_get_attr(), 0x22);   // the most recent save's attribute
}

TEST_F(Screen, SaveAreaClipsRectanglesReachingOffScreen) {
  fill_pattern();
  const std::string before = snapshot();
  SaveArea area;
  // Only rows 20 to 24 and columns 70 to 79 of this rectangle exist. Saving and restoring must
  // clip alike, or the cells would come back in the wrong places.
  win_save(20, 70, 30, 90, area);
  scr_clear_rect(0, 0, 24, 79, 'N');
  win_restore(20, 70, 30, 90, area);
  const std::string after = snapshot();
  for (int r = 20; r < kScreenRows; ++r)
    for (int c = 70; c < kScreenCols; ++c) {
      const std::size_t i = static_cast<std::size_t>((r * kScreenCols + c) * 2);
      EXPECT_EQ(after.substr(i, 2), before.substr(i, 2)) << r << "," << c;
    }
  EXPECT_EQ(ui_cell_letter(19, 70), 'N');
}

// ---------------------------------------------------------------------------
// Pop-ups
// ---------------------------------------------------------------------------

// The output state a test compares: attribute, mark-up flag and margins.
struct State {
  std::uint8_t attr;
  int markup, left, right;
  bool operator==(const State &) const = default;
};
std::ostream &operator<<(std::ostream &os, const State &s) {
  // The attribute is turned into an int because a stream would print a uint8_t as a character.
  return os << "attr " << int(s.attr) << " markup " << s.markup << " margins " << s.left << "-"
            << s.right;
}
State state_now() {
  State s{scr_get_attr(), scr_get_markup(), 0, 0};
  scr_get_margins(s.left, s.right);
  return s;
}
void set_state(const State &s) {
  scr_set_attr(s.attr);
  scr_set_markup(s.markup);
  scr_set_margins(s.left, s.right);
}

// Unlike a bare win_save, each PopUp keeps its own attribute, mark-up flag and margins, so nested
// ones unwind correctly in reverse order of construction.
TEST_F(Screen, NestedPopUpsEachPutBackTheirCellsAndState) {
  fill_pattern();
  const std::string before = snapshot();
  // The two states differ in every field, so whichever one is not put back shows in the
  // comparison.
  const State caller{0x11, 0, 3, 60}, outer_drawn{0x22, 1, 4, 75};
  set_state(caller);
  {
    PopUp outer(9, 2, 15, 77);
    EXPECT_EQ(scr_get_markup(), 1);   // pop-ups draw with mark-up on
    set_state(outer_drawn);
    scr_clear_rect(9, 2, 15, 77, 'M');
    const std::string with_outer = snapshot();
    {
      PopUp inner(11, 10, 20, 30);    // reaches below the outer box
      set_state({0x33, 0, 10, 20});
      scr_clear_rect(11, 10, 20, 30, 'E');
    }
    EXPECT_EQ(snapshot(), with_outer);
    // The inner save was the latest: its attribute must not outlive it.
    EXPECT_EQ(state_now(), outer_drawn);
  }
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(state_now(), caller);
}

TEST_F(Screen, PopUpClosedEarlyIsNotRestoredAgain) {
  fill_pattern();
  const State caller{0x11, 1, 0, 79};
  set_state(caller);
  std::string after_close;
  {
    PopUp box(0, 0, 3, 79);
    scr_clear_rect(0, 0, 3, 79, 'M');
    // close puts back cells and state at once; the destructor at the end of the scope must then do
    // nothing, or it would wipe out the text and attribute set below.
    box.close();
    EXPECT_EQ(state_now(), caller);
    // What the caller draws after the close stays when the scope ends.
    scr_print_at(1, 5, "kept");
    scr_set_attr(0x44);
    after_close = snapshot();
  }
  EXPECT_EQ(snapshot(), after_close);
  EXPECT_EQ(scr_get_attr(), 0x44);
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

TEST_F(Screen, ButtonInColourHasRedBracketsAroundMenuText) {
  scr_clear_rect(13, 0, 13, 79, 'M');
  EXPECT_EQ(scr_button('Y', 13, 23, " ~mY~Mes "), 0);
  // Visible length 5: '<' at 21, '>' at 27.
  EXPECT_EQ(chars(13, 21, 7), "< Yes >");
  // The brackets and the hot letter Y are in m; the blanks and the rest of the label are in M.
  EXPECT_EQ(letters(13, 21, 7), "mMmMMMm");
  EXPECT_EQ(scr_get_attr(), kColourM);
  EXPECT_EQ(scr_get_markup(), 1);
}

TEST_F(Screen, ButtonInMonochromeHasMenuBrackets) {
  start(HeadlessOptions{.video_mode = 7});
  EXPECT_EQ(scr_mono_scheme(), 1);
  scr_button(13, 14, 20, "Enter: OK");
  EXPECT_EQ(chars(14, 16, 11), "<Enter: OK>");   // 20 - 9 / 2 = 16
  EXPECT_EQ(ui_cell_attr(14, 16), 0x70);
  EXPECT_EQ(ui_cell_attr(14, 26), 0x70);
}

TEST_F(Screen, ButtonThatDoesNotFitDrawsNothingAndKeepsMarkupFlag) {
  scr_set_margins(4, 75);
  scr_set_markup(0);
  const std::string before = snapshot();
  // The label is 11 characters long, so '<' would stand at 69 - 11 / 2 = 64 and '>' at 64 + 12 =
  // 76, one past the margin. Nothing may be drawn before this is known. One column further left,
  // it just fits.
  EXPECT_EQ(scr_button(27, 14, 69, "Esc: CANCEL"), -1);   // '>' at 76
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(scr_get_markup(), 0);
  EXPECT_EQ(scr_button(27, 14, 68, "Esc: CANCEL"), 0);    // '>' at 75
  EXPECT_EQ(ui_cell_char(14, 75), '>');
  EXPECT_EQ(scr_get_markup(), 0);
}

// ---------------------------------------------------------------------------
// Start-up, schemes and exit
// ---------------------------------------------------------------------------

TEST_F(Screen, InitChoosesTableAttributeAndBlockCursor) {
  int s, e;
  EXPECT_EQ(scr_mono_scheme(), 0);
  EXPECT_EQ(scr_get_attr(), 0x17);
  scr_get_cursor_shape(s, e);
  EXPECT_EQ(s * 100 + e, 107);

  start(HeadlessOptions{.video_mode = 7});
  EXPECT_EQ(scr_mono_scheme(), 1);
  EXPECT_EQ(scr_get_attr(), 0x07);
  scr_get_cursor_shape(s, e);
  EXPECT_EQ(s * 100 + e, 112);

  start(HeadlessOptions{.cursor_start = 6, .cursor_end = 9});
  scr_get_cursor_shape(s, e);
  EXPECT_EQ(s * 100 + e, 109);   // an end line above 7 is kept
}

TEST_F(Screen, SecondInitDoesNothingUnlessForced) {
  scr_set_margins(4, 75);
  // Without force the margins set above survive; scr_init(1) resets them.
  scr_init(0);
  int l, r;
  scr_get_margins(l, r);
  EXPECT_EQ(l * 100 + r, 475);
  scr_init(1);
  scr_get_margins(l, r);
  EXPECT_EQ(l * 100 + r, 80);   // 0 and the number of columns
}

TEST_F(Screen, SchemeSwitchChangesLetters) {
  scr_use_mono_scheme();
  EXPECT_EQ(scr_attr_of('S'), 0x0F);
  EXPECT_EQ(scr_attr_of('E'), 0x70);
  // Going back to colour must bring back the whole table, and letters not in it, like Z or 0, give
  // kNoAttr in place of an attribute.
  scr_use_colour_scheme();
  EXPECT_EQ(scr_attr_of('S'), 0x4F);
  EXPECT_EQ(scr_attr_of('x'), 0x3F);
  EXPECT_EQ(scr_attr_of('Z'), kNoAttr);
  EXPECT_EQ(scr_attr_of(0), kNoAttr);
}

TEST_F(Screen, LettersReadBackByPreference) {
  EXPECT_EQ(scr_letter_of(0x70), 'M');   // M, A, C and w share it
  EXPECT_EQ(scr_letter_of(0x74), 'm');
  EXPECT_EQ(scr_letter_of(0x4F), 'S');
  EXPECT_EQ(scr_letter_of(0x40), 'e');
  EXPECT_EQ(scr_letter_of(0x17), 'N');
  EXPECT_EQ(scr_letter_of(0x07), 'X');
  EXPECT_EQ(scr_letter_of(0x99), '?');
  scr_use_mono_scheme();
  // The same byte reads differently by scheme: 0x07 is X in colour but N in monochrome. There S
  // also has 0x0F, yet m is preferred.
  EXPECT_EQ(scr_letter_of(0x07), 'N');
  EXPECT_EQ(scr_letter_of(0x0F), 'm');
}

TEST_F(Screen, RestoreStateBringsBackStartUpAttributeShapeAndCursor) {
  start(HeadlessOptions{.startup_attr = 0x1E, .cursor_row = 12, .cursor_col = 30,
                        .cursor_start = 6, .cursor_end = 7});
  scr_set_attr(0x70);
  scr_goto(3, 3);
  // Clearing moves the cursor to the top left, so the restore after it has to bring back row 12,
  // column 30 from start-up.
  scr_clear_original();
  scr_restore_state(1);
  EXPECT_EQ(scr_get_attr(), 0x1E);
  int s, e, row, col, visible;
  scr_get_cursor_shape(s, e);
  EXPECT_EQ(s * 100 + e, 607);
  scr_get_cursor(row, col);
  EXPECT_EQ(row * 100 + col, 1230);
  ui_headless_cursor(row, col, visible);
  EXPECT_EQ(row * 100 + col, 1230);
  EXPECT_TRUE(visible);
}

TEST_F(Screen, RestoreStateWithoutPositionKeepsCursor) {
  start(HeadlessOptions{.cursor_row = 12, .cursor_col = 30});
  scr_goto(3, 4);
  // With 0 the cursor stays at row 3, column 4 instead of returning to its start-up place.
  scr_restore_state(0);
  int row, col;
  scr_get_cursor(row, col);
  EXPECT_EQ(row * 100 + col, 304);
}

// ---------------------------------------------------------------------------
// Keyboard and the visible cursor
// ---------------------------------------------------------------------------

TEST_F(Screen, KeysComeBackAsPcCodes) {
  ASSERT_EQ(ui_headless_push_keys("<Alt-F>a<F1>\xC3\xA9<Ctrl-Left><Enter>"), 0);
  EXPECT_EQ(kbd_read(), 0x2100);
  EXPECT_EQ(kbd_read(), 97);
  EXPECT_EQ(kbd_read(), 0x3B00);
  EXPECT_EQ(kbd_read(), 0x82);
  EXPECT_EQ(kbd_read(), 0x7300);
  int r = 0, c = 0;
  EXPECT_EQ(kbd_get_event(r, c), 13);
  EXPECT_EQ(ui_headless_keys_left(), 0u);
}

TEST_F(Screen, KeyWaitShowsCursorAtLogicalPosition) {
  ui_headless_push_keys("ab");
  scr_goto(12, 19);
  // Printing and scr_goto move only the logical cursor; kbd_wait is what brings the visible one to
  // it.
  kbd_wait();
  int row, col, visible;
  ui_headless_cursor(row, col, visible);
  EXPECT_EQ(row * 100 + col, 1219);
  EXPECT_TRUE(visible);
  // Hiding parks the cursor below the screen, and the next wait leaves it there, so the check
  // after kbd_read still finds row 25.
  scr_hide_cursor();
  kbd_wait();
  ui_headless_cursor(row, col, visible);
  EXPECT_FALSE(visible);
  // kbd_read alone does not move the visible cursor.
  scr_goto(1, 1);
  ui_headless_push_key('c');
  kbd_read();
  ui_headless_cursor(row, col, visible);
  EXPECT_EQ(row, 25);
}

TEST_F(Screen, ExhaustedScriptAnswersEscThenEndsTheProgram) {
  start(HeadlessOptions{.extra_reads = 3});
  ui_headless_push_key('z');
  EXPECT_EQ(kbd_read(), 'z');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kbd_read(), key::Esc);
  // The read that ends the program runs in a child process, so the test itself goes on; the
  // message is looked for in the child's standard error.
  EXPECT_EXIT(kbd_read(), ::testing::ExitedWithCode(3), "ran out");
}

TEST_F(Screen, DumpIsTextThenLetters) {
  scr_clear();
  scr_box(0, 0, 2, 3, 'S', kFrameSingle);
  const std::string d = ui_screen_dump();
  std::size_t lines = 0;
  for (char ch : d) lines += ch == '\n';
  EXPECT_EQ(lines, 50u);
  EXPECT_EQ(d.substr(0, d.find('\n')), "┌──┐" + std::string(76, ' '));
  // Text rows vary in byte length because frame glyphs take three bytes, so the letter half is
  // found by passing 25 line ends, not by a fixed offset.
  const std::size_t letters_start = [&] {
    std::size_t p = 0;
    for (int i = 0; i < 25; ++i) p = d.find('\n', p) + 1;
    return p;
  }();
  EXPECT_EQ(d.substr(letters_start, 81), "SSSS" + std::string(76, 'N') + "\n");
}

}  // namespace
