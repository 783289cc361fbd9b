// The spelling dictionary file "lx51en.mor": layout, words and reading.
//
// FILE LAYOUT (N = auxiliary record count, E = block count; all integers
// little-endian)
//
//   OFFSET             SIZE      DESCRIPTION
//   0                  30        header (below)
//   30                 12 * N    auxiliary records: u16, u16, u32, u32 each
//   30 + 12N           variable  word-entry stream, 4-bit units (nibbles),
//                                high nibble first; ends with the end marker
//                                and zero padding to the end of its block
//   12N + 256E         7 * E     block index, one entry per block
//   12N + 263E         3         three bytes 0xFF
//
// HEADER (SpellHeader)
//
//   OFFSET  SIZE  DESCRIPTION
//   0       1     0xFF                      (not examined when reading)
//   1       3     "QLN"                     (not examined)
//   4       4     u32 16                    (not examined)
//   8       1     product code 0x22         (not examined)
//   9       1     file type 0x0C            (not examined)
//   10      1     major version 5           (not examined)
//   11      1     minor version 1           (not examined)
//   12      2     u16 0                     (not examined)
//   14      2     u16 0                     (not examined)
//   16      2     "RU"                      (not examined)
//   18      1     layout mark, must be '0'
//   19      1     written as 0
//   20      2     update count: one more after every rewrite
//   22      2     copied
//   24      2     block count E
//   26      1     copied
//   27      1     written as 0
//   28      2     auxiliary record count N, at most 600
//
// BLOCKS.  Stream bytes are counted in 256-byte blocks, the first stream byte
// being offset 30 of block 0 whatever N is: file offset f lies in block
// (f - 12N) / 256.  At most 2800 blocks.
//
// WORDS.  A stored word is its characters, then one type code byte (1 all
// lower case, 2 initial capital, 4 all capitals, 8 mixed case), in memory a
// NUL.  Letters are stored in lower case.  Bit 7 on a character means "a
// hyphen is shown before it" for types 1, 2 and 4, and "capital letter" for
// type 8.  "_" is ignored by the dictionary order and the index keys, and
// stops prefix sharing.
//
// SYMBOL CODE.  Each character, type code and the end marker is one symbol of
// 1, 2, 3 or 5 nibbles (SYMBOL_CODE in wordmend.h is this table, for the
// reader and the writer alike):
//
//   nibble x alone  0:type1 1:e 2:s 3:r 4:a 5:n 6:i 7:o 8:t 9:l A:u B:d C:_ D:0
//   E x             0:1 1:g 2:h 3:p 4:2 5:m 6:y 7:3 8:4 9:b A:5 B:6 C:f D:7 E:8 F:c
//   F x             0:9 1:q 2:k 3:j 4:type4 5:w 6:type8 7:t+ 8:o+ 9:type2 A:v
//                   B:z C:i+ D:x E:e+
//   F F x           0:c+ 1:l+ 2:s+ 3:a+ 4:z+ 5:k+ 6:j+ 7:q+ 8:p+ 9:y+ A:n+ B:'
//                   C:- D:x+ E:end marker
//   F F F h l       the raw byte 0xhl
//
// ("t+" is the marked letter 0x80 | 't'.)  The writer sends "c" and every
// byte without a code of its own as a raw byte.
//
// ENTRY.  prefix count p (one nibble: the first p characters are those of the
// previous main word), the remaining characters, the type code, then the
// trailer: two uninterpreted nibbles; payload kind k (k = 0: 24 nibbles, the
// 12 bytes of a WordAttributes record u16 attr, u16 attr high, u32 ext1,
// u32 ext2; k = 1..3: k nibbles; k >= 4: 2 nibbles); flags f (f & 7: 0 no
// related word, 2 two, 7 none and the entry is user-added, others one; f & 8:
// a byte list follows); the related words, coded like words without
// trailers, each prefixed against the word decoded just before it; the byte
// list (bytes of two nibbles; it ends after two consecutive bytes with bit 7
// set, where a bit-7 byte followed by a plain byte skips that byte).
//
// END.  After the last entry: the nibble 0 and the end marker three times,
// then zeros to the end of the block.
//
// BLOCK INDEX ENTRY.  u16 position (in-block offset * 8 of the byte where the
// block's first main entry begins, +4 when it begins in the low nibble), then
// a 5-byte key: the first five characters of that word, "_" skipped, bit 7
// cleared, lowered, then the type code and zeros.  A key equal to that of the
// nearest earlier entry whose key does not start with 5 becomes a
// continuation key: 5, then four bytes taken likewise from the sixth
// character on.  A block where no main entry begins keeps position 0 and the
// key "00000".  The first main entry of a block has p <= 5.
#include "wordmend.h"

#include <cstring>

DictReader g_dict;
SpellHeader g_header;
std::array<AuxRecord, MAX_AUX> g_aux;
EntryTrailer g_trailer;

// ---------------------------------------------------------------------------
// Byte order helpers
// ---------------------------------------------------------------------------

bool host_is_big_endian() {
  const uint16_t probe = 0x0201;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  return first != 1;
}

bool read_u8(FILE *f, uint8_t &v) {
  int c = getc(f);
  if (c == EOF) return false;
  v = static_cast<uint8_t>(c);
  return true;
}

bool write_u8(FILE *f, uint8_t v) { return putc(v, f) != EOF; }

namespace {

// Reads width bytes; little selects least significant first.
template <typename T> bool read_order(FILE *f, T &v, bool little) {
  T r = 0;
  for (size_t i = 0; i < sizeof(T); i++) {
    uint8_t b;
    if (!read_u8(f, b)) return false;
    if (little)
      r = static_cast<T>(r | (static_cast<T>(b) << (8 * i)));
    else
      r = static_cast<T>((r << 8) | b);
  }
  v = r;
  return true;
}

template <typename T> bool write_order(FILE *f, T v, bool little) {
  for (size_t i = 0; i < sizeof(T); i++) {
    size_t shift = little ? 8 * i : 8 * (sizeof(T) - 1 - i);
    if (!write_u8(f, static_cast<uint8_t>(v >> shift))) return false;
  }
  return true;
}

}  // namespace

bool read_u16(FILE *f, uint16_t &v) { return read_order(f, v, true); }
bool read_u32(FILE *f, uint32_t &v) { return read_order(f, v, true); }
bool read_u16_be(FILE *f, uint16_t &v) { return read_order(f, v, false); }
bool read_u32_be(FILE *f, uint32_t &v) { return read_order(f, v, false); }
bool read_u16_host(FILE *f, uint16_t &v) { return read_order(f, v, !host_is_big_endian()); }
bool read_u32_host(FILE *f, uint32_t &v) { return read_order(f, v, !host_is_big_endian()); }
bool write_u16(FILE *f, uint16_t v) { return write_order(f, v, true); }
bool write_u32(FILE *f, uint32_t v) { return write_order(f, v, true); }
bool write_u16_be(FILE *f, uint16_t v) { return write_order(f, v, false); }
bool write_u32_be(FILE *f, uint32_t v) { return write_order(f, v, false); }
bool write_u16_host(FILE *f, uint16_t v) { return write_order(f, v, !host_is_big_endian()); }
bool write_u32_host(FILE *f, uint32_t v) { return write_order(f, v, !host_is_big_endian()); }

// ---------------------------------------------------------------------------
// Stored and display forms
// ---------------------------------------------------------------------------

int make_stored_form(StoredWord &out, std::string_view text) {
  if (text.size() > static_cast<size_t>(MAX_READ_CHARS)) return -1;
  int caps = 0;
  bool first_cap = !text.empty() && text[0] >= 'A' && text[0] <= 'Z';
  bool all_caps = !text.empty();
  size_t n = text.size();
  for (size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      caps++;
      c = static_cast<unsigned char>(c - 'A' + 'a');
    } else {
      all_caps = false;
    }
    out[i] = c;
  }
  uint8_t type;
  if (caps == 0) {
    type = TYPE_LOWER;
  } else if (first_cap && caps == 1) {
    type = TYPE_INITIAL;
  } else if (all_caps) {
    type = TYPE_CAPS;
  } else {
    type = TYPE_MIXED;
    for (size_t i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      out[i] = (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>((c - 'A' + 'a') | 0x80) : c;
    }
  }
  out[n] = type;
  out[n + 1] = 0;
  return static_cast<int>(n);
}

namespace {
char raise(unsigned char c) {
  return static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
}

// The display form of the first n characters (n stops early at a NUL), one
// byte at a time through put; both forms below share it.
template <typename Put>
void display_chars(const uint8_t *chars, int n, int type, bool hyphenate, Put put) {
  for (int i = 0; i < n && chars[i] != 0; i++) {
    unsigned char c = chars[i];
    unsigned char v = c & 0x7F;
    if (type == TYPE_MIXED) {
      put((c & 0x80) ? raise(v) : static_cast<char>(c));
      continue;
    }
    if (type == TYPE_INITIAL && i == 0) {
      put(raise(v));
      continue;
    }
    if ((c & 0x80) && v != '-' && hyphenate) put('-');
    put(type == TYPE_CAPS ? raise(v) : static_cast<char>(v));
  }
}
}  // namespace

std::string make_display_form(const uint8_t *chars, int type, bool hyphenate) {
  std::string out;
  display_chars(chars, 1 << 30, type, hyphenate, [&](char c) { out.push_back(c); });
  return out;
}

std::string display_of(const uint8_t *stored) {
  std::string out;
  int n = stored_length(stored);
  display_chars(stored, n, stored[n], true, [&](char c) { out.push_back(c); });
  return out;
}

int display_into(char *out, const uint8_t *stored) {
  // display_chars with hyphenation, one loop per type (it runs once for
  // every word shown while adding).
  int n = 0, len = 0;
  unsigned marks = 0;
  while (stored[n] > 8) marks |= stored[n++];
  const int type = stored[n];
  if (!(marks & 0x80)) {
    // No marked character: the characters as they are, raised as the type
    // says.
    if (type == TYPE_CAPS) {
      for (int i = 0; i < n; i++) out[i] = raise(stored[i]);
    } else {
      std::memcpy(out, stored, static_cast<size_t>(n));
      if (type == TYPE_INITIAL && n > 0) out[0] = raise(stored[0]);
    }
    return n;
  }
  if (type == TYPE_MIXED) {
    for (int i = 0; i < n; i++) {
      unsigned char c = stored[i];
      out[len++] = (c & 0x80) ? raise(c & 0x7F) : static_cast<char>(c);
    }
    return len;
  }
  int i = 0;
  if (type == TYPE_INITIAL && n > 0) {
    out[len++] = raise(stored[0] & 0x7F);
    i = 1;
  }
  const bool caps = type == TYPE_CAPS;
  for (; i < n; i++) {
    unsigned char c = stored[i];
    unsigned char v = c & 0x7F;
    if ((c & 0x80) && v != '-') out[len++] = '-';
    out[len++] = caps ? raise(v) : static_cast<char>(v);
  }
  return len;
}

// ---------------------------------------------------------------------------
// Dictionary order
// ---------------------------------------------------------------------------

namespace {
// The bytes that the punctuation tests of compare_words look for.
constexpr bool is_order_punct(uint8_t c) { return c == '%' || c == '\'' || c == '+' || c == '-'; }
}  // namespace

int compare_words_at(const uint8_t *a, const uint8_t *b, int *a_at, int *b_at) {
  static const char punct[] = {'%', '\'', '+', '-'};
  const uint8_t *const a0 = a, *const b0 = b;
  for (;;) {
    uint8_t ca = *a, cb = *b;
    int va = ca & 0x7F, vb = cb & 0x7F;
    if (va == vb) {
      if (va <= 8) break;
      a++;
      b++;
      continue;
    }
    if (vb == '_') {  // underscores of the dictionary operand are skipped
      b++;
      continue;
    }
    *a_at = static_cast<int>(a - a0);
    *b_at = static_cast<int>(b - b0);
    if (va <= 8 && vb <= 8) {
      if (va == 4) return -9;
      if (vb == 4) return 9;
      return vb - va;
    }
    // Neither byte is one of the punctuation marks: the tests below all fail.
    if (!is_order_punct(ca) && !is_order_punct(cb)) return va - vb;
    signed char sa = static_cast<signed char>(ca), sb = static_cast<signed char>(cb);
    for (char p : punct) {
      if (ca == static_cast<uint8_t>(p) && cb != '~' && sb > 8) return -8;
      if (cb == static_cast<uint8_t>(p) && ca != '~' && sa > 8) return 8;
    }
    return va - vb;
  }
  *a_at = static_cast<int>(a - a0);
  *b_at = static_cast<int>(b - b0);
  return 0;
}

int compare_words(const uint8_t *a, const uint8_t *b) {
  int a_at, b_at;
  return compare_words_at(a, b, &a_at, &b_at);
}

int compare_case(const uint8_t *a, const uint8_t *b) {
  while (*a == *b) {
    if ((*a & 0x7F) <= 8) return 0;
    a++;
    b++;
  }
  if (*a & 0x80) return -9;
  if (*b & 0x80) return 9;
  return 0;
}

// ---------------------------------------------------------------------------
// Opening the dictionary
// ---------------------------------------------------------------------------

void close_dictionary() {
  if (g_dict.file) std::fclose(g_dict.file);
  g_dict.file = nullptr;
}

int open_dictionary_raw(const char *path) {
  close_dictionary();
  FILE *f = open_shared(path, OpenMode::update, Share::exclusive);
  if (!f) return OPEN_MISSING;
  // stdio's buffer (the file system's block size) serves the byte-wise
  // reading here; the merge pass reads 64 KiB at a time past it.
  g_dict = DictReader{};
  g_dict.file = f;
  SpellHeader h;
  bool ok = std::fseek(f, 18, SEEK_SET) == 0 && read_u8(f, h.layout_mark) &&
            read_u8(f, h.byte19) && read_u16(f, h.update_count) && read_u16(f, h.word22) &&
            read_u16(f, h.block_count) && read_u8(f, h.byte26) && read_u8(f, h.byte27) &&
            read_u16(f, h.aux_count);
  if (!ok || h.layout_mark != '0') {
    close_dictionary();
    return OPEN_LAYOUT;
  }
  g_header = h;
  if (h.aux_count > MAX_AUX) {
    close_dictionary();
    return OPEN_SYNC;
  }
  for (int i = 0; i < h.aux_count; i++) {
    AuxRecord &r = g_aux[static_cast<size_t>(i)];
    if (!read_u16(f, r.a) || !read_u16(f, r.b) || !read_u32(f, r.c) || !read_u32(f, r.d)) {
      close_dictionary();
      return OPEN_LAYOUT;
    }
  }
  g_dict.offset = STREAM_START + 12L * h.aux_count;
  if (std::fseek(f, g_dict.offset, SEEK_SET) != 0) {
    close_dictionary();
    return OPEN_LAYOUT;
  }
  return OPEN_OK;
}

int open_dictionary(const char *path) {
  int r = open_dictionary_raw(path);
  if (r == OPEN_SYNC) fatal(MSG_SYNC);
  return r;
}

// ---------------------------------------------------------------------------
// Nibble reader and word decoder
// ---------------------------------------------------------------------------

int read_nibble() { return read_nibble_fast(); }

namespace {

// Every symbol stands in the table once, so the one code the writer takes
// for a byte is the code the reader turns back into it.
constexpr bool symbols_unique() {
  for (int i = 0; i < 64; i++)
    for (int j = i + 1; j < 64; j++) {
      uint8_t a = SYMBOL_CODE[i / 16][i % 16], b = SYMBOL_CODE[j / 16][j % 16];
      if (a != SYM_LEAD && a == b) return false;
    }
  return true;
}
static_assert(symbols_unique());
// The decoder below relies on where the leads stand.
static_assert(SYMBOL_CODE[ROW_ALONE][14] == SYM_LEAD && SYMBOL_CODE[ROW_ALONE][15] == SYM_LEAD &&
              SYMBOL_CODE[ROW_F][15] == SYM_LEAD && SYMBOL_CODE[ROW_FF][15] == SYM_LEAD);

// Decodes one symbol: its byte, SYM_END for the end marker (never a raw
// byte), or -1 at end of file.  *is_end tells a raw 0x40 from the marker.
inline int read_symbol(NibbleSource &in, bool *is_end) {
  *is_end = false;
  int n = in.next();
  if (n < 0) return -1;
  if (n < 14) return SYMBOL_CODE[ROW_ALONE][n];
  int x = in.next();
  if (x < 0) return -1;
  if (n == 14) return SYMBOL_CODE[ROW_E][x];
  if (x != 15) return SYMBOL_CODE[ROW_F][x];
  int y = in.next();
  if (y < 0) return -1;
  if (y != 15) {
    if (SYMBOL_CODE[ROW_FF][y] == SYM_END) *is_end = true;
    return SYMBOL_CODE[ROW_FF][y];
  }
  int h = in.next();
  if (h < 0) return -1;
  int l = in.next();
  if (l < 0) return -1;
  return h * 16 + l;
}

// The decoder proper; the caller puts the reader's state back.
int decode_word(NibbleSource &in) {
  int p = in.next();
  if (p < 0) return WORD_DAMAGED;
  g_dict.prefix = p;
  // The prefix comes from the word before; it cannot be longer than it.
  if (p > g_dict.word_len) return WORD_DAMAGED;
  int pos = p;
  for (;;) {
    bool is_end;
    int s = read_symbol(in, &is_end);
    if (s < 0) return WORD_DAMAGED;
    if (is_end) return WORD_END;
    if (s <= 8) {
      // No type code 0 (a raw NUL), and no word without characters.
      if (s == 0 || pos == 0) return WORD_DAMAGED;
      g_dict.word[static_cast<size_t>(pos)] = static_cast<uint8_t>(s);
      g_dict.word[static_cast<size_t>(pos) + 1] = 0;
      g_dict.word_len = pos;
      return WORD_OK;
    }
    if (pos >= MAX_READ_CHARS) return WORD_DAMAGED;  // longer than the buffer
    g_dict.word[static_cast<size_t>(pos++)] = static_cast<uint8_t>(s);
  }
}

}  // namespace

int read_word() {
  g_dict.entry_offset = g_dict.pending ? g_dict.offset - 1 : g_dict.offset;
  g_dict.entry_low = g_dict.pending != 0;
  NibbleSource in;
  int r = decode_word(in);
  in.save();
  // Damage is reported where the reader stood when it was found.
  if (r == WORD_DAMAGED) g_dict.damage_offset = g_dict.offset;
  return r;
}

void report_damage(const char *path) {
  con_printf("\nThe dictionary %s is damaged (near byte %ld).\n", path, g_dict.damage_offset);
}

// ---------------------------------------------------------------------------
// Block index keys
// ---------------------------------------------------------------------------

namespace {

// Key bytes of a stored word from position start on: "_" skipped, bit 7
// cleared, lowered; the type code is taken; past it zeros.
void key_bytes(const uint8_t *stored, int start, uint8_t *out, int count) {
  int len = stored_length(stored) + 1;  // characters and the type code
  int i = start;
  for (int k = 0; k < count; k++) {
    while (i < len && stored[i] == '_') i++;
    if (i < len) {
      uint8_t v = stored[i++] & 0x7F;
      if (v >= 'A' && v <= 'Z') v = static_cast<uint8_t>(v - 'A' + 'a');
      out[k] = v;
    } else {
      out[k] = 0;
    }
  }
}

}  // namespace

std::array<uint8_t, 5> make_index_key(const uint8_t *stored, int block,
                                      const BlockIndexEntry *index) {
  std::array<uint8_t, 5> key;
  key_bytes(stored, 0, key.data(), 5);
  if (block > 0) {
    int j = block - 1;
    while (j >= 0 && index[j].key[0] == 5) j--;
    if (j >= 0 && index[j].key == key) {
      key[0] = 5;
      key_bytes(stored, 5, key.data() + 1, 4);
    }
  }
  return key;
}
