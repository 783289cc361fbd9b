// The installation as a user gets it: this build installed with
// `cmake --install` into a fresh DESTDIR below /usr, and packed with
// `cpack -G DEB` and unpacked with dpkg-deb.  Each installed program answers
// --version and --help before it touches anything, the DOS switches still
// reach the programs, rulesmith runs on the installed sample, and every
// manual page renders without a warning and names what its program offers.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/rulesmith_run.h"
#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

// What a program run left.
struct Ran {
  int status = -1;       // exit status, -1 for a signal or a failed start
  std::string out, err;  // stdout and stderr
};

// Runs argv (found on PATH when it has no '/') in cwd with the extra
// environment, stdin read from the given text; stdout and stderr captured.
Ran run(const std::vector<std::string> &argv, const fs::path &cwd,
        const std::map<std::string, std::string> &env = {}, const std::string &input = "") {
  TempDir io;
  write_file(io.path / "in", input);
  const std::string out = io.file("out"), err = io.file("err"), in = io.file("in");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(120);
    for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int i = open(in.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(i, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Ran r;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// Every regular file below root, as paths relative to it, sorted.
std::vector<std::string> files_below(const fs::path &root) {
  std::vector<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) names.push_back(fs::relative(e.path(), root).string());
  std::sort(names.begin(), names.end());
  return names;
}

// The build installed into a fresh DESTDIR with the prefix /usr, once per
// test process.
struct Installation {
  TempDir destdir;  // holds usr/
  Ran log;          // what cmake --install said
  fs::path usr() const { return destdir.path / "usr"; }
};

const Installation &installed() {
  static Installation inst;
  static bool done = false;
  if (!done) {
    done = true;
    inst.log = run({CMAKE_BIN, "--install", BUILD_DIR, "--prefix", "/usr"}, inst.destdir.path,
                   {{"DESTDIR", inst.destdir.str()}});
  }
  return inst;
}

const char *const kPrograms[] = {"wordmend", "rulesmith", "mortool", "ruletool", "helptool"};

// wordmend's usage text, as its '?' switch prints it.
const char kWordmendUsage[] =
    "Usage:  wordmend [-m|-e|-n|-a]\n"
    "     -a - add list of words\n"
    "     -m - merge LXV learned words\n"
    "     -e - extract user added words\n"
    "     -n - skip the backup of lx51en.mor.\n";

class Installed : public ::testing::Test {
 protected:
  void SetUp() override {
    const Installation &i = installed();
    ASSERT_EQ(i.log.status, 0) << i.log.out << i.log.err;
  }
  static fs::path usr() { return installed().usr(); }
  static std::string bin(const char *name) { return (usr() / "bin" / name).string(); }
  static fs::path sample() { return usr() / "share/lexavo-maint/install"; }
};

// ---------------------------------------------------------------------------
// What is installed
// ---------------------------------------------------------------------------

TEST_F(Installed, PutsProgramsManPagesAndSampleDataInPlace) {
  const char *const expected[] = {
      "bin/wordmend", "bin/rulesmith", "bin/mortool", "bin/ruletool", "bin/helptool",
      "share/man/man1/wordmend.1.gz", "share/man/man1/rulesmith.1.gz",
      "share/man/man1/mortool.1.gz", "share/man/man1/ruletool.1.gz",
      "share/man/man1/helptool.1.gz", "share/man/man5/lexavo-files.5.gz",
      "share/lexavo-maint/install/lx51us.rul", "share/lexavo-maint/install/lx51us.hlp",
      "share/lexavo-maint/install/lx51us.ini", "share/lexavo-maint/install/rules.txt",
      "share/lexavo-maint/install/classes.txt", "share/lexavo-maint/install/help.txt",
      "share/lexavo-maint/spell/lx51en.mor", "share/lexavo-maint/spell/lx51en.usr",
      "share/lexavo-maint/spell/mywords.txt", "share/lexavo-maint/spell/lx51en.txt",
      "share/lexavo-maint/spell/learned.txt"};
  for (const char *rel : expected) {
    const fs::path p = usr() / rel;
    EXPECT_TRUE(fs::is_regular_file(p)) << rel << " is not installed";
    if (std::string_view(rel).starts_with("bin/")) {
      EXPECT_EQ(access(p.c_str(), X_OK), 0) << rel << " is not executable";
    } else {
      EXPECT_GT(fs::file_size(p), 0u) << rel << " is empty";
    }
  }
  // The binary samples are the build's own, not stale copies.
  EXPECT_EQ(read_file(sample() / "lx51us.rul"),
            read_file(fs::path(BUILD_DIR) / "data/install/lx51us.rul"));
  EXPECT_EQ(read_file(usr() / "share/lexavo-maint/spell/lx51en.mor"),
            read_file(fs::path(BUILD_DIR) / "data/spell/lx51en.mor"));
}

// ---------------------------------------------------------------------------
// --version and --help
// ---------------------------------------------------------------------------

TEST_F(Installed, EveryProgramAnswersVersionAndHelpBeforeTouchingAnything) {
  for (const char *name : kPrograms) {
    SCOPED_TRACE(name);
    // A folder that looks like a place to work: nothing in it may change.
    TempDir cwd;
    write_file(cwd.path / "lx51en.mor", "not a dictionary");
    const std::map<std::string, std::string> env = {{"LXV51", cwd.str()}};

    Ran v = run({bin(name), "--version"}, cwd.path, env);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string(name) + " " LEX_VERSION "\n");
    EXPECT_EQ(v.err, "");

    Ran h = run({bin(name), "--help"}, cwd.path, env);
    EXPECT_EQ(h.status, 0) << h.err;
    EXPECT_EQ(h.err, "");
    if (std::string(name) == "wordmend") {
      EXPECT_EQ(h.out, kWordmendUsage);
    } else {
      const std::string first = h.out.substr(0, h.out.find('\n'));
      EXPECT_NE(first.find(std::string(name)), std::string::npos) << h.out;
      EXPECT_TRUE(first.starts_with("Usage:") || first.starts_with("usage:")) << h.out;
    }
    EXPECT_EQ(folder_files(cwd.path), std::vector<std::string>{"lx51en.mor"});
    EXPECT_EQ(read_file(cwd.path / "lx51en.mor"), "not a dictionary");
  }
}

// Only the exact first arguments --help and --version are new: wordmend's
// DOS switches scan every other command line as before, so these all reach
// the banner and the menu (which then meets the end of input: status 999).
TEST_F(Installed, WordmendKeepsItsDosSwitches) {
  struct Case {
    std::vector<std::string> args;
    bool usage_first;  // the '?' usage text comes before the banner
  };
  const Case cases[] = {
      {{"?"}, true},
      {{"/?"}, true},
      {{"-n", "--help"}, false},
      {{"-n", "--version"}, false},
      {{"--HELP"}, false},
      {{"--helpme"}, false},
      {{"--version2"}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    TempDir cwd;
    std::vector<std::string> argv{bin("wordmend")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Ran r = run(argv, cwd.path);
    EXPECT_EQ(r.status, 999 & 0xFF);
    EXPECT_NE(r.out.find("a, m, e, or q?"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.starts_with(kWordmendUsage), c.usage_first) << r.out;
    EXPECT_EQ(r.out.find("wordmend " LEX_VERSION), std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// rulesmith on the installed sample
// ---------------------------------------------------------------------------

// A copy of the installed sample installation, as the manual page tells a
// user to make one.
struct SampleCopy {
  TempDir dir;
  explicit SampleCopy(const fs::path &from) {
    fs::copy(from, dir.path, fs::copy_options::recursive);
  }
};

TEST_F(Installed, RulesmithRunsHeadlessOnTheInstalledSampleWithItsHelp) {
  SampleCopy copy(sample());
  const std::vector<std::string> before = folder_files(copy.dir.path);
  const std::string dict = read_file(copy.dir.path / "lx51us.rul");
  RunSpec spec;
  spec.env = {{"LXV51", copy.dir.str()}};
  // F1: the help menu; Enter: the first topic's text; Esc twice: out of
  // help; Esc, y: quit; any key past "Previous rule dictionary unchanged."
  spec.keys = "<F1><Enter><Esc><Esc><Esc>y<Esc>";
  RunOutcome r = run_rulesmith_headless(bin("rulesmith").c_str(), copy.dir.path, spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Rulesmith done."), std::string::npos) << r.out;
  EXPECT_TRUE(r.shows(">>> Lexavo Rulesmith <<<"));
  EXPECT_TRUE(r.shows("Help: Rulesmith Main Screen"));
  EXPECT_TRUE(r.shows("Previous rule dictionary unchanged."));
  EXPECT_FALSE(r.shows("Unable to find or read help file"));
  EXPECT_FALSE(r.shows("Sorry, help not available"));
  EXPECT_FALSE(r.shows("Unable to find grammar preferences file"));
  EXPECT_EQ(read_file(copy.dir.path / "lx51us.rul"), dict);
  EXPECT_EQ(folder_files(copy.dir.path), before);
}

// A later --version is a switch like any other: the session reports it.
TEST_F(Installed, RulesmithHandsOtherArgumentsToTheSession) {
  SampleCopy copy(sample());
  RunSpec spec;
  spec.env = {{"LXV51", copy.dir.str()}};
  spec.args = {"/x", "--version"};
  spec.keys = "<Esc><Esc>y<Esc>";
  RunOutcome r = run_rulesmith_headless(bin("rulesmith").c_str(), copy.dir.path, spec);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.shows("Invalid start up command line switch. Ignored."));
  EXPECT_EQ(r.out.find("rulesmith " LEX_VERSION), std::string::npos);
}

// ---------------------------------------------------------------------------
// Manual pages
// ---------------------------------------------------------------------------

// One installed page rendered by man, with groff's warnings on.
Ran render(const fs::path &page) {
  return run({"man", "--warnings", "-l", page.string()}, fs::temp_directory_path(),
             {{"MANPAGER", "cat"}, {"PAGER", "cat"}, {"MANWIDTH", "80"}});
}

TEST_F(Installed, ManPagesRenderWithoutWarnings) {
  struct Page {
    const char *file;    // below share/man
    const char *header;  // the page's own header
  };
  const Page pages[] = {
      {"man1/wordmend.1.gz", "WORDMEND(1)"},   {"man1/rulesmith.1.gz", "RULESMITH(1)"},
      {"man1/mortool.1.gz", "MORTOOL(1)"},     {"man1/ruletool.1.gz", "RULETOOL(1)"},
      {"man1/helptool.1.gz", "HELPTOOL(1)"},   {"man5/lexavo-files.5.gz", "LEXAVO-FILES(5)"},
  };
  for (const Page &p : pages) {
    SCOPED_TRACE(p.file);
    Ran r = render(usr() / "share/man" / p.file);
    ASSERT_EQ(r.status, 0) << "man failed (127: not installed; tools/deps.sh lists man-db)\n"
                           << r.err;
    EXPECT_EQ(r.err, "") << "man reported warnings";
    EXPECT_TRUE(r.out.starts_with(p.header)) << r.out.substr(0, 200);
    EXPECT_NE(r.out.find("SEE ALSO"), std::string::npos);
  }
}

// Every command word of a tool's --help text appears in its manual page, so
// a command added to a tool without its page fails here.
TEST_F(Installed, ToolPagesNameEveryCommandOfTheirUsage) {
  for (const char *tool : {"mortool", "ruletool", "helptool"}) {
    SCOPED_TRACE(tool);
    TempDir cwd;
    const std::string usage = run({bin(tool), "--help"}, cwd.path).out;
    const std::string page =
        render(usr() / "share/man/man1" / (std::string(tool) + ".1.gz")).out;
    // Lower-case words of the usage not inside a file name (SOURCE.txt).
    const std::regex word("(^|[^.a-z])([a-z][a-z-]+)");
    std::set<std::string> words;
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), word);
         it != std::sregex_iterator(); ++it)
      words.insert((*it)[2]);
    words.erase("usage");
    words.erase(tool);
    EXPECT_GE(words.size(), 4u) << usage;
    for (const std::string &w : words)
      EXPECT_NE(page.find(w), std::string::npos) << "the page never names " << w;
  }
}

// ---------------------------------------------------------------------------
// The Debian package
// ---------------------------------------------------------------------------

TEST_F(Installed, DebianPackageCarriesTheInstallationAndItsLibraryDependencies) {
  TempDir out;
  Ran packed = run({CPACK_BIN, "--config", std::string(BUILD_DIR) + "/CPackConfig.cmake", "-G",
                    "DEB", "-B", out.str()},
                   out.path);
  ASSERT_EQ(packed.status, 0) << "cpack needs dpkg-dev and file (tools/deps.sh lists them)\n"
                              << packed.out << packed.err;
  fs::path deb;
  for (const auto &e : fs::directory_iterator(out.path))
    if (e.path().extension() == ".deb") deb = e.path();
  ASSERT_FALSE(deb.empty()) << packed.out;

  auto field = [&](const char *name) {
    std::string v = run({"dpkg-deb", "-f", deb.string(), name}, out.path).out;
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
  };
  EXPECT_EQ(field("Package"), "lexavo-maint");
  EXPECT_EQ(field("Version"), LEX_VERSION);
  EXPECT_EQ(field("Section"), "utils");
  EXPECT_NE(field("Maintainer"), "");
  EXPECT_NE(field("Description"), "");
  // From dpkg-shlibdeps: the C library and the curses that rulesmith links.
  const std::string depends = field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  EXPECT_NE(depends.find("libncursesw6"), std::string::npos) << depends;

  TempDir root;
  ASSERT_EQ(run({"dpkg-deb", "-x", deb.string(), root.str()}, out.path).status, 0);
  EXPECT_EQ(files_below(root.path / "usr"), files_below(usr()));
  for (const char *name : kPrograms) {
    SCOPED_TRACE(name);
    Ran v = run({(root.path / "usr/bin" / name).string(), "--version"}, out.path);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string(name) + " " LEX_VERSION "\n");
  }
}

}  // namespace
