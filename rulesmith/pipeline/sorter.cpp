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
#include <unordered_set>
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

// out = a, a space, b, rest.
void join(std::string &out, std::string_view a, std::string_view b, std::string_view rest) {
  out.clear();
  out.reserve(a.size() + b.size() + rest.size() + 1);
  out.append(a);
  out.push_back(' ');
  out.append(b);
  out.append(rest);
}

// T1 T2 rest becomes T2 T1 rest; a pattern of one token stays as it is.
std::string swap_first_two(std::string_view p) {
  Split s = split_two(p);
  std::string out;
  if (!s.two) out.assign(p);
  else join(out, s.t2, s.t1, s.rest);
  return out;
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

namespace {

// The rewritings write the new pattern into out and return true, or return
// false for a pattern that stays as it is (most do), so the sort copies
// nothing for them.

bool user_form(std::string_view pattern, std::uint8_t flags, std::string &out) {
  if (flags & FLAG_HIDDEN) return false;
  Split s = split_two(pattern);
  if (!s.two || s.t2.empty() || s.t2[0] != '@') return false;
  if (starts_with(s.t2, "@#/") || starts_with(s.t2, "@!#/")) {
    join(out, s.t2, s.t1, s.rest);
    return true;
  }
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
    join(out, token, s.t1, s.rest);
    return true;
  }
  if (starts_with(s.t2, "@<2")) {
    std::string token = "@";
    token.append(s.t2.substr(3));
    join(out, token, s.t1, s.rest);
    return true;
  }
  return false;
}

bool engine_form(std::string_view pattern, std::uint8_t flags, std::string &out) {
  if (!pattern.empty() && pattern[0] == '@') {
    if (pattern.size() > 1 && (pattern[1] == '{' || pattern[1] == '}')) return false;
    std::string w(pattern);
    if (!starts_with(w, "@#/") && !starts_with(w, "@!#/")) w.insert(1, "<2");
    std::string swapped = swap_first_two(w);
    if (!swapped.empty() && (swapped[0] == '@' || swapped[0] == '*')) out = std::move(w);
    else out = std::move(swapped);
    return true;
  }
  Split s = split_two(pattern);
  if (!s.two) return false;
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
  if (!mark) return false;
  out.clear();
  out.reserve(pattern.size() + 5);
  out.append(s.t2);
  out.push_back(' ');
  out.append(kMarkerLead);
  out.append(s.t1);
  out.push_back('"');
  out.append(s.rest);
  return true;
}

}  // namespace

std::string pattern_to_user_form(const std::string &pattern, std::uint8_t flags) {
  std::string out;
  return user_form(pattern, flags, out) ? out : pattern;
}

std::string pattern_to_engine_form(const std::string &pattern, std::uint8_t flags) {
  std::string out;
  return engine_form(pattern, flags, out) ? out : pattern;
}

// ---------------------------------------------------------------------------
// Order
// ---------------------------------------------------------------------------

namespace {

// One rule as the sort holds it: its pattern (plain) and its advice (still
// complemented, as stored: it is written out again as it was read), and
// what the order needs most.
struct SortRecord {
  std::string_view pattern;      // plain
  std::string_view advice;       // stored bytes (complemented)
  char cls = '0';
  std::uint8_t flags = 0;
  std::uint16_t first_len = 0;   // bytes of the first token
  std::uint16_t rest_tokens = 0; // tokens after the first
  bool ends_as_one = false;      // the first token's end sorts as a one-token rule's
  std::uint64_t first_key = 0;   // the first token's leading bytes (below)

  std::string_view first() const { return pattern.substr(0, first_len); }
  bool one_token() const { return first_len == pattern.size(); }
};

// How the first tokens of two rules compare.  Bytes compare as signed
// values.  Where one first token is a prefix of the other, the shorter one's
// end meets a byte of the longer: a one-token pattern ends there and comes
// first; a longer pattern has its space there, which compares as 0x20.
// Equal first tokens put the two rules in one group, whatever follows.
//
// That is no order when a first token K has both one-token and longer rules
// and another first token extends K by a byte below a space (0x80-0xFF,
// control bytes): K's one-token rules come before the other key, its longer
// rules after it, and a group must stay in one piece.  A sort settles it by
// ends_as_one: a key with a one-token rule sorts where that rule belongs,
// every rule of its group with it.

// One position of a first token for first_key: bytes in signed order mapped
// onto 1..255 (no byte inside a token is NUL), a one-token end as 0 below
// them all, a longer pattern's end as its space.
constexpr std::uint64_t key_byte(char c) {
  int v = static_cast<signed char>(c);
  return static_cast<std::uint64_t>(v < 0 ? v + 129 : v + 128);
}

// The empty pattern's first byte is its NUL, 0 as a signed byte: between
// the bytes 0xFF and 0x01 (a key equal to this one says nothing).
constexpr std::uint64_t kEmptyPatternKey = 0x80FFFFFFFFFFFFFFull;

// The first 8 positions of the first token and its end, packed big-endian,
// padded with zeros.  Two keys that differ order the first tokens exactly;
// equal keys say nothing.
std::uint64_t first_token_key(const SortRecord &r) {
  if (r.pattern.empty()) return kEmptyPatternKey;
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    std::uint64_t v = 0;
    if (i < r.first_len) v = key_byte(r.pattern[i]);
    else if (i == r.first_len && !r.ends_as_one) v = key_byte(' ');
    key = key << 8 | v;
  }
  return key;
}

// The first token ends at the first space after its first byte (a leading
// space is the token's first byte).
void measure(SortRecord &r) {
  std::size_t sp = r.pattern.empty() ? 0 : r.pattern.find(' ', 1);
  r.first_len = static_cast<std::uint16_t>(sp == std::string_view::npos ? r.pattern.size() : sp);
  std::string_view rest = r.pattern.substr(r.first_len);
  r.rest_tokens = rest.empty() ? 0 : static_cast<std::uint16_t>(1 + std::count(rest.begin() + 1, rest.end(), ' '));
  r.ends_as_one = r.one_token();
  r.first_key = first_token_key(r);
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

// The first tokens of a and b, 0 when equal (see above).
int compare_first_tokens(const SortRecord &a, const SortRecord &b) {
  if (a.first_key != b.first_key) return a.first_key < b.first_key ? -1 : 1;
  std::string_view pa = a.pattern, pb = b.pattern;
  std::size_t ea = a.first_len, eb = b.first_len;
  std::size_t n = std::min(ea, eb);
  for (std::size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return sbyte(pa[i]) - sbyte(pb[i]);
  if (ea == eb) return 0;
  // The empty pattern meets the other's first byte with its NUL.
  if (n == 0) return ea == 0 ? -sbyte(pb[0]) : sbyte(pa[0]);
  if (ea < eb) return a.ends_as_one ? -1 : ' ' - sbyte(pb[n]);
  return b.ends_as_one ? 1 : sbyte(pa[n]) - ' ';
}

// Two stored (complemented) texts in the order of their plain bytes,
// unsigned, a prefix first: complementing turns each byte's order round.
int compare_stored(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) > static_cast<unsigned char>(b[i]) ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

int compare_records(const SortRecord &a, const SortRecord &b) {
  if (int c = compare_first_tokens(a, b)) return c;
  bool ia = a.cls == '0', ib = b.cls == '0';
  if (ia != ib) return ia ? -1 : 1;
  bool ha = a.flags & FLAG_HIDDEN, hb = b.flags & FLAG_HIDDEN;
  if (ha != hb) return ha ? -1 : 1;
  if (a.rest_tokens != b.rest_tokens) return b.rest_tokens - a.rest_tokens;
  if (int c = compare_signed(a.pattern.substr(a.first_len), b.pattern.substr(b.first_len))) return c;

  // Equal as far as the checker cares: settle by the remaining fields so the
  // result does not depend on the input order.
  if (a.cls != b.cls) return static_cast<unsigned char>(a.cls) - static_cast<unsigned char>(b.cls);
  if (a.flags != b.flags) return a.flags - b.flags;
  return compare_stored(a.advice, b.advice);
}

// Gives every rule of a key with a one-token rule that rule's end, so the
// order of the whole set is one order and each group stays together.
void settle_key_ends(std::vector<SortRecord> &rules) {
  std::unordered_set<std::string_view> one_token_keys;
  for (const SortRecord &r : rules)
    if (r.one_token()) one_token_keys.insert(r.first());
  for (SortRecord &r : rules) {
    if (r.ends_as_one || !one_token_keys.contains(r.first())) continue;
    r.ends_as_one = true;
    r.first_key = first_token_key(r);
  }
}

// The record of a rule whose advice, complemented, is in stored_advice.
SortRecord record_of(const RuleLine &r, std::string &stored_advice) {
  stored_advice = r.advice;
  complement(stored_advice);
  SortRecord s{r.pattern, stored_advice, r.cls, r.flags};
  measure(s);
  return s;
}

}  // namespace

int compare_rules(const RuleLine &a, const RuleLine &b) {
  std::string sa, sb;
  SortRecord ra = record_of(a, sa), rb = record_of(b, sb);
  // Two rules of one first token are one group, whatever their ends.
  if (ra.ends_as_one != rb.ends_as_one && ra.first() == rb.first()) {
    ra.ends_as_one = rb.ends_as_one = true;
    ra.first_key = rb.first_key = first_token_key(ra);
  }
  return compare_records(ra, rb);
}

// ---------------------------------------------------------------------------
// The sort
// ---------------------------------------------------------------------------

namespace {

// Reads the rule lines of data into rules (plain patterns kept in
// patterns, advice left where it is, stored), and the class lines into
// classes.  Returns 0, or kSortNoMemory when the rules do not fit.
int read_work_data(std::string_view data, std::string &classes, std::vector<SortRecord> &rules,
                   TextArena &patterns) {
  RuleLine scratch;
  ClassLine cls;
  RuleBodyParts parts;
  std::string flags;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t lf = data.find('\n', pos);
    bool has_lf = lf != std::string_view::npos;
    std::string_view raw = data.substr(pos, (has_lf ? lf : data.size()) - pos);
    pos = has_lf ? lf + 1 : data.size();

    if (!raw.empty() && raw[0] == '\t') {
      // Class lines go straight through, ahead of every rule line.
      if (decode_work_line(raw, true, scratch, cls) == LineKind::class_line) {
        classes += encode_class_line(cls.cls, cls.name);
      } else {
        classes.append(raw);
        classes.push_back('\n');
      }
      continue;
    }
    // A rule line without its LF is the damaged end of the file: dropped.
    if (!has_lf) break;
    if (!split_stored_rule(raw, parts)) continue;
    // Flags that end at a plain 0xFF (the stored NUL) do not make a line.
    if (parts.flags.find('\0') != std::string_view::npos) continue;
    // The advice "X", stored.
    if (parts.cls != '0' && parts.advice == "\xA7") continue;
    if (parts.pattern.size() > kSortPatternMax || parts.advice.size() > kMaxAdvice) return kSortNoMemory;
    if (rules.size() >= kSortCapacity) return kSortNoMemory;
    flags.assign(parts.flags);
    complement(flags);
    rules.push_back(SortRecord{patterns.keep_complemented(parts.pattern), parts.advice, parts.cls, parse_flags(flags)});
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
  ChunkWriter w(out.get());
  prefault(w.buf().data(), w.buf().capacity());
  try {
    // The input stays open, and locked, while its bytes are in use.
    FileBytes data;
    if (!data.load(in.get())) return kSortNoInput;
    std::vector<SortRecord> rules;
    rules.reserve(kSortCapacity);
    prefault(rules.data(), kSortCapacity * sizeof(SortRecord));
    TextArena patterns;   // the plain patterns, and the rewritten ones
    int rc = read_work_data(data.view(), w.buf(), rules, patterns);
    if (rc != 0) {
      // What was read of the class lines is written; the rules are not.
      if (!w.flush() || !close_checked(out)) return kSortNoOutput;
      return rc;
    }
    if (mode == 'u' || mode == 'e') {
      std::string p;
      for (SortRecord &r : rules) {
        bool changed = mode == 'u' ? user_form(r.pattern, r.flags, p) : engine_form(r.pattern, r.flags, p);
        if (changed && p != r.pattern) r.pattern = patterns.keep(p);
        measure(r);
      }
      settle_key_ends(rules);
      std::sort(rules.begin(), rules.end(),
                [](const SortRecord &a, const SortRecord &b) { return compare_records(a, b) < 0; });
    }
    for (const SortRecord &r : rules) {
      append_stored_rule_line(w.buf(), r.pattern, r.cls, r.flags, r.advice);
      w.done();
    }
  } catch (const std::bad_alloc &) {
    return kSortNoMemory;
  }
  if (!w.flush() || !close_checked(out)) return kSortNoOutput;
  return 0;
}
