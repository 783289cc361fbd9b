// On-line help: the checker's help file and the help viewer.
#pragma once

// Keeps the help file's path and tests that the file can be read; when it
// cannot, tells the user that help will not be available.
void help_open(const char *path);

// The help file's path given to help_open ("" before).
const char *help_file_path();
