// A small, slow model of the spelling dictionary "lx51en.mor", written from
// the format's description alone: the stored and display forms of a word,
// dictionary order, the writer's symbol code, the entry and trailer layout,
// the blocks and their index, and the streaming rewrite that adds words.
// It shares no code with wordmend; tests compare the two byte for byte.
//
// Words are std::string in stored form: the characters, then the type code
// (1, 2, 4 or 8), no NUL.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace spell_model {

using Word = std::string;

// The 30-byte header fields a file carries (the fixed bytes are implied).
struct Header {
  std::uint8_t layout_mark = '0';   // byte 18
  std::uint8_t byte19 = 0;          // byte 19
  std::uint16_t update_count = 0;   // bytes 20-21
  std::uint16_t word22 = 0;         // bytes 22-23
  std::uint8_t byte26 = 0;          // byte 26
  std::uint8_t byte27 = 0;          // byte 27
};

// One 12-byte auxiliary record.
struct Aux {
  std::uint16_t a = 0, b = 0;   // two u16
  std::uint32_t c = 0, d = 0;   // two u32
};

// The trailer of a main entry, as nibbles and words.
struct Trailer {
  std::uint8_t n1 = 0, n2 = 0;            // the two uninterpreted nibbles
  std::uint8_t kind = 0;                  // payload kind k
  std::vector<std::uint8_t> payload;      // the payload nibbles (24, k or 2 of them)
  std::uint8_t flags = 7;                 // f
  std::vector<Word> related;              // related words (as many as f & 7 asks)
  std::vector<std::uint8_t> byte_list;    // the byte list, when f & 8
};

// A main entry: its word and its trailer.
struct Entry {
  Word word;        // stored form
  Trailer trailer;  // what follows the word
};

// A new word handed to the rewrite: stored form and attribute fields.
struct NewWord {
  Word word;                 // stored form
  std::uint16_t attr = 0;    // attribute word
  std::uint32_t ext1 = 0;    // first extension
  std::uint32_t ext2 = 0;    // second extension
};

// The 24 payload nibbles of a user-added entry's attribute record
// (attr, attr high 0, ext1, ext2, little-endian, high nibble first).
std::vector<std::uint8_t> attribute_nibbles(std::uint16_t attr, std::uint32_t ext1, std::uint32_t ext2);
// The trailer of a user-added entry with those attributes.
Trailer user_trailer(std::uint16_t attr, std::uint32_t ext1, std::uint32_t ext2);
// Number of related words the flags ask for.
int related_count(std::uint8_t flags);
// Number of payload nibbles for payload kind k.
int payload_length(std::uint8_t kind);

// Dictionary order and its case tie-break, exactly as described (the
// results are the described values, not only their signs).
int compare_words(const Word &a, const Word &b);
int compare_case(const Word &a, const Word &b);

// The stored form of a plain word, and the readable form of stored
// characters (hyphenation on).
Word stored_form(std::string_view text);
std::string display_form(const Word &stored);

// The nibbles the writer uses for one byte (the letter c and bytes without
// a code of their own go as the raw escape F F F h l).
std::vector<std::uint8_t> writer_code(std::uint8_t ch);
// The end marker's nibbles.
std::vector<std::uint8_t> end_marker_code();

// How a foreign dictionary may code its entries, within what the reader
// accepts: every choice here decodes to the same words.
struct Variation {
  bool on = false;           // vary at all
  std::uint64_t seed = 0;    // choices are drawn from this seed
};

// A whole dictionary file with these entries in this order.  Without a
// variation it is what a rewrite writes (header fields taken as given);
// with one, codes and prefix counts are chosen freely where the reader
// allows it.
std::string build_file(const Header &h, const std::vector<Aux> &aux, const std::vector<Entry> &entries,
                       const Variation &v = {});

// The file a rewrite makes from an old dictionary (its header, auxiliary
// records and entries) and the new words in the order the source gave them;
// added receives the number of words really written.
std::string rewrite(const Header &old, const std::vector<Aux> &aux, const std::vector<Entry> &old_entries,
                    const std::vector<NewWord> &new_words, long *added);

}  // namespace spell_model
