// wordmend against the spelling dictionary model, on seeded random input:
// dictionary order, stored and display forms, the writer's symbol code,
// reading a dictionary the model wrote (with every coding the reader must
// accept), and whole rewrites, in process and through the real program.
// A mismatch names the seed and the case, so it can be replayed alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "../wordmend/harness.h"
#include "oracle_support.h"
#include "spell_model.h"
#include "support/rng.h"
#include "wordmend.h"

namespace m = spell_model;

namespace {

// ---------------------------------------------------------------------------
// Random words and entries
// ---------------------------------------------------------------------------

char letter(Rng &r) {
  static const char frequent[] = "etaoinshrdlucmfwypvbgkqjxz";
  return frequent[r.below(r.below(4) ? 12 : 26)];
}

// A dictionary word in stored form, with what a dictionary may hold beyond
// what the word sources give: digits, "_", "%", "+", marked letters in every
// type, bytes that only the raw escape carries, and words that share long
// beginnings (so blocks start in the middle of shared runs).
m::Word dictionary_word(Rng &r) {
  static const char *stems[] = {"inter", "internation", "internationalisation", "counter", "countersign",
                                "c",     "cc",          "co_op",                "re",      "overstat",
                                "a",     "cat"};
  static const unsigned char odd[] = {'@', 'Q', '~', 'Z', '!', 0x82, 0xB0, 0xFF, 0xC3, 0x85, 0x80, 0xDF};
  static const std::uint8_t types[] = {1, 1, 1, 1, 2, 2, 4, 8, 8, 8};
  std::string w;
  if (r.below(3)) w = stems[r.below(12)];
  std::size_t len = w.size() + 1 + static_cast<std::size_t>(r.below(r.below(8) ? 9 : 45));
  if (len > 58) len = 58;
  while (w.size() < len) {
    int k = r.below(100);
    if (k < 68) w.push_back(letter(r));
    else if (k < 76) w.push_back(static_cast<char>(0x80 | letter(r)));
    else if (k < 80) w.push_back(static_cast<char>('0' + r.below(10)));
    else if (k < 83) w.push_back('_');
    else if (k < 86) w.push_back('\'');
    else if (k < 89) w.push_back('-');
    else if (k < 91) w.push_back('.');
    else if (k < 93) w.push_back('%');
    else if (k < 94) w.push_back('+');
    else w.push_back(static_cast<char>(odd[r.below(static_cast<int>(sizeof odd))]));
  }
  std::uint8_t type = types[r.below(10)];
  unsigned char first = static_cast<unsigned char>(w[0]) & 0x7F;
  if (first < 'a' || first > 'z') w[0] = letter(r);
  if (type != 8) w[0] = static_cast<char>(w[0] & 0x7F);
  w.push_back(static_cast<char>(type));
  return w;
}

// A word as a word source delivers it, as text: letters, some capitals, and
// "-", "." or an apostrophe inside.
std::string typed_word(Rng &r) {
  std::string w;
  static const char *stems[] = {"inter", "internation", "counter", "c", "cat", "co", "re", "us"};
  if (r.below(3)) w = stems[r.below(8)];
  std::size_t len = w.size() + 1 + static_cast<std::size_t>(r.below(r.below(10) ? 8 : 40));
  if (len > 58) len = 58;
  while (w.size() < len) {
    int k = r.below(100);
    if (k < 92 || w.empty() || w.size() + 1 >= len) w.push_back(letter(r));
    else if (k < 96) w.push_back('-');
    else w.push_back('.');
  }
  int kind = r.below(100);
  if (kind < 15) {
    w[0] = static_cast<char>(w[0] - 32);
  } else if (kind < 22) {
    for (char &c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  } else if (kind < 32) {
    for (char &c : w)
      if (c >= 'a' && c <= 'z' && r.below(3) == 0) c = static_cast<char>(c - 32);
  } else if (kind < 35 && w.size() > 3) {
    w[0] = static_cast<char>(w[0] - 32);
    w[1] = '\'';
  }
  if (w.size() < 2) w.push_back('x');
  return w;
}

// A typed form of a dictionary word (its underscores dropped, its marked
// letters as capitals), so that new words meet old ones: the same word, a
// case variant, the underscore-free twin.  Empty when the word holds
// something a source never gives.
std::string typed_twin(Rng &r, const m::Word &w) {
  std::string t;
  bool mixed = static_cast<std::uint8_t>(w.back()) == 8;
  for (std::size_t i = 0; i + 1 < w.size(); i++) {
    unsigned char c = static_cast<unsigned char>(w[i]);
    unsigned char v = c & 0x7F;
    if (v == '_') continue;
    if (v >= 'a' && v <= 'z') {
      t.push_back(static_cast<char>((c & 0x80) && mixed ? v - 32 : v));
    } else if ((v == '-' || v == '.') && !t.empty() && !(c & 0x80)) {
      t.push_back(static_cast<char>(v));
    } else {
      return "";
    }
  }
  if (t.size() < 2 || t.back() == '-') return "";
  switch (r.below(5)) {
    case 0: if (t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 32); break;
    case 1: for (char &c : t) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32); break;
    default: break;
  }
  return t;
}

std::uint16_t attr_value(Rng &r) {
  static const std::uint16_t common[] = {0x0500, 0x0700, 0x0031, 0x8031, 0xFFFF, 0x0D00};
  return r.below(2) ? common[r.below(6)] : static_cast<std::uint16_t>(r.next());
}
std::uint32_t ext_value(Rng &r) { return r.below(3) ? 0 : static_cast<std::uint32_t>(r.next()); }

std::vector<std::uint8_t> byte_list(Rng &r) {
  std::vector<std::uint8_t> out;
  int items = r.below(5);
  for (int i = 0; i < items; i++) {
    if (r.below(2)) {
      out.push_back(static_cast<std::uint8_t>(r.below(0x80)));
    } else {
      out.push_back(static_cast<std::uint8_t>(0x80 | r.below(0x80)));
      out.push_back(static_cast<std::uint8_t>(r.below(0x80)));
    }
  }
  out.push_back(static_cast<std::uint8_t>(0x80 | r.below(0x80)));
  out.push_back(static_cast<std::uint8_t>(0x80 | r.below(0x80)));
  return out;
}

// Any trailer the format allows.  A user-added entry with a byte list
// (f = 15) is left out where the dictionary is only read, since reading
// stops at the kind of a user-added entry.
m::Trailer any_trailer(Rng &r, bool user_with_list) {
  if (r.below(100) < 45) return m::user_trailer(attr_value(r), ext_value(r), ext_value(r));
  m::Trailer t;
  t.n1 = static_cast<std::uint8_t>(r.below(16));
  t.n2 = static_cast<std::uint8_t>(r.below(16));
  t.kind = static_cast<std::uint8_t>(r.below(3) ? r.below(4) : r.below(16));
  for (int i = 0; i < m::payload_length(t.kind); i++) t.payload.push_back(static_cast<std::uint8_t>(r.below(16)));
  t.flags = static_cast<std::uint8_t>(r.below(16));
  if (t.flags == 15 && !user_with_list) t.flags = 7;
  for (int i = 0; i < m::related_count(t.flags); i++) t.related.push_back(dictionary_word(r));
  if (t.flags & 8) t.byte_list = byte_list(r);
  return t;
}

int order(const m::Word &a, const m::Word &b) {
  int c = m::compare_words(a, b);
  return c ? c : m::compare_case(a, b);
}

// A word of a family that shares a long beginning with an underscore in its
// first five characters, so that block after block starts with the same
// index key and the continuation keys read past the underscore.
m::Word family_word(Rng &r) {
  static const char *stems[] = {"co_operation", "c_c_c_c_c", "inter_national"};
  std::string w = stems[r.below(3)];
  int n = 1 + r.below(6);
  for (int i = 0; i < n; i++) w.push_back(letter(r));
  w.push_back(static_cast<char>(r.below(4) ? 1 : 8));
  return w;
}

// A dictionary of up to max_words distinct words in dictionary order.
std::vector<m::Entry> dictionary_entries(Rng &r, int max_words, bool user_with_list, bool family = false) {
  std::vector<m::Entry> out;
  int n = 1 + r.below(max_words);
  for (int i = 0; i < n; i++) {
    m::Entry e{family ? family_word(r) : dictionary_word(r), any_trailer(r, user_with_list)};
    std::size_t at = 0;
    bool duplicate = false;
    while (at < out.size()) {
      int c = order(e.word, out[at].word);
      if (c == 0) duplicate = true;
      if (c <= 0) break;
      at++;
    }
    if (!duplicate) out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), e);
  }
  return out;
}

m::Header any_header(Rng &r) {
  m::Header h;
  h.byte19 = static_cast<std::uint8_t>(r.next());
  h.update_count = static_cast<std::uint16_t>(r.below(4) ? r.below(100) : 0xFFFF);
  h.word22 = static_cast<std::uint16_t>(r.next());
  h.byte26 = static_cast<std::uint8_t>(r.next());
  h.byte27 = static_cast<std::uint8_t>(r.next());
  return h;
}

std::vector<m::Aux> any_aux(Rng &r) {
  std::vector<m::Aux> out(static_cast<std::size_t>(r.below(4) ? r.below(4) : 600));
  for (m::Aux &a : out) a = {static_cast<std::uint16_t>(r.next()), static_cast<std::uint16_t>(r.next()),
                             static_cast<std::uint32_t>(r.next()), static_cast<std::uint32_t>(r.next())};
  return out;
}

// New words for a rewrite: typed words and twins of the dictionary's words.
std::vector<m::NewWord> new_words(Rng &r, const std::vector<m::Entry> &old, int max_words) {
  std::vector<m::NewWord> out;
  int n = r.below(max_words + 1);
  for (int i = 0; i < n; i++) {
    std::string text;
    if (r.below(3) == 0) text = typed_twin(r, old[static_cast<std::size_t>(r.below(static_cast<int>(old.size())))].word);
    if (text.empty()) text = typed_word(r);
    out.push_back({m::stored_form(text), attr_value(r), ext_value(r), ext_value(r)});
    if (r.below(10) == 0) {
      // The same word again, with other attributes: the first copy stays.
      m::NewWord again = out[static_cast<std::size_t>(r.below(static_cast<int>(out.size())))];
      again.attr = attr_value(r);
      out.push_back(again);
    }
  }
  return out;
}

std::string shown_words(const std::vector<m::NewWord> &words) {
  std::string s;
  for (const m::NewWord &w : words) s += " " + oracle::shown(w.word);
  return s;
}

const std::uint8_t *bytes(const std::string &s) { return reinterpret_cast<const std::uint8_t *>(s.c_str()); }

// Sends what merge_pass prints (one progress line per added word) nowhere.
struct QuietStdout {
  int saved;
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// The in-process rewrite: the calls the add and merge modes make.
std::string product_rewrite(const oracle::FastDir &d, const std::string &old_file,
                            const std::vector<m::NewWord> &words, long *added) {
  std::string in = d.file("old.mor"), out = d.file("new.mor");
  oracle::put_file(in, old_file);
  if (open_dictionary_raw(in.c_str()) != OPEN_OK) return "(not opened)";
  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  g_rewriting = true;
  g_added = 0;
  if (!create_output(out.c_str(), g_header.layout_mark)) return "(no output)";
  for (const m::NewWord &w : words) {
    StoredWord s{};
    std::memcpy(s.data(), w.word.data(), w.word.size());
    WordAttributes a;
    a.attr = w.attr;
    a.ext1 = w.ext1;
    a.ext2 = w.ext2;
    store_word(s.data(), static_cast<int>(w.word.size()), a);
  }
  sort_store();
  {
    QuietStdout quiet;
    merge_pass();
  }
  release_store();
  close_dictionary();
  finish_output(out.c_str());
  g_rewriting = false;
  *added = g_added;
  return oracle::get_file(out);
}

// ---------------------------------------------------------------------------
// Dictionary order, stored and display forms
// ---------------------------------------------------------------------------

// A second word near the first: one letter marked or unmarked, an
// underscore put in, another type code, cut short or made longer.
m::Word near_word(Rng &r, m::Word w) {
  std::size_t chars = w.size() - 1;
  switch (r.below(6)) {
    case 0: if (chars) w[static_cast<std::size_t>(r.below(static_cast<int>(chars)))] ^= static_cast<char>(0x80); break;
    case 1: w.insert(w.begin() + r.below(static_cast<int>(chars) + 1), '_'); break;
    case 2: { static const char t[] = {1, 2, 4, 8}; w.back() = t[r.below(4)]; } break;
    case 3: if (chars > 1) w.erase(w.begin() + r.below(static_cast<int>(chars)), w.end() - 1); break;
    case 4: w.insert(w.end() - 1, static_cast<char>("%'+-~_.a"[r.below(8)])); break;
    default: return dictionary_word(r);
  }
  return w;
}

TEST(SpellOracle, DictionaryOrderMatchesModel) {
  const std::uint64_t seed = 0x5EED0001;
  Rng r(seed);
  for (int i = 0; i < 20000; i++) {
    m::Word a = dictionary_word(r);
    m::Word b = near_word(r, a);
    if (r.below(3) == 0 && a.size() > 1) {
      // The same position of both words holds punctuation, '~', '_', a
      // letter or a marked letter.
      static const char pieces[] = "%'+-~_.a\xE1\x85";
      b = a;
      std::size_t at = static_cast<std::size_t>(r.below(static_cast<int>(a.size()) - 1));
      a[at] = pieces[r.below(10)];
      b[at] = pieces[r.below(10)];
    }
    if (r.below(2)) std::swap(a, b);
    ASSERT_EQ(compare_words(bytes(a), bytes(b)), m::compare_words(a, b))
        << "seed " << seed << " case " << i << ": compare_words(" << oracle::shown(a) << ", " << oracle::shown(b) << ")";
    ASSERT_EQ(compare_case(bytes(a), bytes(b)), m::compare_case(a, b))
        << "seed " << seed << " case " << i << ": compare_case(" << oracle::shown(a) << ", " << oracle::shown(b) << ")";
  }
}

TEST(SpellOracle, StoredAndDisplayFormsMatchModel) {
  const std::uint64_t seed = 0x5EED0002;
  Rng r(seed);
  for (int i = 0; i < 5000; i++) {
    std::string text = typed_word(r);
    if (r.below(10) == 0) text.insert(text.begin() + r.below(static_cast<int>(text.size())), "'-.0"[r.below(4)]);
    StoredWord s{};
    int n = make_stored_form(s, text);
    ASSERT_GE(n, 0) << text;
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(s.data()), static_cast<std::size_t>(n) + 1),
              m::stored_form(text))
        << "seed " << seed << " case " << i << ": stored form of " << text;

    m::Word w = dictionary_word(r);
    std::string chars = w.substr(0, w.size() - 1);
    ASSERT_EQ(make_display_form(bytes(chars), static_cast<std::uint8_t>(w.back()), true), m::display_form(w))
        << "seed " << seed << " case " << i << ": display form of " << oracle::shown(w);
  }
}

// ---------------------------------------------------------------------------
// The writer's symbol code
// ---------------------------------------------------------------------------

TEST(SpellOracle, WriterCodesEveryByte) {
  oracle::FastDir d;
  std::string path = d.file("codes.mor");
  g_header = SpellHeader{};
  ASSERT_TRUE(create_output(path.c_str(), '0'));
  std::vector<std::uint8_t> nibbles;
  for (int b = 0; b < 256; b++) {
    write_symbol(static_cast<std::uint8_t>(b));
    for (std::uint8_t n : m::writer_code(static_cast<std::uint8_t>(b))) nibbles.push_back(n);
  }
  write_nibble(0);
  nibbles.push_back(0);
  std::fflush(g_out.file);
  std::string want;
  for (std::size_t i = 0; i + 1 < nibbles.size(); i += 2)
    want.push_back(static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]));
  std::string got = oracle::get_file(path).substr(30, want.size());
  // Locate the first byte whose code differs, for the report.
  std::size_t at = 0, pos = 0;
  for (int b = 0; b < 256; b++) {
    std::size_t len = m::writer_code(static_cast<std::uint8_t>(b)).size();
    if (got.compare(0, (pos + len + 1) / 2, want, 0, (pos + len + 1) / 2) != 0) {
      at = static_cast<std::size_t>(b);
      break;
    }
    pos += len;
  }
  EXPECT_EQ(got, want) << "first byte coded differently: 0x" << std::hex << at << "\n"
                       << oracle::first_difference(want, got);
  finish_output(path.c_str());
}

// ---------------------------------------------------------------------------
// Reading a dictionary the model wrote
// ---------------------------------------------------------------------------

// "" when the product reads the file as the entries, else what differed.
std::string read_back(const std::string &path, const m::Header &h, const std::vector<m::Aux> &aux,
                      const std::vector<m::Entry> &entries, std::uint16_t blocks) {
  if (open_dictionary_raw(path.c_str()) != OPEN_OK) return "not opened";
  std::string why;
  auto field = [&why](const char *name, long want, long got) {
    if (want != got && why.empty()) why = std::string(name) + ": model " + std::to_string(want) + ", product " + std::to_string(got);
  };
  field("layout mark", h.layout_mark, g_header.layout_mark);
  field("byte 19", h.byte19, g_header.byte19);
  field("update count", h.update_count, g_header.update_count);
  field("word 22", h.word22, g_header.word22);
  field("block count", blocks, g_header.block_count);
  field("byte 26", h.byte26, g_header.byte26);
  field("byte 27", h.byte27, g_header.byte27);
  field("aux count", static_cast<long>(aux.size()), g_header.aux_count);
  for (std::size_t i = 0; i < aux.size() && why.empty(); i++)
    if (g_aux[i].a != aux[i].a || g_aux[i].b != aux[i].b || g_aux[i].c != aux[i].c || g_aux[i].d != aux[i].d)
      why = "aux record " + std::to_string(i);
  g_rewriting = false;
  for (std::size_t i = 0; i < entries.size() && why.empty(); i++) {
    const m::Entry &e = entries[i];
    std::string at = "entry " + std::to_string(i) + " (" + oracle::shown(e.word) + "): ";
    int rc = read_word();
    if (rc != WORD_OK) {
      why = at + "read_word gave " + std::to_string(rc);
      break;
    }
    std::string word(reinterpret_cast<const char *>(g_dict.word.data()));
    if (word != e.word) {
      why = at + "read as " + oracle::shown(word);
      break;
    }
    int kind = copy_trailer();
    const m::Trailer &t = e.trailer;
    const EntryTrailer &p = g_trailer;
    if ((t.flags & 7) == 7 ? kind != 7 : (kind < 0 || kind == 7)) why = at + "copy_trailer gave " + std::to_string(kind);
    else if (p.n1 != t.n1 || p.n2 != t.n2 || p.kind != t.kind || p.flags != t.flags) why = at + "trailer nibbles";
    else if (p.payload_len != static_cast<int>(t.payload.size()) ||
             !std::equal(t.payload.begin(), t.payload.end(), p.payload.begin()))
      why = at + "payload";
    else if ((t.flags & 7) != 7 && p.related_count != static_cast<int>(t.related.size())) why = at + "related count";
    if (!why.empty()) break;
    if ((t.flags & 7) == 7) continue;
    for (std::size_t k = 0; k < t.related.size(); k++) {
      std::string rel(reinterpret_cast<const char *>(p.related[k].data()));
      if (rel != t.related[k]) why = at + "related word " + std::to_string(k) + " read as " + oracle::shown(rel);
    }
    if (why.empty() && p.byte_list != t.byte_list) why = at + "byte list";
    std::string main(reinterpret_cast<const char *>(g_dict.word.data()));
    if (why.empty() && main != e.word) why = at + "main word not put back after its related words";
  }
  if (why.empty() && read_word() != WORD_END) why = "no end marker after the last entry";
  close_dictionary();
  return why;
}

TEST(SpellOracle, ProductReadsModelDictionaries) {
  oracle::FastDir d;
  const std::uint64_t seed = 0x5EED0003;
  Rng r(seed);
  for (int i = 0; i < 600; i++) {
    m::Header h = any_header(r);
    std::vector<m::Aux> aux = any_aux(r);
    std::vector<m::Entry> entries = dictionary_entries(r, i % 50 == 0 ? 400 : 40, false);
    m::Variation v{r.below(4) != 0, r.next()};
    std::string file = m::build_file(h, aux, entries, v);
    oracle::put_file(d.file("d.mor"), file);
    // The stream and its index take 263 bytes a block, after the records.
    std::uint16_t blocks = static_cast<std::uint16_t>((file.size() - 12 * aux.size() - 3) / 263);
    std::string why = read_back(d.file("d.mor"), h, aux, entries, blocks);
    ASSERT_EQ(why, "") << "seed " << seed << " case " << i << (v.on ? " (varied coding)" : "");
  }
}

// ---------------------------------------------------------------------------
// Whole rewrites
// ---------------------------------------------------------------------------

TEST(SpellOracle, RewriteMatchesModelByteForByte) {
  oracle::FastDir d;
  const std::uint64_t seed = 0x5EED0004;
  Rng r(seed);
  for (int i = 0; i < 500; i++) {
    bool big = i % 25 == 0;
    m::Header h = any_header(r);
    std::vector<m::Aux> aux = any_aux(r);
    std::vector<m::Entry> old = dictionary_entries(r, big || i % 25 == 7 ? 500 : 30, true, i % 25 == 7);
    std::vector<m::NewWord> words = new_words(r, old, big ? 300 : 25);
    m::Variation v{r.below(2) != 0, r.next()};
    std::string old_file = m::build_file(h, aux, old, v);
    long want_added = 0, got_added = -1;
    std::string want = m::rewrite(h, aux, old, words, &want_added);
    std::string got = product_rewrite(d, old_file, words, &got_added);
    ASSERT_EQ(oracle::first_difference(want, got), "")
        << "seed " << seed << " case " << i << ": " << old.size() << " old words, new words:" << shown_words(words);
    ASSERT_EQ(got_added, want_added) << "seed " << seed << " case " << i;
  }
}

// The real program in merge mode: a model dictionary and a learned-words
// file written here, and the dictionary it leaves compared with the model.
std::string learned_record(const std::string &text, std::uint16_t attr, std::uint32_t ext1, std::uint32_t ext2) {
  std::string rec = text;
  rec.push_back('\0');
  rec.push_back(m::stored_form(text).back());
  std::uint32_t wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(attr)));
  for (std::uint32_t v : {wide, ext1, ext2})
    for (int k = 0; k < 4; k++) rec.push_back(static_cast<char>(v >> (8 * k)));
  return rec;
}

TEST(SpellOracle, MergeRunOfTheProgramMatchesModel) {
  const std::uint64_t seed = 0x5EED0005;
  Rng r(seed);
  for (int i = 0; i < 4; i++) {
    Scratch s;
    m::Header h = any_header(r);
    std::vector<m::Aux> aux = any_aux(r);
    std::vector<m::Entry> old = dictionary_entries(r, 400, true);
    std::vector<m::NewWord> words = new_words(r, old, 200);
    std::string usr;
    for (const m::NewWord &w : words) {
      // The record holds the word as text; the program rebuilds the stored form.
      std::string text = m::display_form(w.word);
      usr += learned_record(text, w.attr, w.ext1, w.ext2);
    }
    s.write("lx51en.mor", m::build_file(h, aux, old, {true, r.next()}));
    s.write("lx51en.usr", usr);
    long added = 0;
    std::string want = m::rewrite(h, aux, old, words, &added);
    RunResult run = run_wordmend(s, {"-m", "-n"}, "");
    ASSERT_EQ(run.status, 0) << "seed " << seed << " case " << i << "\n" << run.out << run.err;
    ASSERT_EQ(oracle::first_difference(want, s.read("lx51en.mor")), "") << "seed " << seed << " case " << i;
    std::string line = added > 0 ? std::to_string(added) + " words have been added to the dictionary."
                                 : "Dictionary update completed.";
    EXPECT_NE(run.out.find(line), std::string::npos) << "seed " << seed << " case " << i << ": " << line;
  }
}

}  // namespace
