// The work-file sorter: reads a work file, rewrites patterns between the
// engine form (the compiled dictionary's) and the user form (the session's),
// sorts the rules and writes them after the class lines.
//
// The two forms differ for rules whose natural first token is not an
// ordinary lower-case word, or is "a", "an", "the" or "in": the engine form
// keys such a rule on its second token and carries the displaced first
// token as a marker token, '@' '<' '2' '"' token '"'.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/stage_io.h"

namespace {

// Longest pattern read: the session's 299 bytes grown by a marker's five.
constexpr std::size_t kSortPatternMax = kMaxPattern + 5;

// ---------------------------------------------------------------------------
// Token helpers
// ---------------------------------------------------------------------------

// Bytes are compared as signed 8-bit values, so 0x80-0xFF sort first and
// are never 'a'..'z'.
inline int sbyte(char c) { return static_cast<signed char>(c); }

bool lower_initial(std::string_view t) { return !t.empty() && t[0] >= 'a' && t[0] <= 'z'; }

bool ordinary(std::string_view t) {
  return lower_initial(t) && t.find('*') == std::string_view::npos && t.back() != '_';
}

bool is_article(std::string_view t) { return t == "a" || t == "an" || t == "the"; }

bool starts_with(std::string_view t, std::string_view lead) { return t.substr(0, lead.size()) == lead; }

// The pattern split as first token, second token and the rest (from the
// space after the second token on; empty when there is none).
struct Split {
  std::string_view t1, t2, rest;
  bool two = false;  // a second token exists (it may be empty: two spaces)
};

Split split_two(std::string_view p) {
  Split s;
  std::size_t sp1 = p.find(' ');
  if (sp1 == std::string_view::npos) {
    s.t1 = p;
    return s;
  }
  s.two = true;
  s.t1 = p.substr(0, sp1);
  std::size_t sp2 = p.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos) {
    s.t2 = p.substr(sp1 + 1);
  } else {
    s.t2 = p.substr(sp1 + 1, sp2 - sp1 - 1);
    s.rest = p.substr(sp2);
  }
  return s;
}

std::string join(std::string_view a, std::string_view b, std::string_view rest) {
  std::string out;
  out.reserve(a.size() + b.size() + rest.size() + 1);
  out.append(a);
  out.push_back(' ');
  out.append(b);
  out.append(rest);
  return out;
}

// T1 T2 rest becomes T2 T1 rest; a pattern of one token stays as it is.
std::string swap_first_two(std::string_view p) {
  Split s = split_two(p);
  if (!s.two) return std::string(p);
  return join(s.t2, s.t1, s.rest);
}

// The displaced word of a marker token holds only these bytes.
bool marked_word_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\'' || c == '*' || c == '_' ||
         c >= 0x80;
}

}  // namespace

// ---------------------------------------------------------------------------
// Pattern forms
// ---------------------------------------------------------------------------

std::string pattern_to_user_form(const std::string &pattern, std::uint8_t flags) {
  if (flags & FLAG_HIDDEN) return pattern;
  Split s = split_two(pattern);
  if (!s.two || s.t2.empty() || s.t2[0] != '@') return pattern;
  if (starts_with(s.t2, "@#/") || starts_with(s.t2, "@!#/")) return join(s.t2, s.t1, s.rest);
  if (starts_with(s.t2, kMarkerLead)) {
    std::string_view after = s.t2.substr(kMarkerLead.size());
    std::size_t close = after.find('"');
    std::string_view content = after.substr(0, close);
    // An empty content is no word: keeping the quotes keeps the token.
    bool word = !content.empty() &&
                std::all_of(content.begin(), content.end(),
                            [](char c) { return marked_word_byte(static_cast<unsigned char>(c)); });
    std::string token;
    if (word) {
      token.assign(content);
      if (close != std::string_view::npos) token.append(after.substr(close + 1));
    } else {
      token = "@";
      token.append(s.t2.substr(3));  // drop the '<' '2'
    }
    return join(token, s.t1, s.rest);
  }
  if (starts_with(s.t2, "@<2")) {
    std::string token = "@";
    token.append(s.t2.substr(3));
    return join(token, s.t1, s.rest);
  }
  return pattern;
}

std::string pattern_to_engine_form(const std::string &pattern, std::uint8_t flags) {
  if (!pattern.empty() && pattern[0] == '@') {
    if (pattern.size() > 1 && (pattern[1] == '{' || pattern[1] == '}')) return pattern;
    std::string w = pattern;
    if (!starts_with(w, "@#/") && !starts_with(w, "@!#/")) w.insert(1, "<2");
    std::string swapped = swap_first_two(w);
    if (!swapped.empty() && (swapped[0] == '@' || swapped[0] == '*')) return w;
    return swapped;
  }
  Split s = split_two(pattern);
  if (!s.two) return pattern;
  bool mark = false;
  if (!lower_initial(s.t1) && lower_initial(s.t2)) {
    mark = true;
  } else if ((flags & FLAG_HIDDEN) || s.t2.empty() || s.t2[0] == '@') {
    mark = false;
  } else if (s.t1 == "a" || s.t1 == "an" || s.t1 == "the" || s.t1 == "in" || !ordinary(s.t1)) {
    if (s.t1 != "in" && is_article(s.t2)) mark = false;
    else if (sbyte(s.t2[0]) < 0x20) mark = false;
    else mark = ordinary(s.t2);
  }
  if (!mark) return pattern;
  std::string out;
  out.reserve(pattern.size() + 5);
  out.append(s.t2);
  out.push_back(' ');
  out.append(kMarkerLead);
  out.append(s.t1);
  out.push_back('"');
  out.append(s.rest);
  return out;
}

// ---------------------------------------------------------------------------
// Order
// ---------------------------------------------------------------------------

namespace {

// Tokens in the rest of a pattern (from the end of its first token on).
int rest_tokens(std::string_view rest) {
  if (rest.empty()) return 0;
  return 1 + static_cast<int>(std::count(rest.begin() + 1, rest.end(), ' '));
}

// Byte strings compared as signed values, the end counting as 0.
int compare_signed(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return sbyte(a[i]) - sbyte(b[i]);
  int ea = a.size() > n ? sbyte(a[n]) : 0;
  int eb = b.size() > n ? sbyte(b[n]) : 0;
  return ea - eb;
}

}  // namespace

int compare_rules(const RuleLine &a, const RuleLine &b) {
  std::string_view pa = a.pattern, pb = b.pattern;
  std::size_t ea = std::min(pa.find(' '), pa.size());
  std::size_t eb = std::min(pb.find(' '), pb.size());
  // First tokens, byte by byte; the end of a token counts as the space that
  // ends it in a longer pattern, so one-token rules group with the rest.
  std::size_t n = std::min(ea, eb);
  for (std::size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return sbyte(pa[i]) - sbyte(pb[i]);
  if (ea != eb) return ea > eb ? sbyte(pa[n]) - ' ' : ' ' - sbyte(pb[n]);

  bool ia = a.cls == '0', ib = b.cls == '0';
  if (ia != ib) return ia ? -1 : 1;
  bool ha = a.flags & FLAG_HIDDEN, hb = b.flags & FLAG_HIDDEN;
  if (ha != hb) return ha ? -1 : 1;
  std::string_view ra = pa.substr(ea), rb = pb.substr(eb);
  int ta = rest_tokens(ra), tb = rest_tokens(rb);
  if (ta != tb) return tb - ta;
  if (int c = compare_signed(ra, rb)) return c;

  // Equal as far as the checker cares: settle by the remaining fields so the
  // result does not depend on the input order.
  if (a.cls != b.cls) return static_cast<unsigned char>(a.cls) - static_cast<unsigned char>(b.cls);
  if (a.flags != b.flags) return a.flags - b.flags;
  return a.advice.compare(b.advice);
}

// ---------------------------------------------------------------------------
// The sort
// ---------------------------------------------------------------------------

namespace {

// Reads the rule lines of data into rules and the class lines into classes.
// Returns 0, or kSortNoMemory when the rules do not fit.
int read_work_data(const std::string &data, std::string &classes, std::vector<RuleLine> &rules) {
  RuleLine rule;
  ClassLine cls;
  std::string body;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t lf = data.find('\n', pos);
    bool has_lf = lf != std::string::npos;
    std::string_view line(data.data() + pos, (has_lf ? lf : data.size()) - pos);
    pos = has_lf ? lf + 1 : data.size();

    if (!line.empty() && line[0] == '\t') {
      // Class lines go straight through, ahead of every rule line.
      if (decode_work_line(line, true, rule, cls) == LineKind::class_line) {
        classes += encode_class_line(cls.cls, cls.name);
      } else {
        classes.append(line);
        classes.push_back('\n');
      }
      continue;
    }
    // A rule line without its LF is the damaged end of the file: dropped.
    if (!has_lf) break;
    body.assign(line);
    complement(body);
    if (!parse_rule_body(body, rule)) continue;
    // Flags that end at a plain 0xFF (the stored NUL) do not make a line.
    std::size_t flags_len = body.size() - rule.pattern.size() - rule.advice.size() - 3;
    if (std::string_view(body).substr(rule.pattern.size() + 2, flags_len).find('\xFF') !=
        std::string_view::npos)
      continue;
    if (rule.cls != '0' && rule.advice == "X") continue;
    if (rule.pattern.size() > kSortPatternMax || rule.advice.size() > kMaxAdvice) return kSortNoMemory;
    if (rules.size() >= kSortCapacity) return kSortNoMemory;
    rules.push_back(rule);
  }
  return 0;
}

}  // namespace

int sort_work_file(const char *option, const char *in_path, const char *out_path) {
  FilePtr in = open_shared(in_path, "rb", Share::deny_write);
  if (!in) return kSortNoInput;
  FilePtr out = open_shared(out_path, "wb", Share::deny_read_write);
  if (!out) return kSortNoOutput;

  char mode = option && option[0] ? option[1] : '\0';
  std::string classes;
  std::string text;
  try {
    std::string data;
    if (!read_rest(in.get(), data)) return kSortNoInput;
    in.reset();
    std::vector<RuleLine> rules;
    rules.reserve(kSortCapacity);
    int rc = read_work_data(data, classes, rules);
    if (rc != 0) {
      // What was read of the class lines is written; the rules are not.
      if (!write_all(out.get(), classes) || !close_checked(out)) return kSortNoOutput;
      return rc;
    }
    if (mode == 'u' || mode == 'e') {
      for (RuleLine &r : rules)
        r.pattern = mode == 'u' ? pattern_to_user_form(r.pattern, r.flags)
                                : pattern_to_engine_form(r.pattern, r.flags);
      std::sort(rules.begin(), rules.end(),
                [](const RuleLine &a, const RuleLine &b) { return compare_rules(a, b) < 0; });
    }
    text = std::move(classes);
    text.reserve(data.size() + 16 * rules.size());
    for (const RuleLine &r : rules) text += encode_rule_line(r, true);
  } catch (const std::bad_alloc &) {
    return kSortNoMemory;
  }
  if (!write_all(out.get(), text) || !close_checked(out)) return kSortNoOutput;
  return 0;
}
