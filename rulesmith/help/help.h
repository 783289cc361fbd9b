// On-line help: the checker's help file and the help viewer.
#pragma once

// Hands the help viewer's entry points to the toolkit (ui_set_help_hooks in
// ui/ui.h), so that help_show and help_topics, which every F1 of the
// dialogs, lists and edit field calls, reach it.  Call once at start-up.
// There is no viewer yet: it installs none, and F1 does nothing.
void help_install();

// Keeps the help file's path and tests that the file can be read; when it
// cannot, tells the user that help will not be available.
void help_open(const char *path);

// The help file's path given to help_open ("" before).
const char *help_file_path();
