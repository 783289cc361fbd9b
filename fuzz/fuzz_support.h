// What every fuzz target shares: a scratch folder of its own for the readers
// that open files by name, the input as a file or an in-memory stream, and
// the check that turns a broken promise of a reader into a crash the fuzzer
// records.
//
// The same sources are built twice: with clang and libFuzzer (fuzz/), and
// with the ordinary compiler into the regression tests (tests/fuzz_regress/),
// which feed them the inputs that once failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);

// A reader broke one of its promises: say which, then abort so that the
// fuzzer keeps the input and a regression run fails.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

namespace fuzz {

// The scratch folder of this process: made once under $TMPDIR, or /dev/shm
// where it exists (files there cost no disk writes, and an fsync nothing),
// or /tmp; removed with its files when the process ends.
inline const std::string &scratch_dir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  std::string base;
  if (const char *t = std::getenv("TMPDIR"); t && *t) base = t;
  else if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
  else base = "/tmp";
  std::string tmpl = base + "/lexavo-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  dir = tmpl;
  std::atexit([] {
    // Only the few names the targets use live here; remove what is left.
    std::string cmd = "rm -rf '" + dir + "'";
    (void)!std::system(cmd.c_str());
  });
  return dir;
}

// The path of name inside the scratch folder.
inline std::string scratch(const char *name) { return scratch_dir() + "/" + name; }

// Writes the bytes as the whole file at path; aborts when it cannot, since
// the target would then test nothing.
inline void write_bytes(const std::string &path, const void *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
  FUZZ_CHECK(std::fclose(f) == 0);
}

// The whole file at path ("" when it is missing).
inline std::string read_bytes(const std::string &path) {
  std::string out;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A read-only stream over the bytes (no file on disk); the bytes must live
// until the stream is closed.
inline std::FILE *memory_stream(const std::uint8_t *data, std::size_t size) {
  // fmemopen wants a non-null buffer even for an empty input.
  static char empty[1];
  void *buf = size ? static_cast<void *>(const_cast<std::uint8_t *>(data)) : static_cast<void *>(empty);
  std::FILE *f = ::fmemopen(buf, size, "rb");
  FUZZ_CHECK(f != nullptr);
  return f;
}

// The input as text with a NUL after it (the readers of C strings stop at
// the first NUL inside, as they would in a file).
inline std::string as_text(const std::uint8_t *data, std::size_t size) {
  return std::string(reinterpret_cast<const char *>(data), size);
}

}  // namespace fuzz
