// The spelling dictionary format: stored and display forms, dictionary
// order, the nibble code, entries, index keys and the reader's damage checks.
#include <gtest/gtest.h>

#include "test_util.h"

namespace {

TEST(StoredForm, TypesAndMarkedCapitals) {
  struct Case {
    const char *text;
    std::string bytes;  // characters and type code
  };
  const Case cases[] = {
      {"cat", "cat\x01"},
      {"Paris", "paris\x02"},
      {"NATO", "nato\x04"},
      {"McDonald", "\xED" "c\xE4" "onald\x08"},
      {"O'Neil", "\xEF'\xEE" "eil\x08"},
      {"well-known", "well-known\x01"},
      {"R2D2", "\xF2" "2\xE4" "2\x08"},  // digits clear "all capitals"
  };
  for (const Case &c : cases) EXPECT_EQ(stored(c.text), c.bytes) << c.text;
}

TEST(StoredForm, McDonaldDisplaysAgain) {
  std::string s = stored("McDonald");
  EXPECT_EQ(display_of(u8(s)), "McDonald");
}

TEST(DisplayForm, MarkedCharactersByType) {
  struct Case {
    std::string chars;
    int type;
    const char *shown;
  };
  const Case cases[] = {
      {"co\xEFperate", 1, "co-operate"},    // fourth character marked: hyphen before it
      {"paris", 2, "Paris"},
      {"\xF0" "aris", 2, "Paris"},          // bit 7 of the first character is dropped
      {"nato", 4, "NATO"},
      {"anti\xF4" "ank", 4, "ANTI-TANK"},
      {"x\xAD" "y", 1, "x-y"},              // a marked "-" gets no second hyphen
      {"\xED" "c\xE4" "onald", 8, "McDonald"},
      {"abc", 3, "abc"},                    // other codes read as type 1
  };
  for (const Case &c : cases)
    EXPECT_EQ(make_display_form(u8(c.chars), c.type, true), c.shown) << c.shown;
  EXPECT_EQ(make_display_form(u8("co\xEFperate"), 1, false), "cooperate");
}

int sign(int v) { return (v > 0) - (v < 0); }

TEST(DictionaryOrder, CompareWords) {
  struct Case {
    std::string a, b;
    int want;  // sign of compare_words(a, b)
  };
  const Case cases[] = {
      {stored("US"), stored("us"), -1},
      {stored("US"), stored("Us"), -1},
      {stored("Us"), stored("us"), -1},
      {stored("us"), stored("us"), 0},
      {stored("coop"), "co_op\x01", 0},        // "_" of the dictionary word is skipped
      {"co_op\x01", stored("coop"), -1},       // ... but not in the first operand
      {stored("cat"), stored("cats"), -1},
      {stored("b"), stored("ab"), 1},
      {"a'b\x01", stored("aab"), -1},          // punctuation before letters
      {"a-b\x01", stored("aab"), -1},
      {stored("aab"), "a%b\x01", 1},
      {stored("ab"), "a-\x01", 1},
      {stored("McDonald"), stored("mcdonald"), -1},  // mixed case before lower case
  };
  for (const Case &c : cases)
    EXPECT_EQ(sign(compare_words(u8(c.a), u8(c.b))), sign(c.want)) << c.a << " vs " << c.b;
}

TEST(DictionaryOrder, CompareCaseBreaksTypeEightTies) {
  std::string a = stored("McDONALD"), b = stored("McDonald");
  ASSERT_EQ(compare_words(u8(a), u8(b)), 0);
  EXPECT_LT(compare_case(u8(a), u8(b)), 0);
  EXPECT_GT(compare_case(u8(b), u8(a)), 0);
  EXPECT_EQ(compare_case(u8(b), u8(b)), 0);
}

TEST(ByteOrder, FixedOrdersWhateverTheHost) {
  FILE *f = std::tmpfile();
  ASSERT_TRUE(write_u16(f, 0x1234) && write_u32(f, 0x89ABCDEF) && write_u16_be(f, 0x1234) &&
              write_u32_be(f, 0x89ABCDEF) && write_u16_host(f, 0x1234));
  std::rewind(f);
  unsigned char raw[14];
  ASSERT_EQ(std::fread(raw, 1, 14, f), 14u);
  const unsigned char want[12] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(std::memcmp(raw, want, 12), 0);
  std::rewind(f);
  uint16_t a, c, e;
  uint32_t b, d;
  ASSERT_TRUE(read_u16(f, a) && read_u32(f, b) && read_u16_be(f, c) && read_u32_be(f, d) &&
              read_u16_host(f, e));
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(b, 0x89ABCDEFu);
  EXPECT_EQ(c, 0x1234);
  EXPECT_EQ(d, 0x89ABCDEFu);
  EXPECT_EQ(e, 0x1234);
  EXPECT_FALSE(read_u16(f, a));  // end of file
  std::fclose(f);
  uint16_t probe = 1;
  EXPECT_EQ(host_is_big_endian(), *reinterpret_cast<unsigned char *>(&probe) == 0);
}

// The user-added entry for "cat", written first: its bytes and index entry.
TEST(Entry, WorkedExampleCat) {
  TempDir t;
  g_header = SpellHeader{};
  g_rewriting = false;
  ASSERT_EQ(create_output(t.path("d.mor").c_str(), '0'), 1);
  std::string cat = stored("cat");
  WordAttributes a;
  a.attr = 0x0500;
  write_word(u8(cat));
  write_new_trailer(a);
  EXPECT_EQ(g_out.pending, 4);           // the nibble 7 waits for its partner
  EXPECT_EQ(g_out.pending_byte, 0x70);
  EXPECT_EQ(g_out.index[0].position, 240);
  const std::array<uint8_t, 5> key = {0x63, 0x61, 0x74, 0x01, 0x00};
  EXPECT_EQ(g_out.index[0].key, key);
  finish_output(t.path("d.mor").c_str());

  std::string f = read_file(t.path("d.mor"));
  std::string want = std::string("\x0F\xFF\x63\x48\x00\x00\x00\x05", 8) + std::string(10, '\0');
  EXPECT_EQ(f.substr(30, 18), want);
  EXPECT_EQ(static_cast<unsigned char>(f[48]) >> 4, 7);
  // One block: its index entry after the block, then three 0xFF.
  ASSERT_EQ(f.size(), 256u + 7 + 3);
  EXPECT_EQ(f.substr(256, 7), std::string("\xF0\x00\x63\x61\x74\x01\x00", 7));
  EXPECT_EQ(f.substr(263), "\xFF\xFF\xFF");

  // And it reads back as a user-added entry with its attributes.
  ASSERT_EQ(open_dictionary_raw(t.path("d.mor").c_str()), OPEN_OK);
  ASSERT_EQ(read_word(), WORD_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(g_dict.word.data())), cat);
  EXPECT_EQ(copy_trailer(), 7);
  EXPECT_EQ(g_trailer.attrs.attr, 0x0500);
  EXPECT_EQ(read_word(), WORD_END);
  close_dictionary();
}

TEST(Entry, HeaderFields) {
  TempDir t;
  g_header = SpellHeader{};
  g_header.update_count = 41;
  g_header.word22 = 0x1234;
  g_header.byte26 = 0x56;
  g_header.byte19 = 9;   // written as 0
  g_header.aux_count = 2;
  g_aux[0] = AuxRecord{1, 2, 3, 4};
  g_aux[1] = AuxRecord{0xFFFF, 0, 0x01020304, 0xA0B0C0D0};
  ASSERT_TRUE(create_output(t.path("d.mor").c_str(), '0'));
  write_word(u8(stored("cat")));
  write_new_trailer(WordAttributes{});
  finish_output(t.path("d.mor").c_str());
  std::string f = read_file(t.path("d.mor"));
  std::string want("\xFFQLN\x10\x00\x00\x00\x22\x0C\x05\x01\x00\x00\x00\x00RU0\x00\x2A\x00\x34\x12\x01\x00\x56\x00\x02\x00",
                   30);
  EXPECT_EQ(f.substr(0, 30), want);
  EXPECT_EQ(f.substr(30, 24), std::string("\x01\x00\x02\x00\x03\x00\x00\x00\x04\x00\x00\x00"
                                          "\xFF\xFF\x00\x00\x04\x03\x02\x01\xD0\xC0\xB0\xA0",
                                          24));
  EXPECT_EQ(f.size(), 24u + 263 + 3);
}

TEST(Reader, LetterCFromBothCodes) {
  TempDir t;
  for (const char *nibbles : {"0EF0", "0FFF630"}) {
    write_file(t.path("d.mor"), nibble_dictionary(nibbles));
    ASSERT_EQ(open_dictionary_raw(t.path("d.mor").c_str()), OPEN_OK);
    ASSERT_EQ(read_word(), WORD_OK) << nibbles;
    EXPECT_STREQ(reinterpret_cast<char *>(g_dict.word.data()), "c\x01") << nibbles;
    close_dictionary();
  }
}

TEST(Reader, OpenChecksLayoutMarkAndAuxCount) {
  TempDir t;
  std::string good = nibble_dictionary("0FFE");
  struct Case {
    const char *what;
    std::string bytes;
    int want;
  };
  std::string mark1 = good;
  mark1[18] = '1';
  std::string n600 = good, n601 = good;
  n600[28] = static_cast<char>(600 & 0xFF);
  n600[29] = static_cast<char>(600 >> 8);
  n600.insert(30, std::string(12 * 600, '\0'));
  n601[28] = static_cast<char>(601 & 0xFF);
  n601[29] = static_cast<char>(601 >> 8);
  const Case cases[] = {
      {"sound", good, OPEN_OK},
      {"layout mark 1", mark1, OPEN_LAYOUT},
      {"short header", good.substr(0, 25), OPEN_LAYOUT},
      {"600 records", n600, OPEN_OK},
      {"601 records", n601, OPEN_SYNC},
      {"records cut short", n600.substr(0, 30 + 12 * 300), OPEN_LAYOUT},
  };
  for (const Case &c : cases) {
    write_file(t.path("d.mor"), c.bytes);
    EXPECT_EQ(open_dictionary_raw(t.path("d.mor").c_str()), c.want) << c.what;
    close_dictionary();
  }
  EXPECT_EQ(open_dictionary_raw(t.path("missing.mor").c_str()), OPEN_MISSING);
}

// Damage is reported, never read past: over-long words, prefixes longer than
// the word before, a raw NUL as type code, an end of file inside an entry.
TEST(Reader, DamagedStreams) {
  TempDir t;
  std::string long_word = "0" + std::string(63, '1') + "0";   // 63 times "e"
  std::string ok_word = "0" + std::string(62, '1') + "0";     // 62 is the longest
  struct Case {
    const char *what;
    std::string nibbles;
    int first, second;  // results of the first two read_word calls
  };
  const Case cases[] = {
      {"62 characters", ok_word + "00100" + "0FFE", WORD_OK, WORD_END},
      {"63 characters", long_word, WORD_DAMAGED, 0},
      {"first prefix 3", "3120FFE", WORD_DAMAGED, 0},
      {"prefix beyond previous word", "0120" "00100" "310", WORD_OK, WORD_DAMAGED},
      {"raw NUL as type code", "01FFF00", WORD_DAMAGED, 0},
      {"end of file inside a word", "0112", WORD_DAMAGED, 0},
      {"end of file before the end marker", "", WORD_DAMAGED, 0},
  };
  g_rewriting = false;
  for (const Case &c : cases) {
    write_file(t.path("d.mor"), nibble_dictionary(c.nibbles));
    ASSERT_EQ(open_dictionary_raw(t.path("d.mor").c_str()), OPEN_OK);
    int r = read_word();
    EXPECT_EQ(r, c.first) << c.what;
    if (r == WORD_OK) {
      EXPECT_EQ(copy_trailer(), 0) << c.what;  // trailer 0 0, k = 1 with one nibble, f = 0
      EXPECT_EQ(read_word(), c.second) << c.what;
    }
    close_dictionary();
  }
}

TEST(Reader, TruncatedTrailerIsDamage) {
  TempDir t;
  // "es": prefix 0, e, s, type 1, then only two trailer nibbles.
  write_file(t.path("d.mor"), nibble_dictionary("012000"));
  ASSERT_EQ(open_dictionary_raw(t.path("d.mor").c_str()), OPEN_OK);
  ASSERT_EQ(read_word(), WORD_OK);
  g_rewriting = false;
  EXPECT_EQ(copy_trailer(), WORD_DAMAGED);
  close_dictionary();
}

TEST(IndexKey, ShortWordsUnderscoresAndContinuation) {
  std::array<BlockIndexEntry, 4> idx{};
  auto key = [](std::initializer_list<int> b) {
    std::array<uint8_t, 5> k{};
    size_t i = 0;
    for (int v : b) k[i++] = static_cast<uint8_t>(v);
    return k;
  };
  EXPECT_EQ(make_index_key(u8(stored("cat")), 0, idx.data()), key({'c', 'a', 't', 1, 0}));
  EXPECT_EQ(make_index_key(u8("co_op\x01"), 0, idx.data()), key({'c', 'o', 'o', 'p', 1}));
  EXPECT_EQ(make_index_key(u8(stored("McDonald")), 0, idx.data()), key({'m', 'c', 'd', 'o', 'n'}));

  idx[0].key = key({'i', 'n', 't', 'e', 'r'});
  idx[1].key = key({5, 'n', 'a', 'l', 1});  // a continuation entry is passed over
  EXPECT_EQ(make_index_key(u8(stored("interval")), 2, idx.data()), key({5, 'v', 'a', 'l', 1}));
  EXPECT_EQ(make_index_key(u8(stored("intern")), 2, idx.data()), key({5, 'n', 1, 0, 0}));
  EXPECT_EQ(make_index_key(u8(stored("intake")), 2, idx.data()), key({'i', 'n', 't', 'a', 'k'}));
  // The very first block has nothing before it.
  EXPECT_EQ(make_index_key(u8(stored("inter")), 0, idx.data()), key({'i', 'n', 't', 'e', 'r'}));
}

}  // namespace
