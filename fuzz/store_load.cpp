// Fuzz target: the rule store's loader.  The input is a sorted work file
// (".l5u"): rules_load reads it into the store as the session starts, the
// store writes the work file back as Quit does, and that file is loaded and
// written once more.
//
// Promises checked: the load succeeds on any bytes it can hold; the store
// is consistent (at most 3499 rules, each with a pattern and an advice, the
// current rule in range, hidden rules unselected, flags with a level and a
// mark); the sorted work file is deleted; a work file the store wrote loads
// back to the same store, so writing it again gives the same bytes.
//
// rules_load ends the program (fatal_error) for a file it cannot hold: a
// line longer than two pool blocks, more than 3499 rules, a full string
// pool.  Inputs that could reach those limits are skipped: at most 16000
// bytes (no line or text reaches a pool block's size) and fewer than 3499
// line feeds (fewer lines than rules the table holds).
#include <algorithm>

#include "fuzz_support.h"
#include "pipeline/pipeline.h"
#include "session/session.h"

namespace {

constexpr std::size_t kMaxInput = 16000;

std::string g_sorted, g_work;

// The store after a load, checked; returns the number of rules.
int check_store() {
  FUZZ_CHECK(g_store.entries != nullptr);
  FUZZ_CHECK(g_store.last >= -1 && g_store.last < kMaxRules);
  FUZZ_CHECK(g_store.current >= 0 && g_store.current <= g_store.last + 1);
  FUZZ_CHECK(g_store.changes_made == 0);
  for (int i = 0; i <= g_store.last; ++i) {
    const RuleEntry &e = rules_entry(i);
    FUZZ_CHECK(e.pattern != nullptr && e.advice != nullptr);
    FUZZ_CHECK((e.flags & FLAG_LEVELS) && (e.flags & FLAG_MARKS));
    FUZZ_CHECK(((e.state & STATE_SELECTED) != 0) == !(e.flags & FLAG_HIDDEN));
    FUZZ_CHECK((e.state & ~STATE_SELECTED) == 0);
    if (i < g_store.current) FUZZ_CHECK(!(e.state & STATE_SELECTED));
  }
  for (int c = 0; c < kClassCount; ++c) (void)rules_class_name(static_cast<char>('0' + c));
  return g_store.last + 1;
}

// Loads the sorted work file with these bytes and writes the work file
// back; returns what the store wrote and sets rules.
std::string load_and_save(const std::string &bytes, int &rules) {
  ::unlink(g_work.c_str());
  fuzz::write_bytes(g_sorted, bytes.data(), bytes.size());
  FUZZ_CHECK(rules_load(g_sorted.c_str(), g_work.c_str()) == 1);
  FUZZ_CHECK(::access(g_sorted.c_str(), F_OK) != 0);   // deleted once loaded
  rules = check_store();
  FUZZ_CHECK(rules_write_work_file() == 1);
  FUZZ_CHECK(g_store.entries == nullptr && !g_store.work_file);
  return fuzz::read_bytes(g_work);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_sorted = fuzz::scratch("lx51us.l5u");
  g_work = fuzz::scratch("lx51us.l5t");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > kMaxInput) return -1;
  if (std::count(data, data + size, '\n') >= kMaxRules) return -1;

  int first = 0, second = 0;
  const std::string once = load_and_save(fuzz::as_text(data, size), first);
  const std::string twice = load_and_save(once, second);
  FUZZ_CHECK(second == first);
  FUZZ_CHECK(twice == once);

  return 0;
}
