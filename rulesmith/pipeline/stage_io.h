// Small file helpers shared by the pipeline stages (not part of the module's
// public header): whole-file reads, checked closes, host-order numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "pipeline/util.h"

// Reads the rest of f into out (appending); false on a read error.  The
// file's size, when known, lets the whole rest come in one read.
inline bool read_rest(std::FILE *f, std::string &out) {
  struct stat st;
  long at = std::ftell(f);
  if (at >= 0 && fstat(fileno(f), &st) == 0 && st.st_size > at)
    out.reserve(out.size() + static_cast<std::size_t>(st.st_size - at) + 1);
  for (;;) {
    std::size_t old = out.size();
    std::size_t room = std::max<std::size_t>(out.capacity() - old, 65536);
    out.resize(old + room);
    std::size_t n = std::fread(out.data() + old, 1, room, f);
    out.resize(old + n);
    if (n < room) break;
  }
  return !std::ferror(f);
}

// Flushes and closes f, releasing the pointer; false when either failed
// (a full disk often shows only here).
inline bool close_checked(FilePtr &f) {
  std::FILE *raw = f.release();
  if (!raw) return true;
  bool ok = std::fflush(raw) == 0;
  if (std::fclose(raw) != 0) ok = false;
  return ok;
}

// Host-order numbers in a byte buffer, as the dictionary stores them.
inline std::uint16_t get_u16(const std::uint8_t *p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline std::uint32_t get_u32(const std::uint8_t *p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void put_u16(std::uint8_t *p, std::uint16_t v) { std::memcpy(p, &v, 2); }
inline void put_u32(std::uint8_t *p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline void append_u16(std::string &out, std::uint16_t v) {
  char b[2];
  std::memcpy(b, &v, 2);
  out.append(b, 2);
}
inline void append_u32(std::string &out, std::uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

// Output gathered in a chunk and written when the chunk is full, so a stage
// never holds a second copy of a whole file.  Every write is checked; ok()
// is false after the first failure, and pos() counts every byte appended.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::FILE *f) : f_(f) { buf_.reserve(kChunk + 1024); }
  // The buffer to append to; call done() after each append.
  std::string &buf() { return buf_; }
  void done() {
    if (buf_.size() >= kChunk) flush();
  }
  bool flush() {
    if (!buf_.empty()) {
      if (ok_ && !write_all(f_, buf_)) ok_ = false;
      written_ += buf_.size();
      buf_.clear();
    }
    return ok_;
  }
  bool ok() const { return ok_; }
  std::uint64_t pos() const { return written_ + buf_.size(); }

 private:
  static constexpr std::size_t kChunk = 128 * 1024;
  std::FILE *f_;
  std::string buf_;
  bool ok_ = true;
  std::uint64_t written_ = 0;
};
