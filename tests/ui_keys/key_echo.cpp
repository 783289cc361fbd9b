// A small program for the key tests: it runs the real terminal backend and
// writes every code kbd_read returns to a file, one "XXXX" hex line per key,
// after a first line "ready" once the terminal is in full-screen mode.
//   key_echo OUTPUT-FILE
// It runs until a signal ends it (the tests kill their tmux server).
#include "ui/ui.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: key_echo OUTPUT-FILE\n", stderr);
    return 2;
  }
  std::FILE *out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 2;
  }
  if (ui_start(UiBackend::terminal) != 0) return 1;
  scr_init(0);
  scr_print_at(0, 0, "key_echo: every key is logged");
  // Keys sent before the terminal is in raw mode could be lost: the test
  // waits for this line.
  std::fputs("ready\n", out);
  std::fflush(out);
  for (;;) {
    const KeyCode k = kbd_read();
    std::fprintf(out, "%04X\n", static_cast<unsigned>(k));
    std::fflush(out);
  }
}
