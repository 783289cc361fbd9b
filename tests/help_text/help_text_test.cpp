// The sample installation's help file against the program that reads it:
// the topics rulesmith asks for are found in its sources when the test
// runs, and each must be in the built lx51us.hlp, looked up with helptool as
// the viewer looks it up.  The scan itself is tested on small sources.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "topic_scan.h"

namespace {

// ===========================================================================
// The scan, on small sources
// ===========================================================================

struct ScanCase {
  const char *what;                        // the behaviour shown
  std::vector<SourceFile> sources;         // the fixture
  std::set<std::string> topics;            // exactly the topics it asks for
};

std::set<std::string> topic_names(const TopicScan &scan) {
  std::set<std::string> names;
  for (const TopicUse &u : scan.topics) names.insert(u.topic);
  return names;
}

TEST(TopicScan, FollowsEveryWayATopicReachesHelp) {
  const std::vector<ScanCase> cases = {
      {"literal arguments; an empty second topic asks for nothing; literals join",
       {{"a.cpp",
         "void f() {\n"
         "  help_show(\"Main Screen\", \"Menu Bar\");\n"
         "  dlg_help(\"Reply\", \"\");\n"
         "  help_show(\"Using \" \"Edit Boxes\", \"\");\n"
         "}\n"}},
       {"Main Screen", "Menu Bar", "Reply", "Using Edit Boxes"}},
      {"named constants, a constant in a header, and a topic array",
       {{"k.h", "constexpr const char *kShared = \"From the header\";\n"},
        {"a.cpp",
         "constexpr const char *kTitle = \"Editing pattern\";\n"
         "const char kSecond[] = \"Editing within\";\n"
         "void f() {\n"
         "  static const char *const kTopics[] = {\"Levels\", nullptr};\n"
         "  dlg_help(kTitle, kSecond);\n"
         "  lb_pick_buttons(items, \"Title\", nullptr, lines, kTopics, &choice);\n"
         "  help_show(kShared, nullptr);\n"
         "}\n"}},
       {"Editing pattern", "Editing within", "Levels", "From the header"}},
      {"a wrapper's parameter makes its callers help calls, at the right position",
       {{"w.h", "int pick(int first, const char *hint, const char *topic);\n"},
        {"w.cpp",
         "int pick(int first, const char *hint, const char *topic) {\n"
         "  return lb_pick(items.data(), first, 2, 4, hint, 0, topic);\n"
         "}\n"
         "void g() { pick(0, \"A hint, not a topic\", \"By class\"); }\n"
         "void h() { if (pick(1, \"Hint\", \"Set class\") < 0) return; }\n"}},
       {"By class", "Set class"}},
      {"a request field, traced through the struct types to the caller's value",
       {{"r.h",
         "struct Request {\n"
         "  char *text = nullptr;   // edited in place\n"
         "  int top = 0, left = 0;\n"
         "  const char *title = \"\";\n"
         "};\n"},
        {"ed.cpp",
         "namespace {\n"
         "struct Editor { const Request *req = nullptr; std::array<int, 4> rows{}; };\n"
         "void show(const Editor &e) { dlg_help(e.req->title ? e.req->title : \"\", \"Keys\"); }\n"
         "}\n"},
        {"caller.cpp",
         "void edit(char *b, const char *title) { Request r; r.text = b; r.title = title; }\n"
         "void run() { edit(buf, \"Editing advice\"); }\n"
         "struct Other { const char *title; };\n"
         "void other() { Other o; o.title = \"Not a topic\"; }\n"}},
       {"Editing advice", "Keys"}},
      {"menu labels come from the tables of the item struct only",
       {{"m.cpp",
         "struct Item { const char *label; const char *help; int cmd; };\n"
         "struct Title { const char *label; const Item *items; };\n"
         "constexpr Item kItems[] = {\n"
         "    {\"Quit\", \"Leave the program\", 1},\n"
         "    {\"Cancel\", \"Drop changes\", 2},\n"
         "    {nullptr, nullptr, 0},\n"
         "};\n"
         "constexpr Title kTitles[] = {{\"File\", kItems}};\n"
         "void pull(const Item *items, int cur) { dlg_help(items[cur].label, \"Using menus\"); }\n"}},
       {"Quit", "Cancel", "Using menus"}},
      {"comments, preprocessor lines, declarations and other objects' members ask nothing",
       {{"c.cpp",
         "// help_show(\"In a comment\", \"\");\n"
         "/* dlg_help(\"In a block\", \"\"); */\n"
         "#define SHOW help_show(\"In a macro\", \"\")\n"
         "void help_show(const char *topic, const char *second);\n"
         "int lb_pick(const char *const *items, int initial, int top, int left,\n"
         "            const char *hint, int exit_on_other_key, const char *help_topic);\n"
         "void f() {\n"
         "  widget.lb_pick(a, 0, 1, 2, \"h\", 0, \"Member call\");\n"
         "  const char *s = \"help_show(\\\"In a string\\\", \\\"\\\")\";\n"
         "  help_show(\"Real\", \"\");\n"
         "}\n"}},
       {"Real"}},
      {"a local topic list filled in parts, and a conditional argument",
       {{"l.cpp",
         "void list_help(const List &l, int n) {\n"
         "  std::array<const char *, 8> topics{};\n"
         "  topics[n++] = l.help[0] ? l.help[0] : \"\";\n"
         "  topics[n++] = \"Using List Boxes\";\n"
         "  dlg_help_topics(topics.data());\n"
         "  help_show(n > 1 ? \"Many\" : \"One\", \"\");\n"
         "}\n"}},
       {"Using List Boxes", "Many", "One"}},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(c.what);
    const TopicScan scan = scan_help_topics(c.sources);
    EXPECT_EQ(topic_names(scan), c.topics);
    EXPECT_TRUE(scan.unresolved.empty()) << scan.unresolved.front();
  }
}

TEST(TopicScan, ReportsArgumentsItCannotFollowWithTheirPlace) {
  const TopicScan scan = scan_help_topics({{"u.cpp",
                                            "void f(Thing t) {\n"
                                            "  help_show(name_of(t), \"\");\n"
                                            "  dlg_help(g_names[3], \"Known\");\n"
                                            "}\n"}});
  EXPECT_EQ(topic_names(scan), std::set<std::string>{"Known"});
  EXPECT_EQ(scan.unresolved,
            (std::vector<std::string>{"u.cpp:2: name_of(t)", "u.cpp:3: g_names[3]"}));
}

// ===========================================================================
// The shipped help file
// ===========================================================================

// Runs a program with arguments; its exit status and standard output.
struct ToolRun {
  int status = -1;   // exit status, -1 when it did not exit normally
  std::string out;   // everything it wrote to stdout
};

ToolRun run_tool(const std::vector<std::string> &args) {
  ToolRun r;
  int fd[2];
  if (pipe(fd) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    close(fd[1]);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fd[1]);
  char buf[4096];
  for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) r.out.append(buf, static_cast<std::size_t>(n));
  close(fd[0]);
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) r.status = WEXITSTATUS(st);
  return r;
}

// A topic's text as the viewer would find it, or "" when it is missing.
std::string show(const std::string &topic) {
  const ToolRun r = run_tool({HELPTOOL, "show", HELP_FILE, topic});
  return r.status == 0 ? r.out : "";
}

// One directory entry as helptool lists it.
struct Entry {
  char marker = 0;        // '#' or '^' for a topic
  std::string name;       // without the marker
  long lines = 0;         // the text's line count
  std::string category;   // the category it is filed under, or ""
};

std::vector<Entry> list_help() {
  std::vector<Entry> out;
  std::istringstream in(run_tool({HELPTOOL, "list", HELP_FILE}).out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream cols(line);
    for (std::string c; std::getline(cols, c, '\t');) f.push_back(c);
    if (f.size() < 3) continue;
    out.push_back({f[0].empty() ? '\0' : f[0][0], f[1], std::stol(f[2]), f.size() > 3 ? f[3] : ""});
  }
  return out;
}

TopicScan scan_program() { return scan_help_topics(read_source_tree(RULESMITH_SRC)); }

// The topics that the screens are known to ask for, byte for byte: the
// callers of help, the editor's titles and pickers, and the label of every
// item of the main menu.  The scan must find each of them in the program;
// a miss means that the program asks for another name or the scan has gone
// blind, and either way the file check below would prove nothing.
TEST(HelpText, ProgramAsksForTheTopicsOfItsScreens) {
  static const char *const kExpected[] = {
      "Rulesmith Main Screen", "Rulesmith Menu Bar", "About the Rulesmith", "Editing rule items",
      "Editing within Lexavo", "Reply", "Using Pull-down Menus", "Using List Boxes",
      "Using Edit Boxes", "Editing pattern", "Editing advice", "Set Rule Class",
      "Levels of Formality", "By rule class",
      // the main menu, in its order
      "Quit - save work", "Cancel - no changes", "Merge ASCII rules",
      "Write user rules to ASCII file", "About the Rulesmith", "Edit selected rule",
      "Add a new rule", "Restore removed rules", "Remove rule", "Reselect all rules",
      "By rule class", "By pattern contained in rules", "By rule formality",
      "By ignored phrases", "By modified rules", "By user-added rules", "By duplicates",
      "Find next rule with pattern"};
  const std::set<std::string> found = topic_names(scan_program());
  for (const char *t : kExpected) EXPECT_TRUE(found.count(t)) << "the program does not ask for \"" << t << "\"";
}

TEST(HelpText, EveryTopicTheProgramAsksForIsInTheHelpFile) {
  const TopicScan scan = scan_program();
  for (const std::string &u : scan.unresolved)
    ADD_FAILURE() << u << ": cannot tell which help topic this names; give it a literal or "
                  << "a named constant, or teach the scan the new way";
  for (const TopicUse &u : scan.topics)
    EXPECT_NE(show(u.topic), "") << "help topic \"" << u.topic << "\" (asked for at " << u.where
                                 << ") is missing from " << HELP_FILE;
}

TEST(HelpText, EveryClassOfTheSampleInstallationIsExplained) {
  std::set<std::string> listed;
  for (const Entry &e : list_help())
    if (e.category == "Rule Classes...") listed.insert(e.name);
  std::ifstream in(SAMPLE_CLASSES, std::ios::binary);
  int classes = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() < 3 || line[1] != '\\') continue;
    ++classes;
    const std::string name = line.substr(2);
    EXPECT_TRUE(listed.count(name)) << "class \"" << name << "\" is not a topic of Rule Classes...";
    // The class character is what an ASCII rule file holds: it must be right.
    EXPECT_TRUE(show(name).find("Class character: " + line.substr(0, 1) + "\n") != std::string::npos)
        << "the topic of class \"" << name << "\" does not give its character " << line[0];
  }
  EXPECT_GT(classes, 0) << "no classes read from " << SAMPLE_CLASSES;
}

TEST(HelpText, EveryTopicHasRealTextAndTheFileIsSound) {
  const std::vector<Entry> entries = list_help();
  ASSERT_FALSE(entries.empty()) << "helptool lists nothing in " << HELP_FILE;
  for (const Entry &e : entries) {
    EXPECT_TRUE(e.marker == '#' || e.marker == '^') << e.name;
    std::istringstream text(show(e.name));
    int filled = 0;
    for (std::string l; std::getline(text, l);)
      if (l.find_first_not_of(' ') != std::string::npos) ++filled;
    EXPECT_GE(filled, 3) << "topic \"" << e.name << "\" has " << filled << " lines of text";
  }
  const ToolRun check = run_tool({HELPTOOL, "check", HELP_FILE});
  EXPECT_EQ(check.status, 0) << check.out;
}

}  // namespace
