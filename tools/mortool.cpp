// mortool: look into, check and make spelling dictionaries ("lx51en.mor")
// and learned-words files ("lx51en.usr") with wordmend's own reader and
// writer.
//
//   mortool list DICT             every entry: display form, type code,
//                                 user-added or not, attributes
//   mortool header DICT           the header fields
//   mortool check DICT            structure check; exit 1 on a problem
//   mortool create [options] SOURCE DICT
//                                 a new dictionary from a word list
//   mortool usr FILE              the records of a learned-words file
//   mortool mkusr SOURCE FILE     a learned-words file from text
//
// Source lines for create: a word, then optional fields:
//   user            the entry is user-added (f = 7)
//   attr=X ext1=X ext2=X high=X   attribute record (hexadecimal)
//   pay=K:NIBBLES   another payload kind (K 1..F, its nibbles in hex)
//   rel=W1[,W2]     related words
//   list=HEXBYTES   byte list
//   f=N             the flag nibble's low bits (default from the fields)
//   x=HH            the two uninterpreted nibbles
// Blank lines and lines starting with '#' are skipped; "\xHH" in a word is
// the byte HH.  Without attr= a word gets the attributes a word list gives.
// Options: -u every word user-added; -m C layout mark; -n N auxiliary
// records (0..600); -c N update count; -w N header word 22; -b N byte 26.
//
// Source lines for mkusr: a word, then optional attr=X ext1=X ext2=X type=N.
#include "wordmend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Returns 2, the exit status for a wrong command line, so that callers can write "return usage()".
int usage() {
  std::fprintf(stderr,
               "usage: mortool list DICT | header DICT | check DICT |\n"
               "               create [-u] [-m MARK] [-n AUX] [-c COUNT] [-w WORD22] [-b BYTE26] SOURCE DICT |\n"
               "               usr FILE | mkusr SOURCE FILE\n");
  return 2;
}

// Opens a dictionary for reading; prints why it cannot be read.
bool open_for_reading(const char *path) {
  // Opening fills the global g_header, which the messages below and the commands read. The entries
  // are then read through the global g_dict, so one dictionary is open at a time.
  int r = open_dictionary_raw(path);
  if (r == OPEN_OK) return true;
  if (r == OPEN_MISSING)
    std::printf("%s: cannot be opened\n", path);
  else if (r == OPEN_SYNC)
    std::printf("%s: %u auxiliary records, more than %d\n", path, g_header.aux_count, MAX_AUX);
  else
    std::printf("%s: not a spelling dictionary of this layout (mark '%c' or short header)\n", path,
                g_header.layout_mark);
  return false;
}

// Gives one digit per array element, so the nibbles 3 and 10 become "3A". The mask keeps the index
// inside the digit table.
std::string hex_nibbles(const uint8_t *n, int count) {
  std::string s;
  for (int i = 0; i < count; i++) s.push_back("0123456789ABCDEF"[n[i] & 15]);
  return s;
}

// One listing line for the entry just read.
void print_entry() {
  // The word comes from g_dict and the rest from g_trailer, so read_word and copy_trailer must
  // both have succeeded for this entry before the call.
  const EntryTrailer &t = g_trailer;
  std::string line = display_of(g_dict.word.data());
  char buf[160];
  // The low three bits of the flags form one number, and 7 marks a user-added entry. Bit 3 is
  // separate and announces the byte list: flags of 15 mean a user-added entry with a list.
  std::snprintf(buf, sizeof buf, "\t%d\t%s\t", stored_type(g_dict.word.data()),
                (t.flags & 7) == 7 ? "user" : "-");
  line += buf;
  // Kind 0 carries the attribute record. Other kinds carry payload nibbles instead, written in the
  // pay=K:NIBBLES form that create accepts.
  if (t.kind == 0) {
    std::snprintf(buf, sizeof buf, "attr=0x%04X ext1=0x%08X ext2=0x%08X", t.attrs.attr, t.attrs.ext1,
                  t.attrs.ext2);
    line += buf;
    if (t.attrs.attr_high) {
      std::snprintf(buf, sizeof buf, " high=0x%04X", t.attrs.attr_high);
      line += buf;
    }
  } else {
    line += "pay=" + hex_nibbles(&t.kind, 1) + ":" + hex_nibbles(t.payload.data(), t.payload_len);
  }
  if (t.n1 || t.n2) line += " x=" + hex_nibbles(&t.n1, 1) + hex_nibbles(&t.n2, 1);
  for (int r = 0; r < t.related_count; r++)
    line += (r == 0 ? " rel=" : ",") + display_of(t.related[static_cast<size_t>(r)].data());
  if (t.flags & 8) {
    line += " list=";
    for (uint8_t b : t.byte_list) {
      std::snprintf(buf, sizeof buf, "%02X", b);
      line += buf;
    }
  }
  std::printf("%s\n", line.c_str());
}

// Prints entries as they are read, so the lines before a damaged spot have already gone out when
// the command fails.
int cmd_list(const char *path) {
  if (!open_for_reading(path)) return 1;
  for (;;) {
    int r = read_word();
    if (r == WORD_END) break;
    // The trailer is read only after a good word. Otherwise r keeps the error of read_word, and
    // the one test below serves both calls.
    if (r == WORD_OK) r = copy_trailer();
    if (r < 0) {
      std::printf("%s: damaged near byte %ld\n", path, g_dict.damage_offset);
      return 1;
    }
    print_entry();
  }
  return 0;
}

int cmd_header(const char *path) {
  if (!open_for_reading(path)) return 1;
  const SpellHeader &h = g_header;
  std::printf("layout mark '%c'\nupdate count %u\nword 22 %u\nblock count %u\nbyte 26 %u\naux records %u\n",
              h.layout_mark, h.update_count, h.word22, h.block_count, h.byte26, h.aux_count);
  return 0;
}

// ---------------------------------------------------------------------------
// check
// ---------------------------------------------------------------------------

int problems = 0;

// Counts each problem but prints the first 40, so a badly damaged file does not flood the output
// while the total at the end of the check stays true.
void problem(const char *path, const std::string &what) {
  if (++problems <= 40) std::printf("%s: %s\n", path, what.c_str());
}

std::string key_text(const std::array<uint8_t, 5> &k) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X %02X", k[0], k[1], k[2], k[3], k[4]);
  return buf;
}

// Walks the entries in file order and works out from them the block index the file should have,
// then reads on through the end markers, the padding and the stored index and compares. Problems
// after which the position is still known are counted and the check goes on. A damaged word or
// trailer ends it, since the start of the next entry is then unknown.
int cmd_check(const char *path) {
  if (!open_for_reading(path)) return 1;
  const long base = 12L * g_header.aux_count;  // block b starts at base + 256 b
  // Has MAX_BLOCKS elements, so a block number must be tested against that limit before it is used
  // as an index.
  std::vector<BlockIndexEntry> expect(MAX_BLOCKS);
  StoredWord prev{};
  bool have_prev = false;
  int last_block = -1;
  long entries = 0, users = 0;
  char buf[200];
  for (;;) {
    int r = read_word();
    if (r == WORD_END) break;
    if (r < 0) {
      problem(path, r == WORD_EOF ? "file ends before the end marker"
                                  : "damaged word near byte " + std::to_string(g_dict.damage_offset));
      return 1;
    }
    const uint8_t *w = g_dict.word.data();
    long off = g_dict.entry_offset;
    // With 2 auxiliary records the base is 24, so an entry at byte 300 lies 276 bytes in: block 1,
    // byte 20.
    int block = static_cast<int>((off - base) / BLOCK_SIZE);
    if (block >= MAX_BLOCKS) {
      problem(path, "entry beyond block 2799");
      return 1;
    }
    // The first entry that starts in a block describes it in the index. Later entries of the same
    // block do not pass this test, and a block in which no entry starts keeps its default element.
    if (block > last_block) {
      BlockIndexEntry &e = expect[static_cast<size_t>(block)];
      // The position is counted in bits from the start of the block. Byte 20 gives 160, and an
      // entry that starts in the low nibble of that byte gives 164.
      e.position = static_cast<uint16_t>(((off - base) % BLOCK_SIZE) * 8 + (g_dict.entry_low ? 4 : 0));
      e.key = make_index_key(w, block, expect.data());
      // An entry that opens a block may have a prefix count of at most 5, which is also the number
      // of bytes in an index key.
      if (g_dict.prefix > 5) {
        std::snprintf(buf, sizeof buf, "block %d starts with prefix count %d (more than 5) at \"%s\"", block,
                      g_dict.prefix, display_of(w).c_str());
        problem(path, buf);
      }
      last_block = block;
    }
    if (have_prev) {
      // The case comparison decides only between words that compare_words finds equal. A result of
      // 0 after both is a repeated entry, which is reported like a wrong order.
      int c = compare_words(prev.data(), w);
      if (c == 0) c = compare_case(prev.data(), w);
      if (c >= 0) {
        std::snprintf(buf, sizeof buf, "\"%s\" is not in order after \"%s\"", display_of(w).c_str(),
                      display_of(prev.data()).c_str());
        problem(path, buf);
      }
    }
    // The word is copied because the next read_word puts its result into the same g_dict.word.
    prev = g_dict.word;
    have_prev = true;
    entries++;
    // This call also moves the stream past the trailer, so it is needed even though check does not
    // look at most of the contents. Its result is negative for damage and 7 for a user-added
    // entry.
    int kind = copy_trailer();
    if (kind < 0) {
      problem(path, "damaged entry trailer near byte " + std::to_string(g_dict.damage_offset));
      return 1;
    }
    if (kind == 7) users++;
  }

  // The pseudo-entry: the marker read above and two more.
  static const int tail[6] = {15, 15, 14, 15, 15, 14};
  // Each marker is the nibbles 15, 15, 14. The loop expects that sequence twice, because read_word
  // consumed the first one when it returned WORD_END.
  for (int n : tail)
    if (read_nibble() != n) {
      problem(path, "the end marker is not repeated three times");
      return 1;
    }
  FILE *f = g_dict.file;
  long o = g_dict.offset;  // offset after the last byte of the markers
  // The three markers are 9 nibbles, so they end in the middle of a byte if they began at its
  // start, and the other way round. In the first case the nibble left over must be 0. In the
  // second a whole zero byte follows, which has to be counted in o.
  if (g_dict.pending) {
    if ((g_dict.byte & 15) != 0) problem(path, "non-zero nibble after the end marker");
  } else {
    int c = getc(f);
    if (c != 0) problem(path, "the byte after the end marker is not 0");
    o++;
  }
  // One is added even when o falls exactly on a block boundary. With a base of 0, o = 511 gives 2
  // blocks and one byte of padding, while o = 512 gives 3 blocks and 256 bytes of padding.
  long blocks = (o - base) / BLOCK_SIZE + 1;
  long index_at = base + BLOCK_SIZE * blocks;
  // Reading the padding byte by byte also brings the file to index_at, where the index starts, so
  // no seek is needed.
  for (long i = o; i < index_at; i++) {
    int c = getc(f);
    if (c != 0) {
      problem(path, c == EOF ? "file ends inside the last block" : "padding after the end marker is not zero");
      return 1;
    }
  }
  // The count worked out from the stream is used from here on, whatever the header says.
  if (g_header.block_count != blocks) {
    std::snprintf(buf, sizeof buf, "header block count %u, the stream has %ld blocks", g_header.block_count,
                  blocks);
    problem(path, buf);
  }
  if (blocks >= MAX_BLOCKS) problem(path, "more than 2799 blocks");
  // The second condition keeps b inside expect when the stream has too many blocks.
  for (long b = 0; b < blocks && b < MAX_BLOCKS; b++) {
    BlockIndexEntry got;
    // An index entry is a 16-bit position and five key bytes, 7 bytes in all. Once one read fails,
    // ok stays false and the remaining reads are skipped.
    bool ok = read_u16(f, got.position);
    for (uint8_t &k : got.key) ok = ok && read_u8(f, k);
    if (!ok) {
      problem(path, "file ends inside the block index");
      return 1;
    }
    const BlockIndexEntry &e = expect[static_cast<size_t>(b)];
    if (got.position != e.position || got.key != e.key) {
      std::snprintf(buf, sizeof buf, "index entry %ld is %u [%s], expected %u [%s]", b, got.position,
                    key_text(got.key).c_str(), e.position, key_text(e.key).c_str());
      problem(path, buf);
    }
  }
  for (int i = 0; i < 3; i++)
    if (getc(f) != 0xFF) {
      problem(path, "the block index does not end with three bytes 0xFF");
      break;
    }
  if (getc(f) != EOF) problem(path, "bytes after the end of the block index");
  if (problems) {
    std::printf("%s: %d problem%s\n", path, problems, problems == 1 ? "" : "s");
    return 1;
  }
  std::printf("%s: ok, %ld entries (%ld user-added), %ld blocks, update count %u\n", path, entries, users,
              blocks, g_header.update_count);
  return 0;
}

// ---------------------------------------------------------------------------
// create and mkusr
// ---------------------------------------------------------------------------

// "\xHH" escapes become bytes.
std::string unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // Both hexadecimal digits must be present, otherwise the backslash stays as an ordinary
    // character. The callers split the line at blanks first, so "\x20" puts a space inside a word,
    // and "\x23" lets a word begin with '#' without making the line a comment.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      out.push_back(static_cast<char>(std::strtoul(s.substr(i + 2, 2).c_str(), nullptr, 16)));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The whole string must be a number no greater than max. strtoul accepts a leading "0x" in base
// 16, so the attr=0x0500 printed by list can be given back to create, and attr=500 means the same.
bool parse_hex(const std::string &s, unsigned long max, unsigned long &v) {
  if (s.empty()) return false;
  char *end = nullptr;
  v = std::strtoul(s.c_str(), &end, 16);
  return *end == '\0' && v <= max;
}

// Gives -1 for a character that is no hexadecimal digit, so callers test the sign before they use
// the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One parsed line of a create source. The line number is kept because sorting moves the entries,
// and the message about a repeated word still has to name its place.
struct SourceEntry {
  StoredWord word{};
  EntryTrailer trailer;
  int line = 0;
};

// Parses one create line; false with a message on a bad field.
bool parse_entry(const std::string &line, bool all_user, SourceEntry &e, std::string &err) {
  std::istringstream in(line);
  std::string word;
  in >> word;
  word = unescape(word);
  if (make_stored_form(e.word, word) < 1) {
    err = "word empty or longer than 62 characters";
    return false;
  }
  EntryTrailer &t = e.trailer;
  // The defaults are set before the fields are read, so a field replaces its own value alone: a
  // line with just ext1=300 keeps the attr that the word list rules give.
  t.attrs = list_word_attributes(e.word.data());
  bool user = all_user;
  // -1 means that no f= was given, which 0 could not express because it is a valid value.
  int flags = -1;
  std::string field;
  while (in >> field) {
    size_t eq = field.find('=');
    std::string name = field.substr(0, eq), val = eq == std::string::npos ? "" : field.substr(eq + 1);
    unsigned long v;
    if (field == "user") {
      user = true;
    } else if (name == "attr" && parse_hex(val, 0xFFFF, v)) {
      t.attrs.attr = static_cast<uint16_t>(v);
    } else if (name == "high" && parse_hex(val, 0xFFFF, v)) {
      t.attrs.attr_high = static_cast<uint16_t>(v);
    } else if (name == "ext1" && parse_hex(val, 0xFFFFFFFF, v)) {
      t.attrs.ext1 = static_cast<uint32_t>(v);
    } else if (name == "ext2" && parse_hex(val, 0xFFFFFFFF, v)) {
      t.attrs.ext2 = static_cast<uint32_t>(v);
    } else if (name == "pay" && val.size() >= 3 && val[1] == ':' && hex_digit(val[0]) > 0) {
      int k = hex_digit(val[0]);
      // Kind 1 takes one nibble, kind 3 three and the others two, so pay=3:1A0 is accepted and
      // pay=2:1A0 refused. Kind 0 does not get here, as it stands for the attribute record.
      int need = k == 3 ? 3 : k == 1 ? 1 : 2;
      std::string nibs = val.substr(2);
      if (static_cast<int>(nibs.size()) != need) {
        err = "pay=" + val.substr(0, 1) + " needs " + std::to_string(need) + " nibbles";
        return false;
      }
      t.kind = static_cast<uint8_t>(k);
      t.payload_len = need;
      for (int i = 0; i < need; i++) {
        int d = hex_digit(nibs[static_cast<size_t>(i)]);
        if (d < 0) {
          err = "bad nibble in pay=";
          return false;
        }
        t.payload[static_cast<size_t>(i)] = static_cast<uint8_t>(d);
      }
    } else if (name == "rel" && !val.empty()) {
      std::stringstream rs(val);
      std::string r;
      // Starting from 0 makes a second rel= replace the first instead of adding to it.
      t.related_count = 0;
      while (std::getline(rs, r, ',')) {
        // The count is tested first, so a third word is refused before it could be stored behind
        // the two places there are. An empty piece, as in "rel=a,,b", is refused as well.
        if (t.related_count == 2 || make_stored_form(t.related[static_cast<size_t>(t.related_count)], unescape(r)) < 1) {
          err = "rel= takes one or two words";
          return false;
        }
        t.related_count++;
      }
    } else if (name == "list" && !val.empty() && val.size() % 2 == 0) {
      t.byte_list.clear();
      for (size_t i = 0; i < val.size(); i += 2) {
        int h = hex_digit(val[i]), l = hex_digit(val[i + 1]);
        if (h < 0 || l < 0) {
          err = "bad byte in list=";
          return false;
        }
        t.byte_list.push_back(static_cast<uint8_t>(h << 4 | l));
      }
      // The list must end the way a reader ends it: two bytes with bit 7.
      size_t i = 0;
      // Follows the list as a reader would. In 81 02 83 84 the byte 81 has bit 7 but 02 does not,
      // so the scan goes on, and 83 84 ends it at the last byte. The list 81 82 03 is refused,
      // because its end comes before its last byte.
      bool ended = false;
      while (i < t.byte_list.size()) {
        if (!(t.byte_list[i++] & 0x80)) continue;
        if (i >= t.byte_list.size()) break;
        if (t.byte_list[i++] & 0x80) {
          ended = i == t.byte_list.size();
          break;
        }
      }
      if (!ended) {
        err = "list= must end with two bytes that have bit 7 set";
        return false;
      }
    } else if (name == "f" && parse_hex(val, 7, v)) {
      flags = static_cast<int>(v);
    } else if (name == "x" && val.size() == 2 && hex_digit(val[0]) >= 0 && hex_digit(val[1]) >= 0) {
      t.n1 = static_cast<uint8_t>(hex_digit(val[0]));
      t.n2 = static_cast<uint8_t>(hex_digit(val[1]));
    } else {
      // Known names with a bad value arrive here too: "attr=zz" fails parse_hex and is reported as
      // an unknown field.
      err = "unknown field '" + field + "'";
      return false;
    }
  }
  // Without f=, user takes precedence over the number of related words. A line with both user and
  // rel= therefore gets 7, which allows no related words, and is refused below.
  if (flags < 0) flags = user ? 7 : t.related_count == 2 ? 2 : t.related_count == 1 ? 1 : 0;
  // Flag values 0 and 7 go with no related word, 2 with two and the others with one. The count
  // must agree, since the flags tell a reader how many words follow.
  int want_related = (flags == 0 || flags == 7) ? 0 : flags == 2 ? 2 : 1;
  if (want_related != t.related_count) {
    err = "f=" + std::to_string(flags) + " needs " + std::to_string(want_related) + " related word(s)";
    return false;
  }
  // Bit 3 comes from the byte list itself, which is why f= accepts no value above 7.
  t.flags = static_cast<uint8_t>(flags | (t.byte_list.empty() ? 0 : 8));
  return true;
}

// Opens in binary mode and drops a CR before the LF, so files with either kind of line end give
// the same lines. The lines are appended to what the vector already holds.
bool read_lines(const char *path, std::vector<std::string> &lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return true;
}

bool skip_line(const std::string &l) {
  size_t i = l.find_first_not_of(" \t");
  return i == std::string::npos || l[i] == '#';
}

// Parses and sorts the whole source before the output is created, so a bad line leaves an existing
// dictionary untouched.
int cmd_create(int argc, char **argv) {
  bool all_user = false;
  SpellHeader h;
  unsigned long aux = 0, count = 1;
  int i = 2;
  // Options start after the command name at argv[1]. A lone "-" is not taken as an option and ends
  // the loop.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
    std::string o = argv[i];
    if (o == "-u") {
      all_user = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    char *end = nullptr;
    unsigned long v = std::strtoul(argv[i + 1], &end, 10);
    bool num = *end == '\0';
    if (o == "-m" && std::strlen(argv[i + 1]) == 1)
      h.layout_mark = static_cast<uint8_t>(argv[i + 1][0]);
    else if (o == "-n" && num && v <= MAX_AUX)
      aux = v;
    else if (o == "-c" && num && v <= 0xFFFF)
      count = v;
    else if (o == "-w" && num && v <= 0xFFFF)
      h.word22 = static_cast<uint16_t>(v);
    else if (o == "-b" && num && v <= 0xFF)
      h.byte26 = static_cast<uint8_t>(v);
    else
      return usage();
    // Steps over the option's value, and the loop's own increment then steps over the next place.
    // The -u branch skips this because it has no value.
    i++;
  }
  if (argc - i != 2) return usage();
  const char *source = argv[i], *out = argv[i + 1];
  std::vector<std::string> lines;
  if (!read_lines(source, lines)) {
    std::fprintf(stderr, "mortool: cannot read %s\n", source);
    return 1;
  }
  std::vector<SourceEntry> entries;
  for (size_t n = 0; n < lines.size(); n++) {
    if (skip_line(lines[n])) continue;
    SourceEntry e;
    e.line = static_cast<int>(n + 1);
    std::string err;
    if (!parse_entry(lines[n], all_user, e, err)) {
      std::fprintf(stderr, "mortool: %s:%zu: %s\n", source, n + 1, err.c_str());
      return 1;
    }
    entries.push_back(std::move(e));
  }
  // The same two comparisons, in the same order, as the ones cmd_check applies to neighbouring
  // entries. If they differed, check would reject what create writes.
  auto before = [](const SourceEntry &a, const SourceEntry &b) {
    int r = compare_words(a.word.data(), b.word.data());
    if (r == 0) r = compare_case(a.word.data(), b.word.data());
    return r < 0;
  };
  // The stable sort leaves equal words in source order, so the first one in the source is written
  // and the later ones are skipped.
  std::stable_sort(entries.begin(), entries.end(), before);
  h.aux_count = static_cast<uint16_t>(aux);
  // The option -c 5 stores 4 here, and the default of 1 stores 0.
  h.update_count = static_cast<uint16_t>(count - 1);  // the writer adds one
  // The header reaches the writer through this global, which create_output has no argument for.
  // After finish_output its block_count is read back for the closing message.
  g_header = h;
  // The fields are worked out from the record number, so the records differ: number 2 gets 2, 7,
  // 131074 and 0xA5000002.
  for (unsigned long a = 0; a < aux; a++)
    g_aux[a] = AuxRecord{static_cast<uint16_t>(a), static_cast<uint16_t>(a * 3 + 1),
                         static_cast<uint32_t>(a * 65537u), static_cast<uint32_t>(0xA5000000u + a)};
  if (!create_output(out, h.layout_mark)) {
    std::fprintf(stderr, "mortool: cannot create %s\n", out);
    return 1;
  }
  g_rewriting = false;
  const SourceEntry *last = nullptr;
  long written = 0;
  for (const SourceEntry &e : entries) {
    // The entries are sorted, so one that does not come after the last written entry must be equal
    // to it. Comparing with the last written one, not the last seen, also catches a third copy. A
    // skipped word does not change the exit status.
    if (last && !before(*last, e)) {
      std::fprintf(stderr, "mortool: %s:%d: \"%s\" repeats an earlier word; skipped\n", source, e.line,
                   display_of(e.word.data()).c_str());
      continue;
    }
    write_word(e.word.data());
    write_trailer(e.trailer);
    last = &e;
    written++;
  }
  finish_output(out);
  std::printf("%s: %ld entries, %u blocks\n", out, written, g_header.block_count);
  return 0;
}

// Reads the bytes of the records directly instead of through next_learned_word, so records that
// function would pass over are listed too.
int cmd_usr(const char *path) {
  FILE *f = std::fopen(path, "rb");
  if (!f) {
    std::printf("%s: cannot be opened\n", path);
    return 1;
  }
  for (;;) {
    std::string word;
    int c;
    while ((c = getc(f)) != EOF && c != 0) word.push_back(static_cast<char>(c));
    // The end of the file is a regular one only before the first byte of a word. After that it
    // means a record cut short, which the next test reports.
    if (c == EOF && word.empty()) break;
    uint8_t rest[13];
    if (c == EOF || std::fread(rest, 1, sizeof rest, f) != sizeof rest) {
      std::printf("%s: the file ends inside the record of \"%s\"\n", path, word.c_str());
      std::fclose(f);
      return 1;
    }
    // The first of the 13 bytes is the type, and the 12 attribute bytes start after it.
    WordAttributes a = unpack_attributes(rest + 1);
    // Puts the two halves back into the 32-bit value of the file: 0xFFFF and 0x8001 give
    // 0xFFFF8001.
    uint32_t attr = a.attr | static_cast<uint32_t>(a.attr_high) << 16;
    std::printf("%s\t%d\tattr=0x%08X ext1=0x%08X ext2=0x%08X\n", word.c_str(), rest[0], attr, a.ext1, a.ext2);
  }
  std::fclose(f);
  return 0;
}

int cmd_mkusr(const char *source, const char *out) {
  std::vector<std::string> lines;
  if (!read_lines(source, lines)) {
    std::fprintf(stderr, "mortool: cannot read %s\n", source);
    return 1;
  }
  FILE *f = std::fopen(out, "wb");
  if (!f) {
    std::fprintf(stderr, "mortool: cannot create %s\n", out);
    return 1;
  }
  for (size_t n = 0; n < lines.size(); n++) {
    if (skip_line(lines[n])) continue;
    std::istringstream in(lines[n]);
    std::string word, field;
    in >> word;
    word = unescape(word);
    StoredWord st{};
    // Unlike create, this does not refuse a word without a stored form: it gets TYPE_LOWER and is
    // written as it stands, so a file can hold records that the reader passes over.
    uint8_t type = make_stored_form(st, word) >= 0 ? stored_type(st.data()) : TYPE_LOWER;
    WordAttributes a;
    // The starting attr is fixed and does not depend on the word's ending, as it does in create.
    a.attr = 0x0500;
    // The values are hexadecimal for type= as well, so type=10 means 16.
    while (in >> field) {
      size_t eq = field.find('=');
      std::string name = field.substr(0, eq), val = eq == std::string::npos ? "" : field.substr(eq + 1);
      unsigned long v;
      if (name == "attr" && parse_hex(val, 0xFFFF, v))
        a.attr = static_cast<uint16_t>(v);
      else if (name == "ext1" && parse_hex(val, 0xFFFFFFFF, v))
        a.ext1 = static_cast<uint32_t>(v);
      else if (name == "ext2" && parse_hex(val, 0xFFFFFFFF, v))
        a.ext2 = static_cast<uint32_t>(v);
      else if (name == "type" && parse_hex(val, 0xFF, v))
        type = static_cast<uint8_t>(v);
      else {
        std::fprintf(stderr, "mortool: %s:%zu: unknown field '%s'\n", source, n + 1, field.c_str());
        // The file is closed and removed, so a bad field does not leave half a learned-words file
        // behind.
        std::fclose(f);
        std::remove(out);
        return 1;
      }
    }
    if (!write_learned_record(f, word, type, a)) break;
  }
  // Errors in writing may not show before the data is flushed, so the result of closing decides
  // whether the file is kept.
  if (!close_synced(f)) {
    std::fprintf(stderr, "mortool: cannot write %s\n", out);
    std::remove(out);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("mortool %s\n", LEX_VERSION);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);  // asked for, the usage goes to stdout
    // The 2 that usage returns is dropped, because help that was asked for ends with status 0.
    usage();
    return 0;
  }
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "list" && argc == 3) return cmd_list(argv[2]);
  if (cmd == "header" && argc == 3) return cmd_header(argv[2]);
  if (cmd == "check" && argc == 3) return cmd_check(argv[2]);
  // Create gets the whole argument list without a count test, since its options vary in number. It
  // checks for the two file names itself.
  if (cmd == "create") return cmd_create(argc, argv);
  if (cmd == "usr" && argc == 3) return cmd_usr(argv[2]);
  if (cmd == "mkusr" && argc == 4) return cmd_mkusr(argv[2], argv[3]);
  return usage();
}
