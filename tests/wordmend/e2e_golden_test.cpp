// Golden runs: wordmend's output for larger generated inputs, byte for byte.
// The fixtures come from a seeded generator (the same on every machine) and
// hold what small hand-made cases rarely do: thousands of words with long
// shared prefixes, every trailer kind, "_", digits and other raw bytes,
// marked letters, every type code, duplicates and case variants among the
// new words, tokens that must be skipped, and flushes of a small store.  The
// expected values are FNV-1a hashes of the exit status, everything printed
// and the files written, taken from wordmend before its writer and sort were
// reworked for speed; any change in a single byte shows here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

#include "harness.h"
#include "support/rng.h"

namespace {


uint64_t fnv1a(const std::string &bytes, uint64_t h = 0xCBF29CE484222325ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

// Every random draw below is its own statement: the order of the draws
// must not depend on the compiler's order of evaluation.

// Letters from a few stems, so that many words share 8 or more characters.
std::string letters(Rng &r, int min_len) {
  static const char *stems[] = {"inter", "interna", "internation", "counter", "countersign", "over",
                                "overstat", "under", "understand", "re", "pre", "con", "com", "c", "cc"};
  static const char alphabet[] = "etaoinshrdlucmfwypvbgkqjxz";
  std::string w;
  if (r.below(3)) w = stems[r.below(15)];
  int len = min_len + r.below(12);
  while (static_cast<int>(w.size()) < len) {
    int range = r.below(4) ? 10 : 26;
    w.push_back(alphabet[r.below(range)]);
  }
  return w;
}

// Appends hexadecimal digits, one draw each.
void append_hex(std::string &s, Rng &r, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  for (int i = 0; i < digits; i++) s.push_back(hex[r.below(16)]);
}

// A word as typed: mostly lower case, some initial capitals, acronyms,
// mixed case, hyphens, dots and apostrophes.
std::string typed_word(Rng &r) {
  std::string w = letters(r, 2);
  int kind = r.below(100);
  if (kind < 12) {
    w[0] = static_cast<char>(w[0] - 32);
  } else if (kind < 16) {
    for (char &c : w) c = static_cast<char>(c - 32);
  } else if (kind < 22) {
    for (size_t i = 0; i < w.size(); i += 2 + static_cast<size_t>(r.below(3))) w[i] = static_cast<char>(w[i] - 32);
  } else if (kind < 27) {
    w.push_back('-');
    w.append(letters(r, 2));
  } else if (kind < 29) {
    w.push_back('.');
    w.append(letters(r, 1));
  } else if (kind < 31) {
    w[0] = static_cast<char>(w[0] - 32);
    w.insert(w.begin() + 1, '\'');
  }
  return w;
}

// mortool create lines: the typed words and raw oddities, with every kind of
// trailer.
std::string dictionary_source(Rng &r, std::vector<std::string> &words) {
  std::string src;
  for (int i = 0; i < 4000; i++) {
    std::string w = typed_word(r);
    int odd = r.below(100);
    if (odd < 4) {
      int at = 1 + r.below(static_cast<int>(w.size()));
      w.insert(w.begin() + at, '_');  // co_op
    } else if (odd < 6) {
      w.append(std::to_string(r.below(100)));
    } else if (odd < 8) {
      w.insert(w.begin() + 1, r.below(2) ? '%' : '+');
    } else if (odd < 10 && w[0] >= 'a' && w.size() > 3) {
      std::string marked = "\\xE";  // a marked letter
      marked.push_back("0123456789"[1 + r.below(9)]);
      w.replace(2, 1, marked);
    }
    words.push_back(w);
    std::string line = w;
    int kind = r.below(100);
    if (kind < 40) {
      line.append(" pay=1:");
      append_hex(line, r, 1);
    } else if (kind < 55) {
      line.append(" pay=2:");
      append_hex(line, r, 2);
    } else if (kind < 60) {
      line.append(" pay=3:");
      append_hex(line, r, 3);
    } else if (kind < 63) {
      line.append(" pay=9:");
      append_hex(line, r, 2);
    } else if (kind < 70) {
      line.append(" rel=");
      line.append(letters(r, 2));
    } else if (kind < 74) {
      line.append(" pay=1:5 rel=");
      line.append(letters(r, 3));
      line.push_back(',');
      line.append(letters(r, 2));
    } else if (kind < 78) {
      line.append(" list=0");
      line.push_back("01234567"[1 + r.below(7)]);
      line.push_back('8');
      line.push_back("01234567"[r.below(8)]);
      line.append("C3");
    } else if (kind < 80) {
      line.append(" x=");
      append_hex(line, r, 2);
      line.append(" pay=1:1");
    } else {
      line.append(" user attr=");
      line.append(std::to_string(500 + r.below(9000)));
      line.append(" ext1=");
      line.append(r.below(4) ? "0" : "300");
    }
    src.append(line);
    src.push_back('\n');
  }
  return src;
}

// A word list: new words, words already in the dictionary, case variants,
// repeats and tokens that are skipped.
std::string word_list(Rng &r, const std::vector<std::string> &dict) {
  static const char *seps[] = {" ", "\n", "\r\n", "\t", "  "};
  std::string list;
  std::vector<std::string> mine;
  for (int i = 0; i < 2500; i++) {
    int kind = r.below(100);
    std::string w;
    if (kind < 15) {
      w = dict[static_cast<size_t>(r.below(static_cast<int>(dict.size())))];
    } else if (kind < 20 && !mine.empty()) {
      w = mine[static_cast<size_t>(r.below(static_cast<int>(mine.size())))];
    } else if (kind < 25) {
      w = dict[static_cast<size_t>(r.below(static_cast<int>(dict.size())))];
      if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
    } else if (kind < 28) {
      if (r.below(2)) {
        w = "-";
        w.append(letters(r, 2));
      } else {
        w = letters(r, 2);
        w.append("3rd");
      }
    } else if (kind < 29) {
      w = letters(r, 60);  // too long for the word buffers
    } else if (kind < 31) {
      w = letters(r, 2);
      w.append("'s");
    } else {
      w = typed_word(r);
    }
    if (w.find('\\') != std::string::npos) continue;
    mine.push_back(w);
    list.append(w);
    list.append(seps[r.below(5)]);
  }
  return list;
}

// mortool mkusr lines: learned words with their attributes.
std::string learned_source(Rng &r, const std::vector<std::string> &dict) {
  static const unsigned attrs[] = {0x0500, 0x0700, 0x0031, 0x0009, 0x1000, 0x0503, 0x8100, 0xFFFF};
  std::string src;
  for (int i = 0; i < 3000; i++) {
    std::string w;
    if (r.below(10))
      w = typed_word(r);
    else
      w = dict[static_cast<size_t>(r.below(static_cast<int>(dict.size())))];
    if (w.find('\\') != std::string::npos || w.find('_') != std::string::npos) continue;
    if (r.below(50) == 0) w.push_back('-');  // rejected on reading
    unsigned attr = attrs[r.below(8)];
    unsigned ext1 = r.below(4) ? 0u : 0x300u;
    unsigned ext2 = r.below(10) ? 0u : 0x12345u;
    char fields[80];
    std::snprintf(fields, sizeof fields, " attr=%X ext1=%X ext2=%X", attr, ext1, ext2);
    src.append(w);
    src.append(fields);
    src.push_back('\n');
  }
  return src;
}

struct Golden {
  const char *what;
  std::vector<std::string> args;
  std::string input;
  const char *store_blocks;  // WORDMEND_STORE_BLOCKS, or nullptr
  uint64_t want;
};

TEST(Golden, GeneratedRunsWriteAndPrintTheSameBytes) {
  Rng r(20261222);
  std::vector<std::string> dict;
  const std::string dict_src = dictionary_source(r, dict);
  const std::string list = word_list(r, dict);
  const std::string learned = learned_source(r, dict);

  const Golden runs[] = {
      {"add", {"-n", "-a"}, "list.txt\r", nullptr, 0x30BEF6B1B5C81D49ull},
      {"merge", {"-n", "-m"}, "", nullptr, 0x0625D609A970AD28ull},
      {"merge with flushes", {"-n", "-m"}, "", "6", 0x0B5BD1AC5EBBDE06ull},
      {"add with flushes", {"-n", "-a"}, "list.txt\r", "4", 0x8A91DCE4DA421F80ull},
      {"extraction", {"-n", "-e"}, "", nullptr, 0xA1561C2ED5F64E1Bull},
  };
  for (const Golden &g : runs) {
    Scratch s;
    make_dictionary(s, dict_src, {"-c", "40", "-n", "3"});
    s.write("list.txt", list);
    make_learned(s, learned);
    RunOptions opts;
    if (g.store_blocks) opts.env.push_back({"WORDMEND_STORE_BLOCKS", g.store_blocks});
    RunResult res = run_wordmend(s, g.args, g.input, opts);
    // The status, the output and the files, each followed by "|".
    uint64_t h = fnv1a(std::to_string(res.status));
    h = fnv1a("|", h);
    h = fnv1a(res.out, h);
    h = fnv1a("|", h);
    h = fnv1a(s.read("lx51en.mor"), h);
    h = fnv1a("|", h);
    if (s.exists("lx51en.usr")) h = fnv1a(s.read("lx51en.usr"), h);
    char got[32];
    std::snprintf(got, sizeof got, "0x%016llXull", static_cast<unsigned long long>(h));
    EXPECT_EQ(h, g.want) << g.what << ": got " << got << ", status " << res.status << "\n"
                         << res.out.substr(res.out.size() > 400 ? res.out.size() - 400 : 0);
  }
}

}  // namespace
