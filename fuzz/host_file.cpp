// Fuzz target: the installation's readers.  The first byte chooses which
// preference files exist in the program directory and which variant
// switches were given; the rest is a host interface file (switch /+).  It
// is read as init_installation reads it, the private directory is settled
// the same way, and the preference search runs; the words of the file also
// serve as a command line for the switch scan.
//
// Promises checked: the host file is read (from host set, the network user
// name "l51" and at most 5 characters, a private directory of at most 79
// characters that only an -n line sets, a variant of 0, 1 or 2); the
// search names a file that exists, or the candidate it tried last; a found
// variant only in network mode; a switch found is an argument of the form
// "/name" or "-name".
#include <vector>

#include "fuzz_support.h"
#include "install/install.h"
#include "pipeline/util.h"

namespace {

std::string g_host, g_prog;

const char *const kPrefs[3] = {"lx51us", "lx51uk", "lx51gk"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_host = fuzz::scratch("host.ini");
  g_prog = fuzz::scratch("prog") + "/";
  FUZZ_CHECK(::mkdir(g_prog.c_str(), 0755) == 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  for (int i = 0; i < 3; ++i) {
    std::string p = g_prog + kPrefs[i] + ".ini";
    if (choice & (4 << i)) fuzz::write_bytes(p, "", 0);
    else ::unlink(p.c_str());
  }
  fuzz::write_bytes(g_host, data + 1, size - 1);

  Installation inst;
  inst.program_dir = g_prog;
  FUZZ_CHECK(read_host_file(g_host.c_str(), inst));
  FUZZ_CHECK(inst.from_host == 1);
  FUZZ_CHECK(inst.net_user.compare(0, 3, "l51") == 0 && inst.net_user.size() <= 8);
  FUZZ_CHECK(inst.private_dir.size() <= kMaxDir);
  FUZZ_CHECK(inst.language_variant >= 0 && inst.language_variant <= 2);
  if (!inst.network_mode) FUZZ_CHECK(inst.private_dir.empty());
  // As init_installation settles it after a host file.
  if (!inst.network_mode || inst.private_dir.empty()) inst.private_dir = inst.program_dir;

  std::string found, last;
  int variant = -1;
  const bool found_one = find_preference_file(inst, choice & 1, choice & 2, found, variant, last);
  FUZZ_CHECK(variant >= 0 && variant <= 2);
  if (variant != 0) FUZZ_CHECK(inst.network_mode && found_one);
  if (found_one) {
    FUZZ_CHECK(file_exists(found.c_str()));
  } else {
    FUZZ_CHECK(!last.empty());
    FUZZ_CHECK(!(choice & 16));   // the program directory's lx51gk.ini is the last resort
  }

  // The switch scan over the file's words.
  std::string text = fuzz::as_text(data + 1, size - 1);
  std::vector<std::string> words;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = std::min(text.find_first_of(" \t\r\n", i), text.size());
    if (end > i) words.push_back(text.substr(i, end - i));
    i = end + 1;
  }
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("rulesmith"));
  for (std::string &w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;
  for (const char *name : {"r", "m", "x", "+", "p", "vus", "vuk"}) {
    int i = find_switch(argc, argv.data(), name);
    FUZZ_CHECK(i >= 0 && i < argc);
    if (i > 0) FUZZ_CHECK(argv[static_cast<std::size_t>(i)][0] == '/' || argv[static_cast<std::size_t>(i)][0] == '-');
    (void)dir_part(argv[static_cast<std::size_t>(argc - 1)]);
  }
  return 0;
}
