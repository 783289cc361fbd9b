// The headless backend's interface for tests: its start-up state, key
// scripts, and reading the screen buffer cell by cell or as a dump.  Only
// the backend and the tests include this; the program itself chooses the
// headless backend through RULESMITH_KEYS (see ui_start).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/ui.h"

// ---------------------------------------------------------------------------
// Headless backend: the in-process API for tests
// ---------------------------------------------------------------------------

// The start-up state the headless "display" reports.
struct HeadlessOptions {
  int video_mode = 3;               // 7 gives the monochrome table
  std::uint8_t startup_attr = 0x07; // attribute of the cell under the cursor
  int cursor_row = 0;               // start-up cursor position
  int cursor_col = 0;
  int cursor_start = 6;             // start-up cursor shape (scan lines)
  int cursor_end = 7;
  int extra_reads = 20;             // Esc answers after the keys ran out
};

// Starts (or restarts) the headless backend: a blank screen in startup_attr,
// no keys queued, the screen layer back to its never-initialised state with
// fresh attribute tables.  Call scr_init(0) next, as the program does.
void ui_headless_start(const HeadlessOptions &opts = {});
// Queues keys written in the key-script notation (see kbd_parse_keys).
// Returns 0, or -1 (nothing queued) for a malformed script.
int ui_headless_push_keys(std::string_view script);
void ui_headless_push_key(KeyCode code);
std::size_t ui_headless_keys_left();
// Number of kbd_read calls answered so far, and bells sounded.
int ui_headless_reads();
int ui_headless_beeps();
// Visible cursor: position and whether it shows (hidden below the screen or
// by its shape).
void ui_headless_cursor(int &row, int &col, int &visible);

// Parses the key-script notation into codes.  Plain characters stand for
// themselves (UTF-8 is mapped to code page 437); LF and CR are ignored, so
// scripts can be split into lines; names go in angle brackets:
//   <Enter> <Esc> <Tab> <BS> <Space> <lt> (a '<') <gt>
//   <F1>..<F12> <Up> <Down> <Left> <Right> <Home> <End> <PgUp> <PgDn>
//   <Ins> <Del> <ShiftTab> <Ctrl-Left> <Ctrl-Right> <Ctrl-Home> <Ctrl-End>
//   <Ctrl-PgUp> <Ctrl-PgDn> <Ctrl-X> (X a letter: 1..26) <Alt-X> (X a
//   letter or digit) <0xHHHH> (any code)
// Names are case-insensitive.  Returns false, with error set, for an
// unknown name, an unclosed '<' or a character without a code page 437 byte.
bool kbd_parse_keys(std::string_view script, std::basic_string<KeyCode> &codes,
                    std::string &error);

// Cells of the screen buffer (either backend), for tests.
unsigned char ui_cell_char(int row, int col);
std::uint8_t ui_cell_attr(int row, int col);
char ui_cell_letter(int row, int col);             // scr_letter_of(attr)
std::string ui_row_chars(int row);                 // 80 code page 437 bytes
std::string ui_row_text(int row);                  // 80 glyphs as UTF-8
std::string ui_row_letters(int row);               // 80 attribute letters
// The screen as 25 lines of text (UTF-8) and 25 lines of letters, each
// line ended by LF (the RULESMITH_SCREEN file format).
std::string ui_screen_dump();

