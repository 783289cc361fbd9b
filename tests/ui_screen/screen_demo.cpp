// A small program over the screen layer for the terminal smoke tests: it
// draws a start-up style screen, then reports every key it reads on the
// bottom row as "#count code name" until q.
//   screen_demo [pid-file]
// Keys with a job: q ends normally (restoring the terminal, then a console
// line), x ends through exit() without restoring (the exit hook must),
// h parks the cursor below the screen, b sounds the bell.
#include "pipeline/pipeline.h"
#include "ui/ui.h"
#include "ui/headless.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

// The program's own start-up screen, with the demo's hint below it.
void draw_screen() {
  show_title_screen();
  show_version_line();
  scr_print_centred(20, 39, "Screen demo: press keys, q ends");
}

}  // namespace

int main(int argc, char **argv) {
  if (ui_start() != 0) return 1;
  ui_set_signal_message("Demo stopped by a signal.");
  if (argc > 1) {
    if (std::FILE *f = std::fopen(argv[1], "w")) {
      std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
      std::fclose(f);
    }
  }
  scr_init(0);
  draw_screen();
  bool hide = false;
  for (int count = 1;; ++count) {
    if (hide) scr_hide_cursor();
    const KeyCode k = kbd_wait();
    if (k == 'q') break;
    if (k == 'x') std::exit(5);
    if (k == 'b') scr_beep();
    hide = (k == 'h');
    const std::string name = kbd_key_name(k);
    scr_goto(24, 0);
    scr_clear_to(79, 'N');
    scr_set_markup(0);
    if (k >= 128 && k <= 255) scr_printf("#%d %04X %c", count, k, k);   // the glyph itself
    else scr_printf("#%d %04X %s", count, k, name);
    scr_set_markup(1);
  }
  scr_clear_original();
  scr_restore_state(1);
  std::fputs("\r\nDemo done.\r\n\n", stdout);
  return 0;
}
