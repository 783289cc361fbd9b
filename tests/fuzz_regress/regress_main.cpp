// Replays the inputs kept for one fuzz target through the target's own
// entry point, one test per input: the inputs that once failed (this
// folder's <target>/ subfolder) and the seeds made from the sample data.
// An input fails its test by crashing, by a sanitizer report in the
// sanitizer build, or by breaking one of the target's checks (an abort).
// An input whose file name starts with DISABLED_ is listed but not run: it
// still fails, and waits for a mend in code this suite does not own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

class Replay : public ::testing::Test {
 public:
  explicit Replay(fs::path path) : path_(std::move(path)) {}
  void TestBody() override {
    std::ifstream in(path_, std::ios::binary);
    ASSERT_TRUE(in) << path_;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  }

 private:
  fs::path path_;
};

// A test name from a file name: letters, digits and '_' only.
std::string test_name(const std::string &prefix, const std::string &file) {
  std::string name = prefix + file;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Registers one test per regular file of dir (none when dir is missing).
void register_inputs(const char *suite, const fs::path &dir, const std::string &prefix) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  std::vector<fs::path> files;
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const fs::path &p : files) {
    const std::string name = test_name(prefix, p.filename().string());
    ::testing::RegisterTest(suite, name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [p]() -> ::testing::Test * { return new Replay(p); });
  }
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  int no_argc = 0;
  char **no_argv = nullptr;
  LLVMFuzzerInitialize(&no_argc, &no_argv);
  register_inputs("fuzz_" FUZZ_TARGET, fs::path(REGRESS_DIR), "");
  register_inputs("fuzz_" FUZZ_TARGET, fs::path(SEED_DIR), "seed_");
  return RUN_ALL_TESTS();
}
