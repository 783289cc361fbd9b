// The driver's start-up screen, drawn headless in process: frames, texts
// and colours where they belong.
#include "pipeline/pipeline.h"
#include "ui/ui.h"
#include "ui/headless.h"

#include <gtest/gtest.h>

namespace {
// substr counts bytes, so col matches the screen column only because ui_row_chars gives one byte
// per cell.
std::string chars(int row, int col, int n) { return ui_row_chars(row).substr(col, n); }
std::string letters(int row, int col, int n) { return ui_row_letters(row).substr(col, n); }
}  // namespace

TEST(TitleScreen, LayoutAndColours) {
  ui_headless_start();
  scr_init(0);
  show_title_screen();
  show_version_line();
  std::string top = "╔";
  for (int i = 0; i < 78; ++i) top += "═";
  EXPECT_EQ(ui_row_text(1), top + "╗");
  const std::string row3 = "║                         ┌───";
  // Only a prefix is compared, and its length is in bytes, since the frame characters take several
  // bytes each.
  EXPECT_EQ(ui_row_text(3).substr(0, row3.size()), row3);
  EXPECT_EQ(chars(5, 35, 6), "Lexavo");
  // One cell more on each side than the word: columns 34 and 41 must stay M, so the m colour
  // covers exactly 35 to 40.
  EXPECT_EQ(letters(5, 34, 8), "MmmmmmmM");
  EXPECT_EQ(chars(7, 33, 9), "Rulesmith");
  EXPECT_EQ(chars(19, 18, 42), "Processing rule dictionary, please wait...");
  EXPECT_EQ(letters(19, 18, 1), "M");  // still in M after "~mRulesmith~M"
  EXPECT_EQ(chars(16, 34, 11), "Version 1.1");
  EXPECT_EQ(ui_cell_attr(16, 34), scr_attr_of('B'));
  EXPECT_EQ(scr_get_attr(), scr_attr_of('N'));  // "~N" after the version
  EXPECT_EQ(ui_cell_attr(1, 0), scr_attr_of('B'));
  EXPECT_EQ(ui_row_letters(0), std::string(80, 'N'));
  int left = -1, right = -1;
  scr_get_margins(left, right);
  // Checks both margins at once: 0 and 79 give 79, while the untouched -1 and -1 would give -101.
  EXPECT_EQ(left * 100 + right, 79);
}
