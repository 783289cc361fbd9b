// Real sessions on a real terminal: rulesmith runs in a tmux pane on a small
// dictionary.  A smoke test of drawing and keys, and a second rulesmith
// started on the same dictionary while the first one's session is open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/require_tool.h"
#include "support/rulesmith_run.h"
#include "support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

// Every class '0'..'~' with a line, as a session saves them.
std::string all_classes() {
  std::string s;
  for (char c = '0'; c <= '~'; ++c) s += std::string(1, c) + "\\" + (c == 'L' ? "Wordiness" : "") + "\r\n";
  return s;
}

constexpr const char kFirstRule[] = "a lot of\\L\\Use `many` or `much`.\r\n";
constexpr const char kOtherRules[] =
    "at this point in time\\Ls\\Say \"now\".\r\n"
    "in order to\\L\\Drop it.\r\n";

class SessionTmux : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    REQUIRE_TOOL("tmux");
    write_file(dir.path / "lx51us.ini", "");
    write_file(dir.path / "lx51us.hlp", "");
  }
  bool start(TmuxPane &pane) const {
    return pane.start(dir.path, "LXV51='" + dir.str() + "/'", "'" RULESMITH_BIN "'");
  }
};

}  // namespace

TEST_F(SessionTmux, MoveOpenAPullDownAndQuit) {
  ASSERT_TRUE(compile_rules(RULETOOL_BIN, dir.path / "lx51us.rul",
                            std::string(kFirstRule) + kOtherRules, all_classes()));
  const std::string before = read_file(dir.path / "lx51us.rul");
  TmuxPane pane("smoke");
  ASSERT_TRUE(start(pane));
  ASSERT_TRUE(pane.wait_row(2, "║>a lot of \\ Use `many` or `much`.")) << pane.text();
  EXPECT_NE(pane.row(0).find("    File  Edit  Select Rules"), std::string::npos);
  EXPECT_NE(pane.row(1).find(" >>> Lexavo Rulesmith <<< "), std::string::npos);
  EXPECT_NE(pane.row(16).find("Advice:  Use many or much."), std::string::npos);
  EXPECT_NE(pane.row(24).find("R: Edit Selected Rule    Q: Quit, save changes"), std::string::npos);

  ASSERT_TRUE(pane.send("Down"));
  ASSERT_TRUE(pane.wait_row(3, "║>at this point in time")) << pane.text();
  EXPECT_NE(pane.row(2).find("║ a lot of"), std::string::npos);
  EXPECT_TRUE(pane.wait_row(14, "Pattern: at this point in time"));

  ASSERT_TRUE(pane.send("M-s"));
  ASSERT_TRUE(pane.wait_row(2, "Reselect all rules")) << pane.text();
  EXPECT_TRUE(pane.wait_row(24, "Select all rules in all dictionaries"));
  ASSERT_TRUE(pane.send("Escape"));
  ASSERT_TRUE(pane.wait_row(2, "║ a lot of \\ Use")) << pane.text();

  ASSERT_TRUE(pane.send("q"));
  ASSERT_TRUE(pane.wait_row(11, "You didn't make any changes to rules this session.")) << pane.text();
  ASSERT_TRUE(pane.send("Escape"));
  EXPECT_EQ(pane.wait_exit(), 0);
  EXPECT_TRUE(TmuxPane::wait_for([&] { return pane.text().find("Rulesmith done.") != std::string::npos; }));
  EXPECT_EQ(read_file(dir.path / "lx51us.rul"), before);
}

TEST_F(SessionTmux, SecondInstanceLeavesTheOpenSessionAlone) {
  // A dictionary with an opaque tail, which only the side file carries
  // through the session.
  const fs::path dict = dir.path / "lx51us.rul";
  ASSERT_TRUE(compile_rules(RULETOOL_BIN, dict, std::string(kFirstRule) + kOtherRules, all_classes()));
  const std::string tail = "opaque tail bytes\n";
  write_file(dict, read_file(dict) + tail);
  const std::string before = read_file(dict);

  TmuxPane pane("second");
  ASSERT_TRUE(start(pane));
  ASSERT_TRUE(pane.wait_row(2, "║>a lot of")) << pane.text();
  EXPECT_EQ(read_file(dir.path / "lxv_red.l5t"), tail);
  ASSERT_TRUE(fs::exists(dir.path / "lx51us.l5t"));

  // The second one is refused at its build and ends; its failure path
  // touches nothing of the first session.
  RunSpec spec;
  spec.env["LXV51"] = dir.str() + "/";
  spec.keys = "<Esc>";
  const RunOutcome second = run_rulesmith_headless(RULESMITH_BIN, dir.path, spec);
  EXPECT_TRUE(second.shows("Unable to build Rulesmith work file."));
  EXPECT_EQ(second.out, "\r\nCan't edit phrase dictionary\r\n\n");
  EXPECT_EQ(read_file(dir.path / "lxv_red.l5t"), tail);
  EXPECT_TRUE(fs::exists(dir.path / "lx51us.l5t"));
  EXPECT_EQ(read_file(dict), before);

  // The first session goes on: remove the first rule and quit.
  ASSERT_TRUE(pane.send("M-e"));
  ASSERT_TRUE(pane.wait_row(2, "Edit selected rule")) << pane.text();
  ASSERT_TRUE(pane.send("Up"));
  ASSERT_TRUE(pane.wait_row(24, "Remove the currently selected rule completely")) << pane.text();
  ASSERT_TRUE(pane.send("Enter"));
  ASSERT_TRUE(pane.wait_row(2, "║>at this point in time")) << pane.text();
  ASSERT_TRUE(pane.send("q"));
  EXPECT_EQ(pane.wait_exit(), 0);
  EXPECT_TRUE(TmuxPane::wait_for([&] { return pane.text().find("Rulesmith done.") != std::string::npos; }))
      << pane.text();

  // The new dictionary: the rules left, compiled, with the tail carried.
  TempDir want;
  ASSERT_TRUE(compile_rules(RULETOOL_BIN, want.path / "want.rul", kOtherRules, all_classes()));
  std::string got = read_file(dict), expected = read_file(want.path / "want.rul") + tail;
  ASSERT_GE(got.size(), 246u);
  EXPECT_EQ(static_cast<unsigned char>(got[192]), 2);   // revision 1 + 1
  got[192] = got[193] = expected[192] = expected[193] = 0;
  EXPECT_EQ(got, expected);
  EXPECT_EQ(folder_files(dir.path),
            (std::vector<std::string>{".tmux-status", "lx51us.hlp", "lx51us.ini", "lx51us.rul"}));
}
