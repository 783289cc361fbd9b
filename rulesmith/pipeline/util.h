// Shared services of rulesmith: files opened with a sharing mode, the string
// pool, the IBM 850 character classes, little-endian readers, number and
// path formatting, and the one codec for the lines of the rule work files.
//
// Every other module of rulesmith builds on this one; it depends on nothing
// of theirs.  The message shown for a sharing conflict goes through a hook
// that the dialog layer installs, so this layer never touches the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Limits kept as behaviour
// ---------------------------------------------------------------------------

constexpr std::size_t kMaxPath = 99;          // longest path rulesmith handles
constexpr std::size_t kNumberBufSize = 34;    // format_number: 32 digits, sign, NUL
constexpr std::size_t kTemplateMax = 200;     // expand_template stops here

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

// The four sharing modes of the old file services.  Here they are advisory
// locks (flock) held while the file is open:
//   deny_read_write  exclusive lock
//   deny_write       shared lock for readers, exclusive for writers
//   deny_read        exclusive lock (flock has nothing narrower)
//   deny_none        no lock
enum class Share { deny_read_write, deny_write, deny_read, deny_none };

struct FileCloser {
  void operator()(std::FILE *f) const { if (f) std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens path with an fopen-style mode ("rb", "wb", "r+b", "ab", ...) under the
// sharing mode; returns null on any failure.  A "w" mode truncates only after
// the lock is held, so a refused open never damages the other holder's file.
// Outside network mode every sharing mode but deny_none becomes
// deny_read_write.  A sharing conflict in network mode is reported through
// the sharing hook with the file's path; every other failure is silent.
FilePtr open_shared(const char *path, const char *mode, Share sharing);

// The network flag, set once by the installation checks.
void set_network_mode(int on);
int network_mode();

// The message hook: two lines of text for a two-line message box.
using MessageHook = void (*)(const char *line1, const char *line2);
void set_message_hook(MessageHook hook);

// Access tests, 1/0.  A file without any write permission bit counts as
// read-only for everyone, root included, as the read-only attribute did.
int file_exists(const char *path);
int file_readable(const char *path);
int file_writable(const char *path);

// Replacing a file: the new contents go to a file beside target (target
// plus ".new", locked while it is written) that is renamed over target only
// when every write, the flush, the fsync and the close succeeded.  Until
// then target is as it was; a read-only target (see file_writable) is
// refused as the old file services refused it.
//
// A sync costs more than the rest of a replacement, so each caller says
// how much it needs.  A dictionary syncs its contents before the rename and
// the folder after it, so after a crash it is whole, and new once the
// program has said it is done.  ruletool's text files are as durable as any
// ordinary output.

// How far a commit goes: on_disk syncs the file, then the folder with its
// rename; contents syncs the file only; cached syncs nothing.
enum class Durability { on_disk, contents, cached };

// Opens a new file beside target for writing ("wb"); tmp_path receives its name.  Null on failure.
FilePtr replace_open(const std::string &target, std::string &tmp_path);
// Flushes, fsyncs and closes f, gives it the old target's mode, renames it over target and fsyncs the folder; false (target intact, tmp removed) on any failure.
bool replace_commit(FilePtr &f, const std::string &tmp_path, const std::string &target);
// The same with the syncs chosen: cached checks everything but syncs nothing.
bool replace_commit(FilePtr &f, const std::string &tmp_path, const std::string &target,
                    Durability durability);
// Closes f and removes tmp_path.
void replace_abandon(FilePtr &f, const std::string &tmp_path);
bool replace_file(const std::string &target, const std::string &data);   // built on the three
bool replace_file(const std::string &target, const std::string &data, Durability durability);

// Writes data as a new file at path (created or truncated, no lock, no
// sync): for scratch files that only this process reads.  False when any
// write, the flush or the close failed.
bool write_scratch_file(const std::string &path, std::string_view data);

// The bytes of a whole file, mapped read-only where the system can, so a
// stage reads a megabyte of work file without copying it; otherwise read
// into memory.  The file must not shrink while mapped: its users map only
// work files they hold locked or keep in a folder of their own.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(const FileBytes &) = delete;
  FileBytes &operator=(const FileBytes &) = delete;
  ~FileBytes();
  // Takes the whole file open as f, whatever its position; false on a read error.
  bool load(std::FILE *f);
  // The file's bytes, valid while this object lives.
  std::string_view view() const { return map_ ? std::string_view(map_, size_) : std::string_view(copy_); }

 private:
  char *map_ = nullptr;   // the mapping, or null
  std::size_t size_ = 0;  // its length
  std::string copy_;      // the bytes when there is no mapping
};

// Deletes a file unless another program holds it open under a lock: the old
// file services refused to delete a file in use, and a second rulesmith
// must not remove the first one's work files.  A missing file is no error.
void remove_file(const std::string &path);

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Reserves room for n bytes in s and makes the pages of that room present
// at once: one system call instead of a page fault per page.  The faults on
// a buffer of a megabyte cost a pipeline stage more than its work on the
// bytes.  Only a hint: where the system cannot do it, the pages come as
// they are used.
void reserve_prefaulted(std::string &s, std::size_t n);
// The same for the n bytes at p (a vector's reserved room, say).
void prefault(const void *p, std::size_t n);

// Copies of texts in blocks that never move, so views of them stay valid
// as more are added; a block holds some hundreds of patterns.  Unlike the
// string pool it belongs to the one stage that made it.
class TextArena {
 public:
  // A copy of s.
  std::string_view keep(std::string_view s);
  // A copy of s complemented (the plain bytes of stored ones).
  std::string_view keep_complemented(std::string_view s);

 private:
  char *room(std::size_t n);
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;   // bytes used in the last block
  std::size_t size_ = 0;   // size of the last block
};

// ---------------------------------------------------------------------------
// String pool: up to 256 blocks of 16128 bytes, released as a whole
// ---------------------------------------------------------------------------

// 256 blocks (4 MB): a full rule store (3499 rules with 299-byte pattern
// and advice, and the class names) needs about 140 with the ends of blocks
// left over, so nothing the pipeline accepts is refused for want of room.
constexpr int kPoolBlocks = 256;
constexpr std::size_t kPoolBlockSize = 0x3F00;

// Returns size bytes from the pool, or null when the pool (or the heap) is
// exhausted; the pool is then left as it was.
char *pool_alloc(std::size_t size);
// Copies s (NUL-terminated) into the pool; null when it does not fit.
char *pool_strdup(std::string_view s);
// Frees every block and empties the pool.
void pool_release_all();
// Number of blocks in use (for tests and diagnostics).
int pool_blocks_in_use();

// ---------------------------------------------------------------------------
// Characters, IBM code page 850
// ---------------------------------------------------------------------------

int is_letter(unsigned char c);
int is_lower(unsigned char c);
unsigned char fold_lower(unsigned char c);

// ---------------------------------------------------------------------------
// Numbers and text
// ---------------------------------------------------------------------------

// Little-endian readers; a missing byte reads as 0 (the stream's EOF flag
// tells the caller).
std::uint16_t read_u16_le(std::FILE *f);
std::uint32_t read_u32_le(std::FILE *f);

// Writes value in base |radix| (2..16) into buf (at least kNumberBufSize
// bytes), NUL-terminated, and returns the length.  A positive radix formats
// the value as unsigned, a negative one as signed.  Returns 0 and writes ""
// for a radix outside 2..16.
int format_number(std::int32_t value, char *buf, int radix);

// dst = a + b + c.  Returns false (dst cut to kMaxPath) when longer than
// kMaxPath characters.
bool build_path(std::string &dst, std::string_view a, std::string_view b,
                std::string_view c);

// Replaces the extension of path by ext (which includes its '.'), or appends
// ext when the last '.' is not after the last '/' or '\'.  Returns false
// (path unchanged) when the result would be longer than kMaxPath.
bool set_extension(std::string &path, std::string_view ext);

// Copies tmpl into a static buffer, each '@' replaced by a and each '#' by
// b, stopping after 200 characters.  The next call overwrites the result.
const char *expand_template(const char *tmpl, const char *a, const char *b);

// ---------------------------------------------------------------------------
// Rule work-file lines
// ---------------------------------------------------------------------------
//
// A work file is a sequence of LF-ended lines, class lines first:
//
//   class line   TAB 'C' class '\' name LF          plain bytes, name <= 127
//   rule line    ~(pattern '\' class flags '\' advice) LF
//
// The body of a rule line is stored complemented (each byte XOR 0xFF); only
// the LF is plain.  ASCII rule files use the same body uncomplemented.
// The class character is '0' + class number (0..79).  Flag characters:
//
//   '!' 0x08 hidden      ':' 0x80 user-added
//   '-' 0x10  '=' 0x20  '+' 0x40   the second set of marks
//   'i' 0x01  's' 0x02  'f' 0x04   Informal, Standard, Formal
//
// Readers default an empty i/s/f set to 0x07 and an empty -/=/+ set to
// 0x70 and ignore unknown characters; writers emit ! : - = + i s f.

constexpr std::uint8_t FLAG_INFORMAL = 0x01;
constexpr std::uint8_t FLAG_STANDARD = 0x02;
constexpr std::uint8_t FLAG_FORMAL = 0x04;
constexpr std::uint8_t FLAG_HIDDEN = 0x08;
constexpr std::uint8_t FLAG_MINUS = 0x10;
constexpr std::uint8_t FLAG_EQUAL = 0x20;
constexpr std::uint8_t FLAG_PLUS = 0x40;
constexpr std::uint8_t FLAG_USER = 0x80;
constexpr std::uint8_t FLAG_LEVELS = 0x07;
constexpr std::uint8_t FLAG_MARKS = 0x70;

constexpr std::size_t kMaxClassName = 127;
constexpr std::size_t kMaxToken = 98;
constexpr std::size_t kMaxPattern = 299;
constexpr std::size_t kMaxAdvice = 299;
constexpr int kMaxTokens = 15;
constexpr int kClassCount = 80;

// The 4-byte lead of a displacement marker token: '@' '<' '2' '"'.
constexpr std::string_view kMarkerLead = "@<2\"";

// One rule as the line carries it.
struct RuleLine {
  std::string pattern;   // tokens separated by single spaces
  char cls = '0';        // class character
  std::uint8_t flags = 0x77;
  std::string advice;
};

// One class line.
struct ClassLine {
  char cls = '0';        // class character
  std::string name;
};

enum class LineKind { rule, class_line, invalid };

// Flag characters to bits, with the defaults applied.
std::uint8_t parse_flags(std::string_view chars);
// Bits to flag characters in the canonical order.
std::string format_flags(std::uint8_t flags);

// Complements every byte of s in place.
void complement(std::string &s);
// Complements n bytes at p in place.
void complement(char *p, std::size_t n);

// Splits a plain rule body.  The pattern ends at the first '\'; the byte
// after it is the class (even a '\'); the flags run to the next '\'; the
// rest is the advice.  False when either separator is missing.
bool parse_rule_body(std::string_view body, RuleLine &out);

// The same split without copies: the parts as views into body, the flag
// characters as they stand (no defaults applied).
struct RuleBodyParts {
  std::string_view pattern;
  char cls = '0';
  std::string_view flags;
  std::string_view advice;
};
bool split_rule_body(std::string_view body, RuleBodyParts &out);
// The same split of a stored (complemented) rule line without its LF, read
// where it lies: pattern, flags and advice are views of the stored bytes,
// the class is its plain byte.  True exactly when split_rule_body of the
// complemented-back line is, with the same parts.
bool split_stored_rule(std::string_view stored, RuleBodyParts &out);
// The plain body of a rule line (no LF).
std::string format_rule_body(const RuleLine &r);

// Classifies and decodes one work-file line given without its LF.  A line
// that starts with a plain TAB 'C' is a class line; any other line is a rule
// line, complemented when `complemented` is true.
LineKind decode_work_line(std::string_view raw, bool complemented,
                          RuleLine &rule, ClassLine &cls);

// The stored bytes of a class line / rule line, LF included.  A class name
// is cut to 127 bytes and stops at an LF, CR or NUL; the line always ends in
// its own LF.
std::string encode_class_line(char cls, std::string_view name);
std::string encode_rule_line(const RuleLine &r, bool complemented);
// Appends the stored bytes of a rule line (LF included) to out, the same
// bytes encode_rule_line returns, without a string of its own per line.
void append_rule_line(std::string &out, const RuleLine &r, bool complemented);
void append_rule_line(std::string &out, std::string_view pattern, char cls, std::uint8_t flags,
                      std::string_view advice, bool complemented);
// The same stored line, complemented, from an advice still in its stored
// form (as split_stored_rule found it): copied as it is.
void append_stored_rule_line(std::string &out, std::string_view pattern, char cls, std::uint8_t flags,
                             std::string_view stored_advice);

// Reads one line up to LF (the LF is not stored).  Returns 1 for a line, 0
// at end of file, -1 for a read error, -2 for a line longer than max_len
// (the rest of that line is skipped, out holds its first max_len bytes).
// A last line without LF still counts as a line.
int read_work_line(std::FILE *f, std::string &out, std::size_t max_len = 4096);

// Writes a whole buffer; false on a short write.
bool write_all(std::FILE *f, std::string_view bytes);

// ---------------------------------------------------------------------------
// Rule checks
// ---------------------------------------------------------------------------

// True for a class character, '0' + class number (0x30 .. 0x7F).
bool is_class_char(char c);

// Checks one rule against what the pipeline can carry through the work
// files and convert between the pattern forms unchanged: single-spaced
// tokens (at most 15 of at most 98 bytes), pattern and advice of at most 299
// bytes, a class character, no byte that complementing would turn into a
// line end or a NUL, and a first token outside 'a'..'z' only before a
// second token starting with a letter that folds to 'a'..'z'.  Appends one
// fixed message per problem to problems, in this order, and returns how
// many it added (0 for a sound rule).
int check_rule(const RuleLine &r, std::vector<const char *> &problems);
