// The dictionary rewrite: new words are gathered in a store and sorted into
// one list, and streamed together with the old dictionary into a complete
// new file with its block index and header.  Old entries that come out as
// they went in are copied as nibble runs rather than decoded and coded
// again.  The old file is replaced only by renaming the finished, synced new
// one over it.
#include "wordmend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

DictWriter g_out;
bool g_rewriting = false;
long g_added = 0;

// ---------------------------------------------------------------------------
// Word store
// ---------------------------------------------------------------------------
//
// Node memory comes from 1000-byte pool blocks; how many blocks the store
// may take decides when it is flushed, so the carving below is the one rule
// that the flush depends on.  While every word is made of the bytes the
// word sources give (plain words), a word is the same as a stored one
// exactly when its bytes are, so a hash set finds duplicates, and the words
// are sorted once, by rank keys, when the merge needs them.  When the words
// still to come cannot fill the store (so that no flush can happen before
// the sort), duplicates are not looked for at all: the sort puts them next
// to each other, the first stored first, and the later ones are dropped
// there.  The first word that is not plain turns the store into 260 sorted
// bucket lists (initial letter x length class) that later words are
// inserted into one by one, and the sort merges the ten lists of each
// letter.

namespace {

constexpr int POOL_BLOCK = 1000;   // bytes per pool block
constexpr int BUCKETS = 260;       // 10 length classes x 26 initial letters

// A pool block, with room after its 1000 bytes so that a word near its end
// may be read 64 bytes at a time (the carving never uses that room).
constexpr int POOL_SLACK = 64;
struct PoolBlock {
  alignas(NewWordNode) uint8_t bytes[POOL_BLOCK + POOL_SLACK];
};

struct WordStore {
  std::vector<NewWordNode *> nodes;   // while plain: every node, in the order stored
  std::vector<uint64_t> keys;         // while plain: the rank key of each node
  // While plain: hash set of the nodes, a power of 2 long: 1 + the node's
  // index in nodes, or 0 for a free slot.
  std::vector<uint32_t> table;
  std::array<NewWordNode *, BUCKETS> heads{};  // after: bucket lists, each sorted
  // After: the nodes of each bucket list in list order, so an insertion
  // finds its place by binary search instead of walking the list.
  std::array<std::vector<NewWordNode *>, BUCKETS> order;
  std::vector<std::unique_ptr<PoolBlock>> blocks; // pool blocks taken
  int used = POOL_BLOCK;                          // bytes used in the last block
  long capacity = DEFAULT_STORE_BLOCKS;           // blocks allowed before a flush
  NewWordNode *sorted = nullptr;                  // head of the sorted list
  long count = 0;                                 // nodes stored
  bool plain = true;                              // every word is made of plain bytes
  bool late = false;       // while plain: duplicates wait for the sort
  bool table_stale = false;  // while plain: the hash set is yet to be built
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
    store.blocks.push_back(std::make_unique<PoolBlock>());  // zeroed, its slack too
    store.used = 0;
    fresh = true;
  }
  auto *n = new (store.blocks.back()->bytes + store.used) NewWordNode{};
  store.used += size;
  n->block_start = fresh ? 1 : 0;
  return n;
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

// The hash of a plain word: its rank key and its next eight bytes, mixed
// (words that share 16 bytes are told apart by their text).
inline uint32_t plain_hash(uint64_t key, uint64_t more) {
  uint64_t h = (key ^ more * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull;
  return static_cast<uint32_t>(h >> 32);
}

// The first eight ranks of a plain word, big-endian (zeros past its type
// code), and its hash; false when the word is not plain.
bool plain_key(const uint8_t *stored, int chars, uint64_t *key, uint32_t *hash) {
  const auto &r = ranks.rank;
  uint8_t t = stored[chars];
  if (r[t] == 0 || r[t] > 4) return false;
  // The word in a buffer of its own, zeros after it, read 8 bytes at a time.
  alignas(16) uint8_t w[64 + 8] = {};
  std::memcpy(w, stored, static_cast<size_t>(chars) + 1);
  bool plain = true;
#if defined(__SSE2__)
  // Plain characters: letters with or without bit 7, and "'", "-", ".".
  for (int i = 0; i < chars; i += 16) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(w + i));
    const __m128i c7 = _mm_and_si128(v, _mm_set1_epi8(0x7F));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(c7, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(c7, _mm_set1_epi8('z' + 1)));
    const __m128i mark = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\'')),
                                                   _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))),
                                      _mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
    const unsigned here = chars - i >= 16 ? 0xFFFFu : (1u << (chars - i)) - 1;
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(letter, mark))) & here) != here) plain = false;
  }
#else
  for (int i = 0; i < chars; i++) plain &= r[w[i]] > 4;  // no type code, nothing that is not plain
#endif
  if (!plain) return false;
  // A character's rank is its value without bit 7; the type code's is its own.
  w[chars] = r[t];
  uint64_t k;
  std::memcpy(&k, w, 8);
  k = __builtin_bswap64(k) & 0x7F7F7F7F7F7F7F7Full;
  // The hash takes the bytes as stored (those from 8 on, past the key), as
  // node_hash does.
  w[chars] = t;
  uint64_t more = 0;
  if (chars >= 8) std::memcpy(&more, w + 8, 8);
  *key = k;
  *hash = plain_hash(k, more);
  return true;
}

// The hash of node i, from its key and text.
uint32_t node_hash(uint32_t i) {
  const uint8_t *t = node_text(store.nodes[i]);
  int chars = stored_length(t);
  uint64_t more = 0;
  if (chars >= 8) std::memcpy(&more, t + 8, std::min(8, chars - 7));
  return plain_hash(store.keys[i], more);
}

// Puts node i, of the given hash, into the hash set (which has room).
void table_put(uint32_t i, uint32_t hash) {
  size_t mask = store.table.size() - 1;
  size_t at = hash & mask;
  while (store.table[at]) at = (at + 1) & mask;
  store.table[at] = i + 1;
}

// True when a plain word with these bytes (and this rank key and hash) is
// stored.
bool table_has(const uint8_t *stored, int length, uint64_t key, uint32_t hash) {
  if (store.table.empty()) return false;
  size_t mask = store.table.size() - 1;
  for (size_t at = hash & mask; store.table[at]; at = (at + 1) & mask) {
    uint32_t i = store.table[at] - 1;
    if (store.keys[i] != key) continue;
    // Byte by byte: a shorter stored word differs at its NUL, before its end.
    const uint8_t *t = node_text(store.nodes[i]);
    int k = 0;
    while (k < length && t[k] == stored[k]) k++;
    if (k == length && t[length] == 0) return true;
  }
  return false;
}

// Keeps the hash set at most 5/8 full, counting one more node.
void table_grow() {
  if (static_cast<size_t>(store.count + 1) * 8 <= store.table.size() * 5) return;
  store.table.assign(store.table.empty() ? 4096 : store.table.size() * 2, 0);
  for (uint32_t i = 0; i < static_cast<uint32_t>(store.nodes.size()); i++) table_put(i, node_hash(i));
}

// The plain nodes in dictionary order, as indexes into nodes: a counting
// sort by the first two ranks, then each group by the rest of the keys, and
// words whose keys are equal by the words themselves.
std::vector<uint32_t> plain_in_order() {
  const uint32_t n = static_cast<uint32_t>(store.nodes.size());
  const uint64_t *keys = store.keys.data();
  // The first rank is a letter, the second anything up to 'z'.
  constexpr size_t GROUPS = 26 * 128;
  auto group = [keys](uint32_t i) {
    return static_cast<size_t>((keys[i] >> 56) - 'a') * 128 + static_cast<size_t>(keys[i] >> 48 & 0x7F);
  };
  std::vector<uint32_t> start(GROUPS + 1, 0);
  for (uint32_t i = 0; i < n; i++) start[group(i) + 1]++;
  for (size_t g = 0; g < GROUPS; g++) start[g + 1] += start[g];
  std::vector<uint32_t> order(n);
  {
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < n; i++) order[fill[group(i)]++] = i;
  }
  // Dictionary order; copies of one word in the order they were stored.
  auto before = [keys](uint32_t x, uint32_t y) {
    if (keys[x] != keys[y]) return keys[x] < keys[y];
    const uint8_t *a = node_text(store.nodes[x]), *b = node_text(store.nodes[y]);
    int r = compare_words(a, b);
    if (r == 0) r = compare_case(a, b);
    return r != 0 ? r < 0 : x < y;
  };
  auto insertion = [&before](uint32_t *first, uint32_t *last) {
    for (uint32_t *i = first + 1; i < last; ++i)
      for (uint32_t *j = i; j > first && before(*j, *(j - 1)); --j) std::swap(*j, *(j - 1));
  };
  // A larger group is spread by its third rank first.
  std::vector<uint32_t> spread;
  for (size_t g = 0; g < GROUPS; g++) {
    uint32_t *first = order.data() + start[g], *last = order.data() + start[g + 1];
    size_t count = static_cast<size_t>(last - first);
    if (count < 2) continue;
    if (count <= 16) {
      insertion(first, last);
      continue;
    }
    std::array<uint32_t, 129> at{};
    for (uint32_t *i = first; i < last; ++i) at[(keys[*i] >> 40 & 0x7F) + 1]++;
    for (size_t d = 0; d < 128; d++) at[d + 1] += at[d];
    spread.resize(count);
    std::array<uint32_t, 128> put;
    std::copy(at.begin(), at.end() - 1, put.begin());
    for (uint32_t *i = first; i < last; ++i) spread[put[keys[*i] >> 40 & 0x7F]++] = *i;
    std::copy(spread.begin(), spread.end(), first);
    for (size_t d = 0; d < 128; d++) {
      uint32_t *a = first + at[d], *b = first + at[d + 1];
      if (b - a <= 16)
        insertion(a, b);
      else
        std::sort(a, b, before);
    }
  }
  return order;
}

// True when two plain stored words are the same bytes.
bool same_text(const NewWordNode *x, const NewWordNode *y) {
  const uint8_t *a = node_text(x), *b = node_text(y);
  int k = 0;
  while (a[k] == b[k] && a[k] > 8) k++;
  return a[k] == b[k];
}

// The plain nodes in dictionary order, each word once (the copy stored
// first); nodes and keys are left in that order, count true, and the hash
// set to be built again when another word comes.
const std::vector<NewWordNode *> &plain_words_in_order() {
  std::vector<uint32_t> order = plain_in_order();
  std::vector<NewWordNode *> nodes;
  std::vector<uint64_t> keys;
  nodes.reserve(order.size());
  keys.reserve(order.size());
  for (uint32_t i : order) {
    // Copies have equal keys; only then are their texts compared.
    if (!nodes.empty() && keys.back() == store.keys[i] && same_text(nodes.back(), store.nodes[i])) continue;
    nodes.push_back(store.nodes[i]);
    keys.push_back(store.keys[i]);
  }
  store.nodes.swap(nodes);
  store.keys.swap(keys);
  store.count = static_cast<long>(store.nodes.size());
  // The hash set holds indexes into nodes, which have moved.
  store.late = false;
  store.table_stale = true;
  return store.nodes;
}

// Leaves the plain form: every node goes, in order, into its bucket list.
void make_buckets() {
  const std::vector<NewWordNode *> nodes = plain_words_in_order();
  for (NewWordNode *n : nodes) {
    int b = bucket_of(node_text(n), stored_length(node_text(n)));
    std::vector<NewWordNode *> &o = store.order[static_cast<size_t>(b)];
    if (o.empty())
      store.heads[static_cast<size_t>(b)] = n;
    else
      o.back()->bucket_link = n;
    n->bucket_link = nullptr;
    o.push_back(n);
  }
  store.nodes.clear();
  store.keys.clear();
  store.table.clear();
  store.table_stale = false;
  store.plain = false;
}

// Adds a node to the plain store.
void keep_plain(NewWordNode *n, uint64_t key, uint32_t hash) {
  table_grow();
  store.nodes.push_back(n);
  store.keys.push_back(key);
  table_put(static_cast<uint32_t>(store.nodes.size() - 1), hash);
  store.count++;
}

// A node for the word, taken from the pool (after a flush when the store is
// full); the word must not be stored yet.
NewWordNode *new_node(const uint8_t *stored, int length, const WordAttributes &attrs, bool *flushed) {
  int size = static_cast<int>(sizeof(NewWordNode)) + length + 1;
  NewWordNode *n = carve(size);
  *flushed = false;
  if (!n) {
    // The store is full: write what it holds into the dictionary first.  An
    // empty store gains nothing from a flush.
    if (store.count == 0) fatal(MSG_SHORTEN);
    flush_store();
    *flushed = true;
    n = carve(size);
    if (!n) fatal(MSG_SHORTEN);
  }
  n->bucket_link = nullptr;
  n->list_link = nullptr;
  n->attr = static_cast<int16_t>(attrs.attr);
  n->ext1 = attrs.ext1;
  n->ext2 = attrs.ext2;
  std::memcpy(node_text(n), stored, static_cast<size_t>(length));
  node_text(n)[length] = 0;
  return n;
}

}  // namespace

void set_store_capacity(long blocks) { store.capacity = blocks < 0 ? 0 : blocks; }

void store_expect(long words, long chars) {
  if (words <= 0 || words > (1L << 24) || chars < 0) return;
  // Room reserved but never used costs address space only; grown arrays
  // would leave their earlier copies behind as touched memory.
  store.nodes.reserve(static_cast<size_t>(words));
  store.keys.reserve(static_cast<size_t>(words));
  // The most pool blocks these words can take: a node is at most 41 bytes
  // more than its characters, and at most MAX_NODE bytes, so a block is
  // only left with fewer than MAX_NODE bytes free.
  constexpr long MAX_NODE = (sizeof(NewWordNode) + MAX_NEW_CHARS + 2 + 7) / 8 * 8;
  long blocks = (chars + 41 * words) / (POOL_BLOCK - MAX_NODE) + 2;
  store.late = store.plain && store.count == 0 && static_cast<long>(store.blocks.size()) + blocks <= store.capacity;
}

void release_store() {
  store.blocks.clear();
  store.used = POOL_BLOCK;
}

void clear_store() {
  store.nodes.clear();
  store.keys.clear();
  store.table.clear();
  store.heads.fill(nullptr);
  for (auto &o : store.order) o.clear();
  store.sorted = nullptr;
  store.count = 0;
  store.plain = true;
  store.late = false;
  store.table_stale = false;
  release_store();
}

long stored_word_count() {
  if (store.late) plain_words_in_order();
  return store.count;
}
NewWordNode *sorted_words() { return store.sorted; }

void store_word(const uint8_t *stored, int length, const WordAttributes &attrs) {
  int chars = length - 1;
  if (chars < 1 || chars > MAX_NEW_CHARS) return;
  int b = bucket_of(stored, chars);
  if (b < 0) return;  // word sources only give words starting with a letter
  uint64_t key = 0;
  uint32_t hash = 0;
  const bool word_plain = plain_key(stored, chars, &key, &hash);
  if (store.plain && !word_plain) make_buckets();

  if (store.plain) {
    bool flushed;
    if (store.late) {
      NewWordNode *n = new_node(stored, length, attrs, &flushed);
      if (!flushed) {
        store.nodes.push_back(n);
        store.keys.push_back(key);
        store.count++;
        return;
      }
      // (store_expect made sure that no flush comes before the sort; after
      // one the store would be an ordinary one again.)
      keep_plain(n, key, hash);
      return;
    }
    if (store.table_stale) {
      store.table_stale = false;
      store.table.clear();
      table_grow();
    }
    if (table_has(stored, length, key, hash)) return;
    keep_plain(new_node(stored, length, attrs, &flushed), key, hash);
    return;
  }

  // Find the place in the bucket (the first node not below the new word);
  // a duplicate is dropped.
  std::vector<NewWordNode *> &order = store.order[static_cast<size_t>(b)];
  auto below = [&](std::size_t at) {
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
  bool flushed;
  NewWordNode *n = new_node(stored, length, attrs, &flushed);
  if (flushed) {
    // The store is empty and plain again.
    if (word_plain) {
      keep_plain(n, key, hash);
      return;
    }
    make_buckets();
    lo = 0;
  }
  std::size_t pos = lo;
  NewWordNode *prev = pos > 0 ? order[pos - 1] : nullptr;
  NewWordNode *cur = pos < order.size() ? order[pos] : nullptr;
  n->bucket_link = cur;
  if (prev)
    prev->bucket_link = n;
  else
    store.heads[static_cast<size_t>(b)] = n;
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), n);
  store.count++;
}

void sort_store() {
  NewWordNode *head = nullptr, **tail = &head;
  if (store.plain) {
    for (NewWordNode *n : plain_words_in_order()) {
      n->list_link = nullptr;
      *tail = n;
      tail = &n->list_link;
    }
    store.sorted = head;
    return;
  }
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
//
// Stream bytes are gathered in a 64 KiB stage of our own and handed to the
// file in whole 64 KiB writes (stdio's own buffer for the file is the file
// system's block size, whatever size setvbuf asks for without a buffer).  Block offsets are
// counted as bytes are staged; the public writing functions hand what they
// staged to the file before they return, the merge pass only when the stage
// is full and at the end.

namespace {

constexpr size_t OUT_CAP = 1 << 16;        // staged bytes that go out in one write
constexpr size_t OUT_ROOM = (1 << 16) + 64;  // room after OUT_CAP for one copied span
alignas(16) uint8_t out_stage[OUT_CAP + OUT_ROOM];

// Any failed write of the new dictionary stops the run; wm_exit removes the
// unfinished file, and the old dictionary was never touched.
[[noreturn]] __attribute__((noinline, cold)) void output_failed() { fatal(MSG_NO_WORK); }

// Hands the staged bytes to the output file.
void drain() {
  if (g_out.staged == 0) return;
  if (fwrite_unlocked(out_stage, 1, g_out.staged, g_out.file) != g_out.staged) output_failed();
  g_out.staged = 0;
}


// Room for n more staged bytes (n at most OUT_ROOM).
inline uint8_t *stage_room(size_t n) {
  if (g_out.staged + n > OUT_CAP) drain();
  return out_stage + g_out.staged;
}

[[noreturn]] __attribute__((noinline, cold)) void too_many_blocks() {
  con_write("\nFATAL Error -- too many words.  Unable to create index tables.\n");
  con_write("  Please contact customer service if you need very large dictionaries. \n");
  wm_exit(FATAL_STATUS);
}

// Counts n more bytes of the stream in their blocks; the block number only
// grows here, so the limit is checked here.
inline void count_bytes(size_t n) {
  size_t v = static_cast<size_t>(g_out.in_block) + n;
  if (v < static_cast<size_t>(BLOCK_SIZE)) {
    g_out.in_block = static_cast<int>(v);
    return;
  }
  g_out.block_no += static_cast<int>(v / BLOCK_SIZE);
  g_out.in_block = static_cast<int>(v % BLOCK_SIZE);
  g_out.new_block = true;
  if (g_out.block_no >= MAX_BLOCKS) too_many_blocks();
}

// Takes n bytes written at the stage's end.
inline void staged(size_t n) {
  g_out.staged += n;
  count_bytes(n);
}

// Writes one byte of the word stream.
inline void put_byte(uint8_t b) {
  *stage_room(1) = b;
  staged(1);
}

// Writes bytes of the word stream (at most OUT_ROOM).
inline void put_bytes(const uint8_t *bytes, size_t n) {
  std::memcpy(stage_room(n), bytes, n);
  staged(n);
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

// Nibble codes of every byte as a writer sends it (up to 5 nibbles).  Eight
// bytes, so that a code is copied into a nibble run in one move; bits holds
// the same nibbles packed, the first one highest.
struct SymbolCode {
  uint8_t nib[5];
  uint8_t count;
  uint16_t pad;
  uint32_t bits;
};

// The writer's code of every byte, from the one symbol table: a byte without
// a symbol of its own goes raw (F F F h l), and so does c, whose E F the
// writer never uses; the end marker's code is no byte's.
constexpr std::array<SymbolCode, 256> make_writer_codes() {
  std::array<SymbolCode, 256> code{};
  for (int b = 0; b < 256; b++)
    code[static_cast<size_t>(b)] = {{15, 15, 15, static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 15)}, 5, 0, 0};
  // The nibbles before the last one, by row.
  constexpr SymbolCode lead[4] = {{{}, 0, 0, 0}, {{14}, 1, 0, 0}, {{15}, 1, 0, 0}, {{15, 15}, 2, 0, 0}};
  for (int row = 0; row < 4; row++)
    for (int x = 0; x < 16; x++) {
      uint8_t s = SYMBOL_CODE[row][x];
      if (s == SYM_LEAD || s == SYM_END || s == 'c') continue;
      SymbolCode c = lead[row];
      c.nib[c.count++] = static_cast<uint8_t>(x);
      code[s] = c;
    }
  for (SymbolCode &c : code)
    for (int i = 0; i < c.count; i++) c.bits = c.bits << 4 | c.nib[i];
  return code;
}
constexpr std::array<SymbolCode, 256> writer_codes = make_writer_codes();

// The nibbles of one trailer, gathered before they are written: written in
// one pass they give exactly the bytes that writing them one by one would.
struct NibbleRun {
  static constexpr int CAPACITY = 1024;  // a trailer with two related words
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
    std::memcpy(nib + count, c.nib, 5);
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
    size_t bytes = static_cast<size_t>(count - i) / 2;
    uint8_t *d = stage_room(bytes);
    for (size_t j = 0; j < bytes; j++, i += 2) d[j] = static_cast<uint8_t>(nib[i] << 4 | nib[i + 1]);
    staged(bytes);
    if (i < count) {
      g_out.pending_byte = static_cast<uint8_t>(nib[i] << 4);
      g_out.pending = 4;
    }
    count = 0;
  }
};

// The prefix count of a main entry against the main word written before it:
// shared leading characters, not past a "_" of that word, at most 15.
inline int shared_prefix(const uint8_t *text) {
  const uint8_t *prev = g_out.prev.data();
  int p = 0;
  while (p < 16 && text[p] == prev[p] && text[p] > 8 && prev[p] != '_') p++;
  return p > 15 ? 15 : p;
}

// The same for a word followed by at least 16 readable bytes, 16 bytes at
// a time.
inline int shared_prefix_wide(const uint8_t *word) {
#if defined(__SSE2__)
  const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i *>(word));
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(g_out.prev.data()));
  // Positions where the counting goes on: equal bytes, a character (above
  // 8) in the text, no "_" in the word before.
  unsigned same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(t, p)));
  unsigned chars = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(t, _mm_set1_epi8(9)), t)));
  unsigned under = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(p, _mm_set1_epi8('_'))));
  int n = __builtin_ctz(~(same & chars & ~under) | 0x8000u);
  return n;
#else
  return shared_prefix(word);
#endif
}

// The prefix count p of a main entry, and the block's index entry when the
// entry is the first to begin in a block, where the count is at most 5 so
// that the key can rebuild the word.
inline int begin_main_entry(const uint8_t *text, int p) {
  if (g_out.new_block) {
    BlockIndexEntry &e = g_out.index[static_cast<size_t>(g_out.block_no)];
    e.position = static_cast<uint16_t>(g_out.in_block * 8 + g_out.pending);
    e.key = make_index_key(text, g_out.block_no, g_out.index.data());
    if (p > 5) p = 5;
    g_out.new_block = false;
  }
  return p;
}

// Writes the prefix count p and the writer's codes of text from p up to and
// including the type code; returns where the type code stands.
inline int put_word_nibbles(const uint8_t *text, int p) {
  uint8_t *d = stage_room(8 + (5 * (MAX_READ_CHARS + 1) + 1) / 2);
  size_t k = 0;
  // acc holds an < 8 unwritten nibbles before each code (at most 5 more),
  // and goes out four bytes at a time.
  uint64_t acc = g_out.pending ? static_cast<uint64_t>(g_out.pending_byte >> 4) : 0;
  int an = g_out.pending ? 1 : 0;
  acc = acc << 4 | static_cast<uint64_t>(p);
  an++;
  int i = p;
  for (;; i++) {
    uint8_t c = text[i];
    const SymbolCode &code = writer_codes[c];
    acc = acc << (4 * code.count) | code.bits;
    an += code.count;
    if (an >= 8) {
      an -= 8;
      uint32_t four = __builtin_bswap32(static_cast<uint32_t>(acc >> (4 * an)));
      std::memcpy(d + k, &four, 4);
      k += 4;
    }
    if (c <= 8) break;
  }
  // The last an (< 8) nibbles: four bytes are stored, an / 2 of them count.
  const uint32_t rest = an ? static_cast<uint32_t>(acc << (32 - 4 * an)) : 0;
  const uint32_t tail = __builtin_bswap32(rest);
  std::memcpy(d + k, &tail, 4);
  k += static_cast<size_t>(an >> 1);
  an &= 1;
  if (an) {
    g_out.pending_byte = static_cast<uint8_t>((acc & 15) << 4);
    g_out.pending = 4;
  } else {
    g_out.pending_byte = 0;
    g_out.pending = 0;
  }
  staged(k);
  return i;
}

// The main-entry writer's work: the entry's word, and the previous-word
// buffer brought up to it.
inline void put_word(const uint8_t *text) {
  int p = begin_main_entry(text, shared_prefix(text));
  int type_at = put_word_nibbles(text, p);
  std::memcpy(g_out.prev.data() + p, text + p, static_cast<size_t>(type_at - p + 1));
  g_out.prev[static_cast<size_t>(type_at) + 1] = 0;
}

// The new-entry trailer: the nibbles 0, 0, 0, the 12 attribute bytes (attr
// high 0) and 7: 28 nibbles, so 14 whole bytes after the pending nibble,
// which stays pending.
inline void put_new_trailer(uint16_t attr, uint32_t ext1, uint32_t ext2) {
  WordAttributes a;
  a.attr = attr;
  a.ext1 = ext1;
  a.ext2 = ext2;
  const AttrBytes b = pack_attributes(a);
  uint8_t *out = stage_room(16);
  if (g_out.pending) {
    // pending|0, 0 0, the bytes as they are, and 7 left pending.
    out[0] = g_out.pending_byte;
    out[1] = 0;
    std::memcpy(out + 2, b.data(), ATTR_BYTES);
    g_out.pending_byte = 0x70;
    g_out.pending = 4;
  } else {
    // 0 0, then the twelve bytes one nibble on, ending with 7: the bytes
    // as one 96-bit number, shifted.
    uint64_t hi, lo = 0;
    std::memcpy(&hi, b.data(), 8);
    std::memcpy(&lo, b.data() + 8, 4);
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap32(static_cast<uint32_t>(lo));
    // out[0..5] = 0 0, hi >> 36 ... as 8 bytes; out[6..13] the rest.
    const uint64_t first = hi >> 12;                       // bytes 1..7 of out, with out[0] = 0
    const uint64_t second = hi << 52 | lo << 20 | 7u << 16;  // bytes 8..13 (and two spare)
    const uint64_t f = __builtin_bswap64(first), g = __builtin_bswap64(second);
    std::memcpy(out, &f, 8);
    std::memcpy(out + 8, &g, 8);
  }
  staged(14);
}

}  // namespace

void write_byte(uint8_t b) {
  put_byte(b);
  drain();
}

void write_nibble(int n) {
  put_nibble(n);
  drain();
}

void write_symbol(uint8_t ch) {
  const SymbolCode &code = writer_codes[ch];
  for (int i = 0; i < code.count; i++) put_nibble(code.nib[i]);
  drain();
}

void write_end_marker() {
  put_nibble(15);
  put_nibble(15);
  put_nibble(14);
  drain();
}

void write_word(const uint8_t *text) {
  put_word(text);
  drain();
}

void write_new_trailer(const WordAttributes &attrs) {
  put_new_trailer(attrs.attr, attrs.ext1, attrs.ext2);
  drain();
}

void write_new_trailer(const NewWordNode *node) {
  put_new_trailer(static_cast<uint16_t>(node->attr), node->ext1, node->ext2);
  drain();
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
  drain();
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
  if (g_rewriting) {
    run.emit();
    drain();
  }
  return kind;
}

namespace {
// write_word and copy_trailer of the current old entry, read from the file.
int copy_entry() {
  put_word(g_dict.word.data());
  NibbleRun run;
  int kind = read_trailer(run);
  run.emit();
  return kind;
}
}  // namespace


// ---------------------------------------------------------------------------
// The merge pass's reader: old entries copied as they stand
// ---------------------------------------------------------------------------
//
// The merge pass reads the old dictionary through a buffer of its own and
// decodes words with a table of two-nibble leads.  Most old entries are
// coded exactly as this writer would code them where they land: the same
// prefix count, the writer's code for every symbol, related words with
// prefix count 0.  Runs of such entries are copied as nibbles in one move
// when something else has to be written.  An entry whose prefix count
// changes, or whose word uses other codes, has its word part written afresh
// and its trailer copied.  Whatever the fast reader does not take on
// (damage, the end of the file, related words that must be re-coded, an
// entry longer than the buffer's margin, a word of 60 or more characters)
// goes to the reading and copying above, with the file positioned at the
// start of the entry or of its trailer, and the fast reader goes on where
// they stopped.  The old dictionary and the new words are compared with
// what the comparison before found out: an old word that shares more bytes
// with the one before than that comparison looked at sorts the same way.

namespace {

constexpr size_t IN_CAP = 1 << 15;   // bytes the buffer holds
constexpr size_t IN_MARGIN = 4096;   // bytes kept ahead of an entry's start
constexpr size_t IN_SLACK = 8;       // zero bytes after the data, for windows
constexpr int FAST_CHARS = 60;       // longer words go to read_word
// Nibbles that the longest word the fast reader takes may need.
constexpr size_t WORD_NIBBLES = 1 + 5 * (FAST_CHARS + 2);

struct FastInput {
  long base = 0;        // file offset of buf[0]
  size_t len = 0;       // bytes of the file in buf
  bool eof = false;     // the file has no more bytes after them
  size_t nib = 0;       // the next nibble: 2 * byte, + 1 for its low half
  alignas(16) uint8_t buf[IN_CAP + IN_SLACK];          // the bytes
  alignas(16) uint8_t nibs[2 * (IN_CAP + IN_SLACK)];   // the same, one nibble a byte
};
FastInput in;
bool fast_reading = true;  // off: every entry goes through read_word and copy_entry

// Old entries read but not yet moved to the output: the nibbles from start
// on, which are the entries' own nibbles unchanged.  The writer's counters
// already include them; the pending nibble they began after is kept here.
struct PendingSpan {
  bool open = false;       // a span is waiting
  size_t start = 0;        // its first nibble in the buffer
  size_t nibbles = 0;      // its length
  int pending = 0;         // the writer's pending flag when it began
  uint8_t pending_byte = 0;  // and its pending byte
};
PendingSpan span;

// Spreads the bytes from..to of the buffer over the nibble array.
void in_expand(size_t from, size_t to) {
  size_t i = from;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi8(0x0F);
  for (; i + 16 <= to; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in.buf + i));
    __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low), lo = _mm_and_si128(v, low);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(in.nibs + 2 * i), _mm_unpacklo_epi8(hi, lo));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(in.nibs + 2 * i + 16), _mm_unpackhi_epi8(hi, lo));
  }
#endif
  for (; i < to; i++) {
    in.nibs[2 * i] = in.buf[i] >> 4;
    in.nibs[2 * i + 1] = in.buf[i] & 15;
  }
}

// Fills the rest of the buffer from the file.
void in_fill() {
  size_t from = in.len;
  size_t want = IN_CAP - in.len;
  size_t got = fread_unlocked(in.buf + in.len, 1, want, g_dict.file);
  in.len += got;
  if (got < want) in.eof = true;
  std::memset(in.buf + in.len, 0, IN_SLACK);
  in_expand(from, in.len + IN_SLACK);
}

// Starts the buffer where the file reader stands (a pending low nibble
// included).
void in_from_file() {
  in.base = g_dict.offset - (g_dict.pending ? 1 : 0);
  in.len = 0;
  in.nib = 0;
  in.eof = false;
  if (g_dict.pending) {
    in.buf[0] = static_cast<uint8_t>(g_dict.byte);
    in_expand(0, 1);
    in.len = 1;
    in.nib = 1;
  }
  in_fill();
}

// Goes on where the file reader stopped: within the buffer when it stopped
// there (the file is put back at the buffer's end, where filling goes on),
// else from a buffer filled afresh.
void in_resume() {
  long at = g_dict.offset - (g_dict.pending ? 1 : 0);
  if (at < in.base || at >= in.base + static_cast<long>(in.len)) {
    in_from_file();
    return;
  }
  in.nib = 2 * static_cast<size_t>(at - in.base) + (g_dict.pending ? 1 : 0);
  if (std::fseek(g_dict.file, in.base + static_cast<long>(in.len), SEEK_SET) != 0) fatal(MSG_READ_DICT);
}

// Puts the file reader at nibble at of the buffer.
void in_to_file(size_t at) {
  long off = in.base + static_cast<long>(at >> 1);
  g_dict.pending = static_cast<int>(at & 1);
  if (g_dict.pending) {
    g_dict.byte = in.buf[at >> 1];
    off++;
  }
  g_dict.offset = off;
  if (std::fseek(g_dict.file, off, SEEK_SET) != 0) fatal(MSG_READ_DICT);
}

// Moves cnt nibbles of the buffer, from nibble s on, to the stage after the
// pending nibble; the block counters are the caller's.
void move_nibbles(size_t s, size_t cnt) {
  if (cnt == 0) return;
  uint8_t *d = stage_room(cnt / 2 + 2);
  const uint8_t *p = in.buf + (s >> 1);
  size_t made;
  // Bytes that each take the low half of one source byte and the high half
  // of the next, eight at a time while the source lasts.
  auto shifted = [](uint8_t *to, const uint8_t *from, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      uint64_t x;
      std::memcpy(&x, from + i, 8);
      x = __builtin_bswap64(x) << 4 | from[i + 8] >> 4;
      x = __builtin_bswap64(x);
      std::memcpy(to + i, &x, 8);
    }
    for (; i < count; i++) to[i] = static_cast<uint8_t>(from[i] << 4 | from[i + 1] >> 4);
  };
  if (!g_out.pending) {
    made = cnt >> 1;
    if (!(s & 1)) {
      std::memcpy(d, p, made);
      if (cnt & 1) {
        g_out.pending_byte = p[made] & 0xF0;
        g_out.pending = 4;
      }
    } else {
      shifted(d, p, made);
      if (cnt & 1) {
        g_out.pending_byte = static_cast<uint8_t>(p[made] << 4);
        g_out.pending = 4;
      }
    }
  } else if (s & 1) {
    // The first nibble completes the pending byte; the rest is aligned.
    d[0] = static_cast<uint8_t>(g_out.pending_byte | (p[0] & 15));
    size_t rest = cnt - 1;
    std::memcpy(d + 1, p + 1, rest >> 1);
    made = 1 + (rest >> 1);
    if (rest & 1) {
      g_out.pending_byte = p[made] & 0xF0;
    } else {
      g_out.pending_byte = 0;
      g_out.pending = 0;
    }
  } else {
    made = (cnt + 1) >> 1;
    d[0] = static_cast<uint8_t>(g_out.pending_byte | p[0] >> 4);
    shifted(d + 1, p, made - 1);
    if (!(cnt & 1)) {
      g_out.pending_byte = static_cast<uint8_t>(p[made - 1] << 4);
    } else {
      g_out.pending_byte = 0;
      g_out.pending = 0;
    }
  }
  g_out.staged += made;
}

// Moves the waiting span to the stage: every other write comes after it.
inline void span_flush() {
  if (!span.open) return;
  span.open = false;
  // The move starts after the pending nibble the span began after, and
  // ends with the one the counters already took it to.
  g_out.pending = span.pending;
  g_out.pending_byte = span.pending_byte;
  move_nibbles(span.start, span.nibbles);
}

// Adds cnt nibbles from s on (the next ones after the span) to the span and
// counts them.
inline void span_add(size_t s, size_t cnt) {
  if (!span.open) {
    span.open = true;
    span.start = s;
    span.nibbles = 0;
    span.pending = g_out.pending;
    span.pending_byte = g_out.pending_byte;
  }
  span.nibbles += cnt;
  size_t total = (g_out.pending ? 1 : 0) + cnt;
  g_out.pending = (total & 1) ? 4 : 0;
  count_bytes(total >> 1);
}

// Copies cnt nibbles from s on to the output (after the waiting span).
inline void put_span(size_t s, size_t cnt) {
  span_flush();
  size_t total = (g_out.pending ? 1 : 0) + cnt;
  move_nibbles(s, cnt);
  count_bytes(total >> 1);
}

// Keeps at least IN_MARGIN bytes ahead of the reader while the file has them.
inline void in_keep_margin() {
  size_t at = in.nib >> 1;
  if (in.eof || in.len - at >= IN_MARGIN) return;
  span_flush();  // its bytes are about to move
  std::memmove(in.buf, in.buf + at, in.len - at);
  std::memmove(in.nibs, in.nibs + 2 * at, 2 * (in.len - at));
  in.base += static_cast<long>(at);
  in.len -= at;
  in.nib &= 1;
  in_fill();
}

inline int nibble_at(size_t n) { return in.nibs[n]; }
// The byte made of nibbles n and n + 1.
inline int pair_at(size_t n) { return in.nibs[n] << 4 | in.nibs[n + 1]; }

// What the two nibbles at the reader give: two one-nibble symbols, or one
// symbol of one or two nibbles, or (count 0) the start of a code F F.
struct alignas(8) Lead {
  uint8_t sym[2];   // the symbols (sym[1] only when count is 2)
  uint8_t count;    // symbols given
  uint8_t nibbles;  // nibbles they take
  uint8_t type;     // the last of them is a type code: the word ends
  uint8_t odd;      // a code the writer never sends (c as E F)
};
constexpr std::array<Lead, 256> make_leads() {
  std::array<Lead, 256> t{};
  for (int i = 0; i < 256; i++) {
    int a = i >> 4, b = i & 15;
    Lead &l = t[static_cast<size_t>(i)];
    if (a < 14) {
      uint8_t s1 = SYMBOL_CODE[ROW_ALONE][a];
      if (s1 <= 8 || b >= 14) {
        l = {{s1, 0}, 1, 1, static_cast<uint8_t>(s1 <= 8), 0};
      } else {
        uint8_t s2 = SYMBOL_CODE[ROW_ALONE][b];
        l = {{s1, s2}, 2, 2, static_cast<uint8_t>(s2 <= 8), 0};
      }
    } else if (a == 14) {
      uint8_t s = SYMBOL_CODE[ROW_E][b];
      l = {{s, 0}, 1, 2, 0, static_cast<uint8_t>(s == 'c')};
    } else if (b != 15) {
      uint8_t s = SYMBOL_CODE[ROW_F][b];
      l = {{s, 0}, 1, 2, static_cast<uint8_t>(s <= 8), 0};
    }
  }
  return t;
}
constexpr std::array<Lead, 256> leads = make_leads();
// The table's shortcuts hold only because of where these codes stand.
static_assert(SYMBOL_CODE[ROW_ALONE][0] == TYPE_LOWER && SYMBOL_CODE[ROW_ALONE][14] == SYM_LEAD &&
              SYMBOL_CODE[ROW_F][15] == SYM_LEAD && SYMBOL_CODE[ROW_FF][15] == SYM_LEAD);

// Nibbles of a trailer's payload, by kind.
constexpr uint8_t payload_nibbles[16] = {24, 1, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
// Related words after a flag nibble's low bits.
constexpr uint8_t related_words[8] = {0, 1, 2, 1, 1, 1, 1, 0};

// Decodes one word from nibble n (after its prefix count) into w from pos
// on, as read_word would: 1 a word (n after its type code, *len its
// characters), 0 the end marker, -1 when read_word must decide.  odd is set
// when a symbol is not in the writer's code.  Checked reads stay within the
// buffer's data; unchecked ones rely on WORD_NIBBLES of data after n.
template <bool Checked>
inline int decode_at(size_t &n, uint8_t *w, int pos, int *len, bool &odd) {
  const size_t lim = 2 * in.len;
  for (;;) {
    if (pos >= FAST_CHARS) return -1;
    const Lead &l = leads[static_cast<size_t>(pair_at(n))];
    if (l.count) {
      std::memcpy(w + pos, l.sym, 2);
      n += l.nibbles;
      if (Checked && n > lim) return -1;
      odd |= l.odd;
      pos += l.count;
      if (l.type) {
        if (pos == 1) return -1;  // a type code with no characters
        *len = pos - 1;
        return 1;
      }
      continue;
    }
    int y = nibble_at(n + 2);
    if (y != 15) {
      n += 3;
      if (Checked && n > lim) return -1;
      uint8_t s = SYMBOL_CODE[ROW_FF][y];
      if (s == SYM_END) return 0;
      w[pos++] = s;
      continue;
    }
    n += 5;
    if (Checked && n > lim) return -1;
    uint8_t b = static_cast<uint8_t>(pair_at(n - 2));
    odd |= writer_codes[b].count != 5;
    if (b <= 8) {
      if (b == 0 || pos == 0) return -1;
      w[pos] = b;
      *len = pos;
      return 1;
    }
    w[pos++] = b;
  }
}

// The next main entry's word, decoded into g_dict as read_word does: 1 a
// word, 0 the end marker, -1 when read_word must decode it.  writers is
// set when every symbol from the prefix on is in the writer's code.
template <bool Checked>
__attribute__((always_inline)) inline int fast_word(bool &writers) {
  size_t n = in.nib;
  if (Checked && n >= 2 * in.len) return -1;
  const int p = nibble_at(n++);
  if (p > g_dict.word_len) return -1;
  uint8_t *w = g_dict.word.data();
  bool odd = false;
  int len = 0;
  int r = decode_at<Checked>(n, w, p, &len, odd);
  if (r < 0) return -1;
  g_dict.prefix = p;
  g_dict.entry_offset = in.base + static_cast<long>(in.nib >> 1);
  g_dict.entry_low = in.nib & 1;
  in.nib = n;
  if (r == 0) return 0;
  w[len + 1] = 0;
  g_dict.word_len = len;
  writers = !odd;
  return 1;
}

// Finds the end of the trailer that begins at nibble t: true when it can be
// copied as it stands (its related words have prefix count 0 and the
// writer's codes) and lies within the buffer.
__attribute__((always_inline)) inline bool scan_trailer(size_t t, size_t &end) {
  const size_t lim = 2 * in.len;
  size_t n = t;
  if (n + 4 > lim) return false;
  n += 3 + payload_nibbles[nibble_at(n + 2)];
  if (n >= lim) return false;
  const int f = nibble_at(n++);
  for (int r = related_words[f & 7]; r > 0; r--) {
    if (n >= lim || nibble_at(n) != 0) return false;
    n++;
    // Related words are decoded into a scratch word: only their extent and
    // codes matter here.
    uint8_t scratch[64];
    bool odd = false;
    int len = 0;
    int rc = lim - n >= WORD_NIBBLES ? decode_at<false>(n, scratch, 0, &len, odd)
                                     : decode_at<true>(n, scratch, 0, &len, odd);
    if (rc != 1 || odd) return false;
  }
  if (f & 8) {
    // Bytes up to one with bit 7 that follows one with bit 7 (a bit-7 byte
    // followed by a plain one takes that one along).
    for (;;) {
      if (n + 4 > lim) return false;
      n += 2;
      if (!(nibble_at(n - 2) & 8)) continue;
      n += 2;
      if (nibble_at(n - 2) & 8) break;
    }
  }
  end = n;
  return true;
}

// Bytes whose dictionary order is the plain difference of their values:
// not type codes, marked bytes, "_" (skipped in the old word) or the marks
// that sort before letters.
constexpr std::array<bool, 256> make_plain_order() {
  std::array<bool, 256> t{};
  for (int c = 9; c < 0x80; c++) t[static_cast<size_t>(c)] = true;
  for (int c : {'_', '%', '\'', '+', '-'}) t[static_cast<size_t>(c)] = false;
  return t;
}
constexpr std::array<bool, 256> plain_order = make_plain_order();

// compare_words(a, b) for a new word a and an old word b whose first `from`
// bytes compare equal with no "_" of b skipped: *b_at is where in b it was
// decided, and *aligned tells that no "_" of b was skipped before that.
inline int compare_new_old(const uint8_t *a, const uint8_t *b, int from, int *b_at, bool *aligned) {
  int i = from;
  while (a[i] == b[i] && a[i] > 8) i++;
  if (plain_order[a[i]] && plain_order[b[i]]) {
    *b_at = i;
    *aligned = true;
    return a[i] - b[i];
  }
  int ra, rb;
  int r = compare_words_at(a + i, b + i, &ra, &rb);
  *b_at = i + rb;
  *aligned = ra == rb;
  return r;
}

// Damage met while rewriting stops the run; "MASTER.TMP" goes with it.
[[noreturn]] __attribute__((noinline, cold)) void dictionary_damaged() {
  span_flush();
  report_damage(DICT_NAME);
  fatal(MSG_READ_DICT);
}

// read_word for the entry at nibble entry_start.
__attribute__((noinline)) int read_word_from_file(size_t entry_start) {
  span_flush();
  in_to_file(entry_start);
  int r = read_word();
  in_resume();
  if (r == WORD_OK || r == WORD_END) return r;
  dictionary_damaged();
}

// copy_entry for the current old entry, whose trailer begins at nibble t.
__attribute__((noinline)) void copy_entry_from_file(size_t t) {
  span_flush();
  in_to_file(t);
  if (copy_entry() < 0) dictionary_damaged();
  in_resume();
}

// What the reading found out about the current old entry.
struct OldEntry {
  size_t start = 0;       // the nibble of its prefix count
  size_t end = 0;         // the nibble after its trailer, when scanned
  bool copyable = false;  // its word is coded as the writer would code it
  bool scanned = false;   // its trailer lies in the buffer, fit to be copied
};

// The next old word: WORD_OK, WORD_END, or damage, which stops the run.
// Its trailer is scanned at once (finding nothing but its end); what it
// holds is only copied, and damage reported, when the entry is copied.
__attribute__((always_inline)) inline int next_old_word(OldEntry &e) {
  in_keep_margin();
  e.start = in.nib;
  int r = !fast_reading                       ? -1
          : 2 * in.len - in.nib > WORD_NIBBLES ? fast_word<false>(e.copyable)
                                               : fast_word<true>(e.copyable);
  if (r == 0) return WORD_END;
  if (r < 0) {
    e.copyable = false;
    r = read_word_from_file(e.start);
    if (r != WORD_OK) return r;
  }
  e.scanned = fast_reading && scan_trailer(in.nib, e.end);
  return WORD_OK;
}

// Writes the current old entry, whose trailer begins at the reader.
__attribute__((always_inline)) inline void copy_old_entry(const OldEntry &e) {
  const size_t t = in.nib;
  if (!e.scanned) {
    copy_entry_from_file(t);
    return;
  }
  const uint8_t *w = g_dict.word.data();
  int p = begin_main_entry(w, shared_prefix_wide(w));
  if (e.copyable && p == g_dict.prefix && (!span.open || span.start + span.nibbles == e.start)) {
    span_add(e.start, e.end - e.start);
  } else {
    span_flush();
    put_word_nibbles(w, p);
    put_span(t, e.end - t);
  }
  g_out.prev = g_dict.word;
  in.nib = e.end;
}

}  // namespace

// ---------------------------------------------------------------------------
// Creating and finishing the output
// ---------------------------------------------------------------------------

int create_output(const char *path, uint8_t layout_mark) {
  FILE *f = open_shared(path, OpenMode::create, Share::exclusive);
  if (!f) return 0;
  g_out.file = f;
  g_out.path = path;
  g_out.unfinished = true;
  g_out.staged = 0;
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
  put_nibble(0);
  for (int i = 0; i < 3; i++) {
    put_nibble(15);
    put_nibble(15);
    put_nibble(14);
  }
  uint8_t last = g_out.pending_byte;
  g_out.pending = 0;
  g_out.pending_byte = 0;
  put_byte(last);
  g_out.new_block = false;
  do {
    put_byte(0);
  } while (!g_out.new_block);
  drain();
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
  std::remove(HST_NAME);   // before the rename, as at the end of the run
  if (!replace_dictionary(WORK_NAME, DICT_NAME)) replacement_failed();
  if (open_dictionary(DICT_NAME) < 0) fatal(MSG_NO_DICT);
  if (!create_output(WORK_NAME, g_header.layout_mark)) fatal(MSG_NO_WORK);
}

// display_into for a node's text, which may be read 64 bytes at a time:
// a word without marked characters is copied whole.  out has room for 64
// bytes.
inline int display_node(char *out, const uint8_t *text) {
#if defined(__SSE2__)
  for (int at = 0; at < 64; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
    const __m128i type_code = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(8)), v);  // bytes up to 8
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(type_code));
    const unsigned marks = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (!ends) {
      if (marks) break;
      continue;
    }
    const int n = at + __builtin_ctz(ends);
    if (marks & ((1u << (n - at)) - 1)) break;
    const uint8_t type = text[n];
    if (type == TYPE_CAPS) break;
    std::memcpy(out, text, 64);
    if (type == TYPE_INITIAL && n > 0 && text[0] >= 'a' && text[0] <= 'z') out[0] = static_cast<char>(text[0] - 32);
    return n;
  }
#endif
  return display_into(out, text);
}

// Writes the new word, counts it and shows it as "             ... %s %s
// ...                           \r" with the verb ("adding", or "Adding"
// after the last old word), built straight into the progress text: it runs
// once per word.  A display form is ASCII and at most twice as long as the
// word (a hyphen before each marked letter).
void add_new_word(const NewWordNode *n, std::string_view verb) {
  g_added++;
  span_flush();
  // Node texts can be read 64 bytes at a time (pool blocks have room after
  // them): what follows the word's NUL in the previous-word buffer is never
  // looked at.
  const uint8_t *text = node_text(n);
  int p = begin_main_entry(text, shared_prefix_wide(text));
  put_word_nibbles(text, p);
  std::memcpy(g_out.prev.data(), text, 64);
  put_new_trailer(static_cast<uint16_t>(n->attr), n->ext1, n->ext2);
  static constexpr std::string_view head = "             ... ";
  static constexpr std::string_view tail = " ...                           \r";
  char *line = con_progress_room(head.size() + verb.size() + 1 + 2 * (MAX_READ_CHARS + 1) + tail.size());
  std::memcpy(line, head.data(), head.size());
  size_t len = head.size();
  std::memcpy(line + len, verb.data(), verb.size());
  len += verb.size();
  line[len++] = ' ';
  len += static_cast<size_t>(display_node(line + len, text));
  std::memcpy(line + len, tail.data(), tail.size());
  len += tail.size();
  con_progress_commit(len);
  con_progress_flush();
}

}  // namespace

void set_fast_reading(bool on) { fast_reading = on; }

void merge_pass() {
  in_from_file();
  OldEntry e;
  int r0 = next_old_word(e);
  if (r0 == WORD_END) fatal(MSG_READ_DICT);
  bool have_old = true;
  const NewWordNode *n = store.sorted;
  // When the new word sorts after an old word and the comparison decided
  // that at byte `decided` of the old word, every following old word that
  // shares more than that many bytes with it sorts before the new word too;
  // one that shares fewer compares equal up to its prefix count (when no
  // "_" was skipped), so the next comparison starts `from` there.
  constexpr int NOT_DECIDED = 1 << 20;
  int decided = NOT_DECIDED;
  bool aligned = false;
  bool known_after = false;
  int from = 0;
  while (n) {
    if (!have_old) {
      add_new_word(n, "Adding");
      n = n->list_link;
      continue;
    }
    int r = 1;
    if (!known_after) {
      const uint8_t *nt = node_text(n);
      r = compare_new_old(nt, g_dict.word.data(), from, &decided, &aligned);
      if (r == 0 && stored_type(nt) == TYPE_MIXED) {
        r = compare_case(nt, g_dict.word.data());
        decided = NOT_DECIDED;
      }
    }
    if (r <= 0) {
      if (r < 0) add_new_word(n, "adding");
      n = n->list_link;
      // The nodes lie in the order the words came; the next ones are
      // fetched ahead.
      if (n && n->list_link) __builtin_prefetch(n->list_link);
      known_after = false;
      from = 0;
      continue;
    }
    copy_old_entry(e);
    have_old = next_old_word(e) == WORD_OK;
    known_after = have_old && g_dict.prefix > decided;
    from = aligned && decided != NOT_DECIDED && !known_after ? g_dict.prefix : 0;
  }
  while (have_old) {
    copy_old_entry(e);
    have_old = next_old_word(e) == WORD_OK;
  }
  span_flush();
  con_progress_push();
  // The file reader is left where the pass stopped reading.
  in_to_file(in.nib);
}
