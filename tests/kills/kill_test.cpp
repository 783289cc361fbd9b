// Kills: a run that replaces a dictionary is ended by SIGKILL before each of
// its file operations in turn (through the fault shim), and then again at
// seeded random ones, tearing the write it stops in at a random byte.
// Whatever the moment, the dictionary is afterwards either the old one or
// the finished new one, byte for byte, and passes its checker; and the next
// ordinary run copes with whatever the killed one left (MASTER.TMP,
// <dict>.new, work files) and ends exactly as it would have from the same
// files without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "faults/scenarios.h"
#include "support/rng.h"

namespace fault {
namespace {

constexpr int kMinKills = 100;   // kills per run, at least

using ScenarioMaker = Scenario (*)();

// The regular files directly in a folder (scratch folders aside), sorted.
std::vector<std::string> top_level_files(const fs::path &dir) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// How an ordinary run ends from some files.
struct Ending {
  bool failed = false;               // the run reported a failure
  std::string target;                // the target's bytes afterwards
  std::vector<std::string> files;    // the files left in the folder
};

class Kill : public ::testing::TestWithParam<ScenarioMaker> {
 protected:
  Scenario s = GetParam()();
  Folder dir, aside, scratch;
  Files finished;                            // the folder after a whole run
  long ops = 0;                              // counted file operations of a whole run
  std::map<std::string, Ending> endings;     // ordinary run from a state, by state

  void SetUp() override {
    restore(dir.path, s.folder);
    const Outcome traced = run(s.cmd, dir.path, aside.path, shim_trace());
    ASSERT_FALSE(failed(s, traced)) << describe(traced);
    finished = snapshot(dir.path);
    ops = count(traced.trace, "");
    ASSERT_GT(ops, 0);
    ASSERT_NE(finished.at(s.target), s.folder.at(s.target));
    for (const std::string *bytes : {&s.folder.at(s.target), &finished.at(s.target)}) {
      write_file(dir.path / s.target, *bytes);
      const Outcome c = run(s.check, dir.path, aside.path);
      ASSERT_EQ(c.status, 0) << "the checker refuses a whole dictionary: " << describe(c);
    }
  }

  // The state a kill left, as a key: the target old or new, and every other
  // fixture file the same or gone.  Empty, with why set, for any other state.
  std::string state_of(const Files &left, std::string &why) const {
    const auto t = left.find(s.target);
    std::string key;
    if (t != left.end() && t->second == s.folder.at(s.target))
      key = "old";
    else if (t != left.end() && t->second == finished.at(s.target))
      key = "new";
    else {
      why = s.target + (t == left.end() ? std::string(" is missing")
                                        : " is neither the old nor the new file: " +
                                              std::string(same_bytes(t->second, finished.at(s.target)).message()));
      return "";
    }
    for (const auto &[name, bytes] : s.folder) {
      if (name == s.target) continue;
      const auto f = left.find(name);
      if (f != left.end() && f->second != bytes) {
        why = name + " was changed";
        return "";
      }
      key += " " + name + (f == left.end() ? "=gone" : "=same");
    }
    return key;
  }

  // How an ordinary run ends from the clean files of that state (no leftovers).
  const Ending &ending_from(const std::string &key) {
    auto it = endings.find(key);
    if (it != endings.end()) return it->second;
    Files files = key.rfind("new", 0) == 0 ? finished : s.folder;
    for (const auto &[name, bytes] : s.folder) {
      if (name == s.target) continue;
      if (key.find(" " + name + "=gone") != std::string::npos)
        files.erase(name);
      else
        files[name] = bytes;
    }
    restore(scratch.path, files);
    const Outcome r = run(s.cmd, scratch.path, aside.path);
    Ending e{failed(s, r), read_file(scratch.path / s.target), top_level_files(scratch.path)};
    return endings.emplace(key, e).first->second;
  }
};

TEST_P(Kill, AnyMomentLeavesTheOldOrTheNewDictionaryAndTheNextRunCopes) {
  Rng rng(0x6b696c6c + static_cast<std::uint64_t>(ops));
  const long runs = std::max<long>(kMinKills, ops);
  RecordProperty("operations", static_cast<int>(ops));   // for the record of runs
  RecordProperty("kills", static_cast<int>(runs));
  for (long i = 0; i < runs; ++i) {
    const long k = i < ops ? i + 1 : 1 + rng.below(static_cast<int>(ops));
    const long torn = static_cast<long>(rng.next() % 4096);
    SCOPED_TRACE("killed before operation " + std::to_string(k) + " of " + std::to_string(ops) +
                 ", torn at " + std::to_string(torn));
    restore(dir.path, s.folder);
    const Outcome r = run(s.cmd, dir.path, aside.path, shim_kill(k, torn));
    ASSERT_EQ(r.signal, SIGKILL) << describe(r);

    std::string why;
    const std::string key = state_of(snapshot(dir.path), why);
    ASSERT_FALSE(key.empty()) << why << "\nleft: " << names(snapshot(dir.path)) << "\n" << describe(r);
    const Outcome check = run(s.check, dir.path, aside.path);
    EXPECT_EQ(check.status, 0) << describe(check);

    const Ending &want = ending_from(key);
    const Outcome next = run(s.cmd, dir.path, aside.path);
    EXPECT_FALSE(failed(s, next)) << "state " << key << ": " << describe(next);
    EXPECT_FALSE(want.failed) << "state " << key;
    EXPECT_TRUE(same_bytes(read_file(dir.path / s.target), want.target)) << "state " << key;
    EXPECT_EQ(top_level_files(dir.path), want.files) << "state " << key;
    if (HasFailure()) return;
  }
}

std::string scenario_name(const ::testing::TestParamInfo<ScenarioMaker> &info) {
  return info.param().name;
}

INSTANTIATE_TEST_SUITE_P(Runs, Kill,
                         ::testing::Values(&wordmend_add, &wordmend_merge, &ruletool_compile, &rulesmith_quit),
                         scenario_name);

// Extraction appends to the learned-words file in place: a kill leaves a
// cut record at its end.
INSTANTIATE_TEST_SUITE_P(DISABLED_Extraction, Kill, ::testing::Values(&wordmend_extract), scenario_name);

// A flushing add replaces the dictionary several times in one run, so a
// kill may leave a dictionary with some of the new words: it must be whole,
// and the next run must end with the same entries as one uninterrupted run.
TEST(KillFlush, AnyMomentLeavesAWholeDictionaryThatTheNextRunCompletes) {
  const Scenario s = wordmend_add_flushing();
  Folder dir, aside;
  restore(dir.path, s.folder);
  const Outcome traced = run(s.cmd, dir.path, aside.path, shim_trace());
  ASSERT_EQ(traced.status, 0) << describe(traced);
  const std::string want = entries(dir.path, aside.path);
  const long ops = count(traced.trace, "");
  Rng rng(0x666c7573);
  for (long i = 0; i < std::max<long>(kMinKills, ops); ++i) {
    const long k = i < ops ? i + 1 : 1 + rng.below(static_cast<int>(ops));
    const long torn = static_cast<long>(rng.next() % 4096);
    SCOPED_TRACE("killed before operation " + std::to_string(k) + " of " + std::to_string(ops) +
                 ", torn at " + std::to_string(torn));
    restore(dir.path, s.folder);
    const Outcome r = run(s.cmd, dir.path, aside.path, shim_kill(k, torn));
    ASSERT_EQ(r.signal, SIGKILL) << describe(r);
    const Outcome check = run(s.check, dir.path, aside.path);
    EXPECT_EQ(check.status, 0) << describe(check);
    const Outcome next = run(s.cmd, dir.path, aside.path);
    EXPECT_EQ(next.status, 0) << describe(next);
    EXPECT_EQ(entries(dir.path, aside.path), want);
    EXPECT_FALSE(fs::exists(dir.path / "MASTER.TMP"));
    if (HasFailure()) return;
  }
}

// The checker's history file belongs to the old dictionary: a kill must
// never leave it beside the new one.  It is deleted after the rename today.
TEST(KillHistory, TheNewDictionaryIsNeverLeftBesideTheOldHistory) {
  for (ScenarioMaker make : {&wordmend_add, &wordmend_merge}) {
    const Scenario s = make();
    SCOPED_TRACE(s.name);
    Folder dir, aside;
    restore(dir.path, s.folder);
    const Outcome traced = run(s.cmd, dir.path, aside.path, shim_trace());
    const std::string finished = read_file(dir.path / s.target);
    const long ops = count(traced.trace, "");
    for (long k = 1; k <= ops; ++k) {
      SCOPED_TRACE("killed before operation " + std::to_string(k));
      restore(dir.path, s.folder);
      run(s.cmd, dir.path, aside.path, shim_kill(k, 0));
      if (read_file(dir.path / s.target) == finished) {
        EXPECT_FALSE(fs::exists(dir.path / "lx51us.hst")) << names(snapshot(dir.path));
      }
    }
  }
}

// A learned-words file that ends in a cut record (a kill in the middle of
// an extraction) is extended by the next extraction and then merged: the
// cut record is skipped, never joined to the first word appended after it.
TEST(CutRecord, DISABLED_IsNeverSplicedToTheNextExtractedWord) {
  Folder dir, aside;
  const Files with_user_word = made_by(
      {{MORTOOL_BIN, {"create", "a.txt", "lx51en.mor"}, "", {}},
       {MORTOOL_BIN, {"create", "b.txt", "b.mor"}, "", {}},
       {MORTOOL_BIN, {"mkusr", "l.txt", "lx51en.usr"}, "", {}}},
      {{"a.txt", "apple user\nbanana\n"}, {"b.txt", "banana\ncherry\n"}, {"l.txt", "lemon\n"}});
  Files f = with_user_word;
  f["lx51en.usr"] += "Quen";   // the cut record: its text without NUL, type or attributes
  restore(dir.path, f);
  const Outcome extract = run({WORDMEND_BIN, {"-e"}, "", {}}, dir.path, aside.path);
  ASSERT_EQ(extract.status, 0) << describe(extract);
  // Merged into a dictionary without those words.
  write_file(dir.path / "lx51en.mor", f.at("b.mor"));
  const Outcome merge = run({WORDMEND_BIN, {"-n", "-m"}, "", {}}, dir.path, aside.path);
  ASSERT_EQ(merge.status, 0) << describe(merge);
  // The words of the merged dictionary: the first field of each listed entry.
  std::vector<std::string> words;
  std::istringstream listed(entries(dir.path, aside.path));
  for (std::string line; std::getline(listed, line);) words.push_back(line.substr(0, line.find('\t')));
  EXPECT_EQ(words, (std::vector<std::string>{"apple", "banana", "cherry", "lemon"}));
}

}  // namespace
}  // namespace fault
