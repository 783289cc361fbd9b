// Fuzz target: the ASCII rule file reader of "Merge ASCII rules" with the
// rule language checks it hands every rule to.  The input is a rule file:
// each line goes through read_ascii_line into the edit slot; each rule read
// is validated as the merge validates it (validate_pattern and
// validate_advice, silently); and every word of the line is also checked as
// an at-token with check_at_token.
//
// Promises checked: a rule read fits the edit buffers and carries the
// user-added mark, a line read whole or reported is at most 510 characters;
// a pattern that passes validation is normalised (single spaces, 1 to 15
// tokens below 99 characters, no capitals outside at-tokens, at most 299
// characters, every at-token well formed) and validates again to itself; a
// validated advice has no reserved character.
#include <cctype>

#include "fuzz_support.h"
#include "session/session.h"

namespace {

// A validated pattern, checked for the form it promises.
void check_normalised(const char *p) {
  std::string_view s(p);
  FUZZ_CHECK(!s.empty() && s.size() <= kMaxPattern);
  FUZZ_CHECK(s.front() != ' ' && s.back() != ' ' && s.find("  ") == std::string_view::npos);
  int tokens = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t sp = std::min(s.find(' ', i), s.size());
    std::string tok(s.substr(i, sp - i));
    FUZZ_CHECK(!tok.empty() && tok.size() < 99);
    if (tok[0] == '@')
      FUZZ_CHECK(check_at_token(tok.c_str()) == 1);
    else
      for (char c : tok) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    ++tokens;
    i = sp + 1;
  }
  FUZZ_CHECK(tokens >= 1 && tokens <= kMaxTokens);
}

void check_rule_read(const RuleEntry &slot) {
  FUZZ_CHECK(slot.pattern == g_store.pattern_buf.data() && slot.advice == g_store.advice_buf.data());
  const std::size_t plen = std::strlen(slot.pattern), alen = std::strlen(slot.advice);
  FUZZ_CHECK(plen >= 1 && plen <= kMaxPattern && alen >= 1 && alen <= kMaxAdvice);
  FUZZ_CHECK(slot.flags & FLAG_USER);
  FUZZ_CHECK((slot.flags & FLAG_LEVELS) && (slot.flags & FLAG_MARKS));

  // The merge's checks, in its order, without the screen.
  char *pattern = g_store.pattern_buf.data();
  if (validate_pattern(pattern, -1)) {
    check_normalised(pattern);
    std::string again(pattern);
    again.resize(kEditBufSize + again.size());
    FUZZ_CHECK(validate_pattern(again.data(), -1) == 1);
    FUZZ_CHECK(std::strcmp(again.c_str(), pattern) == 0);
    if (validate_advice(slot.advice, -1)) {
      FUZZ_CHECK(std::strpbrk(slot.advice, "<>[]") == nullptr);
    } else {
      FUZZ_CHECK(*validation_message(1) != 0);
    }
  } else {
    FUZZ_CHECK(*validation_message(1) != 0);
    // What failed is left trimmed and single-spaced, inside the buffer.
    FUZZ_CHECK(std::strlen(pattern) <= plen);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static RuleEntry slots[kStoreSlots];
  g_store.entries = slots;   // the edit slot lives in the table
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::FILE *f = fuzz::memory_stream(data, size);
  std::string shown;
  std::size_t lines = 0;
  for (;;) {
    RuleEntry &slot = rules_edit_slot();
    slot = RuleEntry{};
    int rc = read_ascii_line(f, slot, shown);
    if (rc < 0) break;
    FUZZ_CHECK(rc == 0 || rc == 1);
    FUZZ_CHECK(shown.size() <= 510 && shown.find('\r') == std::string::npos &&
               shown.find('\n') == std::string::npos);
    FUZZ_CHECK(++lines <= size);
    if (rc == 1) check_rule_read(slot);
  }
  FUZZ_CHECK(!std::ferror(f));
  std::fclose(f);

  // Every word of the input as an at-token (with its '@' where it has none).
  std::string text = fuzz::as_text(data, size);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = text.find_first_of(" \n", i);
    if (end == std::string::npos) end = text.size();
    std::string tok = text.substr(i, end - i);
    if (tok.empty() || tok[0] != '@') tok.insert(tok.begin(), '@');
    tok.resize(std::strlen(tok.c_str()));
    (void)check_at_token(tok.c_str());
    i = end + 1;
  }
  return 0;
}
