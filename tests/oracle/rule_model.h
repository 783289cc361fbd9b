// Small, slow models of rulesmith's rule formats and orders, written from
// their descriptions alone: the IBM 850 character classes, the work-file
// rule line, the sorter (both pattern rewritings, the signed order with its
// tie-breaks), the compiler (the whole dictionary file), the session's store
// order (unsigned), and the validation of patterns and at-tokens.  Nothing
// here includes a product header; the tests compare the two.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rule_model {

// ---------------------------------------------------------------------------
// Characters (IBM code page 850)
// ---------------------------------------------------------------------------

bool is_letter(std::uint8_t c);
bool is_lower(std::uint8_t c);
std::uint8_t fold_lower(std::uint8_t c);

// ---------------------------------------------------------------------------
// Rule lines
// ---------------------------------------------------------------------------

constexpr std::uint8_t kHidden = 0x08;

// One rule as a line carries it.
struct Rule {
  std::string pattern;       // tokens separated by spaces
  char cls = 'L';            // class character
  std::uint8_t flags = 0x77; // flag bits
  std::string advice;        // advice text
};

// Flag characters to bits, the defaults applied.
std::uint8_t flag_bits(std::string_view chars);
// Bits to flag characters in the writers' order.
std::string flag_chars(std::uint8_t flags);
// The plain body: pattern '\' class flags '\' advice.
std::string rule_body(const Rule &r);
// A work-file rule line: the body complemented, then a plain LF.
std::string work_rule_line(const Rule &r);
// A class line: TAB 'C' class '\' name LF.
std::string class_line(char cls, std::string_view name);

// ---------------------------------------------------------------------------
// The sorter
// ---------------------------------------------------------------------------

// The pattern rewritings of the "-u" and "-e" sorts.
std::string to_user_form(const std::string &pattern, std::uint8_t flags);
std::string to_engine_form(const std::string &pattern, std::uint8_t flags);

// The sort order of two rules exactly as its steps read (bytes signed):
// negative when a comes first, 0 when they compare equal.  It is not an
// order on every set of rules; see sort_rules for the one that is kept.
int part_order(const Rule &a, const Rule &b);

// What a sort writes: the class lines as copied, then the rule lines.
// Rule lines with the same tie number compare equal, and may stand in any
// order among themselves; lines with a lower number come first.
struct SortResult {
  std::string class_lines;            // the class lines, in input order
  std::vector<std::string> lines;     // each rule line, LF included
  std::vector<int> tie;               // the tie group of each line
};

// Sorts a work file as sort_work_file does.  Where the sort order is not
// transitive (a first token K with one-token and longer rules, and another
// first token that extends K by a byte below a space as a signed byte), the
// whole group of K is kept where its one-token rules belong, before the
// extending keys, as the sorter settled it.
SortResult sort_work(std::string_view option, std::string_view input);
// The rules of a work file as the sorter reads them (dropped lines left
// out), in input order.
std::vector<Rule> read_rules(std::string_view input);

// ---------------------------------------------------------------------------
// The compiler
// ---------------------------------------------------------------------------

// Compiles a sorted work file (engine form).  header holds the 246 bytes
// the compile starts from; notice is the notice text written at 48; tail is
// appended.  result receives 0, or 5 for a line the compile refuses; the
// file is returned only for 0.
std::string compile(std::string_view work, const std::array<std::uint8_t, 246> &header, std::string_view notice,
                    std::string_view tail, int *result);

// ---------------------------------------------------------------------------
// The session
// ---------------------------------------------------------------------------

// The store order (bytes unsigned): negative, 0 (a duplicate) or positive.
int store_order(const Rule &a, const Rule &b);
// Tokens in a pattern's rest (one leading space skipped).
int token_count(std::string_view text);

// validate_pattern: true when valid, and then text is the normalised
// pattern; false when invalid (text is then unspecified).
bool validate_pattern(std::string &text);
// check_at_token: the syntax of a token starting with '@'.
bool check_at_token(std::string_view token);

}  // namespace rule_model
