// Validation of the rule language: pattern normalisation and its failures,
// the at-token grammar, the advice limits, and the three reporting modes.
#include <array>
#include <cstring>
#include <string>

#include "edit_fixture.h"

namespace {

// A pattern in an edit buffer, as the editor and the merge hand it over.
struct Buffer {
  std::array<char, kEditBufSize> text{};
  explicit Buffer(const std::string &s) {
    EXPECT_LT(s.size(), kEditBufSize);
    std::memcpy(text.data(), s.c_str(), std::min(s.size() + 1, kEditBufSize - 1));
  }
  char *data() { return text.data(); }
  std::string str() const { return text.data(); }
};

// n words "w" separated by spaces.
std::string words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? " w" : "w";
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// Valid patterns and their normal form
// ---------------------------------------------------------------------------

TEST_F(EditTest, ValidPatternsAreNormalisedSilently) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  Its   THE  ", "its the"},
      {"word,word", "word , word"},
      {"hello, world!", "hello , world !"},
      {"x-ray under_score don't", "x-ray under_score don't"},
      {"U.S.A.", "u. s. a."},                // each '.' after a letter ends a token
      {"etc.x Mr.Smith", "etc. x mr. smith"},
      {"pi 3.14", "pi 3.14"},                // a '.' after a digit does not
      {", then", ", then"},
      {"a 'tis", "a ' tis"},                 // an apostrophe never starts a token
      {"5 \x82t\x82", "5 \x82t\x82"},        // e acute counts by its base letter
      {"\x90TUDE Now", "\x90tude now"},      // only A..Z are lower-cased
      {"the @=AQab", "the @=AQab"},          // at-tokens keep their case
      {"@<2\"The\" Said", "@<2\"The\" said"},
      {"@\"a,B?c\" x", "@\"a,B?c\" x"},      // an at-token runs through anything
      {words(15), words(15)},
      {"a " + std::string(98, 'b'), "a " + std::string(98, 'b')},
  };
  for (const Case &c : cases) {
    Buffer b(c.in);
    EXPECT_EQ(validate_pattern(b.data(), -1), 1) << c.in;
    EXPECT_EQ(b.str(), c.out) << c.in;
  }
  EXPECT_EQ(ui_headless_reads(), 0);   // silent: no box waited for a key
}

// ---------------------------------------------------------------------------
// Invalid patterns: the message each one shows
// ---------------------------------------------------------------------------

TEST_F(EditTest, InvalidPatternsShowTheirMessage) {
  const std::string second1 = "If first token of a rule doesn't begin with the letters";
  const std::string second2 = "'a' to 'z', then the second token MUST start with 'a' to 'z'.";
  // Eight words of 36 letters joined by commas: 295 characters typed, 309
  // once the commas stand apart.
  std::string wide;
  for (int i = 0; i < 8; ++i) wide += (i ? "," : "") + std::string(36, 'a' + i);
  struct Case {
    std::string in, line1, line2;
  };
  const Case cases[] = {
      {"", "All blank rules are not allowed.", ""},
      {"    ", "All blank rules are not allowed.", ""},
      {"a\\b", "Rules may not use the '\\' character.", ""},
      {", ,", second1, second2},
      {"5", second1, second2},               // no second token at all
      {"@=N", second1, second2},
      {"5 @=N", second1, second2},
      {"a @=Nx", "@=Nx", "is an invalid rule."},
      {"@=Nx a", "@=Nx", "is an invalid rule."},
      {words(16), "Each rule may have at most 15 \"tokens.\"", "Please shorten the rule."},
      {words(16) + " @bad", "Each rule may have at most 15 \"tokens.\"", "Please shorten the rule."},
      {"a " + std::string(99, 'b'), "Each \"token\" in a rule must be less than",
       "99 characters long. Please shorten."},
      {wide, "Each rule must be less than 300", "characters long. Please shorten."},
  };
  for (const Case &c : cases) {
    shots.clear();
    keys("<F1><Esc>");
    Buffer b(c.in);
    EXPECT_EQ(validate_pattern(b.data(), 0), 0) << c.in;
    ASSERT_EQ(shots.size(), 1u) << c.in;
    EXPECT_EQ(line1(shots[0]), c.line1) << c.in;
    EXPECT_EQ(line2(shots[0]), c.line2) << c.in;
    EXPECT_EQ(ui_headless_keys_left(), 0u);
  }
}

TEST_F(EditTest, InvalidPatternIsLeftTrimmedNotTokenised) {
  Buffer b("  Foo,   5\\x  ");
  EXPECT_EQ(validate_pattern(b.data(), -1), 0);
  EXPECT_EQ(b.str(), "Foo, 5\\x");
  Buffer c("  A,    @=Nx ");
  EXPECT_EQ(validate_pattern(c.data(), -1), 0);
  EXPECT_EQ(c.str(), "A, @=Nx");
}

TEST_F(EditTest, MergeModeShowsThePatternAsGiven) {
  scr_set_markup(1);
  keys("<F1><Esc>");
  Buffer b("  Its  @=Q ");
  EXPECT_EQ(validate_pattern(b.data(), 1), 0);
  ASSERT_EQ(shots.size(), 1u);
  const Shot &s = shots[0];
  EXPECT_EQ(line1(s), "@=Q");
  // The label in L, then the pattern from column 8 as it was typed (its
  // leading spaces are words of no width, so they show as blanks).
  EXPECT_EQ(s.rows[14].substr(2, 6), "Patter");
  EXPECT_TRUE(attr_is(s, 14, 2, 6, 'L'));
  EXPECT_TRUE(attr_is(s, 14, 8, 11, 'N'));
  EXPECT_EQ(s.rows[14].substr(8, 11), "  Its  @=Q ");
}

TEST_F(EditTest, SilentModeTouchesNothing) {
  scr_print_at(14, 2, "something");
  const std::string before = ui_screen_dump();
  Buffer b("5");
  EXPECT_EQ(validate_pattern(b.data(), -1), 0);
  EXPECT_EQ(validate_advice("[x]", -1), 0);
  EXPECT_EQ(ui_screen_dump(), before);
  EXPECT_EQ(ui_headless_reads(), 0);
}

// ---------------------------------------------------------------------------
// At-tokens
// ---------------------------------------------------------------------------

TEST(AtToken, Grammar) {
  struct Case {
    const char *token;
    int valid;
  };
  const Case cases[] = {
      {"@=N", 1},        {"@=Ncs", 1},      {"@=Nx", 0},        {"@|VbW", 0},
      {"@|VbWi", 1},     {"@=Qab", 0},      {"@=AQab", 1},      {"@*", 1},
      {"@<12>", 1},      {"@<12>x", 0},     {"@\"x\"", 1},      {"@#a", 1},
      {"@#ab", 0},       {"@3", 1},         {"@34", 0},         {"@N", 0},
      {"@=", 1},         {"@=AB", 0},       {"@=A&anything", 1}, {"@=V!Wb", 1},
      {"@=!Qa", 0},
      // Beyond the table: prefixes, bodies and code conditions.
      {"@", 0},          {"@~!", 0},        {"@~!+", 1},        {"@{=A", 1},
      {"@<1-2=A", 1},    {"@<2\"smith\"", 1}, {"@\"\"", 0},     {"@\"x\"y", 0},
      {"@$", 0},         {"@$x", 1},        {"@_NQz", 1},       {"@^VWx", 0},
      {"@=AWb", 0},      {"@=Nc\x8A", 0},   {"@=A!", 0},        {"@=A!Z", 0},
      {"@=VbgrstWbdhilost", 1},             {"@=Aa", 0},        {"x=A", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(check_at_token(c.token), c.valid) << c.token;
}

// ---------------------------------------------------------------------------
// Advice
// ---------------------------------------------------------------------------

TEST_F(EditTest, AdviceLimits) {
  struct Case {
    std::string advice;
    const char *line1;   // null: valid
    const char *line2;
  };
  const Case cases[] = {
      {std::string(299, 'a'), nullptr, nullptr},
      {"Use `at least`; see page 3 (or {this}).", nullptr, nullptr},
      {std::string(300, 'a'), "Invalid advice. Advice must be", "no longer than 299 characters."},
      {"", "Invalid advice.  Blank advice not allowed.", ""},
      {"Use it [see", "Invalid advice. You may not use", "<,>,[, or ] in the advice."},
      {"a > b", "Invalid advice. You may not use", "<,>,[, or ] in the advice."},
      // Each of the four reserved characters alone is enough.
      {"a < b", "Invalid advice. You may not use", "<,>,[, or ] in the advice."},
      {"see page 3]", "Invalid advice. You may not use", "<,>,[, or ] in the advice."},
  };
  for (const Case &c : cases) {
    shots.clear();
    if (c.line1) keys("<F1><Esc>");
    const std::string copy = c.advice;
    EXPECT_EQ(validate_advice(c.advice.c_str(), 0), c.line1 ? 0 : 1) << c.advice;
    EXPECT_EQ(c.advice, copy);   // never changed
    if (!c.line1) {
      EXPECT_TRUE(shots.empty());
      continue;
    }
    ASSERT_EQ(shots.size(), 1u) << c.advice;
    EXPECT_EQ(trim(shots[0].rows[10].substr(3, 74)), c.line1);
    EXPECT_EQ(line2(shots[0]), c.line2);
  }
}
