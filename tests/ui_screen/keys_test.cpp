// Key codes and the key-script notation; the code page 437 table.
#include "ui/ui.h"
#include "ui/headless.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Turns key-script text into key codes and codes back into names, and checks the results against
// codes written out by hand. The tests that expect valid text go through parse, which records a
// failure but still returns, so callers assert the length before they index the result. Alt keys
// and the code page 437 table are checked in both directions.
std::basic_string<KeyCode> parse(std::string_view s) {
  std::basic_string<KeyCode> codes;
  std::string error;
  EXPECT_TRUE(kbd_parse_keys(s, codes, error)) << s << ": " << error;
  return codes;
}

struct NameCase {
  const char *script;
  KeyCode code;
};
// Lets a failing parameterised test print the script text instead of the raw bytes of the struct.
std::ostream &operator<<(std::ostream &os, const NameCase &c) {
  return os << c.script;
}
class KeyScript : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyScript, NameGivesPcCode) {
  const auto codes = parse(GetParam().script);
  ASSERT_EQ(codes.size(), 1u) << GetParam().script;
  EXPECT_EQ(codes[0], GetParam().code) << GetParam().script;
}

// Keys without a character carry their code in the high byte with a low byte of 0. The mixed
// spellings <Alt-F>, <alt-e> and <ctrl-g> show that case does not matter.
INSTANTIATE_TEST_SUITE_P(
    Names, KeyScript,
    ::testing::Values(
        NameCase{"<F1>", 0x3B00}, NameCase{"<F10>", 0x4400}, NameCase{"<Home>", 0x4700},
        NameCase{"<Up>", 0x4800}, NameCase{"<PgUp>", 0x4900}, NameCase{"<Left>", 0x4B00},
        NameCase{"<Right>", 0x4D00}, NameCase{"<End>", 0x4F00}, NameCase{"<Down>", 0x5000},
        NameCase{"<PgDn>", 0x5100}, NameCase{"<Ins>", 0x5200}, NameCase{"<Del>", 0x5300},
        NameCase{"<Ctrl-Left>", 0x7300}, NameCase{"<Ctrl-Right>", 0x7400},
        NameCase{"<Alt-F>", 0x2100}, NameCase{"<alt-e>", 0x1200}, NameCase{"<Alt-S>", 0x1F00},
        NameCase{"<Alt-H>", 0x2300}, NameCase{"<Alt-1>", 0x7800}, NameCase{"<Esc>", 27},
        NameCase{"<Enter>", 13}, NameCase{"<BS>", 8}, NameCase{"<Backspace>", 8},
        NameCase{"<Tab>", 9}, NameCase{"<Space>", 32}, NameCase{"<lt>", '<'},
        NameCase{"<Ctrl-C>", 3}, NameCase{"<ctrl-g>", 7}, NameCase{"<0xFE01>", 0xFE01},
        NameCase{"\xC3\xA9", 0x82}, NameCase{"\xE2\x95\x90", 0xCD}, NameCase{"~", '~'}));

// Neither line break form gives a code, and a '>' with no '<' before it is an ordinary character.
TEST(KeyScriptText, PlainCharactersLineBreaksAndSequence) {
  const auto codes = parse("ab\n<F1>\r\nc>");
  EXPECT_EQ(codes, (std::basic_string<KeyCode>{'a', 'b', 0x3B00, 'c', '>'}));
}

TEST(KeyScriptText, ErrorsAreReported) {
  for (const char *bad : {"<Nope>", "<F1", "\xE2\x82\xAC" /* euro: no byte */, "\xC3",
                          "<Alt-%>", "<0x>"}) {
    // The 1 is a sentinel: a parser that stored codes before it met the error would change it.
    std::basic_string<KeyCode> codes = {1};
    std::string error;
    EXPECT_FALSE(kbd_parse_keys(bad, codes, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(codes, std::basic_string<KeyCode>{1}) << "output untouched on error";
  }
  EXPECT_EQ(ui_headless_push_keys("<Bogus>"), -1);
}

TEST(KeyNames, RoundTripThroughTheNotation) {
  for (KeyCode k : {KeyCode{0x3B00}, KeyCode{0x2100}, KeyCode{'a'}, KeyCode{'<'}, KeyCode{' '},
                    KeyCode{27}, KeyCode{3}, KeyCode{0x82}, KeyCode{0x7300}, KeyCode{0x1234},
                    KeyCode{0x7800}}) {
    const auto codes = parse(kbd_key_name(k));
    ASSERT_EQ(codes.size(), 1u) << kbd_key_name(k);
    EXPECT_EQ(codes[0], k) << kbd_key_name(k);
  }
}

TEST(AltKeys, LettersAndDigitsBothWays) {
  EXPECT_EQ(kbd_alt_key('f'), 0x2100);
  EXPECT_EQ(kbd_alt_key('F'), 0x2100);
  EXPECT_EQ(kbd_alt_key('e'), 0x1200);
  EXPECT_EQ(kbd_alt_key('s'), 0x1F00);
  EXPECT_EQ(kbd_alt_key('h'), 0x2300);
  EXPECT_EQ(kbd_alt_key('0'), 0x8100);
  EXPECT_EQ(kbd_alt_key('!'), 0);
  // Both cases of a letter share one code, so the way back can only give the capital.
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(kbd_alt_char(kbd_alt_key(c)), c);
  EXPECT_EQ(kbd_alt_char(0x3B00), 0);
  EXPECT_EQ(kbd_alt_char('f'), 0);
}

TEST(Cp437, TableIsOneToOneAndShowsPcGlyphs) {
  // 0x7F is left out because its glyph has no way back, as the -1 for U'⌂' below shows. Byte 0x00
  // shows as a blank but is outside the loop, since a blank converts back to 0x20.
  for (int c = 0x20; c < 256; ++c)
    if (c != 0x7F) {
      EXPECT_EQ(cp437_from_unicode(cp437_to_unicode(static_cast<unsigned char>(c))), c) << c;
    }
  EXPECT_EQ(cp437_to_unicode(0x19), U'↓');
  EXPECT_EQ(cp437_to_unicode(0xFA), U'·');
  EXPECT_EQ(cp437_to_unicode(0xB0), U'░');
  EXPECT_EQ(cp437_to_unicode(0xC9), U'╔');
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  EXPECT_EQ(cp437_from_unicode(U'☺'), -1);   // control glyphs are not typed keys
  EXPECT_EQ(cp437_from_unicode(U'⌂'), -1);
  EXPECT_EQ(cp437_from_unicode(U'€'), -1);
  std::string s;
  utf8_append(s, U'é');
  utf8_append(s, U'═');
  EXPECT_EQ(s, "\xC3\xA9\xE2\x95\x90");
}

}  // namespace
