// The one reader and writer of rule lines and class lines (see util.h for
// the line layout).  Builder, sorter, compiler, rule store and the ASCII rule
// files all come through here.
#include "pipeline/util.h"

#include <algorithm>
#include <cstring>

namespace {

// Canonical writing order of the flag characters and their bits.
struct FlagChar {
  char ch;
  std::uint8_t bit;
};
constexpr FlagChar kFlagOrder[] = {
    {'!', FLAG_HIDDEN}, {':', FLAG_USER},     {'-', FLAG_MINUS},    {'=', FLAG_EQUAL},
    {'+', FLAG_PLUS},   {'i', FLAG_INFORMAL}, {'s', FLAG_STANDARD}, {'f', FLAG_FORMAL},
};

}  // namespace

std::uint8_t parse_flags(std::string_view chars) {
  std::uint8_t bits = 0;
  for (char c : chars)
    for (const FlagChar &fc : kFlagOrder)
      if (fc.ch == c) bits |= fc.bit;
  if ((bits & FLAG_LEVELS) == 0) bits |= FLAG_LEVELS;
  if ((bits & FLAG_MARKS) == 0) bits |= FLAG_MARKS;
  return bits;
}

std::string format_flags(std::uint8_t flags) {
  std::string s;
  for (const FlagChar &fc : kFlagOrder)
    if (flags & fc.bit) s.push_back(fc.ch);
  return s;
}

// Eight bytes at a time: whole work files pass through here.
void complement(char *p, std::size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    w = ~w;
    std::memcpy(p, &w, 8);
  }
  for (; n > 0; ++p, --n) *p = static_cast<char>(~static_cast<unsigned char>(*p));
}

void complement(std::string &s) { complement(s.data(), s.size()); }

bool split_rule_body(std::string_view body, RuleBodyParts &out) {
  std::size_t first = body.find('\\');
  if (first == std::string_view::npos || first + 1 >= body.size()) return false;
  // The class byte follows the first separator whatever it is: class 44 is '\'.
  std::size_t second = body.find('\\', first + 2);
  if (second == std::string_view::npos) return false;
  out.pattern = body.substr(0, first);
  out.cls = body[first + 1];
  out.flags = body.substr(first + 2, second - first - 2);
  out.advice = body.substr(second + 1);
  return true;
}

bool split_stored_rule(std::string_view stored, RuleBodyParts &out) {
  constexpr char kStoredSep = static_cast<char>(~'\\');
  std::size_t first = stored.find(kStoredSep);
  if (first == std::string_view::npos || first + 1 >= stored.size()) return false;
  std::size_t second = stored.find(kStoredSep, first + 2);
  if (second == std::string_view::npos) return false;
  out.pattern = stored.substr(0, first);
  out.cls = static_cast<char>(~static_cast<unsigned char>(stored[first + 1]));
  out.flags = stored.substr(first + 2, second - first - 2);
  out.advice = stored.substr(second + 1);
  return true;
}

bool parse_rule_body(std::string_view body, RuleLine &out) {
  RuleBodyParts parts;
  if (!split_rule_body(body, parts)) return false;
  out.pattern.assign(parts.pattern);
  out.cls = parts.cls;
  out.flags = parse_flags(parts.flags);
  out.advice.assign(parts.advice);
  return true;
}

std::string format_rule_body(const RuleLine &r) {
  std::string s;
  s.reserve(r.pattern.size() + r.advice.size() + 12);
  s.append(r.pattern);
  s.push_back('\\');
  s.push_back(r.cls);
  s.append(format_flags(r.flags));
  s.push_back('\\');
  s.append(r.advice);
  return s;
}

LineKind decode_work_line(std::string_view raw, bool complemented, RuleLine &rule,
                          ClassLine &cls) {
  if (raw.size() >= 4 && raw[0] == '\t' && raw[1] == 'C') {
    if (raw[3] != '\\') return LineKind::invalid;
    cls.cls = raw[2];
    cls.name.assign(raw.substr(4));
    return LineKind::class_line;
  }
  if (!complemented) return parse_rule_body(raw, rule) ? LineKind::rule : LineKind::invalid;
  std::string body(raw);
  complement(body);
  return parse_rule_body(body, rule) ? LineKind::rule : LineKind::invalid;
}

std::string encode_class_line(char cls, std::string_view name) {
  std::string s = "\tC";
  s.push_back(cls);
  s.push_back('\\');
  std::size_t n = 0;
  for (char c : name) {
    if (c == '\n' || c == '\r' || c == '\0' || n == kMaxClassName) break;
    s.push_back(c);
    ++n;
  }
  s.push_back('\n');
  return s;
}

std::string encode_rule_line(const RuleLine &r, bool complemented) {
  std::string s = format_rule_body(r);
  if (complemented) complement(s);
  s.push_back('\n');
  return s;
}

void append_rule_line(std::string &out, std::string_view pattern, char cls, std::uint8_t flags,
                      std::string_view advice, bool complemented) {
  std::size_t start = out.size();
  out.append(pattern);
  out.push_back('\\');
  out.push_back(cls);
  for (const FlagChar &fc : kFlagOrder)
    if (flags & fc.bit) out.push_back(fc.ch);
  out.push_back('\\');
  out.append(advice);
  if (complemented) complement(out.data() + start, out.size() - start);
  out.push_back('\n');
}

void append_stored_rule_line(std::string &out, std::string_view pattern, char cls, std::uint8_t flags,
                             std::string_view stored_advice) {
  std::size_t start = out.size();
  out.append(pattern);
  out.push_back('\\');
  out.push_back(cls);
  for (const FlagChar &fc : kFlagOrder)
    if (flags & fc.bit) out.push_back(fc.ch);
  out.push_back('\\');
  complement(out.data() + start, out.size() - start);
  out.append(stored_advice);
  out.push_back('\n');
}

void append_rule_line(std::string &out, const RuleLine &r, bool complemented) {
  append_rule_line(out, r.pattern, r.cls, r.flags, r.advice, complemented);
}

int read_work_line(std::FILE *f, std::string &out, std::size_t max_len) {
  out.clear();
  bool any = false;
  bool too_long = false;
  bool ended = false;
  // A rule store loads a megabyte through here, so the line comes in runs
  // read by fgets.  fgets says nothing of NUL bytes in what it read: the
  // run is filled with LF beforehand, and the line's own LF is the one that
  // fgets' NUL follows; an LF of the filling follows that NUL instead.
  char run[512];
  while (!ended) {
    std::memset(run, '\n', sizeof run);
    if (!std::fgets(run, sizeof run, f)) break;
    any = true;
    const char *lf = static_cast<const char *>(std::memchr(run, '\n', sizeof run));
    std::size_t len;
    if (!lf) {
      len = sizeof run - 1;   // a full run: the line goes on
    } else if (lf + 1 < run + sizeof run && lf[1] == '\0') {
      len = static_cast<std::size_t>(lf - run);
      ended = true;
    } else {
      len = static_cast<std::size_t>(lf - run) - 1;   // the end of the file
    }
    std::size_t keep = std::min(len, max_len - out.size());
    out.append(run, keep);
    if (keep < len) too_long = true;
  }
  if (!ended && std::ferror(f)) return -1;
  if (!any) return 0;
  return too_long ? -2 : 1;
}

bool write_all(std::FILE *f, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}
