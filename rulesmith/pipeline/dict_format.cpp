// The compiled rule dictionary: the header codec, the reader's safety
// checks, and the structure check of ruletool.  The layout is described at
// the top of pipeline.h.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "pipeline/dict_image.h"
#include "pipeline/stage_io.h"

// Encodes and decodes the dictionary's 246-byte header, loads a dictionary into a DictImage and
// walks it as classes and rules, and checks its structure. The flow runs from load_header, which
// proves that most sections lie in order inside the file, through dict_load to the two walkers,
// which follow offsets and references and report damage as a code plus a text. dict_check_stream
// runs all of that first and then the strict phases, which index the image on the strength of what
// the earlier passes accepted. dict_flag_problems takes a shorter path that needs only the header
// and the records.
DictHeader g_dict_header;

const char kDictNotice[] =
    "Lexavo grammar rule dictionary. Compiled by Rulesmith 1.1. "
    "Edit it with Rulesmith only: the file is rebuilt at every change.";
// sizeof counts the terminating NUL, so a text of 143 characters just passes.
static_assert(sizeof kDictNotice <= 144, "the notice field holds 143 characters");

// The choice goes by byte order alone, so a little-endian machine of any processor family gets the
// i86 string. Both strings are static and 27 characters long.
const char *dict_host_signature() {
  return std::endian::native == std::endian::big ? "LXV:V5.10:QLN:std:m68:ANSI:"
                                                 : "LXV:V5.10:QLN:std:i86:ANSI:";
}

// ---------------------------------------------------------------------------
// Header codec
// ---------------------------------------------------------------------------

void dict_header_encode(const DictHeader &h, std::uint8_t *b) {
  // The fields are written one by one at fixed offsets because the file layout has no padding:
  // seven 16-bit values fill 192 to 205, so the first 32-bit offset lands at 206, which is not a
  // multiple of four. A plain copy of the struct could not be relied on to match. Any change here
  // needs the same change in dict_header_decode.
  std::memcpy(b + 0, h.reserved.data(), 16);
  std::memcpy(b + 16, h.signature.data(), 32);
  std::memcpy(b + 48, h.notice.data(), 144);
  put_u16(b + 192, h.revision);
  put_u16(b + 194, h.pool_last);
  put_u16(b + 196, h.plain_start);
  put_u16(b + 198, h.na);
  put_u16(b + 200, h.nb);
  put_u16(b + 202, h.rules);
  put_u16(b + 204, h.tokens);
  put_u32(b + 206, h.class_names_offset);
  put_u32(b + 210, h.advice_offset);
  put_u32(b + 214, h.pool_offset);
  put_u32(b + 218, h.class_table_offset);
  put_u32(b + 222, h.first_byte_index_offset);
  put_u32(b + 226, h.table_a_offset);
  put_u32(b + 230, h.table_b_offset);
  put_u32(b + 234, h.records_offset);
  put_u32(b + 238, h.token_index_offset);
  put_u32(b + 242, h.tail_offset);
}

// Copies the fields without judging them. Nothing read here may be used as an offset or a count
// until load_header has compared it with the file.
void dict_header_decode(const std::uint8_t *b, DictHeader &h) {
  std::memcpy(h.reserved.data(), b + 0, 16);
  std::memcpy(h.signature.data(), b + 16, 32);
  std::memcpy(h.notice.data(), b + 48, 144);
  h.revision = get_u16(b + 192);
  h.pool_last = get_u16(b + 194);
  h.plain_start = get_u16(b + 196);
  h.na = get_u16(b + 198);
  h.nb = get_u16(b + 200);
  h.rules = get_u16(b + 202);
  h.tokens = get_u16(b + 204);
  h.class_names_offset = get_u32(b + 206);
  h.advice_offset = get_u32(b + 210);
  h.pool_offset = get_u32(b + 214);
  h.class_table_offset = get_u32(b + 218);
  h.first_byte_index_offset = get_u32(b + 222);
  h.table_a_offset = get_u32(b + 226);
  h.table_b_offset = get_u32(b + 230);
  h.records_offset = get_u32(b + 234);
  h.token_index_offset = get_u32(b + 238);
  h.tail_offset = get_u32(b + 242);
}

// ---------------------------------------------------------------------------
// Loading with the reader's checks
// ---------------------------------------------------------------------------

namespace {

std::string num(std::uint64_t v) { return std::to_string(v); }

// Longest advice line the builder takes (the rest of a longer one is cut).
constexpr std::size_t kAdviceReadMax = 509;
// Longest class name line read (127 bytes of name and the LF).
constexpr std::size_t kClassReadMax = 128;

// The header and the section layout checked against the file, as
// dict_load promises, without reading the sections.
int load_header(std::FILE *f, DictImage &img, std::string &why) {
  std::uint8_t raw[kDictHeaderSize];
  if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(raw, 1, sizeof raw, f) != sizeof raw) {
    why = "the header is shorter than 246 bytes";
    return kBuildBadHeader;
  }
  dict_header_decode(raw, img.h);
  const DictHeader &h = img.h;

  struct stat st;
  if (fstat(fileno(f), &st) != 0) {
    why = "the file size cannot be read";
    return kBuildBadTables;
  }
  img.file_size = static_cast<std::uint64_t>(st.st_size);
  // The header stores the offset of the pool's last byte, not its size. Widening before the
  // addition matters: a pool_last of 65535 means 65536 bytes, which 16 bits cannot hold. The size
  // is therefore at least 1.
  img.pool_size = static_cast<std::uint32_t>(h.pool_last) + 1;

  auto bad = [&](const std::string &text) {
    why = text;
    return kBuildBadTables;
  };
  // This bounds the last offset by the file, and the order checks below then bound the sections
  // before it by tail_offset.
  if (h.tail_offset > img.file_size)
    return bad("tail_offset " + num(h.tail_offset) + " lies past the end of the file (" +
               num(img.file_size) + " bytes)");
  if (h.advice_offset < kClassNamesOffset || h.advice_offset > h.pool_offset)
    return bad("advice_offset " + num(h.advice_offset) + " lies outside 248 .. pool_offset " +
               num(h.pool_offset));
  // The sections from the pool on follow each other in this order.
  const std::uint32_t order[] = {h.pool_offset,    h.table_a_offset,     h.table_b_offset,
                                 h.records_offset, h.token_index_offset, h.tail_offset};
  const char *names[] = {"pool_offset",    "table_a_offset",     "table_b_offset",
                         "records_offset", "token_index_offset", "tail_offset"};
  // Five neighbouring pairs are compared, and equal offsets pass. This must come before the size
  // checks below, which subtract neighbouring unsigned offsets: a reversed pair would wrap to a
  // huge size and seem to have room.
  for (int i = 0; i + 1 < 6; ++i)
    if (order[i] > order[i + 1])
      return bad(std::string(names[i]) + " " + num(order[i]) + " comes after " + names[i + 1] +
                 " " + num(order[i + 1]));
  if (img.pool_size > h.table_a_offset - h.pool_offset)
    return bad("a pool of " + num(img.pool_size) + " bytes does not fit before table A");
  struct Need {
    const char *what;
    std::uint64_t have, need;
  };
  // The counts leave out entry 0, which the loops over these sections skip, so each section needs
  // one entry more than its count. With 10 keys in table A, entries 0 to 10 must fit, which is 11
  // entries. Spare room is accepted here; check_layout demands the exact sizes.
  const Need needs[] = {
      {"table A", h.table_b_offset - h.table_a_offset,
       kKeyEntrySize * (static_cast<std::uint64_t>(h.na) + 1)},
      {"table B", h.records_offset - h.table_b_offset,
       kKeyEntrySize * (static_cast<std::uint64_t>(h.nb) + 1)},
      {"the rule records", h.token_index_offset - h.records_offset,
       kRuleRecordSize * (static_cast<std::uint64_t>(h.rules) + 1)},
      {"the token index", h.tail_offset - h.token_index_offset,
       2 * (static_cast<std::uint64_t>(h.tokens) + 1)},
  };
  for (const Need &n : needs)
    if (n.have < n.need)
      return bad(std::string(n.what) + " has " + num(n.have) + " bytes, its counts need " +
                 num(n.need));
  return 0;
}

}  // namespace

// On success img.bytes holds the file from its first byte up to tail_offset, so a file offset from
// the header or a record is also an index into it. What follows tail_offset is not loaded and only
// counts towards file_size. On failure img may be partly filled and must not be used.
int dict_load(std::FILE *f, DictImage &img, std::string &why) {
  if (int rc = load_header(f, img, why)) return rc;
  const DictHeader &h = img.h;
  auto bad = [&](const std::string &text) {
    why = text;
    return kBuildBadTables;
  };
  img.bytes.clear();
  reserve_prefaulted(img.bytes, h.tail_offset);
  img.bytes.resize(h.tail_offset);
  if (std::fseek(f, 0, SEEK_SET) != 0 ||
      std::fread(img.bytes.data(), 1, img.bytes.size(), f) != img.bytes.size())
    return bad("the tables cannot be read");
  return 0;
}

// Calls fn once for each class that has a name, in class order, with the class as a character
// counted up from '0'. An error can come after some calls have been made, so the caller must be
// ready to drop what it has collected.
int dict_for_each_class(const DictImage &img,
                        const std::function<void(char, const std::string &)> &fn,
                        std::string &why) {
  const DictHeader &h = img.h;
  // load_header does not compare class_table_offset with anything, so the walk has to do it before
  // reading an entry. The sum is taken in 64 bits so that an offset near the 32-bit limit cannot
  // wrap and pass.
  if (static_cast<std::uint64_t>(h.class_table_offset) + kClassTableSize > h.tail_offset) {
    why = "the class table at " + num(h.class_table_offset) + " lies outside the file";
    return kBuildBadClasses;
  }
  std::string name;
  for (int k = 0; k < kClassCount; ++k) {
    std::uint32_t off = get_u32(img.at(h.class_table_offset + 4 * static_cast<std::uint32_t>(k)));
    // Zero marks a class without a name; it is skipped and is not an error.
    if (off == 0) continue;
    if (off < kClassNamesOffset || off >= h.advice_offset) {
      why = "the name of class " + num(static_cast<unsigned>(k)) + " at " + num(off) +
            " lies outside the class names";
      return kBuildBadClasses;
    }
    // The scan stops at the advice texts or after 128 bytes, whichever comes first. With
    // advice_offset 350, a name at 300 is searched up to 350, not 428. If no LF turns up, the name
    // is everything up to that limit.
    std::uint32_t end = std::min<std::uint64_t>(h.advice_offset, off + kClassReadMax);
    const char *p = img.bytes.data() + off;
    const char *stop = img.bytes.data() + end;
    const char *lf = std::find(p, stop, '\n');
    name.assign(p, lf);
    fn(static_cast<char>('0' + k), name);
  }
  return 0;
}

// Yields the token starting at a pool offset, ended by a NUL, an LF or the end of the pool. The
// offset need not be where a token begins: one into the middle of a token gives its tail, and only
// check_pool's token_start tells the two apart. tok is a view into img.bytes, so it is valid only
// while those bytes stay in place.
bool dict_token(const DictImage &img, std::uint32_t ref, std::string_view &tok) {
  if (ref == 0 || ref >= img.pool_size) return false;
  const char *pool = img.bytes.data() + img.h.pool_offset;
  const char *p = pool + ref;
  const char *end = pool + img.pool_size;
  const char *q = p;
  while (q < end && *q != '\0' && *q != '\n') {
    unsigned char c = static_cast<unsigned char>(*q);
    // A space would split the token, a '\' end the pattern, and 0xF5 turns
    // into the line's LF when the work file complements it.
    if (c == ' ' || c == '\\' || c == 0xF5) return false;
    ++q;
  }
  // An offset that points straight at a terminator gives no token. TokenCache depends on this,
  // since it uses length 0 for an entry not looked at yet.
  if (q == p) return false;
  tok = std::string_view(p, static_cast<std::size_t>(q - p));
  return true;
}

namespace {

// The tokens of the pool by offset, each looked at once however many rules
// refer to it: a full dictionary has some 17,000 references to a few
// thousand tokens.
struct TokenCache {
  const DictImage &img;
  std::vector<std::int32_t> len;   // by offset: 0 not looked at, -1 no token, else length

  explicit TokenCache(const DictImage &i) : img(i), len(i.pool_size, 0) {}

  bool get(std::uint32_t ref, std::string_view &tok) {
    // Offsets past the pool have no cache entry; dict_token refuses them, so this only passes on
    // its false.
    if (ref >= len.size()) return dict_token(img, ref, tok);
    std::int32_t &n = len[ref];
    // A refusal is cached as -1, so a bad offset is not scanned again either.
    if (n == 0) n = dict_token(img, ref, tok) ? static_cast<std::int32_t>(tok.size()) : -1;
    if (n < 0) return false;
    tok = std::string_view(img.bytes.data() + img.h.pool_offset + ref, static_cast<std::size_t>(n));
    return true;
  }
};

// The first of the bytes a and b in [p, stop), or stop.
const char *find_either(const char *p, const char *stop, char a, char b) {
  // The search for b covers only the bytes before the first a, so a hit there is sure to be the
  // earlier of the two. For an LF at 9 and a NUL at 4, the second search covers 0 to 8 and returns
  // 4; with the NUL at 12 it finds nothing and the LF wins.
  std::size_t n = static_cast<std::size_t>(stop - p);
  const void *ha = std::memchr(p, a, n);
  if (ha) n = static_cast<std::size_t>(static_cast<const char *>(ha) - p);
  const void *hb = std::memchr(p, b, n);
  if (hb) return static_cast<const char *>(hb);
  return ha ? static_cast<const char *>(ha) : stop;
}

}  // namespace

// Rebuilds each rule from its group: the key gives the first token, the token index the others,
// and the record the class, flags and advice. Rules come in slot order, table A before table B,
// which need not be record order. Records that no group reaches go unnoticed here; check_groups
// finds them. As with the classes, an error may follow calls already made.
int dict_for_each_rule(const DictImage &img, const std::function<void(const RuleLine &)> &fn,
                       std::string &why) {
  const DictHeader &h = img.h;
  std::vector<bool> seen(static_cast<std::size_t>(h.rules) + 1, false);
  // One object serves all the rules, and its strings are overwritten for the next one. A callback
  // that wants to keep a rule must copy it.
  RuleLine rule;
  std::string_view tok;
  TokenCache tokens(img);
  struct Table {
    std::uint32_t offset;
    unsigned slots;
    const char *name;
  };
  const Table tables[] = {{h.table_a_offset, h.na, "table A"}, {h.table_b_offset, h.nb, "table B"}};
  for (const Table &t : tables) {
    for (unsigned i = 1; i <= t.slots; ++i) {
      const std::uint8_t *slot = img.at(t.offset + static_cast<std::uint32_t>(kKeyEntrySize * i));
      std::uint16_t key = get_u16(slot);
      std::uint32_t r = get_u16(slot + 2);
      auto where = [&] { return std::string(t.name) + " slot " + num(i); };
      std::string_view key_tok;
      if (!tokens.get(key, key_tok)) {
        why = where() + ": key " + num(key) + " is not a token of the pool";
        return kBuildBadTables;
      }
      // Mend: a pattern starting with 0xF6 is complemented into a line that
      // starts with a TAB, which the sorter takes for a class line: the rule
      // would be lost.
      if (static_cast<unsigned char>(key_tok[0]) == 0xF6) {
        why = where() + ": the key starts with the byte 0xF6";
        return kBuildBadTables;
      }
      // Follows one group through consecutive records, from the one named in the slot to the one
      // with a negative count. Checking r on every pass stops a group whose end mark is missing at
      // the last record, before it reads beyond the records.
      for (;;) {
        if (r < 1 || r > h.rules) {
          why = where() + ": record " + num(r) + " is outside 1 .. " + num(h.rules);
          return kBuildBadTables;
        }
        if (seen[r]) {
          why = where() + ": record " + num(r) + " belongs to two groups";
          return kBuildBadTables;
        }
        seen[r] = true;
        // As read below, a record holds the first token-index slot at byte 0, the advice offset at
        // 2, the signed token count at 6, the class at 7 and the flags at 8.
        const std::uint8_t *rec = img.at(h.records_offset + static_cast<std::uint32_t>(kRuleRecordSize) * r);
        // The size of the count is the number of tokens, the key included, and a negative sign
        // marks the last record of the group. So 3 is a three-token rule with another after it,
        // and -3 is a three-token rule that ends the group. Widening to int keeps the negation of
        // -128 in range.
        int count = static_cast<std::int8_t>(rec[6]);
        int n = count < 0 ? -count : count;
        if (n == 0 || n > kMaxCompiledTokens) {
          why = "record " + num(r) + " has a count of " + std::to_string(count);
          return kBuildBadTables;
        }
        std::uint32_t more = get_u16(rec);
        rule.pattern.assign(key_tok);
        if (n > 1) {
          // The key takes no slot, so a rule of n tokens uses n - 1 of them: with more 10 and n 4,
          // slots 10, 11 and 12. The sum is done in 32 bits so that a high slot number cannot wrap
          // past the limit. Single-token rules skip the test and never read more.
          if (more == 0 || more + static_cast<std::uint32_t>(n) - 2 > h.tokens) {
            why = "record " + num(r) + ": token-index slots " + num(more) + " .. " +
                  num(more + static_cast<std::uint32_t>(n) - 2) + " lie outside 1 .. " +
                  num(h.tokens);
            return kBuildBadTables;
          }
          for (std::uint32_t k = more; k <= more + static_cast<std::uint32_t>(n) - 2; ++k) {
            std::uint16_t ref = get_u16(img.at(h.token_index_offset + 2 * k));
            if (!tokens.get(ref, tok)) {
              why = "record " + num(r) + ": token-index slot " + num(k) + " refers to " + num(ref) +
                    ", not a token of the pool";
              return kBuildBadTables;
            }
            rule.pattern.push_back(' ');
            rule.pattern.append(tok);
          }
        }
        rule.cls = static_cast<char>(rec[7]);
        // This byte would become an LF in the work file's complemented line, just as it would
        // inside a token.
        if (rec[7] == 0xF5) {
          why = "record " + num(r) + " has the class byte 0xF5";
          return kBuildBadTables;
        }
        rule.flags = rec[8];
        std::uint32_t adv = get_u32(rec + 2);
        if (adv < h.advice_offset || adv >= h.pool_offset) {
          why = "record " + num(r) + ": advice at " + num(adv) + " lies outside the advice texts " +
                num(h.advice_offset) + " .. " + num(h.pool_offset);
          return kBuildBadAdvice;
        }
        const char *p = img.bytes.data() + adv;
        // A text without a terminator is cut at 509 bytes or at the pool, whichever comes first.
        // An empty advice is accepted.
        const char *stop = img.bytes.data() + std::min<std::uint64_t>(h.pool_offset, adv + kAdviceReadMax);
        const char *q = find_either(p, stop, '\n', '\0');
        if (std::memchr(p, 0xF5, static_cast<std::size_t>(q - p))) {
          why = "record " + num(r) + ": the advice holds the byte 0xF5";
          return kBuildBadAdvice;
        }
        rule.advice.assign(p, q);
        fn(rule);
        if (count < 0) break;
        ++r;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Structure check (ruletool check)
// ---------------------------------------------------------------------------

namespace {

// One byte that is not a letter makes a token marked. An empty view would count as plain, but
// dict_token never yields one.
bool token_is_plain(std::string_view t) {
  for (char c : t)
    if (!is_letter(static_cast<unsigned char>(c))) return false;
  return true;
}

// The checks beyond the reader's, phase by phase; each returns 0 or the
// builder's code for the damage, with why saying what is wrong.
struct StrictCheck {
  const DictImage &img;           // the dictionary checked
  const DictHeader &h;            // its header
  std::string &why;               // what is wrong
  std::uint64_t P = 0;            // pool size
  const char *pool = nullptr;     // the pool's bytes
  // Filled by check_pool and read by check_keys and check_groups, so the pool phase has to run
  // before them.
  std::vector<bool> token_start;  // pool offsets where a token starts

  int bad(int code, const std::string &text) {
    why = text;
    return code;
  }
};

// The header's fixed fields and the exact layout of the sections.
int check_layout(StrictCheck &s) {
  const DictHeader &h = s.h;
  if (h.class_names_offset != kClassNamesOffset)
    return s.bad(kBuildBadTables, "class_names_offset is " + num(h.class_names_offset) + ", not 248");
  if (s.img.bytes[246] != 0 || s.img.bytes[247] != 0)
    return s.bad(kBuildBadTables, "the two bytes after the header are not zero");
  struct Expect {
    const char *what;
    std::uint64_t have, want;
  };
  // Each expected value builds on the stored offset of the section before, and the list is
  // compared in file order, so the first section out of place is the one reported. The sizes must
  // be exact: key tables and token index have two entries beyond their count and the records
  // three, so 10 keys in table A take 12 entries. Entry 0 is one of these extras, the others
  // follow the counted ones.
  const Expect layout[] = {
      {"class_table_offset", h.class_table_offset, h.pool_offset + s.P + kPoolPadding},
      {"first_byte_index_offset", h.first_byte_index_offset,
       static_cast<std::uint64_t>(h.class_table_offset) + kClassTableSize},
      {"table_a_offset", h.table_a_offset,
       static_cast<std::uint64_t>(h.first_byte_index_offset) + kFirstByteIndexSize},
      {"table_b_offset", h.table_b_offset,
       h.table_a_offset + kKeyEntrySize * (static_cast<std::uint64_t>(h.na) + 2)},
      {"records_offset", h.records_offset,
       h.table_b_offset + kKeyEntrySize * (static_cast<std::uint64_t>(h.nb) + 2)},
      {"token_index_offset", h.token_index_offset,
       h.records_offset + kRuleRecordSize * (static_cast<std::uint64_t>(h.rules) + 3)},
      {"tail_offset", h.tail_offset,
       h.token_index_offset + 2 * (static_cast<std::uint64_t>(h.tokens) + 2)},
  };
  for (const Expect &e : layout)
    if (e.have != e.want)
      return s.bad(kBuildBadTables, std::string(e.what) + " is " + num(e.have) + ", the layout puts it at " +
                                        num(e.want));
  return 0;
}

// Texts: class names, the advice lines, then exactly one NUL.
int check_texts(StrictCheck &s) {
  const DictHeader &h = s.h;
  const std::string &bytes = s.img.bytes;
  // Even with no advice at all the closing NUL needs a byte, so equal offsets are already wrong.
  // Once this passes, pool_offset is at least 249 and the subtractions below cannot wrap.
  if (h.pool_offset <= h.advice_offset || bytes[h.pool_offset - 1] != '\0')
    return s.bad(kBuildBadAdvice, "the advice texts do not end with a NUL byte before the pool");
  // The loop leaves out the closing NUL, so any other NUL is an error. A text cut short in the
  // middle would otherwise read as a shorter one.
  for (std::uint32_t i = kClassNamesOffset; i < h.pool_offset - 1; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\0' || c == '\r')
      return s.bad(i < h.advice_offset ? kBuildBadClasses : kBuildBadAdvice,
                   "the texts hold a NUL or CR byte at " + num(i));
  }
  // An empty block of class names is allowed and has no LF to look for; the advice check below
  // makes the same exception.
  if (h.advice_offset > kClassNamesOffset && bytes[h.advice_offset - 1] != '\n')
    return s.bad(kBuildBadClasses, "the class names do not end with an LF");
  if (h.pool_offset - 1 > h.advice_offset && bytes[h.pool_offset - 2] != '\n')
    return s.bad(kBuildBadAdvice, "the last advice text does not end with an LF");
  for (int k = 0; k < kClassCount; ++k) {
    std::uint32_t off = get_u32(s.img.at(h.class_table_offset + 4 * static_cast<std::uint32_t>(k)));
    // The reader accepts an offset into the middle of a name; here the byte before must end
    // another line, unless the name is the first. Reading off - 1 relies on dict_for_each_class
    // having confirmed that the offset lies among the class names.
    if (off != 0 && off != kClassNamesOffset && bytes[off - 1] != '\n')
      return s.bad(kBuildBadClasses, "the name of class " + num(static_cast<unsigned>(k)) +
                                         " does not start a line");
  }
  return 0;
}

// Pool: a space, the marked tokens ascending, the plain ones ascending;
// fills token_start.
int check_pool(StrictCheck &s) {
  const DictHeader &h = s.h;
  const char *pool = s.pool;
  std::uint64_t P = s.P;
  if (pool[0] != ' ') return s.bad(kBuildBadTables, "the pool does not start with a space");
  if (P > 1 && pool[P - 1] != '\0') return s.bad(kBuildBadTables, "the pool's last token has no NUL");
  // A plain_start equal to the pool size means that there are no plain tokens. For a pool of just
  // the space, 1 is the only value that passes.
  if (h.plain_start < 1 || h.plain_start > P)
    return s.bad(kBuildBadTables, "plain_start " + num(h.plain_start) + " lies outside the pool");
  // The extra entry at the end stays false, so an offset equal to the pool size is simply not a
  // token start.
  s.token_start.assign(P + 1, false);
  std::string_view prev;
  for (std::uint32_t off = 1; off < P;) {
    // The plain tokens are a new sorted run, so their first one must not be compared with the last
    // marked token.
    if (off == h.plain_start) prev = {};
    std::string_view t;
    // dict_token also stops at an LF or at the end of the pool, so the NUL has to be confirmed
    // separately. The bounds test comes first to keep the index inside the pool.
    if (!dict_token(s.img, off, t) || off + t.size() >= P || pool[off + t.size()] != '\0')
      return s.bad(kBuildBadTables, "the pool holds no proper token at " + num(off));
    bool plain = token_is_plain(t);
    if (plain != (off >= h.plain_start))
      return s.bad(kBuildBadTables, "the pool token \"" + std::string(t) + "\" is " +
                                        (plain ? "plain" : "marked") + " but stands among the " +
                                        (plain ? "marked" : "plain") + " ones");
    // The comparison is strict, so a token stored twice in a run is an error too. string_view
    // compares bytes as unsigned values, which puts bytes from 0x80 up after the ASCII ones.
    if (!prev.empty() && !(prev < t))
      return s.bad(kBuildBadTables, "the pool tokens \"" + std::string(prev) + "\" and \"" +
                                        std::string(t) + "\" are out of order");
    s.token_start[off] = true;
    prev = t;
    // Steps over the token and its NUL: a three-letter token at offset 1 puts the next one at 5.
    off += static_cast<std::uint32_t>(t.size()) + 1;
  }
  // If plain_start falls inside a token, the loop steps over it without resetting prev, and the
  // tokens on both sides may still be of the right kind. This catches that case.
  if (h.plain_start != P && !s.token_start[h.plain_start])
    return s.bad(kBuildBadTables, "plain_start " + num(h.plain_start) + " does not start a token");
  return 0;
}

// One group of a table: where its records start, and the slot naming it.
struct GroupStart {
  std::uint32_t first;
  std::string where;
};

// The keys of both tables, of the right kind, with groups in ascending
// record order; appends each table's groups to groups.
int check_keys(StrictCheck &s, std::vector<GroupStart> &groups) {
  const DictHeader &h = s.h;
  struct Table {
    std::uint32_t offset;
    unsigned slots;
    bool plain;
    const char *name;
  };
  const Table tables[] = {{h.table_a_offset, h.na, true, "table A"},
                          {h.table_b_offset, h.nb, false, "table B"}};
  for (const Table &t : tables) {
    // Starting from 0 makes the ascending test below refuse record 0 as well. It starts again for
    // each table because only the groups within one table must ascend; the two tables may
    // interleave.
    std::uint32_t last_first = 0;
    for (unsigned i = 1; i <= t.slots; ++i) {
      const std::uint8_t *slot = s.img.at(t.offset + static_cast<std::uint32_t>(kKeyEntrySize * i));
      std::uint16_t key = get_u16(slot);
      std::string where = std::string(t.name) + " slot " + num(i);
      if (key >= s.token_start.size() || !s.token_start[key])
        return s.bad(kBuildBadTables, where + ": key " + num(key) + " is not the start of a pool token");
      std::string_view kt;
      dict_token(s.img, key, kt);
      if (token_is_plain(kt) != t.plain)
        return s.bad(kBuildBadTables, where + ": the key \"" + std::string(kt) + "\" is " +
                                          (t.plain ? "marked" : "plain"));
      std::uint32_t first = get_u16(slot + 2);
      if (first <= last_first)
        return s.bad(kBuildBadTables, where + ": its group at record " + num(first) +
                                          " does not follow the group of the slot before");
      last_first = first;
      groups.push_back(GroupStart{first, where});
    }
  }
  return 0;
}

// Groups: those of both tables, taken in record order, cover records
// 1 .. R one after another, with their token-index slots and advice lines
// in order.
int check_groups(StrictCheck &s) {
  const DictHeader &h = s.h;
  std::vector<GroupStart> groups;
  if (int rc = check_keys(s, groups)) return rc;
  // Groups of the two tables can alternate in the records. Starts 1 and 5 from table A and 3 from
  // table B become 1, 3, 5, and the walk below then needs the first group to end at record 2 and
  // the second at record 4.
  std::sort(groups.begin(), groups.end(),
            [](const GroupStart &a, const GroupStart &b) { return a.first < b.first; });
  std::uint32_t next_record = 1;
  std::uint32_t next_token = 1;
  std::uint32_t next_advice = h.advice_offset;
  for (const GroupStart &g : groups) {
    // Each group takes at least one record, so two groups with the same start fail here as well as
    // gaps and overlaps.
    if (g.first != next_record)
      return s.bad(kBuildBadTables, g.where + ": its group starts at record " + num(g.first) +
                                        ", the groups before it end at " + num(next_record - 1));
    for (;;) {
      if (next_record > h.rules)
        return s.bad(kBuildBadTables, g.where + ": its group runs past record " + num(h.rules));
      const std::uint8_t *rec =
          s.img.at(h.records_offset + static_cast<std::uint32_t>(kRuleRecordSize) * next_record);
      int count = static_cast<std::int8_t>(rec[6]);
      int n = count < 0 ? -count : count;
      std::uint32_t more = get_u16(rec);
      // Token-index slots must be handed out in record order with no gaps, and a record with only
      // its key must store 0. If next_token is 7, a three-token record must say 7 and uses slots 7
      // and 8, and the next such record must say 9. That these slots exist was settled by
      // dict_for_each_rule, which has walked the same records.
      if (n > 1 ? more != next_token : more != 0)
        return s.bad(kBuildBadTables, "record " + num(next_record) + ": more_tokens is " + num(more) +
                                          ", the token index puts its tokens at " +
                                          num(n > 1 ? next_token : 0));
      for (int k = 0; k < n - 1; ++k) {
        std::uint32_t slot = next_token + static_cast<std::uint32_t>(k);
        std::uint16_t ref = get_u16(s.img.at(h.token_index_offset + 2 * slot));
        if (ref >= s.token_start.size() || !s.token_start[ref])
          return s.bad(kBuildBadTables, "token-index slot " + num(slot) + " refers to " + num(ref) +
                                            ", not the start of a pool token");
      }
      if (n > 1) next_token += static_cast<std::uint32_t>(n) - 1;
      // Every record has an advice line of its own, in record order. A line shared by two records
      // passes the reader but fails here.
      if (get_u32(rec + 2) != next_advice)
        return s.bad(kBuildBadAdvice, "record " + num(next_record) + ": advice at " +
                                          num(get_u32(rec + 2)) + ", the advice lines put it at " +
                                          num(next_advice));
      const char *a = s.img.bytes.data() + next_advice;
      const char *lf = static_cast<const char *>(std::memchr(a, '\n', h.pool_offset - next_advice));
      if (!lf) return s.bad(kBuildBadAdvice, "record " + num(next_record) + ": its advice has no LF");
      next_advice = static_cast<std::uint32_t>(lf - s.img.bytes.data()) + 1;
      ++next_record;
      if (count < 0) break;
    }
  }
  if (next_record != static_cast<std::uint32_t>(h.rules) + 1)
    return s.bad(kBuildBadTables, "the groups cover records 1 .. " + num(next_record - 1) + " of " + num(h.rules));
  if (next_token != static_cast<std::uint32_t>(h.tokens) + 1)
    return s.bad(kBuildBadTables, "the records use token-index slots 1 .. " + num(next_token - 1) + " of " +
                                      num(h.tokens));
  // After the last record's LF only the closing NUL may remain, and it stands at pool_offset - 1.
  if (next_advice != h.pool_offset - 1)
    return s.bad(kBuildBadAdvice, "the advice texts hold lines that no record uses");
  return 0;
}

// First-byte index over table B.
int check_first_byte_index(StrictCheck &s) {
  const DictHeader &h = s.h;
  // The expected index is rebuilt from table B: for each byte, the first slot whose key starts
  // with it, counted from 1, with 0 for none yet. Keys can be used as pool offsets unchecked here
  // because check_keys has accepted them.
  std::uint16_t want[256] = {};
  for (unsigned i = 1; i <= h.nb; ++i) {
    std::uint16_t key = get_u16(s.img.at(h.table_b_offset + static_cast<std::uint32_t>(kKeyEntrySize * i)));
    unsigned char c = static_cast<unsigned char>(s.pool[key]);
    if (want[c] == 0) want[c] = static_cast<std::uint16_t>(i);
  }
  // Byte 255 gets the last slot, and going down, a byte without keys takes the value of the byte
  // above it. With five keys, slots 1 and 2 starting with '#' and 3 to 5 with '(', the bytes up to
  // '#' give 1, those after it up to '(' give 3, and the higher ones 5. Entry 0 is left out and
  // stays 0, as no token starts with a NUL.
  want[255] = h.nb;
  for (int c = 254; c >= 1; --c)
    if (want[c] == 0) want[c] = want[c + 1];
  for (unsigned c = 0; c < 256; ++c) {
    std::uint16_t have = get_u16(s.img.at(h.first_byte_index_offset + 2 * c));
    if (have != want[c])
      return s.bad(kBuildBadTables, "first-byte index entry " + num(c) + " is " + num(have) + ", not " +
                                        num(want[c]));
  }
  return 0;
}

// The checks beyond the reader's: every part where the layout puts it.
int check_strict(const DictImage &img, std::string &why) {
  StrictCheck s{img, img.h, why, img.pool_size, img.bytes.data() + img.h.pool_offset, {}};
  // The order of the phases matters: the layout comes first, the pool phase fills token_start for
  // the groups, and the group phase checks the keys that the index phase looks up. The first
  // failure ends the check.
  for (int (*phase)(StrictCheck &) : {check_layout, check_texts, check_pool, check_groups, check_first_byte_index})
    if (int rc = phase(s)) return rc;
  return 0;
}

}  // namespace

int dict_check(const char *dict_path, std::string &problem, std::string &summary) {
  FilePtr f = open_shared(dict_path, "rb", Share::deny_write);
  if (!f) {
    problem = "cannot open the file for reading";
    return kBuildNoDictionary;
  }
  return dict_check_stream(f.get(), problem, summary);
}

// problem is set only on failure and summary only on success. The stream is not closed here; that
// stays with the caller.
int dict_check_stream(std::FILE *f, std::string &problem, std::string &summary) {
  DictImage img;
  int rc = dict_load(f, img, problem);
  if (rc != 0) return rc;
  // The callback does nothing: the walk is made for its checks, and check_texts later depends on
  // the name offsets it has accepted.
  rc = dict_for_each_class(img, [](char, const std::string &) {}, problem);
  if (rc != 0) return rc;
  std::size_t rules = 0;
  // This pass must come before check_strict, whose group walk relies on the token counts, slot
  // ranges and advice offsets tested here.
  rc = dict_for_each_rule(img, [&](const RuleLine &) { ++rules; }, problem);
  if (rc != 0) return rc;
  rc = check_strict(img, problem);
  if (rc != 0) return rc;
  int classes = 0;
  for (int k = 0; k < kClassCount; ++k)
    if (get_u32(img.at(img.h.class_table_offset + 4 * static_cast<std::uint32_t>(k))) != 0) ++classes;
  summary = "revision " + num(img.h.revision) + ", " + num(rules) + " rules in " +
            num(img.h.na) + " + " + num(img.h.nb) + " groups, " + num(static_cast<unsigned>(classes)) +
            " classes, " + num(img.pool_size) + " pool bytes, " + num(img.h.tokens) +
            " token-index slots, " + num(img.file_size - img.h.tail_offset) + " tail bytes";
  return 0;
}

// A return of 0 means that the records could be read, not that their flags are in order: the
// findings are in out, which is added to and not cleared. Neither the groups nor the texts are
// looked at, so a file that passes here can still fail dict_check.
int dict_flag_problems(const char *dict_path, std::vector<DictFlagProblem> &out, std::string &problem) {
  FilePtr f = open_shared(dict_path, "rb", Share::deny_write);
  if (!f) {
    problem = "cannot open the file for reading";
    return kBuildNoDictionary;
  }
  // Only the records are needed: the rest of the file is not read.
  DictImage img;
  if (int rc = load_header(f.get(), img, problem)) return rc;
  // Record 0 is read along with the others so that record numbers index the buffer directly.
  // load_header has already made sure that this many bytes fit in the section.
  std::string records(kRuleRecordSize * (static_cast<std::size_t>(img.h.rules) + 1), '\0');
  if (std::fseek(f.get(), static_cast<long>(img.h.records_offset), SEEK_SET) != 0 ||
      std::fread(records.data(), 1, records.size(), f.get()) != records.size()) {
    problem = "the tables cannot be read";
    return kBuildBadTables;
  }
  for (std::uint32_t r = 1; r <= img.h.rules; ++r) {
    std::uint8_t flags = static_cast<std::uint8_t>(records[kRuleRecordSize * r + 8]);
    // Each mask needs at least one of its bits set. A record that lacks both is listed once, with
    // its whole flags byte.
    if ((flags & FLAG_LEVELS) == 0 || (flags & FLAG_MARKS) == 0)
      out.push_back(DictFlagProblem{static_cast<std::uint16_t>(r), flags});
  }
  return 0;
}
