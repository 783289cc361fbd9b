// Small file helpers shared by the pipeline stages (not part of the module's
// public header): whole-file reads, checked closes, host-order numbers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "pipeline/util.h"

// Reads the rest of f into out; false on a read error.
inline bool read_rest(std::FILE *f, std::string &out) {
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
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
