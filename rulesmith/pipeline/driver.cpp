// The rulesmith driver: start-up, the file names, the fixed order of the
// stages, what is deleted and said when a stage fails, and the two ways the
// program ends.
#include "pipeline/pipeline.h"

#include "help/help.h"
#include "install/install.h"
#include "session/session.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Fixed names in the current directory.
constexpr const char *kTailFile = "lxv_red.l5t";  // the dictionary's opaque tail
constexpr const char *kDerivedFile = "lxv.dic";   // derived by the checker; stale after a compile

// The three paths of the run (at most 99 characters each).
struct DriverPaths {
  std::string dict;    // the compiled rule dictionary
  std::string work;    // the work file (.l5t)
  std::string sorted;  // the sorted work file (.l5u)
};
DriverPaths g_paths;

// The saved tail, held under a lock from the build until the compile reads
// it: a second rulesmith started meanwhile fails without rewriting or
// deleting the side file this run still needs.
FilePtr g_tail_lock;

// A stage failed: remove the named files, show the two-line box, end.
[[noreturn]] void stage_failed(std::initializer_list<const std::string *> files,
                               const char *stage_line, const char *console_line) {
  g_tail_lock.reset();   // our own lock must not keep our own side file
  for (const std::string *f : files) remove_file(*f);
  dlg_message(stage_line, "Rulesmith unable to continue.");
  exit_with_message(console_line, kExitFailure);
}

}  // namespace

void show_title_screen() {
  scr_set_margins(0, 79);
  scr_clear();
  scr_box(1, 0, 22, 79, 'B', kFrameDouble);
  scr_clear_rect(3, 26, 9, 52, 'M');
  scr_box(3, 26, 9, 52, 'M', kFrameSingle);
  scr_print_at(5, 35, "~mLexavo~M");
  scr_print_at(7, 33, "~mRulesmith~M");
  scr_print_centred(19, 39, "Processing rule dictionary, please wait...");
  scr_set_margins(0, 79);
}

void show_version_line() {
  const char *text = "Version " "1.1";
  int len = static_cast<int>(std::char_traits<char>::length(text));
  scr_goto(16, 39 - len / 2);
  scr_printf("~B%s~N", text);
}

void exit_with_message(const char *text, int status) {
  scr_clear_original();
  scr_restore_state(1);  // also leaves full-screen mode: the terminal is as it was
  std::string line = "\r\n";
  line += text;
  line += "\r\n\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
  std::_Exit(status);
}

void fatal_error(const char *text) {
  dlg_message("Rulesmith unable to continue:", text);
  exit_with_message("Rulesmith aborting because of error.", kExitFailure);
}

int rulesmith_main(int argc, char **argv) {
  // The terminal is checked (80 x 25 at least) before any file is touched.
  if (ui_start() != 0) return kExitFailure;
  dlg_install_hooks();
  help_install();
  init_installation(argc, argv);
  scr_set_margins(0, 79);
  build_path(g_paths.dict, g_install.program_dir, g_install.base_name, ".rul");
  show_title_screen();
  show_version_line();
  scr_set_margins(4, 78);
  scr_sync_cursor();

  // "-d path" as the first argument names the dictionary, used as given.
  if (argc > 2 && argv[1] && (argv[1][0] == '-' || argv[1][0] == '/') &&
      (argv[1][1] == 'd' || argv[1][1] == 'D')) {
    g_paths.dict = argv[2];
    if (g_paths.dict.size() > kMaxPath) fatal_error("Rule dictionary path is too long.");
  }

  g_paths.work = g_paths.dict;
  g_paths.sorted = g_paths.dict;
  const std::string tail = kTailFile;
  if (!set_extension(g_paths.work, ".l5t") || !set_extension(g_paths.sorted, ".l5u"))
    fatal_error("Rule dictionary path is too long.");

  if (build_work_file(g_paths.dict.c_str(), g_paths.work.c_str(), kTailFile) != 0)
    stage_failed({&g_paths.work, &tail}, "Unable to build Rulesmith work file.",
                 "Can't edit phrase dictionary");
  g_tail_lock = open_shared(kTailFile, "rb", Share::deny_read_write);
  if (!g_tail_lock)
    stage_failed({&g_paths.work, &tail}, "Unable to build Rulesmith work file.",
                 "Can't edit phrase dictionary");

  if (sort_work_file("-u", g_paths.work.c_str(), g_paths.sorted.c_str()) != 0)
    stage_failed({&g_paths.work, &g_paths.sorted, &tail},
                 "Unable to build sorted Rulesmith work file.", "Can't edit phrase dictionary");

  int r = run_session(argc, argv, g_paths.sorted.c_str(), g_paths.work.c_str());
  if (r == 0) {
    remove_file(g_paths.sorted);
    if (sort_work_file("-e", g_paths.work.c_str(), g_paths.sorted.c_str()) != 0)
      stage_failed({&g_paths.work, &g_paths.sorted, &tail},
                   "Unable to build sorted Rulesmith work file.", "Can't edit rule dictionary");
    remove_file(g_paths.work);
    remove_file(kDerivedFile);
    g_tail_lock.reset();   // the compiler opens the side file itself
    if (compile_rule_dictionary(g_paths.sorted.c_str(), g_paths.dict.c_str(), kTailFile) != 0)
      stage_failed({&g_paths.sorted, &tail}, "Unable to re-build main file.",
                   "Can't edit rule dictionary");
  }

  g_tail_lock.reset();
  remove_file(g_paths.work);
  remove_file(g_paths.sorted);
  remove_file(tail);
  exit_with_message("Rulesmith done.", 0);
}
