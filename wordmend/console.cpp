// Console input, Ctrl+C confirmation and fatal errors.
//
// The line editor echoes what it stores, lets the user erase and start over,
// and turns Ctrl+C into a question before leaving.  Every unrecoverable error
// goes through fatal(), and every end of the program through wm_exit(), which
// never leaves a half-written "MASTER.TMP" behind.
#include "wordmend.h"

#include <cstdlib>

void clear_screen() {
  // Only a terminal has a screen to clear; a pipe gets nothing.
  if (stdout_is_terminal()) {
    con_write("\x1b[H\x1b[2J\x1b[H");
    con_flush();
  }
}

void put_char(int c) {
  char ch = static_cast<char>(c);
  con_write(std::string_view(&ch, 1));
}

namespace {

// Reads a key; the end of input ends the run without changing anything.
int key_or_stop() {
  int k = get_key();
  if (k < 0) {
    con_write("\n");
    fatal(MSG_END_OF_INPUT);
  }
  return k;
}

// A byte below 32 as a signed value (controls and 128-255) shows as ^X.
bool echoed_wide(unsigned char c) { return static_cast<signed char>(c) < 32; }

void echo(unsigned char c) {
  if (echoed_wide(c)) {
    put_char('^');
    put_char(static_cast<unsigned char>(c + 64));
  } else {
    put_char(c);
  }
}

}  // namespace

void read_line(std::string &out, int max) {
  out.clear();
  while (static_cast<int>(out.size()) < max) {
    int k = key_or_stop();
    if (k == 27) {  // Esc: take the next key literally
      k = key_or_stop();
    } else if (k == 8) {
      if (!out.empty()) {
        unsigned char gone = static_cast<unsigned char>(out.back());
        out.pop_back();
        con_write("\b \b");
        if (echoed_wide(gone)) con_write("\b \b");
      }
      continue;
    } else if (k == 21 || k == 24) {  // Ctrl+U, Ctrl+X: start afresh
      out.clear();
      con_write("#\nRe-enter? ");
      con_flush();
      continue;
    } else if (k == 3) {
      con_write("^C\nExit to operating system - are you sure? (y/n) ");
      con_flush();
      int a = key_or_stop();
      if (a == 'y' || a == 'Y') {
        con_write("y");
        wm_exit(0);
      }
      con_write("n\nRe-enter? ");
      con_write(out);
      con_flush();
      continue;
    } else if (k == 13 || k == 10) {
      con_write("\n");
      con_flush();
      return;
    }
    out.push_back(static_cast<char>(k));
    echo(static_cast<unsigned char>(k));
  }
  con_write("\n");
  con_flush();
}

void read_line_upper(std::string &out, int max) {
  read_line(out, max);
  for (char &c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void fatal(const char *message) {
  con_printf("\n\nUnable to continue because of an error:\n %s\n\n", message);
  wm_exit(FATAL_STATUS);
}

void wm_exit(int status) {
  // An output that was not finished is never left behind as if it were a
  // dictionary.
  if (g_out.unfinished) {
    if (g_out.file) std::fclose(g_out.file);
    g_out.file = nullptr;
    std::remove(g_out.path.c_str());
    g_out.unfinished = false;
  }
  con_flush();
  restore_terminal();
  std::exit(status);
}
