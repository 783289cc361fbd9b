// The help file's reader and writer, and the viewer in-process on damaged
// and unusual files: what it shows, and that it never reads outside the
// file, crashes or hangs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "help_fixture.h"
#include "pipeline/util.h"
#include "support/rng.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

// ---------------------------------------------------------------------------
// Names and look-up
// ---------------------------------------------------------------------------

TEST(HelpNames, EqualFoldsCaseSkipsLeadingBlanksAndNeedsBothToEnd) {
  struct Case {
    const char *a, *b;
    int equal;
  } cases[] = {
      {"Rule Classes...", "rule classes...", 1},
      {"  Reply", "Reply", 1},
      {"\x90t\x90", "ETE", 1},         // IBM 850 capital E acute folds to e
      {"Reply", "Reply ", 0},          // a trailing blank counts
      {"Rule Classes...", "Rule Classes", 0},
      {"Reply\n", "Reply", 0},         // a control character ends the walk
      {"Reply\n", "Reply\n", 1},
      {"", "", 1},
      {"Re", "Reply", 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(help_names_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(help_names_equal(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

// The first line of the text that help_find_topic positions at; "" when
// it does not find the key.
std::string found_text(const std::string &image, const char *key, int glossary) {
  TempDir d;
  write_file(d.file("h.hlp"), image);
  FilePtr f(std::fopen(d.file("h.hlp").c_str(), "rb"));
  if (help_find_topic(f.get(), key, glossary) != 1) return "";
  read_u16_le(f.get());
  std::string line;
  help_read_line(f.get(), line, 200);
  return line;
}

TEST(HelpLookup, HeadingsMatchByNameWithoutTrailingDotsOnlyWithTheirMarkers) {
  const std::string image = image_of({
      topic('^', "rule classes", {"caret heading"}),
      topic('#', "Rule Classes...", {"hash heading"}),
      topic('#', "Glossary...", {"the glossary"}),
      topic('^', "rule classes", {"a term"}),
  });
  EXPECT_EQ(found_text(image, "Rule Classes", 0), "caret heading");
  EXPECT_EQ(found_text(image, "Glossary", 0), "the glossary");
  EXPECT_EQ(found_text(image, "Glossary", 1), "the glossary");
  EXPECT_EQ(found_text(image, "RULE CLASSES", 1), "a term");
  EXPECT_EQ(found_text(image, "Rule Classes...", 0), "");   // the key is trimmed by the caller

  // Only '#' and '^' entries count; a line feed before the NUL is ignored;
  // the glossary heading must be marked '#'.
  std::string odd = image_of({topic('^', "Reply", {"first"}), topic('^', "Glossary...", {"g"}),
                              topic('^', "Term", {"term text"})});
  odd[kHelpHeaderSize + 4] = '*';                            // hide the first entry
  odd[kHelpHeaderSize + 4 + 6] = '\n';                       // "*Reply\n"
  EXPECT_EQ(found_text(odd, "Reply", 0), "");
  odd[kHelpHeaderSize + 4] = '#';
  EXPECT_EQ(found_text(odd, "Reply", 0), "first");
  EXPECT_EQ(found_text(odd, "Term", 1), "");
  EXPECT_EQ(found_text(odd, "Term", 0), "term text");
}

TEST(HelpLookup, NameFieldWithoutNulEndsAtItsLastByte) {
  std::string image = image_of({topic('^', std::string(38, 'n'), {"long name"})});
  image[kHelpHeaderSize + 4 + 39] = 'X';   // where the NUL belonged
  TempDir d;
  write_file(d.file("h.hlp"), image);
  FilePtr f(std::fopen(d.file("h.hlp").c_str(), "rb"));
  std::uint32_t dir = 0, count = 0;
  ASSERT_EQ(help_read_header(f.get(), dir, count), 1);
  ASSERT_TRUE(help_seek(f.get(), dir, 1));
  HelpEntry e;
  ASSERT_EQ(help_read_entry(f.get(), e), 1);
  EXPECT_EQ(e.name, std::string(38, 'n'));
  EXPECT_FALSE(e.terminated);
  EXPECT_EQ(help_read_entry(f.get(), e), 0);   // the end entry
}

// ---------------------------------------------------------------------------
// The writer's bytes
// ---------------------------------------------------------------------------

std::uint32_t u32_at(const std::string &s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
  return v;
}

TEST(HelpWriter, LaysOutHeaderDirectoryEndEntryAndTexts) {
  const std::string image = image_of({topic('^', "Reply", {"ab", "", "c~d"}),
                                      topic('#', "Glossary...", {})});
  EXPECT_EQ(image.substr(0, 16), std::string("LXV help file\0\0\0", 16));
  EXPECT_EQ(u32_at(image, 16), 24u);
  EXPECT_EQ(u32_at(image, 20), 2u);
  const std::size_t texts = 24 + 3 * 44;
  EXPECT_EQ(u32_at(image, 24), texts);
  EXPECT_EQ(image.substr(28, 40), "^Reply" + std::string(34, '\0'));
  EXPECT_EQ(u32_at(image, 68), texts + 2 + 8);
  EXPECT_EQ(image.substr(72, 40), "#Glossary..." + std::string(28, '\0'));
  EXPECT_EQ(image.substr(112, 44), std::string(44, '\0'));
  // Line counts and LF-ended lines; an empty text becomes one blank line.
  EXPECT_EQ(image.substr(texts), std::string("\3\0ab\n\nc~d\n\1\0\n", 13));
}

TEST(HelpWriter, RefusesWhatTheLayoutCannotCarry) {
  struct Case {
    HelpTopic t;
    const char *why;
  } cases[] = {
      {topic('^', std::string(39, 'n'), {"x"}), "name longer than 38 bytes"},
      {topic('^', "A\nB", {"x"}), "not one line"},
      {topic('*', "Hidden", {"x"}), "marker"},
      {topic('^', "Big", std::vector<std::string>(1000, std::string(65, 'x'))), "65535"},
      {topic('^', "Feed", {"a\nb"}), "line feed"},
  };
  for (const Case &c : cases) {
    std::string image, error;
    EXPECT_EQ(help_build_image({c.t}, image, error), 0) << c.why;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // The largest text that fits: 65534 bytes.
  std::vector<std::string> lines(1008, std::string(64, 'x'));
  lines.push_back(std::string(65534 - 1008 * 65 - 1, 'y'));
  std::string image, error;
  EXPECT_EQ(help_build_image({topic('^', "Fits", lines)}, image, error), 1) << error;
}

// ---------------------------------------------------------------------------
// The viewer in-process
// ---------------------------------------------------------------------------

// A recording help hook: message boxes call it on F1, so a test sees the
// box that is open.
std::vector<std::string> g_seen;   // row 10 + "|" + row 11 of each call

void record_box(const char *, const char *) {
  auto trim = [](std::string s) {
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  };
  g_seen.push_back(trim(ui_row_chars(10).substr(3, 74)) + "|" +
                   trim(ui_row_chars(11).substr(3, 74)));
}

class HelpInProcess : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir.file("lx51us.hlp");

  void SetUp() override {
    HeadlessOptions o;
    o.extra_reads = 1 << 30;   // damaged files may show any number of boxes
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
    scr_clear();
    ui_set_help_hooks(record_box, nullptr);
    g_seen.clear();
    help_fail_allocation(0);
    write_file(path, image_of(sample_topics()));
    help_open(path.c_str());
  }
  void TearDown() override { help_fail_allocation(0); }

  static void keys(const char *script) { ASSERT_EQ(ui_headless_push_keys(script), 0); }
  static std::string row(int r, int col, int n) {
    return ui_row_chars(r).substr(static_cast<std::size_t>(col), static_cast<std::size_t>(n));
  }
  static std::string cp437_row(const std::string &line) {
    return "\xBA    " + line + std::string(66 - line.size(), ' ') + "\xBA";
  }
};

TEST_F(HelpInProcess, LongLineIsCutAtTheWindowAndTildeShowsAsItself) {
  std::string line80;
  for (int i = 0; i < 8; ++i) line80 += "ABCDEFGHI" + std::to_string(i);
  write_file(path, image_of({topic('^', "Cut", {line80, "a~b ~~ ~h ~", "after"})}));
  keys("<Esc>");
  EXPECT_EQ(help_show_topic("Cut"), key::Esc);
  EXPECT_EQ(row(3, 3, 72), cp437_row(line80.substr(0, 66)));
  EXPECT_EQ(row(4, 3, 72), cp437_row("a~b ~~ ~h ~"));
  EXPECT_EQ(row(5, 3, 72), cp437_row("after"));
  EXPECT_EQ(ui_cell_attr(4, 10), scr_attr_of('h'));
  EXPECT_EQ(ui_cell_char(3, 75), ' ');   // the shadow, untouched by the line
}

TEST_F(HelpInProcess, WindowClosingKeysPointerEventsAndTitleCut) {
  // Only these keys close the window, and help_show_topic returns them.
  for (KeyCode k : {KeyCode(key::Esc), KeyCode('q'), KeyCode('Q'), KeyCode(key::CtrlC),
                    KeyCode(key::F1)}) {
    ui_headless_push_keys("x<Enter><Del>");
    ui_headless_push_key(k);
    EXPECT_EQ(help_show_topic("Reply"), k);
    EXPECT_EQ(ui_headless_keys_left(), 0u);
  }
  // The pointer events scroll as PgDn, Up, Down and PgUp do.
  struct Case {
    const char *keys;
    const char *row3;
  } cases[] = {{"<0x7F13>", "Row 19"},
               {"<0x7F13><0x7F10>", "Row 18"},
               {"<0x7F11><0x7F11>", "Row 03"},
               {"<End><0x7F12>", "Row 04"}};
  for (const Case &c : cases) {
    keys(c.keys);
    keys("<Esc>");
    help_show_topic("Forty");
    EXPECT_EQ(row(3, 3, 72), cp437_row(c.row3)) << c.keys;
  }
  // The title takes 48 characters of the name as it was asked for (a
  // glossary title has no "Help: " before it, so all 48 show).
  const std::string asked = "Define: Token" + std::string(60, '.');
  keys("<Esc>");
  help_show_topic(asked.c_str());
  EXPECT_EQ(row(1, 7, 51), asked.substr(0, 48) + "  <");
  EXPECT_EQ(row(3, 3, 72), cp437_row("Glossary token: a word of a pattern."));
}

TEST_F(HelpInProcess, DamagedFilesShowTheFailureBoxesOrAShorterText) {
  const std::string good = image_of(sample_topics());
  auto put32 = [](std::string &s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto entry = [](int i) { return kHelpHeaderSize + kHelpEntrySize * static_cast<std::size_t>(i); };

  // The directory offset past the end: no topic, no category.
  std::string bad = good;
  put32(bad, 16, static_cast<std::uint32_t>(good.size() + 100));
  write_file(path, bad);
  keys("<F1><Esc><F1><Esc>");
  EXPECT_EQ(help_show_topic("Reply"), -1);
  EXPECT_EQ(help_load_category(7), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"Sorry, help not available for|Reply",
                                               "Unable to access help file:|" + path}));

  // A text offset past the end.
  g_seen.clear();
  bad = good;
  put32(bad, entry(0), static_cast<std::uint32_t>(good.size()));
  write_file(path, bad);
  keys("<F1><Esc>");
  EXPECT_EQ(help_show_topic("Reply"), -1);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"Sorry, help not available for|Reply"}));

  // A directory cut short by the end of the file: the entries before the
  // cut are still there, the lists stop there.
  g_seen.clear();
  write_file(path, good.substr(0, entry(7) + 20));
  keys("<F1><Esc><Esc>");
  EXPECT_EQ(help_show_topic("Agreement"), -1);
  EXPECT_EQ(help_load_category(7), 1);
  const char *const *names = help_category_names();
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(names[0], "Rule Classes...");
  EXPECT_STREQ(names[1], "Agreement");
  EXPECT_EQ(names[2], nullptr);
  EXPECT_EQ(help_show_topic("Reply"), -1);   // its text is gone with the cut
  EXPECT_EQ(g_seen.size(), 1u);

  // A line count above the text's lines: the window scrolls over blank rows
  // and stops; one below them: fewer lines.
  bad = good.substr(0, good.size());
  const std::uint32_t last_text = u32_at(good, entry(17));
  bad[last_text] = 40;
  write_file(path, bad);
  keys("<End><Up><Down><Esc>");
  EXPECT_EQ(help_show_topic("Define: Pattern"), key::Esc);
  EXPECT_EQ(row(3, 3, 72), cp437_row(""));   // lines 22..40 do not exist
  EXPECT_EQ(row(22, 31, 10), "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD");
  EXPECT_EQ(row(2, 31, 10), " ^ MORE ^ ");

  const std::uint32_t reply = u32_at(good, entry(0));
  bad = good;
  bad[reply] = 2;
  write_file(path, bad);
  keys("<Esc>");
  EXPECT_EQ(help_show_topic("Reply"), key::Esc);
  EXPECT_EQ(row(4, 3, 72), cp437_row("Esc closes a message box."));
  EXPECT_EQ(row(5, 3, 72), "\xC8" + std::string(70, '\xCD') + "\xBC");

  // A count of 0 on the last text, which lacks its final line feed: the
  // lines are counted, the unended one included.
  bad = good.substr(0, good.size() - 1);
  bad[last_text] = 0;
  write_file(path, bad);
  keys("<Esc>");
  EXPECT_EQ(help_show_topic("Define: Pattern"), key::Esc);
  EXPECT_EQ(row(3, 3, 72), cp437_row("Glossary pattern: the tokens a rule matches."));
  EXPECT_EQ(row(4, 3, 72), "\xC8" + std::string(70, '\xCD') + "\xBC");
}

TEST_F(HelpInProcess, MemoryFailuresShowTheirBoxes) {
  // The category's name array, then a name copy.
  keys("<F1><Esc><F1><Esc>");
  help_fail_allocation(1);
  EXPECT_EQ(help_load_category(7), 0);
  help_fail_allocation(3);
  EXPECT_EQ(help_load_category(7), 0);
  EXPECT_EQ(help_category_names(), nullptr);
  // The line-offset table of a text.
  keys("<F1><Esc>");
  help_fail_allocation(1);
  EXPECT_EQ(help_show_topic("Forty"), -1);
  const std::string oom = "Out of memory for help topics.|No help available.";
  EXPECT_EQ(g_seen, (std::vector<std::string>{
                        oom, oom,
                        "Unable to display help text. Help file corrupt|or insufficient memory "
                        "for displaying text."}));
  EXPECT_EQ(ui_headless_keys_left(), 0u);
}

TEST_F(HelpInProcess, CategoriesStopAtTheNextHeadingAndNeedTheirOwnFirst) {
  struct Case {
    int slot;
    std::vector<std::string> names;
  } cases[] = {
      {7, {"Rule Classes...", "Agreement", "-Mechanics", "Commas", "-Style", "Wordiness"}},
      {8, {"Commands...", "Pattern"}},
      {9, {"Word Processor..."}},
      {11, {"Glossary...", "Token", "Pattern"}},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(help_load_category(c.slot), 1) << c.slot;
    std::vector<std::string> got;
    for (const char *const *p = help_category_names(); *p; ++p) got.push_back(*p);
    EXPECT_EQ(got, c.names) << c.slot;
  }
  // A category heading without its dots does not open its category.
  write_file(path, image_of({topic('#', "Writing", {"x"}), topic('^', "Plain words", {"y"}),
                             topic('#', "Glossary...", {"z"})}));
  ASSERT_EQ(help_load_category(10), 1);
  EXPECT_EQ(help_category_names()[0], nullptr);
}

// Every lookup and list of the viewer over a file, with keys that scroll.
void exercise_viewer() {
  ui_headless_push_keys("<End><Up><PgUp><Down><Esc>");
  for (const char *name : {"Reply", "Forty", "Define: Pattern", "Wordiness", "Nineteen"})
    help_show_topic(name);
  for (int k = 7; k <= 11; ++k) help_load_category(k);
  help_load_category(0);
}

TEST_F(HelpInProcess, TruncatedAndRandomlyDamagedFilesNeverBreakTheViewer) {
  const std::string good = image_of(sample_topics());
  ui_set_help_hooks(nullptr, nullptr);
  for (std::size_t n = 0; n < good.size(); n += (n < 900 ? 1 : 5)) {
    write_file(path, good.substr(0, n));
    exercise_viewer();
  }
  Rng rng(20251224);
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    const int flips = 1 + rng.below(6);
    for (int i = 0; i < flips; ++i) {
      // Mostly the header and directory, where offsets and counts live.
      const std::size_t at = rng.below(3) ? static_cast<std::size_t>(rng.below(900))
                                          : static_cast<std::size_t>(rng.below(
                                                static_cast<int>(good.size())));
      bad[at] = static_cast<char>(rng.below(256));
    }
    write_file(path, bad);
    exercise_viewer();
  }
  SUCCEED();   // no crash, no hang, nothing out of bounds (run under ASan too)
}

}  // namespace
