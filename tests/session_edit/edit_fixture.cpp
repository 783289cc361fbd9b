/*
 * Runs each editor test on a headless screen and captures that screen whenever help is requested.
 * SetUp points g_shots at the test's own vector before installing the two help hooks, which append
 * to it, and TearDown detaches both. A test calls load to write a rule file and open it as the
 * store, and loaded_ tracks whether a session still has to be ended with rules_save.
 */
#include "edit_fixture.h"

namespace {

std::vector<Shot> *g_shots = nullptr;   // the running test's record

Shot snapshot() {
  Shot s;
  for (int r = 0; r < kScreenRows; ++r) {
    s.rows[r] = ui_row_chars(r);
    s.letters[r] = ui_row_letters(r);
    for (int c = 0; c < kScreenCols; ++c) s.attrs[r].push_back(static_cast<char>(ui_cell_attr(r, c)));
  }
  return s;
}

void record_show(const char *topic1, const char *topic2) {
  if (!g_shots) return;
  Shot s = snapshot();
  // A null topic is stored as "", so a shot from this hook has exactly two topics.
  s.topics = {topic1 ? topic1 : "", topic2 ? topic2 : ""};
  g_shots->push_back(s);
}

int record_topics(const char *const *topics) {
  if (!g_shots) return 0;
  Shot s = snapshot();
  // The list ends at a null pointer or an empty string, and a null list gives no topics.
  for (int i = 0; topics && topics[i] && topics[i][0]; ++i) s.topics.push_back(topics[i]);
  g_shots->push_back(s);
  return 0;
}

}  // namespace

bool attr_is(const Shot &s, int row, int col, int n, char letter) {
  for (int c = col; c < col + n; ++c)
    if (static_cast<std::uint8_t>(s.attrs[row][c]) != scr_attr_of(letter)) return false;
  return true;
}

std::string trim(const std::string &s) {
  std::size_t a = s.find_first_not_of(' ');
  // Without this return, blank or empty text would make substr throw.
  if (a == std::string::npos) return "";
  std::size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

void EditTest::SetUp() {
  HeadlessOptions o;
  o.extra_reads = 20;
  ui_headless_start(o);
  scr_init(0);
  scr_set_margins(0, 79);
  scr_clear();
  g_shots = &shots;
  ui_set_help_hooks(record_show, record_topics);
}

void EditTest::TearDown() {
  ui_set_help_hooks(nullptr, nullptr);
  g_shots = nullptr;
  if (loaded_) rules_save(1);
  loaded_ = false;
}

void EditTest::load(const std::vector<FixtureRule> &rules,
                    const std::vector<std::pair<char, const char *>> &classes) {
  if (loaded_) rules_save(1);   // a second load starts a fresh session
  loaded_ = false;
  std::string file;
  for (const auto &[cls, name] : classes) file += encode_class_line(cls, name);
  for (const FixtureRule &r : rules) {
    std::string body = std::string(r.pattern) + '\\' + r.cls + r.flags + '\\' + r.advice;
    complement(body);
    // The newline is added after complement, so it stays a plain line end.
    file += body + '\n';
  }
  // The work files in a folder of their own, apart from the test's files.
  const std::string store = dir.subdir("store");
  const std::string sorted = store + "lx51us.l5u", work = store + "lx51us.l5t";
  write_file(sorted, file);
  ASSERT_EQ(rules_load(sorted.c_str(), work.c_str()), 1);
  // Set only once the load has succeeded, since a failed ASSERT_EQ returns first and TearDown then
  // skips rules_save.
  loaded_ = true;
  g_store.duplicate_answer = -1;   // as at program start
}

std::string EditTest::box_line(const Shot &s, int row) {
  // The inside of the message box, between its frame columns.
  return trim(s.rows[row].substr(3, 74));
}

std::vector<std::string> EditTest::store_lines() {
  std::vector<std::string> out;
  // last is an index, not a count: three rules give 2.
  for (int i = 0; i <= g_store.last; ++i) {
    const RuleEntry &e = rules_entry(i);
    std::string line = (e.state & STATE_REMOVED) ? "-" : "";
    line += std::string(e.pattern) + '\\' + e.cls + format_flags(e.flags) + '\\' + e.advice;
    out.push_back(line);
  }
  return out;
}
