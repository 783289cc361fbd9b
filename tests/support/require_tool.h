// Test support: tests that need an outside program (tmux) say so with
// REQUIRE_TOOL.  Where the program is missing, the test fails when the
// environment variable CI is set (a CI run must not pass without running
// it), and otherwise skips with a message that ./test.sh counts and lists.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

// 1 when the shell finds the program name on PATH.
inline bool tool_available(const char *name) {
  const std::string cmd = std::string("command -v '") + name + "' >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// True when the environment says this is a CI run (CI set, and not to 0 or
// false).
inline bool running_in_ci() {
  const char *ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// Use in a test body or SetUp: fails (under CI) or skips the test when the
// program name is missing.
#define REQUIRE_TOOL(name)                                                            \
  do {                                                                                \
    if (!tool_available(name)) {                                                      \
      if (running_in_ci()) FAIL() << name << " is not installed, and CI is set";      \
      GTEST_SKIP() << "missing tool: " << name << " is not installed";                \
    }                                                                                 \
  } while (0)
