// Shared fixture of the rule store and selection tests: a scratch folder
// with a sorted work file written byte by byte here, a fresh headless
// screen, and the screen as it stood whenever a dialog asked for help (F1),
// which is how a test sees a message box that has closed again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "session/session.h"
#include "support/scratch.h"
#include "ui/headless.h"
#include "ui/ui.h"

// Every byte XOR 0xFF: the stored form of a rule body, written here on its
// own so the tests do not lean on the codec they check.
inline std::string flip(std::string s) {
  for (char &c : s) c = static_cast<char>(~static_cast<unsigned char>(c));
  return s;
}
// One stored rule line from its plain body.
inline std::string rule(const std::string &body) { return flip(body) + "\n"; }
// One class line.
inline std::string class_line(char cls, const std::string &name) {
  return std::string("\t") + "C" + cls + "\\" + name + "\n";
}
// The 79 class lines '0'..'~' with the names given as (class, name) pairs.
inline std::string class_lines(const std::vector<std::pair<char, std::string>> &names) {
  std::string s;
  for (int c = '0'; c <= '~'; ++c) {
    std::string name;
    for (const auto &n : names)
      if (n.first == c) name = n.second;
    s += class_line(static_cast<char>(c), name);
  }
  return s;
}

// The screens seen by help requests: the F1 key in a dialog calls the help
// hook, which keeps the screen text of that moment.
struct SeenScreens {
  std::vector<std::string> dumps;   // ui_screen_dump() at each help request
  std::vector<std::string> topics;  // the first topic of each request
};
inline SeenScreens &seen() {
  static SeenScreens s;
  return s;
}
inline void record_show(const char *topic1, const char *) {
  seen().dumps.push_back(ui_screen_dump());
  seen().topics.push_back(topic1 ? topic1 : "");
}
inline int record_topics(const char *const *topics) {
  seen().dumps.push_back(ui_screen_dump());
  seen().topics.push_back(topics && topics[0] ? topics[0] : "");
  return 0;
}

// Prints the screen to stderr when the process ends through exit(): a
// death test whose dialog finds no key left sees the dialog's text there.
inline void dump_screen_to_stderr() {
  std::string d = ui_screen_dump();
  std::fwrite(d.data(), 1, d.size(), stderr);
}

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string sorted = dir.file("lx51us.l5u");
  std::string work = dir.file("lx51us.l5t");

  void SetUp() override { start_screen(20); }

  void TearDown() override {
    if (g_store.work_file) rules_save(1);
    ui_set_help_hooks(nullptr, nullptr);
  }

  // A fresh headless screen; extra_reads Esc answers once the keys run out.
  void start_screen(int extra_reads) {
    HeadlessOptions o;
    o.extra_reads = extra_reads;
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
    scr_clear();
    find_text_reset();
    seen() = SeenScreens{};
    ui_set_help_hooks(record_show, record_topics);
  }

  static void keys(const char *script) { ASSERT_EQ(ui_headless_push_keys(script), 0) << script; }

  // Writes the sorted work file and loads it.
  int load(const std::string &bytes) {
    write_file(sorted, bytes);
    return rules_load(sorted.c_str(), work.c_str());
  }
  // Saves and returns the work file.
  std::string save() {
    EXPECT_EQ(rules_save(0), 1);
    return read_file(work);
  }

  // The indices of the visible rules.
  static std::vector<int> visible() {
    std::vector<int> v;
    for (int i = 0; i <= g_store.last; ++i)
      if (rules_visible(i)) v.push_back(i);
    return v;
  }
  // The indices of the rules whose selected bit is set.
  static std::vector<int> selected() {
    std::vector<int> v;
    for (int i = 0; i <= g_store.last; ++i)
      if (rules_entry(i).state & STATE_SELECTED) v.push_back(i);
    return v;
  }
};

// A small dictionary in store order, for the selections and the cursor:
//   0 at least   class 0 (an ignored phrase), all levels
//   1 at         hidden, Standard
//   2 at least   class L, Informal+Standard
//   3 colour     user-added, Standard; "The" in its advice
//   4-6 the the  three copies; 6 is user-added and Formal
//   7 zebra      hidden and user-added, Informal
inline std::string small_dictionary() {
  return class_lines({{'0', "Ignored phrases"},
                      {'2', "\x82l\x82gance"},
                      {'3', "Spelling"},
                      {'5', "Repetition"},
                      {'7', "Animals"},
                      {'9', "Formal"},
                      {'L', "Wordy"}}) +
         rule("at least\\0-=+isf\\") + rule("at\\5!-=+s\\Hidden standard.") +
         rule("at least\\L-=+is\\Use at least.") + rule("colour\\3:-=+s\\Spell it The US way.") +
         rule("the the\\5-=+isf\\Repeated word.") +
         rule("the the\\5-=+isf\\Repeated word again.") +
         rule("the the\\9:-=+f\\A third copy.") + rule("zebra\\7!:-=+i\\Hidden user rule.");
}
