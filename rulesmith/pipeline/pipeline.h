// The rulesmith driver and its pipeline stages: the compiled rule
// dictionary, the work-file builder, the sorter and the compiler.
//
// THE COMPILED RULE DICTIONARY
//
// The grammar checker's rule file ("lx51us.rul", "lx51uk.rul").  rulesmith
// never edits it in place: the builder turns it into a rule work file, the
// sorter puts the work file into user form for the session and back into
// engine form, and the compiler writes a complete new dictionary from it.
// All numbers are unsigned, 16-bit (u16) or 32-bit (u32), in the byte order
// of the machine that wrote the file; the signature says which ("i86"
// little-endian, "m68" big-endian).  Readers use their own byte order.  All
// offsets count bytes from the start of the file.
//
// The file, section by section:
//
//   OFFSET                    SIZE          DESCRIPTION
//   0                         246           DictHeader (below)
//   246                       2             two zero bytes
//   248                       variable      class names: one line (name, LF)
//                                           per class of the work file
//   advice_offset             variable      advice texts: one line (text, LF)
//                                           per rule record, in record order
//   (after the last advice)   1             one NUL byte
//   pool_offset               P + 10        token pool, then 10 pad bytes
//   class_table_offset        320           80 u32: offset of the name line
//                                           of class k, 0 when undefined
//   first_byte_index_offset   512           256 u16 over table B (below)
//   table_a_offset            4 (NA + 2)    KeyEntry slots 0 .. NA + 1
//   table_b_offset            4 (NB + 2)    KeyEntry slots 0 .. NB + 1
//   records_offset            10 (R + 3)    DictRuleRecord slots 0 .. R + 2
//   token_index_offset        2 (T + 2)     u16 slots 0 .. T + 1
//   tail_offset               to EOF        opaque tail, carried unchanged
//
// Each section starts where the one before it ends, from the pool on.
//
// DictHeader (246 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       16    reserved, carried over from the dictionary read at start
//   16      32    signature "LXV:V5.10:QLN:std:i86:ANSI:", NUL-terminated;
//                 the bytes after the NUL are carried over
//   48      144   notice text, NUL-terminated; bytes after the NUL carried
//   192     2     revision, +1 at every compile (65535 wraps to 0)
//   194     2     pool_last: pool size P minus one
//   196     2     plain_start: pool offset of the first plain token
//   198     2     NA: groups in table A (plain keys)
//   200     2     NB: groups in table B (marked keys)
//   202     2     R: rule records
//   204     2     T: used token-index slots
//   206     4     class_names_offset, always 248
//   210     4     advice_offset
//   214     4     pool_offset
//   218     4     class_table_offset
//   222     4     first_byte_index_offset
//   226     4     table_a_offset
//   230     4     table_b_offset
//   234     4     records_offset
//   238     4     token_index_offset
//   242     4     tail_offset
//
// Tokens.  A token is a run of pattern bytes between spaces.  It is plain
// when every byte is a letter (is_letter, IBM 850), marked otherwise.  The
// pool holds a space at offset 0, then every distinct marked token in
// ascending strcmp order, then (from plain_start) every distinct plain token
// in that order, each ended by a NUL.  A token is referred to everywhere by
// its pool offset (>= 1).  P is at most 32000.
//
// Groups.  Consecutive rules with the same first token (the key) form a
// group.  Groups with a plain key are listed in table A, with a marked key in
// table B, in work-file order; slot 0 and the last slot of each table are
// reserved.
//
//   KeyEntry (4 bytes)
//   OFFSET  SIZE  DESCRIPTION
//   0       2     key: pool offset of the group's first token
//   2       2     first: record index of the group's first rule
//
//   DictRuleRecord (10 bytes), slots 1 .. R used; slot 0, R+1, R+2 reserved
//   OFFSET  SIZE  DESCRIPTION
//   0       2     more_tokens: token-index slot of the second token, 0 for a
//                 rule of one token
//   2       4     advice: file offset of the rule's advice line
//   6       1     count: signed, tokens of the pattern (1..16); negative for
//                 the last record of its group
//   7       1     class character ('0' + class number)
//   8       1     flags (i 0x01, s 0x02, f 0x04, ! 0x08, - 0x10, = 0x20,
//                 + 0x40, : 0x80)
//   9       1     reserved
//
// A rule of n tokens has its first token in its group's key and tokens
// 2 .. n in the token-index slots more_tokens .. more_tokens + n - 2.  The
// token index holds, rule after rule, those pool offsets; slot 0 is 0.
//
// First-byte index: entry c (1..254) is the smallest table-B slot whose key
// starts with byte c, or, when none does, entry c + 1; entry 255 is NB and
// entry 0 is 0.
//
// Texts are plain bytes (not complemented as in the work file), each ended
// by one LF, with no LF, CR or NUL inside.  The tail is not ours: the builder
// saves it to the side file and the compiler appends it again.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pipeline/util.h"

// ---------------------------------------------------------------------------
// Driver
// ---------------------------------------------------------------------------

// Exit status of every ending but a successful one ("Rulesmith done.").
constexpr int kExitFailure = 1;

// Entry point of the program; never returns (ends through exit_with_message).
int rulesmith_main(int argc, char **argv);

// Draws the start-up screen; the session shows it again while it saves.
void show_title_screen();
// Writes "Version 1.1" on the start-up screen.
void show_version_line();

// Restores the user's screen, leaves full-screen mode, writes CR LF, text,
// CR LF LF to the console and ends the process with status.
[[noreturn]] void exit_with_message(const char *text, int status);
// Two-line box "Rulesmith unable to continue:" / text, then ends with
// "Rulesmith aborting because of error." and a failure status.
[[noreturn]] void fatal_error(const char *text);

// ---------------------------------------------------------------------------
// Compiled rule dictionary
// ---------------------------------------------------------------------------

constexpr std::size_t kDictHeaderSize = 246;
constexpr std::uint32_t kClassNamesOffset = 248;   // header and its pad
constexpr std::size_t kKeyEntrySize = 4;
constexpr std::size_t kRuleRecordSize = 10;
constexpr std::size_t kClassTableSize = 4 * kClassCount;    // 320
constexpr std::size_t kFirstByteIndexSize = 2 * 256;        // 512
constexpr std::size_t kPoolPadding = 10;
constexpr std::size_t kMaxPoolSize = 32000;
constexpr int kMaxCompiledTokens = 16;   // tokens per rule the tables hold

// The header, field by field (offsets in the table above).
struct DictHeader {
  std::array<std::uint8_t, 16> reserved{};   // carried over, not interpreted
  std::array<char, 32> signature{};          // byte-order signature, NUL-ended
  std::array<char, 144> notice{};            // notice text, NUL-ended
  std::uint16_t revision = 0;                // +1 per compile
  std::uint16_t pool_last = 0;               // pool size - 1
  std::uint16_t plain_start = 0;             // first plain token in the pool
  std::uint16_t na = 0;                      // groups in table A
  std::uint16_t nb = 0;                      // groups in table B
  std::uint16_t rules = 0;                   // R, rule records
  std::uint16_t tokens = 0;                  // T, used token-index slots
  std::uint32_t class_names_offset = 0;      // always 248
  std::uint32_t advice_offset = 0;           // first advice text
  std::uint32_t pool_offset = 0;             // token pool
  std::uint32_t class_table_offset = 0;      // 80 u32
  std::uint32_t first_byte_index_offset = 0; // 256 u16
  std::uint32_t table_a_offset = 0;          // plain-key groups
  std::uint32_t table_b_offset = 0;          // marked-key groups
  std::uint32_t records_offset = 0;          // rule records
  std::uint32_t token_index_offset = 0;      // second and later tokens
  std::uint32_t tail_offset = 0;             // opaque tail
};

// The header read by the builder and rewritten by the compiler; the driver
// runs both in one process so the compiler can start from it.  ruletool
// clears it to compile a dictionary from nothing.
extern DictHeader g_dict_header;

// The header's 246 stored bytes, in host byte order, and back.
void dict_header_encode(const DictHeader &h, std::uint8_t *bytes);
void dict_header_decode(const std::uint8_t *bytes, DictHeader &h);

// The signature this machine writes: "...:i86:..." or "...:m68:...".
const char *dict_host_signature();
// The notice text the compiler writes.
extern const char kDictNotice[];

// Checks a dictionary's structure more strictly than the builder needs: the
// exact section layout, the pool's order and classes, every reference, the
// groups, the first-byte index.  Returns 0 when sound; otherwise the
// builder's code for the damage (6, 7, 8 or 9, or 2 when the file cannot be
// read) and `problem` says what is wrong.  `summary` describes a sound file.
int dict_check(const char *dict_path, std::string &problem, std::string &summary);
// The same checks on a dictionary already open for reading (from its start).
int dict_check_stream(std::FILE *f, std::string &problem, std::string &summary);

// A rule record whose flag byte holds no formality level (i, s, f) or no
// mark (-, =, +).  The compiler never writes one, and every reader gives
// such a rule all three, so the rule would change at the next compile.
struct DictFlagProblem {
  std::uint16_t record = 0;   // record number, 1 .. R
  std::uint8_t flags = 0;     // the flag byte as stored
};

// Lists those records of the dictionary, in record order.  Returns 0, or
// dict_check's code when the file cannot be read or its sections do not fit
// it (problem says why).
int dict_flag_problems(const char *dict_path, std::vector<DictFlagProblem> &out, std::string &problem);

// ---------------------------------------------------------------------------
// Pipeline stages (0 is success, any other value a failure code)
// ---------------------------------------------------------------------------

// build_work_file results.
constexpr int kBuildNoDictionary = 2;   // dictionary cannot be opened
constexpr int kBuildNoWorkFile = 3;     // work file cannot be created/written
constexpr int kBuildBadHeader = 6;      // fewer than 246 header bytes
constexpr int kBuildBadClasses = 7;     // class table or a name unreadable
constexpr int kBuildBadTables = 8;      // a table unreadable or damaged
constexpr int kBuildBadAdvice = 9;      // an advice text unreadable
constexpr int kBuildNoSideFile = 10;    // tail side file cannot be written

// Reads the compiled dictionary and writes the work file (class lines in
// class-number order, then the rules of table A and table B, complemented)
// and the dictionary's tail to the side file.  Leaves the header in
// g_dict_header.  A damaged dictionary (references outside their sections,
// offsets past the end, impossible sizes, a count of 0) is refused with
// 7, 8 or 9; nothing is read outside the file.
int build_work_file(const char *dict_path, const char *work_path, const char *tail_path);

// sort_work_file results.
constexpr int kSortNoInput = 2;          // input cannot be opened
constexpr int kSortNoOutput = 3;         // output cannot be created/written
constexpr int kSortNoMemory = 4;         // too many rules, or a text too long
constexpr std::size_t kSortCapacity = 3500;   // rules one sort holds

// Sorts a work file.  option "-u" rewrites engine-form patterns into the
// user form, "-e" the other way; with any other second character the rules
// are written back unchanged and unsorted.  Class lines come first, in the
// order read.  Malformed rule lines, and rules of a class other than '0'
// whose advice is "X", are dropped.
int sort_work_file(const char *option, const char *in_path, const char *out_path);

// compile_rule_dictionary results.
constexpr int kCompileNoMemory = 1;      // no memory for the lists or pool
constexpr int kCompileNoWorkFile = 2;    // sorted work file cannot be opened
constexpr int kCompileNoDictionary = 3;  // new dictionary cannot be written
constexpr int kCompileBadInput = 5;      // a line, a list or the pool failed
constexpr int kCompileUnreadable = 6;    // the finished file failed the dictionary check
constexpr int kCompileNoSideFile = 8;    // tail side file cannot be opened

// Compiles the sorted work file (engine form) into the rule dictionary,
// starting from g_dict_header (revision + 1) and appending the side file.
// The new dictionary is written beside the old one and renamed over it only
// when complete and on disk; on any failure the old dictionary is intact.
int compile_rule_dictionary(const char *sorted_path, const char *dict_path,
                            const char *tail_path);

// ---------------------------------------------------------------------------
// Pattern forms and rule order (the sorter's rules, for its callers)
// ---------------------------------------------------------------------------

// The engine-form pattern of a user-form pattern, and back.  flags decides
// whether the rule is hidden ('!'), which the rewriting leaves alone.
std::string pattern_to_engine_form(const std::string &pattern, std::uint8_t flags);
std::string pattern_to_user_form(const std::string &pattern, std::uint8_t flags);

// The sorted order of two rules: negative when a comes before b, 0 when the
// two are the same rule.  The first token decides (bytes as signed values; a
// one-token pattern before a longer first token it begins, a longer pattern
// as if its first token ended in its space), then ignored phrases (class '0')
// before others, hidden before visible, more tokens before fewer, the rest
// of the pattern; class, flags and advice settle what is left, so the order
// does not depend on the order of the input.  It is one order on any set of
// rules but one where a first token has both one-token and longer rules and
// another first token extends it by a byte below a space; sort_work_file
// then keeps the group of the shorter key where its one-token rules belong.
int compare_rules(const RuleLine &a, const RuleLine &b);
