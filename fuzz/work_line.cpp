// Fuzz target: the codec of the rule work-file lines (pipeline/util.h), the
// one reader and writer that every stage and the rule store go through.
// The first byte sets the longest line read_work_line keeps; the rest is a
// file of lines, each decoded as a work-file line and as a plain one.
//
// Promises checked: read_work_line keeps at most the longest line and says
// when it cut one; flag bits always carry a formality level and a mark, and
// the canonical flag characters read back as the same bits; a class line
// written reads back with its name cut where the writer cuts it; a rule the
// rule checks pass is written as one line that reads back as the same rule,
// complemented or not, and both writers give the same bytes.
#include "fuzz_support.h"
#include "pipeline/util.h"

namespace {

bool same_rule(const RuleLine &a, const RuleLine &b) {
  return a.pattern == b.pattern && a.cls == b.cls && a.flags == b.flags && a.advice == b.advice;
}

// The name as encode_class_line keeps it.
std::string cut_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\n' || c == '\r' || c == '\0' || out.size() == kMaxClassName) break;
    out.push_back(c);
  }
  return out;
}

void check_line(std::string_view line, bool complemented) {
  RuleLine rule;
  ClassLine cls;
  LineKind kind = decode_work_line(line, complemented, rule, cls);
  if (kind == LineKind::class_line) {
    // (Only a line with an LF inside, which no reader hands out, can have
    // one as its class character.)
    if (line.find('\n') != std::string_view::npos) return;
    std::string enc = encode_class_line(cls.cls, cls.name);
    FUZZ_CHECK(!enc.empty() && enc.back() == '\n' && enc.find('\n') == enc.size() - 1);
    RuleLine r2;
    ClassLine c2;
    FUZZ_CHECK(decode_work_line(std::string_view(enc).substr(0, enc.size() - 1), complemented, r2, c2) ==
               LineKind::class_line);
    FUZZ_CHECK(c2.cls == cls.cls && c2.name == cut_name(cls.name));
    return;
  }
  if (kind != LineKind::rule) return;
  FUZZ_CHECK((rule.flags & FLAG_LEVELS) != 0 && (rule.flags & FLAG_MARKS) != 0);
  FUZZ_CHECK(rule.pattern.find('\\') == std::string::npos);

  std::string enc = encode_rule_line(rule, complemented);
  std::string app;
  append_rule_line(app, rule, complemented);
  FUZZ_CHECK(enc == app);
  FUZZ_CHECK(!enc.empty() && enc.back() == '\n');

  std::vector<const char *> problems;
  if (check_rule(rule, problems) != 0) return;
  // A sound rule is one line, and reads back unchanged.  (A plain line
  // whose pattern starts with TAB 'C' is taken for a class line: only the
  // complemented form promises to keep such a pattern apart, and the rule
  // checks refuse its complemented twin 0xF6.)
  if (!complemented && rule.pattern.size() >= 2 && rule.pattern[0] == '\t' && rule.pattern[1] == 'C') return;
  FUZZ_CHECK(enc.find('\n') == enc.size() - 1);
  RuleLine r2;
  ClassLine c2;
  FUZZ_CHECK(decode_work_line(std::string_view(enc).substr(0, enc.size() - 1), complemented, r2, c2) ==
             LineKind::rule);
  FUZZ_CHECK(same_rule(rule, r2));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t max_len = static_cast<std::size_t>(data[0]) * 4 + 1;

  // Flag bits and characters, from the first byte.
  std::uint8_t bits = data[0];
  std::uint8_t parsed = parse_flags(format_flags(bits));
  FUZZ_CHECK((parsed & FLAG_LEVELS) && (parsed & FLAG_MARKS));
  if ((bits & FLAG_LEVELS) && (bits & FLAG_MARKS)) FUZZ_CHECK(parsed == bits);

  std::FILE *f = fuzz::memory_stream(data + 1, size - 1);
  std::string line;
  std::size_t consumed = 0, lines = 0;
  for (;;) {
    int rc = read_work_line(f, line, max_len);
    if (rc == 0) break;
    FUZZ_CHECK(rc == 1 || rc == -2);
    FUZZ_CHECK(line.size() <= max_len);
    if (rc == -2) FUZZ_CHECK(line.size() == max_len);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    FUZZ_CHECK(++lines <= size);
    consumed += line.size();
    check_line(line, true);
    check_line(line, false);
  }
  FUZZ_CHECK(consumed <= size - 1);
  std::fclose(f);

  // The whole input as one line, as a caller with a line in memory has it.
  check_line(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1), true);
  return 0;
}
