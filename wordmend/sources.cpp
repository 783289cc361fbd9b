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

#include <cstring>

namespace {

bool is_separator(int c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t' || c == 0; }
bool is_letter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_joiner(int c) { return c == '-' || c == '.' || c == '\''; }

// Token characters: letters always, "-", "." and "'" after the first
// character while fewer than 59 are taken.  Words longer than the word
// buffers are rejected as a whole.
struct Token {
  std::array<char, 60> text{};
  int len = 0;        // characters taken
  bool spoiled = false;
  bool too_long = false;
  // Takes one byte; false when the byte spoils the token.
  bool take(int c) {
    if (is_letter(c) || (is_joiner(c) && len > 0 && len < 59)) {
      if (len >= MAX_NEW_CHARS) {
        too_long = true;
        return true;
      }
      text[static_cast<size_t>(len++)] = static_cast<char>(c);
      return true;
    }
    spoiled = true;
    return false;
  }
  std::string_view view() const { return std::string_view(text.data(), static_cast<size_t>(len)); }
};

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

bool ends_with(const uint8_t *s, int last, std::string_view suffix) {
  int n = static_cast<int>(suffix.size());
  if (last + 1 < n) return false;
  const uint8_t *p = s + last + 1 - n;
  for (int i = 0; i < n; i++)
    if (p[i] != static_cast<uint8_t>(suffix[static_cast<size_t>(i)])) return false;
  return true;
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
    Token t;
    while (c != EOF && !is_separator(c)) {
      if (!t.take(c)) {  // a spoiled token is skipped to its end
        while (c != EOF && !is_separator(c)) c = getc_unlocked(f);
        break;
      }
      c = getc_unlocked(f);
    }
    if (t.spoiled || t.too_long || t.len < 2 || !apostrophe_ok(t.view())) continue;
    int n = make_stored_form(stored, t.view());
    attrs = list_word_attributes(stored.data());
    return n + 1;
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
  StoredWord w{};
  WordAttributes a;
  int count = 0, r;
  while ((r = next_list_word(f, w, a)) >= 0) {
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
  Token t;
  while (c != EOF && c != 0) {
    if (!t.spoiled) t.take(c);
    c = getc_unlocked(f);
  }
  uint8_t rest[1 + ATTR_BYTES];  // type code, attributes
  size_t got = c == EOF ? 0 : fread_unlocked(rest, 1, sizeof rest, f);
  if (got != sizeof rest) {  // the file ends inside the record
    *truncated = true;
    return -1;
  }
  std::string_view w = t.view();
  if (t.spoiled || t.too_long || t.len < 2 || !apostrophe_ok(w) || w.back() == '-') return 1;
  make_stored_form(stored, w);
  attrs = unpack_attributes(rest + 1);
  return t.len + 1;
}

void read_learned_words() {
  FILE *f = open_shared(USER_NAME, OpenMode::read, Share::exclusive);
  if (!f) {
    close_dictionary();
    con_printf("\n\rCan't locate LXV learned words file (%s).\n\rRename user dictionary to LX51EN.USR and try again.",
               USER_NAME);
    fatal(MSG_NO_LEARNED);  // wm_exit removes "MASTER.TMP"
  }
  StoredWord w{};
  WordAttributes a;
  bool truncated = false;
  int r;
  while ((r = next_learned_word(f, w, a, &truncated)) >= 0)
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
