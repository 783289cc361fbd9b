// The rule compiler: the sorted work file (engine form) compiled into a
// complete new rule dictionary, the saved tail appended.  Pass 1 collects
// the distinct tokens so that the pool and every table can be sized and
// placed; pass 2 lays out texts, groups, records and the token index.
//
// The new dictionary is written to a file beside the old one and renamed
// over it only after every byte is written, flushed, synced and closed, so a
// failed compile leaves the old dictionary as it was.  It is the one file of
// the pipeline that is synced.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pipeline/pipeline.h"
#include "pipeline/stage_io.h"

namespace {

constexpr std::size_t kTokenRead = 99;        // longest token the reader takes
constexpr std::size_t kPlainListSlots = 4000;   // slot 0 unused
constexpr std::size_t kMarkedListSlots = 3000;  // slot 0 unused

// One line of the work file as the compiler sees it.  The advice is a view
// of the stored (complemented) bytes; the tokens point into plain copies of
// the patterns.
struct Item {
  bool tab = false;                // a TAB line (class section or stray)
  bool is_class = false;           // a well-formed class line
  ClassLine cls;                   // the class line, when is_class
  std::uint32_t first_token = 0;   // index of the rule's first token
  std::uint32_t tokens = 0;        // number of tokens (1 .. 16)
  char rule_class = '0';           // rule class character
  std::uint8_t flags = 0;          // flag bits, defaults applied
  std::string_view advice;         // stored advice, up to a (plain) NUL, LF or CR
};

// One token of one rule; offset points at the pool offset of its text,
// filled in when the pool is laid out.
struct TokenUse {
  std::string_view text;
  bool plain = false;
  const std::uint16_t *offset = nullptr;
};

bool token_plain(std::string_view t) {
  for (char c : t)
    if (!is_letter(static_cast<unsigned char>(c))) return false;
  return true;
}

// Splits a pattern as the token reader does: spaces skipped, runs of at most
// 99 bytes (the rest of a longer run is the next token).  Appends to out.
void read_tokens(std::string_view p, std::vector<TokenUse> &out) {
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] == ' ') { ++i; continue; }
    std::size_t start = i;
    while (i < p.size() && p[i] != ' ' && i - start < kTokenRead) ++i;
    out.push_back(TokenUse{p.substr(start, i - start), false, nullptr});
  }
}

// Texts of the dictionary stop at a NUL, LF or CR.
std::string_view text_part(std::string_view s) {
  std::size_t n = s.size();
  for (char stop : {'\0', '\n', '\r'})
    if (const void *hit = std::memchr(s.data(), stop, n))
      n = static_cast<std::size_t>(static_cast<const char *>(hit) - s.data());
  return s.substr(0, n);
}

// The same cut of a stored text: at its complemented NUL, LF or CR.
std::string_view stored_text_part(std::string_view s) {
  std::size_t n = s.size();
  for (char stop : {'\xFF', '\xF5', '\xF2'})
    if (const void *hit = std::memchr(s.data(), stop, n))
      n = static_cast<std::size_t>(static_cast<const char *>(hit) - s.data());
  return s.substr(0, n);
}

// Parses one stored rule line (without its LF) where it lies and appends
// its tokens, read from a plain copy of the pattern in patterns.  False
// when it is not a rule line the compiler can take.
bool parse_rule(std::string_view line, Item &it, std::vector<TokenUse> &tokens, TextArena &patterns,
                std::string &flags) {
  // A stored NUL ends the line as far as the compiler reads.
  line = line.substr(0, line.find('\0'));
  RuleBodyParts parts;
  if (!split_stored_rule(line, parts)) return false;
  // A plain NUL is stored as 0xFF.
  if (parts.pattern.find('\xFF') != std::string_view::npos || parts.flags.find('\xFF') != std::string_view::npos)
    return false;
  it.first_token = static_cast<std::uint32_t>(tokens.size());
  read_tokens(patterns.keep_complemented(parts.pattern), tokens);
  it.tokens = static_cast<std::uint32_t>(tokens.size()) - it.first_token;
  if (it.tokens == 0 || it.tokens > static_cast<std::uint32_t>(kMaxCompiledTokens)) return false;
  it.rule_class = parts.cls;
  flags.assign(parts.flags);
  complement(flags);
  it.flags = parse_flags(flags);
  it.advice = stored_text_part(parts.advice);
  return true;
}

// Copies text into a fixed header field, NUL-terminated; the bytes after the
// NUL stay as they were.
template <std::size_t N>
void set_field(std::array<char, N> &field, const char *text) {
  std::size_t n = std::min(std::strlen(text), N - 1);
  std::memcpy(field.data(), text, n);
  field[n] = '\0';
}

using TokenList = std::unordered_map<std::string_view, std::uint16_t>;  // token -> pool offset

// One slot of table A or B.
struct KeySlot {
  std::uint16_t key, first;   // pool offset of the key, its group's first record
};

// What the phases of one compile hand each other.
struct Compile {
  FileBytes data;                      // the work file's bytes, as stored
  TextArena patterns;                  // plain copies of the patterns
  std::vector<Item> items;             // its lines
  std::vector<TokenUse> uses;          // every rule's tokens, rule after rule
  std::size_t rules = 0;               // rule lines
  std::size_t index_slots = 0;         // tokens after the first, all rules
  TokenList plain, marked;             // the distinct tokens of each kind
  std::string pool;                    // the laid-out token pool
  std::uint16_t plain_start = 0;       // pool offset of the first plain token
  std::uint32_t class_table[kClassCount] = {};  // name line of each class
  std::uint32_t advice_offset = 0;     // first advice text
  std::vector<KeySlot> table_a;        // slot 0 and the used slots
  std::vector<KeySlot> table_b;        // the same for marked keys
  std::vector<std::uint8_t> records;   // record slots 0 .. R
  std::vector<std::uint16_t> token_index;  // slots 0 .. T
};

// Splits the work file into its lines and parses every rule line;
// kCompileBadInput for a line that is no rule the compiler can take.
int read_lines(Compile &c) {
  const std::string_view data = c.data.view();
  // One item per line, in memory present from the start.
  std::size_t lines = 1;
  for (const char *p = data.data(), *end = p + data.size();
       (p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
    ++lines;
  c.items.reserve(lines);
  prefault(c.items.data(), lines * sizeof(Item));
  c.uses.reserve(data.size() / 16);
  std::size_t uses_ready = 0;   // uses slots whose pages are present
  RuleLine scratch;
  std::string flags;
  for (std::size_t pos = 0; pos < data.size();) {
    std::size_t lf = data.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? data.size() : lf;
    // The token slots come into memory a few thousand at a time, ahead of
    // the lines that fill them.
    if (c.uses.size() + 64 > uses_ready && uses_ready < c.uses.capacity()) {
      std::size_t next = std::min(c.uses.capacity(), c.uses.size() + 4096);
      prefault(c.uses.data() + c.uses.size(), (next - c.uses.size()) * sizeof(TokenUse));
      uses_ready = next;
    }
    Item it;
    if (end > pos && data[pos] == '\t') {
      it.tab = true;
      it.is_class = decode_work_line(data.substr(pos, end - pos), true, scratch, it.cls) == LineKind::class_line;
    } else if (!parse_rule(data.substr(pos, end - pos), it, c.uses, c.patterns, flags)) {
      return kCompileBadInput;
    }
    c.items.push_back(std::move(it));
    pos = end + 1;
  }
  return 0;
}

// Pass 1: the distinct tokens of each kind, within the lists' and the
// pool's capacity (kCompileBadInput beyond it).
int collect_tokens(Compile &c) {
  c.plain.reserve(kPlainListSlots);
  c.marked.reserve(kMarkedListSlots);
  std::size_t pool_size = 1;  // the leading space
  for (const Item &it : c.items)
    if (!it.tab) ++c.rules;
  c.index_slots = c.uses.size() - c.rules;
  if (c.rules > 0xFFFF || c.index_slots > 0xFFFF) return kCompileBadInput;
  for (TokenUse &u : c.uses) {
    u.plain = token_plain(u.text);
    TokenList &list = u.plain ? c.plain : c.marked;
    auto [entry, added] = list.try_emplace(u.text, 0);
    if (added) {
      std::size_t cap = (u.plain ? kPlainListSlots : kMarkedListSlots) - 1;
      if (list.size() > cap || pool_size + u.text.size() >= kMaxPoolSize) return kCompileBadInput;
      pool_size += u.text.size() + 1;
    }
    u.offset = &entry->second;
  }
  return 0;
}

// The pool: a space, the marked tokens, then the plain ones, each kind in
// strcmp order; every token learns its offset.
void lay_out_pool(Compile &c) {
  c.pool.assign(1, ' ');
  auto place = [&c](TokenList &list) {
    std::vector<TokenList::value_type *> sorted;
    sorted.reserve(list.size());
    for (auto &entry : list) sorted.push_back(&entry);
    std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->first < b->first; });
    for (auto *entry : sorted) {
      entry->second = static_cast<std::uint16_t>(c.pool.size());
      c.pool.append(entry->first);
      c.pool.push_back('\0');
    }
  };
  place(c.marked);
  c.plain_start = static_cast<std::uint16_t>(c.pool.size());
  place(c.plain);
}

// Pass 2: the class names and advice texts into w (after a placeholder for
// the header), the groups, records and token index into c.
// kCompileBadInput for a TAB line among the rules or a key met again.
int lay_out_rules(Compile &c, ChunkWriter &w) {
  w.buf().append(kClassNamesOffset, '\0');
  c.table_a.assign(1, KeySlot{0, 0});
  c.table_b.assign(1, KeySlot{0, 0});
  c.records.assign(kRuleRecordSize, 0);   // slot 0
  c.records.reserve(kRuleRecordSize * (c.rules + 3));
  c.token_index.assign(1, 0);             // slot 0
  c.token_index.reserve(c.index_slots + 2);
  std::vector<bool> keyed(0x10000, false);  // keys that already have a group
  int prev_key = -1;
  // Offsets are u32; a dictionary that outgrows them cannot be written.
  auto pos32 = [&w]() { return static_cast<std::uint32_t>(w.pos()); };

  std::size_t i = 0;
  for (; i < c.items.size() && c.items[i].tab; ++i) {
    const Item &it = c.items[i];
    if (!it.is_class) continue;
    unsigned k = static_cast<unsigned char>(it.cls.cls) - static_cast<unsigned>('0');
    if (static_cast<unsigned char>(it.cls.cls) < '0' || k >= static_cast<unsigned>(kClassCount)) continue;
    c.class_table[k] = pos32();
    std::string_view name = text_part(it.cls.name).substr(0, kMaxClassName);
    w.buf().append(name);
    w.buf().push_back('\n');
  }
  c.advice_offset = pos32();
  for (; i < c.items.size(); ++i) {
    const Item &it = c.items[i];
    if (it.tab) return kCompileBadInput;  // a TAB line among the rules
    const TokenUse *toks = c.uses.data() + it.first_token;
    std::uint16_t key = *toks[0].offset;
    std::uint16_t record = static_cast<std::uint16_t>(c.records.size() / kRuleRecordSize);
    if (key == prev_key) {
      // The previous record no longer ends its group.
      std::uint8_t &count = c.records[c.records.size() - kRuleRecordSize + 6];
      count = static_cast<std::uint8_t>(-static_cast<std::int8_t>(count));
    } else {
      // A key met again after another group: the file is not grouped.
      if (keyed[key]) return kCompileBadInput;
      keyed[key] = true;
      (toks[0].plain ? c.table_a : c.table_b).push_back(KeySlot{key, record});
    }
    prev_key = key;

    std::uint8_t rec[kRuleRecordSize] = {};
    std::uint16_t more = it.tokens > 1 ? static_cast<std::uint16_t>(c.token_index.size()) : 0;
    put_u16(rec, more);
    put_u32(rec + 2, pos32());
    rec[6] = static_cast<std::uint8_t>(-static_cast<int>(it.tokens));
    rec[7] = static_cast<std::uint8_t>(it.rule_class);
    rec[8] = it.flags;
    c.records.insert(c.records.end(), rec, rec + kRuleRecordSize);
    for (std::uint32_t k = 1; k < it.tokens; ++k) c.token_index.push_back(*toks[k].offset);
    std::string &out = w.buf();
    std::size_t at = out.size();
    out.append(it.advice);
    complement(out.data() + at, it.advice.size());
    out.push_back('\n');
    w.done();
  }
  w.buf().push_back('\0');
  return 0;
}

// The tables after the texts, each section's offset and count into h.
// kCompileBadInput when the file would outgrow 32-bit offsets.
int write_tables(Compile &c, DictHeader &h, ChunkWriter &w) {
  std::string &out = w.buf();
  auto pos32 = [&w]() { return static_cast<std::uint32_t>(w.pos()); };
  h.pool_offset = pos32();
  h.pool_last = static_cast<std::uint16_t>(c.pool.size() - 1);
  h.plain_start = c.plain_start;
  out.append(c.pool);
  out.append(kPoolPadding, '\0');

  h.class_table_offset = pos32();
  for (std::uint32_t e : c.class_table) append_u32(out, e);

  std::uint16_t first_byte[256] = {};
  for (std::size_t s = 1; s < c.table_b.size(); ++s) {
    unsigned char ch = static_cast<unsigned char>(c.pool[c.table_b[s].key]);
    if (first_byte[ch] == 0) first_byte[ch] = static_cast<std::uint16_t>(s);
  }
  first_byte[255] = static_cast<std::uint16_t>(c.table_b.size() - 1);
  for (int ch = 254; ch >= 1; --ch)
    if (first_byte[ch] == 0) first_byte[ch] = first_byte[ch + 1];
  h.first_byte_index_offset = pos32();
  for (std::uint16_t e : first_byte) append_u16(out, e);

  auto write_table = [&](std::vector<KeySlot> &table, std::uint32_t &offset, std::uint16_t &count) {
    offset = pos32();
    count = static_cast<std::uint16_t>(table.size() - 1);
    table.push_back(KeySlot{0, 0});
    for (const KeySlot &k : table) { append_u16(out, k.key); append_u16(out, k.first); }
  };
  write_table(c.table_a, h.table_a_offset, h.na);
  write_table(c.table_b, h.table_b_offset, h.nb);

  h.records_offset = pos32();
  h.rules = static_cast<std::uint16_t>(c.records.size() / kRuleRecordSize - 1);
  c.records.resize(c.records.size() + 2 * kRuleRecordSize, 0);
  out.append(reinterpret_cast<const char *>(c.records.data()), c.records.size());

  h.token_index_offset = pos32();
  h.tokens = static_cast<std::uint16_t>(c.token_index.size() - 1);
  c.token_index.push_back(0);
  for (std::uint16_t e : c.token_index) append_u16(out, e);
  h.tail_offset = pos32();
  return w.pos() > 0xFFFFFFFFu ? kCompileBadInput : 0;
}

// The saved tail, unchanged, after everything in w.
int append_tail(const char *tail_path, ChunkWriter &w, std::FILE *out) {
  FilePtr side = open_shared(tail_path, "rb", Share::deny_write);
  if (!side) return kCompileNoSideFile;
  if (!w.flush()) return kCompileNoDictionary;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, side.get())) > 0)
    if (!write_all(out, std::string_view(buf, n))) return kCompileNoDictionary;
  return std::ferror(side.get()) ? kCompileNoSideFile : 0;
}

// The header, now that every offset is known, over its placeholder.
bool write_header(DictHeader &h, std::uint32_t advice_offset, std::FILE *out) {
  set_field(h.signature, dict_host_signature());
  set_field(h.notice, kDictNotice);
  h.class_names_offset = kClassNamesOffset;
  h.advice_offset = advice_offset;
  h.revision = static_cast<std::uint16_t>(h.revision + 1);
  std::uint8_t head[kDictHeaderSize];
  dict_header_encode(h, head);
  return std::fflush(out) == 0 && std::fseek(out, 0, SEEK_SET) == 0 &&
         std::fwrite(head, 1, sizeof head, out) == sizeof head;
}

// Every phase after the files are open; 0 when the new file is complete.
int compile_into(FilePtr &work, std::FILE *out, const char *tail_path, DictHeader &h) {
  // The work file stays open, and locked, while its bytes are in use.
  Compile c;
  if (!c.data.load(work.get())) return kCompileNoWorkFile;
  if (int rc = read_lines(c)) return rc;
  if (int rc = collect_tokens(c)) return rc;
  lay_out_pool(c);
  ChunkWriter w(out);
  prefault(w.buf().data(), w.buf().capacity());
  if (int rc = lay_out_rules(c, w)) return rc;
  if (int rc = write_tables(c, h, w)) return rc;
  if (int rc = append_tail(tail_path, w, out)) return rc;
  return write_header(h, c.advice_offset, out) ? 0 : kCompileNoDictionary;
}

// Reads the finished file back with the dictionary checker: a dictionary
// that the builder or the checker would refuse (a token holding a byte
// that reads as a line end, say) must never replace a sound one.
int check_finished(FilePtr &tmp, const std::string &tmp_path) {
  if (std::fflush(tmp.get()) != 0 || std::ferror(tmp.get())) return kCompileNoDictionary;
  FilePtr back(std::fopen(tmp_path.c_str(), "rb"));
  if (!back) return kCompileNoDictionary;
  std::string problem, summary;
  return dict_check_stream(back.get(), problem, summary) == 0 ? 0 : kCompileUnreadable;
}

}  // namespace

int compile_rule_dictionary(const char *sorted_path, const char *dict_path, const char *tail_path) {
  FilePtr work = open_shared(sorted_path, "rb", Share::deny_write);
  if (!work) return kCompileNoWorkFile;

  // No one else may have the old dictionary open while we replace it.
  std::string target = dict_path;
  FilePtr old_lock;
  if (file_exists(dict_path)) {
    old_lock = open_shared(dict_path, "rb", Share::deny_read_write);
    if (!old_lock) return kCompileNoDictionary;
  }
  std::string tmp_path;
  FilePtr tmp = replace_open(target, tmp_path);
  if (!tmp) return kCompileNoDictionary;

  DictHeader h = g_dict_header;
  int rc;
  try {
    rc = compile_into(work, tmp.get(), tail_path, h);
  } catch (const std::bad_alloc &) {
    rc = kCompileNoMemory;
  }
  if (rc == 0) rc = check_finished(tmp, tmp_path);
  if (rc != 0) {
    replace_abandon(tmp, tmp_path);
    return rc;
  }
  // The dictionary is the user's work: its rename reaches the disk too, so
  // "Rulesmith done." is never followed by the old rules after a crash.
  if (!replace_commit(tmp, tmp_path, target, Durability::on_disk)) return kCompileNoDictionary;
  g_dict_header = h;
  return 0;
}
