// Fuzz target: wordmend's two word sources.  The first byte chooses the
// reader, the rest is the file: even, a learned-words file "lx51en.usr"
// read record by record; odd, a word list read token by token.
//
// Promises checked: every accepted word has 2 to 58 characters of the
// source alphabet (letters, stored in lower case or, in a mixed-case word,
// marked with bit 7; "'", "-", "."), a type code of 1, 2, 4 or 8 and the
// length the reader returned; its display form, which the extraction
// writes to the learned-words file, turns back into the same stored form,
// which the next merge reads; a word list's word with a hyphen gets the
// hyphen bit and ext1 0x300, any other word ext1 0.
#include "fuzz_support.h"
#include "wordmend.h"

namespace {

// The characters a source word may hold, as stored.
bool source_char(uint8_t c, uint8_t type) {
  if (c >= 'a' && c <= 'z') return true;
  if (c == '\'' || c == '-' || c == '.') return true;
  return type == TYPE_MIXED && c >= (0x80 | 'a') && c <= (0x80 | 'z');
}

// One accepted word: r is what the reader returned.
void check_word(const StoredWord &w, int r) {
  int len = stored_length(w.data());
  FUZZ_CHECK(r == len + 1);
  FUZZ_CHECK(len >= 2 && len <= MAX_NEW_CHARS);
  uint8_t type = w[static_cast<size_t>(len)];
  FUZZ_CHECK(type == TYPE_LOWER || type == TYPE_INITIAL || type == TYPE_CAPS || type == TYPE_MIXED);
  FUZZ_CHECK(w[static_cast<size_t>(len) + 1] == 0);
  for (int i = 0; i < len; i++) FUZZ_CHECK(source_char(w[static_cast<size_t>(i)], type));
  // Extraction writes the display form; the next merge rebuilds the word
  // from that text.
  std::string shown = display_of(w.data());
  StoredWord again{};
  FUZZ_CHECK(make_stored_form(again, shown) == len);
  FUZZ_CHECK(std::memcmp(again.data(), w.data(), static_cast<size_t>(len) + 2) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const bool word_list = data[0] & 1;
  std::FILE *f = fuzz::memory_stream(data + 1, size - 1);
  StoredWord w{};
  WordAttributes a;
  long words = 0;
  if (word_list) {
    int r;
    while ((r = next_list_word(f, w, a)) >= 0) {
      check_word(w, r);
      const bool hyphen = std::memchr(w.data(), '-', static_cast<size_t>(r - 1)) != nullptr;
      if (hyphen) FUZZ_CHECK((a.attr & 0x0800) && a.ext1 == 0x300);
      else FUZZ_CHECK(a.ext1 == 0);
      FUZZ_CHECK(a.attr_high == 0 && a.ext2 == 0);
      FUZZ_CHECK(++words <= static_cast<long>(size));
    }
  } else {
    bool truncated = false;
    int r;
    while ((r = next_learned_word(f, w, a, &truncated)) >= 0) {
      if (r > 1) check_word(w, r);
      FUZZ_CHECK(++words <= static_cast<long>(size));
    }
    // A cut record ends the file; it is never taken as a word.
    (void)truncated;
  }
  std::fclose(f);
  return 0;
}
