// The rule line and class line codec of the work files.
#include "pipeline/util.h"

#include <gtest/gtest.h>

// The low four bits hold the levels i, s and f and the mark '!', the high four hold '-', '=', '+'
// and ':'. Each half gets its default 7 when none of its three ordinary flags is given; '!' and
// ':' do not count as such. So "f!" is 4 + 8 in the low half with 7 above it, 0x7C, and "si:" is
// 0xF3.
TEST(RuleFlags, DefaultsAndCanonicalOrder) {
  struct Case { const char *chars; std::uint8_t bits; const char *written; };
  const Case cases[] = {
      {"", 0x77, "-=+isf"},                 // no flags: all levels, all marks
      {"i", 0x71, "-=+i"},
      {"f!", 0x7C, "!-=+f"},
      {"si:", 0xF3, ":-=+is"},
      {"+", 0x47, "+isf"},
      {"=-", 0x37, "-=isf"},
      {"\xFA" "xyz", 0x77, "-=+isf"},       // unknown characters are ignored
      {"ii", 0x71, "-=+i"},
      {"fsi+=-:!", 0xFF, "!:-=+isf"},
  };
  for (const Case &k : cases) {
    EXPECT_EQ(parse_flags(k.chars), k.bits) << k.chars;
    // The written form spells the defaults out, so it may differ from the input: "i" comes back as
    // "-=+i", which parses to the same bits.
    EXPECT_EQ(format_flags(parse_flags(k.chars)), k.written) << k.chars;
  }
}

TEST(RuleLine, ExampleIsStoredComplementedWithPlainLf) {
  RuleLine r{"the the", '5', 0x77, "Repeated word."};
  std::string stored = encode_rule_line(r, true);
  // The body is 7 bytes of pattern, a separator, the class, 6 flags, a separator and 14 bytes of
  // advice, 30 in all. The LF stays plain so that lines can be found before they are decoded.
  ASSERT_EQ(stored.size(), 31u);  // 30 complemented bytes and one plain LF
  EXPECT_EQ(stored.back(), '\n');
  std::string body = stored.substr(0, 30);
  complement(body);
  EXPECT_EQ(body, "the the\\5-=+isf\\Repeated word.");

  RuleLine back;
  ClassLine cls;
  // The decoder takes the line without its LF, as read_work_line delivers it.
  ASSERT_EQ(decode_work_line(stored.substr(0, 30), true, back, cls), LineKind::rule);
  EXPECT_EQ(back.pattern, "the the");
  EXPECT_EQ(back.cls, '5');
  EXPECT_EQ(back.flags, 0x77);
  EXPECT_EQ(back.advice, "Repeated word.");
}

TEST(RuleLine, BodiesThatDoNotParse) {
  struct Case { const char *body; bool ok; char cls; const char *advice; };
  // The class is the byte right after the first separator, taken by position and not searched for,
  // which is why it can be '\' itself. Everything after the second separator is advice, further
  // '\' included.
  const Case cases[] = {
      {"no separators", false, 0, nullptr},
      {"pattern\\5is", false, 0, nullptr},        // second '\' missing
      {"pattern\\", false, 0, nullptr},
      {"pattern\\5\\", true, '5', ""},             // empty advice is allowed
      {"pattern\\\\\\advice", true, '\\', "advice"},  // class 44 is the '\' itself
      {"a b\\Li\\back\\slash", true, 'L', "back\\slash"},
  };
  for (const Case &k : cases) {
    RuleLine r;
    EXPECT_EQ(parse_rule_body(k.body, r), k.ok) << k.body;
    if (k.ok) {
      EXPECT_EQ(r.cls, k.cls) << k.body;
      EXPECT_EQ(r.advice, k.advice) << k.body;
    }
  }
}

TEST(ClassLine, EncodeDecodeAndLongNames) {
  EXPECT_EQ(encode_class_line('L', "Wordy"), "\tCL\\Wordy\n");
  std::string longname(200, 'n');
  // The name is cut at kMaxClassName, so the LF and the text after it in the input are dropped.
  // The 4 is for the tab, C, the class and the separator, the 1 for the closing LF.
  std::string line = encode_class_line('1', longname + "\nnext");
  EXPECT_EQ(line.size(), 4u + kMaxClassName + 1u);
  EXPECT_EQ(line.back(), '\n');  // a cut name still ends its own line
  RuleLine r;
  ClassLine c;
  // The flag for complemented rules is true, yet this plain line decodes: class lines are stored
  // uncomplemented and recognised as such first.
  ASSERT_EQ(decode_work_line(line.substr(0, line.size() - 1), true, r, c), LineKind::class_line);
  EXPECT_EQ(c.cls, '1');
  EXPECT_EQ(c.name, std::string(kMaxClassName, 'n'));
  EXPECT_EQ(decode_work_line("\tCLWordy", true, r, c), LineKind::invalid);
}

TEST(WorkLine, ReadsLinesWithLimits) {
  FILE *f = tmpfile();
  std::string data = "one\n\ntwo";
  data += "\n" + std::string(50, 'x') + "\nlast";
  std::fwrite(data.data(), 1, data.size(), f);
  std::rewind(f);
  std::string line;
  EXPECT_EQ(read_work_line(f, line, 10), 1);  EXPECT_EQ(line, "one");
  // An empty line returns 1 with an empty string, which keeps it apart from the 0 at the end of
  // the file.
  EXPECT_EQ(read_work_line(f, line, 10), 1);  EXPECT_EQ(line, "");
  EXPECT_EQ(read_work_line(f, line, 10), 1);  EXPECT_EQ(line, "two");
  // An overlong line gives -2 and its first 10 bytes. The other 40 are consumed, so the next call
  // starts cleanly at "last".
  EXPECT_EQ(read_work_line(f, line, 10), -2); EXPECT_EQ(line, std::string(10, 'x'));
  EXPECT_EQ(read_work_line(f, line, 10), 1);  EXPECT_EQ(line, "last");  // no final LF
  EXPECT_EQ(read_work_line(f, line, 10), 0);
  std::fclose(f);
}

TEST(RuleLine, AppendGivesTheEncodedBytes) {
  const RuleLine rules[] = {{"the the", '5', 0x77, "Repeated word."},
                            {"a", '\\', 0xFA, "back\\slash"},
                            {"x y", '0', 0x00, ""}};
  for (bool complemented : {true, false}) {
    // The text already in the buffer shows that append_rule_line adds to its target and does not
    // replace it.
    std::string out = "prefix";
    std::string want = "prefix";
    for (const RuleLine &r : rules) {
      append_rule_line(out, r, complemented);
      want += encode_rule_line(r, complemented);
    }
    EXPECT_EQ(out, want) << complemented;
  }
}

TEST(RuleLine, SplitGivesTheRawParts) {
  RuleBodyParts p;
  ASSERT_TRUE(split_rule_body("a b\\\\!x\\back\\slash", p));
  EXPECT_EQ(p.pattern, "a b");
  EXPECT_EQ(p.cls, '\\');
  // The flags stay as written, including the x that parse_flags would ignore.
  EXPECT_EQ(p.flags, "!x");
  EXPECT_EQ(p.advice, "back\\slash");
  EXPECT_FALSE(split_rule_body("a b\\L", p));
  EXPECT_FALSE(split_rule_body("a b\\Lis", p));
}

// The rule checks: a sound rule passes; each fault gives its message, and
// faults together give theirs in a fixed order.
TEST(RuleCheck, MessagesForEachFault) {
  const char *spaces = "tokens must be separated by single spaces";
  const char *bad_byte = "the rule holds a byte the work file cannot carry (NUL, CR, 0xF5 or 0xFF)";
  const char *second = "a rule whose first token does not start with 'a' to 'z' needs a second token that does";
  std::string sixteen = "t";
  // One token and fifteen more make 16, one above the limit.
  for (int i = 1; i < 16; ++i) sixteen += " t";
  struct Case { RuleLine rule; std::vector<std::string> want; };
  // Most rows break one rule and satisfy the others: "\xF6ok now" has a second token in lower case
  // so that only its first byte is at fault. A message appears once however often its fault
  // occurs, as in " Two  ", which has both leading and trailing spaces.
  const Case cases[] = {
      {{"in order to", 'L', 0x77, "Often \"to\" is enough."}, {}},
      {{"Smith said", 'L', 0x77, "a"}, {}},                        // second token lower case
      {{"\x90mile zola", 'L', 0x77, "a"}, {}},
      {{"Smith \x90mile", 'L', 0x77, "a"}, {}},                    // folds to 'e'
      {{"yak", '0', 0x77, "X"}, {}},                               // "X" in class '0'
      {{"", 'L', 0x77, "a"}, {"the pattern is empty"}},
      {{" lead", 'L', 0x77, "a"}, {spaces}},
      {{"trail ", 'L', 0x77, "a"}, {spaces}},
      {{"two  gaps", 'L', 0x77, "a"}, {spaces}},
      {{std::string(300, 'p'), 'L', 0x77, "a"},
       {"the pattern is longer than 299 bytes", "a token is longer than 98 bytes"}},
      {{"ok", 'L', 0x77, ""}, {"the advice is empty"}},
      {{"ok", 'L', 0x77, std::string(300, 'a')}, {"the advice is longer than 299 bytes"}},
      {{"ok", '/', 0x77, "a"}, {"the class character is outside '0' .. 0x7F"}},
      {{"ok", 'L', 0x77, "X"}, {"the advice \"X\" is kept only for ignored phrases (class '0')"}},
      {{"o\xF5k", 'L', 0x77, "a"}, {bad_byte}},
      {{"ok", 'L', 0x77, "a\rb"}, {bad_byte}},
      {{"\xF6ok now", 'L', 0x77, "a"}, {"a pattern may not start with the byte 0xF6"}},
      {{sixteen, 'L', 0x77, "a"}, {"more than 15 tokens"}},
      {{"Smith", 'L', 0x77, "a"}, {second}},
      {{"#x @y", 'L', 0x77, "a"}, {second}},
      {{" Two  ", 'L', 0x77, "X"},
       {spaces, "the advice \"X\" is kept only for ignored phrases (class '0')", second}},
  };
  for (const Case &c : cases) {
    std::vector<const char *> got = {"kept"};  // appended to, never cleared
    // The return value counts the messages this call added, not the size of the list, which
    // already holds one.
    int n = check_rule(c.rule, got);
    EXPECT_EQ(n, static_cast<int>(c.want.size())) << c.rule.pattern;
    // The messages are C strings; copying them into std::string makes the comparison one of text
    // and not of addresses.
    std::vector<std::string> texts(got.begin() + 1, got.end());
    EXPECT_EQ(texts, c.want) << c.rule.pattern;
    EXPECT_STREQ(got[0], "kept");
  }
  EXPECT_TRUE(is_class_char('0'));
  EXPECT_TRUE(is_class_char('\x7F'));
  EXPECT_FALSE(is_class_char('/'));
  // Where char is signed this value is negative, and it must still be rejected.
  EXPECT_FALSE(is_class_char('\x80'));
}
