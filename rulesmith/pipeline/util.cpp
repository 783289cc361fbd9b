// Shared file, memory, character and text utilities of rulesmith.
#include "pipeline/util.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

namespace {
int g_network = 0;               // network installation: sharing really matters
MessageHook g_message = nullptr;  // dialog layer's two-line message box
}  // namespace

void set_network_mode(int on) { g_network = on ? 1 : 0; }
int network_mode() { return g_network; }
void set_message_hook(MessageHook hook) { g_message = hook; }

int file_exists(const char *path) { return access(path, F_OK) == 0 ? 1 : 0; }

int file_readable(const char *path) { return access(path, R_OK) == 0 ? 1 : 0; }

// The permission bits stand for the read-only attribute: root may write a
// file of mode 0444, DOS would not have let anyone.
int file_writable(const char *path) {
  if (access(path, W_OK) != 0) return 0;
  struct stat st;
  if (stat(path, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return 0;
  return 1;
}

namespace {

// What an fopen-style mode asks for.
struct ModeWants {
  bool read = false;
  bool write = false;
  int flags = 0;  // open(2) flags, without O_TRUNC (applied after locking)
  bool truncate = false;
};

// Empties fd's file unless it is empty already.  A truncation on ext4
// marks the file to be written out at its close (its guard for files
// replaced by truncating them), which would cost a new work file a forced
// writeback; a file that was just created has nothing to cut.
bool truncate_if_needed(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size == 0) return true;
  return ::ftruncate(fd, 0) == 0;
}

bool parse_mode(const char *mode, ModeWants &w) {
  if (!mode || !*mode) return false;
  bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r': w.read = true; w.write = plus; w.flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': w.write = true; w.read = plus; w.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT;
              w.truncate = true; break;
    case 'a': w.write = true; w.read = plus; w.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
              break;
    default: return false;
  }
  return true;
}

}  // namespace

FilePtr open_shared(const char *path, const char *mode, Share sharing) {
  ModeWants want;
  if (!path || !parse_mode(mode, want)) return nullptr;
  if (!g_network && sharing != Share::deny_none) sharing = Share::deny_read_write;

  // A file without write permission is read-only, even for root.
  bool existed = file_exists(path);
  bool denied = false;
  int fd = -1;
  if (want.write && existed && !file_writable(path)) {
    denied = true;
  } else {
    fd = ::open(path, want.flags | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno != EACCES && errno != EPERM) return nullptr;
      denied = true;
    }
  }

  if (fd >= 0) {
    int op = 0;
    switch (sharing) {
      case Share::deny_read_write: op = LOCK_EX; break;
      case Share::deny_read: op = LOCK_EX; break;
      case Share::deny_write: op = want.write ? LOCK_EX : LOCK_SH; break;
      case Share::deny_none: op = 0; break;
    }
    if (op && flock(fd, op | LOCK_NB) != 0) {
      int e = errno;
      ::close(fd);
      fd = -1;
      if (!existed) ::unlink(path);
      if (e != EWOULDBLOCK) return nullptr;
      denied = true;
    }
  }

  if (fd >= 0) {
    if (want.truncate && !truncate_if_needed(fd)) { ::close(fd); return nullptr; }
    std::FILE *f = fdopen(fd, mode);
    if (!f) { ::close(fd); return nullptr; }
    return FilePtr(f);
  }

  // Denied: a sharing conflict unless the file itself refuses the access.
  if (denied) {
    bool conflict = !((want.write && !file_writable(path)) ||
                      (want.read && !file_readable(path)));
    if (conflict && g_network && g_message)
      g_message("File inaccessible or in use by another application:", path);
  }
  return nullptr;
}

namespace {

// The folder of a path, for syncing the rename that replaced a file in it.
std::string folder_of(const std::string &path) {
  std::size_t sep = path.rfind('/');
  if (sep == std::string::npos) return ".";
  return sep == 0 ? "/" : path.substr(0, sep);
}

}  // namespace

FilePtr replace_open(const std::string &target, std::string &tmp_path) {
  tmp_path = target + ".new";
  if (file_exists(target.c_str()) && !file_writable(target.c_str())) return nullptr;
  int fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  // Another replacement of the same file holds the lock: its file stays.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  // Truncated only now, so a refused open never cuts the other's file.
  std::FILE *f = truncate_if_needed(fd) ? fdopen(fd, "wb") : nullptr;
  if (!f) {
    ::unlink(tmp_path.c_str());
    ::close(fd);
    return nullptr;
  }
  return FilePtr(f);
}

void replace_abandon(FilePtr &f, const std::string &tmp_path) {
  // Removed while still locked, so a replacement that starts meanwhile keeps
  // its own file.
  if (f) ::unlink(tmp_path.c_str());
  f.reset();
}

bool replace_commit(FilePtr &f, const std::string &tmp_path, const std::string &target) {
  return replace_commit(f, tmp_path, target, Durability::on_disk);
}

bool replace_commit(FilePtr &f, const std::string &tmp_path, const std::string &target,
                    Durability durability) {
  if (!f) return false;
  bool sync = durability != Durability::cached;
  int fd = fileno(f.get());
  // A write that failed earlier leaves the stream's error flag set.
  bool ok = std::fflush(f.get()) == 0 && !std::ferror(f.get());
  struct stat old;
  if (ok && ::stat(target.c_str(), &old) == 0 && fchmod(fd, old.st_mode & 07777) != 0) ok = false;
  if (ok && sync && ::fsync(fd) != 0) ok = false;
  if (!ok) {
    replace_abandon(f, tmp_path);
    return false;
  }
  // The close can still report a write the disk refused.
  if (std::fclose(f.release()) != 0 || ::rename(tmp_path.c_str(), target.c_str()) != 0) {
    ::unlink(tmp_path.c_str());
    return false;
  }
  if (durability != Durability::on_disk) return true;
  // Make the rename itself durable; target is already the new file, so a
  // failure here loses nothing.
  int dfd = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool replace_file(const std::string &target, const std::string &data) {
  return replace_file(target, data, Durability::on_disk);
}

bool replace_file(const std::string &target, const std::string &data, Durability durability) {
  std::string tmp;
  FilePtr f = replace_open(target, tmp);
  if (!f) return false;
  if (!write_all(f.get(), data)) {
    replace_abandon(f, tmp);
    return false;
  }
  return replace_commit(f, tmp, target, durability);
}

bool write_scratch_file(const std::string &path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (std::size_t done = 0; ok && done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The close can still report a write the disk refused.
  if (::close(fd) != 0) ok = false;
  return ok;
}

void remove_file(const std::string &path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(path.c_str());
    return;
  }
  bool free_to_go = flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (free_to_go) ::unlink(path.c_str());
  ::close(fd);
}

FileBytes::~FileBytes() {
  if (map_) ::munmap(map_, size_);
}

bool FileBytes::load(std::FILE *f) {
  struct stat st;
  int fd = fileno(f);
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    // Every page mapped at once: one call, not a fault per page.
    void *m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (m != MAP_FAILED) {
      map_ = static_cast<char *>(m);
      size_ = static_cast<std::size_t>(st.st_size);
      return true;
    }
  }
  // An empty file, a pipe, a system without mappings: read it.
  if (std::fseek(f, 0, SEEK_SET) != 0) std::clearerr(f);
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) copy_.append(buf, n);
  return !std::ferror(f);
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

void prefault(const void *p, std::size_t n) {
#ifdef MADV_POPULATE_WRITE
  // Whole pages inside the room only; a buffer of less than a few pages is
  // not worth the call.
  constexpr std::uintptr_t kPage = 4096;
  std::uintptr_t from = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t to = from + n;
  from = (from + kPage - 1) & ~(kPage - 1);
  to &= ~(kPage - 1);
  if (to > from + 4 * kPage) (void)::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)n;
#endif
}

void reserve_prefaulted(std::string &s, std::size_t n) {
  if (s.capacity() >= n) return;
  s.reserve(n);
  prefault(s.data() + s.size(), s.capacity() - s.size());
}

char *TextArena::room(std::size_t n) {
  constexpr std::size_t kBlock = 64 * 1024;
  if (blocks_.empty() || used_ + n > size_) {
    size_ = std::max(kBlock, n);
    blocks_.push_back(std::unique_ptr<char[]>(new char[size_]));
    prefault(blocks_.back().get(), size_);
    used_ = 0;
  }
  char *at = blocks_.back().get() + used_;
  used_ += n;
  return at;
}

std::string_view TextArena::keep(std::string_view s) {
  char *at = room(s.size());
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
  return std::string_view(at, s.size());
}

std::string_view TextArena::keep_complemented(std::string_view s) {
  char *at = room(s.size());
  if (!s.empty()) std::memcpy(at, s.data(), s.size());
  complement(at, s.size());
  return std::string_view(at, s.size());
}

// ---------------------------------------------------------------------------
// String pool
// ---------------------------------------------------------------------------

namespace {
struct Pool {
  std::array<std::unique_ptr<char[]>, kPoolBlocks> blocks;  // the block table
  int used = 0;                  // blocks in use
  char *pos = nullptr;           // next free byte of the current block
  char *end = nullptr;           // end of the current block
};
Pool g_pool;
}  // namespace

char *pool_alloc(std::size_t size) {
  if (g_pool.pos && size < static_cast<std::size_t>(g_pool.end - g_pool.pos)) {
    char *p = g_pool.pos;
    g_pool.pos += size;
    return p;
  }
  if (size >= kPoolBlockSize || g_pool.used >= kPoolBlocks) return nullptr;
  std::unique_ptr<char[]> block(new (std::nothrow) char[kPoolBlockSize]);
  if (!block) return nullptr;
  char *start = block.get();
  g_pool.blocks[static_cast<std::size_t>(g_pool.used++)] = std::move(block);
  g_pool.pos = start + size;
  g_pool.end = start + kPoolBlockSize;
  return start;
}

char *pool_strdup(std::string_view s) {
  char *p = pool_alloc(s.size() + 1);
  if (!p) return nullptr;
  if (!s.empty()) std::memcpy(p, s.data(), s.size());  // an empty view may carry a null pointer
  p[s.size()] = '\0';
  return p;
}

void pool_release_all() {
  for (auto &b : g_pool.blocks) b.reset();
  g_pool.used = 0;
  g_pool.pos = g_pool.end = nullptr;
}

int pool_blocks_in_use() { return g_pool.used; }

// ---------------------------------------------------------------------------
// Characters
// ---------------------------------------------------------------------------

namespace {

// One extended character of code page 850.
struct CharRow {
  unsigned char cp850;   // byte in IBM 850
  unsigned char latin1;  // ISO 8859-1 code
  unsigned char cls;     // 2 upper, 3 lower, 4/5 upper/lower without plain
                         // counterpart, 6 currency or inverted mark, 7/8 guillemets
  char base;             // base letter
};

constexpr CharRow kChars[] = {
    {0xB7, 0xC0, 2, 'a'}, {0xB5, 0xC1, 2, 'a'}, {0xB6, 0xC2, 2, 'a'}, {0xC7, 0xC3, 2, 'a'},
    {0x8E, 0xC4, 2, 'a'}, {0x8F, 0xC5, 2, 'a'}, {0x92, 0xC6, 2, 'a'}, {0x80, 0xC7, 4, 'c'},
    {0xD4, 0xC8, 2, 'e'}, {0x90, 0xC9, 2, 'e'}, {0xD2, 0xCA, 2, 'e'}, {0xD3, 0xCB, 2, 'e'},
    {0xDE, 0xCC, 2, 'i'}, {0xD6, 0xCD, 2, 'i'}, {0xD7, 0xCE, 2, 'i'}, {0xD8, 0xCF, 2, 'i'},
    {0xD1, 0xD0, 4, 'd'}, {0xA5, 0xD1, 4, 'n'}, {0xE3, 0xD2, 2, 'o'}, {0xE0, 0xD3, 2, 'o'},
    {0xE2, 0xD4, 2, 'o'}, {0xE5, 0xD5, 2, 'o'}, {0x99, 0xD6, 2, 'o'}, {0x9D, 0xD8, 2, 'o'},
    {0xEB, 0xD9, 2, 'u'}, {0xE9, 0xDA, 2, 'u'}, {0xEA, 0xDB, 2, 'u'}, {0x9A, 0xDC, 2, 'u'},
    {0xED, 0xDD, 4, 'y'}, {0xE1, 0xDF, 4, 's'}, {0x85, 0xE0, 3, 'a'}, {0xA0, 0xE1, 3, 'a'},
    {0x83, 0xE2, 3, 'a'}, {0xC6, 0xE3, 3, 'a'}, {0x84, 0xE4, 3, 'a'}, {0x86, 0xE5, 3, 'a'},
    {0x91, 0xE6, 3, 'a'}, {0x87, 0xE7, 5, 'c'}, {0x8A, 0xE8, 3, 'e'}, {0x82, 0xE9, 3, 'e'},
    {0x88, 0xEA, 3, 'e'}, {0x89, 0xEB, 3, 'e'}, {0x8D, 0xEC, 3, 'i'}, {0xA1, 0xED, 3, 'i'},
    {0x8C, 0xEE, 3, 'i'}, {0x8B, 0xEF, 3, 'i'}, {0xD0, 0xF0, 5, 'd'}, {0xA4, 0xF1, 5, 'n'},
    {0x95, 0xF2, 3, 'o'}, {0xA2, 0xF3, 3, 'o'}, {0x93, 0xF4, 3, 'o'}, {0xE4, 0xF5, 3, 'o'},
    {0x94, 0xF6, 3, 'o'}, {0x9B, 0xF8, 3, 'o'}, {0x97, 0xF9, 3, 'u'}, {0xA3, 0xFA, 3, 'u'},
    {0x96, 0xFB, 3, 'u'}, {0x81, 0xFC, 3, 'u'}, {0xEC, 0xFD, 5, 'y'}, {0x98, 0xFF, 5, 'y'},
    {0x9C, 0xA3, 6, 'l'}, {0xA8, 0xBF, 6, '?'}, {0xAD, 0xA1, 6, '!'}, {0xAE, 0xAB, 7, '<'},
    {0xAF, 0xBB, 8, '>'},
};

const CharRow *find_char(unsigned char c) {
  for (const CharRow &r : kChars)
    if (r.cp850 == c) return &r;
  return nullptr;
}

}  // namespace

int is_letter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return 1;
  if (c <= 0x80) return 0;
  const CharRow *r = find_char(c);
  return r && r->cls != 6 ? 1 : 0;
}

int is_lower(unsigned char c) {
  if (c >= 'a' && c <= 'z') return 1;
  if (c <= 0x7F) return 0;
  const CharRow *r = find_char(c);
  return r && r->latin1 >= 0xE0 ? 1 : 0;
}

unsigned char fold_lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
  if (c <= 0x7F) return c;
  const CharRow *r = find_char(c);
  return r ? static_cast<unsigned char>(r->base) : c;
}

// ---------------------------------------------------------------------------
// Numbers and text
// ---------------------------------------------------------------------------

std::uint16_t read_u16_le(std::FILE *f) {
  unsigned char b[2] = {0, 0};
  if (std::fread(b, 1, 2, f) != 2) { /* short read: missing bytes stay 0 */ }
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t read_u32_le(std::FILE *f) {
  unsigned char b[4] = {0, 0, 0, 0};
  if (std::fread(b, 1, 4, f) != 4) { /* short read: missing bytes stay 0 */ }
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

int format_number(std::int32_t value, char *buf, int radix) {
  static const char digits[] = "0123456789ABCDEF";
  bool negative = false;
  std::uint32_t u;
  int base = radix < 0 ? -radix : radix;
  if (base < 2 || base > 16) { buf[0] = '\0'; return 0; }
  if (radix < 0 && value < 0) {
    negative = true;
    // Negate in unsigned arithmetic, so INT32_MIN comes out right.
    u = 0u - static_cast<std::uint32_t>(value);
  } else {
    u = static_cast<std::uint32_t>(value);
  }
  char tmp[33];
  int n = 0;
  do {
    tmp[n++] = digits[u % static_cast<std::uint32_t>(base)];
    u /= static_cast<std::uint32_t>(base);
  } while (u != 0);
  int len = 0;
  if (negative) buf[len++] = '-';
  while (n > 0) buf[len++] = tmp[--n];
  buf[len] = '\0';
  return len;
}

bool build_path(std::string &dst, std::string_view a, std::string_view b,
                std::string_view c) {
  dst.assign(a);
  dst.append(b);
  dst.append(c);
  if (dst.size() > kMaxPath) {
    dst.resize(kMaxPath);
    return false;
  }
  return true;
}

bool set_extension(std::string &path, std::string_view ext) {
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of("/\\");
  std::size_t keep = path.size();
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) keep = dot;
  if (keep + ext.size() > kMaxPath) return false;
  path.resize(keep);
  path.append(ext);
  return true;
}

const char *expand_template(const char *tmpl, const char *a, const char *b) {
  static char out[kTemplateMax + 1];
  std::size_t n = 0;
  auto put = [&](const char *s) {
    for (; s && *s && n < kTemplateMax; ++s) out[n++] = *s;
  };
  for (const char *t = tmpl; t && *t && n < kTemplateMax; ++t) {
    if (*t == '@') put(a);
    else if (*t == '#') put(b);
    else out[n++] = *t;
  }
  out[n] = '\0';
  return out;
}
