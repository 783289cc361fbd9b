// The word store sorts a store of plain words (what the word sources give)
// with a shortcut; one odd word sends the whole store down the general path.
// Both must give the same order.
#include <gtest/gtest.h>

#include <random>

#include "test_util.h"

namespace {

std::vector<std::string> sorted_texts() {
  std::vector<std::string> out;
  for (NewWordNode *n = sorted_words(); n; n = n->list_link)
    out.emplace_back(reinterpret_cast<const char *>(node_text(n)));
  return out;
}

void store_text(const std::string &s) {
  WordAttributes a;
  store_word(u8(s), static_cast<int>(s.size()), a);
}

TEST(SortPaths, PlainShortcutAndGeneralPathAgree) {
  // Words of 1 to 16 characters over a small alphabet, so that many share
  // eight or more characters and the shortcut's keys tie; every type code,
  // marked letters, "'", "-" and ".".
  std::mt19937 rng(11);
  std::vector<std::string> words;
  const std::string alphabet = "aab'-.";
  for (int i = 0; i < 4000; i++) {
    std::string text;
    int len = 1 + static_cast<int>(rng() % 16);
    text.push_back(static_cast<char>('a' + rng() % 3));
    while (static_cast<int>(text.size()) < len) text.push_back(alphabet[rng() % alphabet.size()]);
    int kind = static_cast<int>(rng() % 4);
    if (kind == 1) text[0] = static_cast<char>(text[0] - 32);                   // Initial
    if (kind == 2)
      for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);                // CAPS (or mixed)
    if (kind == 3)
      for (char &c : text)
        if (c >= 'a' && c <= 'z' && rng() % 2) c = static_cast<char>(c - 32);   // mIxEd
    words.push_back(stored(text));
  }

  set_store_capacity(DEFAULT_STORE_BLOCKS);
  clear_store();
  for (const std::string &w : words) store_text(w);
  sort_store();
  std::vector<std::string> plain = sorted_texts();
  long count = stored_word_count();
  clear_store();

  // The same words and one with a digit, which no word source gives.
  std::string odd = "ab3\x01";
  for (const std::string &w : words) store_text(w);
  store_text(odd);
  sort_store();
  std::vector<std::string> general = sorted_texts();
  EXPECT_EQ(stored_word_count(), count + 1);
  clear_store();

  auto at = std::find(general.begin(), general.end(), odd);
  ASSERT_NE(at, general.end());
  general.erase(at);
  ASSERT_EQ(plain.size(), general.size());
  EXPECT_TRUE(plain == general);
  EXPECT_GT(count, 2000);  // the duplicates dropped leave enough to sort
}

}  // namespace
