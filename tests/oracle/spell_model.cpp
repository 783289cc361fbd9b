// The spelling dictionary model: plain loops over strings, one step per
// sentence of the format's description, no attempt at speed.
#include "spell_model.h"

#include <array>
#include <cstddef>

#include "support/rng.h"

namespace spell_model {

namespace {

// Each code is a single bit and all sit at or below 8, under every printable character, so a type
// code doubles as the word's terminator and is_type can find it by range alone.
constexpr std::uint8_t kLowerType = 1, kInitialType = 2, kCapsType = 4, kMixedType = 8;

std::uint8_t value(std::uint8_t b) { return b & 0x7F; }
// Takes the unsigned byte, so a marked letter (0x80 and up) is never mistaken for a type code.
bool is_type(std::uint8_t v) { return v <= 8; }

// ---------------------------------------------------------------------------
// The symbol table, row by row: "x alone", "E x", "F x", "F F x".  0 marks a
// nibble that leads to a longer code; kEnd is the end marker.
// ---------------------------------------------------------------------------

constexpr int kLead = -1, kEnd = -2;
// The index is the nibble and the entry is the byte it stands for. The rows hold int so that
// marked letters, such as 0x80 | 't' = 0xF4, stay positive and cannot collide with the negative
// kLead and kEnd.
constexpr int kAlone[16] = {kLowerType, 'e', 's', 'r', 'a', 'n', 'i', 'o', 't', 'l', 'u', 'd', '_', '0', kLead, kLead};
constexpr int kRowE[16] = {'1', 'g', 'h', 'p', '2', 'm', 'y', '3', '4', 'b', '5', '6', 'f', '7', '8', 'c'};
constexpr int kRowF[16] = {'9', 'q', 'k', 'j', kCapsType, 'w', kMixedType, 0x80 | 't',
                           0x80 | 'o', kInitialType, 'v', 'z', 0x80 | 'i', 'x', 0x80 | 'e', kLead};
constexpr int kRowFF[16] = {0x80 | 'c', 0x80 | 'l', 0x80 | 's', 0x80 | 'a', 0x80 | 'z', 0x80 | 'k',
                            0x80 | 'j', 0x80 | 'q', 0x80 | 'p', 0x80 | 'y', 0x80 | 'n', '\'',
                            '-',        0x80 | 'x', kEnd,       kLead};

// F F F is free as a prefix because the last slot of kRowFF is kLead. For 'c' (0x63) the result is
// F F F 6 3.
std::vector<std::uint8_t> raw_code(std::uint8_t ch) {
  return {0xF, 0xF, 0xF, static_cast<std::uint8_t>(ch >> 4), static_cast<std::uint8_t>(ch & 0xF)};
}

// Every code the table gives a byte (the shortest first), raw escape last.
std::vector<std::vector<std::uint8_t>> all_codes(std::uint8_t ch) {
  // The raw escape is appended for every byte, so the result is never empty. No byte can match
  // kLead or kEnd, which are negative.
  std::vector<std::vector<std::uint8_t>> out;
  for (std::uint8_t x = 0; x < 16; x++)
    if (kAlone[x] == ch) out.push_back({x});
  for (std::uint8_t x = 0; x < 16; x++)
    if (kRowE[x] == ch) out.push_back({0xE, x});
  for (std::uint8_t x = 0; x < 16; x++)
    if (kRowF[x] == ch) out.push_back({0xF, x});
  for (std::uint8_t x = 0; x < 16; x++)
    if (kRowFF[x] == ch) out.push_back({0xF, 0xF, x});
  out.push_back(raw_code(ch));
  return out;
}

std::uint8_t key_byte(std::uint8_t b) {
  b = value(b);
  if (b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b + 32);
  return b;
}

// ---------------------------------------------------------------------------
// The output side: the nibble stream counted in blocks, with the index.
// ---------------------------------------------------------------------------

struct Writer {
  // Holds neither the header nor the auxiliary records; finish puts those in front.
  std::string stream;                               // bytes of the word-entry stream
  int pending = -1;                                 // the high nibble waiting, or -1
  bool new_block = true;                            // a block began without its index entry
  std::vector<std::uint16_t> positions;             // index positions, per block
  std::vector<std::array<std::uint8_t, 5>> keys;    // index keys, per block
  Word prev;                                        // last main word written
  Rng *vary = nullptr;                              // free choices for foreign files

  // Offsets count the 30 header bytes as part of block 0 but leave out the auxiliary records,
  // although these precede the stream in the file. After 226 stream bytes the sum is 256, so the
  // next byte is offset 0 of block 1.
  long in_block() const { return static_cast<long>((30 + stream.size()) % 256); }
  long block() const { return static_cast<long>((30 + stream.size()) / 256); }

  // Blocks in which no main word starts keep this placeholder, position 0 and five '0' characters,
  // so the index still has one record per block.
  void grow_index(long blocks) {
    while (static_cast<long>(keys.size()) < blocks) {
      positions.push_back(0);
      keys.push_back({'0', '0', '0', '0', '0'});
    }
  }
  void byte(std::uint8_t b) {
    stream.push_back(static_cast<char>(b));
    // The test runs after the push, so the flag goes up when a block has just been filled and the
    // next byte will open a new one. It stays up until a main word claims the block.
    if (in_block() == 0) new_block = true;
  }
  // The high nibble comes first. A lone nibble stays pending across calls, so words and trailers
  // may start in the middle of a byte.
  void nibble(std::uint8_t n) {
    if (pending < 0) {
      pending = n;
    } else {
      byte(static_cast<std::uint8_t>(pending << 4 | n));
      pending = -1;
    }
  }
  void nibbles(const std::vector<std::uint8_t> &ns) {
    for (std::uint8_t n : ns) nibble(n);
  }
  void symbol(std::uint8_t ch) {
    if (!vary) {
      nibbles(writer_code(ch));
      return;
    }
    // A foreign file may use any code the reader knows, type codes aside
    // (a raw type code would read the same, but no writer makes one).
    std::vector<std::vector<std::uint8_t>> codes = all_codes(ch);
    // The raw escape is last in the list, so this removes just that. Only 1, 2, 4 and 8 have
    // another code left, so a varied file must not contain other values this low.
    if (ch <= 8) codes.pop_back();
    nibbles(codes[static_cast<std::size_t>(vary->below(static_cast<int>(codes.size())))]);
  }

  // Builds the index key from the first five characters that are not underscores, lowercased and
  // unmarked. The type code counts as a character and zeros fill the rest: "cat" of type 1 gives c
  // a t 1 0.
  std::array<std::uint8_t, 5> key_for(const Word &text, long blk) const {
    std::array<std::uint8_t, 5> k{};
    std::size_t i = 0;
    for (int j = 0; j < 5; j++) {
      while (i < text.size() && static_cast<std::uint8_t>(text[i]) == '_') i++;
      k[static_cast<std::size_t>(j)] = i < text.size() ? key_byte(static_cast<std::uint8_t>(text[i++])) : 0;
    }
    if (blk == 0) return k;
    // A leading 5 marks a continuation key, so step back over those to the last full key. The
    // earlier keys must already be in place when this runs.
    long e = blk - 1;
    while (e >= 0 && keys[static_cast<std::size_t>(e)][0] == 5) e--;
    if (e < 0 || keys[static_cast<std::size_t>(e)] != k) return k;
    // The same five bytes as the block before: the key goes on from the
    // sixth character of the text.
    k = {5, 0, 0, 0, 0};
    // Counts from the raw text, underscores included. For "co_operation" the full key is c o o p
    // e, and the continuation starts at index 5, giving 5 e r a t, with the e in both.
    i = 5;
    for (int j = 1; j < 5; j++) {
      while (i < text.size() && static_cast<std::uint8_t>(text[i]) == '_') i++;
      k[static_cast<std::size_t>(j)] = i < text.size() ? key_byte(static_cast<std::uint8_t>(text[i++])) : 0;
    }
    return k;
  }

  // The shared leading characters with the word before, as the reader
  // could rebuild them (never a type code, never past an underscore of the
  // word before), at most 15.
  static int shared(const Word &text, const Word &before, bool stop_at_underscore) {
    // The count has to fit one nibble, hence the cap. Stopping at the type code means it is always
    // spelled out, even when a word repeats the one before. "co_op" after "co_operate" shares 2
    // characters with the underscore stop and 5 without.
    int p = 0;
    while (p < 16 && static_cast<std::size_t>(p) < text.size() && static_cast<std::size_t>(p) < before.size() &&
           text[static_cast<std::size_t>(p)] == before[static_cast<std::size_t>(p)] &&
           !is_type(static_cast<std::uint8_t>(text[static_cast<std::size_t>(p)])) &&
           !(stop_at_underscore && before[static_cast<std::size_t>(p)] == '_'))
      p++;
    return p > 15 ? 15 : p;
  }

  void main_word(const Word &text) {
    int p = shared(text, prev, true);
    // Any smaller count also decodes correctly, because the characters left out are then spelled
    // in full.
    if (vary) p = vary->below(p + 1);
    if (new_block) {
      long b = block();
      grow_index(b + 1);
      // The position is in bits. A pending nibble belongs to a byte not yet in the stream, so a
      // word starting in the low half of byte 10 gets 10 * 8 + 4 = 84.
      positions[static_cast<std::size_t>(b)] = static_cast<std::uint16_t>(in_block() * 8 + (pending >= 0 ? 4 : 0));
      keys[static_cast<std::size_t>(b)] = key_for(text, b);
      // Applied after the random choice, so the first word starting in a block takes at most 5
      // characters from its predecessor in varied files too.
      if (p > 5) p = 5;
      new_block = false;
    }
    nibble(static_cast<std::uint8_t>(p));
    for (std::size_t i = static_cast<std::size_t>(p); i < text.size(); i++) symbol(static_cast<std::uint8_t>(text[i]));
    // Related words never change prev; the next main word is measured against this one.
    prev = text;
  }

  // Writes the fields as given and checks nothing. The caller must make the payload length agree
  // with kind, and the related words and byte list with flags, or a reader would lose its place.
  void trailer(const Trailer &t, const Word &main) {
    nibble(t.n1);
    nibble(t.n2);
    nibble(t.kind);
    nibbles(t.payload);
    nibble(t.flags);
    const Word *before = &main;
    for (const Word &r : t.related) {
      // A related word's prefix count refers to the word decoded just
      // before it; writers always give 0.
      int p = vary ? vary->below(shared(r, *before, false) + 1) : 0;
      nibble(static_cast<std::uint8_t>(p));
      for (std::size_t i = static_cast<std::size_t>(p); i < r.size(); i++) symbol(static_cast<std::uint8_t>(r[i]));
      before = &r;
    }
    for (std::uint8_t b : t.byte_list) {
      nibble(static_cast<std::uint8_t>(b >> 4));
      nibble(static_cast<std::uint8_t>(b & 0xF));
    }
  }

  // The end of the stream, the padding, the index and the header.
  std::string finish(const Header &h, const std::vector<Aux> &aux) {
    new_block = false;
    // A prefix count of 0, as before any word, and then the end marker in place of the text.
    nibble(0);
    for (int i = 0; i < 3; i++) nibbles(end_marker_code());
    // Completes a half-filled byte with a zero nibble, or adds a whole zero byte if the stream is
    // already aligned.
    byte(pending >= 0 ? static_cast<std::uint8_t>(pending << 4) : 0);
    pending = -1;
    new_block = false;
    // Pads with zeros until byte() reports a block boundary. At least one byte is written, so a
    // stream that already ends on a boundary gains a full block of zeros.
    do byte(0);
    while (!new_block);
    long blocks = block();
    grow_index(blocks);

    std::string f;
    // Little-endian, low byte first. Zero fields must go through here, since appending a string
    // literal stops at its first NUL.
    auto put = [&f](std::uint32_t v, int width) {
      for (int i = 0; i < width; i++) f.push_back(static_cast<char>(v >> (8 * i)));
    };
    f += "\xFF" "QLN";
    put(16, 4);
    f += "\x22\x0C\x05\x01";
    put(0, 2);
    put(0, 2);
    f += "RU";
    put(h.layout_mark, 1);
    put(h.byte19, 1);
    put(h.update_count, 2);
    put(h.word22, 2);
    // Known only after the padding, which is why the header is assembled last.
    put(static_cast<std::uint32_t>(blocks), 2);
    put(h.byte26, 1);
    put(h.byte27, 1);
    put(static_cast<std::uint32_t>(aux.size()), 2);
    for (const Aux &a : aux) {
      put(a.a, 2);
      put(a.b, 2);
      put(a.c, 4);
      put(a.d, 4);
    }
    f += stream;
    // Each index record is 2 position bytes and 5 key bytes, so a block costs 256 + 7 = 263 bytes
    // in the file.
    for (long b = 0; b < blocks; b++) {
      put(positions[static_cast<std::size_t>(b)], 2);
      for (std::uint8_t k : keys[static_cast<std::size_t>(b)]) put(k, 1);
    }
    f += "\xFF\xFF\xFF";
    return f;
  }
};

// A new word's trailer: 0, 0, k = 0, the attribute nibbles, f = 7.
Trailer new_trailer(const NewWord &w) { return user_trailer(w.attr, w.ext1, w.ext2); }

}  // namespace

// Lays out 12 bytes: attr, two zero bytes, ext1, ext2. An attr of 0x0500 starts the result with 0
// 0 0 5 0 0 0 0.
std::vector<std::uint8_t> attribute_nibbles(std::uint16_t attr, std::uint32_t ext1, std::uint32_t ext2) {
  std::uint8_t bytes[12] = {static_cast<std::uint8_t>(attr), static_cast<std::uint8_t>(attr >> 8), 0, 0};
  for (int i = 0; i < 4; i++) {
    bytes[4 + i] = static_cast<std::uint8_t>(ext1 >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(ext2 >> (8 * i));
  }
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : bytes) {
    out.push_back(static_cast<std::uint8_t>(b >> 4));
    out.push_back(static_cast<std::uint8_t>(b & 0xF));
  }
  return out;
}

Trailer user_trailer(std::uint16_t attr, std::uint32_t ext1, std::uint32_t ext2) {
  Trailer t;
  t.kind = 0;
  t.payload = attribute_nibbles(attr, ext1, ext2);
  t.flags = 7;
  return t;
}

// Bit 8 is masked off because it concerns the byte list: flags 15 asks for no related words and
// flags 10 for two.
int related_count(std::uint8_t flags) {
  switch (flags & 7) {
    case 0:
    case 7: return 0;
    case 2: return 2;
    default: return 1;
  }
}

int payload_length(std::uint8_t kind) { return kind == 0 ? 24 : kind <= 3 ? kind : 2; }

// Walks both words by unmarked value until they differ or end on the same type code. Both must end
// in a type code, as nothing else bounds the indexes. The result depends on argument order,
// because only underscores in b are skipped: "coop" against "co_op" gives 0, but the reverse gives
// '_' - 'o' = -16.
int compare_words(const Word &a, const Word &b) {
  std::size_t i = 0, j = 0;
  for (;;) {
    std::uint8_t ra = static_cast<std::uint8_t>(a[i]), rb = static_cast<std::uint8_t>(b[j]);
    std::uint8_t va = value(ra), vb = value(rb);
    if (va == vb) {
      if (is_type(va)) return 0;
      i++;
      j++;
      continue;
    }
    if (vb == '_') {
      j++;
      continue;
    }
    // With equal letters the order is capitals, mixed, initial, lower: mixed against lower gives 1
    // - 8 = -7.
    if (is_type(va) && is_type(vb)) {
      if (va == kCapsType) return -9;
      if (vb == kCapsType) return 9;
      return vb - va;
    }
    // These four sort before any other unmarked character except '~', even '!', whose code is
    // lower. Against a type code or a marked letter the signed test fails and the plain difference
    // below decides.
    for (char p : {'%', '\'', '+', '-'}) {
      std::uint8_t pu = static_cast<std::uint8_t>(p);
      if (ra == pu && rb != '~' && static_cast<std::int8_t>(rb) > 8) return -8;
      if (rb == pu && ra != '~' && static_cast<std::int8_t>(ra) > 8) return 8;
    }
    // A type code is below any character, so the shorter word comes first: "cat" of type 1 against
    // "cats" gives 1 - 's' = -114.
    return va - vb;
  }
}

// Breaks ties that compare_words leaves at 0: at the first differing byte, the word with the
// marked one goes first. "Usa" as a mixed word therefore precedes "usA".
int compare_case(const Word &a, const Word &b) {
  std::size_t i = 0;
  while (a[i] == b[i]) {
    if (is_type(value(static_cast<std::uint8_t>(a[i])))) return 0;
    i++;
  }
  if (static_cast<std::uint8_t>(a[i]) & 0x80) return -9;
  if (static_cast<std::uint8_t>(b[i]) & 0x80) return 9;
  return 0;
}

Word stored_form(std::string_view text) {
  Word out;
  int capitals = 0;
  bool first_capital = !text.empty() && text[0] >= 'A' && text[0] <= 'Z';
  bool all_capitals = true;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') {
      capitals++;
      out.push_back(static_cast<char>(c + 32));
    } else {
      all_capitals = false;
      out.push_back(c);
    }
  }
  std::uint8_t type;
  if (capitals == 0) {
    type = kLowerType;
  } else if (first_capital && capitals == 1) {
    // Tested before the all-capitals case, so a one-letter word such as "A" is an initial capital.
    type = kInitialType;
  } else if (all_capitals) {
    type = kCapsType;
  } else {
    type = kMixedType;
    // Start again from the text, since the lowercased copy has lost which letters were capitals.
    // "cAt" becomes c, 0xE1, t, 8. A hyphen or apostrophe also brings an otherwise all-capital
    // word here.
    out.clear();
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>((c + 32) | 0x80) : c);
  }
  out.push_back(static_cast<char>(type));
  return out;
}

// The mark bit means a capital in mixed words and a hyphenation point in the others. Without a
// type code the whole string is shown as if it were lowercase.
std::string display_form(const Word &stored) {
  std::size_t n = 0;
  while (n < stored.size() && !is_type(static_cast<std::uint8_t>(stored[n]))) n++;
  std::uint8_t type = n < stored.size() ? static_cast<std::uint8_t>(stored[n]) : 0;
  auto raise = [](std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c); };
  std::string out;
  for (std::size_t i = 0; i < n; i++) {
    std::uint8_t c = static_cast<std::uint8_t>(stored[i]);
    bool marked = c & 0x80;
    if (type == kMixedType) {
      out.push_back(marked ? raise(value(c)) : static_cast<char>(c));
    } else if (type == kInitialType && i == 0) {
      out.push_back(raise(value(c)));
    } else if (type == kCapsType) {
      // A marked hyphen is printed once, not doubled.
      if (marked && value(c) != '-') out.push_back('-');
      out.push_back(raise(value(c)));
    } else {
      if (marked && value(c) != '-') out.push_back('-');
      out.push_back(static_cast<char>(value(c)));
    }
  }
  return out;
}

std::vector<std::uint8_t> writer_code(std::uint8_t ch) {
  // The table does offer E F for this letter, and a varied file may use it.
  if (ch == 'c') return raw_code(ch);
  return all_codes(ch).front();
}

std::vector<std::uint8_t> end_marker_code() { return {0xF, 0xF, 0xE}; }

std::string build_file(const Header &h, const std::vector<Aux> &aux, const std::vector<Entry> &entries,
                       const Variation &v) {
  Writer w;
  Rng rng(v.seed);
  if (v.on) w.vary = &rng;
  for (const Entry &e : entries) {
    w.main_word(e.word);
    w.trailer(e.trailer, e.word);
  }
  return w.finish(h, aux);
}

std::string rewrite(const Header &old, const std::vector<Aux> &aux, const std::vector<Entry> &old_entries,
                    const std::vector<NewWord> &new_words, long *added) {
  // The store: duplicates (same word, same capitals) keep the first copy;
  // the rest in dictionary order, capitals first among equal letters.
  auto before = [](const Word &a, const Word &b) {
    int r = compare_words(a, b);
    if (r == 0) r = compare_case(a, b);
    return r;
  };
  // Insertion keeps the store sorted at every step, which the single-pass merge below depends on.
  std::vector<NewWord> store;
  for (const NewWord &n : new_words) {
    std::size_t at = 0;
    bool duplicate = false;
    while (at < store.size()) {
      int r = before(n.word, store[at].word);
      if (r == 0) duplicate = true;
      if (r <= 0) break;
      at++;
    }
    if (!duplicate) store.insert(store.begin() + static_cast<std::ptrdiff_t>(at), n);
  }

  Header h = old;
  h.byte19 = 0;
  h.byte27 = 0;
  // Wraps from 65535 to 0.
  h.update_count = static_cast<std::uint16_t>(old.update_count + 1);
  Writer w;
  long count = 0;
  std::size_t o = 0;
  // Words are encoded afresh with the writer's own codes, however the old file coded them, because
  // w.vary stays null. Trailer contents carry over unchanged.
  auto copy_old = [&]() {
    w.main_word(old_entries[o].word);
    Trailer t = old_entries[o].trailer;
    w.trailer(t, old_entries[o].word);
    o++;
  };
  auto add_new = [&](const NewWord &n) {
    count++;
    w.main_word(n.word);
    w.trailer(new_trailer(n), n.word);
  };
  std::size_t k = 0;
  for (; k < store.size() && o < old_entries.size(); k++) {
    for (;;) {
      // The new word goes first so that underscores in the old one are skipped, and "coop" counts
      // as present when "co_op" is. Mixed words also need matching capitals to count as the same.
      int r = compare_words(store[k].word, old_entries[o].word);
      if (r == 0 && store[k].word.back() == kMixedType) r = compare_case(store[k].word, old_entries[o].word);
      // Already present, so the new word is dropped. The old entry is not copied yet, as the next
      // new word may have to go before it or match it too.
      if (r == 0) break;
      if (r < 0) {
        add_new(store[k]);
        break;
      }
      copy_old();
      if (o == old_entries.size()) {
        // The old entries ran out, so the remaining new words follow in order. This leaves k at
        // the end of the store, which also stops the outer loop.
        for (; k < store.size(); k++) add_new(store[k]);
        break;
      }
    }
  }
  while (o < old_entries.size()) copy_old();
  // Counts only words written, not duplicates or words the dictionary already had; the pointer may
  // be null.
  if (added) *added = count;
  return w.finish(h, aux);
}

}  // namespace spell_model
