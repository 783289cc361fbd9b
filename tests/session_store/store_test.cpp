// The rule store: its order, loading and saving the work files byte for
// byte, the limits of the table and the pool, a full disk, the lock held
// during a session, and insertion with the duplicate question.
#include "store_fixture.h"

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/pipeline.h"

namespace {

RuleEntry entry(const char *pattern, char cls = 'L', std::uint8_t flags = 0x77) {
  RuleEntry e;
  e.pattern = const_cast<char *>(pattern);
  e.advice = const_cast<char *>("");
  e.cls = cls;
  e.flags = flags;
  return e;
}

int sign(int v) { return (v > 0) - (v < 0); }

// ---------------------------------------------------------------------------
// Store order
// ---------------------------------------------------------------------------

struct OrderCase {
  const char *a;
  char a_cls;
  std::uint8_t a_flags;
  const char *b;
  char b_cls;
  std::uint8_t b_flags;
  int want;   // sign of rules_compare(a, b)
};

TEST(RulesCompare, StoreOrder) {
  const OrderCase cases[] = {
      // An ignored phrase first among equal first tokens; not duplicates.
      {"at least", '0', 0x77, "at least", 'L', 0x77, -1},
      // More tokens in the rest first.
      {"at least", 'L', 0x77, "at", 'L', 0x77, -1},
      {"at least now", 'L', 0x77, "at least", 'L', 0x77, -1},
      // A shorter first token that is a prefix comes first.
      {"a", 'L', 0x77, "ab", 'L', 0x77, -1},
      // One-token patterns: equal whatever the class and flags.
      {"about", 'L', 0x77, "about", '5', 0x7F, 0},
      // Longer identical patterns: duplicates only with the same class-0 and
      // hidden standing.
      {"the the", '5', 0x77, "the the", '9', 0x74, 0},
      {"the the", '5', 0x7F, "the the", '5', 0x77, -1},
      {"the the", '0', 0x77, "the the", '5', 0x7F, -1},
      // Class '0' outranks hidden.
      {"at least", '0', 0x77, "at least", 'L', 0x7F, -1},
      // Then the rests byte by byte.
      {"at least", 'L', 0x77, "at most", 'L', 0x77, -1},
      // Unsigned bytes: an accented letter after every ASCII one, in the
      // first token and in the rest.
      {"\x82t", 'L', 0x77, "zt", 'L', 0x77, 1},
      {"e\x82", 'L', 0x77, "ez", 'L', 0x77, 1},
      {"at \x82", 'L', 0x77, "at z", 'L', 0x77, 1},
      // The first token ends at a space: the space byte decides.
      {"ab c", 'L', 0x77, "abc", 'L', 0x77, -1},
  };
  for (const OrderCase &c : cases) {
    RuleEntry a = entry(c.a, c.a_cls, c.a_flags), b = entry(c.b, c.b_cls, c.b_flags);
    EXPECT_EQ(sign(rules_compare(a, b)), c.want) << c.a << " / " << c.b;
    EXPECT_EQ(sign(rules_compare(b, a)), -c.want) << c.b << " / " << c.a;
  }
}

TEST(RulesCompare, TokenCountOfRests) {
  const std::pair<const char *, int> cases[] = {
      {"", 0}, {" ", 0}, {" a", 1}, {" a b", 2}, {"a b", 2}, {"a", 1}};
  for (const auto &c : cases) EXPECT_EQ(rules_token_count(c.first), c.second) << '"' << c.first << '"';
}

// ---------------------------------------------------------------------------
// Loading and saving
// ---------------------------------------------------------------------------

using StoreFiles = StoreTest;

TEST_F(StoreFiles, LoadsStatesAndSavesBackInCanonicalForm) {
  ASSERT_EQ(load(small_dictionary()), 1);
  EXPECT_FALSE(std::filesystem::exists(sorted));   // deleted after loading
  ASSERT_EQ(g_store.last, 7);
  EXPECT_EQ(g_store.current, 0);
  EXPECT_EQ(g_store.changes_made, 0);
  EXPECT_EQ(selected(), (std::vector<int>{0, 2, 3, 4, 5, 6}));   // hidden ones not
  EXPECT_STREQ(rules_entry(3).pattern, "colour");
  EXPECT_STREQ(rules_entry(3).advice, "Spell it The US way.");
  EXPECT_EQ(rules_entry(3).cls, '3');
  EXPECT_EQ(rules_entry(3).flags, 0xF2);
  EXPECT_EQ(rules_entry(7).flags, 0xF9);
  EXPECT_STREQ(rules_class_name('5'), "Repetition");
  EXPECT_STREQ(rules_class_name('1'), "");
  EXPECT_STREQ(rules_class_name('/'), "");

  // The input is already canonical: it comes back byte for byte.
  EXPECT_EQ(save(), small_dictionary());
  EXPECT_EQ(g_store.entries, nullptr);   // released
  EXPECT_EQ(pool_blocks_in_use(), 0);
}

TEST_F(StoreFiles, FlagCharactersAreReadWithDefaultsAndWrittenInOrder) {
  struct Case {
    const char *read;
    std::uint8_t flags;
    const char *written;
  };
  const Case cases[] = {
      {"fi", 0x75, "-=+if"},       {"s-+=", 0x72, "-=+s"}, {"!", 0x7F, "!-=+isf"},
      {"", 0x77, "-=+isf"},        {"i", 0x71, "-=+i"},    {":+f!", 0xCC, "!:+f"},
      {"zq", 0x77, "-=+isf"},
  };
  std::string in = class_lines({}), out = class_lines({});
  for (const Case &c : cases) {
    in += rule(std::string("word\\L") + c.read + "\\Advice.");
    out += rule(std::string("word\\L") + c.written + "\\Advice.");
  }
  ASSERT_EQ(load(in), 1);
  for (int i = 0; i <= g_store.last; ++i) {
    EXPECT_EQ(rules_entry(i).flags, cases[i].flags) << cases[i].read;
    EXPECT_EQ((rules_entry(i).state & STATE_SELECTED) != 0, !(cases[i].flags & FLAG_HIDDEN))
        << cases[i].read;
  }
  EXPECT_EQ(save(), out);
}

TEST_F(StoreFiles, RemovedRulesAreNotWrittenAndRestoredOnesAre) {
  ASSERT_EQ(load(small_dictionary()), 1);
  g_store.current = 4;
  remove_rule();
  g_store.current = 7;
  remove_rule();
  EXPECT_EQ(g_store.changes_made, 1);
  std::string saved = save();
  std::string want = small_dictionary();
  for (const char *gone : {"the the\\5-=+isf\\Repeated word.", "zebra\\7!:-=+i\\Hidden user rule."}) {
    std::size_t at = want.find(rule(gone));
    ASSERT_NE(at, std::string::npos);
    want.erase(at, rule(gone).size());
  }
  EXPECT_EQ(saved, want);

  ASSERT_EQ(load(small_dictionary()), 1);
  g_store.current = 4;
  remove_rule();
  restore_removed();
  EXPECT_EQ(save(), small_dictionary());
}

TEST_F(StoreFiles, ClassLinesThatStopBeforeTheLastClass) {
  // Only two class lines: the line after them is the first rule, not lost;
  // a class byte below '0' is ignored, trailing CRs are cut, and a name in
  // the slot after '~' is kept in memory but never written.
  std::string in = class_line('0', "Ignored phrases\r") + class_line('/', "Nothing") +
                   class_line('\x7f', "Beyond") + class_line('5', "Repetition") +
                   rule("first\\5-=+isf\\First rule.") + rule("second\\L-=+isf\\Second rule.");
  ASSERT_EQ(load(in), 1);
  ASSERT_EQ(g_store.last, 1);
  EXPECT_STREQ(rules_entry(0).pattern, "first");
  EXPECT_STREQ(rules_class_name('0'), "Ignored phrases");
  EXPECT_STREQ(rules_class_name('\x7f'), "Beyond");
  EXPECT_EQ(save(), class_lines({{'0', "Ignored phrases"}, {'5', "Repetition"}}) +
                        rule("first\\5-=+isf\\First rule.") + rule("second\\L-=+isf\\Second rule."));
}

TEST_F(StoreFiles, ClassLinesEndAfterTheLastClass) {
  // A class-like line after the line of '~' is read as a rule line.
  std::string in = class_lines({{'~', "Last"}}) + class_line('5', "Late") +
                   rule("word\\L-=+isf\\Advice.");
  ASSERT_EQ(load(in), 1);
  EXPECT_STREQ(rules_class_name('5'), "");
  EXPECT_STREQ(rules_class_name('~'), "Last");
  EXPECT_EQ(g_store.last, 0);   // the stray line holds no '\' once read back: no rule
}

TEST_F(StoreFiles, RuleLinesCutShort) {
  // A line without any '\' is no rule; a last line cut off by the end of
  // the file keeps the fields it has.
  std::string in = class_lines({}) + rule("no separator here") + rule("kept\\L-=+s\\Advice.") +
                   flip("tail\\Ls");
  ASSERT_EQ(load(in), 1);
  ASSERT_EQ(g_store.last, 1);
  EXPECT_STREQ(rules_entry(0).pattern, "kept");
  EXPECT_STREQ(rules_entry(1).pattern, "tail");
  EXPECT_EQ(rules_entry(1).cls, 'L');
  EXPECT_EQ(rules_entry(1).flags, 0x72);
  EXPECT_STREQ(rules_entry(1).advice, "");
}

TEST_F(StoreFiles, EmptyWorkFile) {
  ASSERT_EQ(load(""), 1);
  EXPECT_EQ(g_store.last, -1);
  EXPECT_EQ(g_store.current, 0);   // last + 1: the first drawing resolves it
  EXPECT_EQ(save(), class_lines({}));
}

TEST_F(StoreFiles, AbandonLeavesTheWorkFileEmpty) {
  ASSERT_EQ(load(small_dictionary()), 1);
  g_store.current = 2;
  remove_rule();
  EXPECT_EQ(rules_save(1), 1);
  EXPECT_EQ(read_file(work), "");
  EXPECT_EQ(g_store.entries, nullptr);
}

TEST_F(StoreFiles, WorkFileIsLockedForTheWholeSession) {
  ASSERT_EQ(load(small_dictionary()), 1);
  EXPECT_FALSE(open_shared(work.c_str(), "rb", Share::deny_write));
  EXPECT_FALSE(open_shared(work.c_str(), "wb", Share::deny_read_write));
  save();
  EXPECT_TRUE(open_shared(work.c_str(), "rb", Share::deny_write));
}

TEST_F(StoreFiles, LoadFailsWhenAFileCannotBeOpened) {
  // No sorted work file.
  EXPECT_EQ(rules_load(dir.file("missing.l5u").c_str(), work.c_str()), 0);
  // The work file held by another session: refused, the sorted file kept.
  write_file(sorted, small_dictionary());
  write_file(work, "held");
  {
    FilePtr held = open_shared(work.c_str(), "rb", Share::deny_write);
    ASSERT_TRUE(held);
    EXPECT_EQ(rules_load(sorted.c_str(), work.c_str()), 0);
  }
  EXPECT_EQ(read_file(sorted), small_dictionary());
  EXPECT_EQ(read_file(work), "held");
}

TEST_F(StoreFiles, WritesOneLineInEitherMode) {
  ASSERT_EQ(load(small_dictionary()), 1);
  std::string path = dir.file("line.txt");
  for (int mode : {1, 0}) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    EXPECT_TRUE(rules_write_line(3, f, mode));
    std::fclose(f);
    if (mode)
      EXPECT_EQ(read_file(path), rule("colour\\3:-=+s\\Spell it The US way."));
    else   // plain, without the user-added mark, CR LF
      EXPECT_EQ(read_file(path), "colour\\3-=+s\\Spell it The US way.\r\n");
  }
}

// Canonical work file of n rules whose pattern and advice are both 299
// bytes, with every class named (127 bytes).
std::string full_dictionary(int n) {
  std::vector<std::pair<char, std::string>> names;
  for (int c = '0'; c <= '~'; ++c) names.push_back({static_cast<char>(c), std::string(127, static_cast<char>(c))});
  std::string s = class_lines(names);
  for (int i = 0; i < n; ++i) {
    std::string key = "w" + std::to_string(100000 + i);
    std::string pattern = key;
    while (pattern.size() + 1 + 90 <= 299) pattern += " " + std::string(90, 'x');
    pattern += " " + std::string(299 - pattern.size() - 1, 'y');
    std::string advice = "Advice " + key + " " + std::string(299 - key.size() - 8, 'a');
    s += rule(pattern + "\\L-=+isf\\" + advice);
  }
  return s;
}

TEST_F(StoreFiles, FullStoreLoadsAndSavesByteForByte) {
  std::string in = full_dictionary(kMaxRules);
  ASSERT_EQ(load(in), 1);
  ASSERT_EQ(g_store.last, kMaxRules - 1);
  EXPECT_EQ(std::strlen(rules_entry(kMaxRules - 1).pattern), 299u);
  EXPECT_EQ(std::strlen(rules_entry(kMaxRules - 1).advice), 299u);
  // No room for one more.
  RuleEntry &slot = rules_edit_slot();
  slot = rules_entry(0);
  EXPECT_EQ(rules_insert(slot), -1);
  EXPECT_EQ(g_store.last, kMaxRules - 1);
  EXPECT_EQ(save(), in);
}

TEST_F(StoreFiles, TextsLongerThanTheEditBuffersStayWhole) {
  std::string pattern = "long " + std::string(600, 'p');
  std::string advice(2000, 'a');
  std::string in = class_lines({}) + rule(pattern + "\\L-=+isf\\" + advice);
  ASSERT_EQ(load(in), 1);
  EXPECT_EQ(rules_entry(0).pattern, pattern);
  EXPECT_EQ(rules_entry(0).advice, advice);
  EXPECT_EQ(save(), in);
}

// ---------------------------------------------------------------------------
// What ends the program: too many rules, the pool exhausted
// ---------------------------------------------------------------------------

using StoreDeathTest = StoreTest;

// Loads in a child whose dialogs find no key: the first dialog ends the
// child with status 3 and its screen on stderr.
void load_showing_first_dialog(const std::string &sorted_path, const std::string &work_path) {
  HeadlessOptions o;
  o.extra_reads = 0;
  ui_headless_start(o);
  scr_init(0);
  std::atexit(dump_screen_to_stderr);
  rules_load(sorted_path.c_str(), work_path.c_str());
  std::exit(0);
}

TEST_F(StoreDeathTest, MoreRulesThanTheTableHolds) {
  write_file(sorted, full_dictionary(kMaxRules + 1));
  EXPECT_EXIT(load_showing_first_dialog(sorted, work), ::testing::ExitedWithCode(3),
              "Rulesmith unable to continue:(.|\n)*"
              "The rule dictionary has more than 3499 rules; Rulesmith holds 3499\\.");
  // With a key for the box the program ends as every fatal error does.
  EXPECT_EXIT(rules_load(sorted.c_str(), work.c_str()), ::testing::ExitedWithCode(kExitFailure), "");
}

TEST_F(StoreDeathTest, PoolExhausted) {
  // 300 advices of 15000 bytes need a pool block each: more than there are.
  std::string in = class_lines({});
  for (int i = 0; i < 300; ++i) in += rule("w" + std::to_string(i) + "\\L\\" + std::string(15000, 'a'));
  write_file(sorted, in);
  EXPECT_EXIT(load_showing_first_dialog(sorted, work), ::testing::ExitedWithCode(3),
              "Not enough memory to hold rule dictionary\\.");
}

// ---------------------------------------------------------------------------
// A full disk at the end
// ---------------------------------------------------------------------------

TEST_F(StoreFiles, FullDiskLosesTheSessionWithAMessage) {
  ASSERT_EQ(load(small_dictionary()), 1);
  // In a child, so the file-size limit does not hold for the test.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {300, 300};
    setrlimit(RLIMIT_FSIZE, &lim);
    ui_headless_push_keys("<F1><Esc>");
    int rc = rules_save(0);
    bool told = seen().dumps.size() == 1 &&
                seen().dumps[0].find("The output disk is full or write protected. Sorry, but") !=
                    std::string::npos &&
                seen().dumps[0].find("all changes you've made to rules this session have been lost.") !=
                    std::string::npos;
    _exit(rc == 0 && told && ui_headless_keys_left() == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  rules_save(1);
}

// ---------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------

using StoreInsert = StoreTest;

// Fills the edit slot with a new rule whose texts are in the pool.
RuleEntry &new_rule(const char *pattern, const char *advice, char cls = 'L') {
  RuleEntry &slot = rules_edit_slot();
  slot.pattern = pool_strdup(pattern);
  slot.advice = pool_strdup(advice);
  slot.cls = cls;
  slot.flags = 0xF7;
  slot.state = STATE_SELECTED;
  return slot;
}

TEST_F(StoreInsert, GoesToItsPlaceInStoreOrder) {
  ASSERT_EQ(load(small_dictionary()), 1);
  EXPECT_EQ(rules_insert(new_rule("banana", "Fruit.")), 3);
  EXPECT_EQ(rules_insert(new_rule("zzz", "Last.")), 9);
  EXPECT_EQ(rules_insert(new_rule("Aardvark", "First.")), 0);   // capitals sort first
  EXPECT_EQ(g_store.last, 10);
  EXPECT_EQ(g_store.changes_made, 1);
  EXPECT_EQ(rules_entry(4).state, STATE_SELECTED | STATE_MODIFIED);
  EXPECT_STREQ(rules_entry(5).pattern, "colour");
  EXPECT_EQ(ui_headless_reads(), 0);   // no duplicate, no question
}

TEST_F(StoreInsert, DuplicateQuestionIsAskedOnce) {
  struct Case {
    const char *keys;
    int answer;
  };
  for (const Case &c : {Case{"<F1>y", 1}, Case{"<F1>n", 0}, Case{"<F1><Esc>", 0}}) {
    SCOPED_TRACE(c.keys);
    start_screen(20);
    ASSERT_EQ(load(small_dictionary()), 1);
    keys(c.keys);
    int reads = ui_headless_reads();
    EXPECT_EQ(rules_insert(new_rule("the the", "New copy.", '5')), 4);
    EXPECT_EQ(g_store.duplicate_answer, c.answer);
    ASSERT_EQ(seen().dumps.size(), 1u);
    EXPECT_NE(seen().dumps[0].find("Press Y to keep duplicate rules, N to keep only merged/new copies."),
              std::string::npos);
    EXPECT_STREQ(rules_entry(4).advice, "New copy.");
    EXPECT_STREQ(rules_entry(5).advice, "Repeated word.");
    // Only the first old copy is removed.
    EXPECT_EQ((rules_entry(5).state & STATE_REMOVED) != 0, c.answer == 0);
    EXPECT_EQ(rules_entry(6).state & STATE_REMOVED, 0);
    EXPECT_EQ(rules_entry(7).state & STATE_REMOVED, 0);

    // A second duplicate is not asked about; with No it removes the copy
    // it meets first, the one added just before.
    int after_first = ui_headless_reads();
    EXPECT_EQ(rules_insert(new_rule("the the", "Newer copy.", '5')), 4);
    EXPECT_EQ(ui_headless_reads(), after_first);
    EXPECT_EQ(after_first - reads, 2);   // F1 and the answer
    EXPECT_EQ((rules_entry(5).state & STATE_REMOVED) != 0, c.answer == 0);
    rules_save(1);
  }
}

}  // namespace
