// The rule compiler: the sorted work file (engine form) compiled into a
// complete new rule dictionary, the saved tail appended.  Pass 1 collects
// the distinct tokens so that the pool and every table can be sized and
// placed; pass 2 lays out texts, groups, records and the token index.
//
// The new dictionary is written to a file beside the old one and renamed
// over it only after every byte is written, flushed, synced and closed, so a
// failed compile leaves the old dictionary as it was.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pipeline/pipeline.h"
#include "pipeline/stage_io.h"

namespace {

constexpr std::size_t kTokenRead = 99;        // longest token the reader takes
constexpr std::size_t kPlainListSlots = 4000;   // slot 0 unused
constexpr std::size_t kMarkedListSlots = 3000;  // slot 0 unused

// One line of the work file as the compiler sees it.  The views point into
// the work file's bytes, rule lines complemented back in place.
struct Item {
  bool tab = false;                // a TAB line (class section or stray)
  bool is_class = false;           // a well-formed class line
  ClassLine cls;                   // the class line, when is_class
  std::uint32_t first_token = 0;   // index of the rule's first token
  std::uint32_t tokens = 0;        // number of tokens (1 .. 16)
  char rule_class = '0';           // rule class character
  std::uint8_t flags = 0;          // flag bits, defaults applied
  std::string_view advice;         // advice, up to a NUL, LF or CR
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

// Parses one rule line of len bytes at line (stored form, without its LF),
// complementing it in place, and appends its tokens.  False when it is not a
// rule line the compiler can take.
bool parse_rule(char *line, std::size_t len, Item &it, std::vector<TokenUse> &tokens) {
  // A stored NUL ends the line as far as the compiler reads.
  const void *nul = std::memchr(line, '\0', len);
  if (nul) len = static_cast<std::size_t>(static_cast<const char *>(nul) - line);
  complement(line, len);
  RuleBodyParts parts;
  if (!split_rule_body(std::string_view(line, len), parts)) return false;
  if (parts.pattern.find('\0') != std::string_view::npos || parts.flags.find('\0') != std::string_view::npos)
    return false;
  it.first_token = static_cast<std::uint32_t>(tokens.size());
  read_tokens(parts.pattern, tokens);
  it.tokens = static_cast<std::uint32_t>(tokens.size()) - it.first_token;
  if (it.tokens == 0 || it.tokens > static_cast<std::uint32_t>(kMaxCompiledTokens)) return false;
  it.rule_class = parts.cls;
  it.flags = parse_flags(parts.flags);
  it.advice = text_part(parts.advice);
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

// The directory part of a path, for creating the new file beside it.
std::string dir_of(const std::string &path) {
  std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) return ".";
  if (sep == 0) return "/";
  return path.substr(0, sep);
}

// Finishes tmp (already written, open and locked): flushes, syncs and
// closes it, then renames it over target.  False on any failure (tmp is
// removed).
bool commit_file(FilePtr &tmp, const std::string &tmp_path, const std::string &target,
                 const struct stat *old_mode) {
  bool ok = std::fflush(tmp.get()) == 0;
  if (ok && old_mode && fchmod(fileno(tmp.get()), old_mode->st_mode & 07777) != 0) ok = false;
  if (ok && fsync(fileno(tmp.get())) != 0) ok = false;
  if (!close_checked(tmp)) ok = false;
  if (ok && std::rename(tmp_path.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(tmp_path.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here loses nothing.
  int dfd = ::open(dir_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// Removes the half-made new file on every early return.
struct TempGuard {
  FilePtr &file;
  const std::string &path;
  bool armed = true;
  ~TempGuard() {
    if (!armed) return;
    file.reset();
    std::remove(path.c_str());
  }
};

}  // namespace

int compile_rule_dictionary(const char *sorted_path, const char *dict_path, const char *tail_path) {
  FilePtr work = open_shared(sorted_path, "rb", Share::deny_write);
  if (!work) return kCompileNoWorkFile;

  // The old dictionary: it must be writable as a file (the read-only
  // attribute holds), and no one else may have it open while we replace it.
  std::string target = dict_path;
  std::string tmp_path = target + ".new";
  struct stat old_st;
  bool had_old = ::stat(dict_path, &old_st) == 0;
  FilePtr old_lock;
  if (had_old) {
    if (!file_writable(dict_path)) return kCompileNoDictionary;
    old_lock = open_shared(dict_path, "rb", Share::deny_read_write);
    if (!old_lock) return kCompileNoDictionary;
  }
  FilePtr tmp = open_shared(tmp_path.c_str(), "wb", Share::deny_read_write);
  if (!tmp) return kCompileNoDictionary;
  TempGuard guard{tmp, tmp_path};

  try {
    std::string data;
    if (!read_rest(work.get(), data)) return kCompileNoWorkFile;
    work.reset();

    // Lines of the work file.
    std::vector<Item> items;
    std::vector<TokenUse> uses;
    uses.reserve(data.size() / 16);
    RuleLine scratch;
    for (std::size_t pos = 0; pos < data.size();) {
      std::size_t lf = data.find('\n', pos);
      std::size_t end = lf == std::string::npos ? data.size() : lf;
      Item it;
      if (end > pos && data[pos] == '\t') {
        it.tab = true;
        it.is_class = decode_work_line(std::string_view(data).substr(pos, end - pos), true, scratch,
                                       it.cls) == LineKind::class_line;
      } else if (!parse_rule(data.data() + pos, end - pos, it, uses)) {
        return kCompileBadInput;
      }
      items.push_back(std::move(it));
      pos = end + 1;
    }

    // Pass 1: the distinct tokens of each kind.
    using TokenList = std::unordered_map<std::string_view, std::uint16_t>;
    TokenList plain, marked;
    plain.reserve(kPlainListSlots);
    marked.reserve(kMarkedListSlots);
    std::size_t pool_size = 1;  // the leading space
    std::size_t rules = 0;
    for (const Item &it : items)
      if (!it.tab) ++rules;
    std::size_t index_slots = uses.size() - rules;
    if (rules > 0xFFFF || index_slots > 0xFFFF) return kCompileBadInput;
    for (TokenUse &u : uses) {
      u.plain = token_plain(u.text);
      TokenList &list = u.plain ? plain : marked;
      auto [entry, added] = list.try_emplace(u.text, 0);
      if (added) {
        std::size_t cap = (u.plain ? kPlainListSlots : kMarkedListSlots) - 1;
        if (list.size() > cap || pool_size + u.text.size() >= kMaxPoolSize) return kCompileBadInput;
        pool_size += u.text.size() + 1;
      }
      u.offset = &entry->second;
    }

    // The pool: a space, the marked tokens, then the plain ones, each kind in
    // strcmp order.
    std::string pool(1, ' ');
    pool.reserve(pool_size);
    auto place = [&pool](TokenList &list) {
      std::vector<TokenList::value_type *> sorted;
      sorted.reserve(list.size());
      for (auto &entry : list) sorted.push_back(&entry);
      std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->first < b->first; });
      for (auto *entry : sorted) {
        entry->second = static_cast<std::uint16_t>(pool.size());
        pool.append(entry->first);
        pool.push_back('\0');
      }
    };
    place(marked);
    std::uint16_t plain_start = static_cast<std::uint16_t>(pool.size());
    place(plain);

    // Pass 2: texts, groups, records and the token index.  The texts go
    // straight to the new file after a placeholder for the header.
    DictHeader h = g_dict_header;
    ChunkWriter w(tmp.get());
    w.buf().append(kClassNamesOffset, '\0');
    std::uint32_t class_table[kClassCount] = {};
    struct Key {
      std::uint16_t key, first;
    };
    std::vector<Key> table_a(1, Key{0, 0}), table_b(1, Key{0, 0});
    std::vector<std::uint8_t> records(kRuleRecordSize, 0);   // slot 0
    records.reserve(kRuleRecordSize * (rules + 3));
    std::vector<std::uint16_t> token_index(1, 0);             // slot 0
    token_index.reserve(index_slots + 2);
    std::vector<bool> keyed(0x10000, false);  // keys that already have a group
    int prev_key = -1;
    // Offsets are u32; a dictionary that outgrows them cannot be written.
    auto pos32 = [&w]() { return static_cast<std::uint32_t>(w.pos()); };

    std::size_t i = 0;
    for (; i < items.size() && items[i].tab; ++i) {
      const Item &it = items[i];
      if (!it.is_class) continue;
      unsigned k = static_cast<unsigned char>(it.cls.cls) - static_cast<unsigned>('0');
      if (static_cast<unsigned char>(it.cls.cls) < '0' || k >= static_cast<unsigned>(kClassCount)) continue;
      class_table[k] = pos32();
      std::string_view name = text_part(it.cls.name).substr(0, kMaxClassName);
      w.buf().append(name);
      w.buf().push_back('\n');
    }
    std::uint32_t advice_offset = pos32();
    for (; i < items.size(); ++i) {
      const Item &it = items[i];
      if (it.tab) return kCompileBadInput;  // a TAB line among the rules
      const TokenUse *toks = uses.data() + it.first_token;
      std::uint16_t key = *toks[0].offset;
      std::uint16_t record = static_cast<std::uint16_t>(records.size() / kRuleRecordSize);
      if (key == prev_key) {
        // The previous record no longer ends its group.
        std::uint8_t &count = records[records.size() - kRuleRecordSize + 6];
        count = static_cast<std::uint8_t>(-static_cast<std::int8_t>(count));
      } else {
        // A key met again after another group: the file is not grouped.
        if (keyed[key]) return kCompileBadInput;
        keyed[key] = true;
        (toks[0].plain ? table_a : table_b).push_back(Key{key, record});
      }
      prev_key = key;

      std::uint8_t rec[kRuleRecordSize] = {};
      std::uint16_t more = it.tokens > 1 ? static_cast<std::uint16_t>(token_index.size()) : 0;
      put_u16(rec, more);
      put_u32(rec + 2, pos32());
      rec[6] = static_cast<std::uint8_t>(-static_cast<int>(it.tokens));
      rec[7] = static_cast<std::uint8_t>(it.rule_class);
      rec[8] = it.flags;
      records.insert(records.end(), rec, rec + kRuleRecordSize);
      for (std::uint32_t k = 1; k < it.tokens; ++k) token_index.push_back(*toks[k].offset);
      w.buf().append(it.advice);
      w.buf().push_back('\n');
      w.done();
    }
    w.buf().push_back('\0');

    // Tables.
    std::string &out = w.buf();
    h.pool_offset = pos32();
    h.pool_last = static_cast<std::uint16_t>(pool.size() - 1);
    h.plain_start = plain_start;
    out.append(pool);
    out.append(kPoolPadding, '\0');

    h.class_table_offset = pos32();
    for (std::uint32_t e : class_table) append_u32(out, e);

    std::uint16_t first_byte[256] = {};
    for (std::size_t s = 1; s < table_b.size(); ++s) {
      unsigned char c = static_cast<unsigned char>(pool[table_b[s].key]);
      if (first_byte[c] == 0) first_byte[c] = static_cast<std::uint16_t>(s);
    }
    first_byte[255] = static_cast<std::uint16_t>(table_b.size() - 1);
    for (int c = 254; c >= 1; --c)
      if (first_byte[c] == 0) first_byte[c] = first_byte[c + 1];
    h.first_byte_index_offset = pos32();
    for (std::uint16_t e : first_byte) append_u16(out, e);

    h.table_a_offset = pos32();
    h.na = static_cast<std::uint16_t>(table_a.size() - 1);
    table_a.push_back(Key{0, 0});
    for (const Key &k : table_a) { append_u16(out, k.key); append_u16(out, k.first); }

    h.table_b_offset = pos32();
    h.nb = static_cast<std::uint16_t>(table_b.size() - 1);
    table_b.push_back(Key{0, 0});
    for (const Key &k : table_b) { append_u16(out, k.key); append_u16(out, k.first); }

    h.records_offset = pos32();
    h.rules = static_cast<std::uint16_t>(records.size() / kRuleRecordSize - 1);
    records.resize(records.size() + 2 * kRuleRecordSize, 0);
    out.append(reinterpret_cast<const char *>(records.data()), records.size());

    h.token_index_offset = pos32();
    h.tokens = static_cast<std::uint16_t>(token_index.size() - 1);
    token_index.push_back(0);
    for (std::uint16_t e : token_index) append_u16(out, e);
    h.tail_offset = pos32();
    if (w.pos() > 0xFFFFFFFFu) return kCompileBadInput;

    // The saved tail, unchanged.
    {
      FilePtr side = open_shared(tail_path, "rb", Share::deny_write);
      if (!side) return kCompileNoSideFile;
      if (!w.flush()) return kCompileNoDictionary;
      char buf[65536];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, side.get())) > 0)
        if (!write_all(tmp.get(), std::string_view(buf, n))) return kCompileNoDictionary;
      if (std::ferror(side.get())) return kCompileNoSideFile;
    }

    // The header, now that every offset is known, over its placeholder.
    set_field(h.signature, dict_host_signature());
    set_field(h.notice, kDictNotice);
    h.class_names_offset = kClassNamesOffset;
    h.advice_offset = advice_offset;
    h.revision = static_cast<std::uint16_t>(h.revision + 1);
    std::uint8_t head[kDictHeaderSize];
    dict_header_encode(h, head);
    if (std::fflush(tmp.get()) != 0 || std::fseek(tmp.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(head, 1, sizeof head, tmp.get()) != sizeof head)
      return kCompileNoDictionary;

    guard.armed = false;
    if (!commit_file(tmp, tmp_path, target, had_old ? &old_st : nullptr)) return kCompileNoDictionary;
    g_dict_header = h;
  } catch (const std::bad_alloc &) {
    return kCompileNoMemory;
  }
  return 0;
}
