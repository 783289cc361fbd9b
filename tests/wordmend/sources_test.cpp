// Word sources: the word-list tokenizer and its attributes, the suffix rules,
// the learned-words records.
#include <gtest/gtest.h>

#include <random>

#include "test_util.h"

namespace {

// One accepted word of a list with the values the tests compare. The text is turned back from the
// stored form by display_of, so a test can name words as they were typed.
struct ListWord {
  std::string text;  // display form
  int type;
  uint16_t attr;
  uint32_t ext1;
};

// Runs next_list_word over content placed in a temporary file, because the function under test
// reads from a FILE. The rewind between writing and reading brings the position back to the first
// byte. A negative result ends the loop.
std::vector<ListWord> tokenize(const std::string &content) {
  FILE *f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  std::vector<ListWord> out;
  StoredWord w{};
  WordAttributes a;
  int r;
  while ((r = next_list_word(f, w, a)) >= 0) {
    // A result that is not negative is the length of the stored form plus one, checked here for
    // the words of each test that goes through tokenize.
    EXPECT_EQ(r, stored_length(w.data()) + 1);
    out.push_back({display_of(w.data()), stored_type(w.data()), a.attr, a.ext1});
  }
  std::fclose(f);
  return out;
}

std::vector<std::string> texts(const std::vector<ListWord> &v) {
  std::vector<std::string> out;
  for (auto &w : v) out.push_back(w.text);
  return out;
}

// The apostrophe in O'Neil is accepted, while those in don't, rock'n'roll, ma'am' and Bob's cost
// the whole token: no part such as "don" or "Bob" comes out.
TEST(WordList, ApostropheRules) {
  EXPECT_EQ(texts(tokenize("don't O'Neil rock'n'roll ma'am' Bob's")), std::vector<std::string>{"O'Neil"});
}

// A character that spoils a token takes the rest of it along, so "3rd" does not leave "rd". Tokens
// need two characters, and a full stop counts: "x." passes where "a" does not. The content with a
// NUL inside needs its length of 23, since a plain literal would end at "four".
TEST(WordList, SpoiledAndShortTokensAreSkippedWhole) {
  struct Case {
    std::string content;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"-well 3rd well-known", {"well-known"}},
      {"a I ok", {"ok"}},
      {"e.g. U.S.A. x.", {"e.g.", "U.S.A.", "x."}},
      {"caf\xE9 na\xEFve fine", {"fine"}},
      {std::string("one\ttwo\rthree\nfour\0five", 23), {"one", "two", "three", "four", "five"}},
      {"over--lap ab'", {"over--lap"}},
      {"", {}},
      {"  \n\n\t ", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(texts(tokenize(c.content)), c.want) << c.content;
}

// The limit lies between 58 and 59 characters. A hyphen counts towards it and does not split the
// token: 30 + 1 + 28 makes 59, so joined59 is refused whole. The final "end" shows that reading
// goes on after the refusals.
TEST(WordList, WordsLongerThanTheBuffersAreRejected) {
  std::string w58(58, 'a'), w59(59, 'b'), w200(200, 'c');
  std::string joined59 = std::string(30, 'd') + "-" + std::string(28, 'd');  // 59 characters
  auto got = texts(tokenize(w58 + " " + w59 + " " + w200 + " " + joined59 + " end"));
  EXPECT_EQ(got, (std::vector<std::string>{w58, "end"}));
}

// Pairs of rows show where a rule applies: "walked" gives 0x0031 but "Walked" 0x0500, and "judge"
// gives 0x0503 but "bridge" 0x0500. A hyphen adds 0x0800 to attr and sets ext1 to 0x300, so
// "hyphen-ated" has 0x0031 + 0x0800 = 0x0831.
TEST(WordList, AttributesFromEndingsCaseAndHyphens) {
  struct Case {
    const char *word;
    int type;
    uint16_t attr;
    uint32_t ext1;
  };
  const Case cases[] = {
      {"walked", 1, 0x0031, 0},   {"walking", 1, 0x0009, 0}, {"likes", 1, 0x0700, 0},
      {"quickly", 1, 0x1000, 0},  {"tidy", 1, 0x0500, 0},    {"Paris", 2, 0x0700, 0},
      {"bridge", 1, 0x0500, 0},   {"dislike", 1, 0x0820, 0}, {"bike", 1, 0x0503, 0},
      {"well-known", 1, 0x0D00, 0x300}, {"NATO", 4, 0x0500, 0}, {"McDonalds", 8, 0x0700, 0},
      {"back", 1, 0x0503, 0},     {"talk", 1, 0x0503, 0},    {"assess", 1, 0x0305, 0},
      {"analyses", 1, 0x0305, 0}, {"fastest", 1, 0x08A0, 0}, {"simplify", 1, 0x0003, 0},
      {"describe", 1, 0x0003, 0}, {"believe", 1, 0x0003, 0}, {"include", 1, 0x0003, 0},
      {"attitude", 1, 0x0500, 0}, {"judge", 1, 0x0503, 0},   {"admire", 1, 0x0503, 0},
      {"affaire", 1, 0x0500, 0},  {"ed", 1, 0x0031, 0},      {"ude", 1, 0x0003, 0},
      {"Walked", 2, 0x0500, 0},   {"hyphen-ated", 1, 0x0831, 0x300},
  };
  for (const Case &c : cases) {
    auto got = tokenize(c.word);
    // ASSERT stops the test here, because the lines below index got[0], which an empty result does
    // not have.
    ASSERT_EQ(got.size(), 1u) << c.word;
    EXPECT_EQ(got[0].type, c.type) << c.word;
    EXPECT_EQ(got[0].attr, c.attr) << c.word;
    EXPECT_EQ(got[0].ext1, c.ext1) << c.word;
  }
}

// Records: word, NUL, type code, attr (32-bit), ext1, ext2.
std::string record(const std::string &word, uint8_t type, uint32_t attr, uint32_t ext1 = 0, uint32_t ext2 = 0) {
  std::string r = word;
  r.push_back('\0');
  r.push_back(static_cast<char>(type));
  // The low byte goes first, so 0x0500 becomes 00 05 00 00. With the type byte, 13 bytes follow
  // the NUL.
  for (uint32_t v : {attr, ext1, ext2})
    for (int i = 0; i < 4; i++) r.push_back(static_cast<char>(v >> (8 * i)));
  return r;
}

// Entry i of words and entry i of attrs come from the same record. The words are kept in stored
// form, type code included, to be compared with stored().
struct Learned {
  std::vector<std::string> words;
  std::vector<WordAttributes> attrs;
  bool truncated = false;
};

Learned read_records(const std::string &content) {
  FILE *f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  Learned out;
  StoredWord w{};
  WordAttributes a;
  int r;
  while ((r = next_learned_word(f, w, a, &out.truncated)) >= 0) {
    // A result of 0 or 1 stands for a record that was passed over. It must not end the loop,
    // because good records may follow.
    if (r <= 1) continue;
    out.words.push_back(std::string(reinterpret_cast<char *>(w.data())));
    out.attrs.push_back(a);
  }
  std::fclose(f);
  return out;
}

// Good records stand between refused ones on purpose. If a refused record were not consumed up to
// its last byte, the next word would start in the wrong place and the list of words would differ.
TEST(LearnedWords, RecordsAreSkippedButNeverMisaligned) {
  std::string content = record("good-", 1, 0x0500) + record("fine", 1, 0x0031, 7, 9) +
                        record("hello", 8, 0xFFFF8001) +           // type byte disagrees: the text decides
                        record("b4d", 1, 0x0500) +                 // a digit spoils the word
                        record("x", 1, 0x0500) +                   // too short
                        record("don't", 1, 0x0500) +               // apostrophe rules
                        record(std::string(59, 'q'), 1, 0x0500) +  // longer than the buffers
                        record("O'Neil", 8, 0x0500) + record("", 1, 0) + record("last", 1, 0x0700);
  Learned got = read_records(content);
  EXPECT_EQ(got.words, (std::vector<std::string>{stored("fine"), stored("hello"), stored("O'Neil"),
                                                 stored("last")}));
  EXPECT_FALSE(got.truncated);
  ASSERT_EQ(got.attrs.size(), 4u);
  EXPECT_EQ(got.attrs[0].attr, 0x0031);
  EXPECT_EQ(got.attrs[0].ext1, 7u);
  EXPECT_EQ(got.attrs[0].ext2, 9u);
  EXPECT_EQ(got.attrs[1].attr, 0x8001);  // attr high is not used
}

TEST(LearnedWords, FileEndingInsideARecord) {
  // The record of "cut" is 3 + 1 + 13 = 17 bytes long. Its first 9 are the word, the NUL, the type
  // and attr, so the file ends just before ext1. The second content ends before the NUL of its
  // word.
  std::string content = record("fine", 1, 0x0500) + record("cut", 1, 0x0500).substr(0, 9);
  Learned got = read_records(content);
  EXPECT_EQ(got.words, std::vector<std::string>{stored("fine")});
  EXPECT_TRUE(got.truncated);
  got = read_records(record("fine", 1, 0x0500) + "nonul");
  EXPECT_EQ(got.words, std::vector<std::string>{stored("fine")});
  EXPECT_TRUE(got.truncated);
}

TEST(LearnedWords, RecordBytesOfAnExtractedMixedCaseWord) {
  FILE *f = std::tmpfile();
  WordAttributes a;
  a.attr = 0x0500;
  ASSERT_TRUE(write_learned_record(f, "McDonald", 8, a));
  // With bit 15 set, the 16-bit value is written as 01 80 FF FF, its sign carried into the upper
  // half. The 0x0500 above gets zeros there.
  a.attr = 0x8001;
  a.ext1 = 0x01020304;
  ASSERT_TRUE(write_learned_record(f, "ab", 1, a));
  std::rewind(f);
  char buf[64];
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  // The lengths are given because the bytes contain NULs. The records take 8 + 14 = 22 and 2 + 14
  // = 16 bytes, and comparing with n also proves that nothing follows them.
  std::string want = std::string("\x4D\x63\x44\x6F\x6E\x61\x6C\x64\x00\x08\x00\x05", 12) + std::string(10, '\0') +
                     std::string("ab\0\x01\x01\x80\xFF\xFF\x04\x03\x02\x01\0\0\0\0", 16);
  EXPECT_EQ(std::string(buf, n), want);
}

}  // namespace

namespace {

// The buffered reader of the word sources against the per-file functions,
// over the same bytes: every result, stored form, attribute record and the
// truncation flag, in order.
struct Taken {
  int r;
  std::string stored;
  uint16_t attr;
  uint32_t ext1, ext2;
  bool truncated;
  bool operator==(const Taken &) const = default;
};

std::vector<Taken> read_all(const std::string &content, bool learned, bool buffered) {
  FILE *f = std::tmpfile();
  std::fwrite(content.data(), 1, content.size(), f);
  std::rewind(f);
  std::vector<Taken> out;
  // The reader is built in both modes, so the unbuffered run depends on its constructor leaving
  // the file position alone.
  SourceReader in(f);
  for (;;) {
    // Fresh variables for each call keep values of an earlier token from passing as results of
    // this one.
    StoredWord w{};
    WordAttributes a;
    bool truncated = false;
    int r = learned ? (buffered ? in.next_learned(w, a, &truncated) : next_learned_word(f, w, a, &truncated))
                    : (buffered ? in.next_list(w, a) : next_list_word(f, w, a));
    std::string text = r > 1 ? std::string(reinterpret_cast<const char *>(w.data())) : "";
    // The result is recorded before the test for the end, so both ways of reading must also stop
    // at the same point with the same negative code.
    out.push_back({r, text, a.attr, a.ext1, a.ext2, truncated});
    if (r < 0) break;
  }
  std::fclose(f);
  return out;
}

// Bytes a word source may hold: words of every case, marks in every place,
// separators, NULs, other bytes, and now and then a token longer than the
// reader's buffer, so that tokens and records straddle its refills.
std::string source_bytes(std::mt19937 &rng, size_t size) {
  static const std::string pieces[] = {"a", "B", "ed", "ing", "'", "-", ".", "'s", "O'", "Mc", "x", "Q", "3",
                                       "\xE9", "@", "_", " ", "\n", "\r\n", "\t", std::string(1, '\0')};
  std::string s;
  while (s.size() < size) {
    // One roll in 1000 gives a run of 40000 to 79999 equal letters, and 19 in 1000 give 50 to 69,
    // on both sides of the 58-character limit. Such runs may join their neighbours into longer
    // tokens. The result can exceed the wanted size.
    int roll = static_cast<int>(rng() % 1000);
    if (roll == 0)
      s.append(40000 + rng() % 40000, static_cast<char>('a' + rng() % 26));
    else if (roll < 20)
      s.append(50 + rng() % 20, 'k');
    else
      s.append(pieces[rng() % (sizeof pieces / sizeof *pieces)]);
  }
  return s;
}

TEST(SourceReader, GivesWhatTheFileFunctionsGive) {
  std::mt19937 rng(5);
  for (size_t size : {0u, 1u, 100u, 70000u, 300000u}) {
    for (int round = 0; round < 3; round++) {
      std::string bytes = source_bytes(rng, size);
      for (bool learned : {false, true}) {
        // A learned-words file cut anywhere, and one ending on a whole record.
        std::string content = learned && round == 2 ? bytes + std::string(1, '\0') + std::string(13, '\x01') : bytes;
        EXPECT_EQ(read_all(content, learned, true), read_all(content, learned, false))
            << "size " << size << " round " << round << (learned ? " learned" : " list");
      }
    }
  }
}

}  // namespace

namespace {

// A record and a token at every position around the end of the reader's
// first buffer: a long rejected word first pushes them there.
TEST(SourceReader, RecordsAndTokensAcrossTheBufferEnd) {
  const size_t cap = SourceReader::CAPACITY;
  // The rejected record takes junk + 14 bytes, so "hello" starts exactly at the buffer's end when
  // junk is cap - 14. The three records add 19 + 20 + 19 = 58 bytes: at cap - 80 they end 8 bytes
  // before the buffer's end, and each later round moves them on by one.
  for (size_t junk = cap - 80; junk <= cap + 2; junk++) {
    std::string rec = std::string(junk, 'j') + '\0' + std::string(13, '\x02');
    for (const char *w : {"hello", "O'Neil", "well-"}) rec += record(w, 1, 0x0031, 7, 9);
    EXPECT_EQ(read_all(rec, true, true), read_all(rec, true, false)) << "learned, junk " << junk;
    // The text after the junk puts a CR LF pair, a double space, a tab, an apostrophe and hyphens
    // at either end of a token across the same boundary.
    std::string list = std::string(junk, 'j') + " hello\r\nWorld's  ab\tcd- -x end";
    EXPECT_EQ(read_all(list, false, true), read_all(list, false, false)) << "list, junk " << junk;
  }
}

}  // namespace
