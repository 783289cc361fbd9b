// The dictionary rewrite: new words are gathered in a store of 260 sorted
// lists, merged into one sorted list, and streamed together with the old
// dictionary into a complete new file with its block index and header.  The
// old file is replaced only by renaming the finished, synced new one over it.
#include "wordmend.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

DictWriter g_out;
bool g_rewriting = false;
long g_added = 0;

// ---------------------------------------------------------------------------
// Word store
// ---------------------------------------------------------------------------

namespace {

constexpr int POOL_BLOCK = 1000;   // bytes per pool block
constexpr int BUCKETS = 260;       // 10 length classes x 26 initial letters

struct PoolBlock {
  alignas(NewWordNode) uint8_t bytes[POOL_BLOCK];
};

struct WordStore {
  std::array<NewWordNode *, BUCKETS> heads{};    // bucket lists, each sorted
  // The nodes of each bucket list in list order, so an insertion finds its
  // place by binary search instead of walking the list.
  std::array<std::vector<NewWordNode *>, BUCKETS> order;
  // The rank key of each node in order (see rank_key), used while plain.
  std::array<std::vector<uint64_t>, BUCKETS> keys;
  std::vector<std::unique_ptr<PoolBlock>> blocks; // pool blocks taken
  int used = POOL_BLOCK;                          // bytes used in the last block
  long capacity = DEFAULT_STORE_BLOCKS;           // blocks allowed before a flush
  NewWordNode *sorted = nullptr;                  // head of the sorted list
  long count = 0;                                 // nodes stored
  bool plain = true;                              // every word is made of plain bytes
};
WordStore store;

int bucket_of(const uint8_t *stored, int chars) {
  int cls = (chars < 10 ? chars : 10) - 1;
  int letter = (stored[0] & 0x7F) - 'a';
  if (cls < 0 || letter < 0 || letter > 25) return -1;
  return cls * 26 + letter;
}

// Carves a node of the given size; nullptr when the capacity is reached.
NewWordNode *carve(int size) {
  size = (size + static_cast<int>(alignof(NewWordNode)) - 1) &
         ~(static_cast<int>(alignof(NewWordNode)) - 1);
  bool fresh = false;
  if (store.used + size > POOL_BLOCK) {
    if (static_cast<long>(store.blocks.size()) >= store.capacity) return nullptr;
    store.blocks.push_back(std::make_unique<PoolBlock>());
    store.used = 0;
    fresh = true;
  }
  auto *n = new (store.blocks.back()->bytes + store.used) NewWordNode{};
  store.used += size;
  n->block_start = fresh ? 1 : 0;
  return n;
}

// Writes the new word, counts it and shows it with the given verb.
void add_new_word(const NewWordNode *n, const char *verb) {
  g_added++;
  write_word(node_text(n));
  write_new_trailer(n);
  // "             ... %s %s ...                           \r", built
  // without printf: it runs once per word.  A display form is ASCII and at
  // most twice as long as the word (a hyphen before each marked letter).
  static constexpr std::string_view head = "             ... ";
  static constexpr std::string_view tail = " ...                           \r";
  char line[head.size() + 16 + 2 * (MAX_READ_CHARS + 1) + tail.size()];
  size_t len = head.size();
  std::memcpy(line, head.data(), head.size());
  size_t vlen = std::strlen(verb);
  std::memcpy(line + len, verb, vlen);
  len += vlen;
  line[len++] = ' ';
  len += static_cast<size_t>(display_into(line + len, node_text(n)));
  std::memcpy(line + len, tail.data(), tail.size());
  len += tail.size();
  con_write_ascii(std::string_view(line, len));
  con_progress_flush();
}

void flush_store();

// Plain bytes are those the word sources produce: lower-case letters, marked
// (bit 7) lower-case letters, "'", "-", "." and the type codes 1, 2, 4, 8.
// Over them compare_words is a lexicographic order of the rank below (type
// codes first: 4, 8, 2, 1; then the characters by their value with bit 7
// cleared), and compare_case breaks its ties by the first marked letter; so
// two plain words compare as their rank strings do, and a word's first eight
// ranks packed big-endian into 64 bits order the words as far as they reach.
// Rank 0 marks a byte that is not plain.
struct RankTable {
  std::array<uint8_t, 256> rank{};
  RankTable() {
    rank[4] = 1;
    rank[8] = 2;
    rank[2] = 3;
    rank[1] = 4;
    for (int c : {'\'', '-', '.'}) rank[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; c++) {
      rank[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
      rank[static_cast<size_t>(c | 0x80)] = static_cast<uint8_t>(c);
    }
  }
};
const RankTable ranks;

// True when every byte of the stored word (characters and type code) is plain.
bool is_plain(const uint8_t *stored, int chars) {
  const auto &r = ranks.rank;
  for (int i = 0; i < chars; i++)
    if (r[stored[i]] <= 4) return false;  // not plain, or a type code
  return r[stored[chars]] != 0 && r[stored[chars]] <= 4;
}

// The first eight ranks of a plain word, big-endian; zeros past its type code
// (and past length bytes, whatever they hold).
uint64_t rank_key(const uint8_t *stored, int length) {
  uint64_t key = 0;
  int i = 0;
  for (; i < 8 && i < length; i++) {
    uint8_t c = stored[i];
    key = key << 8 | ranks.rank[c];
    if (c <= 8) {
      i++;
      break;
    }
  }
  return i < 8 ? key << (8 * (8 - i)) : key;
}

}  // namespace

void set_store_capacity(long blocks) { store.capacity = blocks < 0 ? 0 : blocks; }

void release_store() {
  store.blocks.clear();
  store.used = POOL_BLOCK;
}

void clear_store() {
  store.heads.fill(nullptr);
  for (auto &o : store.order) o.clear();
  for (auto &k : store.keys) k.clear();
  store.sorted = nullptr;
  store.count = 0;
  store.plain = true;
  release_store();
}

long stored_word_count() { return store.count; }
NewWordNode *sorted_words() { return store.sorted; }

void store_word(const uint8_t *stored, int length, const WordAttributes &attrs) {
  int chars = length - 1;
  if (chars < 1 || chars > MAX_NEW_CHARS) return;
  int b = bucket_of(stored, chars);
  if (b < 0) return;  // word sources only give words starting with a letter

  // Find the place in the bucket (the first node not below the new word);
  // a duplicate is dropped.  While every word is plain, different rank keys
  // decide at once.
  std::vector<NewWordNode *> &order = store.order[static_cast<size_t>(b)];
  std::vector<uint64_t> &keys = store.keys[static_cast<size_t>(b)];
  const bool word_plain = is_plain(stored, chars);
  const bool plain = store.plain && word_plain;
  const uint64_t key = rank_key(stored, length);
  auto below = [&](std::size_t at) {
    if (plain) {
      if (key < keys[at]) return -1;
      if (key > keys[at]) return 1;
    }
    const NewWordNode *node = order[at];
    int r = compare_words(stored, node_text(node));
    if (r == 0) r = compare_case(stored, node_text(node));
    return r;
  };
  // The comparison with the node at hi is remembered: the search ends with
  // lo == hi, and the duplicate test needs exactly that result.
  std::size_t lo = 0, hi = order.size();
  int at_hi = 1;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    int r = below(mid);
    if (r > 0) {
      lo = mid + 1;
    } else {
      hi = mid;
      at_hi = r;
    }
  }
  if (lo < order.size() && at_hi == 0) return;
  std::size_t pos = lo;
  NewWordNode *prev = pos > 0 ? order[pos - 1] : nullptr;
  NewWordNode *cur = pos < order.size() ? order[pos] : nullptr;

  int size = static_cast<int>(sizeof(NewWordNode)) + length + 1;
  NewWordNode *n = carve(size);
  if (!n) {
    // The store is full: write what it holds into the dictionary first.  An
    // empty store gains nothing from a flush.
    if (store.count == 0) fatal(MSG_SHORTEN);
    flush_store();
    prev = nullptr;
    cur = nullptr;
    pos = 0;
    n = carve(size);
    if (!n) fatal(MSG_SHORTEN);
  }
  n->bucket_link = cur;
  n->list_link = nullptr;
  n->attr = static_cast<int16_t>(attrs.attr);
  n->ext1 = attrs.ext1;
  n->ext2 = attrs.ext2;
  std::memcpy(node_text(n), stored, static_cast<size_t>(length));
  node_text(n)[length] = 0;
  if (prev)
    prev->bucket_link = n;
  else
    store.heads[static_cast<size_t>(b)] = n;
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), n);
  keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(pos), key);
  store.count++;
  if (!word_plain) store.plain = false;
}

namespace {

// The sort of a store of plain words: the same pick among the ten cursors,
// with each cursor's rank key compared first and compare_words/compare_case
// consulted only when two keys are equal.
NewWordNode *sort_plain() {
  NewWordNode *head = nullptr, **tail = &head;
  for (int letter = 0; letter < 26; letter++) {
    // Cursor c walks bucket c * 26 + letter: its nodes in list order and
    // their keys beside them.
    std::array<NewWordNode *const *, 10> cur, end;
    std::array<const uint64_t *, 10> key;
    for (int c = 0; c < 10; c++) {
      size_t b = static_cast<size_t>(c * 26 + letter);
      cur[static_cast<size_t>(c)] = store.order[b].data();
      end[static_cast<size_t>(c)] = store.order[b].data() + store.order[b].size();
      key[static_cast<size_t>(c)] = store.keys[b].data();
    }
    for (;;) {
      int best = -1;
      uint64_t best_key = 0;
      for (int c = 0; c < 10; c++) {
        if (cur[static_cast<size_t>(c)] == end[static_cast<size_t>(c)]) continue;
        uint64_t k = *key[static_cast<size_t>(c)];
        if (best >= 0) {
          if (k > best_key) continue;
          if (k == best_key) {
            const uint8_t *text = node_text(*cur[static_cast<size_t>(c)]);
            const uint8_t *bt = node_text(*cur[static_cast<size_t>(best)]);
            int r = compare_words(text, bt);
            if (!(r < 0 || (r == 0 && compare_case(text, bt) < 0))) continue;
          }
        }
        best = c;
        best_key = k;
      }
      if (best < 0) break;
      NewWordNode *n = *cur[static_cast<size_t>(best)]++;
      key[static_cast<size_t>(best)]++;
      n->list_link = nullptr;
      *tail = n;
      tail = &n->list_link;
    }
  }
  return head;
}

}  // namespace

void sort_store() {
  if (store.plain) {
    store.sorted = sort_plain();
    return;
  }
  NewWordNode *head = nullptr, **tail = &head;
  for (int letter = 0; letter < 26; letter++) {
    std::array<NewWordNode *, 10> cursor;
    for (int c = 0; c < 10; c++) cursor[static_cast<size_t>(c)] = store.heads[static_cast<size_t>(c * 26 + letter)];
    for (;;) {
      int best = -1;
      for (int c = 0; c < 10; c++) {
        NewWordNode *n = cursor[static_cast<size_t>(c)];
        if (!n) continue;
        if (best < 0) {
          best = c;
          continue;
        }
        const uint8_t *bt = node_text(cursor[static_cast<size_t>(best)]);
        int r = compare_words(node_text(n), bt);
        if (r < 0 || (r == 0 && compare_case(node_text(n), bt) < 0)) best = c;
      }
      if (best < 0) break;
      NewWordNode *n = cursor[static_cast<size_t>(best)];
      cursor[static_cast<size_t>(best)] = n->bucket_link;
      n->list_link = nullptr;
      *tail = n;
      tail = &n->list_link;
    }
  }
  store.sorted = head;
}

// ---------------------------------------------------------------------------
// Writer: nibbles, bytes, blocks
// ---------------------------------------------------------------------------

namespace {

// Any failed write of the new dictionary stops the run; wm_exit removes the
// unfinished file, and the old dictionary was never touched.
[[noreturn]] void output_failed() { fatal(MSG_NO_WORK); }

// Nibble codes of every byte as a writer sends it (up to 5 nibbles).  Eight
// bytes, so that a code is copied into a nibble run in one move.
struct SymbolCode {
  uint8_t nib[7];
  uint8_t count;
};
static_assert(sizeof(SymbolCode) == 8);

// The writer's code of every byte, from the one symbol table: a byte without
// a symbol of its own goes raw (F F F h l), and so does c, whose E F the
// writer never uses; the end marker's code is no byte's.
constexpr std::array<SymbolCode, 256> make_writer_codes() {
  std::array<SymbolCode, 256> code{};
  for (int b = 0; b < 256; b++)
    code[static_cast<size_t>(b)] = {{15, 15, 15, static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 15)}, 5};
  // The nibbles before the last one, by row.
  constexpr SymbolCode lead[4] = {{{}, 0}, {{14}, 1}, {{15}, 1}, {{15, 15}, 2}};
  for (int row = 0; row < 4; row++)
    for (int x = 0; x < 16; x++) {
      uint8_t s = SYMBOL_CODE[row][x];
      if (s == SYM_LEAD || s == SYM_END || s == 'c') continue;
      SymbolCode c = lead[row];
      c.nib[c.count++] = static_cast<uint8_t>(x);
      code[s] = c;
    }
  return code;
}
constexpr std::array<SymbolCode, 256> writer_codes = make_writer_codes();

[[noreturn]] __attribute__((noinline, cold)) void too_many_blocks() {
  con_write("\nFATAL Error -- too many words.  Unable to create index tables.\n");
  con_write("  Please contact customer service if you need very large dictionaries. \n");
  wm_exit(FATAL_STATUS);
}

// Writes one byte of the word stream and counts it in its block.  The block
// number only grows here, so the limit is checked where it grows.
inline void put_byte(uint8_t b) {
  if (putc_unlocked(b, g_out.file) == EOF) output_failed();
  if (++g_out.in_block == BLOCK_SIZE) {
    g_out.in_block = 0;
    g_out.block_no++;
    g_out.new_block = true;
    if (g_out.block_no >= MAX_BLOCKS) too_many_blocks();
  }
}

// Writes bytes of the word stream: when they stay inside the current block
// only the offset moves; otherwise byte by byte with the block counter.
inline void put_bytes(const uint8_t *bytes, int n) {
  if (g_out.in_block + n < BLOCK_SIZE) {
    FILE *f = g_out.file;
    for (int j = 0; j < n; j++)
      if (putc_unlocked(bytes[j], f) == EOF) output_failed();
    g_out.in_block += n;
  } else {
    for (int j = 0; j < n; j++) put_byte(bytes[j]);
  }
}

inline void put_nibble(int n) {
  if (!g_out.pending) {
    g_out.pending_byte = static_cast<uint8_t>((n & 15) << 4);
    g_out.pending = 4;
  } else {
    uint8_t b = static_cast<uint8_t>(g_out.pending_byte | (n & 15));
    g_out.pending = 0;
    g_out.pending_byte = 0;
    put_byte(b);
  }
}

// The nibbles of one word or one trailer, gathered before they are written:
// written in one pass they give exactly the bytes that writing them one by
// one would, and nothing else happens in between.
struct NibbleRun {
  static constexpr int CAPACITY = 1024;  // a word and a trailer with two related words
  int count = 0;
  uint8_t nib[CAPACITY + 8];             // a symbol code is copied whole
  void add(int n) { nib[count++] = static_cast<uint8_t>(n & 15); }
  void add_pair(int b) {
    nib[count] = static_cast<uint8_t>((b >> 4) & 15);
    nib[count + 1] = static_cast<uint8_t>(b & 15);
    count += 2;
  }
  void add_symbol(uint8_t ch) {
    const SymbolCode &c = writer_codes[ch];
    std::memcpy(nib + count, c.nib, 8);
    count += c.count;
  }
  // Writes the gathered nibbles after the pending one and empties the run.
  void emit() {
    int i = 0;
    if (count > 0 && g_out.pending) {
      uint8_t b = static_cast<uint8_t>(g_out.pending_byte | nib[0]);
      g_out.pending = 0;
      g_out.pending_byte = 0;
      put_byte(b);
      i = 1;
    }
    int bytes = (count - i) / 2;
    if (g_out.in_block + bytes < BLOCK_SIZE) {
      // The bytes stay inside the current block: only the offset moves.
      FILE *f = g_out.file;
      for (int j = 0; j < bytes; j++, i += 2)
        if (putc_unlocked(nib[i] << 4 | nib[i + 1], f) == EOF) output_failed();
      g_out.in_block += bytes;
    } else {
      for (; i + 1 < count; i += 2) put_byte(static_cast<uint8_t>(nib[i] << 4 | nib[i + 1]));
    }
    if (i < count) {
      g_out.pending_byte = static_cast<uint8_t>(nib[i] << 4);
      g_out.pending = 4;
    }
    count = 0;
  }
};

}  // namespace

void write_byte(uint8_t b) { put_byte(b); }
void write_nibble(int n) { put_nibble(n); }

void write_symbol(uint8_t ch) {
  NibbleRun run;
  run.add_symbol(ch);
  run.emit();
}

void write_end_marker() {
  put_nibble(15);
  put_nibble(15);
  put_nibble(14);
}

namespace {

// The main-entry writer's work, the nibbles going into run.
__attribute__((always_inline)) inline void add_word(NibbleRun &run, const uint8_t *text) {
  int p = 0;
  while (p < 16 && text[p] == g_out.prev[static_cast<size_t>(p)] && text[p] > 8 &&
         g_out.prev[static_cast<size_t>(p)] != '_')
    p++;
  if (p > 15) p = 15;
  if (g_out.new_block) {
    BlockIndexEntry &e = g_out.index[static_cast<size_t>(g_out.block_no)];
    e.position = static_cast<uint16_t>(g_out.in_block * 8 + g_out.pending);
    e.key = make_index_key(text, g_out.block_no, g_out.index.data());
    if (p > 5) p = 5;
    g_out.new_block = false;
  }
  // The characters from p on and the type code (p never passes it).
  run.add(p);
  int i = p;
  for (;; i++) {
    uint8_t c = text[i];
    run.add_symbol(c);
    g_out.prev[static_cast<size_t>(i)] = c;
    if (c <= 8) break;
  }
  g_out.prev[static_cast<size_t>(i) + 1] = 0;
}

}  // namespace

void write_word(const uint8_t *text) {
  NibbleRun run;
  add_word(run, text);
  run.emit();
}

// The nibbles 0, 0, 0, the 12 attribute bytes (attr high 0) and 7: 28
// nibbles, so 14 whole bytes after the pending nibble, which stays pending.
void write_new_trailer(const WordAttributes &attrs) {
  WordAttributes stored = attrs;
  stored.attr_high = 0;
  const AttrBytes b = pack_attributes(stored);
  uint8_t out[14];
  if (g_out.pending) {
    // pending|0, 0 0, the bytes as they are, and 7 left pending.
    out[0] = g_out.pending_byte;
    out[1] = 0;
    std::memcpy(out + 2, b.data(), ATTR_BYTES);
    put_bytes(out, 14);
    g_out.pending_byte = 0x70;
    g_out.pending = 4;
  } else {
    // 0 0, then every byte shifted by one nibble, ending with 7.
    out[0] = 0;
    out[1] = static_cast<uint8_t>(b[0] >> 4);
    for (int i = 1; i < 12; i++) out[i + 1] = static_cast<uint8_t>((b[i - 1] & 15) << 4 | b[i] >> 4);
    out[13] = static_cast<uint8_t>((b[11] & 15) << 4 | 7);
    put_bytes(out, 14);
  }
}

void write_new_trailer(const NewWordNode *node) {
  WordAttributes a;
  a.attr = static_cast<uint16_t>(node->attr);
  a.ext1 = node->ext1;
  a.ext2 = node->ext2;
  write_new_trailer(a);
}

void write_trailer(const EntryTrailer &t) {
  NibbleRun run;
  run.add(t.n1);
  run.add(t.n2);
  run.add(t.kind);
  if (t.kind == 0)
    for (uint8_t b : pack_attributes(t.attrs)) run.add_pair(b);
  else
    for (int i = 0; i < t.payload_len; i++) run.add(t.payload[static_cast<size_t>(i)]);
  run.add(t.flags);
  for (int r = 0; r < t.related_count; r++) {
    run.add(0);
    const uint8_t *w = t.related[static_cast<size_t>(r)].data();
    int len = stored_length(w);
    for (int i = 0; i <= len; i++) run.add_symbol(w[i]);
  }
  run.emit();
  if (t.flags & 8)
    for (uint8_t b : t.byte_list) {
      run.add_pair(b);
      run.emit();
    }
}

// ---------------------------------------------------------------------------
// Trailer copier
// ---------------------------------------------------------------------------

namespace {

// Reads the trailer of the entry last read into g_trailer; while rewriting,
// every nibble read (and the related words, re-coded) goes into run.
__attribute__((always_inline)) inline int read_trailer(NibbleRun &run) {
  const bool copy = g_rewriting;
  // One nibble of the trailer.
  auto nibble = [&]() {
    int n = read_nibble_fast();
    if (n >= 0 && copy) run.add(n);
    return n;
  };
  // Two nibbles as one byte, high first; -1 at the end of the file, when a
  // first nibble that was there is kept as a single one would have been.
  auto pair = [&]() {
    int b;
    if (!g_dict.pending) {
      int c = getc_unlocked(g_dict.file);
      if (c == EOF) return -1;
      g_dict.offset++;
      g_dict.byte = c;
      b = c;
    } else {
      int hi = g_dict.byte & 0x0F;
      g_dict.pending = 0;
      int c = getc_unlocked(g_dict.file);
      if (c == EOF) {
        if (copy) run.add(hi);
        return -1;
      }
      g_dict.offset++;
      g_dict.byte = c;
      g_dict.pending = 1;
      b = hi << 4 | c >> 4;
    }
    if (copy) run.add_pair(b);
    return b;
  };

  EntryTrailer &t = g_trailer;
  int n1 = nibble(), n2 = nibble(), k = nibble();
  if (n1 < 0 || n2 < 0 || k < 0) return WORD_DAMAGED;
  t.n1 = static_cast<uint8_t>(n1);
  t.n2 = static_cast<uint8_t>(n2);
  t.kind = static_cast<uint8_t>(k);
  t.payload_len = k == 0 ? 24 : k == 3 ? 3 : k == 1 ? 1 : 2;
  // Pairs of nibbles first, then a single one when the count is odd.
  uint8_t b[ATTR_BYTES];
  int at = 0;
  for (; at + 1 < t.payload_len; at += 2) {
    int two = pair();
    if (two < 0) return WORD_DAMAGED;
    b[at / 2] = static_cast<uint8_t>(two);
    t.payload[static_cast<size_t>(at)] = static_cast<uint8_t>(two >> 4);
    t.payload[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(two & 15);
  }
  if (at < t.payload_len) {
    int n = nibble();
    if (n < 0) return WORD_DAMAGED;
    t.payload[static_cast<size_t>(at)] = static_cast<uint8_t>(n);
  }
  t.attrs = WordAttributes{};
  if (k == 0) t.attrs = unpack_attributes(b);
  int f = nibble();
  if (f < 0) return WORD_DAMAGED;
  t.flags = static_cast<uint8_t>(f);
  int kind = f & 7;
  t.related_count = (kind == 0 || kind == 7) ? 0 : kind == 2 ? 2 : 1;

  // Related words are decoded into the current-word buffer; the main word is
  // put back afterwards.  They are written with prefix count 0.
  if (t.related_count > 0) {
    StoredWord saved = g_dict.word;
    int saved_len = g_dict.word_len;
    for (int r = 0; r < t.related_count; r++) {
      int rc = read_word();
      if (rc != WORD_OK) {
        g_dict.damage_offset = g_dict.offset;
        return WORD_DAMAGED;
      }
      t.related[static_cast<size_t>(r)] = g_dict.word;
      if (copy) {
        run.add(0);
        for (int i = 0; i <= g_dict.word_len; i++) run.add_symbol(g_dict.word[static_cast<size_t>(i)]);
      }
    }
    g_dict.word = saved;
    g_dict.word_len = saved_len;
  }

  t.byte_list.clear();
  if (f & 8) {
    for (;;) {
      // The list has no bound of its own: the run is written as it fills.
      if (run.count > NibbleRun::CAPACITY - 8) run.emit();
      int first = pair();
      if (first < 0) return WORD_DAMAGED;
      t.byte_list.push_back(static_cast<uint8_t>(first));
      if (!(first & 0x80)) continue;
      int second = pair();
      if (second < 0) return WORD_DAMAGED;
      t.byte_list.push_back(static_cast<uint8_t>(second));
      if (second & 0x80) break;
    }
  }
  return kind;
}

}  // namespace

int copy_trailer() {
  NibbleRun run;
  int kind = read_trailer(run);
  // What was read is written, also when the trailer turned out damaged.
  if (g_rewriting) run.emit();
  return kind;
}

namespace {
// write_word and copy_trailer of the current old entry as one run.
int copy_entry() {
  NibbleRun run;
  add_word(run, g_dict.word.data());
  int kind = read_trailer(run);
  run.emit();
  return kind;
}
}  // namespace

// ---------------------------------------------------------------------------
// Creating and finishing the output
// ---------------------------------------------------------------------------

int create_output(const char *path, uint8_t layout_mark) {
  FILE *f = open_shared(path, OpenMode::create, Share::exclusive);
  if (!f) return 0;
  setvbuf(f, nullptr, _IOFBF, 1 << 16);
  g_out.file = f;
  g_out.path = path;
  g_out.unfinished = true;
  g_out.prev.fill(0);
  for (int i = 0; i < STREAM_START; i++)
    if (putc(0, f) == EOF) output_failed();
  g_out.in_block = STREAM_START;
  g_out.new_block = true;
  g_out.block_no = 0;
  g_out.pending = 0;
  g_out.pending_byte = 0;
  g_header.layout_mark = layout_mark;
  g_header.byte19 = 0;
  g_header.block_count = 0;
  g_header.byte27 = 0;
  g_header.update_count = static_cast<uint16_t>(g_header.update_count + 1);
  for (int i = 0; i < g_header.aux_count && i < MAX_AUX; i++) {
    const AuxRecord &r = g_aux[static_cast<size_t>(i)];
    if (!write_u16(f, r.a) || !write_u16(f, r.b) || !write_u32(f, r.c) || !write_u32(f, r.d))
      output_failed();
  }
  for (auto &e : g_out.index) e = BlockIndexEntry{};
  return 1;
}

void finish_output(const char *path) {
  g_out.new_block = false;
  write_nibble(0);
  for (int i = 0; i < 3; i++) write_end_marker();
  uint8_t last = g_out.pending_byte;
  g_out.pending = 0;
  g_out.pending_byte = 0;
  write_byte(last);
  g_out.new_block = false;
  do {
    write_byte(0);
  } while (!g_out.new_block);
  g_header.block_count = static_cast<uint16_t>(g_out.block_no);

  FILE *f = g_out.file;
  for (int b = 0; b < g_header.block_count; b++) {
    const BlockIndexEntry &e = g_out.index[static_cast<size_t>(b)];
    if (!write_u16(f, e.position)) output_failed();
    for (uint8_t k : e.key)
      if (!write_u8(f, k)) output_failed();
  }
  for (int i = 0; i < 3; i++)
    if (!write_u8(f, 0xFF)) output_failed();
  g_out.file = nullptr;
  // Every write is checked here; the one fsync after the header below
  // makes the whole file durable before it may replace the dictionary.
  if (!close_checked(f)) output_failed();

  // The header is written last, into the closed and reopened file.
  f = open_shared(path, OpenMode::update, Share::exclusive);
  if (!f) fatal(MSG_REOPEN);
  g_out.file = f;
  if (std::fseek(f, 0, SEEK_SET) != 0) fatal(MSG_FSEEK);
  const SpellHeader &h = g_header;
  bool ok = write_u8(f, 0xFF) && write_u8(f, 'Q') && write_u8(f, 'L') && write_u8(f, 'N') &&
            write_u32(f, 16) && write_u8(f, 0x22) && write_u8(f, 0x0C) && write_u8(f, 5) &&
            write_u8(f, 1) && write_u16(f, 0) && write_u16(f, 0) && write_u8(f, 'R') &&
            write_u8(f, 'U') && write_u8(f, h.layout_mark) && write_u8(f, h.byte19) &&
            write_u16(f, h.update_count) && write_u16(f, h.word22) &&
            write_u16(f, h.block_count) && write_u8(f, h.byte26) && write_u8(f, h.byte27) &&
            write_u16(f, h.aux_count);
  g_out.file = nullptr;
  if (!close_synced(f) || !ok) output_failed();

  // A last check that the whole file is there.
  long want = 12L * h.aux_count + 263L * h.block_count + 3;
  if (file_size(path) != want) output_failed();
  g_out.unfinished = false;
}

bool replace_dictionary(const char *work, const char *dict) {
  return std::rename(work, dict) == 0;
}

// ---------------------------------------------------------------------------
// Merge pass and flush
// ---------------------------------------------------------------------------

namespace {

// Damage met while rewriting stops the run; "MASTER.TMP" goes with it.
[[noreturn]] void dictionary_damaged() {
  report_damage(DICT_NAME);
  fatal(MSG_READ_DICT);
}

// Reads the next old word; false at the end marker.  Damage stops the run.
bool next_old_word() {
  int r = read_word();
  if (r == WORD_OK) return true;
  if (r == WORD_END) return false;
  dictionary_damaged();
}

void copy_old_entry() {
  if (copy_entry() < 0) dictionary_damaged();
}

}  // namespace

void replacement_failed() {
  con_printf("Unable to rename work file %s to dictionary file %s.\n", WORK_NAME, DICT_NAME);
  con_write("Please manually rename the file using the DOS command, or check that your\n");
  con_write("system is properly configured, and try this program again.\n\n");
  wm_exit(FATAL_STATUS);
}

namespace {

void flush_store() {
  sort_store();
  merge_pass();
  clear_store();
  close_dictionary();
  finish_output(WORK_NAME);
  if (!replace_dictionary(WORK_NAME, DICT_NAME)) replacement_failed();
  if (open_dictionary(DICT_NAME) < 0) fatal(MSG_NO_DICT);
  if (!create_output(WORK_NAME, g_header.layout_mark)) fatal(MSG_NO_WORK);
}

}  // namespace

void merge_pass() {
  int r0 = read_word();
  if (r0 == WORD_END) fatal(MSG_READ_DICT);
  if (r0 != WORD_OK) dictionary_damaged();
  bool have_old = true;
  const NewWordNode *n = store.sorted;
  while (n) {
    if (!have_old) {
      add_new_word(n, "Adding");
      n = n->list_link;
      continue;
    }
    const uint8_t *nt = node_text(n);
    int r = compare_words(nt, g_dict.word.data());
    if (r == 0 && stored_type(nt) == TYPE_MIXED) r = compare_case(nt, g_dict.word.data());
    if (r == 0) {
      n = n->list_link;
    } else if (r < 0) {
      add_new_word(n, "adding");
      n = n->list_link;
    } else {
      copy_old_entry();
      have_old = next_old_word();
    }
  }
  while (have_old) {
    copy_old_entry();
    have_old = next_old_word();
  }
}
