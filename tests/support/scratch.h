// Test support shared by the test folders: a fresh scratch folder that is
// removed again, and whole-file reads and writes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

// A new folder under /tmp for one test, removed with everything in it.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/lexavo-testXXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string str() const { return path.string(); }
  // The path of name inside the folder.
  std::string file(const char *name) const { return (path / name).string(); }
  // A sub-folder (made if missing), as a path ending in '/'.
  std::string subdir(const char *sub) const {
    std::filesystem::path p = path / sub;
    std::filesystem::create_directories(p);
    std::string s = p.string();
    if (s.back() != '/') s.push_back('/');
    return s;
  }
};

inline void write_file(const std::filesystem::path &p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                             static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
