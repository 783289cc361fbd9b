// mortool: create from text, list, check (and the problems it finds), the
// learned-words listing.
#include <gtest/gtest.h>

#include "harness.h"
#include "wordmend.h"

namespace {

// Drives the mortool binary from end to end and compares its exit status and printed text with
// exact expectations. Each test works in its own scratch folder: it builds a dictionary or
// learned-words file from text lines, sometimes damages the bytes, then runs a mortool command on
// the result. One test instead writes its dictionary in this process through the library's global
// writer state.
bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

TEST(Mortool, CreateAndListEveryKindOfEntry) {
  Scratch s;
  make_dictionary(s,
                  "# a comment\n"
                  "zebra\n"
                  "cat rel=cats,catty list=018581\n"
                  "\n"
                  "NATO pay=9:12 x=34\n"
                  "McDonald user\n"
                  "walked user attr=8031 ext1=5 ext2=6 high=FFFF\n"
                  "co\\xEFperate\n"
                  "cat\n",
                  {"-c", "5"});
  // Seven word lines give six entries: the second "cat" is dropped and the first keeps its rel and
  // list. Order ignores case, so McDonald falls between co-operate and NATO. Byte EF is "o" (6F)
  // with the high bit set, listed as "-o".
  EXPECT_EQ(list_dictionary(s),
            "cat\t1\t-\tattr=0x0500 ext1=0x00000000 ext2=0x00000000 rel=cats,catty list=018581\n"
            "co-operate\t1\t-\tattr=0x0500 ext1=0x00000000 ext2=0x00000000\n"
            "McDonald\t8\tuser\tattr=0x0500 ext1=0x00000000 ext2=0x00000000\n"
            "NATO\t4\t-\tpay=9:12 x=34\n"
            "walked\t1\tuser\tattr=0x8031 ext1=0x00000005 ext2=0x00000006 high=0xFFFF\n"
            "zebra\t1\t-\tattr=0x0500 ext1=0x00000000 ext2=0x00000000\n");
  EXPECT_EQ(header_field(s, "update count"), 5);
  RunResult r = run_mortool(s, {"check", "lx51en.mor"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "lx51en.mor: ok, 6 entries (2 user-added), 1 blocks, update count 5\n");
}

TEST(Mortool, CreateRejectsBadFields) {
  Scratch s;
  // Payload kind 3 takes three hexadecimal digits, so "AB" is one short, and an entry holds at
  // most two related words.
  for (const char *line : {"cat pay=3:AB", "cat list=01", "cat f=1", "cat colour=red", "cat rel=a,b,c"}) {
    s.write("bad.txt", std::string(line) + "\n");
    RunResult r = run_mortool(s, {"create", "bad.txt", "x.mor"});
    EXPECT_EQ(r.status, 1) << line;
    EXPECT_TRUE(contains(r.err, "bad.txt:1: ")) << line << r.err;
  }
}

// Damage of each kind the check looks for is named, with a non-zero exit.
TEST(Mortool, CheckFindsStructuralProblems) {
  Scratch s;
  std::string source;
  // The two varying letters run from "aa" to "pj" (399 = 15 * 26 + 9), so the 400 words are
  // distinct and already in order.
  for (int i = 0; i < 400; i++) source += "inter" + std::string(1, static_cast<char>('a' + i / 26 % 26)) +
                                          std::string(1, static_cast<char>('a' + i % 26)) + "ward\n";
  make_dictionary(s, source);
  std::string good = s.read("lx51en.mor");
  long blocks = header_field(s, "block count");
  ASSERT_GT(blocks, 3);
  // The index follows the 256-byte blocks, with seven bytes per entry: a two-byte position, then a
  // five-byte key.
  size_t index_at = 256 * static_cast<size_t>(blocks);
  struct Case {
    const char *what;
    std::string bytes;
    const char *report;
  };
  std::string wrong_count = good, wrong_key = good, wrong_pos = good, no_ff = good.substr(0, good.size() - 1);
  wrong_count[24] = static_cast<char>(wrong_count[24] + 1);
  // Offset 3 within entry 2 is the second byte of its key.
  wrong_key[index_at + 7 * 2 + 3] ^= 0x01;
  // Positions count bits, so flipping 0x08 moves entry 1 by one whole byte.
  wrong_pos[index_at + 7 * 1] ^= 0x08;
  std::string extra = good + "x";
  const Case cases[] = {
      {"header block count", wrong_count, "header block count"},
      {"index key", wrong_key, "index entry 2 is"},
      {"index position", wrong_pos, "index entry 1 is"},
      {"missing 0xFF", no_ff, "does not end with three bytes 0xFF"},
      {"bytes after the index", extra, "bytes after the end of the block index"},
      {"truncated stream", good.substr(0, 500), "damaged"},
  };
  for (const Case &c : cases) {
    s.write("bad.mor", c.bytes);
    RunResult r = run_mortool(s, {"check", "bad.mor"});
    EXPECT_EQ(r.status, 1) << c.what << r.out;
    EXPECT_TRUE(contains(r.out, c.report)) << c.what << "\n" << r.out;
  }
}

// The writer itself keeps words in order; a file written out of order is
// made here with the library, and the check names the word.
TEST(Mortool, CheckFindsWordsOutOfOrder) {
  Scratch s;
  // The writer's globals outlive a test, so they are reset before the output is created.
  g_header = SpellHeader{};
  g_rewriting = false;
  std::string path = s.path("order.mor");
  ASSERT_TRUE(create_output(path.c_str(), '0'));
  // The trailing \x01 is the type code that ends a stored word. Only "apple" breaks the order,
  // since "dog" follows it correctly.
  for (const char *w : {"cat\x01", "apple\x01", "dog\x01"}) {
    write_word(reinterpret_cast<const uint8_t *>(w));
    write_new_trailer(WordAttributes{});
  }
  finish_output(path.c_str());
  RunResult r = run_mortool(s, {"check", "order.mor"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "\"apple\" is not in order after \"cat\"")) << r.out;
}

TEST(Mortool, LearnedWordsListing) {
  Scratch s;
  make_learned(s, "Lexavo\nwalked attr=8031 ext1=2\nhello type=8\n");
  RunResult r = run_mortool(s, {"usr", "lx51en.usr"});
  EXPECT_EQ(r.status, 0);
  // Records stay in file order, and attr 8031 is sign-extended to 32 bits because its top bit is
  // set.
  EXPECT_EQ(r.out,
            "Lexavo\t2\tattr=0x00000500 ext1=0x00000000 ext2=0x00000000\n"
            "walked\t1\tattr=0xFFFF8031 ext1=0x00000002 ext2=0x00000000\n"
            "hello\t8\tattr=0x00000500 ext1=0x00000000 ext2=0x00000000\n");
  std::string cut = s.read("lx51en.usr");
  // Losing four bytes leaves the last record, "hello", incomplete.
  s.write("cut.usr", cut.substr(0, cut.size() - 4));
  r = run_mortool(s, {"usr", "cut.usr"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "ends inside the record of \"hello\""));
}

TEST(Mortool, SampleDataIsSound) {
  Scratch s;
  RunResult r = run_program(MORTOOL_BIN, s.dir, {"check", SAMPLE_DICT}, "");
  EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
