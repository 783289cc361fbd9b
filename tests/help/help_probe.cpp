// A small program over the help viewer for the headless tests: it draws a
// caller's screen in which every cell differs, starts help as the program
// does, and reports on stdout what help left behind.
//
//   help_probe FILE.hlp show TOPIC [SECOND]   help_show through the toolkit
//   help_probe FILE.hlp topics T1 T2 ...      help_topics through the toolkit
//   help_probe FILE.hlp topic NAME            help_show_topic alone
//   help_probe FILE.hlp open                  help_open only
//
// FILE.hlp goes to help_open first in every case (a missing file shows its
// message there).  Output lines: "result N" (topic), then "screen restored"
// or "cell R C differs", "attr XX markup M margins L R", "busy B".  Keys
// come from RULESMITH_KEYS; RULESMITH_SCREENS records every key wait.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "help/help.h"
#include "ui/ui.h"

namespace {

// The caller's screen: every cell a different character and attribute.
void draw_caller_screen() {
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c)
      scr_write_cell(r, c, static_cast<std::uint8_t>((r * 29 + c * 7) & 0x7F),
                     static_cast<unsigned char>(33 + (r * 80 + c) % 200));
  scr_set_attr(0x5B);
  scr_set_margins(2, 77);
  scr_goto(7, 9);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3 || ui_start() != 0) return 2;
  scr_init(0);
  scr_set_margins(0, 79);
  scr_clear();
  help_install();
  help_open(argv[1]);
  draw_caller_screen();
  std::vector<std::uint16_t> before;
  for (int r = 0; r < kScreenRows; ++r)
    for (int c = 0; c < kScreenCols; ++c) before.push_back(scr_read_cell(r, c));

  const std::string action = argv[2];
  if (action == "show") {
    help_show(argc > 3 ? argv[3] : "", argc > 4 ? argv[4] : "");
  } else if (action == "topics") {
    std::vector<const char *> topics(argv + 3, argv + argc);
    topics.push_back(nullptr);
    help_topics(topics.data());
  } else if (action == "topic") {
    std::printf("result %d\n", help_show_topic(argc > 3 ? argv[3] : ""));
  } else if (action != "open") {
    return 2;
  }

  int diff_row = -1, diff_col = -1;
  for (int r = 0; r < kScreenRows && diff_row < 0; ++r)
    for (int c = 0; c < kScreenCols; ++c)
      if (scr_read_cell(r, c) != before[static_cast<std::size_t>(r * kScreenCols + c)]) {
        diff_row = r;
        diff_col = c;
        break;
      }
  if (diff_row < 0)
    std::printf("screen restored\n");
  else
    std::printf("cell %d %d differs\n", diff_row, diff_col);
  int l = 0, rm = 0;
  scr_get_margins(l, rm);
  std::printf("attr %02X markup %d margins %d %d\n", scr_get_attr(), scr_get_markup(), l, rm);
  std::printf("busy %d\n", help_busy());
  return 0;
}
