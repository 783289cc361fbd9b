// The compiled dictionary's layout: the header codec, the two-rule example
// byte for byte, the empty dictionary and the first-byte index.
#include "fixture.h"

using Dict = PipelineTest;

// Each field gets a value whose bytes differ from its neighbours', so a swapped pair, a wrong
// width or a shifted offset shows up in the encoded bytes.
TEST(DictHeaderCodec, FieldsSitAtTheirOffsets) {
  DictHeader h;
  // The sixteen bytes run from 0xA0 to 0xAF; seeing 0xAF at offset 15 proves that the whole array
  // is written, right up to the signature at 16.
  for (int i = 0; i < 16; ++i) h.reserved[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xA0 + i);
  std::strcpy(h.signature.data(), "SIG");
  std::strcpy(h.notice.data(), "NOTICE");
  h.revision = 0x0102;
  h.pool_last = 0x0304;
  h.plain_start = 0x0506;
  h.na = 0x0708;
  h.nb = 0x090A;
  h.rules = 0x0B0C;
  h.tokens = 0x0D0E;
  h.class_names_offset = 248;
  h.advice_offset = 0x11121314;
  h.pool_offset = 0x21222324;
  h.class_table_offset = 0x31323334;
  h.first_byte_index_offset = 0x41424344;
  h.table_a_offset = 0x51525354;
  h.table_b_offset = 0x61626364;
  h.records_offset = 0x71727374;
  h.token_index_offset = 0x01020304;
  h.tail_offset = 0x0A0B0C0D;
  std::string b(kDictHeaderSize, '\0');
  dict_header_encode(h, reinterpret_cast<std::uint8_t *>(b.data()));
  EXPECT_EQ(static_cast<unsigned char>(b[15]), 0xAFu);
  EXPECT_EQ(b.substr(16, 4), std::string("SIG\0", 4));
  EXPECT_EQ(b.substr(48, 7), std::string("NOTICE\0", 7));
  const std::pair<std::size_t, std::uint32_t> u16s[] = {
      {192, 0x0102}, {194, 0x0304}, {196, 0x0506}, {198, 0x0708}, {200, 0x090A}, {202, 0x0B0C}, {204, 0x0D0E}};
  for (auto [off, v] : u16s) EXPECT_EQ(u16_at(b, off), v) << off;
  const std::pair<std::size_t, std::uint32_t> u32s[] = {
      {206, 248},        {210, 0x11121314}, {214, 0x21222324}, {218, 0x31323334}, {222, 0x41424344},
      {226, 0x51525354}, {230, 0x61626364}, {234, 0x71727374}, {238, 0x01020304}, {242, 0x0A0B0C0D}};
  for (auto [off, v] : u32s) EXPECT_EQ(u32_at(b, off), v) << off;

  DictHeader back;
  // DictHeader is not compared field by field: encoding the decoded copy again and comparing the
  // bytes covers all the fields at once.
  dict_header_decode(reinterpret_cast<const std::uint8_t *>(b.data()), back);
  std::string again(kDictHeaderSize, '\0');
  dict_header_encode(back, reinterpret_cast<std::uint8_t *>(again.data()));
  EXPECT_EQ(again, b);
}

// The example of two rules of class '5' ("Style"): every offset and field.
TEST_F(Dict, TwoRuleExampleByteForByte) {
  // work_file keeps the order given, so the rules must already be sorted: "a a" becomes record 1
  // and "the the" record 2.
  std::string text = work_file({{'5', "Style"}}, {{"a a", '5', 0x77, "Repeated article."},
                                                 {"the the", '5', 0x77, "Repeated word."}});
  ASSERT_EQ(compile_text(text, "ex.rul"), 0);
  std::string d = read_file(path("ex.rul"));
  ASSERT_EQ(d.size(), 1219u);

  // Header.
  EXPECT_EQ(std::string(d.data() + 16), "LXV:V5.10:QLN:std:i86:ANSI:");
  EXPECT_EQ(std::string(d.data() + 48), std::string(kDictNotice));
  EXPECT_EQ(d.substr(0, 16), std::string(16, '\0'));  // made from nothing
  // SetUp clears g_dict_header, and a compile raises the revision by one, so the first result
  // carries 1.
  EXPECT_EQ(u16_at(d, 192), 1);     // revision
  EXPECT_EQ(u16_at(d, 194), 6);     // pool_last
  EXPECT_EQ(u16_at(d, 196), 1);     // plain_start
  EXPECT_EQ(u16_at(d, 198), 2);     // NA
  EXPECT_EQ(u16_at(d, 200), 0);     // NB
  EXPECT_EQ(u16_at(d, 202), 2);     // R
  EXPECT_EQ(u16_at(d, 204), 2);     // T
  // Each offset is the previous one plus that section's size: 248 + 6 = 254 for the names, 254 +
  // 18 + 15 + 1 = 288 for the advice and its NUL, 288 + 7 + 10 = 305 for the pool and padding,
  // then 80 * 4, 256 * 2, 4 * 4, 2 * 4, 5 * 10 and 4 * 2 bytes. With an empty tail the last
  // offset, 1219, equals the file size.
  const std::pair<std::size_t, std::uint32_t> offsets[] = {
      {206, 248}, {210, 254}, {214, 288}, {218, 305}, {222, 625},
      {226, 1137}, {230, 1153}, {234, 1161}, {238, 1211}, {242, 1219}};
  for (auto [off, v] : offsets) EXPECT_EQ(u32_at(d, off), v) << "header field at " << off;
  EXPECT_EQ(d.substr(246, 2), std::string(2, '\0'));

  // Texts.
  EXPECT_EQ(d.substr(248, 6), "Style\n");
  EXPECT_EQ(d.substr(254, 18), "Repeated article.\n");
  EXPECT_EQ(d.substr(272, 15), "Repeated word.\n");
  EXPECT_EQ(d[287], '\0');

  // Pool and its padding.
  EXPECT_EQ(d.substr(288, 7), std::string(" a\0the\0", 7));
  EXPECT_EQ(d.substr(295, 10), std::string(10, '\0'));

  // Class table: only class 5.
  for (int k = 0; k < 80; ++k)
    EXPECT_EQ(u32_at(d, 305 + 4 * static_cast<std::size_t>(k)), k == 5 ? 248u : 0u) << "class " << k;
  // First-byte index: all zero, NB is 0.
  EXPECT_EQ(d.substr(625, 512), std::string(512, '\0'));

  // Table A: reserved slot, {1, 1}, {3, 2}, reserved slot.
  const std::uint16_t table_a[] = {0, 0, 1, 1, 3, 2, 0, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(u16_at(d, 1137 + 2 * static_cast<std::size_t>(i)), table_a[i]) << i;
  // Table B: its two reserved slots.
  EXPECT_EQ(d.substr(1153, 8), std::string(8, '\0'));

  // Records: slot 0 reserved, then the two rules, then two reserved slots.
  EXPECT_EQ(d.substr(1161, 10), std::string(10, '\0'));
  struct Rec { std::uint16_t more; std::uint32_t advice; int count; char cls; unsigned flags; };
  // The advice values are file offsets, not offsets within the advice text. The count includes the
  // key, so both rules have 2 tokens, and it is negative because each rule is the last of its
  // group.
  const Rec recs[] = {{1, 254, -2, '5', 0x77}, {2, 272, -2, '5', 0x77}};
  for (int i = 0; i < 2; ++i) {
    std::size_t at = 1161 + 10 * static_cast<std::size_t>(i + 1);
    EXPECT_EQ(u16_at(d, at), recs[i].more);
    EXPECT_EQ(u32_at(d, at + 2), recs[i].advice);
    // Whether plain char is signed depends on the platform; without the cast, -2 could read as
    // 254.
    EXPECT_EQ(static_cast<signed char>(d[at + 6]), recs[i].count);
    EXPECT_EQ(d[at + 7], recs[i].cls);
    EXPECT_EQ(static_cast<unsigned char>(d[at + 8]), recs[i].flags);
  }
  EXPECT_EQ(d.substr(1191, 20), std::string(20, '\0'));

  // Token index: 0, then "a" (1) and "the" (3), then the reserved slot.
  const std::uint16_t index[] = {0, 1, 3, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(u16_at(d, 1211 + 2 * static_cast<std::size_t>(i)), index[i]);

  std::string problem, summary;
  EXPECT_EQ(dict_check(path("ex.rul").c_str(), problem, summary), 0) << problem;

  // And the builder reads it back.
  ASSERT_EQ(build("ex.rul"), 0);
  EXPECT_EQ(work_lines(read_file(path("work.l5t"))),
            (std::vector<std::string>{"C5\\Style", "a a\\5-=+isf\\Repeated article.",
                                      "the the\\5-=+isf\\Repeated word."}));
  EXPECT_EQ(read_file(path("side.l5t")), "");
}

TEST_F(Dict, ClassLinesOnlyGiveAnEmptyDictionary) {
  ASSERT_EQ(compile_text(work_file({{'0', "Ignored"}, {'L', "Wordy"}}, {}), "empty.rul"), 0);
  std::string d = read_file(path("empty.rul"));
  // The names take 8 + 6 bytes, so the advice starts at 248 + 14 = 262 and the pool at 263.
  std::uint32_t advice = u32_at(d, 210), pool = u32_at(d, 214);
  EXPECT_EQ(d.substr(248, advice - 248), "Ignored\nWordy\n");
  EXPECT_EQ(pool, advice + 1);            // just the NUL after the class names
  EXPECT_EQ(d[advice], '\0');
  EXPECT_EQ(u16_at(d, 194), 0);           // pool of the single space
  EXPECT_EQ(d[pool], ' ');
  for (std::size_t off : {198u, 200u, 202u, 204u}) EXPECT_EQ(u16_at(d, off), 0) << off;
  // Reserved slots: 2 per table, 3 records, 2 token-index slots.
  std::uint32_t a = u32_at(d, 226), b = u32_at(d, 230), r = u32_at(d, 234), t = u32_at(d, 238);
  EXPECT_EQ(b - a, 8u);
  EXPECT_EQ(r - b, 8u);
  EXPECT_EQ(t - r, 30u);
  EXPECT_EQ(u32_at(d, 242) - t, 4u);
  // The one-byte pool is followed by the same ten bytes of padding as in a filled dictionary.
  EXPECT_EQ(u32_at(d, 218 + 0), pool + 1 + 10);
  // The class table is indexed by the class character minus '0', so 'L' is entry 28; its name
  // starts 8 bytes in, after "Ignored\n".
  EXPECT_EQ(u32_at(d, u32_at(d, 218) + 4 * ('L' - '0')), 248u + 8u);

  ASSERT_EQ(build("empty.rul"), 0);
  EXPECT_EQ(work_lines(read_file(path("work.l5t"))), (std::vector<std::string>{"C0\\Ignored", "CL\\Wordy"}));
}

TEST_F(Dict, FirstByteIndexOverTableB) {
  // Table-B keys starting with '#' and '@' only (and a plain group in A).
  std::vector<RuleLine> rules = {
      {"#x one", 'L', 0x77, "a"}, {"#y two", 'L', 0x77, "b"}, {"@{ three", 'L', 0x77, "c"},
      {"@} four", 'L', 0x77, "d"}, {"plain five", 'L', 0x77, "e"}};
  ASSERT_EQ(compile_text(work_file({}, rules), "fb.rul"), 0);
  std::string d = read_file(path("fb.rul"));
  ASSERT_EQ(u16_at(d, 198), 1);  // NA
  ASSERT_EQ(u16_at(d, 200), 4);  // NB
  std::uint32_t fbi = u32_at(d, 222);
  auto entry = [&](unsigned c) { return u16_at(d, fbi + 2 * c); };
  EXPECT_EQ(entry(0), 0);
  // An entry names the first table-B group whose key starts with byte c or a higher one: '#'
  // (0x23) gives 1 and '@' (0x40) gives 3.
  for (unsigned c = 1; c <= 0x23; ++c) EXPECT_EQ(entry(c), 1) << c;
  for (unsigned c = 0x24; c <= 0x40; ++c) EXPECT_EQ(entry(c), 3) << c;
  // No key starts above '@', so these entries stay at the last group, 4, rather than running on to
  // 5.
  for (unsigned c = 0x41; c <= 255; ++c) EXPECT_EQ(entry(c), 4) << c;
  std::string problem, summary;
  EXPECT_EQ(dict_check(path("fb.rul").c_str(), problem, summary), 0) << problem;
}
