// End-to-end runs of wordmend's three modes, the command line, the menu, the
// backup prompts and the store flush.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "harness.h"

namespace {

const std::string base_words =
    "cat\n"
    "dog rel=dogs\n"
    "house pay=3:ABC\n"
    "US\n"
    "us\n"
    "McDonald user\n"
    "zebra list=018581\n";

const std::string prompt = "\n\n       Enter file name of word list:  ";

bool contains(const std::string &hay, const std::string &needle) { return hay.find(needle) != std::string::npos; }

std::string words_line(const std::vector<std::string> &w) {
  std::string s;
  for (auto &x : w) s += x + " ";
  return s;
}

TEST(AddMode, AddsNewWordsInOrderAndFinishes) {
  Scratch s;
  make_dictionary(s, base_words, {"-c", "7"});
  s.write("lx51en.usr", "");
  s.write("lx51us.hst", "history");
  s.write("words.txt", "walked cat Us cat\nzoo\r\nMCDonald apple -bad");
  RunResult r = run_wordmend(s, {"-n", "-a"}, "words.txt\r");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, prompt + "words.txt\n\n"));
  for (const char *w : {"apple", "MCDonald", "Us", "walked"})
    EXPECT_TRUE(contains(r.out, std::string("             ... adding ") + w + " ...                           \r")) << w;
  EXPECT_TRUE(contains(r.out, "             ... Adding zoo ...                           \r"));  // after the last old word
  EXPECT_TRUE(contains(r.out, "\n\n      5 words have been added to the dictionary.\n"));
  EXPECT_FALSE(contains(r.out, "is being made in file"));
  EXPECT_EQ(words_line(dictionary_words(s)), "apple cat dog house MCDonald McDonald US Us us walked zebra zoo ");
  EXPECT_EQ(header_field(s, "update count"), 8);
  EXPECT_TRUE(dictionary_ok(s));
  // Old entries keep their trailers.
  std::string list = list_dictionary(s);
  EXPECT_TRUE(contains(list, "dog\t1\t-\tattr=0x0500 ext1=0x00000000 ext2=0x00000000 rel=dogs\n"));
  EXPECT_TRUE(contains(list, "house\t1\t-\tpay=3:ABC\n"));
  EXPECT_TRUE(contains(list, "zebra\t1\t-\tattr=0x0500 ext1=0x00000000 ext2=0x00000000 list=018581\n"));
  EXPECT_TRUE(contains(list, "walked\t1\tuser\tattr=0x0031 ext1=0x00000000 ext2=0x00000000\n"));
  // The learned words and the checker's companion file go after a rewrite.
  EXPECT_FALSE(s.exists("lx51en.usr"));
  EXPECT_FALSE(s.exists("lx51us.hst"));
  EXPECT_FALSE(s.exists("MASTER.TMP"));
  EXPECT_FALSE(s.exists("back.ms"));
}

TEST(AddMode, NothingNewSaysCompleted) {
  Scratch s;
  make_dictionary(s, base_words);
  s.write("words.txt", "cat dog");
  RunResult r = run_wordmend(s, {"-n", "-a"}, "words.txt\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "\n\n      Dictionary update completed.\n"));
  EXPECT_EQ(header_field(s, "update count"), 2);
}

TEST(AddMode, UnavailableFileAsksAgain) {
  Scratch s;
  make_dictionary(s, base_words);
  s.write("words.txt", "newword");
  mkdir(s.path("adir").c_str(), 0755);
  RunResult r = run_wordmend(s, {"-n", "-a"}, "nothere\radir\rwords.txt\r");
  EXPECT_EQ(r.status, 0);
  std::string again = "\r" + std::string(73, ' ') + "\r       This file is not available.  Enter name:  ";
  EXPECT_TRUE(contains(r.out, prompt + "nothere\n" + again + "adir\n" + again + "words.txt\n\n")) << r.out;
  EXPECT_EQ(dictionary_words(s).front(), "cat");
}

TEST(AddMode, WordListOf5001Words) {
  Scratch s;
  make_dictionary(s, "aaa\n");
  std::string list;
  std::vector<std::string> words;
  for (int i = 0; i < 5001; i++) {
    std::string w = "w";
    for (int k = 0, v = i; k < 3; k++, v /= 26) w.push_back(static_cast<char>('a' + v % 26));
    words.push_back(w);
    list += w + "\n";
  }
  s.write("big.txt", list);
  RunResult r = run_wordmend(s, {"-n", "-a"}, "big.txt\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Word list too long!                        \n"
                              "When wordmend completes, remove the first 5000 words from your list, \n"
                              "and start again.\n"));
  EXPECT_TRUE(contains(r.out, "5000 words have been added"));
  std::vector<std::string> got = dictionary_words(s);
  EXPECT_EQ(got.size(), 5001u);  // aaa and the first 5000
  EXPECT_EQ(std::count(got.begin(), got.end(), words[4999]), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), words[5000]), 0);
  EXPECT_TRUE(dictionary_ok(s));
}

TEST(MergeMode, MergesLearnedWordsAndDeletesTheFile) {
  Scratch s;
  make_dictionary(s, base_words);
  make_learned(s, "good-\nfine attr=0031 ext1=7\nhello type=8\ncat\nWHO\n");
  RunResult r = run_wordmend(s, {"-n", "/M"}, "");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "3 words have been added to the dictionary."));
  EXPECT_EQ(words_line(dictionary_words(s)), "cat dog fine hello house McDonald US us WHO zebra ");
  EXPECT_TRUE(contains(list_dictionary(s), "fine\t1\tuser\tattr=0x0031 ext1=0x00000007 ext2=0x00000000\n"));
  EXPECT_FALSE(s.exists("lx51en.usr"));
  EXPECT_TRUE(dictionary_ok(s));
}

TEST(ExtractMode, AppendsUserWordsTwiceAndLeavesTheDictionary) {
  Scratch s;
  make_dictionary(s, base_words + "walked user attr=8031 ext1=5 ext2=6\n");
  s.write("back.ms", "old backup");
  std::string dict = s.read("lx51en.mor");
  for (int run = 1; run <= 2; run++) {
    RunResult r = run_wordmend(s, {"-e"}, "");  // no -n: extraction never asks about a backup
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(contains(r.out, "already exists"));
    EXPECT_FALSE(contains(r.out, "is being made in file"));
    EXPECT_TRUE(contains(r.out, "          ... extracting McDonald  ...                    \r"));
    EXPECT_TRUE(contains(r.out, "           2 user spelling words have been added to file lx51en.usr.\n"));
  }
  std::string rec = std::string("McDonald\0\x08\x00\x05", 12) + std::string(10, '\0') +
                    std::string("walked\0\x01\x31\x80\xFF\xFF\x05\0\0\0\x06\0\0\0", 20);
  EXPECT_EQ(s.read("lx51en.usr"), rec + rec);
  EXPECT_EQ(s.read("lx51en.mor"), dict);
  EXPECT_EQ(s.read("back.ms"), "old backup");
}

TEST(CommandLine, UsageTextThenMenu) {
  Scratch s;
  make_dictionary(s, base_words);
  const std::string usage =
      "Usage:  wordmend [-m|-e|-n|-a]\n     -a - add list of words\n     -m - merge LXV learned words\n"
      "     -e - extract user added words\n     -n - skip the backup of lx51en.mor.\n";
  for (const char *arg : {"foo", "-?", "/?"}) {
    RunResult r = run_wordmend(s, {arg}, "q");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind(usage, 0), 0u) << arg;  // printed first, during the scan
    EXPECT_TRUE(contains(r.out, "a, m, e, or q?  ")) << arg;
  }
}

TEST(CommandLine, MenuAndLastModeWins) {
  Scratch s;
  make_dictionary(s, base_words);
  const std::string menu =
      "      a:  Add your word list to the dictionary.\n"
      "      m:  Merge LXV learned words into the dictionary.\n"
      "      e:  Extract user-added words from the dictionary; append\n"
      "          them to the LXV learned words file (lx51en.usr).\n"
      "      q:  Quit \n\n             a, m, e, or q?  \r             a, m, e, or q?  ";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    bool menu;
    const char *expect;  // in the output
  };
  const Case cases[] = {
      {{}, "q", true, "q\n"},
      {{"-x"}, "q", true, "q\n"},
      {{}, "xZq", true, "x\n\r             a, m, e, or q?  Z\n\r             a, m, e, or q?  q\n"},
      {{"-a", "-e"}, "", false, "1 user spelling words have been added"},
      {{"-e", "-A"}, "", false, prompt.c_str()},
      {{}, "e", true, "1 user spelling words have been added"},
      {{"-n"}, "E", true, "1 user spelling words have been added"},
  };
  for (const Case &c : cases) {
    RunResult r = run_wordmend(s, c.args, c.input);
    EXPECT_EQ(contains(r.out, menu), c.menu) << c.input;
    EXPECT_TRUE(contains(r.out, c.expect)) << c.input << r.out;
    if (c.input.find('q') != std::string::npos) {
      EXPECT_EQ(r.status, 0);
    }
    std::remove(s.path("lx51en.usr").c_str());
  }
}

TEST(Banner, BoxInCodePage437OrUtf8ByLocale) {
  Scratch s;
  RunResult raw = run_wordmend(s, {}, "q");
  std::string top = "  \xC9" + std::string(74, '\xCD') + "\xBB\n";
  std::string bottom = "  \xC8" + std::string(74, '\xCD') + "\xBC\n\n";
  ASSERT_EQ(raw.out.rfind(top, 0), 0u);
  EXPECT_TRUE(contains(raw.out, "  \xBA WORDMEND - Lexavo 5 Dictionary Utility" + std::string(35, ' ') + "\xBA\n"));
  EXPECT_TRUE(contains(raw.out, "  \xBA" + std::string(12, ' ') + "For Adding or Extracting User Custom Spelling Words" +
                                    std::string(11, ' ') + "\xBA\n"));
  EXPECT_TRUE(contains(raw.out, "  \xBA" + std::string(30, ' ') + "Version 1.1" + std::string(33, ' ') + "\xBA\n"));
  EXPECT_TRUE(contains(raw.out, bottom));
  EXPECT_FALSE(contains(raw.out, "\x1b"));  // no screen clearing into a pipe
  size_t lines = 0;
  for (size_t p = 0; p < raw.out.find(bottom) + bottom.size(); p++) lines += raw.out[p] == '\n';
  EXPECT_EQ(lines, 8u);  // seven lines and an empty one

  RunOptions utf8;
  utf8.env = {{"LC_ALL", "C.UTF-8"}};
  RunResult u = run_wordmend(s, {}, "q", utf8);
  std::string edge;
  for (int i = 0; i < 74; i++) edge += "═";
  EXPECT_EQ(u.out.rfind("  ╔" + edge + "╗\n", 0), 0u);
  EXPECT_TRUE(contains(u.out, "  ╚" + edge + "╝\n\n"));
}

// The backup prompts: a fresh backup, Y, N with a new name, N with a name
// that exists, another key.
TEST(Backup, Prompts) {
  const std::string exists_q = "\n      The dictionary backup file '%s' already exists. \n"
                               "      Do you want to overwrite it?  (y\\n):  ";
  auto question = [&](const std::string &name) {
    std::string q = exists_q;
    return q.replace(q.find("%s"), 2, name);
  };
  const std::string making = "\n             ... making backup ...\r\n\r\n";
  auto fresh = [](const std::string &name) {
    return "\n       ... a backup of lx51en.mor is being made in file " + name + " ...\n                            ";
  };
  const std::string name_q = "      Enter filename for dictionary backup:  ";
  struct Case {
    const char *what;
    std::vector<std::string> present;  // backup files there before
    std::string input;
    std::string expect;
    std::string written;  // the file that gets the copy
  };
  const Case cases[] = {
      {"no backup yet", {}, "w.txt\r", fresh("back.ms") + prompt, "back.ms"},
      {"Y overwrites", {"back.ms"}, "Yw.txt\r", question("back.ms") + "Y\n" + making, "back.ms"},
      {"N and a new name", {"back.ms"}, "nnew.bak\rw.txt\r",
       question("back.ms") + "n\n" + name_q + "new.bak\n" + fresh("new.bak"), "new.bak"},
      {"N and a name that exists", {"back.ms", "old.bak"}, "Nold.bak\ry",
       question("back.ms") + "N\n" + name_q + "old.bak\n" + question("old.bak") + "y\n" + making, "old.bak"},
      {"another key asks again", {"back.ms"}, "xY",
       question("back.ms") + "x\n" + question("back.ms") + "Y\n" + making, "back.ms"},
  };
  for (const Case &c : cases) {
    Scratch s;
    make_dictionary(s, base_words);
    for (auto &p : c.present) s.write(p, "previous");
    s.write("w.txt", "newword");
    std::string dict = s.read("lx51en.mor");
    RunResult r = run_wordmend(s, {"-a"}, c.input + (c.input.find("w.txt") == std::string::npos ? "w.txt\r" : ""));
    EXPECT_EQ(r.status, 0) << c.what << r.out;
    EXPECT_TRUE(contains(r.out, c.expect)) << c.what << "\n" << r.out;
    EXPECT_EQ(s.read(c.written), dict) << c.what;
    for (auto &p : c.present)
      if (p != c.written) {
        EXPECT_EQ(s.read(p), "previous") << c.what;
      }
    EXPECT_TRUE(contains(list_dictionary(s), "newword\t1\tuser")) << c.what;
  }
}

TEST(Backup, MissingDictionaryMakesNoBackup) {
  Scratch s;
  RunResult r = run_wordmend(s, {"-a"}, "");
  EXPECT_EQ(r.status, 231);
  EXPECT_TRUE(contains(r.out, fatal_frame("Can't find dictionary. Be sure your system is properly set up.")));
  EXPECT_FALSE(s.exists("back.ms"));
}

TEST(Header, AuxRecordsUpTo600AreCopied) {
  Scratch s;
  make_dictionary(s, base_words, {"-n", "600", "-w", "4660", "-b", "86"});
  s.write("w.txt", "newword");
  std::string before = s.read("lx51en.mor");
  RunResult r = run_wordmend(s, {"-n", "-a"}, "w.txt\r");
  EXPECT_EQ(r.status, 0) << r.out;
  std::string after = s.read("lx51en.mor");
  EXPECT_EQ(after.substr(30, 12 * 600), before.substr(30, 12 * 600));
  EXPECT_EQ(after.substr(22, 2), before.substr(22, 2));  // header word 22
  EXPECT_EQ(after[26], before[26]);
  EXPECT_EQ(header_field(s, "aux records"), 600);
  EXPECT_TRUE(dictionary_ok(s));

  // One more record than the table holds: the run stops before anything.
  std::string n601 = before;
  n601[28] = static_cast<char>(601 & 0xFF);
  n601[29] = static_cast<char>(601 >> 8);
  n601.insert(30 + 12 * 600, std::string(12, '\0'));
  s.write("lx51en.mor", n601);
  r = run_wordmend(s, {"-n", "-a"}, "w.txt\r");
  EXPECT_EQ(r.status, 231);
  EXPECT_TRUE(contains(r.out, fatal_frame("Wordmend is not in sync with LXV.  Be sure your system is properly set up.")));
  EXPECT_EQ(s.read("lx51en.mor"), n601);
  EXPECT_FALSE(s.exists("MASTER.TMP"));
}

TEST(Header, LayoutMarkOneIsRefused) {
  Scratch s;
  make_dictionary(s, base_words, {"-m", "1"});
  std::string before = s.read("lx51en.mor");
  for (const char *mode : {"-a", "-e"}) {
    RunResult r = run_wordmend(s, {"-n", mode}, "w.txt\r");
    EXPECT_EQ(r.status, 231);
    EXPECT_TRUE(contains(r.out, fatal_frame("Can't find dictionary. Be sure your system is properly set up.")));
  }
  EXPECT_EQ(s.read("lx51en.mor"), before);
  EXPECT_FALSE(s.exists("lx51en.usr"));
}

// A store of two pool blocks holds 50 five-letter words (40 bytes a node):
// the 51st of 60 words flushes once.  The result is the run without a
// flush, with the update count one higher.
TEST(Flush, SmallStoreGivesTheSameWords) {
  std::string list;
  for (int i = 0; i < 60; i++) {
    std::string w = "q";
    for (int k = 0, v = i * 7919; k < 4; k++, v /= 26) w.push_back(static_cast<char>('a' + v % 26));
    list += w + " ";
  }
  Scratch plain, flushed;
  for (Scratch *s : {&plain, &flushed}) {
    make_dictionary(*s, base_words, {"-c", "3"});
    s->write("w.txt", list);
    s->write("lx51en.usr", "x");
  }
  RunResult a = run_wordmend(plain, {"-n", "-a"}, "w.txt\r");
  RunOptions small;
  small.env = {{"WORDMEND_STORE_BLOCKS", "2"}};
  RunResult b = run_wordmend(flushed, {"-n", "-a"}, "w.txt\r", small);
  EXPECT_EQ(a.status, 0);
  EXPECT_EQ(b.status, 0) << b.out;
  EXPECT_TRUE(contains(a.out, "60 words have been added"));
  EXPECT_TRUE(contains(b.out, "60 words have been added"));
  EXPECT_EQ(list_dictionary(flushed), list_dictionary(plain));
  EXPECT_EQ(header_field(plain, "update count"), 4);
  EXPECT_EQ(header_field(flushed, "update count"), 5);
  EXPECT_TRUE(dictionary_ok(flushed));
  EXPECT_FALSE(flushed.exists("lx51en.usr"));
  EXPECT_FALSE(flushed.exists("MASTER.TMP"));
}

TEST(Flush, StoreThatHoldsNothingStops) {
  Scratch s;
  make_dictionary(s, base_words);
  s.write("w.txt", "newword");
  std::string before = s.read("lx51en.mor");
  RunOptions none;
  none.env = {{"WORDMEND_STORE_BLOCKS", "0"}};
  RunResult r = run_wordmend(s, {"-n", "-a"}, "w.txt\r", none);
  EXPECT_EQ(r.status, 231);
  EXPECT_TRUE(contains(r.out, fatal_frame("Please shorten your word list and start over.")));
  EXPECT_EQ(s.read("lx51en.mor"), before);
  EXPECT_FALSE(s.exists("MASTER.TMP"));
}

}  // namespace
