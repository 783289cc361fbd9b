// I/O faults: every write, fsync, close and rename of a run that changes a
// dictionary is failed in turn, one per run, through the fault shim.  Each
// failed run must say so and leave the old files byte for byte, and the
// next ordinary run must still do the job.  A run without faults must sync
// its new file before the rename that puts it in place.
#include <gtest/gtest.h>

#include <string>

#include "faults/fault_run.h"
#include "faults/scenarios.h"

namespace fault {
namespace {

using ScenarioMaker = Scenario (*)();

class IoFault : public ::testing::TestWithParam<ScenarioMaker> {
 protected:
  Scenario s = GetParam()();
  Folder dir, aside;

  Outcome run_in_fixture(const Shim &shim = {}) {
    restore(dir.path, s.folder);
    return run(s.cmd, dir.path, aside.path, shim);
  }
  std::string target_path() const { return (dir.path / s.target).string(); }
};

TEST_P(IoFault, EachFailedOperationIsReportedAndKeepsTheOldFiles) {
  const Outcome ref = run_in_fixture();
  ASSERT_FALSE(failed(s, ref)) << describe(ref);
  const std::string want = read_file(target_path());
  ASSERT_NE(want, s.folder.at(s.target)) << "the run changed nothing";

  const Outcome traced = run_in_fixture(shim_trace());
  ASSERT_FALSE(failed(s, traced)) << describe(traced);
  ASSERT_TRUE(same_bytes(read_file(target_path()), want)) << "the shim alone changed the result";

  for (const char *kind : {"write", "fsync", "close", "rename"}) {
    const long n = count(traced.trace, kind);
    RecordProperty(std::string("failed_") + kind, static_cast<int>(n));   // for the record of runs
    EXPECT_GT(n, 0) << "the run has no " << kind << describe(traced);
    for (long k = 1; k <= n; ++k) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(k) + " of " + std::to_string(n));
      const Outcome r = run_in_fixture(shim_fail(kind, k));
      bool met = false;
      for (const TraceOp &op : r.trace) met |= op.failed;
      ASSERT_TRUE(met) << "the run took another path" << describe(r);
      EXPECT_TRUE(failed(s, r)) << "the failure went unreported: " << describe(r);
      for (const std::string &name : s.kept)
        EXPECT_TRUE(same_bytes(read_file(dir.path / name), s.folder.at(name)))
            << name << " changed: " << describe(r);
      // Whatever the failed run left, the next one does the job.
      const Outcome again = run(s.cmd, dir.path, aside.path);
      EXPECT_FALSE(failed(s, again)) << describe(again);
      EXPECT_TRUE(same_bytes(read_file(target_path()), want)) << "the run after the failure";
    }
  }
}

TEST_P(IoFault, TheNewFileIsSyncedBeforeItReplacesTheOld) {
  const Outcome traced = run_in_fixture(shim_trace());
  ASSERT_FALSE(failed(s, traced)) << describe(traced);
  EXPECT_TRUE(synced_before_rename(traced.trace, target_path())) << describe(traced);
}

// A flush replaces the dictionary in the middle of a run, so a failure may
// leave one with some of the new words: what must hold is that every
// replacement is synced first, that every failure stops the run with an
// error, and that the dictionary left is whole and the next run completes
// it.
TEST(IoFaultFlush, EveryReplacementIsSyncedAndEveryFailureStopsTheRun) {
  const Scenario s = wordmend_add_flushing();
  Folder dir, aside;
  restore(dir.path, s.folder);
  const Outcome traced = run(s.cmd, dir.path, aside.path, shim_trace());
  ASSERT_EQ(traced.status, 0) << describe(traced);
  const std::string want = entries(dir.path, aside.path);
  const std::string target = (dir.path / s.target).string();
  EXPECT_GE(count(traced.trace, "rename"), 3) << "the store did not fill" << describe(traced);
  EXPECT_TRUE(synced_before_rename(traced.trace, target));

  for (const char *kind : {"write", "fsync", "close", "rename"}) {
    const long n = count(traced.trace, kind);
    for (long k = 1; k <= n; ++k) {
      SCOPED_TRACE(std::string(kind) + " " + std::to_string(k) + " of " + std::to_string(n));
      restore(dir.path, s.folder);
      const Outcome r = run(s.cmd, dir.path, aside.path, shim_fail(kind, k));
      EXPECT_TRUE(wordmend_failed(r)) << describe(r);
      EXPECT_TRUE(same_bytes(read_file(dir.path / "lx51en.usr"), s.folder.at("lx51en.usr")));
      const Outcome check = run(s.check, dir.path, aside.path);
      EXPECT_EQ(check.status, 0) << describe(check);
      const Outcome again = run(s.cmd, dir.path, aside.path);
      EXPECT_EQ(again.status, 0) << describe(again);
      EXPECT_EQ(entries(dir.path, aside.path), want);
      if (HasFailure()) return;
    }
  }
}

// The backup is the way back to the old words: every byte of it is synced
// before the dictionary is replaced.
TEST(IoFaultBackup, TheBackupIsSyncedBeforeTheDictionaryIsReplaced) {
  Scenario s = wordmend_add();
  s.cmd.args = {"-a"};   // with the backup
  Folder dir, aside;
  restore(dir.path, s.folder);
  const Outcome traced = run(s.cmd, dir.path, aside.path, shim_trace());
  ASSERT_EQ(traced.status, 0) << describe(traced);
  const std::string backup = (dir.path / "back.ms").string(), dict = (dir.path / s.target).string();
  bool written = false, synced = false;
  for (const TraceOp &op : traced.trace) {
    if (op.path == backup && (op.kind == "write" || op.kind == "create")) {
      written = true;
      synced = false;
    }
    if (op.path == backup && op.kind == "fsync") synced = true;
    if (op.kind == "rename" && op.path2 == dict) {
      EXPECT_TRUE(written && synced) << "the backup was not synced first" << describe(traced);
      return;
    }
  }
  ADD_FAILURE() << "nothing was renamed onto " << dict << describe(traced);
}

std::string scenario_name(const ::testing::TestParamInfo<ScenarioMaker> &info) {
  return info.param().name;
}

INSTANTIATE_TEST_SUITE_P(Runs, IoFault,
                         ::testing::Values(&wordmend_add, &wordmend_merge, &ruletool_compile, &rulesmith_quit),
                         scenario_name);

// Extraction appends to the learned-words file in place, so a failure
// before the end relies on cutting the file back, and a crash can leave a
// cut record: it is to write a new file and rename it over the old one.
INSTANTIATE_TEST_SUITE_P(DISABLED_Extraction, IoFault, ::testing::Values(&wordmend_extract), scenario_name);

}  // namespace
}  // namespace fault
