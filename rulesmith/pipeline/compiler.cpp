// The rule compiler: the sorted work file (engine form) compiled into a
// complete new rule dictionary, the saved tail appended.  Pass 1 collects
// the distinct tokens so that the pool and every table can be sized and
// placed; pass 2 lays out texts, groups, records and the token index.
//
// The new dictionary is written to a file beside the old one and renamed
// over it only after every byte is written, flushed, synced and closed, so a
// failed compile leaves the old dictionary as it was.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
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

// One line of the work file as the compiler sees it.
struct Item {
  bool tab = false;                   // a TAB line (class section or stray)
  ClassLine cls;                      // valid when is_class
  bool is_class = false;              // a well-formed class line
  std::vector<std::string> tokens;    // rule tokens
  char rule_class = '0';
  std::uint8_t flags = 0;
  std::string advice;
};

bool token_plain(std::string_view t) {
  for (char c : t)
    if (!is_letter(static_cast<unsigned char>(c))) return false;
  return true;
}

// Splits a pattern as the token reader does: spaces skipped, runs of at most
// 99 bytes (the rest of a longer run is the next token).
void read_tokens(std::string_view p, std::vector<std::string> &out) {
  out.clear();
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] == ' ') { ++i; continue; }
    std::size_t start = i;
    while (i < p.size() && p[i] != ' ' && i - start < kTokenRead) ++i;
    out.emplace_back(p.substr(start, i - start));
  }
}

// Texts of the dictionary stop at a NUL, LF or CR.
std::string_view text_part(std::string_view s) {
  std::size_t end = s.find_first_of(std::string_view("\0\n\r", 3));
  return s.substr(0, end);
}

// Parses one rule line (raw, without its LF).  False when it is not a rule
// line the compiler can take.
bool parse_rule(std::string_view raw, Item &it) {
  // A stored NUL ends the line as far as the compiler reads.
  raw = raw.substr(0, raw.find('\0'));
  RuleLine r;
  ClassLine unused;
  if (decode_work_line(raw, true, r, unused) != LineKind::rule) return false;
  if (r.pattern.find('\0') != std::string::npos) return false;
  std::size_t flags_len = raw.size() - r.pattern.size() - r.advice.size() - 3;
  std::string flags(raw.substr(r.pattern.size() + 2, flags_len));
  complement(flags);
  if (flags.find('\0') != std::string::npos) return false;
  read_tokens(r.pattern, it.tokens);
  if (it.tokens.empty() || it.tokens.size() > static_cast<std::size_t>(kMaxCompiledTokens)) return false;
  it.rule_class = r.cls;
  it.flags = r.flags;
  it.advice.assign(text_part(r.advice));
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

// Writes bytes to tmp (already open and locked), flushes, syncs and closes
// it, then renames it over target.  False on any failure (tmp is removed).
bool commit_file(FilePtr &tmp, const std::string &tmp_path, const std::string &target,
                 const std::string &bytes, const struct stat *old_mode) {
  bool ok = write_all(tmp.get(), bytes);
  if (ok && std::fflush(tmp.get()) != 0) ok = false;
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
    for (std::size_t pos = 0; pos < data.size();) {
      std::size_t lf = data.find('\n', pos);
      std::size_t end = lf == std::string::npos ? data.size() : lf;
      std::string_view raw(data.data() + pos, end - pos);
      pos = end + 1;
      Item it;
      if (!raw.empty() && raw[0] == '\t') {
        it.tab = true;
        RuleLine unused;
        it.is_class = decode_work_line(raw, true, unused, it.cls) == LineKind::class_line;
      } else if (!parse_rule(raw, it)) {
        return kCompileBadInput;
      }
      items.push_back(std::move(it));
    }

    // Pass 1: the distinct tokens of each kind, in strcmp order.
    std::map<std::string, std::uint16_t> plain, marked;
    std::size_t pool_size = 1;  // the leading space
    std::size_t rules = 0, index_slots = 0;
    for (const Item &it : items) {
      if (it.tab) continue;
      ++rules;
      index_slots += it.tokens.size() - 1;
      for (const std::string &t : it.tokens) {
        auto &list = token_plain(t) ? plain : marked;
        std::size_t cap = (&list == &plain ? kPlainListSlots : kMarkedListSlots) - 1;
        if (list.count(t)) continue;
        if (list.size() >= cap || pool_size + t.size() >= kMaxPoolSize) return kCompileBadInput;
        list.emplace(t, 0);
        pool_size += t.size() + 1;
      }
    }
    if (rules > 0xFFFF || index_slots > 0xFFFF) return kCompileBadInput;

    // The pool: a space, the marked tokens, then the plain ones.
    std::string pool(1, ' ');
    for (auto &[tok, off] : marked) {
      off = static_cast<std::uint16_t>(pool.size());
      pool.append(tok);
      pool.push_back('\0');
    }
    std::uint16_t plain_start = static_cast<std::uint16_t>(pool.size());
    for (auto &[tok, off] : plain) {
      off = static_cast<std::uint16_t>(pool.size());
      pool.append(tok);
      pool.push_back('\0');
    }
    auto offset_of = [&](const std::string &t) -> int {
      const auto &list = token_plain(t) ? plain : marked;
      auto found = list.find(t);
      return found == list.end() ? -1 : found->second;
    };

    // Pass 2: texts, groups, records and the token index.
    DictHeader h = g_dict_header;
    std::string out(kClassNamesOffset, '\0');
    std::uint32_t class_table[kClassCount] = {};
    struct Key {
      std::uint16_t key, first;
    };
    std::vector<Key> table_a(1, Key{0, 0}), table_b(1, Key{0, 0});
    std::vector<std::uint8_t> records(kRuleRecordSize, 0);   // slot 0
    std::vector<std::uint16_t> token_index(1, 0);             // slot 0
    std::vector<bool> keyed(0x10000, false);  // keys that already have a group
    int prev_key = -1;

    std::size_t i = 0;
    for (; i < items.size() && items[i].tab; ++i) {
      const Item &it = items[i];
      if (!it.is_class) continue;
      unsigned k = static_cast<unsigned char>(it.cls.cls) - static_cast<unsigned>('0');
      if (static_cast<unsigned char>(it.cls.cls) < '0' || k >= static_cast<unsigned>(kClassCount)) continue;
      class_table[k] = static_cast<std::uint32_t>(out.size());
      std::string_view name = text_part(it.cls.name).substr(0, kMaxClassName);
      out.append(name);
      out.push_back('\n');
    }
    std::uint32_t advice_offset = static_cast<std::uint32_t>(out.size());
    for (; i < items.size(); ++i) {
      const Item &it = items[i];
      if (it.tab) return kCompileBadInput;  // a TAB line among the rules
      std::vector<int> offs;
      offs.reserve(it.tokens.size());
      for (const std::string &t : it.tokens) {
        int off = offset_of(t);
        if (off < 0) return kCompileBadInput;
        offs.push_back(off);
      }
      std::uint16_t key = static_cast<std::uint16_t>(offs[0]);
      std::uint16_t record = static_cast<std::uint16_t>(records.size() / kRuleRecordSize);
      if (key == prev_key) {
        // The previous record no longer ends its group.
        std::uint8_t &count = records[records.size() - kRuleRecordSize + 6];
        count = static_cast<std::uint8_t>(-static_cast<std::int8_t>(count));
      } else {
        // A key met again after another group: the file is not grouped.
        if (keyed[key]) return kCompileBadInput;
        keyed[key] = true;
        (token_plain(it.tokens[0]) ? table_a : table_b).push_back(Key{key, record});
      }
      prev_key = key;

      std::uint8_t rec[kRuleRecordSize] = {};
      std::uint16_t more = it.tokens.size() > 1 ? static_cast<std::uint16_t>(token_index.size()) : 0;
      put_u16(rec, more);
      put_u32(rec + 2, static_cast<std::uint32_t>(out.size()));
      rec[6] = static_cast<std::uint8_t>(-static_cast<int>(it.tokens.size()));
      rec[7] = static_cast<std::uint8_t>(it.rule_class);
      rec[8] = it.flags;
      records.insert(records.end(), rec, rec + kRuleRecordSize);
      for (std::size_t k = 1; k < offs.size(); ++k) token_index.push_back(static_cast<std::uint16_t>(offs[k]));
      out.append(it.advice);
      out.push_back('\n');
    }
    out.push_back('\0');

    // Tables.
    std::uint16_t na = static_cast<std::uint16_t>(table_a.size() - 1);
    std::uint16_t nb = static_cast<std::uint16_t>(table_b.size() - 1);
    std::uint16_t nr = static_cast<std::uint16_t>(records.size() / kRuleRecordSize - 1);
    std::uint16_t nt = static_cast<std::uint16_t>(token_index.size() - 1);

    h.pool_offset = static_cast<std::uint32_t>(out.size());
    h.pool_last = static_cast<std::uint16_t>(pool.size() - 1);
    h.plain_start = plain_start;
    out.append(pool);
    out.append(kPoolPadding, '\0');

    h.class_table_offset = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t e : class_table) append_u32(out, e);

    std::uint16_t first_byte[256] = {};
    for (std::size_t s = 1; s < table_b.size(); ++s) {
      unsigned char c = static_cast<unsigned char>(pool[table_b[s].key]);
      if (first_byte[c] == 0) first_byte[c] = static_cast<std::uint16_t>(s);
    }
    first_byte[255] = nb;
    for (int c = 254; c >= 1; --c)
      if (first_byte[c] == 0) first_byte[c] = first_byte[c + 1];
    h.first_byte_index_offset = h.class_table_offset + static_cast<std::uint32_t>(kClassTableSize);
    for (std::uint16_t e : first_byte) append_u16(out, e);

    h.table_a_offset = h.first_byte_index_offset + static_cast<std::uint32_t>(kFirstByteIndexSize);
    h.na = na;
    table_a.push_back(Key{0, 0});
    for (const Key &k : table_a) { append_u16(out, k.key); append_u16(out, k.first); }

    h.table_b_offset = static_cast<std::uint32_t>(out.size());
    h.nb = nb;
    table_b.push_back(Key{0, 0});
    for (const Key &k : table_b) { append_u16(out, k.key); append_u16(out, k.first); }

    h.records_offset = static_cast<std::uint32_t>(out.size());
    h.rules = nr;
    records.resize(records.size() + 2 * kRuleRecordSize, 0);
    out.append(reinterpret_cast<const char *>(records.data()), records.size());

    h.token_index_offset = static_cast<std::uint32_t>(out.size());
    h.tokens = nt;
    token_index.push_back(0);
    for (std::uint16_t e : token_index) append_u16(out, e);
    h.tail_offset = static_cast<std::uint32_t>(out.size());

    // The header, now that every offset is known.
    set_field(h.signature, dict_host_signature());
    set_field(h.notice, kDictNotice);
    h.class_names_offset = kClassNamesOffset;
    h.advice_offset = advice_offset;
    h.revision = static_cast<std::uint16_t>(h.revision + 1);
    dict_header_encode(h, reinterpret_cast<std::uint8_t *>(out.data()));

    // The saved tail, unchanged.
    {
      FilePtr side = open_shared(tail_path, "rb", Share::deny_write);
      if (!side) return kCompileNoSideFile;
      if (!read_rest(side.get(), out)) return kCompileNoSideFile;
    }

    guard.armed = false;
    if (!commit_file(tmp, tmp_path, target, out, had_old ? &old_st : nullptr))
      return kCompileNoDictionary;
    g_dict_header = h;
  } catch (const std::bad_alloc &) {
    return kCompileNoMemory;
  }
  return 0;
}
