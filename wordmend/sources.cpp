// Word sources: a user's word list, the checker's learned-words file
// "lx51en.usr", and the extraction of user-added words back into that file.
//
// LEARNED-WORDS RECORD (no header, records to the end of the file)
//
//   SIZE      DESCRIPTION
//   variable  the word as readable text (display form), then a NUL
//   1         type code 1, 2, 4 or 8 (not used when reading)
//   12        WordAttributes: attr and attr high (attr as a signed 32-bit
//             value, its sign extension), ext1, ext2
#include "wordmend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

namespace {

bool is_separator(int c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == 0; }

// Byte classes of the word sources: separators of a word list, letters,
// and the marks taken after the first character.
enum : uint8_t { OTHER, LETTER, JOINER, SEPARATOR };
constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; c++) t[static_cast<size_t>(c)] = t[static_cast<size_t>(c - 32)] = LETTER;
  for (int c : {'-', '.', '\''}) t[static_cast<size_t>(c)] = JOINER;
  for (int c : {'\n', '\r', ' ', '\t', '\0'}) t[static_cast<size_t>(c)] = SEPARATOR;
  return t;
}
constexpr std::array<uint8_t, 256> byte_class = make_classes();

// The apostrophe rules shared by both sources.
bool apostrophe_ok(std::string_view w) {
  size_t q = w.find('\'');
  if (q == std::string_view::npos) return true;
  if (w[0] >= 'a' && w[0] <= 'z') return false;
  if (w.find('\'', q + 1) != std::string_view::npos) return false;
  if (w.back() == '\'') return false;
  if (w.size() >= 2 && w.substr(w.size() - 2) == "'s") return false;
  return true;
}

// Takes the bytes of a token (or of a learned word, up to its NUL) as a
// word when they are one: a letter, then letters and "-", "." and "'" (a
// mark first, or any other byte, spoils the token); 2 to MAX_NEW_CHARS
// characters, longer ones would not fit the word buffers; the apostrophe
// rules; a learned word must not end in "-".  Builds its stored form as
// make_stored_form does, in the same pass; -1 when it is not taken, else
// its number of characters.
int take_word(const uint8_t *b, size_t len, bool learned, StoredWord &out) {
  if (len < 2 || len > static_cast<size_t>(MAX_NEW_CHARS) || byte_class[b[0]] != LETTER) return -1;
  int caps = 0;  // capitals: 0, 1, or (with SSE2) 2 for more
  bool quote = false, all_caps = true;
#if defined(__SSE2__)
  // Sixteen bytes at a time; b is followed by at least 64 readable bytes,
  // and what lies past len is masked off.
  for (size_t i = 0; i < len; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
    const __m128i quotes = _mm_cmpeq_epi8(v, _mm_set1_epi8('\''));
    const __m128i joiner = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')),
                                                     _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))),
                                        quotes);
    const __m128i capital = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x20)),
                                                            _mm_set1_epi8(0x20)),
                                             letter);
    const unsigned here = len - i >= 16 ? 0xFFFFu : (1u << (len - i)) - 1;
    const unsigned letters = static_cast<unsigned>(_mm_movemask_epi8(letter)) & here;
    const unsigned caps_here = static_cast<unsigned>(_mm_movemask_epi8(capital)) & here;
    if ((letters | (static_cast<unsigned>(_mm_movemask_epi8(joiner)) & here)) != here) return -1;
    // Only none, one or more matter (a library call would count them).
    caps += (caps_here != 0) + ((caps_here & (caps_here - 1)) != 0);
    all_caps = all_caps && caps_here == here;
    quote |= (static_cast<unsigned>(_mm_movemask_epi8(quotes)) & here) != 0;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out.data() + i), lower);  // a mark keeps its bit 5
  }
#else
  for (size_t i = 0; i < len; i++) {
    uint8_t c = b[i], k = byte_class[c];
    if (k == LETTER) {
      bool cap = !(c & 0x20);
      caps += cap;
      all_caps = all_caps && cap;
    } else if (k == JOINER) {
      all_caps = false;
      quote |= c == '\'';
    } else {
      return -1;
    }
    out[i] = static_cast<uint8_t>(c | 0x20);  // a mark keeps its bit 5
  }
#endif
  if (quote && !apostrophe_ok(std::string_view(reinterpret_cast<const char *>(b), len))) return -1;
  if (learned && b[len - 1] == '-') return -1;
  uint8_t type;
  if (caps == 0) {
    type = TYPE_LOWER;
  } else if (caps == 1 && !(b[0] & 0x20)) {
    type = TYPE_INITIAL;
  } else if (all_caps) {
    type = TYPE_CAPS;
  } else {
    type = TYPE_MIXED;
    for (size_t i = 0; i < len; i++)
      if (byte_class[b[i]] == LETTER && !(b[i] & 0x20)) out[i] |= 0x80;
  }
  out[len] = type;
  out[len + 1] = 0;
  return static_cast<int>(len);
}

bool ends_with(const uint8_t *s, int last, std::string_view suffix) {
  int n = static_cast<int>(suffix.size());
  if (last + 1 < n) return false;
  const uint8_t *p = s + last + 1 - n;
  for (int i = 0; i < n; i++)
    if (p[i] != static_cast<uint8_t>(suffix[static_cast<size_t>(i)])) return false;
  return true;
}

// The stored form and attributes of a word-list token: its length + 1, or
// -1 when it is not taken.
int list_word(const uint8_t *b, size_t len, StoredWord &stored, WordAttributes &attrs) {
  int n = take_word(b, len, false, stored);
  if (n < 0) return -1;
  attrs = list_word_attributes(stored.data());
  return n + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Attributes of new words
// ---------------------------------------------------------------------------

// The rows, first match wins:
//   ed 0x0031; ing 0x0009; ck, alk 0x0503; sess, yses 0x0305; est 0x08A0;
//   ly 0x1000; fy 0x0003; ibe, sce, ise, ize, yse, yze, ieve 0x0003;
//   ude but not tude 0x0003; dge but not idge 0x0503; like 0x0820;
//   ike but not like 0x0503; ire but not aire 0x0503.
// Every ending is two or more characters, and the last one picks the rows
// that can match at all.
void suffix_attributes(const uint8_t *s, int last, WordAttributes &a) {
  if (last < 1) return;
  auto ends = [&](std::string_view e) { return ends_with(s, last, e); };
  auto set = [&](uint16_t v) {
    a.attr = v;
    a.attr_high = 0;
  };
  switch (s[last]) {
    case 'd':
      if (ends("ed")) set(0x0031);
      return;
    case 'g':
      if (ends("ing")) set(0x0009);
      return;
    case 'k':
      if (ends("ck") || ends("alk")) set(0x0503);
      return;
    case 's':
      if (ends("sess") || ends("yses")) set(0x0305);
      return;
    case 't':
      if (ends("est")) set(0x08A0);
      return;
    case 'y':
      if (ends("ly"))
        set(0x1000);
      else if (ends("fy"))
        set(0x0003);
      return;
    case 'e':
      if (ends("ibe") || ends("sce") || ends("ise") || ends("ize") || ends("yse") || ends("yze") ||
          ends("ieve"))
        set(0x0003);
      else if (ends("ude") && !ends("tude"))
        set(0x0003);
      else if (ends("dge") && !ends("idge"))
        set(0x0503);
      else if (ends("like"))
        set(0x0820);
      else if (ends("ike"))  // "like" was taken above
        set(0x0503);
      else if (ends("ire") && !ends("aire"))
        set(0x0503);
      return;
    default:
      return;
  }
}

WordAttributes list_word_attributes(const uint8_t *stored) {
  WordAttributes a;
  int n = stored_length(stored);
  a.attr = (n > 0 && stored[n - 1] == 's') ? 0x0700 : 0x0500;
  if (stored[n] == TYPE_LOWER) suffix_attributes(stored, n - 1, a);
  if (std::memchr(stored, '-', static_cast<size_t>(n))) {
    a.attr |= 0x0800;
    a.ext1 = 0x300;
  }
  return a;
}

// ---------------------------------------------------------------------------
// Word lists
// ---------------------------------------------------------------------------

int next_list_word(FILE *f, StoredWord &stored, WordAttributes &attrs) {
  for (;;) {
    int c;
    do c = getc_unlocked(f);
    while (c != EOF && is_separator(c));
    if (c == EOF) return -1;
    // The token up to a separator; beyond MAX_NEW_CHARS + 1 bytes it cannot
    // be taken, so only its length counts.
    uint8_t b[MAX_NEW_CHARS + 1 + 64] = {};  // read 16 bytes at a time
    size_t len = 0;
    while (c != EOF && !is_separator(c)) {
      if (len <= static_cast<size_t>(MAX_NEW_CHARS)) b[len] = static_cast<uint8_t>(c);
      len++;
      c = getc_unlocked(f);
    }
    if (len <= static_cast<size_t>(MAX_NEW_CHARS)) {
      int r = list_word(b, len, stored, attrs);
      if (r > 0) return r;
    }
  }
}

void read_word_list() {
  std::string name;
  con_flush();
  con_write("\n\n       Enter file name of word list:  ");
  read_line(name, 79);
  while (!file_readable(name.c_str())) {
    con_write("\r                                                                         ");
    con_write("\r       This file is not available.  Enter name:  ");
    read_line(name, 79);
  }
  con_write("\n");
  FILE *f = open_shared(name.c_str(), OpenMode::read, Share::deny_write);
  if (!f) {
    close_dictionary();
    fatal(MSG_NO_LIST);  // wm_exit removes "MASTER.TMP"
  }
  // A word takes at least 3 bytes of the list (two letters, a separator).
  long size = open_file_size(f);
  long words = size < 0 ? 0 : std::min<long>(size / 3 + 1, MAX_LIST_WORDS);
  store_expect(words, std::min<long>(size, words * MAX_NEW_CHARS));
  SourceReader in(f);
  StoredWord w{};
  WordAttributes a;
  int count = 0, r;
  while ((r = in.next_list(w, a)) >= 0) {
    if (++count > MAX_LIST_WORDS) {
      con_write("Word list too long!                        \n");
      con_printf("When wordmend completes, remove the first %d words from your list, \nand start again.\n",
                 MAX_LIST_WORDS);
      break;
    }
    store_word(w.data(), r, a);
  }
  std::fclose(f);
}

// ---------------------------------------------------------------------------
// Learned words
// ---------------------------------------------------------------------------

int next_learned_word(FILE *f, StoredWord &stored, WordAttributes &attrs, bool *truncated) {
  *truncated = false;
  int c = getc_unlocked(f);
  if (c == EOF) return -1;
  uint8_t b[MAX_NEW_CHARS + 1 + 64] = {};  // read 16 bytes at a time
  size_t len = 0;
  while (c != EOF && c != 0) {
    if (len <= static_cast<size_t>(MAX_NEW_CHARS)) b[len] = static_cast<uint8_t>(c);
    len++;
    c = getc_unlocked(f);
  }
  uint8_t rest[1 + ATTR_BYTES];  // type code, attributes
  size_t got = c == EOF ? 0 : fread_unlocked(rest, 1, sizeof rest, f);
  if (got != sizeof rest) {  // the file ends inside the record
    *truncated = true;
    return -1;
  }
  if (len > static_cast<size_t>(MAX_NEW_CHARS) || take_word(b, len, true, stored) < 0) return 1;
  attrs = unpack_attributes(rest + 1);
  return static_cast<int>(len) + 1;
}

// ---------------------------------------------------------------------------
// Buffered word sources
// ---------------------------------------------------------------------------

// 64 bytes of room after the buffer: a word is read 16 bytes at a time.
SourceReader::SourceReader(FILE *f) : file(f), buf(new uint8_t[CAPACITY + 64]()) {}

bool SourceReader::more(size_t &keep) {
  if (eof) return false;
  if (keep > 0) {
    std::memmove(buf.get(), buf.get() + keep, len - keep);
    len -= keep;
    pos -= keep;
    keep = 0;
  }
  size_t want = CAPACITY - len;
  if (want == 0) return false;
  size_t got = fread_unlocked(buf.get() + len, 1, want, file);
  len += got;
  if (got < want) eof = true;
  return got > 0;
}

size_t SourceReader::until(size_t from, bool learned, size_t *count) {
  size_t keep = from;
  size_t n = 0;  // bytes counted past what the buffer kept
  for (;;) {
    const uint8_t *b = buf.get();
    size_t i = pos;
    if (learned) {
      const void *nul = std::memchr(b + i, 0, len - i);
      i = nul ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - b) : len;
    } else {
      while (i < len && byte_class[b[i]] != SEPARATOR) i++;
    }
    if (i < len || eof) {
      *count = n + (i - keep);
      pos = i;
      return keep;
    }
    pos = i;
    if (len - keep >= CAPACITY / 2) {
      // Far too long to be a word: only its length counts from here on.
      n += len - keep;
      keep = len;
    }
    if (!more(keep)) {
      *count = n + (len - keep);
      pos = len;
      return keep;
    }
  }
}

int SourceReader::next_list(StoredWord &stored, WordAttributes &attrs) {
  for (;;) {
    for (;;) {
      if (pos == len) {
        size_t keep = pos;
        if (!more(keep)) return -1;
      }
      if (byte_class[buf[pos]] != SEPARATOR) break;
      pos++;
    }
    size_t count;
    size_t start = until(pos, false, &count);
    if (count <= static_cast<size_t>(MAX_NEW_CHARS)) {
      int r = list_word(buf.get() + start, count, stored, attrs);
      if (r > 0) return r;
    }
  }
}

int SourceReader::next_learned(StoredWord &stored, WordAttributes &attrs, bool *truncated) {
  *truncated = false;
  if (pos == len) {
    size_t keep = pos;
    if (!more(keep)) return -1;
  }
  size_t count;
  size_t start = until(pos, true, &count);
  // The NUL and the 13 bytes after it (type code, attributes); the word's
  // own bytes are kept only while it may still be taken.
  size_t keep = count > static_cast<size_t>(MAX_NEW_CHARS) ? pos : start;
  while (len - pos < 1 + 1 + ATTR_BYTES && more(keep)) {
  }
  start = keep;
  if (len - pos < 1 + 1 + ATTR_BYTES) {  // the file ends inside the record
    pos = len;
    *truncated = true;
    return -1;
  }
  const uint8_t *rest = buf.get() + pos + 1;
  pos += 1 + 1 + ATTR_BYTES;
  if (count > static_cast<size_t>(MAX_NEW_CHARS) || take_word(buf.get() + start, count, true, stored) < 0) return 1;
  attrs = unpack_attributes(rest + 1);
  return static_cast<int>(count) + 1;
}

void read_learned_words() {
  FILE *f = open_shared(USER_NAME, OpenMode::read, Share::exclusive);
  if (!f) {
    close_dictionary();
    con_printf("\n\rCan't locate LXV learned words file (%s).\n\rRename user dictionary to LX51EN.USR and try again.",
               USER_NAME);
    fatal(MSG_NO_LEARNED);  // wm_exit removes "MASTER.TMP"
  }
  // A record takes at least 16 bytes (two letters, NUL, type code, 12 bytes).
  long size = open_file_size(f);
  store_expect(size < 0 ? 0 : size / 16 + 1, size);
  SourceReader in(f);
  StoredWord w{};
  WordAttributes a;
  bool truncated = false;
  int r;
  while ((r = in.next_learned(w, a, &truncated)) >= 0)
    if (r > 1) store_word(w.data(), r, a);
  if (truncated)
    con_printf("\nThe last record of %s is incomplete and has been skipped.\n", USER_NAME);
  std::fclose(f);
}

// ---------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------

bool write_learned_record(FILE *f, std::string_view text, uint8_t type, const WordAttributes &a) {
  WordAttributes stored = a;
  stored.attr_high = (a.attr & 0x8000) ? 0xFFFF : 0;
  const AttrBytes bytes = pack_attributes(stored);
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && write_u8(f, 0) &&
         write_u8(f, type) && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

void extract_user_words() {
  FILE *f = open_shared(USER_NAME, OpenMode::append, Share::exclusive);
  if (!f) {
    close_dictionary();
    fatal(MSG_NO_USER);
  }
  // Where the file ended before: a failure puts it back to that size.
  long before = open_file_size(f);
  if (before < 0) before = 0;
  // The file is cut back to that size (its message still stands when that
  // fails), the dictionary closed, and the run stopped.
  auto stop = [&](const char *message) {
    truncate_file(USER_NAME, before);
    close_dictionary();
    fatal(message);
  };
  // Closed first, so no buffered bytes can reach the file afterwards.
  auto fail = [&](const char *message) {
    std::fclose(f);
    stop(message);
  };
  con_write("\n");
  for (;;) {
    int r = read_word();
    if (r == WORD_END) break;
    int kind = r == WORD_OK ? copy_trailer() : r;
    if (kind < 0) {
      report_damage(DICT_NAME);
      fail(MSG_READ_DICT);
    }
    if (kind != 7) continue;
    g_added++;
    int n = g_dict.word_len;
    uint8_t type = g_dict.word[static_cast<size_t>(n)];
    StoredWord chars = g_dict.word;
    chars[static_cast<size_t>(n)] = 0;
    std::string shown = make_display_form(chars.data(), type, true);
    con_printf("          ... extracting %s  ...                    \r", shown.c_str());
    if (!write_learned_record(f, shown, type, g_trailer.attrs)) fail(MSG_NO_USER);
  }
  if (!close_synced(f)) stop(MSG_NO_USER);
}
