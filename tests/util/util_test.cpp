// Shared utilities: character classes, number and path formatting, the
// string pool and the sharing locks.
#include "pipeline/util.h"

#include <gtest/gtest.h>

#include "support/scratch.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void touch(const std::string &p, const char *content = "data") {
  FILE *f = std::fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(content, f);
  std::fclose(f);
}

}  // namespace

TEST(Characters, LetterAndCaseClasses) {
  struct Case { unsigned char c; int letter; int lower; unsigned char folded; };
  const Case cases[] = {
      {'A', 1, 0, 'a'},  {'z', 1, 1, 'z'},  {'5', 0, 0, '5'},  {'@', 0, 0, '@'},
      {0xAE, 1, 0, '<'},                    // guillemet counts as a letter
      {0x9C, 0, 0, 'l'},                    // pound sign: currency, not a letter
      {0x80, 0, 0, 'c'},                    // C cedilla: byte 0x80 is never a letter
      {0x87, 1, 1, 'c'},                    // c cedilla
      {0x90, 1, 0, 'e'},                    // E acute folds to e
      {0xE1, 1, 0, 's'},                    // sharp s: Latin-1 0xDF, not lower
      {0x98, 1, 1, 'y'},                    // y diaeresis
      {0xB0, 0, 0, 0xB0},                   // shading: not in the table
      {0x7F, 0, 0, 0x7F},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(static_cast<int>(k.c));
    EXPECT_EQ(is_letter(k.c), k.letter);
    EXPECT_EQ(is_lower(k.c), k.lower);
    EXPECT_EQ(fold_lower(k.c), k.folded);
  }
}

TEST(FormatNumber, RadixAndSign) {
  struct Case { std::int32_t v; int radix; const char *text; };
  const Case cases[] = {
      {-1, 10, "4294967295"}, {-1, -10, "-1"}, {255, 16, "FF"}, {0, 10, "0"},
      {0, -10, "0"}, {INT32_MIN, -10, "-2147483648"}, {INT32_MIN, 10, "2147483648"},
      {-1, 2, "11111111111111111111111111111111"}, {INT32_MIN, -2, "-10000000000000000000000000000000"},
      {1234, -16, "4D2"}, {-1234, -16, "-4D2"},
  };
  for (const Case &k : cases) {
    char buf[kNumberBufSize];
    int n = format_number(k.v, buf, k.radix);
    EXPECT_STREQ(buf, k.text) << k.v << " radix " << k.radix;
    EXPECT_EQ(n, static_cast<int>(std::string(k.text).size()));
  }
  char buf[kNumberBufSize] = "x";
  EXPECT_EQ(format_number(5, buf, 1), 0);
  EXPECT_STREQ(buf, "");
}

TEST(Paths, SetExtension) {
  struct Case { const char *path, *ext, *want; };
  const Case cases[] = {
      {"C:\\DIR.X\\FILE", ".l5t", "C:\\DIR.X\\FILE.l5t"},   // dot belongs to a directory
      {"/home/a.b/lx51us", ".l5t", "/home/a.b/lx51us.l5t"},
      {"FILE.RUL", ".l5u", "FILE.l5u"},
      {"FILE", ".l5t", "FILE.l5t"},
      {"C:FILE.RUL", ".l5t", "C:FILE.l5t"},                   // ':' is no separator
      {"dir/.hidden", ".x", "dir/.x"},
      {"a.b.c", ".d", "a.b.d"},
  };
  for (const Case &k : cases) {
    std::string p = k.path;
    EXPECT_TRUE(set_extension(p, k.ext));
    EXPECT_EQ(p, k.want) << k.path;
  }
  std::string longp(98, 'a');
  EXPECT_FALSE(set_extension(longp, ".l5t"));
  EXPECT_EQ(longp, std::string(98, 'a'));
}

TEST(Paths, BuildPathKeepsTheLimit) {
  std::string dst;
  EXPECT_TRUE(build_path(dst, "/lx/", "lx51us", ".rul"));
  EXPECT_EQ(dst, "/lx/lx51us.rul");
  EXPECT_FALSE(build_path(dst, std::string(60, 'a'), std::string(60, 'b'), ""));
  EXPECT_EQ(dst.size(), kMaxPath);
}

TEST(Template, ExpandsAndStops) {
  EXPECT_STREQ(expand_template("Unable to find or read help file @", "C:\\LX\\lx51us.hlp", ""),
               "Unable to find or read help file C:\\LX\\lx51us.hlp");
  EXPECT_STREQ(expand_template("@ and # and @", "A", "B"), "A and B and A");
  std::string big(300, 'q');
  EXPECT_EQ(std::string(expand_template("x@", big.c_str(), nullptr)).size(), kTemplateMax);
}

TEST(LittleEndian, ReadsWhateverTheHost) {
  FILE *f = tmpfile();
  const unsigned char bytes[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::rewind(f);
  EXPECT_EQ(read_u16_le(f), 0x1234);
  EXPECT_EQ(read_u32_le(f), 0x12345678u);
  EXPECT_EQ(read_u16_le(f), 0x00FF);  // short read: missing byte is 0
  EXPECT_TRUE(std::feof(f));
  std::fclose(f);
}

TEST(Pool, BlocksAndExhaustion) {
  pool_release_all();
  char *a = pool_alloc(100);
  char *b = pool_alloc(100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 100);
  EXPECT_EQ(pool_alloc(kPoolBlockSize), nullptr);  // never satisfiable
  EXPECT_EQ(pool_blocks_in_use(), 1);
  // A request that does not fit in the rest of a block starts a new one.
  char *c = pool_alloc(kPoolBlockSize - 150);
  EXPECT_EQ(pool_blocks_in_use(), 2);
  ASSERT_NE(c, nullptr);
  // Fill every block; the 65th is refused and the pool stays usable.
  while (pool_blocks_in_use() < kPoolBlocks) ASSERT_NE(pool_alloc(kPoolBlockSize - 10), nullptr);
  EXPECT_EQ(pool_alloc(kPoolBlockSize - 10), nullptr);
  EXPECT_EQ(pool_blocks_in_use(), kPoolBlocks);
  EXPECT_STREQ(pool_strdup("x"), "x");  // still room at the end of the last block
  pool_release_all();
  EXPECT_EQ(pool_blocks_in_use(), 0);
  EXPECT_NE(pool_strdup("again"), nullptr);
  pool_release_all();
}

namespace {
std::string g_msg1, g_msg2;
void record_message(const char *a, const char *b) { g_msg1 = a; g_msg2 = b; }

// Runs open_shared in a child process; returns 1 when the child's open
// succeeded, 0 when it was refused.
int child_can_open(const std::string &path, const char *mode, Share share, int network) {
  pid_t pid = fork();
  if (pid == 0) {
    set_network_mode(network);
    FilePtr f = open_shared(path.c_str(), mode, share);
    _exit(f ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

class SharingTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    set_message_hook(record_message);
    g_msg1.clear();
    g_msg2.clear();
  }
  void TearDown() override {
    set_network_mode(0);
    set_message_hook(nullptr);
  }
};

TEST_F(SharingTest, ConflictingModesAcrossProcesses) {
  std::string p = dir.file("work.l5u");
  touch(p);
  struct Case { int network; Share mine; const char *my_mode; Share theirs; const char *their_mode; int opens; };
  const Case cases[] = {
      // Outside network mode deny-write is taken as deny-read-write: readers clash.
      {0, Share::deny_write, "rb", Share::deny_write, "rb", 0},
      {1, Share::deny_write, "rb", Share::deny_write, "rb", 1},   // two readers may share
      {1, Share::deny_write, "rb", Share::deny_read_write, "r+b", 0},
      {1, Share::deny_read_write, "r+b", Share::deny_write, "rb", 0},
      {1, Share::deny_write, "rb", Share::deny_none, "rb", 1},
      {0, Share::deny_none, "rb", Share::deny_none, "rb", 1},
  };
  for (const Case &k : cases) {
    set_network_mode(k.network);
    FilePtr mine = open_shared(p.c_str(), k.my_mode, k.mine);
    ASSERT_TRUE(mine);
    EXPECT_EQ(child_can_open(p, k.their_mode, k.theirs, k.network), k.opens)
        << "network " << k.network << " " << k.my_mode << " vs " << k.their_mode;
  }
}

TEST_F(SharingTest, RefusedWriterDoesNotTruncate) {
  std::string p = dir.file("work.l5t");
  touch(p, "precious");
  FilePtr mine = open_shared(p.c_str(), "rb", Share::deny_read_write);
  ASSERT_TRUE(mine);
  EXPECT_EQ(child_can_open(p, "wb", Share::deny_read_write, 0), 0);
  EXPECT_EQ(fs::file_size(p), 8u);
}

TEST_F(SharingTest, NetworkConflictShowsThePath) {
  std::string p = dir.file("lx51us.hlp");
  touch(p);
  set_network_mode(1);
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child holds the file exclusively until the parent is done.
    FilePtr f = open_shared(p.c_str(), "r+b", Share::deny_read_write);
    char c = f ? 'y' : 'n';
    if (write(ready[1], &c, 1) < 0) {}
    if (read(done[0], &c, 1) < 0) {}
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  FilePtr f = open_shared(p.c_str(), "rb", Share::deny_write);
  EXPECT_FALSE(f);
  EXPECT_EQ(g_msg1, "File inaccessible or in use by another application:");
  EXPECT_EQ(g_msg2, p);
  // Outside network mode the same refusal is silent.
  g_msg1.clear();
  set_network_mode(0);
  EXPECT_FALSE(open_shared(p.c_str(), "rb", Share::deny_write));
  EXPECT_TRUE(g_msg1.empty());
  if (write(done[1], &c, 1) < 0) {}
  waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(SharingTest, ReadOnlyFileRefusesWritingWithoutMessage) {
  std::string p = dir.file("lx51us.rul");
  touch(p);
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  set_network_mode(1);
  EXPECT_EQ(file_writable(p.c_str()), 0);
  EXPECT_EQ(file_readable(p.c_str()), 1);
  EXPECT_FALSE(open_shared(p.c_str(), "r+b", Share::deny_write));
  EXPECT_TRUE(g_msg1.empty());
  EXPECT_TRUE(open_shared(p.c_str(), "rb", Share::deny_write));
  EXPECT_FALSE(open_shared(dir.file("missing").c_str(), "rb", Share::deny_none));
  EXPECT_EQ(file_exists(dir.file("missing").c_str()), 0);
  EXPECT_TRUE(g_msg1.empty());
}

TEST(ReplaceFile, WritesWholeOrNothing) {
  TempDir dir;
  std::string p = dir.file("dict.rul");
  touch(p, "old");
  EXPECT_TRUE(replace_file(p, "new contents"));
  EXPECT_EQ(fs::file_size(p), 12u);
  EXPECT_FALSE(fs::exists(p + ".new"));
  // A target in a missing folder fails and leaves nothing behind.
  EXPECT_FALSE(replace_file(dir.file("nofolder/x"), "y"));
}

// The streaming form: the old file stays until the commit, which keeps its
// mode; a new target gets the usual mode.
TEST(ReplaceFile, StreamedCommitKeepsTheMode) {
  TempDir dir;
  std::string p = dir.file("rules.txt");
  touch(p, "old");
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  std::string tmp;
  FilePtr f = replace_open(p, tmp);
  ASSERT_TRUE(f);
  EXPECT_EQ(tmp, p + ".new");
  std::fputs("first line\r\n", f.get());
  std::fputs("second line\r\n", f.get());
  EXPECT_EQ(read_file(p), "old");
  ASSERT_TRUE(replace_commit(f, tmp, p));
  EXPECT_FALSE(f);
  EXPECT_EQ(read_file(p), "first line\r\nsecond line\r\n");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(fs::exists(tmp));

  std::string fresh = dir.file("fresh.txt");
  ASSERT_TRUE(replace_file(fresh, "x"));
  EXPECT_EQ(read_file(fresh), "x");
}

// Every failure leaves the old file byte for byte and no partial file.
TEST(ReplaceFile, FailuresLeaveTheOldFile) {
  TempDir dir;
  std::string p = dir.file("dict.rul");
  const std::string old("old\0bytes\xF5", 10);
  write_file(p, old);
  std::string tmp;

  // Ways a replacement ends without a commit; none may touch the old file.
  struct Case {
    const char *what;
    void (*spoil)(std::FILE *f);   // what goes wrong after the write
    bool abandon;                  // the caller gives up instead of committing
  };
  const Case cases[] = {
      {"a disk that refuses the data",
       [](std::FILE *f) {
         int full = ::open("/dev/full", O_WRONLY);
         ASSERT_GE(full, 0);
         ASSERT_GE(::dup2(full, fileno(f)), 0);
         ::close(full);
       },
       false},
      // Nothing left for the flush, but the stream's error flag still tells.
      {"an earlier failure the caller did not check",
       [](std::FILE *f) {
         std::fflush(f);
         (void)std::fgetc(f);  // reading a write-only stream fails
         ASSERT_TRUE(std::ferror(f));
       },
       false},
      {"abandoned", nullptr, true},
  };
  for (const Case &c : cases) {
    FilePtr f = replace_open(p, tmp);
    ASSERT_TRUE(f) << c.what;
    std::fputs("new data", f.get());
    if (c.spoil) c.spoil(f.get());
    if (c.abandon) replace_abandon(f, tmp);
    else EXPECT_FALSE(replace_commit(f, tmp, p)) << c.what;
    EXPECT_FALSE(f) << c.what;
    EXPECT_EQ(read_file(p), old) << c.what;
    EXPECT_FALSE(fs::exists(tmp)) << c.what;
  }

  // A second replacement while the first is under way is refused and does
  // not touch the first one's file.
  FilePtr f = replace_open(p, tmp);
  ASSERT_TRUE(f);
  std::fputs("first", f.get());
  std::fflush(f.get());
  std::string tmp2;
  EXPECT_FALSE(replace_open(p, tmp2));
  EXPECT_FALSE(replace_file(p, "second"));
  ASSERT_TRUE(replace_commit(f, tmp, p));
  EXPECT_EQ(read_file(p), "first");

  // A read-only target is refused; the rename over a folder fails.
  write_file(p, old);
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  EXPECT_FALSE(replace_open(p, tmp));
  EXPECT_FALSE(replace_file(p, "new"));
  EXPECT_EQ(read_file(p), old);
  EXPECT_FALSE(fs::exists(tmp));
  std::string folder = dir.subdir("folder");
  folder.pop_back();
  EXPECT_FALSE(replace_file(folder, "new"));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(fs::exists(folder + ".new"));
}
