// Installation settings: switches, directories, the host interface file
// and the preference-file search.
#include "install/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace fs = std::filesystem;

namespace {

// Owns the strings and hands out an argc/argv pair as main would get it. The pointers in ptrs lead
// into store, so an Args must outlive the call it is passed to, and a copy would still point into
// the original's strings.
struct Args {
  std::vector<std::string> store;
  std::vector<char *> ptrs;
  explicit Args(std::initializer_list<const char *> a) {
    for (const char *s : a) store.emplace_back(s);
    // Taken only once store is complete: a later emplace_back could reallocate it and leave the
    // earlier pointers dangling.
    for (auto &s : store) ptrs.push_back(s.data());
    // Ends argv with a null pointer, as main's does; argc() counts store and so leaves it out.
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(store.size()); }
  char **argv() { return ptrs.data(); }
};

}  // namespace

// The result is an index into argv. Index 0 holds the program name, so 0 can stand for "not
// found".
TEST(FindSwitch, CaseAndPrefixes) {
  // The array behind each args list lives as long as cases only because the rows are
  // brace-initialised in place; a list assigned to args later would dangle.
  struct Case { std::initializer_list<const char *> args; const char *name; int want; };
  const Case cases[] = {
      {{"rs", "/M"}, "m", 1},
      {{"rs", "-m"}, "m", 1},
      {{"rs", "m"}, "m", 0},             // no switch character
      {{"rs", "-mx"}, "m", 0},           // the whole remainder must match
      {{"rs", "-d", "x", "/VUK"}, "vuk", 3},
      {{"rs", "-+host.txt"}, "+", 1},     // '+' matches on the second character alone
      {{"rs", "/+", "host"}, "+", 1},
      {{"rs", "x", "-r", "-r"}, "r", 2},  // the first match counts
  };
  for (const Case &k : cases) {
    Args a(k.args);
    EXPECT_EQ(find_switch(a.argc(), a.argv(), k.name), k.want) << k.name;
  }
}

// The separator stays on the result, so a file name can be appended directly. A drive colon counts
// as one, and a name without any gives an empty string.
TEST(DirPart, CutsAfterTheLastSeparator) {
  EXPECT_EQ(dir_part("C:\\LX\\RULESMITH.EXE"), "C:\\LX\\");
  EXPECT_EQ(dir_part("/opt/lx/rulesmith"), "/opt/lx/");
  EXPECT_EQ(dir_part("C:RS.EXE"), "C:");
  EXPECT_EQ(dir_part("rulesmith"), "");
  EXPECT_EQ(dir_part("/opt/lx/"), "/opt/lx/");
}

// The switch letter is matched in either case, its value exactly. The user name is "l51" plus at
// most five characters, so JONATHAN gives l51JONAT. A directory value ends at a control character
// such as the form feed, and -n also turns network mode on.
TEST(HostFile, LinesAndVariants) {
  TempDir t;
  struct Case { const char *text; int variant; const char *user; const char *pvt; int netmode; };
  const Case cases[] = {
      {"-v UK\n", 2, "l51", "", 0},
      {"-v OZ\n", 2, "l51", "", 0},
      {"-v uk\n", 1, "l51", "", 0},                  // lower case is not UK
      {"-i JONATHAN\n-n /srv/me/\n", 0, "l51JONAT", "/srv/me/", 1},
      {"-N /srv/x\f ignored\r\n-f foo\n-s bar\nplain line\n", 0, "l51", "/srv/x", 1},
      {"-I ab\n", 0, "l51ab", "", 0},
  };
  for (const Case &k : cases) {
    std::string p = t.subdir("") + "host.txt";
    write_file(p, k.text);
    Installation in;
    // Rows without -n expect an empty directory, so this value shows that reading resets the field
    // rather than keeping what was there.
    in.private_dir = "stale";
    ASSERT_TRUE(read_host_file(p.c_str(), in));
    EXPECT_EQ(in.language_variant, k.variant) << k.text;
    EXPECT_EQ(in.net_user, k.user) << k.text;
    EXPECT_EQ(in.private_dir, k.pvt) << k.text;
    EXPECT_EQ(in.network_mode, k.netmode) << k.text;
    EXPECT_EQ(in.from_host, 1);
  }
  Installation in;
  EXPECT_FALSE(read_host_file((t.subdir("") + "missing").c_str(), in));
  // An over-long line is cut, not overflowed.
  std::string p = t.subdir("") + "long.txt";
  // The -i line after the long one must still be read as a line of its own, so the excess has to
  // be consumed.
  write_file(p, ("-n " + std::string(500, 'd') + "\n-i zz\n").c_str());
  ASSERT_TRUE(read_host_file(p.c_str(), in));
  EXPECT_LE(in.private_dir.size(), 123u);
  EXPECT_EQ(in.net_user, "l51zz");
}

// Files are added from the least to the most preferred and none is removed, so each new one has to
// win over all those already present.
TEST(PreferenceSearch, OrderOutsideNetworkMode) {
  TempDir t;
  Installation in;
  in.program_dir = t.subdir("prog");
  in.private_dir = t.subdir("pvt");
  std::string found, last;
  // A value the search is not expected to return, so the final check shows that variant was really
  // set.
  int variant = -1;
  // Nothing there: the message names private directory + lx51us.ini.
  EXPECT_FALSE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(last, in.private_dir + "lx51us.ini");

  write_file(in.program_dir + "lx51gk.ini", "");
  ASSERT_TRUE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(found, in.program_dir + "lx51gk.ini");  // the last resort
  write_file(in.private_dir + "lx51us.ini", "");
  ASSERT_TRUE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(found, in.private_dir + "lx51us.ini");
  write_file(in.private_dir + "lx51gk.ini", "");
  ASSERT_TRUE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(found, in.private_dir + "lx51gk.ini");
  write_file(in.program_dir + "lx51uk.ini", "");
  write_file(in.program_dir + "lx51us.ini", "");
  // With the first flag set, the program directory's lx51us.ini wins although the private
  // directory still holds both of its files.
  ASSERT_TRUE(find_preference_file(in, true, false, found, variant, last));
  EXPECT_EQ(found, in.program_dir + "lx51us.ini");
  in.language_variant = 2;  // -v UK from the host file puts lx51uk.ini first
  ASSERT_TRUE(find_preference_file(in, true, false, found, variant, last));
  EXPECT_EQ(found, in.program_dir + "lx51uk.ini");
  EXPECT_EQ(variant, 0);  // the variant only counts in network mode
}

// In network mode the user's own file, net_user plus ".ini" in the private directory, comes first,
// and a failed search names it in last. Until it exists, variant 2 leads to the program
// directory's lx51uk.ini.
TEST(PreferenceSearch, NetworkUserFile) {
  TempDir t;
  Installation in;
  in.program_dir = t.subdir("prog");
  in.private_dir = t.subdir("pvt");
  in.network_mode = 1;
  in.net_user = "l51ann";
  in.language_variant = 2;
  std::string found, last;
  int variant = -1;
  EXPECT_FALSE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(last, in.private_dir + "l51ann.ini");
  write_file(in.program_dir + "lx51uk.ini", "");
  ASSERT_TRUE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(found, in.program_dir + "lx51uk.ini");
  write_file(in.private_dir + "l51ann.ini", "");
  ASSERT_TRUE(find_preference_file(in, false, false, found, variant, last));
  EXPECT_EQ(found, in.private_dir + "l51ann.ini");
  EXPECT_EQ(variant, 2);
}
