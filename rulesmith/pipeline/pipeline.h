// The rulesmith driver and its pipeline stages: the compiled rule
// dictionary, the work-file builder, the sorter and the compiler.
#pragma once

#include "pipeline/util.h"

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

// Exit status of every ending but a successful one ("Rulesmith done.").
constexpr int kExitFailure = 1;

// Entry point of the program; never returns (ends through exit_with_message).
int rulesmith_main(int argc, char **argv);

// Draws the start-up screen; the session shows it again while it saves.
void show_title_screen();
// Writes "Version 1.1" on the start-up screen.
void show_version_line();

// Restores the user's screen, leaves full-screen mode, writes CR LF, text,
// CR LF LF to the console and ends the process with status.
[[noreturn]] void exit_with_message(const char *text, int status);
// Two-line box "Rulesmith unable to continue:" / text, then ends with
// "Rulesmith aborting because of error." and a failure status.
[[noreturn]] void fatal_error(const char *text);

// ---------------------------------------------------------------------------
// Pipeline stages (0 is success, any other value a failure code)
// ---------------------------------------------------------------------------
