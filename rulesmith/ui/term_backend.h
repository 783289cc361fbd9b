// Between the screen layer and the terminal backends.  Not part of the
// module's interface: only screen.cpp and the term_*.cpp files include it.
//
// The screen layer owns the PC model: the cell buffer, the visible cursor
// and its shape.  A backend reports the start-up state of its "display",
// shows the buffer, reads keys and sounds the bell.  There are two, chosen
// once by ui_start: term_curses.cpp (ncursesw) and term_headless.cpp.
#pragma once

#include "ui/ui.h"
#include "ui/headless.h"

// ---------------------------------------------------------------------------
// The PC model, owned by screen.cpp
// ---------------------------------------------------------------------------

struct Cell {
  unsigned char ch;     // code page 437 byte
  std::uint8_t attr;    // PC attribute byte
  bool operator==(const Cell &) const = default;
};

// What the display shows before the program draws anything.
struct TermStartup {
  int video_mode = 3;         // 7 is the monochrome class
  int columns = kScreenCols;  // reported columns (the buffer stays 80 wide)
  int page = 0;               // display page
  int cursor_row = 0;         // hardware cursor at start
  int cursor_col = 0;
  int cursor_start = 6;       // cursor shape at start (scan lines)
  int cursor_end = 7;
};

// The visible cursor as the screen layer wants it shown.
struct TermCursor {
  int row = 0;          // may lie outside the screen: then it is hidden
  int col = 0;
  int start = 6;        // shape; start > end or start >= 32 hides it
  int end = 7;
  bool visible() const {
    return row >= 0 && row < kScreenRows && col >= 0 && col < kScreenCols &&
           start < 32 && start <= end;
  }
};

const Cell *term_cells();              // kScreenRows * kScreenCols, row by row
TermCursor term_cursor();
void term_fill(unsigned char ch, std::uint8_t attr);   // whole buffer
void term_reset_screen_layer();        // output state back to never-initialised

// Code page 437 to a plain ASCII stand-in, for terminals whose locale is not
// UTF-8 (frames become + - |).
char cp437_ascii(unsigned char c);

// ---------------------------------------------------------------------------
// ncursesw backend (term_curses.cpp)
// ---------------------------------------------------------------------------

// Checks for a terminal of at least 80 x 25 and enters full-screen mode.
// Returns 0, or -1 after a message on stderr with the terminal untouched.
int curses_open(TermStartup &st);
// Brings the terminal up to date from the cell buffer and the cursor.
void curses_present();
// Blocking read of one key as a PC key code (handles resizes itself).
KeyCode curses_read_key();
void curses_beep();
// Leaves full-screen mode (endwin); the next curses_present comes back.
void curses_suspend();
void curses_set_signal_message(const char *text);

// ---------------------------------------------------------------------------
// Headless backend (term_headless.cpp)
// ---------------------------------------------------------------------------

// From the environment: RULESMITH_KEYS names the key script (required),
// RULESMITH_SCREEN the screen file, RULESMITH_SCREENS the screen log.
// Returns 0, or -1 after a message on stderr.
int headless_open_env(TermStartup &st);
// In-process start for tests.
void headless_open_local(const HeadlessOptions &opts, TermStartup &st);
// The program waits for a key (snapshot) or only syncs the display.
void headless_present(bool key_wait);
KeyCode headless_read_key();
void headless_beep();
// The end of full-screen mode: the final snapshot.
void headless_end();
