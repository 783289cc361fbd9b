// Shared fixture of the editor tests: a fresh headless screen, a help viewer
// stand-in that records the screen at each call (F1 inside a message box
// snapshots it while it is open), and a rule store loaded from a small
// sorted work file written in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pipeline/util.h"
#include "session/session.h"
#include "support/scratch.h"
#include "ui/headless.h"

// The screen as the recording help saw it.
struct Shot {
  std::vector<std::string> topics;              // the help topics asked for
  std::array<std::string, kScreenRows> rows;    // code page 437 bytes
  std::array<std::string, kScreenRows> letters; // attribute letters
  std::array<std::string, kScreenRows> attrs;   // attribute bytes
};

// True when the n cells from (row, col) of s carry the attribute of letter
// (compared by byte: several letters share one).
bool attr_is(const Shot &s, int row, int col, int n, char letter);

// One rule of a fixture, as the work file holds it.
struct FixtureRule {
  const char *pattern;
  char cls;
  const char *flags;   // flag characters as written in the file
  const char *advice;
};

class EditTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<Shot> shots;   // one per help call, in order

  void SetUp() override;
  void TearDown() override;

  // Queues keys in the key-script notation.
  static void keys(const char *script) { ASSERT_EQ(ui_headless_push_keys(script), 0) << script; }
  // Loads the store from a sorted work file of these classes and rules,
  // ending the session of an earlier load first.
  void load(const std::vector<FixtureRule> &rules,
            const std::vector<std::pair<char, const char *>> &classes = {});
  // Row 10 and row 11 of a message box in a shot, trimmed.
  static std::string line1(const Shot &s) { return box_line(s, 10); }
  static std::string line2(const Shot &s) { return box_line(s, 11); }
  static std::string box_line(const Shot &s, int row);
  // The rules of the store in order, "pattern\cls flags\advice" with the
  // flags written canonically, removed ones marked with a leading '-'.
  static std::vector<std::string> store_lines();

 private:
  bool loaded_ = false;
};

// Trims spaces at both ends.
std::string trim(const std::string &s);
