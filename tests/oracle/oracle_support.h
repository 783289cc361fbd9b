// Helpers of the model comparisons: a scratch folder in memory where the
// machine has one (the property tests write thousands of small files, and
// the product syncs every file it finishes), whole-file reads and writes,
// and a readable report of where two byte strings first differ.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace oracle {

// A fresh folder, under /dev/shm when it exists, removed with its files.
struct FastDir {
  std::string dir;
  FastDir() {
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/lexavo-oracleXXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
  }
  ~FastDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  FastDir(const FastDir &) = delete;
  FastDir &operator=(const FastDir &) = delete;
  std::string file(std::string_view name) const { return dir + "/" + std::string(name); }
};

inline void put_file(const std::string &path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string get_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Bytes as hexadecimal pairs separated by spaces.
inline std::string hex(std::string_view bytes) {
  std::string s;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", c);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// Text with bytes outside printable ASCII written as \xHH.
inline std::string shown(std::string_view bytes) {
  std::string s;
  char buf[8];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s.push_back(static_cast<char>(c));
    } else {
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s;
}

// "" when equal; otherwise the sizes, the first differing offset and a
// few bytes of each side from a little before it.
inline std::string first_difference(std::string_view want, std::string_view got) {
  if (want == got) return "";
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) i++;
  std::size_t from = i < 8 ? 0 : i - 8;
  std::ostringstream os;
  os << "model " << want.size() << " bytes, product " << got.size() << " bytes, first difference at offset "
     << i << " (0x" << std::hex << i << std::dec << ")\n  model   @" << from << ": "
     << hex(want.substr(std::min(from, want.size()), 24)) << "\n  product @" << from << ": "
     << hex(got.substr(std::min(from, got.size()), 24));
  return os.str();
}

}  // namespace oracle
