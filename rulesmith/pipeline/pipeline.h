// The rulesmith driver and its pipeline stages: the compiled rule
// dictionary, the work-file builder, the sorter and the compiler.
#pragma once

#include "pipeline/util.h"

// Entry point of the program; returns the process exit status.
int rulesmith_main(int argc, char **argv);
