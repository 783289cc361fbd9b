// The wordmend driver: command line, banner, menu, and one run of one mode.
#include "wordmend.h"

#include <cstdlib>
#include <cstring>

// The mode; once a rewrite starts, g_rewriting is what the reader consults.
int g_add_flag = -1;    // 1 add mode; 0 otherwise
int g_merge_flag = -1;  // 1 merge mode; 0 otherwise

namespace {

bool backup_on = true;  // cleared by the option n

void print_usage() {
  con_write("Usage:  wordmend [-m|-e|-n|-a]\n");
  con_write("     -a - add list of words\n");
  con_write("     -m - merge LXV learned words\n");
  con_write("     -e - extract user added words\n");
  con_printf("     -n - skip the backup of %s.\n", DICT_NAME);
}

void scan_arguments(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a[0] != '/' && a[0] != '-') {
      print_usage();
      continue;
    }
    char c = a[1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    switch (c) {
      case 'a': g_add_flag = 1; g_merge_flag = 0; break;
      case 'm': g_merge_flag = 1; g_add_flag = 0; break;
      case 'e': g_add_flag = 0; g_merge_flag = 0; break;
      case 'n': backup_on = false; break;
      case '?': print_usage(); break;
      default: break;
    }
  }
}

// One banner line: a bar, 74 columns of text padded with spaces, a bar.
void banner_line(const char *text) {
  std::string inner(text);
  inner.resize(74, ' ');
  con_write("  \xBA");
  con_write(inner);
  con_write("\xBA\n");
}

void print_banner() {
  std::string edge(74, '\xCD');
  con_write("  \xC9" + edge + "\xBB\n");
  banner_line(" WORDMEND - Lexavo 5 Dictionary Utility");
  banner_line("            For Adding or Extracting User Custom Spelling Words");
  banner_line("                              Version 1.1");
  banner_line(" Works on lx51en.mor in the current directory; a backup is made first.");
  banner_line(" Ctrl+C at a prompt leaves the program.");
  con_write("  \xC8" + edge + "\xBC\n\n");
}

void run_menu() {
  con_write("      a:  Add your word list to the dictionary.\n");
  con_write("      m:  Merge LXV learned words into the dictionary.\n");
  con_write("      e:  Extract user-added words from the dictionary; append\n");
  con_printf("          them to the LXV learned words file (%s).\n", USER_NAME);
  con_write("      q:  Quit \n\n             a, m, e, or q?  ");
  for (;;) {
    con_write("\r             a, m, e, or q?  ");
    con_flush();
    std::string answer;
    read_line_upper(answer, 1);
    if (answer == "A") {
      g_add_flag = 1;
      g_merge_flag = 0;
      return;
    }
    if (answer == "M") {
      g_merge_flag = 1;
      g_add_flag = 0;
      return;
    }
    if (answer == "E") {
      g_add_flag = 0;
      g_merge_flag = 0;
      return;
    }
    if (answer == "Q") wm_exit(0);
  }
}

}  // namespace

int wordmend_main(int argc, char **argv) {
  // --help and --version, only as the first argument, answer before anything
  // else happens; every DOS switch is scanned as it always was.
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    print_usage();
    con_flush();
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    con_write("wordmend " LEX_VERSION "\n");
    con_flush();
    return 0;
  }
  // A file or a pipe takes the progress lines (one per word) in large
  // pieces; a terminal keeps its line-wise flushing (con_progress_flush).
  // Everything is still flushed before a key is read and at every exit.
  if (!stdout_is_terminal()) {
    static char out_buffer[1 << 16];
    setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  }
  con_init();
  catch_terminating_signals();
  if (const char *cap = std::getenv("WORDMEND_STORE_BLOCKS")) {
    char *end = nullptr;
    long v = std::strtol(cap, &end, 10);
    if (end != cap && *end == '\0') set_store_capacity(v);
  }

  scan_arguments(argc, argv);
  clear_screen();
  print_banner();
  if (g_add_flag == -1) run_menu();
  if (backup_on) backup_step();
  if (open_dictionary(DICT_NAME) < 0) fatal(MSG_NO_DICT);

  if (g_add_flag == 0 && g_merge_flag == 0) {
    extract_user_words();
    close_dictionary();
    con_printf("           %ld user spelling words have been added to file %s.\n", g_added, USER_NAME);
    wm_exit(0);
  }

  clear_store();
  g_rewriting = true;
  if (!create_output(WORK_NAME, g_header.layout_mark)) {
    close_dictionary();
    fatal(MSG_NO_WORK);
  }
  if (g_merge_flag == 1)
    read_learned_words();
  else
    read_word_list();
  sort_store();
  merge_pass();
  release_store();
  close_dictionary();
  finish_output(WORK_NAME);

  // The finished file takes the dictionary's place in one step; until then
  // the old dictionary is untouched.
  // The checker's history goes before the rename: a new dictionary must
  // never stand beside the history of the old one, even after a crash.
  std::remove(HST_NAME);
  if (!replace_dictionary(WORK_NAME, DICT_NAME)) replacement_failed();
  if (g_added > 0)
    con_printf("\n\n      %ld words have been added to the dictionary.\n", g_added);
  else
    con_write("\n\n      Dictionary update completed.\n");
  // Only now that the new dictionary is in place are the learned words done with.
  std::remove(USER_NAME);
  wm_exit(0);
}
