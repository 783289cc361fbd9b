// Golden runs over dictionaries written here nibble by nibble instead of by
// mortool, so that they hold what the writer never produces: prefix counts
// that are smaller than they could be, cut to 5 at every block start of the
// input, or reaching past a "_"; symbols in codes the writer does not use (c
// as E F, raw escapes of bytes that have a code, a raw type code); related
// words with prefix counts and odd codes; an entry whose byte list is longer
// than any read buffer; damage deep inside the stream; and a run that stops
// at the block limit after thousands of words.  A second fixture of long
// shared prefixes puts old entries with prefix counts above 5 at the start
// of output blocks and moves entries that started input blocks into the
// middle of one.  The expected values are FNV-1a hashes of the status,
// everything printed, the files left behind and whether "MASTER.TMP" is
// still there, taken from wordmend before its merge pass copied old entries
// instead of re-encoding them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "harness.h"
#include "support/rng.h"
#include "wordmend.h"

namespace {

uint64_t fnv1a(const std::string &bytes, uint64_t h = 0xCBF29CE484222325ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// Every random draw is its own statement, so that the order of the draws
// never depends on the compiler's order of evaluation.

// Letters from stems that share many characters, sometimes with "_".
std::string stem_letters(Rng &r) {
  static const char *stems[] = {"inter",     "internal", "internation", "counter", "countersig",
                                "over",      "overstat", "under",       "undersea", "re",
                                "pre",       "con",      "com",         "co_op",    "c"};
  static const char alphabet[] = "etaoinshrdlucmfwypvbgkqjxz";
  std::string w;
  if (r.below(3)) w = stems[r.below(15)];
  int len = 2 + r.below(10);
  while (static_cast<int>(w.size()) < len) {
    int range = r.below(4) ? 10 : 26;
    w.push_back(alphabet[r.below(range)]);
  }
  return w;
}

// A word as a user types it.
std::string typed(Rng &r) {
  std::string w = stem_letters(r);
  w.erase(std::remove(w.begin(), w.end(), '_'), w.end());
  if (w.size() < 2) w += "ab";
  int kind = r.below(100);
  if (kind < 12) {
    w[0] = static_cast<char>(w[0] - 32);
  } else if (kind < 16) {
    for (char &c : w) c = static_cast<char>(c - 32);
  } else if (kind < 22) {
    for (size_t i = 0; i < w.size(); i += 2) w[i] = static_cast<char>(w[i] - 32);
  } else if (kind < 26) {
    w.push_back('-');
    w.append(stem_letters(r).substr(0, 3));
    w.erase(std::remove(w.begin(), w.end(), '_'), w.end());
  }
  return w;
}

// A stored word (characters and type code) with the bytes a dictionary may
// hold beyond what the word sources give.
std::string dictionary_word(Rng &r) {
  std::string t = typed(r);
  StoredWord sw{};
  int n = make_stored_form(sw, t);
  std::string s(reinterpret_cast<const char *>(sw.data()), static_cast<size_t>(n));
  uint8_t type = sw[static_cast<size_t>(n)];
  int odd = r.below(100);
  if (odd < 5) {
    s.insert(s.begin() + 1 + r.below(static_cast<int>(s.size())), '_');
  } else if (odd < 8) {
    s.append(std::to_string(r.below(100)));
  } else if (odd < 10) {
    static const char extra[] = {'%', '+', '.', '@', 'Q', '\x9B'};
    s.insert(s.begin() + 1, extra[r.below(6)]);
  } else if (odd < 13 && type != TYPE_MIXED && s.size() > 3) {
    s[2] = static_cast<char>(s[2] | 0x80);  // a hyphen shown before it
  }
  s.push_back(static_cast<char>(type));
  return s;
}

// A key that orders stored words roughly as the dictionary does (a strict
// order, unlike the dictionary's own comparison over odd bytes).
std::string order_key(const std::string &s) {
  std::string k;
  for (size_t i = 0; i + 1 < s.size(); i++) {
    unsigned char v = static_cast<unsigned char>(s[i]) & 0x7F;
    if (v == '_') continue;
    if (v == '%' || v == '\'' || v == '+' || v == '-') v = static_cast<unsigned char>(v - 30);
    k.push_back(static_cast<char>(v));
  }
  static const char rank[9] = {0, 4, 3, 0, 1, 0, 0, 0, 2};
  k.push_back('\0');
  k.push_back(rank[static_cast<unsigned char>(s.back()) & 15]);
  return k;
}

// The nibbles of one table code, or none when the byte has no code.
std::vector<int> table_code(uint8_t ch) {
  static const std::vector<int> lead[4] = {{}, {14}, {15}, {15, 15}};
  for (int row = 0; row < 4; row++)
    for (int x = 0; x < 15; x++) {
      uint8_t s = SYMBOL_CODE[row][x];
      if (s == ch && s != SYM_LEAD && s != SYM_END && !(row == ROW_ALONE && x >= 14)) {
        std::vector<int> code = lead[row];
        code.push_back(x);
        return code;
      }
    }
  return {};
}

// What to break in a generated dictionary, at entry `at`.
enum class Damage { none, prefix_too_long, raw_nul_type, end_in_related, word_too_long, cut_in_trailer };

// A nibble stream of dictionary entries, and the file around it.
struct Stream {
  std::vector<uint8_t> nib;
  void add(int n) { nib.push_back(static_cast<uint8_t>(n & 15)); }
  void byte(int b) {
    add(b >> 4);
    add(b);
  }
  void raw(uint8_t ch) {
    add(15);
    add(15);
    add(15);
    byte(ch);
  }
  // One symbol: the writer's code, or with odd set another code for it.
  void symbol(uint8_t ch, bool odd) {
    std::vector<int> code = table_code(ch);
    if (ch == 'c') {
      if (odd) {
        add(14);
        add(15);
      } else {
        raw(ch);
      }
    } else if (code.empty() || odd) {
      raw(ch);
    } else {
      for (int n : code) add(n);
    }
  }
  // The stream's byte count so far (a pending nibble counts as a byte).
  size_t bytes() const { return (nib.size() + 1) / 2; }
};

struct DictOptions {
  int entries = 5000;
  bool odd = true;            // odd prefix counts and codes, related words with prefixes
  bool past_underscore = false;  // prefix counts go on past a "_" of the word before
  int long_list_at = -1;      // this entry gets a byte list of 70,000 bytes
  Damage damage = Damage::none;
  int damage_at = -1;
};

// The entries of words (sorted stored forms) as a whole dictionary file.
// With odd off the stream is what the writer would write, apart from its
// trailers.
std::string generated_dictionary(Rng &r, const std::vector<std::string> &words, const DictOptions &o) {
  Stream st;
  std::string prev;
  long last_block = -1;
  size_t cut = 0;
  for (size_t e = 0; e < words.size(); e++) {
    const std::string &w = words[e];
    const bool damaged_here = o.damage != Damage::none && static_cast<int>(e) == o.damage_at;
    // The common prefix with the word before, and the writer's count (which
    // stops at "_" in the word before).
    size_t common = 0;
    while (common < prev.size() - (prev.empty() ? 0 : 1) && common < w.size() - 1 && prev[common] == w[common])
      common++;
    size_t shared = 0;
    while (shared < common && prev[shared] != '_') shared++;
    if (common > 15) common = 15;
    if (shared > 15) shared = 15;
    size_t p = o.past_underscore ? common : shared;
    long block = static_cast<long>((30 + st.nib.size() / 2) / 256);
    bool block_start = block != last_block;
    last_block = block;
    if (o.odd) {
      int roll = r.below(100);
      if (roll < 8)
        p = static_cast<size_t>(r.below(static_cast<int>(shared) + 1));
      else if (roll < 12)
        p = common;
    }
    if (block_start && p > 5) p = 5;
    if (damaged_here && o.damage == Damage::prefix_too_long) p = prev.empty() ? 1 : prev.size();
    st.add(static_cast<int>(p));
    for (size_t i = p; i < w.size(); i++) {
      int roll = o.odd ? r.below(100) : 99;
      st.symbol(static_cast<uint8_t>(w[i]), roll < 6);
    }
    if (damaged_here && o.damage == Damage::raw_nul_type) st.raw(0);
    if (damaged_here && o.damage == Damage::word_too_long)
      for (int i = 0; i < 70; i++) st.symbol('e', false);
    prev = w;

    // The trailer.
    int n1 = r.below(8) ? 0 : r.below(16);
    int n2 = r.below(8) ? 0 : r.below(16);
    st.add(n1);
    st.add(n2);
    int kroll = r.below(100);
    int k = kroll < 45 ? 0 : kroll < 75 ? 1 + r.below(3) : 4 + r.below(12);
    st.add(k);
    if (k == 0) {
      static const unsigned attrs[] = {0x0500, 0x0700, 0x0031, 0x8100, 0xFFFF, 0x0D00};
      unsigned attr = attrs[r.below(6)];
      unsigned high = r.below(10) ? 0u : 0xFFFFu;
      unsigned ext1 = r.below(4) ? 0u : 0x300u;
      unsigned ext2 = r.below(10) ? 0u : 0x12345u;
      st.byte(attr & 0xFF);
      st.byte(attr >> 8);
      st.byte(high & 0xFF);
      st.byte(high >> 8);
      for (unsigned v : {ext1, ext2})
        for (int b = 0; b < 4; b++) st.byte(static_cast<int>(v >> (8 * b)));
    } else {
      int count = k <= 3 ? k : 2;
      for (int i = 0; i < count; i++) st.add(r.below(16));
    }
    int froll = r.below(100);
    int related = froll < 40 ? 0 : froll < 65 ? 7 : froll < 85 ? 1 + 2 * r.below(3) : froll < 90 ? 4 : 2;
    if (damaged_here && o.damage == Damage::end_in_related) related = 2;
    bool list = r.below(10) == 0 || static_cast<int>(e) == o.long_list_at;
    st.add(related | (list ? 8 : 0));
    int rel_count = (related == 0 || related == 7) ? 0 : related == 2 ? 2 : 1;
    std::string before = w;  // the word decoded just before a related word
    if (damaged_here && o.damage == Damage::cut_in_trailer) cut = st.bytes() - 1;
    for (int i = 0; i < rel_count; i++) {
      std::string rw = stem_letters(r);
      rw.erase(std::remove(rw.begin(), rw.end(), '_'), rw.end());
      size_t rp = 0;
      if (o.odd && r.below(4) == 0) {
        int most = static_cast<int>(std::min<size_t>(before.size() - 1, 15));
        rp = static_cast<size_t>(r.below(most + 1));
      }
      std::string full = before.substr(0, rp) + rw + "\x01";
      st.add(static_cast<int>(rp));
      for (size_t c = rp; c < full.size(); c++) {
        int roll = o.odd ? r.below(100) : 99;
        st.symbol(static_cast<uint8_t>(full[c]), roll < 10);
      }
      if (damaged_here && o.damage == Damage::end_in_related) {
        st.nib.resize(st.nib.size() - 1);  // the type code's nibble becomes the end marker
        st.add(15);
        st.add(15);
        st.add(14);
      }
      before = full;
    }
    if (list) {
      int plain = static_cast<int>(e) == o.long_list_at ? 70000 : 1 + r.below(12);
      for (int i = 0; i < plain; i++) {
        if (r.below(6) == 0) {
          st.byte(0x80 | r.below(128));
          st.byte(r.below(128));
        } else {
          st.byte(r.below(128));
        }
      }
      st.byte(0x80 | r.below(128));
      st.byte(0x80 | r.below(128));
    }
  }
  st.add(0);
  for (int i = 0; i < 3; i++) {
    st.add(15);
    st.add(15);
    st.add(14);
  }

  const int aux = 3;
  std::string f(30, '\0');
  f[0] = '\xFF';
  f[1] = 'Q';
  f[2] = 'L';
  f[3] = 'N';
  f[4] = 16;
  f[8] = 0x22;
  f[9] = 0x0C;
  f[10] = 5;
  f[11] = 1;
  f[16] = 'R';
  f[17] = 'U';
  f[18] = '0';
  f[20] = 41;   // update count
  f[22] = 7;    // header word 22
  f[26] = 3;    // header byte 26
  f[28] = aux;
  for (int i = 0; i < 12 * aux; i++) f.push_back(static_cast<char>(r.below(256)));
  if (st.nib.size() % 2) st.add(0);
  std::string stream;
  for (size_t i = 0; i < st.nib.size(); i += 2) stream.push_back(static_cast<char>(st.nib[i] << 4 | st.nib[i + 1]));
  if (o.damage == Damage::cut_in_trailer) return f + stream.substr(0, cut);
  size_t blocks = (30 + stream.size()) / 256 + 1;
  stream.resize(256 * blocks - 30, '\0');
  f[24] = static_cast<char>(blocks & 0xFF);
  f[25] = static_cast<char>(blocks >> 8);
  return f + stream + std::string(7 * blocks, '\0') + "\xFF\xFF\xFF";
}

// Sorted, distinct stored words for a generated dictionary.
std::vector<std::string> dictionary_words_for(Rng &r, int count) {
  std::vector<std::pair<std::string, std::string>> keyed;
  for (int i = 0; i < count; i++) {
    std::string w = dictionary_word(r);
    keyed.emplace_back(order_key(w), w);
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> words;
  for (size_t i = 0; i < keyed.size(); i++)
    if (i == 0 || keyed[i].first != keyed[i - 1].first) words.push_back(keyed[i].second);
  return words;
}

// A stored word picked from the dictionary's words.
const uint8_t *any_of(Rng &r, const std::vector<std::string> &dict) {
  return reinterpret_cast<const uint8_t *>(dict[static_cast<size_t>(r.below(static_cast<int>(dict.size())))].c_str());
}

// A word list of new words, words already there (as their display forms),
// case variants and repeats.
std::string word_list_for(Rng &r, const std::vector<std::string> &dict, int count) {
  std::string list;
  std::vector<std::string> mine;
  for (int i = 0; i < count; i++) {
    int kind = r.below(100);
    std::string w;
    if (kind < 15) {
      w = display_of(any_of(r, dict));
    } else if (kind < 20 && !mine.empty()) {
      w = mine[static_cast<size_t>(r.below(static_cast<int>(mine.size())))];
    } else {
      w = typed(r);
    }
    mine.push_back(w);
    list += w;
    list += r.below(3) ? "\n" : " ";
  }
  return list;
}

// mortool mkusr lines for learned words.
std::string learned_for(Rng &r, const std::vector<std::string> &dict, int count) {
  std::string src;
  for (int i = 0; i < count; i++) {
    std::string w;
    if (r.below(8)) {
      w = typed(r);
    } else {
      w = display_of(any_of(r, dict));
      bool plain = w.size() >= 2;
      for (char c : w)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) plain = false;
      if (!plain) w = typed(r);
    }
    char fields[64];
    unsigned attr = r.below(2) ? 0x0500u : 0x8031u;
    std::snprintf(fields, sizeof fields, " attr=%X ext1=0 ext2=%X", attr, r.below(5) ? 0u : 0x77u);
    src += w + fields + "\n";
  }
  return src;
}

struct GoldenRun {
  const char *what;
  std::string dictionary;      // the file, or empty to make it with mortool from source
  std::string source;          // mortool create source when dictionary is empty
  std::vector<std::string> args;
  const char *store_blocks;    // WORDMEND_STORE_BLOCKS, or nullptr
  uint64_t want;
  bool any_offset = false;     // the number in "(near byte N)" is not compared
};

// The output with the number of a damage report's "(near byte N)" left out.
std::string without_offset(std::string out) {
  static const std::string near = "(near byte ";
  size_t at = out.find(near);
  if (at != std::string::npos) {
    size_t end = out.find(')', at);
    if (end != std::string::npos) out.erase(at + near.size(), end - at - near.size());
  }
  return out;
}

// Runs one case in a fresh folder; the hash of what it leaves.
uint64_t run_golden(const GoldenRun &g, const std::string &list, const std::string &learned, RunResult &res) {
  Scratch s;
  if (g.dictionary.empty())
    make_dictionary(s, g.source);
  else
    s.write("lx51en.mor", g.dictionary);
  s.write("list.txt", list);
  make_learned(s, learned);
  RunOptions opts;
  opts.timeout_ms = 60000;
  if (g.store_blocks) opts.env.push_back({"WORDMEND_STORE_BLOCKS", g.store_blocks});
  res = run_wordmend(s, g.args, "list.txt\r", opts);
  uint64_t h = fnv1a(std::to_string(res.status));
  h = fnv1a("|", h);
  h = fnv1a(g.any_offset ? without_offset(res.out) : res.out, h);
  h = fnv1a("|", h);
  h = fnv1a(s.read("lx51en.mor"), h);
  h = fnv1a("|", h);
  if (s.exists("lx51en.usr")) h = fnv1a(s.read("lx51en.usr"), h);
  h = fnv1a(s.exists("MASTER.TMP") ? "|work file" : "|", h);
  return h;
}

void check_runs(const std::vector<GoldenRun> &runs, const std::string &list, const std::string &learned) {
  for (const GoldenRun &g : runs) {
    RunResult res;
    uint64_t h = run_golden(g, list, learned, res);
    char got[32];
    std::snprintf(got, sizeof got, "0x%016llXull", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, g.want) << g.what << ": got " << got << ", status " << res.status << "\n"
                         << res.out.substr(res.out.size() > 300 ? res.out.size() - 300 : 0);
  }
}

TEST(GoldenStream, OddEncodingsAndDamageGiveTheSameBytes) {
  Rng r(770417);
  std::vector<std::string> words = dictionary_words_for(r, 6000);
  const std::string list = word_list_for(r, words, 1500);
  const std::string learned = learned_for(r, words, 2500);
  DictOptions odd;
  odd.long_list_at = 700;
  const std::string dict = generated_dictionary(r, words, odd);
  ASSERT_GT(dict.size(), 150000u);

  // The same words again, each time with one entry far into the stream
  // (past the long byte list) damaged.
  auto damaged = [&](Damage d, uint64_t seed) {
    Rng dr(seed);
    DictOptions o = odd;
    o.damage = d;
    o.damage_at = 4100;
    return generated_dictionary(dr, words, o);
  };
  const std::vector<GoldenRun> runs = {
      {"add", dict, "", {"-n", "-a"}, nullptr, 0xC064E7D2016F5E78ull},
      {"merge", dict, "", {"-n", "-m"}, nullptr, 0x7DBC5C7D7569C5E9ull},
      {"add with flushes", dict, "", {"-n", "-a"}, "3", 0x76DF66554F27EA22ull},
      {"merge with flushes", dict, "", {"-n", "-m"}, "5", 0xF0CD3B49360AFA79ull},
      {"extraction", dict, "", {"-n", "-e"}, nullptr, 0x4808C9374ED0D47Eull},
      {"prefix count past the word before", damaged(Damage::prefix_too_long, 1), "", {"-n", "-a"}, nullptr,
       0x146D77F905EC5263ull},
      {"raw NUL as a type code", damaged(Damage::raw_nul_type, 2), "", {"-n", "-m"}, nullptr, 0x59F96E2577BCCFA3ull},
      {"end marker inside a related word", damaged(Damage::end_in_related, 3), "", {"-n", "-a"}, nullptr,
       0x5F6CF764F02F3C04ull},
      {"word longer than the reading buffer", damaged(Damage::word_too_long, 4), "", {"-n", "-a"}, nullptr,
       0x7EE5CCEF0B004440ull},
      // Where a cut trailer is reported is the file reader's own matter
      // (at present the offset of no damage found, -1).
      {"file cut inside a trailer", damaged(Damage::cut_in_trailer, 5), "", {"-n", "-m"}, nullptr,
       0x469B2BD49BC0706Dull, true},
  };
  check_runs(runs, list, learned);
}

// Words sharing 8 to 14 characters: after the first new word every old
// entry moves by an odd or even number of nibbles, so old entries with
// prefix counts above 5 begin output blocks and entries that began input
// blocks (prefix counts cut to 5) come to lie inside one.
TEST(GoldenStream, LongSharedPrefixesAcrossBlockStarts) {
  std::string source;
  for (const char *stem : {"interstellar", "intercontinent", "understanding"})
    for (char a = 'a'; a <= 'z'; a++)
      for (char b = 'a'; b <= 'z'; b += 3) source += std::string(stem) + a + b + (b % 2 ? " user" : " pay=1:3") + "\n";
  const std::string list = "aa interstellarbz interstellarmmm understandingqq zz intercontinentab\n";
  const std::string learned = "ab\nIntercontinentzz attr=700\nunderstandingzzz\n";
  const std::vector<GoldenRun> runs = {
      {"add", "", source, {"-n", "-a"}, nullptr, 0x133C68B24BBF8ADBull},
      {"merge", "", source, {"-n", "-m"}, nullptr, 0x2162AC081FC0C815ull},
  };
  check_runs(runs, list, learned);
}

// Old words with "_" (skipped in the dictionary's operand of a comparison):
// a new word equal to one of them but for the "_", new words that go on
// past it, and old words after it that share the "_" in their prefix.
TEST(GoldenStream, UnderscoresInOldWordsAgainstNewOnes) {
  const std::string source =
      "cab\nco_op user\nco_opa\nco_opb rel=coop\nco_ops user\ncooper\ncoq\nde_ice\nde_iced\ndeice_\nzz\n";
  const std::string list = "coop coopa coopaa coopb coopc cooper coopz de deice deiced deicer deic zy\n";
  const std::string learned = "coopa\ncoopab\nDeice\ndeiced attr=31\n";
  // The same words with prefix counts that reach past the "_", as a writer
  // other than ours may have written them.
  Rng r(3);
  std::vector<std::string> words;
  for (const char *w : {"cab", "co_op", "co_opa", "co_opb", "co_ops", "cooper", "coq", "de_ice", "de_iced", "deice_",
                        "zz"})
    words.push_back(std::string(w) + "\x01");
  DictOptions past;
  past.odd = false;
  past.past_underscore = true;
  const std::string dict = generated_dictionary(r, words, past);
  const std::vector<GoldenRun> runs = {
      {"add", "", source, {"-n", "-a"}, nullptr, 0x636042F1ACC12044ull},
      {"merge", "", source, {"-n", "-m"}, nullptr, 0x3DE35D4215FEF91Dull},
      {"add, prefixes past the _", dict, "", {"-n", "-a"}, nullptr, 0x299451DD0E69674Aull},
      {"merge, prefixes past the _", dict, "", {"-n", "-m"}, nullptr, 0x819B464BE3A2773Aull},
  };
  check_runs(runs, list, learned);
}

// A dictionary just below the limit and a list that takes it over: the
// words added before the stop are shown, then the two lines, and nothing
// is replaced.
TEST(GoldenStream, StopAtTheBlockLimitAfterTheSameWords) {
  Rng r(99);
  std::vector<std::string> words = dictionary_words_for(r, 70000);
  DictOptions canonical;
  canonical.odd = false;
  const std::string dict = generated_dictionary(r, words, canonical);
  std::string list;
  for (int i = 0; i < 5000; i++) list += typed(r) + "\n";
  const std::vector<GoldenRun> runs = {
      {"too many words", dict, "", {"-n", "-a"}, nullptr, 0xE15AFC4229DE7281ull},
  };
  check_runs(runs, list, "learned\n");
}

}  // namespace
