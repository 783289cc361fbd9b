// End-to-end runs of the failures: each fatal message with status 999, write
// failures under a file size limit, damaged dictionaries, a failed
// replacement, and the "too many words" stop.  In every case the dictionary
// and the learned-words file survive byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

namespace {

const std::string dict_source = "apple\ncat\ndog rel=dogs\nhouse\nMcDonald user\nwalked user\nzebra\n";

bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

// Holds an exclusive lock on a file, as another program would.
struct HeldLock {
  int fd;
  explicit HeldLock(const std::string &path) : fd(open(path.c_str(), O_RDONLY)) { flock(fd, LOCK_EX); }
  ~HeldLock() { close(fd); }
};

struct Failure {
  const char *what;
  std::vector<std::string> args;
  std::string input;
  // Runs after the standard files are in place, so it can remove, protect, lock or replace them.
  std::function<void(const Scratch &)> setup;
  std::string before_frame;  // printed just before the frame
  std::string message;
};

TEST(FatalMessages, EachStopsWith999AndChangesNothing) {
  // Declared outside the table because two of the setups store their lock here: it has to outlast
  // the setup call and stay held while wordmend runs.
  std::unique_ptr<HeldLock> lock;
  // A folder named MASTER.TMP is enough to keep a file of that name from being created. Cases
  // without "-n" reach the backup first, so their failures come from that step; the "Nlx51en.mor"
  // input declines the offered backup name and types the dictionary's own.
  const Failure cases[] = {
      {"missing dictionary", {"-n", "-a"}, "", [](const Scratch &s) { std::remove(s.path("lx51en.mor").c_str()); },
       "", "Can't find dictionary. Be sure your system is properly set up."},
      {"work file cannot be created", {"-n", "-a"}, "w.txt\r",
       [](const Scratch &s) { mkdir(s.path("MASTER.TMP").c_str(), 0755); }, "",
       "Unable to create new file for dictionary."},
      {"dictionary held by another program", {"-a"}, "w.txt\r",
       [&](const Scratch &s) { lock = std::make_unique<HeldLock>(s.path("lx51en.mor")); },
       "Unable to open lx51en.mor \n", "Unable to back up the dictionary.  Be sure your system is set up properly."},
      {"write-protected backup", {"-a"}, "Y",
       [](const Scratch &s) {
         s.write("back.ms", "previous");
         chmod(s.path("back.ms").c_str(), 0444);
       },
       "Unable to open back.ms for writing\n",
       "Unable to back up the dictionary.  Be sure your system is set up properly."},
      {"backup over the dictionary itself", {"-a"}, "Nlx51en.mor\rY",
       [](const Scratch &s) { s.write("back.ms", "previous"); }, "Unable to open lx51en.mor for writing\n",
       "Unable to back up the dictionary.  Be sure your system is set up properly."},
      {"no first word", {"-n", "-a"}, "w.txt\r",
       [](const Scratch &s) {
         // An empty source gives a dictionary that mortool itself built but that has no word in
         // it, in place of the one made for the case.
         s.write("empty.txt", "");
         run_mortool(s, {"create", "empty.txt", "lx51en.mor"});
       },
       "", "Can't read dictionary. Be sure your system is properly set up."},
      {"word list held by another program", {"-n", "-a"}, "w.txt\r",
       [&](const Scratch &s) { lock = std::make_unique<HeldLock>(s.path("w.txt")); }, "",
       "Can't open the word list file.  Be sure your system is properly set up."},
      {"no learned words", {"-n", "-m"}, "", [](const Scratch &s) { std::remove(s.path("lx51en.usr").c_str()); },
       "\n\rCan't locate LXV learned words file (lx51en.usr).\n\rRename user dictionary to LX51EN.USR and try again.",
       "Either no words have been learned or your system is not properly set up."},
      {"write-protected learned words", {"-e"}, "",
       [](const Scratch &s) { chmod(s.path("lx51en.usr").c_str(), 0444); }, "", "Unable to create for user entries."},
  };
  for (const Failure &c : cases) {
    Scratch s;
    make_dictionary(s, dict_source);
    s.write("w.txt", "newword another");
    make_learned(s, "learned\n");
    c.setup(s);
    // Read after the setup, which may have removed or replaced either file, so the comparison is
    // with what wordmend actually found.
    std::string dict = s.read("lx51en.mor"), usr = s.read("lx51en.usr");
    RunResult r = run_wordmend(s, c.args, c.input);
    // Released as soon as the run is over, so no lock is carried into the next case.
    lock.reset();
    // A parent sees just the low eight bits of an exit status: 999 - 3 * 256 = 231.
    EXPECT_EQ(r.status, 231) << c.what << "\n" << r.out;
    // Joining the two strings also checks that the first message stands directly before the frame,
    // with nothing in between.
    EXPECT_TRUE(contains(r.out, c.before_frame + fatal_frame(c.message))) << c.what << "\n" << r.out;
    EXPECT_EQ(s.read("lx51en.mor"), dict) << c.what;
    EXPECT_EQ(s.read("lx51en.usr"), usr) << c.what;
    struct stat st;
    // No work file may remain, but the folder that one setup puts under this name is still there
    // and is allowed.
    EXPECT_TRUE(stat(s.path("MASTER.TMP").c_str(), &st) != 0 || S_ISDIR(st.st_mode)) << c.what;
  }
}

// A file size limit makes writes fail: the new dictionary, the backup and
// the extraction's appends.  Nothing is replaced; the old files stay.
TEST(FullDisk, WriteFailuresLeaveEveryFileIntact) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    long limit;  // bytes, or -1 for "the learned-words file's size + 10"
    std::string message;
  };
  // Each limit lies below the size of the file to be written: the dictionary is over 3000 bytes,
  // against 1500 for the new one and 1000 for the backup. The extraction gets 10 bytes more than
  // the learned-words file already has, so its appends soon run out of room.
  const Case cases[] = {
      {"new dictionary", {"-n", "-a"}, "w.txt\r", 1500, "Unable to create new file for dictionary."},
      {"new dictionary, merge", {"-n", "-m"}, "", 1500, "Unable to create new file for dictionary."},
      {"backup", {"-a"}, "w.txt\r", 1000, "Unable to back up the dictionary.  Be sure your system is set up properly."},
      {"extraction", {"-e"}, "", -1, "Unable to create for user entries."},
  };
  for (const Case &c : cases) {
    Scratch s;
    std::string big;
    // The two last letters are i % 26 and i / 26, so all 300 words differ: i = 30 gives "wordeb".
    // i / 26 reaches 11 at most, the letter l.
    for (int i = 0; i < 300; i++) big += "word" + std::string(1, static_cast<char>('a' + i % 26)) +
                                         std::string(1, static_cast<char>('a' + i / 26)) + "\n";
    make_dictionary(s, dict_source + big);
    s.write("w.txt", "newword another");
    make_learned(s, "learned\nmore\n");
    std::string dict = s.read("lx51en.mor"), usr = s.read("lx51en.usr");
    // Keeps the table honest: with a smaller dictionary the fixed limits might no longer be
    // reached, and the cases would test nothing.
    ASSERT_GT(dict.size(), 3000u);
    RunOptions opts;
    opts.fsize_limit = c.limit >= 0 ? c.limit : static_cast<long>(usr.size()) + 10;
    RunResult r = run_wordmend(s, c.args, c.input, opts);
    EXPECT_EQ(r.status, 231) << c.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, fatal_frame(c.message))) << c.what << "\n" << r.out;
    EXPECT_EQ(s.read("lx51en.mor"), dict) << c.what;
    EXPECT_EQ(s.read("lx51en.usr"), usr) << c.what;
    EXPECT_FALSE(s.exists("MASTER.TMP")) << c.what;
    EXPECT_FALSE(s.exists("back.ms")) << c.what;  // no partial backup either
  }
}

std::string with_u16(std::string f, size_t at, unsigned v) {
  f[at] = static_cast<char>(v & 0xFF);
  f[at + 1] = static_cast<char>(v >> 8);
  return f;
}

// A stream of nibbles after a header with no auxiliary records.
std::string nibble_file(std::string nibbles) {
  // The result is a 30-byte header, the packed nibbles, zeros up to a multiple of 256 and a
  // 10-byte trailer. An empty stream gives 30 + 226 + 10 = 266 bytes. A body already on a 256-byte
  // boundary still gets a whole block of zeros.
  std::string f(30, '\0');
  f[18] = '0';
  // Two nibbles make one byte, high nibble first, so an odd count is filled up with a 0. The
  // long-word case has 81 nibbles and becomes 41 bytes.
  if (nibbles.size() % 2) nibbles.push_back('0');
  for (size_t i = 0; i < nibbles.size(); i += 2)
    f.push_back(static_cast<char>(std::stoi(nibbles.substr(i, 2), nullptr, 16)));
  return f + std::string(256 - f.size() % 256, '\0') + std::string(7, '\0') + "\xFF\xFF\xFF";
}

TEST(Damaged, DictionariesAreReportedNeverOverrun) {
  Scratch proto;
  make_dictionary(proto, dict_source);
  std::string good = proto.read("lx51en.mor");
  // The first entry's prefix nibble is the high nibble of byte 30.
  std::string prefix5 = good;
  // The low nibble is kept and the high one set to 5. The first entry has no word before it, so
  // there are no five letters it could share.
  prefix5[30] = static_cast<char>((prefix5[30] & 0x0F) | 0x50);
  struct Case {
    const char *what;
    std::string bytes;
  };
  // Cutting at 30 leaves the header alone, and cutting at 60 leaves 30 bytes of the stream. In the
  // "trailer cut short" case six nibbles make 3 bytes, so the first 33 bytes are header and stream
  // without the padding and trailer.
  const Case cases[] = {
      {"cut inside an entry", good.substr(0, 60)},
      {"cut before the end marker", good.substr(0, 30)},
      {"prefix count longer than the previous word", prefix5},
      {"word longer than the reading buffer", nibble_file("0" + std::string(70, '4') + "0" + "00100" + "0FFE")},
      {"trailer cut short", nibble_file("0440" "00").substr(0, 33)},
      {"zeroed stream", nibble_file("")},
  };
  for (const Case &c : cases) {
    // Adding words and extracting them both have to read the dictionary, so each damaged file is
    // given to both, in a fresh folder each time.
    for (const char *mode : {"-a", "-e"}) {
      Scratch s;
      s.write("lx51en.mor", c.bytes);
      s.write("w.txt", "newword");
      make_learned(s, "learned\n");
      std::string usr = s.read("lx51en.usr");
      RunResult r = run_wordmend(s, {"-n", mode}, "w.txt\r");
      EXPECT_EQ(r.status, 231) << c.what << mode << "\n" << r.out;
      // The text is matched only up to the number, so the reported position may change without
      // breaking the test.
      EXPECT_TRUE(contains(r.out, "The dictionary lx51en.mor is damaged (near byte ")) << c.what << mode;
      EXPECT_TRUE(contains(r.out, fatal_frame("Can't read dictionary. Be sure your system is properly set up.")))
          << c.what << mode;
      EXPECT_EQ(s.read("lx51en.mor"), c.bytes) << c.what << mode;
      EXPECT_EQ(s.read("lx51en.usr"), usr) << c.what << mode;
      EXPECT_FALSE(s.exists("MASTER.TMP")) << c.what << mode;
    }
  }
  (void)with_u16;
}

// When the finished file cannot be renamed over the dictionary, the three
// lines are printed, the status is 999, "MASTER.TMP" is kept complete and
// the learned words are not deleted.  The test puts a non-empty folder in
// the dictionary's place while wordmend waits for the word list name.
TEST(Replacement, FailedRenameKeepsTheWorkFile) {
  Scratch s;
  make_dictionary(s, dict_source);
  s.write("w.txt", "newword");
  make_learned(s, "learned\n");
  std::string usr = s.read("lx51en.usr");
  Session run(s, {"-n", "-a"});
  // The swap has to wait for this prompt: with the dictionary gone from the start, the run would
  // end with the missing dictionary message and never get as far as the rename.
  ASSERT_TRUE(run.wait_for("Enter file name of word list:  "));
  ASSERT_EQ(std::rename(s.path("lx51en.mor").c_str(), s.path("moved.mor").c_str()), 0);
  ASSERT_EQ(mkdir(s.path("lx51en.mor").c_str(), 0755), 0);
  // Makes the folder non-empty, and its survival at the end shows that the failed rename did not
  // clear the folder away.
  s.write("lx51en.mor/keep", "x");
  run.send("w.txt\r");
  RunResult r = run.finish();
  EXPECT_EQ(r.status, 231) << r.out;
  EXPECT_TRUE(contains(r.out, "Unable to rename work file MASTER.TMP to dictionary file lx51en.mor.\n"
                              "Please manually rename the file using the DOS command, or check that your\n"
                              "system is properly configured, and try this program again.\n\n"))
      << r.out;
  ASSERT_TRUE(s.exists("MASTER.TMP"));
  // The user is told to rename this file by hand, so it has to be a complete dictionary that
  // already holds the new word.
  EXPECT_TRUE(dictionary_ok(s, "MASTER.TMP"));
  EXPECT_TRUE(contains(list_dictionary(s, "MASTER.TMP"), "newword\t1\tuser"));
  EXPECT_EQ(s.read("lx51en.usr"), usr);
  EXPECT_EQ(s.read("lx51en.mor/keep"), "x");
}

// The format holds 2799 blocks: a run that would need more stops with the
// two lines, and the dictionary is unchanged.
TEST(TooManyWords, StopsAtTheBlockLimit) {
  Scratch s;
  std::string source;
  for (int i = 0; i < 40000; i++) {
    std::string w = "b";
    // Writes i in base 26 with the lowest digit first: i = 27 gives "bbbaa". Four letters allow
    // 456976 combinations, so the 40000 words are all different.
    for (int k = 0, v = i; k < 4; k++, v /= 26) w.push_back(static_cast<char>('a' + v % 26));
    source += w + "\n";
  }
  make_dictionary(s, source);
  long blocks = header_field(s, "block count");
  // The starting dictionary has to be legal yet close to the limit, so that the 5000 words added
  // below are what carries it over.
  ASSERT_GT(blocks, 2500);
  ASSERT_LT(blocks, 2799);
  std::string list;
  for (int i = 0; i < 5000; i++) {
    // The lead letter "c" keeps the new words apart from those in the dictionary, which all begin
    // with "b"; words already present would not make it grow.
    std::string w = "c";
    for (int k = 0, v = i; k < 4; k++, v /= 26) w.push_back(static_cast<char>('a' + v % 26));
    list += w + " ";
  }
  s.write("w.txt", list);
  std::string dict = s.read("lx51en.mor");
  RunResult r = run_wordmend(s, {"-n", "-a"}, "w.txt\r");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.out, "\nFATAL Error -- too many words.  Unable to create index tables.\n"
                              "  Please contact customer service if you need very large dictionaries. \n"));
  EXPECT_EQ(s.read("lx51en.mor"), dict);
  EXPECT_FALSE(s.exists("MASTER.TMP"));
}

// Grown a few words at a time (less than a block each run), a dictionary
// reaches 2799 blocks and never 2800: the run whose last byte would fall
// into block 2800 is the one that stops.
TEST(TooManyWords, NoRunLeavesADictionaryOf2800Blocks) {
  Scratch s;
  // The same base 26 spelling with a chosen first letter: word('c', 27) is "cbbaa". Words with
  // different leads can never be equal.
  auto word = [](char lead, int i) {
    std::string w(1, lead);
    for (int k = 0, v = i; k < 4; k++, v /= 26) w.push_back(static_cast<char>('a' + v % 26));
    return w;
  };
  std::string source;
  for (int i = 0; i < 43500; i++) source += word('b', i) + "\n";
  make_dictionary(s, source);
  long blocks = header_field(s, "block count");
  // The start must lie at most 19 blocks below the limit, so that small additions reach it within
  // the runs allowed.
  ASSERT_GE(blocks, 2780);
  ASSERT_LT(blocks, 2799);
  // The loop ends at the first run that is refused. The cap of 200 runs, 1000 words in all, turns
  // a limit that never takes effect into a failure instead of an endless loop.
  for (int run = 0;; run++) {
    ASSERT_LT(run, 200) << "the limit was never reached";
    std::string list;
    // Each run takes the next five numbers, run 3 for example 15 to 19, so no word is added twice.
    for (int i = 5 * run; i < 5 * run + 5; i++) list += word('c', i) + " ";
    s.write("w.txt", list);
    const std::string before = s.read("lx51en.mor");
    RunResult r = run_wordmend(s, {"-n", "-a"}, "w.txt\r");
    if (r.status != 0) {
      EXPECT_TRUE(contains(r.out, "\nFATAL Error -- too many words.")) << r.out;
      // Here blocks is still the count after the last run that succeeded. It must be exactly 2799:
      // a refusal at 2798 would mean that the last permitted block cannot be used.
      EXPECT_EQ(blocks, 2799);
      EXPECT_EQ(s.read("lx51en.mor"), before);
      break;
    }
    const long now = header_field(s, "block count");
    ASSERT_LE(now, 2799);
    // With steps of one block at most, the count cannot jump past 2799, so the dictionary has to
    // stand at the limit before a run is refused.
    ASSERT_LE(now - blocks, 1) << "a run grew by more than a block";
    blocks = now;
  }
}

}  // namespace
