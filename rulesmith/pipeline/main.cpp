// rulesmith's entry point.  --help and --version are answered here, before
// the screen starts and before any file is looked at; every other command
// line goes to the driver as it is.
#include "pipeline/pipeline.h"

#include <cstdio>
#include <cstring>

namespace {

// The --help text: the switches of the command line and the environment.
constexpr const char *kHelpText =
    "Usage: rulesmith [-d DICT] [/m | /r] [/x] [/p FILE] [/+ FILE] [/vus | /vuk]\n"
    "       rulesmith --help | --version\n"
    "\n"
    "Full-screen editor for the compiled grammar rule dictionary lx51us.rul in\n"
    "the program directory.  A terminal of at least 80 x 25 is needed.\n"
    "\n"
    "  -d DICT     edit DICT instead (only as the first argument)\n"
    "  /m  /r      monochrome or colour screen scheme\n"
    "  /p FILE     take FILE as the grammar preference file, without a search\n"
    "  /+ FILE     read the settings of a host interface file\n"
    "  /vus  /vuk  look for the US or the UK preference file first\n"
    "  /x          accepted, no effect\n"
    "\n"
    "Switches start with '/' or '-'.  Environment: LXV51 program directory,\n"
    "LXVPVT private directory, LXVNET network marker directory, NO_COLOR,\n"
    "RULESMITH_KEYS key script for a run without a terminal.\n"
    "Exit status 0 after \"Rulesmith done.\", 1 after a failure.  See rulesmith(1).\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelpText, stdout);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("rulesmith " LEX_VERSION "\n", stdout);
    return 0;
  }
  return rulesmith_main(argc, argv);
}
