// wordmend: maintenance of the checker's main spelling dictionary "lx51en.mor".
//
// What this module offers (library wm_core; the program is main.cpp):
//   - the platform: console bytes, raw keys, terminating signals, and every
//     POSIX file call (platform.cpp, the only file that makes them);
//   - the console: the line editor with its Ctrl+C confirmation, the
//     fatal-error frame (console.cpp);
//   - the spelling dictionary format: byte order helpers, the symbol code and
//     the attribute record, stored and display forms of words, dictionary
//     order, the nibble reader (spellfmt.cpp, which opens with the file
//     layout);
//   - the streaming rewrite: word store, sort, merge pass (with its own
//     buffered reader that copies unchanged old entries), nibble writer,
//     block index, finishing and the flush (rewrite.cpp);
//   - the word sources: word lists, the learned-words file (read through a
//     buffer of their own), the extraction (sources.cpp);
//   - the dictionary backup (backup.cpp);
//   - the driver: command line, banner, menu (driver.cpp).
//
// All state is program-wide, one instance each, as the program runs one mode
// per process.  Results are small integers; unrecoverable errors end the
// program through fatal() with exit status 999.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Fixed names and limits
// ---------------------------------------------------------------------------

inline constexpr const char *DICT_NAME = "lx51en.mor";     // main spelling dictionary
inline constexpr const char *USER_NAME = "lx51en.usr";     // learned-words file
inline constexpr const char *HST_NAME = "lx51us.hst";      // checker companion, deleted by a rewrite
inline constexpr const char *BACKUP_NAME = "back.ms";      // default backup name
inline constexpr const char *WORK_NAME = "MASTER.TMP";     // the dictionary being written

inline constexpr int MAX_AUX = 600;          // auxiliary records held in memory
inline constexpr int MAX_BLOCKS = 2800;      // block index entries
inline constexpr int MAX_READ_CHARS = 62;    // longest word the reader accepts (+type code +NUL = 64)
inline constexpr int MAX_NEW_CHARS = 58;     // longest new word from a word source
inline constexpr int MAX_LIST_WORDS = 5000;  // words taken from one word list
inline constexpr int BLOCK_SIZE = 256;       // bytes per block of the word stream
inline constexpr int STREAM_START = 30;      // in-block offset of the first stream byte

// Exit status of every fatal stop (a shell sees 231).
inline constexpr int FATAL_STATUS = 999;

// Fatal messages (the text inside the error frame).
inline constexpr const char *MSG_NO_DICT = "Can't find dictionary. Be sure your system is properly set up.";
inline constexpr const char *MSG_NO_WORK = "Unable to create new file for dictionary.";
inline constexpr const char *MSG_BACKUP = "Unable to back up the dictionary.  Be sure your system is set up properly.";
inline constexpr const char *MSG_SYNC = "Wordmend is not in sync with LXV.  Be sure your system is properly set up.";
inline constexpr const char *MSG_READ_DICT = "Can't read dictionary. Be sure your system is properly set up.";
inline constexpr const char *MSG_SHORTEN = "Please shorten your word list and start over.";
inline constexpr const char *MSG_REOPEN = "FATAL error: can't reopen output dictionary.";
inline constexpr const char *MSG_FSEEK = "FATAL error: can't fseek output dictionary.\n";
inline constexpr const char *MSG_NO_LIST = "Can't open the word list file.  Be sure your system is properly set up.";
inline constexpr const char *MSG_NO_LEARNED = "Either no words have been learned or your system is not properly set up.";
inline constexpr const char *MSG_NO_USER = "Unable to create for user entries.";
inline constexpr const char *MSG_END_OF_INPUT = "Input ended while an answer was awaited.  Nothing has been changed.";

// ---------------------------------------------------------------------------
// Platform: console bytes, keys, signals and files (platform.cpp)
// ---------------------------------------------------------------------------

// Decides once whether console output is converted from code page 437 to
// UTF-8 (the locale's codeset after setlocale(LC_ALL, "")).
void con_init();
// Forces the conversion on or off (tests of the output layer).
void con_set_utf8(bool on);
// Writes bytes to stdout, converting code page 437 bytes.
void con_write(std::string_view bytes);
// Formats like printf and writes the text through con_write.
void con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Writes bytes that are all below 0x80 (the conversion would not change them).
void con_write_ascii(std::string_view bytes);
// Room for n bytes (at most 16 KiB) of ASCII progress text; what the
// caller puts there is written with con_progress_commit.  Progress text goes
// out before anything else is written to the console.
char *con_progress_room(size_t n);
// Adds the n bytes put at con_progress_room to the progress text.
void con_progress_commit(size_t n);
// Hands the progress text to stdout's buffer now.
void con_progress_push();
// Sends whatever stdout holds to the terminal, pipe or file.
void con_flush();
// Flushes the progress text: to a terminal at most every 40 ms, to a pipe
// or file only through the ordinary buffer.
void con_progress_flush();
// Converts code page 437 bytes to UTF-8 (bytes below 0x80 unchanged).
std::string cp437_to_utf8(std::string_view bytes);
// True when stdout is a terminal (asked once, then remembered).
bool stdout_is_terminal();

// One key byte without echo (raw terminal mode when stdin is a terminal);
// -1 at the end of input.
int get_key();
// Puts the terminal back as it was found (safe to call more than once).
void restore_terminal();
// Makes SIGTERM and SIGHUP end the run at once: an unfinished output file is
// removed, the terminal restored, and the status is 128 + the signal.
void catch_terminating_signals();

// How a shared file is opened; the lock stands for the DOS sharing mode.
enum class OpenMode { read, update, create, append };
enum class Share { exclusive, deny_write, none };
// Opens path with an advisory lock (non-blocking: a held lock is "denied
// access").  Files without any write permission bit count as read-only and
// refuse update, create and append.  create truncates only once the lock is
// held.  Returns nullptr on failure.
FILE *open_shared(const char *path, OpenMode mode, Share share);
// True when something of that name exists (an empty name never does).
bool file_exists(const char *path);
// True when path exists, is not a directory and may be read.
bool file_readable(const char *path);
// True when path exists and has no write permission bit.
bool file_read_only(const char *path);
// True when both names refer to one file (both must exist).
bool same_file(const char *a, const char *b);
// Size in bytes of the named file, or -1 when it cannot be had.
long file_size(const char *path);
// Size in bytes of an open file, or -1 when it cannot be had.
long open_file_size(FILE *f);
// Cuts or extends the named file to size bytes; false when that fails.
bool truncate_file(const char *path, long size);
// True when the file system of the current directory answers a free-space
// query (the figure itself is not used).
bool free_space_known();
// fflush + fsync + fclose, each checked; the FILE is gone afterwards.
bool close_synced(FILE *f);
// Flushes and closes f without the fsync; false when anything failed.
bool close_checked(FILE *f);

// ---------------------------------------------------------------------------
// Console input, Ctrl+C and fatal errors (console.cpp)
// ---------------------------------------------------------------------------

// Clears the terminal; a pipe or file receives nothing.
void clear_screen();
// Writes one code page 437 byte to the console.
void put_char(int c);
// The line editor: at most max characters, with echo, Backspace, Ctrl+U/X,
// Esc (take the next key literally) and Ctrl+C confirmation.  Enter is CR or
// LF.  The end of input stops the run (fatal, nothing changed).
void read_line(std::string &out, int max);
// read_line, then a-z raised to capitals (for one-letter answers).
void read_line_upper(std::string &out, int max);
// Prints the error frame and ends with status 999.
[[noreturn]] void fatal(const char *message);
// Every end of the program goes through here: removes an unfinished
// "MASTER.TMP", restores the terminal, exits.
[[noreturn]] void wm_exit(int status);

// ---------------------------------------------------------------------------
// Spelling dictionary format (spellfmt.cpp)
// ---------------------------------------------------------------------------

// A word in stored form: characters, type code (1..8), NUL.
using StoredWord = std::array<uint8_t, 64>;

struct SpellHeader {
  uint8_t layout_mark = '0';   // byte 18, must be '0'
  uint8_t byte19 = 0;          // read, written as 0
  uint16_t update_count = 0;   // one more per rewrite
  uint16_t word22 = 0;         // copied
  uint16_t block_count = 0;    // blocks written
  uint8_t byte26 = 0;          // copied
  uint8_t byte27 = 0;          // read, written as 0
  uint16_t aux_count = 0;      // auxiliary records N
};

// An auxiliary record; its meaning is unknown, a rewrite copies it unchanged.
struct AuxRecord {
  uint16_t a = 0;  // first u16
  uint16_t b = 0;  // second u16
  uint32_t c = 0;  // first u32
  uint32_t d = 0;  // second u32
};

struct WordAttributes {
  uint16_t attr = 0;       // attribute word
  uint16_t attr_high = 0;  // 0 in the dictionary; sign extension in lx51en.usr
  uint32_t ext1 = 0;       // first attribute extension
  uint32_t ext2 = 0;       // second attribute extension
};

// The record as it is stored (in an entry trailer with k = 0 and in a
// learned-words record): attr, attr high, ext1, ext2, little-endian.
inline constexpr int ATTR_BYTES = 12;
using AttrBytes = std::array<uint8_t, ATTR_BYTES>;
// The 12 stored bytes of an attribute record.
inline AttrBytes pack_attributes(const WordAttributes &a) {
  return {static_cast<uint8_t>(a.attr),       static_cast<uint8_t>(a.attr >> 8),
          static_cast<uint8_t>(a.attr_high),  static_cast<uint8_t>(a.attr_high >> 8),
          static_cast<uint8_t>(a.ext1),       static_cast<uint8_t>(a.ext1 >> 8),
          static_cast<uint8_t>(a.ext1 >> 16), static_cast<uint8_t>(a.ext1 >> 24),
          static_cast<uint8_t>(a.ext2),       static_cast<uint8_t>(a.ext2 >> 8),
          static_cast<uint8_t>(a.ext2 >> 16), static_cast<uint8_t>(a.ext2 >> 24)};
}
// The attribute record held in 12 stored bytes.
inline WordAttributes unpack_attributes(const uint8_t *b) {
  auto u32 = [b](int at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  WordAttributes a;
  a.attr = static_cast<uint16_t>(b[0] | b[1] << 8);
  a.attr_high = static_cast<uint16_t>(b[2] | b[3] << 8);
  a.ext1 = u32(4);
  a.ext2 = u32(8);
  return a;
}

struct BlockIndexEntry {
  uint16_t position = 0;                                // in-block offset * 8, +4 for a low nibble
  std::array<uint8_t, 5> key{'0', '0', '0', '0', '0'};  // first key bytes of the block's first word
};

// Type codes.
inline constexpr uint8_t TYPE_LOWER = 1, TYPE_INITIAL = 2, TYPE_CAPS = 4, TYPE_MIXED = 8;

// The nibble symbol code, the table at the top of spellfmt.cpp: the reader
// decodes with it and the writer's codes are built from it.
// SYMBOL_CODE[row][x] is the symbol whose last nibble is x, in the rows
// "x alone", "E x", "F x" and "F F x".
enum SymbolRow { ROW_ALONE, ROW_E, ROW_F, ROW_FF };
inline constexpr uint8_t SYM_END = 0x40;  // the end marker (a raw 0x40 is a byte)
inline constexpr uint8_t SYM_LEAD = 0;    // no symbol: the nibble leads to a longer code
inline constexpr uint8_t SYMBOL_CODE[4][16] = {
    {TYPE_LOWER, 'e', 's', 'r', 'a', 'n', 'i', 'o', 't', 'l', 'u', 'd', '_', '0', SYM_LEAD, SYM_LEAD},
    {'1', 'g', 'h', 'p', '2', 'm', 'y', '3', '4', 'b', '5', '6', 'f', '7', '8', 'c'},
    {'9', 'q', 'k', 'j', TYPE_CAPS, 'w', TYPE_MIXED, 0x80 | 't', 0x80 | 'o', TYPE_INITIAL, 'v', 'z',
     0x80 | 'i', 'x', 0x80 | 'e', SYM_LEAD},
    {0x80 | 'c', 0x80 | 'l', 0x80 | 's', 0x80 | 'a', 0x80 | 'z', 0x80 | 'k', 0x80 | 'j', 0x80 | 'q',
     0x80 | 'p', 0x80 | 'y', 0x80 | 'n', '\'', '-', 0x80 | 'x', SYM_END, SYM_LEAD},
};

// Byte order helpers over an open file: plain names little-endian, _be
// big-endian, _host the machine's own order.  Reads return false at end of
// file, writes false when the write fails.
bool read_u8(FILE *f, uint8_t &v);
bool read_u16(FILE *f, uint16_t &v);
bool read_u32(FILE *f, uint32_t &v);
bool read_u16_be(FILE *f, uint16_t &v);
bool read_u32_be(FILE *f, uint32_t &v);
bool read_u16_host(FILE *f, uint16_t &v);
bool read_u32_host(FILE *f, uint32_t &v);
bool write_u8(FILE *f, uint8_t v);
bool write_u16(FILE *f, uint16_t v);
bool write_u32(FILE *f, uint32_t v);
bool write_u16_be(FILE *f, uint16_t v);
bool write_u32_be(FILE *f, uint32_t v);
bool write_u16_host(FILE *f, uint16_t v);
bool write_u32_host(FILE *f, uint32_t v);
// True when the machine stores the most significant byte first.
bool host_is_big_endian();

// Number of characters of a stored word (the bytes before its type code).
inline int stored_length(const uint8_t *stored) {
  int n = 0;
  while (stored[n] > 8) n++;
  return n;
}
// Type code of a stored word.
inline uint8_t stored_type(const uint8_t *stored) { return stored[stored_length(stored)]; }
// Builds the stored form of a plain word; returns its number of characters,
// or -1 when it has more than MAX_READ_CHARS.
int make_stored_form(StoredWord &out, std::string_view text);
// Readable text of stored characters (without the type code).
std::string make_display_form(const uint8_t *chars, int type, bool hyphenate);
// Display form of a whole stored word.
std::string display_of(const uint8_t *stored);
// The display form of a whole stored word written into out, which must hold
// twice the word's characters; returns its length.  No NUL is written.
int display_into(char *out, const uint8_t *stored);
// Dictionary order: < 0 when a sorts first, 0 the same word.
int compare_words(const uint8_t *a, const uint8_t *b);
// compare_words, also telling at which bytes of a and b the result was
// decided: a word that shares more than *b_at leading bytes with b compares
// the same way.
int compare_words_at(const uint8_t *a, const uint8_t *b, int *a_at, int *b_at);
// Capital-before-lower tie break for type-8 words.
int compare_case(const uint8_t *a, const uint8_t *b);

// The input dictionary and its nibble reader (one instance).
struct DictReader {
  FILE *file = nullptr;      // open for update with an exclusive lock
  int pending = 0;           // 1 when the low nibble of byte is unread
  int byte = 0;              // the byte being read
  long offset = 0;           // file offset of the next byte to read
  StoredWord word{};         // current-word buffer
  int word_len = 0;          // characters in word
  int prefix = 0;            // prefix count of the last word read
  long entry_offset = 0;     // where the last main entry began (byte)
  bool entry_low = false;    // ... in its low nibble
  long damage_offset = -1;   // where damage was found, or -1
};
extern DictReader g_dict;
extern SpellHeader g_header;
extern std::array<AuxRecord, MAX_AUX> g_aux;

// Results of open_dictionary_raw.
inline constexpr int OPEN_OK = 1, OPEN_MISSING = -1, OPEN_LAYOUT = -4, OPEN_SYNC = -5;
// Opens and checks a dictionary; fills g_header and g_aux; positions at the
// first entry.  Never stops the program.
int open_dictionary_raw(const char *path);
// As above, but stops with the "not in sync" message when N > 600.
int open_dictionary(const char *path);
// Closes the input dictionary, if one is open (its lock goes with it).
void close_dictionary();

// Results of read_word.
inline constexpr int WORD_OK = 1, WORD_END = 0, WORD_EOF = -1, WORD_DAMAGED = -2;
// Next nibble (0..15), or -1 at end of file.
int read_nibble();
// The reader's state copied into locals for a decoding loop (so that it
// stays in registers across the stdio calls); put back with save().
struct NibbleSource {
  FILE *file = g_dict.file;       // the input dictionary
  int pending = g_dict.pending;   // 1 when the low nibble of byte is unread
  int byte = g_dict.byte;         // the byte being read
  long offset = g_dict.offset;    // file offset of the next byte to read
  // The next nibble (0..15), or -1 at end of file.
  int next() {
    if (pending) {
      pending = 0;
      return byte & 0x0F;
    }
    int c = getc_unlocked(file);
    if (c == EOF) return -1;
    offset++;
    byte = c;
    pending = 1;
    return c >> 4;
  }
  // Puts the state back into g_dict.
  void save() const {
    g_dict.pending = pending;
    g_dict.byte = byte;
    g_dict.offset = offset;
  }
};
// The same as read_nibble, inline, for the decoding and copying loops.
inline int read_nibble_fast() {
  if (g_dict.pending) {
    g_dict.pending = 0;
    return g_dict.byte & 0x0F;
  }
  int c = getc_unlocked(g_dict.file);
  if (c == EOF) return -1;
  g_dict.offset++;
  g_dict.byte = c;
  g_dict.pending = 1;
  return c >> 4;
}
// Decodes the next main entry's word into g_dict.word: WORD_OK, WORD_END at
// the end marker, or WORD_DAMAGED (g_dict.damage_offset says where).
int read_word();
// Prints the damaged-dictionary line, naming path and where the reader found
// the damage; it returns, and the caller decides how the run stops.
void report_damage(const char *path);

// Index key of the first main entry of a block; earlier entries (blocks
// 0..block-1) decide whether it becomes a continuation key.
std::array<uint8_t, 5> make_index_key(const uint8_t *stored, int block,
                                      const BlockIndexEntry *index);

// The trailer of the entry last read, as decoded by copy_trailer.
struct EntryTrailer {
  uint8_t n1 = 0, n2 = 0;                // two uninterpreted nibbles
  uint8_t kind = 0;                      // payload kind k
  std::array<uint8_t, 24> payload{};     // payload nibbles
  int payload_len = 0;                   // payload nibbles used
  uint8_t flags = 0;                     // f
  int related_count = 0;                 // related words that follow (0..2)
  std::array<StoredWord, 2> related{};   // related words (stored form)
  std::vector<uint8_t> byte_list;        // byte list, when f & 8
  WordAttributes attrs;                  // the payload when k == 0
};
extern EntryTrailer g_trailer;

// ---------------------------------------------------------------------------
// Dictionary rewrite (rewrite.cpp)
// ---------------------------------------------------------------------------

// A new word in the store; the text follows the node in its pool block.
struct NewWordNode {
  NewWordNode *bucket_link;  // next node of the same bucket
  NewWordNode *list_link;    // next node of the sorted list
  int32_t attr;              // attribute word, sign-extended
  uint32_t ext1;             // first attribute extension
  uint32_t ext2;             // second attribute extension
  uint8_t block_start;       // first node carved from a pool block
};
// The stored word that follows a node.
inline uint8_t *node_text(NewWordNode *n) { return reinterpret_cast<uint8_t *>(n + 1); }
inline const uint8_t *node_text(const NewWordNode *n) {
  return reinterpret_cast<const uint8_t *>(n + 1);
}

// Default number of 1000-byte pool blocks before the store is flushed.  A
// run may lower it with the environment variable WORDMEND_STORE_BLOCKS (read
// by the driver); tests use that or set_store_capacity().
inline constexpr long DEFAULT_STORE_BLOCKS = 2048;
// Sets how many pool blocks the store may take before it is flushed.
void set_store_capacity(long blocks);

// Empties the store: no words, no sorted list, every pool block freed.
void clear_store();
// Tells the store how many words, of how many characters in all, are
// coming at most: it makes room for them at once, and when they cannot fill
// it, it leaves their duplicates to the sort.
void store_expect(long words, long chars);
// Puts a new word (length = characters + type code) into its bucket in
// dictionary order, dropping duplicates and words the store cannot bucket.
// When the pool is full it first flushes the whole store: merges it into
// "MASTER.TMP", finishes that file, renames it over the dictionary and
// reopens both files; a word that fits no store at all stops the program.
void store_word(const uint8_t *stored, int length, const WordAttributes &attrs);
// Links every stored word into one list in dictionary order (sorted_words).
void sort_store();
// Head of the list sort_store made, or nullptr before it or for no words.
NewWordNode *sorted_words();
// Number of words in the store.
long stored_word_count();
// Frees every pool block; the words and the sorted list are gone with them.
void release_store();

// The output dictionary and its writer (one instance).
struct DictWriter {
  FILE *file = nullptr;         // the file being written, exclusively locked
  std::string path;             // its name
  bool unfinished = false;      // removed by wm_exit while set
  size_t staged = 0;            // stream bytes gathered, not yet handed to file
  int pending = 0;              // 4 when a high nibble waits
  uint8_t pending_byte = 0;     // that nibble, in the high half
  int in_block = 0;             // offset inside the current block
  int block_no = 0;             // current block
  bool new_block = false;       // a block began, its index entry not made
  std::array<BlockIndexEntry, MAX_BLOCKS> index{};  // one entry per block so far
  StoredWord prev{};            // last main word written
};
extern DictWriter g_out;
extern bool g_rewriting;   // copy_trailer copies only when set
extern long g_added;       // words really added (or extracted)

// Creates the output dictionary with its header space and the auxiliary
// records, and bumps the update count: 1, or 0 when the file cannot be
// opened; a failed write stops the program (MSG_NO_WORK) instead.
int create_output(const char *path, uint8_t layout_mark);
// Writes one nibble of the word stream (a byte goes out with every second).
void write_nibble(int n);
// Writes one byte of the word stream, ignoring any pending nibble.
void write_byte(uint8_t b);
// Writes the writer's code of one byte (c and bytes without a code go raw).
void write_symbol(uint8_t ch);
// Writes the end marker's three nibbles.
void write_end_marker();
// Writes a main entry's word (prefix count against the word before, the
// rest, the type code) and makes the index entry of a block begun here.
void write_word(const uint8_t *stored);
// Writes the trailer of a user-added entry: 0, 0, k = 0, the attribute bytes
// with attr high 0, f = 7.
void write_new_trailer(const WordAttributes &attrs);
// The same, from a stored node's attributes.
void write_new_trailer(const NewWordNode *node);
// Writes a trailer from its parts (used to create dictionaries from text).
void write_trailer(const EntryTrailer &t);
// Reads the trailer of the entry last read into g_trailer, copying it to the
// output while rewriting.  Returns the entry kind (f & 7) or WORD_DAMAGED.
int copy_trailer();
// Streams the old dictionary and the sorted store together into the output,
// showing each added word; damage or an empty dictionary stops the program.
void merge_pass();
// With on false, merge_pass reads every old entry with read_word and
// copy_trailer instead of its own buffer (for tests comparing the two).
void set_fast_reading(bool on);
// Ends the stream, writes the block index and then the header, syncs and
// checks the size of the file; any failure stops the program.
void finish_output(const char *path);
// Renames the finished output over the dictionary; false when that fails
// (both files are then as they were).
bool replace_dictionary(const char *work, const char *dict);
// The three lines of a failed replacement, then status 999 ("MASTER.TMP"
// is kept, the dictionary is as it was).
[[noreturn]] void replacement_failed();

// ---------------------------------------------------------------------------
// Word sources and the learned-words file (sources.cpp)
// ---------------------------------------------------------------------------

// Sets attr from the ending of an all-lower-case stored word.
void suffix_attributes(const uint8_t *stored, int last, WordAttributes &attrs);
// Attributes of an accepted word-list word.
WordAttributes list_word_attributes(const uint8_t *stored);
// Next accepted word of a word list: length + 1, or -1 at the end.
int next_list_word(FILE *f, StoredWord &stored, WordAttributes &attrs);
// Next accepted learned-words record: length + 1 (1 for a rejected record
// that the caller skips), or -1 at the end.  *truncated is set when the file
// ends inside a record.
int next_learned_word(FILE *f, StoredWord &stored, WordAttributes &attrs, bool *truncated);
// A word source read through a 32 KiB buffer of its own: the same words,
// found by the same rules, as next_list_word and next_learned_word give.
struct SourceReader {
  static constexpr size_t CAPACITY = 1 << 15;  // bytes the buffer holds
  FILE *file;                 // the source, read on from where it stands
  std::unique_ptr<uint8_t[]> buf;  // the bytes read
  size_t pos = 0;             // the next byte to look at
  size_t len = 0;             // bytes in buf
  bool eof = false;           // the file has no more bytes
  explicit SourceReader(FILE *f);
  // next_list_word, from the buffer.
  int next_list(StoredWord &stored, WordAttributes &attrs);
  // next_learned_word, from the buffer.
  int next_learned(StoredWord &stored, WordAttributes &attrs, bool *truncated);
  // Reads more, first moving the bytes from keep on to the front (keep and
  // pos follow them); false when nothing more came.
  bool more(size_t &keep);
  // Finds the end of the token (or learned word) that begins at from: a
  // separator (the NUL), or the end of the file; pos is left there, *count
  // is its length, and the result is where its bytes now begin (only a
  // count is kept of a token too long to be a word).
  size_t until(size_t from, bool learned, size_t *count);
};
// Asks for a word list until a readable one is named, and stores its words
// (at most MAX_LIST_WORDS); a list that cannot be opened stops the program.
void read_word_list();
// Stores the words of "lx51en.usr"; a missing file stops the program.
void read_learned_words();
// Appends every user-added word of the dictionary to "lx51en.usr"; on
// damage or a write failure the file is cut back and the program stops.
void extract_user_words();
// Appends one learned-words record; false on a write failure.
bool write_learned_record(FILE *f, std::string_view text, uint8_t type, const WordAttributes &a);

// ---------------------------------------------------------------------------
// Backup (backup.cpp) and driver (driver.cpp)
// ---------------------------------------------------------------------------

extern int g_add_flag, g_merge_flag;  // -1 not chosen; see the driver
extern std::string g_backup_name;     // at most 14 characters
// Backs the dictionary up in the add and merge modes; a failure stops the
// program, a missing dictionary is left for the driver to report.
void backup_step();
// Copies the dictionary to g_backup_name, asking before an existing file is
// overwritten: 0 done, 1 failed (its message printed).
int copy_to_backup();

// The whole program: one run of one mode; it ends through wm_exit.
int wordmend_main(int argc, char **argv);
