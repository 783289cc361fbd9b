// The rule models: plain string code, one step per sentence of the format
// descriptions, no attempt at speed.
#include "rule_model.h"

#include <algorithm>
#include <cstddef>

namespace rule_model {

namespace {

// ---------------------------------------------------------------------------
// The character table: byte in IBM 850, Latin-1 code, class, base letter.
// ---------------------------------------------------------------------------

struct CharRow {
  std::uint8_t byte;    // IBM 850
  std::uint8_t latin1;  // ISO 8859-1
  // Among the tests here only is_letter reads this class, and only to tell 6 from the rest. Rows
  // of class 7 and 8 therefore count as letters.
  int cls;              // 2..8
  char base;            // base letter
};

// row_of takes the first match, so the order of the rows matters only if a byte were listed twice.
// A byte without a row belongs to no class, and row_of reports it as null.
constexpr CharRow kRows[] = {
    {0xB7, 0xC0, 2, 'a'}, {0xB5, 0xC1, 2, 'a'}, {0xB6, 0xC2, 2, 'a'}, {0xC7, 0xC3, 2, 'a'}, {0x8E, 0xC4, 2, 'a'},
    {0x8F, 0xC5, 2, 'a'}, {0x92, 0xC6, 2, 'a'}, {0x80, 0xC7, 4, 'c'}, {0xD4, 0xC8, 2, 'e'}, {0x90, 0xC9, 2, 'e'},
    {0xD2, 0xCA, 2, 'e'}, {0xD3, 0xCB, 2, 'e'}, {0xDE, 0xCC, 2, 'i'}, {0xD6, 0xCD, 2, 'i'}, {0xD7, 0xCE, 2, 'i'},
    {0xD8, 0xCF, 2, 'i'}, {0xD1, 0xD0, 4, 'd'}, {0xA5, 0xD1, 4, 'n'}, {0xE3, 0xD2, 2, 'o'}, {0xE0, 0xD3, 2, 'o'},
    {0xE2, 0xD4, 2, 'o'}, {0xE5, 0xD5, 2, 'o'}, {0x99, 0xD6, 2, 'o'}, {0x9D, 0xD8, 2, 'o'}, {0xEB, 0xD9, 2, 'u'},
    {0xE9, 0xDA, 2, 'u'}, {0xEA, 0xDB, 2, 'u'}, {0x9A, 0xDC, 2, 'u'}, {0xED, 0xDD, 4, 'y'}, {0xE1, 0xDF, 4, 's'},
    {0x85, 0xE0, 3, 'a'}, {0xA0, 0xE1, 3, 'a'}, {0x83, 0xE2, 3, 'a'}, {0xC6, 0xE3, 3, 'a'}, {0x84, 0xE4, 3, 'a'},
    {0x86, 0xE5, 3, 'a'}, {0x91, 0xE6, 3, 'a'}, {0x87, 0xE7, 5, 'c'}, {0x8A, 0xE8, 3, 'e'}, {0x82, 0xE9, 3, 'e'},
    {0x88, 0xEA, 3, 'e'}, {0x89, 0xEB, 3, 'e'}, {0x8D, 0xEC, 3, 'i'}, {0xA1, 0xED, 3, 'i'}, {0x8C, 0xEE, 3, 'i'},
    {0x8B, 0xEF, 3, 'i'}, {0xD0, 0xF0, 5, 'd'}, {0xA4, 0xF1, 5, 'n'}, {0x95, 0xF2, 3, 'o'}, {0xA2, 0xF3, 3, 'o'},
    {0x93, 0xF4, 3, 'o'}, {0xE4, 0xF5, 3, 'o'}, {0x94, 0xF6, 3, 'o'}, {0x9B, 0xF8, 3, 'o'}, {0x97, 0xF9, 3, 'u'},
    {0xA3, 0xFA, 3, 'u'}, {0x96, 0xFB, 3, 'u'}, {0x81, 0xFC, 3, 'u'}, {0xEC, 0xFD, 5, 'y'}, {0x98, 0xFF, 5, 'y'},
    {0x9C, 0xA3, 6, 'l'}, {0xA8, 0xBF, 6, '?'}, {0xAD, 0xA1, 6, '!'}, {0xAE, 0xAB, 7, '<'}, {0xAF, 0xBB, 8, '>'},
};

// Callers must test for null before they read the row: ASCII bytes and the table's gaps have none.
const CharRow *row_of(std::uint8_t c) {
  for (const CharRow &r : kRows)
    if (r.byte == c) return &r;
  return nullptr;
}

bool ascii_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The signedness of plain char depends on the platform. Comparisons go through sgn or u8 so that a
// byte above 127 has one fixed value: 0x82 is -126 through sgn and 130 through u8.
std::int8_t sgn(char c) { return static_cast<std::int8_t>(c); }
std::uint8_t u8(char c) { return static_cast<std::uint8_t>(c); }

// Inverting the bits twice gives the text back, so the same function both writes and reads rule
// lines.
std::string complemented(std::string_view s) {
  std::string out(s);
  for (char &c : out) c = static_cast<char>(~u8(c));
  return out;
}

// ---------------------------------------------------------------------------
// Tokens of a pattern for the rewritings: T1, T2 and the rest (which starts
// with its space, or is empty).
// ---------------------------------------------------------------------------

struct Split {
  bool two = false;     // there is a second token (a space after T1)
  std::string t1, t2;   // first and second token
  std::string rest;     // the third and later tokens, each after its space
};

// Splits at the first two spaces only. "a b c d" gives "a", "b" and " c d"; a doubled space, as in
// "a  b", gives an empty t2 and the rest " b", so callers check t2 for empty before they index it.
Split split(const std::string &p) {
  Split s;
  std::size_t a = p.find(' ');
  if (a == std::string::npos) {
    s.t1 = p;
    return s;
  }
  s.two = true;
  s.t1 = p.substr(0, a);
  std::size_t b = p.find(' ', a + 1);
  s.t2 = p.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) s.rest = p.substr(b);
  return s;
}

// T1 T2 rest becomes T2 T1 rest; one token stays as it is.
std::string swapped(const std::string &p) {
  Split s = split(p);
  if (!s.two) return p;
  return s.t2 + " " + s.t1 + s.rest;
}

// substr shortens the lead to the size of s, so a string shorter than the lead compares unequal
// instead of reading past its end.
bool starts(std::string_view s, std::string_view lead) { return s.substr(0, lead.size()) == lead; }

// The first three bytes are the displacement prefix "@<2". Code that cuts a token with substr(3)
// therefore keeps the quote.
const std::string kMarker = "@<2\"";

bool lower_initial(const std::string &t) { return !t.empty() && sgn(t[0]) >= 'a' && sgn(t[0]) <= 'z'; }
// lower_initial must come first: it refuses the empty token, for which t.back() would be
// undefined.
bool ordinary(const std::string &t) {
  return lower_initial(t) && t.find('*') == std::string::npos && t.back() != '_';
}
bool one_of(const std::string &t, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (t == w) return true;
  return false;
}

// ---------------------------------------------------------------------------
// The sort order
// ---------------------------------------------------------------------------

// Tokens in the rest of a pattern: 0 for an empty rest, else one more than
// the spaces after its leading space.
int rest_tokens(const std::string &rest) {
  // The early return also protects the count below, which starts one past begin(). For " b c" one
  // further space is found, giving 2.
  if (rest.empty()) return 0;
  return 1 + static_cast<int>(std::count(rest.begin() + 1, rest.end(), ' '));
}

// Signed byte comparison of two rests, the first difference deciding (the
// end of the shorter reads as 0).
int compare_rests_signed(const std::string &a, const std::string &b) {
  for (std::size_t i = 0;; i++) {
    // Since the end reads as 0 and bytes above 127 are negative, a rest extended by such a byte
    // sorts before the shorter one: " caf\x82" comes before " caf", as -126 is below 0.
    int x = i < a.size() ? sgn(a[i]) : 0, y = i < b.size() ? sgn(b[i]) : 0;
    if (x != y) return x - y;
    if (i >= a.size()) return 0;
  }
}

// The first token as the order sees it: the walk for its end starts at the
// second byte, so a leading space belongs to it.
std::string first_token(const std::string &p) { return p.substr(0, p.find(' ', 1)); }
// Keeps the space in front of the second token, the form that rest_tokens expects. A one-token
// pattern gives an empty rest.
std::string rest_of(const std::string &p) {
  std::size_t a = p.find(' ', 1);
  return a == std::string::npos ? std::string() : p.substr(a);
}

// The tie-breaks between rules whose first tokens are equal.
int within_group(const Rule &a, const Rule &b) {
  // The keys apply in this order: class '0' first, then hidden rules, then rules with more tokens,
  // and last the bytes of the rest.
  bool za = a.cls == '0', zb = b.cls == '0';
  if (za != zb) return za ? -1 : 1;
  bool ha = a.flags & kHidden, hb = b.flags & kHidden;
  if (ha != hb) return ha ? -1 : 1;
  std::string ra = rest_of(a.pattern), rb = rest_of(b.pattern);
  int ca = rest_tokens(ra), cb = rest_tokens(rb);
  // The subtraction is reversed on purpose: the rule with more tokens gives a negative result and
  // comes first.
  if (ca != cb) return cb - ca;
  return compare_rests_signed(ra, rb);
}

// The settled order of first tokens: bytes signed, and at the end of the
// shorter token its group's terminator: below every byte when the group has
// a one-token rule, else the space of its patterns.
int compare_keys(const std::string &a, bool a_single, const std::string &b, bool b_single) {
  // Must lie below -128, the lowest signed byte. With a one-token rule "caf", its end reads -1000
  // and sorts before "caf\x82" (-126); without one, the end reads 32 and "caf\x82" comes first.
  constexpr int kBelowAll = -1000;
  for (std::size_t i = 0;; i++) {
    int x = i < a.size() ? sgn(a[i]) : (a_single ? kBelowAll : ' ');
    int y = i < b.size() ? sgn(b[i]) : (b_single ? kBelowAll : ' ');
    if (x != y) return x < y ? -1 : 1;
    if (i >= a.size()) return 0;
  }
}

// Tests three neighbouring bits starting at the given one, each paired with the character at the
// same place in chars. With 0x10 and "-=+", the bits 0x10, 0x20 and 0x40 are read.
std::string flag_set(std::uint8_t flags, std::uint8_t bits, const char *chars) {
  std::string out;
  for (int i = 0; i < 3; i++)
    if (flags & (bits << i)) out.push_back(chars[i]);
  return out;
}

// ---------------------------------------------------------------------------
// The compiler's pieces
// ---------------------------------------------------------------------------

void put16(std::string &out, std::uint32_t v) {
  // Low byte first. The cast drops the higher bits, so a value above 0xFFFF is cut without notice.
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string &out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Overwrites bytes in place, so both positions must already exist in out. compile uses it for the
// header once the offsets are known.
void set16(std::string &out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v);
  out[at + 1] = static_cast<char>(v >> 8);
}
void set32(std::string &out, std::size_t at, std::uint32_t v) {
  set16(out, at, v & 0xFFFF);
  set16(out, at + 2, v >> 16);
}

// The tokens of a complemented-back rule line, as the compiler's token
// reader takes them, and where the reader stopped.
std::vector<std::string> compiler_tokens(const std::string &line, std::size_t *stop) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (;;) {
    while (i < line.size() && line[i] == ' ') i++;
    if (i >= line.size() || line[i] == '\\' || line[i] == '\n' || line[i] == '\0') break;
    std::size_t start = i;
    // A token stops at 99 bytes and no space is needed to begin the next, so a run of 130 letters
    // gives tokens of 99 and 31 bytes. Each token has at least one byte, because the tests above
    // have ruled out every stop character.
    while (i < line.size() && line[i] != ' ' && line[i] != '\n' && line[i] != '\\' && line[i] != '\0' &&
           i - start < 99)
      i++;
    out.push_back(line.substr(start, i - start));
  }
  *stop = i;
  return out;
}

// Decides which of the two key tables and which half of the pool a token goes to. One digit,
// punctuation mark, '*' or '_' is enough to make a token marked.
bool plain_token(const std::string &t) {
  for (char c : t)
    if (!is_letter(u8(c))) return false;
  return true;
}

// A rule line complemented back, up to its LF or a raw NUL.
std::string uncomplemented(std::string_view raw) {
  // The NUL is sought before the bits are inverted, so it is a raw zero byte in the work file. The
  // caller has already cut the LF.
  std::size_t end = raw.find('\0');
  return complemented(raw.substr(0, end));
}

// Bytes from at up to a NUL, LF or CR.
std::string text_from(const std::string &s, std::size_t at) {
  std::string out;
  for (std::size_t i = at; i < s.size() && s[i] != '\0' && s[i] != '\n' && s[i] != '\r'; i++) out.push_back(s[i]);
  return out;
}

// ---------------------------------------------------------------------------
// The validation of patterns
// ---------------------------------------------------------------------------

bool word_char(std::uint8_t c) {
  // The apostrophe is left out because validate_pattern takes it inside a word but not at its
  // start.
  return is_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '*' || c == '_';
}

}  // namespace

// ===========================================================================

bool is_letter(std::uint8_t c) {
  if (ascii_letter(c)) return true;
  // The bound includes 0x80, so that byte is not a letter here even though it has a row and
  // fold_lower maps it to 'c'.
  if (c <= 0x80) return false;
  const CharRow *r = row_of(c);
  return r && r->cls != 6;
}

bool is_lower(std::uint8_t c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c <= 0x7F) return false;
  const CharRow *r = row_of(c);
  // In Latin-1 the small national letters start at 0xE0, so the code decides without looking at
  // the class. Byte 0xE1, whose Latin-1 code is 0xDF, is a letter but not lower case by this test.
  return r && r->latin1 >= 0xE0;
}

std::uint8_t fold_lower(std::uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c + 32);
  if (c <= 0x7F) return c;
  const CharRow *r = row_of(c);
  // Removes the accent as well as the case: 0x90 and 0x82 both become 'e'. A byte above 127
  // without a row comes back unchanged.
  return r ? static_cast<std::uint8_t>(r->base) : c;
}

std::uint8_t flag_bits(std::string_view chars) {
  std::uint8_t f = 0;
  for (char c : chars) {
    switch (c) {
      case 'i': f |= 0x01; break;
      case 's': f |= 0x02; break;
      case 'f': f |= 0x04; break;
      case '!': f |= 0x08; break;
      case '-': f |= 0x10; break;
      case '=': f |= 0x20; break;
      case '+': f |= 0x40; break;
      case ':': f |= 0x80; break;
      default: break;
    }
  }
  // Both groups of three follow the same rule: none named means all. An empty string thus gives
  // 0x77, and "i!" gives 0x01 + 0x08 + 0x70 = 0x79. The bits 0x08 and 0x80 have no default.
  if (!(f & 0x07)) f |= 0x07;
  if (!(f & 0x70)) f |= 0x70;
  return f;
}

// The order of the characters is fixed, so equal flags give equal text: 0x79 gives "!-=+i".
// Reading that back with flag_bits returns the same value as long as each group of three has a bit
// set; 0 comes back as 0x77.
std::string flag_chars(std::uint8_t flags) {
  std::string out;
  if (flags & 0x08) out.push_back('!');
  if (flags & 0x80) out.push_back(':');
  out += flag_set(flags, 0x10, "-=+");
  out += flag_set(flags, 0x01, "isf");
  return out;
}

std::string rule_body(const Rule &r) {
  // A backslash separates the fields, so the pattern must not contain one; validate_pattern
  // refuses it for that reason. Pattern "cat", class '0', flags 0x77 and advice "X" give
  // cat\0-=+isf\X.
  return r.pattern + "\\" + std::string(1, r.cls) + flag_chars(r.flags) + "\\" + r.advice;
}

// The LF is added after the bits are inverted and so stays raw, which lets readers find line ends
// before they decode anything.
std::string work_rule_line(const Rule &r) { return complemented(rule_body(r)) + "\n"; }

// Class lines are not inverted. The raw tab marks them, and the name begins at index 4, where
// compile reads it.
std::string class_line(char cls, std::string_view name) {
  return std::string("\tC") + cls + "\\" + std::string(name) + "\n";
}

// ---------------------------------------------------------------------------
// The rewritings
// ---------------------------------------------------------------------------

std::string to_user_form(const std::string &pattern, std::uint8_t flags) {
  Split s = split(pattern);
  // Hidden rules keep their pattern as it is, and so does a second token that is empty or does not
  // begin with '@'.
  if ((flags & kHidden) || !s.two || s.t2.empty() || s.t2[0] != '@') return pattern;
  if (starts(s.t2, "@#/") || starts(s.t2, "@!#/")) return swapped(pattern);
  if (starts(s.t2, kMarker)) {
    // The search starts after the opening quote. Without a closing quote the content runs to the
    // end of the token and nothing follows it.
    std::size_t close = s.t2.find('"', kMarker.size());
    std::string content = s.t2.substr(kMarker.size(), close == std::string::npos ? std::string::npos
                                                                                   : close - kMarker.size());
    // Content made of letters, apostrophes, '*', '_' and bytes from 0x80 up can stand as a bare
    // word; a digit or a dot, as in "x1" or "e.g", cannot.
    bool word = true;
    for (char c : content) {
      std::uint8_t b = u8(c);
      if (!(ascii_letter(b) || b == '\'' || b == '*' || b == '_' || b >= 0x80)) word = false;
    }
    std::string t2;
    if (word) {
      // Text after the closing quote is joined to the word: in @<2"Smith"s becomes Smiths in.
      t2 = content + (close == std::string::npos ? "" : s.t2.substr(close + 1));
    } else {
      // Drops "@<2" and puts the '@' back, so the quotes remain: @<2"x1" becomes @"x1".
      t2 = "@" + s.t2.substr(3);
    }
    return t2 + " " + s.t1 + s.rest;
  }
  if (starts(s.t2, "@<2")) return "@" + s.t2.substr(3) + " " + s.t1 + s.rest;
  return pattern;
}

std::string to_engine_form(const std::string &pattern, std::uint8_t flags) {
  std::string w = pattern;
  if (!w.empty() && w[0] == '@') {
    if (w.size() > 1 && (w[1] == '{' || w[1] == '}')) return w;
    // The displacement goes in right after the '@', and then the tokens change places: "@|N cat"
    // becomes "cat @<2|N". The sentence-start forms change places without it.
    if (!starts(w, "@#/") && !starts(w, "@!#/")) w.insert(1, "<2");
    std::string t = swapped(w);
    // A pattern that would still begin with '@' or '*' is not swapped, but w already carries the
    // inserted "<2": "@|N @=A" returns as "@<2|N @=A".
    if (!t.empty() && (t[0] == '@' || t[0] == '*')) return w;
    return t;
  }
  Split s = split(w);
  if (!s.two) return w;
  auto mark_and_swap = [&s]() { return s.t2 + " " + kMarker + s.t1 + "\"" + s.rest; };
  // Runs before the test for hidden rules and so applies to them too. "Smith said x" becomes said
  // @<2"Smith" x, which puts a token with an a-z initial first.
  if (!lower_initial(s.t1) && lower_initial(s.t2)) return mark_and_swap();
  if ((flags & kHidden) || s.t2.empty() || s.t2[0] == '@') return w;
  // Four frequent words, and first tokens that are not ordinary, give way to an ordinary second
  // token: "the cat" becomes cat @<2"the", while "cat said" stays. to_user_form turns the marked
  // pattern back.
  if (one_of(s.t1, {"a", "an", "the", "in"}) || !ordinary(s.t1)) {
    // Two articles in a row stay as they are, but "in" gives way even to an article: "in the"
    // becomes the @<2"in".
    if (s.t1 != "in" && one_of(s.t2, {"a", "an", "the"})) return w;
    if (sgn(s.t2[0]) < 0x20) return w;
    if (ordinary(s.t2)) return mark_and_swap();
    return w;
  }
  return w;
}

// ---------------------------------------------------------------------------
// The sort
// ---------------------------------------------------------------------------

int part_order(const Rule &a, const Rule &b) {
  const std::string &pa = a.pattern, &pb = b.pattern;
  auto at = [](const std::string &p, std::size_t i) { return i < p.size() ? p[i] : '\0'; };
  if (at(pa, 0) != at(pb, 0)) return sgn(at(pa, 0)) - sgn(at(pb, 0));
  for (std::size_t i = 1;; i++) {
    char x = at(pa, i), y = at(pb, i);
    if (x == y) {
      // Two equal one-token patterns tie here at once, without a look at class or hidden flag.
      if (x == '\0') return 0;
      if (x == ' ') break;
      continue;
    }
    if (x == '\0') {
      // One pattern has ended where the other has a space, so their first tokens are equal and the
      // tie-breaks decide.
      if (y == ' ') break;
      // The shorter token wins here whatever byte follows in the other, even one above 127. But
      // "caf x" against "caf\x82" compares 32 with -126 and comes later. The result thus depends
      // on what follows the token, which is why sort_work settles each first token's terminator
      // before it sorts.
      return -1;
    }
    if (y == '\0') {
      if (x == ' ') break;
      return 1;
    }
    return sgn(x) - sgn(y);
  }
  return within_group(a, b);
}

std::vector<Rule> read_rules(std::string_view in) {
  std::vector<Rule> out;
  std::size_t pos = 0, n = in.size();
  // The separator is sought in its inverted form, because the input is decoded byte by byte as it
  // is copied.
  const char kBack = static_cast<char>(~u8('\\'));
  while (pos < n) {
    if (in[pos] == '\t') {
      std::size_t j = pos;
      while (j < n && in[j] != '\n' && in[j] != '\0') j++;
      pos = j < n ? j + 1 : n;
      continue;
    }
    Rule r;
    std::size_t j = pos;
    while (j < n && in[j] != kBack && in[j] != '\n') r.pattern.push_back(static_cast<char>(~u8(in[j++])));
    // A line without a separator, or with nothing after the first one, gives no rule; reading goes
    // on with the next line. At the end of input pos becomes n + 1, which ends the loop.
    if (j == n || in[j] == '\n') {
      pos = j + 1;
      continue;
    }
    j++;
    if (j == n || in[j] == '\n') {
      pos = j + 1;
      continue;
    }
    r.cls = static_cast<char>(~u8(in[j++]));
    std::string flags;
    while (j < n && in[j] != kBack && in[j] != '\n' && in[j] != '\0') flags.push_back(static_cast<char>(~u8(in[j++])));
    if (j == n) break;
    // The flags ended at an LF or a raw NUL instead of a separator. The line is dropped, and the
    // rest of it is skipped so that it isn't read as a rule of its own.
    if (in[j] != kBack) {
      while (j < n && in[j] != '\n') j++;
      pos = j + 1;
      continue;
    }
    r.flags = flag_bits(flags);
    j++;
    while (j < n && in[j] != '\n') r.advice.push_back(static_cast<char>(~u8(in[j++])));
    // A last line without its LF is not kept, even when all its fields are there.
    if (j == n) break;
    pos = j + 1;
    // The advice "X" removes a rule, except in class '0', where the rule stays. This happens
    // before any rewriting or sorting.
    if (r.cls != '0' && r.advice == "X") continue;
    out.push_back(r);
  }
  return out;
}

SortResult sort_work(std::string_view option, std::string_view in) {
  SortResult res;
  // Class lines are copied byte for byte, with their LF or NUL, and in input order; rule lines are
  // stepped over here and parsed by read_rules.
  for (std::size_t pos = 0; pos < in.size();) {
    std::size_t end = pos;
    if (in[pos] == '\t') {
      while (end < in.size() && in[end] != '\n' && in[end] != '\0') end++;
      if (end < in.size()) end++;
      res.class_lines.append(in.substr(pos, end - pos));
    } else {
      while (end < in.size() && in[end] != '\n') end++;
      if (end < in.size()) end++;
    }
    pos = end;
  }
  std::vector<Rule> rules = read_rules(in);
  // Only the second character of the option counts. Anything but 'u' or 'e' leaves patterns and
  // order alone, and each line then has a tie number of its own.
  char how = option.size() > 1 ? option[1] : '\0';
  if (how != 'u' && how != 'e') {
    for (std::size_t i = 0; i < rules.size(); i++) {
      res.lines.push_back(work_rule_line(rules[i]));
      res.tie.push_back(static_cast<int>(i));
    }
    return res;
  }
  // The rewriting can change the first token, so it must come before the search for one-token
  // rules and before the sort.
  for (Rule &r : rules) r.pattern = how == 'u' ? to_user_form(r.pattern, r.flags) : to_engine_form(r.pattern, r.flags);

  // Which first tokens have a one-token rule.
  std::vector<std::string> singles;
  for (const Rule &r : rules)
    if (r.pattern.find(' ', 1) == std::string::npos) singles.push_back(r.pattern);
  auto single = [&singles](const std::string &key) {
    return std::find(singles.begin(), singles.end(), key) != singles.end();
  };
  // Equal first tokens share one terminator, because single looks at the key and not at the rule.
  // Rules with the same first token therefore end up next to each other, as compile needs.
  auto settled = [&](const Rule &a, const Rule &b) {
    std::string ka = first_token(a.pattern), kb = first_token(b.pattern);
    int c = compare_keys(ka, single(ka), kb, single(kb));
    return c ? c : within_group(a, b);
  };
  // A plain insertion sort: the order is total up to ties.
  std::vector<Rule> sorted;
  // A rule moves only past rules that are strictly greater, so tied rules keep their input order.
  for (const Rule &r : rules) {
    std::size_t at = sorted.size();
    while (at > 0 && settled(r, sorted[at - 1]) < 0) at--;
    sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(at), r);
  }
  int group = -1;
  for (std::size_t i = 0; i < sorted.size(); i++) {
    // Neighbours that compare equal share a number, so the number rises only where the order
    // really decides.
    if (i == 0 || settled(sorted[i - 1], sorted[i]) != 0) group++;
    res.lines.push_back(work_rule_line(sorted[i]));
    res.tie.push_back(group);
  }
  return res;
}

// ---------------------------------------------------------------------------
// The compiler
// ---------------------------------------------------------------------------

std::string compile(std::string_view work, const std::array<std::uint8_t, 246> &header, std::string_view notice,
                    std::string_view tail, int *result) {
  *result = 5;
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < work.size();) {
    std::size_t end = work.find('\n', pos);
    // A last line without LF is taken up to the final byte: for "ab", end is 1, the line is two
    // bytes long and pos becomes 2. No line is empty, so the reads of its first byte below are
    // valid.
    if (end == std::string_view::npos) end = work.size() - 1;
    lines.emplace_back(work.substr(pos, end + 1 - pos));
    pos = end + 1;
  }

  // Pass 1: the distinct tokens of each kind, in ascending unsigned order.
  std::vector<std::string> marked, plain;
  for (const std::string &raw : lines) {
    if (raw[0] == '\t') continue;
    std::string line = uncomplemented(raw.substr(0, raw.find('\n')));
    std::size_t stop;
    for (const std::string &t : compiler_tokens(line, &stop)) {
      std::vector<std::string> &list = plain_token(t) ? plain : marked;
      if (std::find(list.begin(), list.end(), t) == list.end()) list.push_back(t);
    }
  }
  // std::string compares bytes as unsigned, so tokens that begin above 127 come last within their
  // list, unlike in the signed order of the rules.
  std::sort(marked.begin(), marked.end());
  std::sort(plain.begin(), plain.end());
  // The leading space keeps offset 0 free, so 0 can mean "no token". If the first token is ",", it
  // gets offset 1 and, after its NUL, the next one offset 3.
  std::string pool = " ";
  std::vector<std::pair<std::string, std::uint16_t>> offsets;
  for (const std::string &t : marked) {
    offsets.emplace_back(t, static_cast<std::uint16_t>(pool.size()));
    pool += t + '\0';
  }
  std::uint16_t plain_start = static_cast<std::uint16_t>(pool.size());
  for (const std::string &t : plain) {
    offsets.emplace_back(t, static_cast<std::uint16_t>(pool.size()));
    pool += t + '\0';
  }
  auto offset_of = [&offsets](const std::string &t) {
    for (auto &o : offsets)
      if (o.first == t) return o.second;
    return std::uint16_t{0};
  };

  // Pass 2: texts, groups, records and the token index.
  std::string out(header.begin(), header.end());
  // The 246 header bytes and these two make 248, the fixed start of the class texts that is
  // written at 206.
  out += std::string(2, '\0');
  std::array<std::uint32_t, 80> class_table{};
  std::size_t li = 0;
  // Takes the class lines at the head of the work file; from the first other line on, every line
  // is read as a rule.
  for (; li < lines.size() && lines[li][0] == '\t'; li++) {
    const std::string &l = lines[li];
    if (l.size() > 2 && l[1] == 'C') {
      // The class character counts from '0', so 80 entries reach from 0x30 to 0x7F. An entry left
      // at 0 has no class line, and a repeated class keeps the offset of its last text.
      int k = u8(l[2]) - '0';
      if (k >= 0 && k < 80) {
        class_table[static_cast<std::size_t>(k)] = static_cast<std::uint32_t>(out.size());
        out += (l.size() > 4 ? text_from(l, 4) : std::string()) + "\n";
      }
    }
  }
  std::uint32_t advice_offset = static_cast<std::uint32_t>(out.size());
  struct Key {
    std::uint16_t key, first;
  };
  struct Record {
    std::uint16_t more;
    std::uint32_t advice;
    std::int8_t count;
    char cls;
    std::uint8_t flags;
  };
  std::vector<Key> table_a, table_b;
  std::vector<Record> records;
  std::vector<std::uint16_t> token_index;
  for (; li < lines.size(); li++) {
    std::string line = uncomplemented(lines[li].substr(0, lines[li].find('\n')));
    std::size_t stop;
    std::vector<std::string> toks = compiler_tokens(line, &stop);
    // Any malformed rule ends the whole compilation with an empty string, and *result keeps the 5
    // set at the start. A rule needs 1 to 16 tokens, and the token reader must have stopped at the
    // separator.
    if (toks.empty() || toks.size() > 16 || stop >= line.size() || line[stop] != '\\') return "";
    std::vector<Key> &table = plain_token(toks[0]) ? table_a : table_b;
    std::uint16_t key = offset_of(toks[0]);
    std::uint16_t index = static_cast<std::uint16_t>(records.size() + 1);
    // A count is stored negative and made positive once another rule with the same first token
    // follows, so the negative one marks the end of a group: rules of 3, 2 and 1 tokens give 3, 2,
    // -1. This works only if such rules are adjacent, since just the previous record is changed.
    if (!table.empty() && table.back().key == key)
      records.back().count = static_cast<std::int8_t>(-records.back().count);
    else
      table.push_back({key, index});
    Record r{};
    // A position counted from 1, so 0 can stand for a rule without further tokens. It must be
    // taken before this rule's tokens are appended below.
    r.more = toks.size() > 1 ? static_cast<std::uint16_t>(token_index.size() + 1) : 0;
    // The advice text is appended at the end of this loop, and nothing else is added to out in
    // between, so the present size is its offset.
    r.advice = static_cast<std::uint32_t>(out.size());
    r.count = static_cast<std::int8_t>(-static_cast<int>(toks.size()));
    std::size_t i = stop + 1;
    r.cls = i < line.size() ? line[i] : '\0';
    i++;
    std::string flags;
    while (i < line.size() && line[i] != '\\' && line[i] != '\0') flags.push_back(line[i++]);
    // Flags that run to the end of the line or to a NUL mean that the advice field is absent,
    // which fails like any other malformed rule.
    if (i >= line.size() || line[i] != '\\') return "";
    r.flags = flag_bits(flags);
    records.push_back(r);
    for (std::size_t t = 1; t < toks.size(); t++) token_index.push_back(offset_of(toks[t]));
    out += text_from(line, i + 1) + "\n";
  }
  out.push_back('\0');

  // The tables.
  std::uint32_t pool_offset = static_cast<std::uint32_t>(out.size());
  out += pool + std::string(10, '\0');
  std::uint32_t class_table_offset = static_cast<std::uint32_t>(out.size());
  for (std::uint32_t v : class_table) put32(out, v);
  std::array<std::uint16_t, 256> fbi{};
  for (std::size_t s = 0; s < table_b.size(); s++) {
    // Indexes the marked keys by first byte, keeping the position, counted from 1, of the first
    // key for each byte.
    std::uint8_t c = u8(pool[table_b[s].key]);
    if (fbi[c] == 0) fbi[c] = static_cast<std::uint16_t>(s + 1);
  }
  fbi[255] = static_cast<std::uint16_t>(table_b.size());
  // Runs downwards so that a byte without keys takes the value of the next higher byte. With two
  // keys starting ',' and '3', bytes 0x01 to 0x2C get 1 and bytes 0x2D to 0xFF get 2. Entry 0
  // stays 0.
  for (int c = 254; c >= 1; c--)
    if (fbi[static_cast<std::size_t>(c)] == 0) fbi[static_cast<std::size_t>(c)] = fbi[static_cast<std::size_t>(c) + 1];
  std::uint32_t fbi_offset = static_cast<std::uint32_t>(out.size());
  for (std::uint16_t v : fbi) put16(out, v);
  auto put_table = [&out](const std::vector<Key> &t) {
    // Four zero bytes are the size of one key entry, so entry 1 is the first real key, matching
    // the positions counted from 1. A zero entry also closes the table.
    put32(out, 0);
    for (const Key &k : t) {
      put16(out, k.key);
      put16(out, k.first);
    }
    put32(out, 0);
  };
  std::uint32_t table_a_offset = static_cast<std::uint32_t>(out.size());
  put_table(table_a);
  std::uint32_t table_b_offset = static_cast<std::uint32_t>(out.size());
  put_table(table_b);
  std::uint32_t records_offset = static_cast<std::uint32_t>(out.size());
  // Ten bytes are the size of one record (2 + 4 + 1 + 1 + 1 + 1), so record number k lies at
  // records_offset + 10 * k.
  out += std::string(10, '\0');
  for (const Record &r : records) {
    put16(out, r.more);
    put32(out, r.advice);
    out.push_back(static_cast<char>(r.count));
    out.push_back(r.cls);
    out.push_back(static_cast<char>(r.flags));
    out.push_back('\0');
  }
  out += std::string(20, '\0');
  std::uint32_t token_index_offset = static_cast<std::uint32_t>(out.size());
  // Fills place 0, so that a record's 1-based position points straight at its second token.
  put16(out, 0);
  for (std::uint16_t v : token_index) put16(out, v);
  put16(out, 0);
  std::uint32_t tail_offset = static_cast<std::uint32_t>(out.size());

  // The header: signature and notice over the record read at start-up.
  const std::string sig = "LXV:V5.10:QLN:std:i86:ANSI:";
  std::copy(sig.begin(), sig.end(), out.begin() + 16);
  out[16 + sig.size()] = '\0';
  std::copy(notice.begin(), notice.end(), out.begin() + 48);
  // The fields from 192 on are written after the notice. To stay whole with its NUL it may have at
  // most 143 bytes, since 48 + 143 = 191.
  out[48 + notice.size()] = '\0';
  // Adds one to the little-endian number in the given header; 0xFFFF wraps round to 0.
  set16(out, 192, static_cast<std::uint16_t>((header[192] | header[193] << 8) + 1));
  // The size leaves out the pool's leading space, while the token offsets do count it.
  set16(out, 194, static_cast<std::uint32_t>(pool.size() - 1));
  set16(out, 196, plain_start);
  set16(out, 198, static_cast<std::uint32_t>(table_a.size()));
  set16(out, 200, static_cast<std::uint32_t>(table_b.size()));
  set16(out, 202, static_cast<std::uint32_t>(records.size()));
  set16(out, 204, static_cast<std::uint32_t>(token_index.size()));
  // Ten offsets of four bytes fill 206 to 245, the end of the header. Each is relative to the
  // start of the output.
  set32(out, 206, 248);
  set32(out, 210, advice_offset);
  set32(out, 214, pool_offset);
  set32(out, 218, class_table_offset);
  set32(out, 222, fbi_offset);
  set32(out, 226, table_a_offset);
  set32(out, 230, table_b_offset);
  set32(out, 234, records_offset);
  set32(out, 238, token_index_offset);
  set32(out, 242, tail_offset);
  out += std::string(tail);
  *result = 0;
  return out;
}

// ---------------------------------------------------------------------------
// The session
// ---------------------------------------------------------------------------

int token_count(std::string_view text) {
  // Drops one leading space, so " b c" and "b c" both count 2, and a lone space counts 0.
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  int spaces = static_cast<int>(std::count(text.begin(), text.end(), ' '));
  return spaces + (text.empty() ? 0 : 1);
}

// Follows the same steps as part_order but compares bytes unsigned: a byte above 127 sorts after
// 'z', and the end of a pattern, read as 0, comes before every other byte.
int store_order(const Rule &a, const Rule &b) {
  const std::string &pa = a.pattern, &pb = b.pattern;
  auto at = [](const std::string &p, std::size_t i) { return i < p.size() ? u8(p[i]) : 0; };
  if (at(pa, 0) != at(pb, 0)) return at(pa, 0) - at(pb, 0);
  std::size_t i = 1;
  for (;; i++) {
    int x = at(pa, i), y = at(pb, i);
    if (x == y) {
      if (x == 0) return 0;
      if (x == ' ') break;
      continue;
    }
    if (x == 0) {
      if (y == ' ') break;
      return -1;
    }
    if (y == 0) {
      if (x == ' ') break;
      return 1;
    }
    return x - y;
  }
  bool za = a.cls == '0', zb = b.cls == '0';
  if (za != zb) return za ? -1 : 1;
  bool ha = a.flags & kHidden, hb = b.flags & kHidden;
  if (ha != hb) return ha ? -1 : 1;
  // i stands at the end of the first token, so each rest begins with its space or is empty when
  // the pattern ended there.
  std::string ra = i < pa.size() ? pa.substr(i) : "", rb = i < pb.size() ? pb.substr(i) : "";
  int ca = token_count(ra), cb = token_count(rb);
  if (ca != cb) return cb - ca;
  for (std::size_t k = 0;; k++) {
    int x = at(ra, k), y = at(rb, k);
    if (x != y) return x - y;
    if (x == 0) return 0;
  }
}

bool validate_pattern(std::string &text) {
  // The text is changed only on success, at the very end; after a refusal the caller still has
  // what was typed.
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return false;
  std::size_t e = text.find_last_not_of(' ');
  std::string t;
  for (std::size_t i = b; i <= e; i++)
    if (!(text[i] == ' ' && t.back() == ' ')) t.push_back(text[i]);
  if (t.find('\\') != std::string::npos) return false;

  std::vector<std::string> tokens;
  std::size_t i = 0;
  // Stops once 16 tokens are found, which is already too many, as the check after the loop allows
  // 15 at most.
  while (i < t.size() && tokens.size() < 16) {
    if (t[i] == ' ') {
      i++;
      continue;
    }
    bool at = t[i] == '@';
    std::string tok(1, t[i++]);
    // A character that cannot start a word becomes a token of its own: "(x)" gives "(", "x" and
    // ")", and "hello," gives "hello" and ",".
    bool alone = !at && !word_char(u8(tok[0]));
    while (!alone && i < t.size() && t[i] != ' ') {
      if (!at && !(word_char(u8(t[i])) || t[i] == '\'')) break;
      tok.push_back(t[i++]);
      // Refuses at 99 bytes, so a kept token has at most 98 and stays within what compiler_tokens
      // takes in one piece.
      if (tok.size() >= 99) return false;
      // A dot after a letter ends the token even without a space: "U.S.A." gives "u.", "s." and
      // "a.". "3.14" stays whole because a digit comes before its dot.
      if (tok.size() >= 2 && tok.back() == '.' && is_letter(u8(tok[tok.size() - 2]))) break;
    }
    // At-tokens keep their case because their codes are capitals. In other tokens only A to Z are
    // lowered; national capitals stay.
    if (!at)
      for (char &c : tok)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    // One of the first two tokens must offer a letter to start from: the first by a plain a-z
    // initial, the second also by an accented one, which fold_lower reduces to its base.
    if (tokens.size() == 1) {
      bool az = tokens[0][0] >= 'a' && tokens[0][0] <= 'z';
      std::uint8_t f = fold_lower(u8(tok[0]));
      if (!az && !(f >= 'a' && f <= 'z')) return false;
    }
    if (at && !check_at_token(tok)) return false;
    tokens.push_back(tok);
  }
  // A single token has no second one to rely on, so it needs a plain a-z initial itself; a
  // national letter is not enough.
  if (tokens.size() == 1 && !(tokens[0][0] >= 'a' && tokens[0][0] <= 'z')) return false;
  if (tokens.size() >= 16) return false;
  std::string joined;
  for (std::size_t k = 0; k < tokens.size(); k++) joined += (k ? " " : "") + tokens[k];
  // Spaces put in between tokens can make the pattern outgrow its 299
  // characters; such a pattern cannot be kept, so it counts as invalid.
  if (joined.size() > 299) return false;
  text = joined;
  return true;
}

bool check_at_token(std::string_view tok) {
  std::size_t i = 1, n = tok.size();
  // Prefix characters.
  for (;;) {
    // Reached at the end of the token when a prefix such as '~' or "<12" has nothing after it;
    // both need a body.
    if (i >= n) return false;
    char c = tok[i];
    if (c == '~' || c == '!') {
      i++;
    } else if (c == '*' || c == '+' || c == '{' || c == '}') {
      i++;
      // These four may end the token, so "@*" and "@}" are complete, while "@~" is not.
      if (i == n) return true;
    } else if (c == '<') {
      i++;
      while (i < n && ((tok[i] >= '0' && tok[i] <= '9') || tok[i] == '-')) i++;
      // A closing '>' must be the last character: "@<1-3>" is valid and "@<3>x" is not. Without
      // '>' the loop goes on, so "@<2|N" is read as a prefix and a body.
      if (i < n && tok[i] == '>') return i + 1 == n;
    } else {
      break;
    }
  }
  // The body character.
  char c = tok[i++];
  // Needs at least one character between the quotes, the closing quote at the very end and no
  // other quote inside.
  if (c == '"') return n - i >= 2 && tok[n - 1] == '"' && tok.substr(i, n - 1 - i).find('"') == std::string_view::npos;
  if (c == '#' || c == '$') return n - i == 1;
  if (c >= '0' && c <= '9') return i == n;
  if (c != '|' && c != '=' && c != '^' && c != '_') return false;
  // Codes.
  bool one_letter_or_n = false, v_seen = false;
  auto run = [&](std::size_t &k) {
    std::size_t s = k;
    while (k < n && is_lower(u8(tok[k]))) k++;
    return tok.substr(s, k - s);
  };
  auto all_in = [](std::string_view r, std::string_view set) {
    for (char ch : r)
      if (set.find(ch) == std::string_view::npos) return false;
    return true;
  };
  // Everything from '&' on is accepted unread. A body without codes, such as "@|", is valid too.
  while (i < n && tok[i] != '&') {
    char code = tok[i++];
    bool negated = false;
    if (code == '!') {
      // A '!' among the codes may stand only before W or Q, and one of them must follow.
      if (i >= n || (tok[i] != 'W' && tok[i] != 'Q')) return false;
      negated = true;
      code = tok[i++];
    }
    if (!negated && std::string_view("ACDEIJMOPSUX").find(code) != std::string_view::npos) {
      one_letter_or_n = true;
    } else if (!negated && code == 'N') {
      if (!all_in(run(i), "cops" "u")) return false;
      one_letter_or_n = true;
    } else if (!negated && code == 'V') {
      if (!all_in(run(i), "bgrst")) return false;
      v_seen = true;
    } else if (code == 'Q') {
      std::string_view r = run(i);
      // Q needs letters of its own and, somewhere before it, N or a one-letter code: "@|NQab"
      // passes, while "@|Qab" and "@|VQa" do not.
      if (r.empty() || !all_in(r, "abcdefghijklmnopqrstuvwxyz") || !one_letter_or_n) return false;
    } else if (code == 'W') {
      std::string_view r = run(i);
      // In the same way W needs an earlier V, though not directly before it: "@|VbWhi" passes and
      // "@|NWhi" does not.
      if (r.empty() || !all_in(r, "bdhilost") || !v_seen) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace rule_model
