// The rulesmith driver and installation checks, end to end: the real binary
// runs headless in a fresh folder with a key script, and the screens it
// showed, its console line, its exit status and the files it left are
// checked.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status = -1;       // exit status, or -1 for a signal
  std::string out;       // everything on stdout
  std::string err;       // everything on stderr
  std::string screens;   // every screen shown at a key wait, in order
};

// Runs rulesmith in cwd with the given arguments, extra environment and
// key script.  LXV51, LXVPVT and LXVNET are cleared unless env sets them.
RunResult run_rulesmith(const fs::path &cwd, const std::vector<std::string> &args,
                        const std::map<std::string, std::string> &env,
                        const std::string &keys, bool headless = true,
                        const std::string &program = RULESMITH_BIN) {
  fs::path keyfile = cwd / ".keys", log = cwd / ".screens", out = cwd / ".out",
           err = cwd / ".err";
  write_file(keyfile, keys);
  fs::remove(log);
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    unsetenv("LXV51");
    unsetenv("LXVPVT");
    unsetenv("LXVNET");
    unsetenv("NO_COLOR");
    unsetenv("RULESMITH_SCREEN");
    if (headless) {
      setenv("RULESMITH_KEYS", keyfile.c_str(), 1);
      setenv("RULESMITH_SCREENS", log.c_str(), 1);
    } else {
      unsetenv("RULESMITH_KEYS");
    }
    for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(o, 1);
    dup2(e, 2);
    dup2(in, 0);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  RunResult r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  r.screens = read_file(log);
  for (const fs::path &p : {keyfile, log, out, err}) fs::remove(p);
  return r;
}

bool contains(const std::string &hay, const std::string &needle) {
  return hay.find(needle) != std::string::npos;
}

// The files a run may leave behind in a folder, sorted.
std::vector<std::string> files_in(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class DriverTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string prog() const { return dir.str() + "/"; }
  void SetUp() override { write_file(dir.path / "lx51us.ini", ""); }
  RunResult run(const std::vector<std::string> &args = {},
                std::map<std::string, std::string> env = {}, const std::string &keys = "") {
    if (!env.count("LXV51")) env["LXV51"] = dir.str();
    return run_rulesmith(dir.path, args, env, keys);
  }
};

}  // namespace

TEST_F(DriverTest, MissingDictionaryEndsBeforeTheSession) {
  RunResult r = run();
  EXPECT_TRUE(contains(r.screens, "Unable to build Rulesmith work file.")) << r.screens;
  EXPECT_TRUE(contains(r.screens, "Rulesmith unable to continue."));
  EXPECT_EQ(r.out, "\r\nCan't edit phrase dictionary\r\n\n");
  EXPECT_NE(r.status, 0);  // a failure is never reported as success
  // Nothing but the preference file is left.
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>({"lx51us.ini"}));
}

TEST_F(DriverTest, StartUpScreenUnderTheFirstBox) {
  RunResult r = run();
  // The first screen waits in the help-file box, drawn over the title screen.
  std::size_t first = r.screens.find("=== key 2");
  ASSERT_NE(first, std::string::npos) << r.screens;
  std::istringstream lines(r.screens.substr(first));
  std::vector<std::string> rows;
  std::string line;
  std::getline(lines, line);  // the header
  while (rows.size() < 50 && std::getline(lines, line)) rows.push_back(line);
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows[1].substr(0, 9), "\u2554\u2550\u2550");  // double frame from row 1
  EXPECT_TRUE(contains(rows[5], "Lexavo"));
  EXPECT_TRUE(contains(rows[7], "Rulesmith"));
  EXPECT_TRUE(contains(rows[16], "Version 1.1"));
  EXPECT_TRUE(contains(rows[19], "Processing rule dictionary, please wait..."));
  // Attribute letters: the title words in m, the version line in B.
  EXPECT_EQ(rows[25 + 5].substr(35, 6), "mmmmmm");
  EXPECT_EQ(rows[25 + 7].substr(33, 9), "mmmmmmmmm");
}

TEST_F(DriverTest, MissingPreferenceFileIsFatal) {
  fs::remove(dir.path / "lx51us.ini");
  RunResult r = run();
  EXPECT_TRUE(contains(r.screens, "Unable to find grammar preferences file:"));
  EXPECT_TRUE(contains(r.screens, prog() + "lx51us.ini"));
  EXPECT_TRUE(contains(r.screens, "Rulesmith unable to continue:"));
  EXPECT_TRUE(contains(r.screens, "Can't find grammar preferences file."));
  EXPECT_EQ(r.out, "\r\nRulesmith aborting because of error.\r\n\n");
  EXPECT_NE(r.status, 0);
}

TEST_F(DriverTest, PreferenceFileNamedByTheSwitch) {
  fs::remove(dir.path / "lx51us.ini");
  RunResult r = run({"/p", "nowhere.ini"});
  EXPECT_FALSE(contains(r.screens, "Unable to find grammar preferences file:"));
  EXPECT_EQ(r.out, "\r\nCan't edit phrase dictionary\r\n\n");  // no dictionary either
}

TEST_F(DriverTest, NetworkMarkerWithoutPrivateDirectory) {
  write_file(dir.path / "lx51nt.net", "");
  RunResult r = run();
  EXPECT_TRUE(contains(r.screens, "You don't have a LXVPVT environment variable for a network version"));
  EXPECT_TRUE(contains(r.screens, "of Lexavo. Please use the Lexavo add user utility."));
  EXPECT_TRUE(contains(r.screens, "Improper Network Installation."));
  EXPECT_EQ(r.out, "\r\nRulesmith aborting because of error.\r\n\n");
  EXPECT_NE(r.status, 0);
}

TEST_F(DriverTest, PrivateDirectoryWithoutNetworkMarkerWarns) {
  TempDir pvt;
  write_file(pvt.path / "lx51us.ini", "");
  RunResult r = run({}, {{"LXVPVT", pvt.str()}});
  EXPECT_TRUE(contains(r.screens, "You have a LXVPVT environment variable"));
  EXPECT_TRUE(contains(r.screens, "for a non-network version of Lexavo."));
  EXPECT_EQ(r.out, "\r\nCan't edit phrase dictionary\r\n\n");  // the run went on
}

TEST_F(DriverTest, PrivateDirectoryEqualToProgramDirectory) {
  // Equal directories: the marker is looked for in the program directory.
  write_file(dir.path / "lx51nt.net", "");
  RunResult r = run({}, {{"LXVPVT", dir.str()}});
  EXPECT_TRUE(contains(r.screens, "Improper Network Installation."));
}

TEST_F(DriverTest, UnreadableHostFileFallsBackToStandalone) {
  RunResult r = run({"/+", "missing-host.txt"});
  EXPECT_TRUE(contains(r.screens, "Running Lexavo from inside Quillon failed. Now running"));
  EXPECT_TRUE(contains(r.screens, "Lexavo in standalone mode.  You will have to pick your own files."));
}

TEST_F(DriverTest, RefusesToRunWithoutATerminal) {
  RunResult r = run_rulesmith(dir.path, {}, {{"LXV51", dir.str()}, {"TERM", "xterm"}}, "", false);
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>({"lx51us.ini"}));
}

TEST_F(DriverTest, SecondInstanceLeavesTheFirstOnesWorkFile) {
  // Another rulesmith holds the work file: the build is refused, and the
  // work file is neither truncated nor deleted.
  write_file(dir.path / "lx51us.rul", "whatever");
  write_file(dir.path / "lx51us.l5t", "first instance's work");
  int fd = open((dir.path / "lx51us.l5t").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  RunResult r = run();
  EXPECT_TRUE(contains(r.screens, "Unable to build Rulesmith work file."));
  EXPECT_EQ(read_file(dir.path / "lx51us.l5t"), "first instance's work");
  close(fd);
}

namespace {

// Compiles the sample installation's rule sources into path.
void make_sample_dictionary(const fs::path &path) {
  fs::create_directories(path.parent_path());
  std::string cmd = std::string(RULETOOL_BIN) + " compile " SAMPLE_DIR "/rules.txt " SAMPLE_DIR
                    "/classes.txt '" + path.string() + "' >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace

TEST_F(DriverTest, QuitWithoutChangesLeavesTheDictionaryAsItWas) {
  make_sample_dictionary(dir.path / "lx51us.rul");
  const std::string before = read_file(dir.path / "lx51us.rul");
  // Esc closes the help-file box; q quits the session without changes.
  RunResult r = run({}, {}, "<Esc>q");
  EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.path / "lx51us.rul"), before);
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>({"lx51us.ini", "lx51us.rul"}));
}

TEST_F(DriverTest, DictionarySwitch) {
  // Only a valid dictionary at "sub/MY.DIC"; the default lx51us.rul is absent
  // unless a case makes it.
  struct Case {
    std::vector<std::string> args;
    bool make_default;
    const char *console;
  };
  const Case cases[] = {
      {{"-d", "sub/MY.DIC"}, false, "Rulesmith done."},
      {{"-dx", "sub/MY.DIC"}, false, "Rulesmith done."},    // only two characters count
      {{"/D", "sub/MY.DIC"}, false, "Rulesmith done."},
      {{"x", "-d", "sub/MY.DIC"}, false, "Can't edit phrase dictionary"},  // first argument only
      {{"-d"}, false, "Can't edit phrase dictionary"},      // nothing after it: the default
      {{"-d"}, true, "Rulesmith done."},
  };
  make_sample_dictionary(dir.path / "sub" / "MY.DIC");
  for (const Case &k : cases) {
    fs::remove(dir.path / "lx51us.rul");
    if (k.make_default) make_sample_dictionary(dir.path / "lx51us.rul");
    RunResult r = run(k.args, {}, "<Esc>q");   // the help-file box, then quit the session
    EXPECT_EQ(r.out, std::string("\r\n") + k.console + "\r\n\n") << k.args.size() << " " << k.args[0];
    EXPECT_EQ(r.status, std::string(k.console) == "Rulesmith done." ? 0 : 1);
    for (const char *left : {"sub/MY.l5t", "sub/MY.l5u", "lxv_red.l5t", "lx51us.l5t", "lx51us.l5u"})
      EXPECT_FALSE(fs::exists(dir.path / left)) << left;
  }
}

TEST_F(DriverTest, WorkFilesBesideADictionaryInADottedFolder) {
  // "v1.0/RULES" has no extension: the work file is v1.0/RULES.l5t.  Held by
  // another program, it stops the build and survives untouched.
  make_sample_dictionary(dir.path / "v1.0" / "RULES");
  write_file(dir.path / "v1.0" / "RULES.l5t", "held");
  int fd = open((dir.path / "v1.0" / "RULES.l5t").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  RunResult r = run({"-d", "v1.0/RULES"});
  EXPECT_TRUE(contains(r.screens, "Unable to build Rulesmith work file."));
  EXPECT_EQ(r.out, "\r\nCan't edit phrase dictionary\r\n\n");
  EXPECT_EQ(read_file(dir.path / "v1.0" / "RULES.l5t"), "held");
  EXPECT_FALSE(fs::exists(dir.path / "v1.0.l5t"));
  close(fd);
  // Free again, the same run goes through (the help-file box, then quit).
  r = run({"-d", "v1.0/RULES"}, {}, "<Esc>q");
  EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n");
}

TEST_F(DriverTest, DirectoriesFromTheEnvironment) {
  // With no preference file anywhere the message names private directory +
  // "lx51us.ini", which shows how the directories were settled.
  fs::remove(dir.path / "lx51us.ini");
  // The program runs through a link in the scratch folder, so its own
  // folder has a short name wherever the build lies.
  const std::string own_dir = dir.subdir("bin");
  const std::string program = own_dir + "rulesmith";
  fs::create_symlink(RULESMITH_BIN, program);
  struct Case { std::map<std::string, std::string> env; std::string named; };
  const Case cases[] = {
      {{{"LXV51", dir.str()}}, prog() + "lx51us.ini"},                 // separator appended
      {{{"LXV51", prog()}}, prog() + "lx51us.ini"},                    // not doubled
      {{{"LXV51", dir.str()}, {"LXVPVT", dir.str() + "/pvt"}}, prog() + "pvt/lx51us.ini"},
      {{{"LXV51", dir.str()}, {"LXVPVT", "D:"}}, "D:/lx51us.ini"},     // appended after a colon too
      {{{"LXV51", ""}}, own_dir + "lx51us.ini"},                       // empty: the program's own folder
  };
  for (const Case &k : cases) {
    // Every named path fits in the message box's line: the scratch folder
    // is short enough, so no case is left out.
    ASSERT_LE(k.named.size(), 70u) << k.named;
    RunResult r = run_rulesmith(dir.path, {}, k.env, "", true, program);
    EXPECT_TRUE(contains(r.screens, "Unable to find grammar preferences file:"));
    EXPECT_TRUE(contains(r.screens, k.named)) << k.named;
    EXPECT_EQ(r.out, "\r\nRulesmith aborting because of error.\r\n\n");
  }
}

TEST_F(DriverTest, OverlongDictionaryPathIsRefused) {
  // Longer than the 99 characters the program handles: refused, not cut.
  const std::string path = std::string(60, 'a') + "/" + std::string(60, 'b') + ".rul";
  RunResult r = run({"-d", path});
  EXPECT_TRUE(contains(r.screens, "Rule dictionary path is too long."));
  EXPECT_EQ(r.out, "\r\nRulesmith aborting because of error.\r\n\n");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(files_in(dir.path), std::vector<std::string>({"lx51us.ini"}));
}

TEST_F(DriverTest, DictionaryPathAtItsLimit) {
  // 99 characters are handled; one more is refused.
  const std::string at_limit = std::string(95, 'a') + ".rul";
  ASSERT_EQ(at_limit.size(), 99u);
  make_sample_dictionary(dir.path / at_limit);
  RunResult r = run({"-d", at_limit}, {}, "<Esc>q");
  EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n");
  EXPECT_FALSE(contains(r.screens, "Rule dictionary path is too long."));

  const std::string over = "b" + at_limit;
  make_sample_dictionary(dir.path / over);
  r = run({"-d", over}, {}, "<Esc>q");
  EXPECT_TRUE(contains(r.screens, "Rule dictionary path is too long."));
  EXPECT_EQ(r.out, "\r\nRulesmith aborting because of error.\r\n\n");
}

TEST_F(DriverTest, DerivedFileGoesOnlyWithACompile) {
  // lxv.dic is derived from the dictionary: stale once it is rebuilt.
  struct Case {
    const char *keys;
    bool kept;
  };
  const Case cases[] = {
      {"<Esc>q", true},                     // no change: nothing is compiled
      {"<Esc><Alt-E><Up><Enter>q", false},  // a rule removed: compiled
  };
  for (const Case &k : cases) {
    make_sample_dictionary(dir.path / "lx51us.rul");
    write_file(dir.path / "lxv.dic", "derived");
    RunResult r = run({}, {}, k.keys);
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n") << k.keys;
    EXPECT_EQ(fs::exists(dir.path / "lxv.dic"), k.kept) << k.keys;
  }
}

TEST_F(DriverTest, ProgramDirectoryAtItsLimit) {
  // A program directory of 79 characters (its separator included) is used;
  // one of 80 ends the run before anything else.
  const std::size_t base = dir.str().size() + 1;
  ASSERT_LT(base + 2, 79u) << "the scratch folder is too long for this test";
  for (std::size_t len : {79u, 80u}) {
    const std::string prog_dir = dir.subdir(std::string(len - base - 1, 'p').c_str());
    ASSERT_EQ(prog_dir.size(), len);
    write_file(prog_dir + "lx51us.ini", "");
    RunResult r = run({}, {{"LXV51", prog_dir}});
    const bool refused = contains(r.screens, "Program directory name is longer than 79 characters.");
    EXPECT_EQ(refused, len > 79) << len;
    EXPECT_EQ(r.out, len > 79 ? "\r\nRulesmith aborting because of error.\r\n\n"
                              : "\r\nCan't edit phrase dictionary\r\n\n")
        << len;
  }
}

TEST_F(DriverTest, NetworkMarkerAndHelpFileAreInTheProgramDirectory) {
  // With a private directory of its own, the network marker is looked for
  // in LXVNET's folder or else the program directory, and the help file in
  // the program directory, never in the private one.
  TempDir pvt, net;
  write_file(pvt.path / "lx51us.ini", "");
  make_sample_dictionary(dir.path / "lx51us.rul");
  struct Case {
    const char *what;
    std::vector<fs::path> files;   // beside the preference files
    bool with_lxvnet;
    bool warned;                   // "You have a LXVPVT environment variable"
  };
  const Case cases[] = {
      {"marker and help in the program directory",
       {dir.path / "lx51nt.net", dir.path / "lx51us.hlp"}, false, false},
      {"marker only in the private directory",
       {pvt.path / "lx51nt.net", dir.path / "lx51us.hlp"}, false, true},
      {"marker in LXVNET's folder", {net.path / "lx51nt.net", dir.path / "lx51us.hlp"}, true, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    for (const fs::path &p : {dir.path / "lx51nt.net", pvt.path / "lx51nt.net", net.path / "lx51nt.net",
                              pvt.path / "lx51us.hlp"})
      fs::remove(p);
    for (const fs::path &p : k.files) write_file(p, "");
    std::map<std::string, std::string> env = {{"LXVPVT", pvt.str()}};
    if (k.with_lxvnet) env["LXVNET"] = net.str();
    // A warning box takes the Esc; the session then quits at once.
    RunResult r = run({}, env, k.warned ? "<Esc>q" : "q");
    EXPECT_EQ(contains(r.screens, "You have a LXVPVT environment variable"), k.warned);
    EXPECT_FALSE(contains(r.screens, "Unable to find or read help file"));
    EXPECT_EQ(r.out, "\r\nRulesmith done.\r\n\n");
  }
}
