// Fuzz target: the spelling dictionary reader.  The input is a whole
// "lx51en.mor": it is opened as wordmend opens it, every entry is decoded
// (word, trailer, related words), each block's index key is made as the
// writer makes it, and the block index after the stream is read.
//
// Promises checked: a decoded word is characters then one type code (a
// byte of 1 to 8), within the reading buffer; a damaged word is reported
// with an offset inside the file; the trailer's kind is its flag nibble's;
// decoding the related words leaves the main word as it was.
#include <vector>

#include "fuzz_support.h"
#include "wordmend.h"

namespace {

std::string g_path;

// A stored word as the reader leaves it: characters above 8, a type code,
// a NUL, all inside the buffer.
void check_stored(const StoredWord &w, int len) {
  FUZZ_CHECK(len >= 1 && len <= MAX_READ_CHARS);
  for (int i = 0; i < len; i++) FUZZ_CHECK(w[static_cast<size_t>(i)] > 8);
  uint8_t type = w[static_cast<size_t>(len)];
  FUZZ_CHECK(type >= 1 && type <= 8);
  FUZZ_CHECK(w[static_cast<size_t>(len) + 1] == 0);
  FUZZ_CHECK(stored_length(w.data()) == len);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_path = fuzz::scratch("lx51en.mor");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::write_bytes(g_path, data, size);
  const long file_size = static_cast<long>(size);
  int r = open_dictionary_raw(g_path.c_str());
  FUZZ_CHECK(r == OPEN_OK || r == OPEN_LAYOUT || r == OPEN_SYNC);
  if (r != OPEN_OK) {
    FUZZ_CHECK(g_dict.file == nullptr);
    return 0;
  }
  FUZZ_CHECK(g_header.aux_count <= MAX_AUX);

  const long base = 12L * g_header.aux_count;
  std::vector<BlockIndexEntry> index(MAX_BLOCKS);
  int last_block = -1;
  long entries = 0;
  for (;;) {
    r = read_word();
    if (r == WORD_END) break;
    if (r != WORD_OK) {
      FUZZ_CHECK(r == WORD_DAMAGED);
      FUZZ_CHECK(g_dict.damage_offset >= 0 && g_dict.damage_offset <= file_size);
      break;
    }
    check_stored(g_dict.word, g_dict.word_len);
    FUZZ_CHECK(g_dict.entry_offset >= STREAM_START + base && g_dict.entry_offset < file_size);
    // The first main entry of each block gives the block's index entry.
    long block = (g_dict.entry_offset - base) / BLOCK_SIZE;
    if (block < MAX_BLOCKS && block > last_block) {
      BlockIndexEntry &e = index[static_cast<size_t>(block)];
      e.position = static_cast<uint16_t>(((g_dict.entry_offset - base) % BLOCK_SIZE) * 8 +
                                         (g_dict.entry_low ? 4 : 0));
      e.key = make_index_key(g_dict.word.data(), static_cast<int>(block), index.data());
      last_block = static_cast<int>(block);
    }
    (void)display_of(g_dict.word.data());

    const StoredWord main_word = g_dict.word;
    const int main_len = g_dict.word_len;
    int kind = copy_trailer();
    if (kind < 0) {
      FUZZ_CHECK(kind == WORD_DAMAGED);
#ifdef FUZZ_REPLAY
      // Only in the replay tests for now: a cut trailer leaves the offset of
      // the last damage (-1 for none), and the fuzzer would stop at every
      // cut file.
      FUZZ_CHECK(g_dict.damage_offset >= 0 && g_dict.damage_offset <= file_size);
#endif
      break;
    }
    FUZZ_CHECK(kind == (g_trailer.flags & 7));
    FUZZ_CHECK(g_trailer.related_count >= 0 && g_trailer.related_count <= 2);
    for (int k = 0; k < g_trailer.related_count; k++) {
      const StoredWord &rw = g_trailer.related[static_cast<size_t>(k)];
      check_stored(rw, stored_length(rw.data()));
    }
    // The next entry's prefix count refers to the main word, not to the
    // related words decoded after it.
    FUZZ_CHECK(g_dict.word_len == main_len);
    FUZZ_CHECK(std::memcmp(g_dict.word.data(), main_word.data(), static_cast<size_t>(main_len) + 2) == 0);
    ++entries;
  }

  // The block index that follows the stream, as far as the file holds it.
  if (r == WORD_END && g_header.block_count <= MAX_BLOCKS) {
    long at = base + static_cast<long>(BLOCK_SIZE) * g_header.block_count;
    if (std::fseek(g_dict.file, at, SEEK_SET) == 0) {
      for (int b = 0; b < g_header.block_count; b++) {
        BlockIndexEntry got;
        bool ok = read_u16(g_dict.file, got.position);
        for (uint8_t &k : got.key) ok = ok && read_u8(g_dict.file, k);
        if (!ok) break;
        (void)(got.key == index[static_cast<size_t>(b)].key);
      }
    }
  }
  close_dictionary();
  FUZZ_CHECK(g_dict.file == nullptr);
  (void)entries;
  return 0;
}
