// The sorter and the compiler against the rule models, on seeded random
// work files: both rewritings and the signed order with its tie-breaks,
// the whole compiled dictionary byte for byte, and the sample installation
// compiled by the models alone.  A mismatch names the seed and the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "oracle_support.h"
#include "pipeline/pipeline.h"
#include "rule_gen.h"
#include "rule_model.h"
#include "support/rng.h"

namespace rm = rule_model;

namespace {

// ---------------------------------------------------------------------------
// Work files
// ---------------------------------------------------------------------------

// A stored rule line whose flag characters are any spelling of the rule's
// bits: shuffled, repeated, with unknown characters, or left out where the
// defaults give the same bits.  r.flags is set to what a reader makes of it.
std::string any_rule_line(Rng &r, rm::Rule &rule) {
  std::string chars = rm::flag_chars(rule.flags);
  if ((rule.flags & 0x07) == 0x07 && r.below(3) == 0) chars.erase(std::remove_if(chars.begin(), chars.end(), [](char c) { return c == 'i' || c == 's' || c == 'f'; }), chars.end());
  if ((rule.flags & 0x70) == 0x70 && r.below(3) == 0) chars.erase(std::remove_if(chars.begin(), chars.end(), [](char c) { return c == '-' || c == '=' || c == '+'; }), chars.end());
  if (r.below(4) == 0 && !chars.empty()) chars.push_back(chars[static_cast<std::size_t>(r.below(static_cast<int>(chars.size())))]);
  if (r.below(5) == 0) chars.push_back("xQ9 "[r.below(4)]);
  for (std::size_t i = chars.size(); i > 1; i--) std::swap(chars[i - 1], chars[static_cast<std::size_t>(r.below(static_cast<int>(i)))]);
  rule.flags = rm::flag_bits(chars);
  std::string body = rule.pattern + "\\" + std::string(1, rule.cls) + chars + "\\" + rule.advice;
  for (char &c : body) c = static_cast<char>(~static_cast<unsigned char>(c));
  return body + "\n";
}

std::string complement(std::string s) {
  for (char &c : s) c = static_cast<char>(~static_cast<unsigned char>(c));
  return s;
}

// A work file as readable lines (rule lines complemented back), for the
// report of a failing case; long files are cut.
std::string readable(const std::string &work) {
  std::string s;
  int lines = 0;
  for (std::size_t pos = 0; pos < work.size() && lines < 80; lines++) {
    std::size_t lf = work.find('\n', pos);
    if (lf == std::string::npos) lf = work.size();
    std::string line = work.substr(pos, lf - pos);
    s += "\n    " + oracle::shown(line[0] == '\t' ? line : complement(line));
    pos = lf + 1;
  }
  return s;
}

// A line the sorter must drop: no first '\', no second '\', nothing after
// the first '\', a plain 0xFF among the flags.
std::string malformed_line(Rng &r) {
  switch (r.below(4)) {
    case 0: return complement("cat sat") + "\n";
    case 1: return complement("cat sat\\L-isf") + "\n";
    case 2: return complement("cat sat\\") + "\n";
    default: return complement("cat\\Li") + std::string(1, '\0') + complement("s\\Advice.") + "\n";
  }
}

std::string any_class_line(Rng &r) {
  char cls = static_cast<char>('0' + r.below(80));
  std::string name = r.below(5) ? "Class " + std::string(1, cls) : std::string(static_cast<std::size_t>(r.below(128)), 'n');
  return rm::class_line(cls, name);
}

// ---------------------------------------------------------------------------
// The sorter
// ---------------------------------------------------------------------------

std::string product_sort(const oracle::FastDir &d, const char *option, const std::string &input, int *rc) {
  std::string in = d.file("in.l5t"), out = d.file("out.l5u");
  oracle::put_file(in, input);
  std::remove(out.c_str());
  *rc = sort_work_file(option, in.c_str(), out.c_str());
  return oracle::get_file(out);
}

// "" when the product's output is the model's up to the order of lines
// that compare equal; otherwise what differs.
std::string sort_mismatch(const rm::SortResult &want, const std::string &got) {
  if (got.compare(0, want.class_lines.size(), want.class_lines) != 0)
    return "class lines:\n" + oracle::first_difference(want.class_lines, got.substr(0, want.class_lines.size()));
  std::vector<std::string> lines;
  for (std::size_t pos = want.class_lines.size(); pos < got.size();) {
    std::size_t lf = got.find('\n', pos);
    if (lf == std::string::npos) lf = got.size() - 1;
    lines.push_back(got.substr(pos, lf + 1 - pos));
    pos = lf + 1;
  }
  auto plain = [](const std::string &line) { return oracle::shown(complement(line.substr(0, line.size() - 1))); };
  if (lines.size() != want.lines.size())
    return "model " + std::to_string(want.lines.size()) + " rule lines, product " + std::to_string(lines.size());
  for (std::size_t i = 0; i < lines.size();) {
    std::size_t j = i;
    while (j < lines.size() && want.tie[j] == want.tie[i]) j++;
    std::vector<std::string> a(want.lines.begin() + static_cast<std::ptrdiff_t>(i), want.lines.begin() + static_cast<std::ptrdiff_t>(j));
    std::vector<std::string> b(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.begin() + static_cast<std::ptrdiff_t>(j));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (std::size_t k = 0; k < a.size(); k++)
      if (a[k] != b[k]) {
        std::string s = "rule line " + std::to_string(i) + (j - i > 1 ? " (in a tie of " + std::to_string(j - i) + ")" : "") +
                        ":\n  model   " + plain(want.lines[i]) + "\n  product " + plain(lines[i]);
        if (i > 0) s += "\n  after   " + plain(want.lines[i - 1]);
        return s;
      }
    i = j;
  }
  return "";
}

// "" when no two rules of the product's output stand against the sort order
// as its steps read, save the pairs where that order is not transitive: a
// key K with a one-token rule, whose longer rules stay before a key that
// extends K by a byte below a space.
std::string order_violation(const std::string &got) {
  std::vector<rm::Rule> rules = rm::read_rules(got);
  std::vector<std::string> singles;
  for (const rm::Rule &x : rules)
    if (x.pattern.find(' ', 1) == std::string::npos) singles.push_back(x.pattern);
  auto settled_pair = [&singles](const rm::Rule &before, const rm::Rule &after) {
    std::size_t end = before.pattern.find(' ', 1);
    if (end == std::string::npos) return false;
    std::string key = before.pattern.substr(0, end);
    return after.pattern.size() > end && after.pattern.compare(0, end, key) == 0 &&
           static_cast<signed char>(after.pattern[end]) < 0x20 && after.pattern[end] != '\0' &&
           std::find(singles.begin(), singles.end(), key) != singles.end();
  };
  for (std::size_t i = 0; i < rules.size(); i++)
    for (std::size_t j = i + 1; j < rules.size(); j++)
      if (rm::part_order(rules[j], rules[i]) < 0 && !settled_pair(rules[i], rules[j]))
        return "rule " + std::to_string(i) + " " + oracle::shown(rules[i].pattern) + " (class " + rules[i].cls +
               ") stands before rule " + std::to_string(j) + " " + oracle::shown(rules[j].pattern) + " (class " +
               rules[j].cls + ")";
  return "";
}

// One random work file for a sort: rules in the form the sort reads (engine
// form for "-u", user form for "-e"), class lines anywhere, a few lines to
// drop.
std::string sort_input(Rng &r, bool engine_form, int max_rules) {
  std::string in;
  rule_gen::KeyPool keys(r);
  int n = r.below(max_rules + 1);
  for (int i = 0; i < n; i++) {
    if (r.below(12) == 0) in += any_class_line(r);
    if (r.below(40) == 0) in += malformed_line(r);
    rm::Rule rule = rule_gen::any_rule(r, keys, engine_form);
    in += any_rule_line(r, rule);
  }
  if (r.below(10) == 0) in += complement("cut\\Lisf\\No line feed");
  return in;
}

TEST(RuleOracle, SortMatchesModelInBothForms) {
  oracle::FastDir d;
  const std::uint64_t seed = 0x5EED0101;
  Rng r(seed);
  for (int i = 0; i < 1500; i++) {
    const char *option = i % 3 == 0 ? "-u" : i % 23 == 1 ? "-x" : "-e";
    std::string input = sort_input(r, option[1] == 'u', i % 100 == 0 ? 400 : 30);
    int rc = -1;
    std::string got = product_sort(d, option, input, &rc);
    ASSERT_EQ(rc, 0) << "seed " << seed << " case " << i;
    if (option[1] != 'x') {
      ASSERT_EQ(order_violation(got), "") << "seed " << seed << " case " << i << " (" << option << ")";
    }
    rm::SortResult want = rm::sort_work(option, input);
    ASSERT_EQ(sort_mismatch(want, got), "") << "seed " << seed << " case " << i << " (" << option << ")\n  input:"
                                            << readable(input) << "\n  product:" << readable(got);
  }
}

// The rewritings alone, pattern by pattern, through the sorter's own
// entry points: many more patterns than whole sorts can cover.
TEST(RuleOracle, PatternFormsMatchModel) {
  const std::uint64_t seed = 0x5EED0102;
  Rng r(seed);
  for (int i = 0; i < 20000; i++) {
    rule_gen::KeyPool keys(r);
    bool engine = r.below(2);
    rm::Rule rule = rule_gen::any_rule(r, keys, engine);
    if (engine) {
      ASSERT_EQ(oracle::shown(pattern_to_user_form(rule.pattern, rule.flags)),
                oracle::shown(rm::to_user_form(rule.pattern, rule.flags)))
          << "seed " << seed << " case " << i << ": user form of " << oracle::shown(rule.pattern) << " flags " << int(rule.flags);
    } else {
      ASSERT_EQ(oracle::shown(pattern_to_engine_form(rule.pattern, rule.flags)),
                oracle::shown(rm::to_engine_form(rule.pattern, rule.flags)))
          << "seed " << seed << " case " << i << ": engine form of " << oracle::shown(rule.pattern) << " flags " << int(rule.flags);
    }
  }
}

// The one place where the sort order is not an order: a first token K with
// both a one-token rule and longer rules, and a key that extends K by a
// byte below a space (signed).  Every pair the order decides keeps its
// order; K's longer rules stay with K, before the extending key.
TEST(RuleOracle, SortKeepsTheGroupOfAShorterKeyWhole) {
  struct Case {
    std::vector<std::string> patterns;  // user form, all class 'L'
    std::vector<std::string> sorted;    // the sorted order
  };
  const Case cases[] = {
      {{"caf\x82", "caf x", "caf"}, {"caf x", "caf", "caf\x82"}},
      {{"caf\x82 y", "caf", "caf x"}, {"caf x", "caf", "caf\x82 y"}},
      // Without a one-token rule the order itself puts the extension first.
      {{"caf x", "caf\x82"}, {"caf\x82", "caf x"}},
      {{"caf x", "cafe"}, {"caf x", "cafe"}},
  };
  oracle::FastDir d;
  for (const Case &c : cases) {
    std::string in;
    for (const std::string &p : c.patterns) in += rm::work_rule_line({p, 'L', 0x77, "Advice."});
    int rc = -1;
    std::string got = product_sort(d, "-e", in, &rc);
    std::string want;
    for (const std::string &p : c.sorted) want += rm::work_rule_line({p, 'L', 0x77, "Advice."});
    EXPECT_EQ(oracle::shown(complement(got)), oracle::shown(complement(want))) << oracle::shown(c.patterns[0]);
    rm::SortResult model = rm::sort_work("-e", in);
    std::string model_bytes;
    for (const std::string &l : model.lines) model_bytes += l;
    EXPECT_EQ(model_bytes, want) << "the model itself, " << oracle::shown(c.patterns[0]);
  }
}

// ---------------------------------------------------------------------------
// The compiler
// ---------------------------------------------------------------------------

std::array<std::uint8_t, 246> any_header(Rng &r) {
  std::array<std::uint8_t, 246> h{};
  for (std::uint8_t &b : h) b = static_cast<std::uint8_t>(r.next());
  if (r.below(10) == 0) h[192] = h[193] = 0xFF;  // the revision wraps
  return h;
}

// A sorted work file in engine form, or (now and then) one with the line
// the compiler must refuse.  Rules of one first token stand together, the
// groups in any order.
std::string compile_input(Rng &r, int max_rules, bool *defect) {
  std::string in;
  int classes = r.below(6);
  for (int i = 0; i < classes; i++) {
    in += any_class_line(r);
    if (r.below(15) == 0) in += std::string("\tC") + static_cast<char>(r.below(2) ? '/' : 0x85) + "\\Ignored\n";
    if (r.below(15) == 0) in += "\tX comment\n";
  }
  rule_gen::KeyPool keys(r);
  std::vector<rm::Rule> rules;
  int n = r.below(max_rules + 1);
  for (int i = 0; i < n; i++) {
    rm::Rule rule = rule_gen::any_rule(r, keys, true);
    rule.pattern = rm::to_engine_form(rule.pattern, rule.flags);
    rule_gen::long_token_now_and_then(r, rule);
    rules.push_back(rule);
  }
  std::map<std::string, std::vector<rm::Rule>> groups;
  std::vector<std::string> order;
  for (const rm::Rule &rule : rules) {
    // The first token as the compiler reads it: leading spaces skipped, at
    // most 99 bytes.
    std::string key = rule.pattern.substr(std::min(rule.pattern.find_first_not_of(' '), rule.pattern.size()));
    key = key.substr(0, std::min<std::size_t>(key.find(' '), 99));
    if (!groups.count(key)) order.push_back(key);
    groups[key].push_back(rule);
  }
  for (std::size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[static_cast<std::size_t>(r.below(static_cast<int>(i)))]);
  for (const std::string &k : order)
    for (const rm::Rule &rule : groups[k]) in += rm::work_rule_line(rule);
  *defect = false;
  if (r.below(30) == 0) {
    *defect = true;
    if (r.below(2))
      in += complement("cat sat\\Lisf") + "\n";
    else
      in += "\tC5\\Late class\n";
  }
  return in;
}

std::string product_compile(const oracle::FastDir &d, const std::string &work, const std::array<std::uint8_t, 246> &header,
                            const std::string &tail, int *rc) {
  std::string w = d.file("w.l5u"), dict = d.file("d.rul"), t = d.file("t.l5t");
  oracle::put_file(w, work);
  oracle::put_file(t, tail);
  std::remove(dict.c_str());
  dict_header_decode(header.data(), g_dict_header);
  *rc = compile_rule_dictionary(w.c_str(), dict.c_str(), t.c_str());
  return oracle::get_file(dict);
}

TEST(RuleOracle, CompileMatchesModelByteForByte) {
  oracle::FastDir d;
  const std::uint64_t seed = 0x5EED0103;
  Rng r(seed);
  for (int i = 0; i < 1500; i++) {
    bool defect = false;
    std::string work = compile_input(r, i % 100 == 0 ? 600 : 25, &defect);
    std::array<std::uint8_t, 246> header = any_header(r);
    std::string tail(static_cast<std::size_t>(r.below(3) ? 0 : r.below(300)), '\0');
    for (char &c : tail) c = static_cast<char>(r.next());
    int want_rc = -1, got_rc = -1;
    std::string want = rm::compile(work, header, kDictNotice, tail, &want_rc);
    std::string got = product_compile(d, work, header, tail, &got_rc);
    ASSERT_EQ(got_rc, want_rc) << "seed " << seed << " case " << i << (defect ? " (with a bad line)" : "")
                               << readable(work);
    if (want_rc != 0) continue;
    ASSERT_EQ(oracle::first_difference(want, got), "") << "seed " << seed << " case " << i << readable(work);
  }
}

// ---------------------------------------------------------------------------
// The sample installation, by the models alone
// ---------------------------------------------------------------------------

std::vector<std::string> text_lines(const std::string &text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    std::size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
    pos = end + 1;
  }
  return out;
}

TEST(RuleOracle, SampleDictionaryIsWhatTheModelsCompile) {
  std::string names[80];
  bool defined[80] = {};
  for (const std::string &line : text_lines(oracle::get_file(SAMPLE_CLASSES))) {
    int k = static_cast<unsigned char>(line[0]) - '0';
    ASSERT_TRUE(k >= 0 && k < 80 && line[1] == '\\') << line;
    defined[k] = true;
    names[k] = line.substr(2);
  }
  std::string work;
  for (int k = 0; k < 80; k++)
    if (defined[k]) work += rm::class_line(static_cast<char>('0' + k), names[k]);
  for (const std::string &line : text_lines(oracle::get_file(SAMPLE_RULES))) {
    std::size_t a = line.find('\\');
    std::size_t b = line.find('\\', a + 2);
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos) << line;
    work += rm::work_rule_line({line.substr(0, a), line[a + 1], rm::flag_bits(line.substr(a + 2, b - a - 2)), line.substr(b + 1)});
  }
  rm::SortResult sorted = rm::sort_work("-e", work);
  std::string sorted_file = sorted.class_lines;
  for (const std::string &l : sorted.lines) sorted_file += l;
  int rc = -1;
  std::string want = rm::compile(sorted_file, {}, kDictNotice, "", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(oracle::first_difference(want, oracle::get_file(SAMPLE_DICT)), "");
}

}  // namespace
