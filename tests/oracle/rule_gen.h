// Random rules, patterns and at-tokens for the rule property tests, built
// to reach the corners: IBM 850 letters, keys that extend one another by a
// byte above 127, one-token rules, hidden and class-'0' rules, displacement
// marker tokens of every shape, at-tokens from the grammar's pieces, tokens
// and patterns near their length limits.
#pragma once

#include <string>
#include <vector>

#include "rule_model.h"
#include "support/rng.h"

namespace rule_gen {

inline std::string pick(Rng &r, const std::vector<std::string> &from) {
  return from[static_cast<std::size_t>(r.below(static_cast<int>(from.size())))];
}

// Ordinary words, the four words the rewriting treats apart, capitals,
// '*' and '_' words, national letters, marked tokens, at-tokens, control
// bytes.
inline const std::vector<std::string> &word_tokens() {
  static const std::vector<std::string> w = {
      "cat",     "caf",      "the",     "a",         "an",       "in",      "said",    "big",    "at",
      "ab",      "about",    "very",    "x-ray",     "don't",    "sat",     "of",      "is",     "Smith",
      "The",     "CAT",      "In",      "big*",      "*",        "at_",     "un_",     "caf\x82", "\x82t\x82",
      "\x9A" "ber", "na\x8Bve", "\xE1",  "\xAE",      "\x9C",     ",",       "3",       "1990",   "#",
      "<",       "e.g.",     "U.S.",    "\x01x",     "\x1F",     "z",       "zz\x82",  "A",      "\x80"};
  return w;
}

inline const std::vector<std::string> &at_tokens() {
  static const std::vector<std::string> w = {"@|Ns", "@=N",   "@#/",  "@!#/", "@{x",      "@}",     "@<1-3>",
                                             "@3",   "@^N",   "@\"i.e.\"", "@*", "@~=A", "@#/x", "@!#/y",
                                             "@",    "@<2x",  "@*x"};
  return w;
}

// Second tokens of engine-form patterns: displacement markers with marked
// words, with other content, with text after the closing quote, without
// the quote; the sentence-start forms; other at-tokens.
inline std::string engine_second(Rng &r) {
  static const std::vector<std::string> content = {"Smith", "the", "big*", "in", "x1", "caf\x82", "O'Neil",
                                                   "a_b",   "\x90", "3",   "e.g", "#"};
  switch (r.below(8)) {
    case 0:
    case 1:
    case 2: return "@<2\"" + pick(r, content) + "\"";
    case 3: return "@<2\"" + pick(r, content) + "\"" + pick(r, {"s", "'s", "x\x82"});
    case 4: return "@<2" + pick(r, {"x", "", "|N", "=A"});
    case 5: return pick(r, {"@#/", "@!#/", "@#/x", "@!#/and"});
    default: return pick(r, at_tokens());
  }
}

// The first tokens of one case: a few words and their extensions by one
// byte (above 127, a letter, a control byte, '*' or '_'), so that keys
// prefix one another.
struct KeyPool {
  std::vector<std::string> keys;  // first tokens to choose from
  explicit KeyPool(Rng &r) {
    int n = 2 + r.below(6);
    for (int i = 0; i < n; i++) {
      std::string k = r.below(5) ? pick(r, word_tokens()) : pick(r, at_tokens());
      keys.push_back(k);
      if (r.below(2)) keys.push_back(k + pick(r, {"\x82", "\x81", "e", "\x01", "*", "_", "\xE1", "s"}));
    }
  }
  std::string key(Rng &r) const { return pick(r, keys); }
};

inline std::string letters(Rng &r, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s.push_back(static_cast<char>('a' + r.below(26)));
  return s;
}

inline std::string advice(Rng &r, std::size_t room) {
  int kind = r.below(20);
  if (kind == 0) return "X";
  if (kind == 1) return "";
  static const char bytes[] = "Consider \"many\" instead. <see> [x] \\ \x82\x9A\x90\xE1";
  std::size_t len = static_cast<std::size_t>(kind == 2 ? r.below(300) : r.below(40));
  if (len > room) len = room;
  std::string s;
  for (std::size_t i = 0; i < len; i++) s.push_back(bytes[r.below(static_cast<int>(sizeof bytes - 1))]);
  return s;
}

// One rule: its first token from the pool, then up to 14 more tokens; in
// engine form the second token is often a marker or a sentence-start form.
// Patterns stay within 299 bytes and a line within 511.
inline rule_model::Rule any_rule(Rng &r, const KeyPool &pool, bool engine_form) {
  rule_model::Rule rule;
  int k = r.below(100);
  int tokens = k < 25 ? 1 : k < 60 ? 2 : k < 90 ? 3 + r.below(3) : 6 + r.below(10);
  std::vector<std::string> t = {pool.key(r)};
  for (int i = 1; i < tokens; i++) {
    int c = r.below(100);
    if (i == 1 && engine_form && c < 50) t.push_back(engine_second(r));
    else if (c < 8) t.push_back(pick(r, at_tokens()));
    else if (c < 12) t.push_back(letters(r, 60 + r.below(39)));
    else if (c < 30) t.push_back(pool.key(r));
    else t.push_back(pick(r, word_tokens()));
  }
  std::string p;
  for (std::size_t i = 0; i < t.size(); i++) {
    std::string next = (i ? (r.below(40) == 0 ? "  " : " ") : "") + t[i];
    if (p.size() + next.size() > 299) break;
    p += next;
  }
  rule.pattern = p;
  int c = r.below(10);
  rule.cls = c < 2 ? '0' : c < 5 ? 'L' : c < 7 ? '5' : static_cast<char>(0x30 + r.below(0x4F));
  rule.flags = static_cast<std::uint8_t>(r.next());
  if (r.below(4) == 0) rule.flags |= rule_model::kHidden;
  std::size_t room = 500 - p.size() - 12;
  rule.advice = advice(r, room);
  return rule;
}

// Now and then a token longer than the compiler's token reader takes (99
// bytes): the rest of it is a token of its own.
inline void long_token_now_and_then(Rng &r, rule_model::Rule &rule) {
  if (r.below(30) != 0 || rule.pattern.size() > 150) return;
  rule.pattern += " " + letters(r, 99 + r.below(30));
}

// An at-token built from the grammar's pieces, mostly well formed, with
// the usual slips: a code that is not one, a run with a wrong letter, a W
// without a V, a Q without a code before it, text after a closing piece.
inline std::string at_token(Rng &r) {
  std::string t = "@";
  int prefixes = r.below(3);
  for (int i = 0; i < prefixes; i++)
    t += pick(r, {"~", "!", "*", "+", "{", "}", "<12", "<1-3", "<-", "<"});
  if (r.below(12) == 0) return t + pick(r, {"", ">", "<12>", "<3>x", "*"});
  switch (r.below(8)) {
    case 0: return t + "\"" + pick(r, {"", "x", "i.e.", "ab"}) + pick(r, {"\"", "", "\"x"});
    case 1: return t + pick(r, {"#", "$"}) + pick(r, {"", "a", "ab", "/"});
    case 2: return t + pick(r, {"3", "34", "0", "9x"});
    case 3: return t + pick(r, {"N", "A", "x", "&"});
    default: break;
  }
  t += pick(r, {"|", "=", "^", "_"});
  int codes = r.below(5);
  for (int i = 0; i < codes; i++) {
    int c = r.below(100);
    if (c < 25) t += pick(r, {"A", "C", "D", "E", "I", "J", "M", "O", "P", "S", "U", "X"});
    else if (c < 40) t += "N" + pick(r, {"", "c", "cs", "ou", "p", "x", "c\x82", "cZ"});
    else if (c < 55) t += "V" + pick(r, {"", "b", "gr", "st", "x", "b\x81"});
    else if (c < 67) t += pick(r, {"Q", "!Q"}) + pick(r, {"", "a", "ab", "z", "\x82", "aB"});
    else if (c < 79) t += pick(r, {"W", "!W"}) + pick(r, {"", "i", "bd", "hlo", "a", "st\x82"});
    else if (c < 86) t += "&" + pick(r, {"", "anything", "B", "&"});
    else if (c < 92) t += pick(r, {"B", "F", "n", "!", "!A", "1"});
    else t += letters(r, 1 + r.below(3));
  }
  return t;
}

// A pattern as a user might type it: words in any case, punctuation
// stuck to them, national letters, at-tokens, runs of spaces, now and then
// a '\', a token near 99 characters or more tokens than a rule may have.
inline std::string typed_pattern(Rng &r) {
  static const std::vector<std::string> pieces = {
      "word",  "Its",   "THE",   "the",   "hello,", "world!", "x-ray", "under_score", "don't", "U.S.A.",
      "etc.x", "Mr.Smith", "pi",  "3.14",  ",",      "5",      "\x82t\x82", "\x90" "cole", "caf\x82",
      "\x9C" "5", "\xAE" "x", "a.",  "'s",   "*",     "big*",  ".x",    "--",   "\x80" "a", "(x)",
      "\"q\"", "a'b'c", "it's.", "Z.", "\x85", "caf\x82.x", "\x90.", "\x9C.x"};
  std::string p;
  auto spaces = [&r]() { return std::string(static_cast<std::size_t>(r.below(10) ? 1 : 1 + r.below(3)), ' '); };
  if (r.below(8) == 0) p += spaces();
  int k = r.below(100);
  int n = k < 5 ? 0 : k < 20 ? 1 : k < 85 ? 2 + r.below(5) : 13 + r.below(5);
  for (int i = 0; i < n; i++) {
    if (i) p += spaces();
    int c = r.below(100);
    if (c < 15) p += at_token(r);
    else if (c < 18) p += letters(r, 95 + r.below(6));
    else if (c < 19) p += "\\";
    else p += pick(r, pieces);
  }
  if (r.below(8) == 0) p += spaces();
  if (p.size() > 299) p.resize(299);
  return p;
}

}  // namespace rule_gen
