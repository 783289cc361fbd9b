// The rewrite: word store and sort, the writer's blocks and index, the
// finishing, and the trailer copier.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>

#include "test_util.h"

namespace {

std::vector<std::string> sorted_store_texts() {
  std::vector<std::string> out;
  for (NewWordNode *n = sorted_words(); n; n = n->list_link)
    out.emplace_back(reinterpret_cast<const char *>(node_text(n)));
  return out;
}

void store(const std::string &text, uint16_t attr = 0x0500) {
  std::string s = stored(text);
  WordAttributes a;
  a.attr = attr;
  store_word(u8(s), static_cast<int>(s.size()), a);
}

TEST(WordStore, DropsDuplicatesKeepsCaseVariants) {
  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  for (const char *w : {"us", "US", "Us", "us", "cat", "cat", "McDonald", "McDONALD", "McDonald"}) store(w);
  EXPECT_EQ(stored_word_count(), 6);
  sort_store();
  std::vector<std::string> want = {stored("cat"), stored("McDONALD"), stored("McDonald"),
                                   stored("US"), stored("Us"), stored("us")};
  EXPECT_EQ(sorted_store_texts(), want);
  clear_store();
}

// Words outside the plain set (a digit, '%', '+', '_') move the store to its
// ordered form; duplicates are dropped there too, before and after the move.
TEST(WordStore, DropsDuplicatesOnceAWordIsNotPlain) {
  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  for (const char *w : {"cat", "cat", "b2b", "cat", "b2b", "a+b", "McDonald", "a+b", "McDonald", "zoo_k",
                        "zoo_k", "US", "us", "US"})
    store(w);
  EXPECT_EQ(stored_word_count(), 7);
  sort_store();
  std::vector<std::string> got = sorted_store_texts();
  std::vector<std::string> unique = got;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(got.size(), 7u);
  clear_store();
}

// Duplicates are found as words are stored, or (when the store has been
// told that the words to come cannot fill it) only when they are sorted;
// either way the first copy stays, with its attributes.
TEST(WordStore, FirstCopyOfADuplicateStaysInBothWays) {
  for (bool told : {false, true}) {
    set_store_capacity(DEFAULT_STORE_BLOCKS);
    clear_store();
    if (told) store_expect(10, 100);
    store("walked", 0x0031);
    store("Paris", 0x0700);
    store("walked", 0x0500);  // a later copy: dropped
    store("WALKED", 0x0100);  // another word
    store("Paris", 0x0001);
    EXPECT_EQ(stored_word_count(), 3) << told;
    sort_store();
    std::vector<std::pair<std::string, int32_t>> got;
    for (NewWordNode *n = sorted_words(); n; n = n->list_link)
      got.emplace_back(reinterpret_cast<const char *>(node_text(n)), n->attr);
    std::vector<std::pair<std::string, int32_t>> want = {
        {stored("Paris"), 0x0700}, {stored("WALKED"), 0x0100}, {stored("walked"), 0x0031}};
    EXPECT_EQ(got, want) << told;
    // Words stored after a sort are still checked against the others.
    store("walked", 0x0777);
    store("zebra", 0x0500);
    EXPECT_EQ(stored_word_count(), 4) << told;
    clear_store();
  }
}

TEST(WordStore, SortMatchesDictionaryOrderAcrossLengthsAndLetters) {
  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  std::mt19937 rng(7);
  std::vector<std::string> words;
  for (int i = 0; i < 3000; i++) {
    int len = 2 + static_cast<int>(rng() % 14);
    std::string w;
    for (int k = 0; k < len; k++) w.push_back(static_cast<char>('a' + rng() % 26));
    if (rng() % 5 == 0) w[0] = static_cast<char>(w[0] - 32);
    if (rng() % 7 == 0 && len > 3) w[2] = '-';
    words.push_back(w);
    store(w);
  }
  sort_store();
  std::vector<std::string> got = sorted_store_texts();
  EXPECT_EQ(static_cast<long>(got.size()), stored_word_count());
  for (size_t i = 1; i < got.size(); i++) {
    int r = compare_words(u8(got[i - 1]), u8(got[i]));
    if (r == 0) r = compare_case(u8(got[i - 1]), u8(got[i]));
    ASSERT_LT(r, 0) << i;
  }
  clear_store();
}

TEST(WordStore, AttributesAreSignExtended) {
  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  store("walked", 0x8031);
  sort_store();
  ASSERT_NE(sorted_words(), nullptr);
  EXPECT_EQ(sorted_words()->attr, static_cast<int32_t>(0xFFFF8031));
  EXPECT_EQ(sorted_words()->block_start, 1);
  clear_store();
}

// Reads a finished dictionary back and checks every block's index entry
// against the entries themselves.
struct IndexStats {
  int blocks = 0, low_nibble = 0, continuation = 0, shared_more_than_5 = 0;
};

IndexStats verify_index(const std::string &path, const std::vector<std::string> &words) {
  IndexStats st;
  std::string file = read_file(path);
  EXPECT_EQ(open_dictionary_raw(path.c_str()), OPEN_OK);
  int blocks = g_header.block_count;
  st.blocks = blocks;
  EXPECT_EQ(file.size(), 263u * static_cast<size_t>(blocks) + 3);
  std::vector<BlockIndexEntry> expect(static_cast<size_t>(blocks) + 1);
  int last = -1;
  size_t i = 0;
  StoredWord prev{};
  g_rewriting = false;
  while (read_word() == WORD_OK) {
    EXPECT_EQ(std::string(reinterpret_cast<char *>(g_dict.word.data())), words[i]);
    int block = static_cast<int>(g_dict.entry_offset / 256);
    if (block > last) {
      EXPECT_LE(g_dict.prefix, 5) << "block " << block;
      int shared = 0;
      while (prev[static_cast<size_t>(shared)] == g_dict.word[static_cast<size_t>(shared)] &&
             g_dict.word[static_cast<size_t>(shared)] > 8)
        shared++;
      if (shared > 5) st.shared_more_than_5++;
      BlockIndexEntry &e = expect[static_cast<size_t>(block)];
      e.position = static_cast<uint16_t>((g_dict.entry_offset % 256) * 8 + (g_dict.entry_low ? 4 : 0));
      e.key = make_index_key(g_dict.word.data(), block, expect.data());
      last = block;
    }
    prev = g_dict.word;
    EXPECT_GE(copy_trailer(), 0);
    i++;
  }
  close_dictionary();
  EXPECT_EQ(i, words.size());
  for (int b = 0; b < blocks; b++) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(file.data()) + 256 * blocks + 7 * b;
    uint16_t pos = static_cast<uint16_t>(p[0] | p[1] << 8);
    EXPECT_EQ(pos, expect[static_cast<size_t>(b)].position) << "block " << b;
    EXPECT_EQ(std::memcmp(p + 2, expect[static_cast<size_t>(b)].key.data(), 5), 0) << "block " << b;
    if (pos % 8 == 4) st.low_nibble++;
    if (p[2] == 5) st.continuation++;
  }
  return st;
}

TEST(Writer, BlockIndexOverManyBlocks) {
  TempDir t;
  // Long words sharing their first five characters (and more) force
  // continuation keys and limited prefix counts at block starts.
  std::vector<std::string> words;
  for (char a = 'a'; a <= 'z'; a++)
    for (char b = 'a'; b <= 'z'; b++) words.push_back(stored(std::string("interstellar") + a + b));
  ASSERT_TRUE(write_dictionary(t.path("d.mor"), words));
  IndexStats st = verify_index(t.path("d.mor"), words);
  EXPECT_GT(st.blocks, 20);
  EXPECT_GT(st.low_nibble, 0);
  EXPECT_GT(st.continuation, 0);
  EXPECT_GT(st.shared_more_than_5, 0);  // the first entry of a block shared more than 5 but wrote 5
}

TEST(Writer, LastByteCompletingABlockAddsAZeroBlock) {
  TempDir t;
  // The end (nibble 0 and three markers) is five bytes; with the stream at
  // in-block offset 250 the byte after them completes block 0.
  for (int start : {249, 250}) {
    g_header = SpellHeader{};
    ASSERT_TRUE(create_output(t.path("d.mor").c_str(), '0'));
    while (g_out.in_block < start) write_byte(0);
    finish_output(t.path("d.mor").c_str());
    int want_blocks = start == 250 ? 2 : 1;
    EXPECT_EQ(g_header.block_count, want_blocks) << start;
    std::string f = read_file(t.path("d.mor"));
    ASSERT_EQ(f.size(), 263u * static_cast<size_t>(want_blocks) + 3) << start;
    EXPECT_EQ(f.substr(static_cast<size_t>(start), 6), std::string("\x0F\xFE\xFF\xEF\xFE\x00", 6));
    if (want_blocks == 2) {
      EXPECT_EQ(f.substr(256, 256), std::string(256, '\0'));
    }
  }
}

TEST(Writer, SymbolsUseTheWritersExceptions) {
  TempDir t;
  g_header = SpellHeader{};
  ASSERT_TRUE(create_output(t.path("d.mor").c_str(), '0'));
  // c goes raw, "@" (the value of the end marker) goes raw, a marked t has
  // its own code, and a capital without a code goes raw.
  for (uint8_t ch : {uint8_t('c'), uint8_t('@'), uint8_t(0xF4), uint8_t('Q'), uint8_t('e')}) write_symbol(ch);
  write_nibble(0);
  std::fflush(g_out.file);
  std::string f = read_file(t.path("d.mor"));
  EXPECT_EQ(f.substr(30), std::string("\xFF\xF6\x3F\xFF\x40\xF7\xFF\xF5\x11", 9));
  finish_output(t.path("d.mor").c_str());
}

// An old entry with related words (one with a prefix count of 3), another
// payload kind and a byte list is copied with the related words written from
// prefix 0 and everything else unchanged.
TEST(TrailerCopy, RelatedWordsComeOutWithPrefixZero) {
  TempDir t;
  // cat; trailer 0 0, k 3 with "ABC", f = 2 | 8; related "cats" (prefix 3,
  // "s") and "catty" (prefix 0, c a t t y); byte list 01 85 12 90 81.
  std::string nibbles = std::string("0FFF63480") + "00" + "3ABC" + "A" + "3" "20" +
                        "0FFF63488E60" + "01" "85" "12" "90" "81" + "0FFEFFEFFE";
  write_file(t.path("in.mor"), nibble_dictionary(nibbles));
  ASSERT_EQ(open_dictionary_raw(t.path("in.mor").c_str()), OPEN_OK);
  g_header = SpellHeader{};
  g_rewriting = true;
  ASSERT_TRUE(create_output(t.path("out.mor").c_str(), '0'));
  ASSERT_EQ(read_word(), WORD_OK);
  write_word(g_dict.word.data());
  ASSERT_EQ(copy_trailer(), 2);
  EXPECT_STREQ(reinterpret_cast<char *>(g_dict.word.data()), "cat\x01");  // main word put back
  EXPECT_STREQ(reinterpret_cast<char *>(g_trailer.related[0].data()), "cats\x01");
  EXPECT_STREQ(reinterpret_cast<char *>(g_trailer.related[1].data()), "catty\x01");
  EXPECT_EQ(g_trailer.byte_list, (std::vector<uint8_t>{0x01, 0x85, 0x12, 0x90, 0x81}));
  EXPECT_EQ(read_word(), WORD_END);
  close_dictionary();
  finish_output(t.path("out.mor").c_str());
  g_rewriting = false;

  std::string want = nibble_dictionary(std::string("0FFF63480") + "00" + "3ABC" + "A" +
                                       "0FFF634820" + "0FFF63488E60" + "01851290810FFEFFEFFE");
  std::string got = read_file(t.path("out.mor"));
  EXPECT_EQ(got.substr(30, want.size() - 30), want.substr(30));
}

}  // namespace

namespace {

// A random dictionary stream, nibble by nibble: words that share prefixes,
// prefix counts up to (never past) what the word before allows, symbols in
// the writer's code or in another one, every trailer kind, related words
// with prefix counts and odd codes, byte lists short and long.
struct RandomStream {
  std::mt19937 rng;
  std::string nibs;  // hexadecimal digits
  explicit RandomStream(unsigned seed) : rng(seed) {}
  int below(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  void nib(int n) { nibs.push_back("0123456789ABCDEF"[n & 15]); }
  void byte(int b) {
    nib(b >> 4);
    nib(b);
  }
  void symbol(uint8_t ch) {
    // The table code, when the byte has one, or the raw escape; c also as E F.
    for (int row = 0; row < 4; row++)
      for (int x = 0; x < 16; x++)
        if (SYMBOL_CODE[row][x] == ch && ch != SYM_LEAD && ch != SYM_END && below(5)) {
          if (row == ROW_E) nib(14);
          if (row == ROW_F) nib(15);
          if (row == ROW_FF) {
            nib(15);
            nib(15);
          }
          nib(x);
          return;
        }
    nib(15);
    nib(15);
    nib(15);
    byte(ch);
  }
  // A word: letters from a small set (so that prefixes are shared), now and
  // then "_", a digit, a marked letter or a byte without a code.
  std::string word(const std::string &before) {
    static const char letters[] = "aabcdeeo_";
    // Some leading characters of the word before (never its type code).
    size_t chars = before.empty() ? 0 : before.size() - 1;
    std::string w = before.substr(0, static_cast<size_t>(below(static_cast<int>(chars) + 1)));
    int len = static_cast<int>(w.size()) + 1 + below(6);
    while (static_cast<int>(w.size()) < len) {
      int roll = below(40);
      w.push_back(roll == 0 ? '7' : roll == 1 ? static_cast<char>(0xE5) : roll == 2 ? 'Q' : letters[below(9)]);
    }
    if (w.size() > 40) w.resize(40);
    static const uint8_t types[] = {1, 1, 1, 2, 4, 8};
    w.push_back(static_cast<char>(types[below(6)]));
    return w;
  }
  // An entry with prefix count p against the word decoded before (prev).
  void entry(const std::string &w, const std::string &prev) {
    size_t common = 0;
    while (common + 1 < prev.size() && common + 1 < w.size() && prev[common] == w[common]) common++;
    int p = below(static_cast<int>(std::min<size_t>(common, 15)) + 1);
    if (below(3)) p = static_cast<int>(std::min<size_t>(common, 15));
    nib(p);
    for (size_t i = static_cast<size_t>(p); i < w.size(); i++) symbol(static_cast<uint8_t>(w[i]));
  }
  void trailer(const std::string &main) {
    nib(below(4) ? 0 : below(16));
    nib(below(4) ? 0 : below(16));
    int k = below(3) ? 0 : below(16);
    nib(k);
    int payload = k == 0 ? 24 : k <= 3 ? k : 2;
    for (int i = 0; i < payload; i++) nib(below(16));
    int f = below(8) | (below(6) ? 0 : 8);
    nib(f);
    int related = (f & 7) == 0 || (f & 7) == 7 ? 0 : (f & 7) == 2 ? 2 : 1;
    std::string before = main;
    for (int r = 0; r < related; r++) {
      std::string rw = word(below(2) ? before : "");
      if (below(2)) {
        nib(0);
        for (char c : rw) symbol(static_cast<uint8_t>(c));
      } else {
        entry(rw, before);
      }
      before = rw;
    }
    if (f & 8) {
      int plain = below(30) ? below(8) : 3000 + below(3000);
      for (int i = 0; i < plain; i++) byte(below(128));
      byte(0x80 | below(128));
      byte(0x80 | below(128));
    }
  }
  std::string dictionary(int entries) {
    std::string prev;
    for (int e = 0; e < entries; e++) {
      std::string w = word(prev);
      entry(w, prev);
      trailer(w);
      prev = w;
    }
    nibs += "0FFEFFEFFE";
    std::string f = nibble_dictionary(nibs);
    return f + std::string(256 - (f.size() % 256), '\0') + std::string(7, '\0') + "\xFF\xFF\xFF";
  }
};

// One rewrite of in.mor with the given new words; the new file's bytes.
std::string rewrite_with(const TempDir &t, const std::vector<std::string> &words, bool fast) {
  EXPECT_EQ(open_dictionary_raw(t.path("in.mor").c_str()), OPEN_OK);
  g_header = SpellHeader{};
  g_rewriting = true;
  g_added = 0;
  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  EXPECT_TRUE(create_output(t.path("out.mor").c_str(), '0'));
  for (const std::string &w : words) store(w);
  sort_store();
  set_fast_reading(fast);
  std::fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  merge_pass();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  set_fast_reading(true);
  release_store();
  close_dictionary();
  finish_output(t.path("out.mor").c_str());
  g_rewriting = false;
  return read_file(t.path("out.mor")) + "|" + std::to_string(g_added);
}

TEST(MergePass, FastReaderWritesWhatTheFileReaderWrites) {
  for (unsigned seed = 1; seed <= 80; seed++) {
    TempDir t;
    RandomStream rs(seed);
    write_file(t.path("in.mor"), rs.dictionary(seed % 10 == 0 ? 2500 : 1 + rs.below(60)));
    std::vector<std::string> words;
    for (int i = rs.below(40); i > 0; i--) {
      std::string w;
      for (int k = 2 + rs.below(6); k > 0; k--) w.push_back("aabcdeeo"[rs.below(8)]);
      if (rs.below(4) == 0) w[0] = static_cast<char>(w[0] - 32);
      words.push_back(w);
    }
    std::string fast = rewrite_with(t, words, true);
    std::string slow = rewrite_with(t, words, false);
    ASSERT_EQ(fast.size(), slow.size()) << "seed " << seed;
    EXPECT_TRUE(fast == slow) << "seed " << seed;
  }
}

}  // namespace
