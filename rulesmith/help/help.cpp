// The help file's start-up test, and the viewer's entry points handed to
// the toolkit.
#include "help/help.h"

#include "pipeline/util.h"
#include "ui/ui.h"

#include <string>

namespace {
std::string g_help_path;  // help file path, set once at start-up
}

void help_open(const char *path) {
  g_help_path = path ? path : "";
  FilePtr f = open_shared(g_help_path.c_str(), "r", Share::deny_write);
  if (!f)
    dlg_message(expand_template("Unable to find or read help file @", g_help_path.c_str(), ""),
                "Help will not be available.");
}

const char *help_file_path() { return g_help_path.c_str(); }

void help_install() { ui_set_help_hooks(help_viewer_show, help_viewer_topics); }
