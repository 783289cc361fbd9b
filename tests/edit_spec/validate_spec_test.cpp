// The rule language as the validator must enforce it: the code letters of
// at-tokens, how a pattern is cut into tokens and counted, the second-token
// rule with national letters, and the bytes a work file cannot carry.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "session/session.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

// ---------------------------------------------------------------------------
// At-token code letters
// ---------------------------------------------------------------------------

// One generated case: a token and whether it is well formed.
struct TokenCase {
  std::string token;
  int valid;
};

bool in(const char *set, char c) { return std::strchr(set, c) != nullptr; }

// Every letter tried in every code position, for each of the four list
// bodies: a letter set missing one member, or holding one too many, fails.
std::vector<TokenCase> code_letter_cases() {
  std::vector<TokenCase> out;
  for (const char body : {'|', '=', '^', '_'}) {
    const std::string at = std::string("@") + body;
    for (char c = 'A'; c <= 'Z'; ++c) {
      // Alone: one-letter codes, and N and V whose runs are optional.
      out.push_back({at + c, in("ACDEIJMOPSUXNV", c) ? 1 : 0});
      // After a V: W needs its run; after one-letter codes Q needs one.
      out.push_back({at + "VW" + "b" + c, in("ACDEIJMOPSUXNV", c) ? 1 : 0});
    }
    for (char c = 'a'; c <= 'z'; ++c) {
      const std::string s(1, c);
      out.push_back({at + "N" + s, in("copsu", c) ? 1 : 0});
      out.push_back({at + "V" + s, in("bgrst", c) ? 1 : 0});
      out.push_back({at + "VW" + s, in("bdhilost", c) ? 1 : 0});
      out.push_back({at + "V!W" + s, in("bdhilost", c) ? 1 : 0});
      out.push_back({at + "AQ" + s, 1});   // any letter after Q
      out.push_back({at + "NQ" + s, 1});   // N counts as an earlier code
      out.push_back({at + "X!Q" + s, 1});
      out.push_back({at + "VQ" + s, 0});   // V does not
      out.push_back({at + "Q" + s, 0});
      out.push_back({at + "AW" + s, 0});   // W only after a V
    }
    // Whole runs, and a national lower-case letter inside one.
    out.push_back({at + "Ncopsu", 1});
    out.push_back({at + "Nupsoc", 1});
    out.push_back({at + "Vbgrst", 1});
    out.push_back({at + "VWbdhilost", 1});
    out.push_back({at + "Nc\x81", 0});   // u with diaeresis
    out.push_back({at + "AQz\x82", 0});  // e acute
    out.push_back({at + "AQ", 0});       // Q without its letter
    out.push_back({at + "VW", 0});
  }
  return out;
}

TEST(AtTokenSpec, EveryCodeLetterInEveryPosition) {
  for (const TokenCase &c : code_letter_cases())
    EXPECT_EQ(check_at_token(c.token.c_str()), c.valid) << c.token;
}

// ---------------------------------------------------------------------------
// Patterns
// ---------------------------------------------------------------------------

// The screen as the help fake saw it, when F1 was pressed in a message box.
struct BoxShot {
  std::string row10, row11;   // code page 437 bytes
};
std::vector<BoxShot> g_boxes;

void box_show(const char *, const char *) {
  g_boxes.push_back({ui_row_chars(10), ui_row_chars(11)});
}
int box_topics(const char *const *) { return 0; }

// The inside of a message box row, blanks trimmed.
std::string box_text(const std::string &row) {
  std::string s = row.substr(3, 74);
  const std::size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

class ValidateSpec : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessOptions o;
    o.extra_reads = 3;
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
    scr_clear();
    g_boxes.clear();
    ui_set_help_hooks(box_show, box_topics);
  }
  void TearDown() override { ui_set_help_hooks(nullptr, nullptr); }

  // validate_pattern on a copy in an edit-sized buffer; the text afterwards.
  static int check(const std::string &in, std::string &out, int mode) {
    std::array<char, kEditBufSize> buf{};
    EXPECT_LT(in.size(), buf.size());
    std::memcpy(buf.data(), in.c_str(), in.size() + 1);
    const int r = validate_pattern(buf.data(), mode);
    out = buf.data();
    return r;
  }
};

// n one-letter words joined by commas: 2n - 1 tokens once cut.
std::string comma_list(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(1, static_cast<char>('a' + i));
  return s;
}

TEST_F(ValidateSpec, TokensAreCutCountedAndNormalised) {
  // An at-token of n characters in total: @, a quote, filler, a quote.
  auto quoted = [](int n) { return "@\"" + std::string(static_cast<std::size_t>(n - 3), 'q') + "\""; };
  struct Case {
    std::string in;
    int valid;
    std::string out;   // the normal form when valid; empty: as given
  };
  const Case cases[] = {
      // Tokens split off punctuation count like any other.
      {comma_list(8), 1, "a , b , c , d , e , f , g , h"},
      {comma_list(8) + ",", 0, ""},
      // At-tokens reach the length limit too.
      {"the " + quoted(98), 1, ""},
      {"the " + quoted(99), 0, ""},
      // A '.' after a letter ends an at-token as well; after '#' it does not.
      {"the @#.", 1, ""},
      {"the @\"e.g\"", 0, ""},
      // Other symbols are tokens of one character; they keep their bytes.
      {"a+b", 1, "a + b"},
      {"x\xF6y", 1, "x \xF6 y"},
      // The second-token rule folds national capitals to their base letter.
      {"5 \x90tude", 1, ""},
      {"5 \xA8x", 0, ""},               // an inverted '?' folds to no letter
      {"\x82t\x82", 0, ""},             // e acute is not 'a'..'z', and alone
      {"\x82t\x82 5", 0, ""},
      {"\x82t\x82 ok", 1, ""},
      // A leading 0xF6 would read as a class line once complemented.
      {"\xF6 abc", 0, ""},
      {"  \xF6 abc", 0, ""},
  };
  for (const Case &c : cases) {
    std::string out;
    EXPECT_EQ(check(c.in, out, -1), c.valid) << c.in;
    if (c.valid) {
      EXPECT_EQ(out, c.out.empty() ? c.in : c.out) << c.in;
    }
  }
  EXPECT_EQ(ui_headless_reads(), 0);   // silent throughout
}

TEST_F(ValidateSpec, MessagesNameTheFault) {
  struct Case {
    std::string in;
    std::string line1, line2;
  };
  const Case cases[] = {
      // The token is shown as it was cut: up to the '.' that ended it.
      {"the @\"e.g\"", "@\"e.", "is an invalid rule."},
      {"a @=Nux", "@=Nux", "is an invalid rule."},
      {"\x82t\x82", "If first token of a rule doesn't begin with the letters",
       "'a' to 'z', then the second token MUST start with 'a' to 'z'."},
      {"\xF6 abc", "Rules may not begin with the '\xF6' character.", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    g_boxes.clear();
    ASSERT_EQ(ui_headless_push_keys("<F1><Esc>"), 0);
    std::string out;
    EXPECT_EQ(check(c.in, out, 0), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(box_text(g_boxes[0].row10), c.line1);
    EXPECT_EQ(box_text(g_boxes[0].row11), c.line2);
    EXPECT_EQ(ui_headless_keys_left(), 0u);
  }
}

}  // namespace
