// The runs that the fault and kill tests break: a wordmend add, merge and
// extraction, a ruletool compile onto an existing dictionary and a rulesmith
// session that quits with a change.  Each comes with a small fixture folder
// written here, and with the file it replaces and the files it must leave
// alone when it fails.
#pragma once

#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "support/rng.h"

namespace fault {

struct Scenario {
  const char *name;                 // for test names: letters and digits only
  Command cmd;                      // run in the folder
  Files folder;                     // the fixture folder
  std::string target;               // the file the run replaces or extends
  std::vector<std::string> kept;    // files a failed run leaves byte for byte (target included)
  Command check;                    // the target's checker, run in the folder
};

// wordmend's failure: any non-zero status (999 is seen as 231).
inline bool wordmend_failed(const Outcome &r) { return r.status != 0 && r.signal == 0; }

// A fixture made by a tool in a scratch folder: the files it left.
inline Files made_by(const std::vector<Command> &steps, const Files &inputs) {
  Folder dir, aside;
  restore(dir.path, inputs);
  for (const Command &c : steps) {
    Outcome r = run(c, dir.path, aside.path);
    if (r.status != 0) ADD_FAILURE() << "fixture step " << c.bin << " failed: " << describe(r);
  }
  return snapshot(dir.path);
}

// The spelling fixture: a dictionary of one block with two user-added
// words, a word list, a learned-words file and the checker's history file.
inline Files spelling_folder() {
  const Command create{MORTOOL_BIN, {"create", "source.txt", "lx51en.mor"}, "", {}};
  const Command learned{MORTOOL_BIN, {"mkusr", "learned.txt", "lx51en.usr"}, "", {}};
  Files f = made_by({create, learned},
                    {{"source.txt", "apple\nbanana user\ncherry\nQuentin user\nwalnut\nzebra\n"},
                     {"learned.txt", "lemon\nlime\nMcDonald attr=500\n"}});
  f.erase("source.txt");
  f.erase("learned.txt");
  f["words.txt"] = "grape mango\r\nkiwi\r\napple\r\nwell-known\r\n";
  f["lx51us.hst"] = "history of the old dictionary\n";
  return f;
}

const Command kMortoolCheck{MORTOOL_BIN, {"check", "lx51en.mor"}, "", {}};
const Command kRuletoolCheck{RULETOOL_BIN, {"check", "lx51us.rul"}, "", {}};

inline Scenario wordmend_add() {
  return {"WordmendAdd", {WORDMEND_BIN, {"-n", "-a"}, "words.txt\r", {}}, spelling_folder(),
          "lx51en.mor", {"lx51en.mor", "lx51en.usr"}, kMortoolCheck};
}

inline Scenario wordmend_merge() {
  return {"WordmendMerge", {WORDMEND_BIN, {"-n", "-m"}, "", {}}, spelling_folder(),
          "lx51en.mor", {"lx51en.mor", "lx51en.usr"}, kMortoolCheck};
}

inline Scenario wordmend_extract() {
  return {"WordmendExtract", {WORDMEND_BIN, {"-e"}, "", {}}, spelling_folder(),
          "lx51en.usr", {"lx51en.mor", "lx51en.usr"}, kMortoolCheck};
}

// An add whose word store holds one block of words: the store fills
// several times, and each time the words so far are merged and the
// dictionary is replaced in the middle of the run.
inline Scenario wordmend_add_flushing() {
  Files f = spelling_folder();
  Rng rng(7);
  std::string words;
  for (int i = 0; i < 150; ++i) {
    for (int j = 0; j < 6; ++j) words.push_back(static_cast<char>('a' + rng.below(10)));
    words += "\n";
  }
  f["words.txt"] = words;
  return {"WordmendAddFlushing",
          {WORDMEND_BIN, {"-n", "-a"}, "words.txt\r", {{"WORDMEND_STORE_BLOCKS", "1"}}},
          f, "lx51en.mor", {"lx51en.usr"}, kMortoolCheck};
}

// Every entry of the dictionary in a folder (mortool list), or "" when it
// cannot be read.
inline std::string entries(const fs::path &dir, const fs::path &aside) {
  const Outcome r = run({MORTOOL_BIN, {"list", "lx51en.mor"}, "", {}}, dir, aside);
  return r.status == 0 ? r.out : "";
}

// Rule sources: the old dictionary's rules, and the new ones compiled onto it.
constexpr const char kOldRules[] =
    "a lot of\\L\\Use `many` or `much`.\r\n"
    "at this point in time\\Ls\\Say \"now\".\r\n"
    "in order to\\0\\Ignored.\r\n"
    "utilize\\L:\\Say use.\r\n";
constexpr const char kNewRules[] =
    "a lot of\\L\\Use many or much.\r\n"
    "due to the fact that\\Lsf\\Say because.\r\n"
    "in order to\\0\\Ignored.\r\n";
constexpr const char kRuleClasses[] = "0\\Ignored phrases\r\nL\\Wordiness\r\n";

inline Files rule_folder() {
  const Command compile{RULETOOL_BIN, {"compile", "old.txt", "classes.txt", "lx51us.rul"}, "", {}};
  Files f = made_by({compile}, {{"old.txt", kOldRules}, {"classes.txt", kRuleClasses}});
  f.erase("old.txt");
  f["new.txt"] = kNewRules;
  return f;
}

// ruletool's scratch folder goes into the fixture folder, so that what it
// writes there counts and what a kill leaves there is seen.
inline Scenario ruletool_compile() {
  return {"RuletoolCompile",
          {RULETOOL_BIN, {"compile", "new.txt", "classes.txt", "lx51us.rul"}, "", {{"TMPDIR", "."}}},
          rule_folder(), "lx51us.rul", {"lx51us.rul"}, kRuletoolCheck};
}

// The first rule removed, then quit: the session saves and the driver
// compiles.  LXV51 is set by the runner to the folder.
inline Scenario rulesmith_quit() {
  Files f = rule_folder();
  f.erase("new.txt");
  f.erase("classes.txt");
  f["lx51us.ini"] = "";
  f["lx51us.hlp"] = "";   // an empty help file: no help-file box before the session
  Command cmd{RULESMITH_BIN, {}, "", {{"RULESMITH_KEYS", "<Alt-E><Up><Enter>q"}}};
  return {"RulesmithQuit", cmd, f, "lx51us.rul", {"lx51us.rul"}, kRuletoolCheck};
}

// rulesmith ends with status 0 after some failures, but then tells the
// user on the screen.
inline bool rulesmith_failed(const Outcome &r) {
  if (r.status != 0 || r.signal != 0) return true;
  for (const char *text : {"Unable to", "unable to continue", "disk is full or write protected"})
    if (r.screens.find(text) != std::string::npos) return true;
  return false;
}

inline bool failed(const Scenario &s, const Outcome &r) {
  return s.cmd.bin == std::string(RULESMITH_BIN) ? rulesmith_failed(r) : wordmend_failed(r);
}

}  // namespace fault
