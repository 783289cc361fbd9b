// Small helpers of the wordmend unit tests.
#pragma once

#include "wordmend.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// A temporary folder for the files one test writes.
struct TempDir {
  std::string dir;
  TempDir() {
    char tmpl[] = "/tmp/wm_unit_XXXXXX";
    dir = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(dir); }
  std::string path(const std::string &n) const { return dir + "/" + n; }
};

inline std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Stored form of a plain word, as a string of bytes with its type code.
inline std::string stored(std::string_view text) {
  StoredWord w{};
  int n = make_stored_form(w, text);
  return std::string(reinterpret_cast<const char *>(w.data()), static_cast<size_t>(n + 1));
}

inline const uint8_t *u8(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.c_str()); }

// A dictionary file whose stream is the given hexadecimal nibbles (header
// with mark '0', no auxiliary records); an odd count is padded with 0.
inline std::string nibble_dictionary(std::string nibbles) {
  std::string f(30, '\0');
  f[0] = '\xFF';
  f[18] = '0';
  if (nibbles.size() % 2) nibbles.push_back('0');
  for (size_t i = 0; i < nibbles.size(); i += 2)
    f.push_back(static_cast<char>(std::stoi(nibbles.substr(i, 2), nullptr, 16)));
  return f;
}

// Writes a dictionary of stored words as user-added entries with the
// library's writer; returns false when it could not be created.
inline bool write_dictionary(const std::string &path, const std::vector<std::string> &words,
                             uint16_t attr = 0x0500) {
  g_header = SpellHeader{};
  g_rewriting = false;
  if (!create_output(path.c_str(), '0')) return false;
  WordAttributes a;
  a.attr = attr;
  for (const std::string &w : words) {
    write_word(u8(w));
    write_new_trailer(a);
  }
  finish_output(path.c_str());
  return true;
}
