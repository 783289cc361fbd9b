// Validation of the rule language.  A pattern is cut into tokens the way the
// checker matches them, lower-cased and joined with single spaces; its
// at-tokens (the special tokens that start with '@') are checked against
// their small grammar; an advice is checked for the characters the checker
// reserves.  Nothing here touches the screen in mode < 0, so tools can share
// the same checks.
#include <cstring>
#include <string>

#include "session/session.h"

namespace {

// ---------------------------------------------------------------------------
// Reporting
// ---------------------------------------------------------------------------

// The message of the last failure, kept for callers without a screen.
std::string g_message1, g_message2;

// Keeps a failure's message and shows it as mode says: nothing (mode < 0),
// the message box (mode 0), or first the pattern as it was given and then
// the box (mode > 0).
void report(int mode, const char *pattern, const char *line1, const char *line2) {
  g_message1 = line1;
  g_message2 = line2;
  if (mode < 0) return;
  if (mode > 0 && pattern) {
    scr_print_at(14, 2, "~LPattern: ~N");
    panel_text(pattern, 14, 8, 0);
  }
  dlg_message(line1, line2);
}

// ---------------------------------------------------------------------------
// Tokens
// ---------------------------------------------------------------------------

constexpr std::size_t kTokenLimit = 99;      // a token must stay below this
constexpr int kTokenScan = kMaxTokens + 1;   // one more than allowed shows the excess

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// A character that continues an ordinary token (with the apostrophe, which
// continues one but never starts one).
bool is_word_char(unsigned char c) {
  return is_letter(c) || is_digit(c) || c == '.' || c == '-' || c == '*' || c == '_';
}

bool is_az(unsigned char c) { return c >= 'a' && c <= 'z'; }

// ---------------------------------------------------------------------------
// At-tokens
// ---------------------------------------------------------------------------

// The run of lower-case letters at p (national ones included): its length.
std::size_t lower_run(const unsigned char *p) {
  std::size_t n = 0;
  while (p[n] && is_lower(p[n])) ++n;
  return n;
}

// 1 when every letter of the run of n at p is one of allowed.
bool run_within(const unsigned char *p, std::size_t n, const char *allowed) {
  for (std::size_t i = 0; i < n; ++i)
    if (!std::strchr(allowed, p[i])) return false;
  return true;
}

// The list of codes after '|', '=', '^' or '_', up to the end or a '&'.
int check_codes(const unsigned char *p) {
  bool seen_simple = false;   // a one-letter code or an N: Q may follow
  bool seen_v = false;        // a V: W may follow
  while (*p && *p != '&') {
    unsigned char c = *p++;
    if (c == '!') {
      c = *p;
      if (c != 'W' && c != 'Q') return 0;
      ++p;
    }
    if (std::strchr("ACDEIJMOPSUX", c)) {
      seen_simple = true;
      continue;
    }
    const std::size_t n = lower_run(p);
    switch (c) {
      case 'N':
        if (!run_within(p, n, "copsu")) return 0;
        seen_simple = true;
        break;
      case 'V':
        if (!run_within(p, n, "bgrst")) return 0;
        seen_v = true;
        break;
      case 'Q':
        if (!seen_simple || n == 0 || !run_within(p, n, "abcdefghijklmnopqrstuvwxyz")) return 0;
        break;
      case 'W':
        if (!seen_v || n == 0 || !run_within(p, n, "bdhilost")) return 0;
        break;
      default:
        return 0;
    }
    p += n;
  }
  return 1;
}

}  // namespace

int check_at_token(const char *token) {
  if (!token || token[0] != '@') return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(token) + 1;

  // Prefix characters, in any order.
  for (;;) {
    const unsigned char c = *p;
    if (c == '~' || c == '!') {
      ++p;
    } else if (c == '*' || c == '+' || c == '{' || c == '}') {
      ++p;
      if (*p == 0) return 1;
    } else if (c == '<') {
      ++p;
      while (is_digit(*p) || *p == '-') ++p;
      if (*p == '>') return p[1] == 0 ? 1 : 0;
    } else {
      break;
    }
  }

  // One body character, then what it asks for.
  const unsigned char body = *p;
  if (body == 0) return 0;
  ++p;
  switch (body) {
    case '|':
    case '=':
    case '^':
    case '_':
      return check_codes(p);
    case '"': {
      const char *close = std::strchr(reinterpret_cast<const char *>(p), '"');
      return close && close != reinterpret_cast<const char *>(p) && close[1] == 0 ? 1 : 0;
    }
    case '#':
    case '$':
      return p[0] != 0 && p[1] == 0 ? 1 : 0;
    default:
      return is_digit(body) && *p == 0 ? 1 : 0;
  }
}

int validate_pattern(char *text, int mode) {
  if (!text) return 0;
  const std::string given(text);   // shown as typed in mode > 0

  std::size_t start = given.find_first_not_of(' ');
  if (start == std::string::npos) {
    report(mode, given.c_str(), "All blank rules are not allowed.", "");
    return 0;
  }

  // Trimmed and with single spaces, written back even when a later check
  // fails: the text only shrinks here, so the buffer always holds it.
  std::string tidy;
  for (std::size_t i = start; i < given.size(); ++i)
    if (given[i] != ' ' || given[i - 1] != ' ') tidy.push_back(given[i]);
  while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
  std::memcpy(text, tidy.c_str(), tidy.size() + 1);
  if (tidy.find('\\') != std::string::npos) {
    report(mode, given.c_str(), "Rules may not use the '\\' character.", "");
    return 0;
  }
  // Mend: complemented in the work file, a leading 0xF6 becomes a TAB, and
  // the sorter and the compiler take such a line for a class line, so the
  // rule would be lost at the next compile.
  if (static_cast<unsigned char>(tidy[0]) == 0xF6) {
    report(mode, given.c_str(), "Rules may not begin with the '\xF6' character.", "");
    return 0;
  }

  std::string tokens[kTokenScan];
  int count = 0;
  bool first_ok = false;   // the first token starts with 'a'..'z'
  const auto *s = reinterpret_cast<const unsigned char *>(tidy.c_str());
  std::size_t i = 0;
  while (s[i] && count < kTokenScan) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    std::string &tok = tokens[count];
    tok.push_back(static_cast<char>(s[i++]));
    const bool at = tok[0] == '@';
    if (at || is_word_char(s[i - 1])) {
      while (s[i] && s[i] != ' ') {
        const unsigned char c = s[i];
        if (!at && !is_word_char(c) && c != '\'') break;
        tok.push_back(static_cast<char>(c));
        ++i;
        if (tok.size() >= kTokenLimit) {
          report(mode, given.c_str(), "Each \"token\" in a rule must be less than",
                 "99 characters long. Please shorten.");
          return 0;
        }
        // A full stop after a letter closes an abbreviation: "mr." "smith".
        if (c == '.' && is_letter(static_cast<unsigned char>(tok[tok.size() - 2]))) break;
      }
    }
    if (!at)
      for (char &c : tok)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ++count;

    if (count == 1) first_ok = is_az(static_cast<unsigned char>(tok[0]));
    if (count == 2 && !first_ok && !is_az(fold_lower(static_cast<unsigned char>(tok[0])))) {
      report(mode, given.c_str(), "If first token of a rule doesn't begin with the letters",
             "'a' to 'z', then the second token MUST start with 'a' to 'z'.");
      return 0;
    }
    if (at && !check_at_token(tok.c_str())) {
      report(mode, given.c_str(), tok.c_str(), " is an invalid rule.");
      return 0;
    }
  }
  if (count == 1 && !first_ok) {
    report(mode, given.c_str(), "If first token of a rule doesn't begin with the letters",
           "'a' to 'z', then the second token MUST start with 'a' to 'z'.");
    return 0;
  }
  if (count == kTokenScan) {
    report(mode, given.c_str(), "Each rule may have at most 15 \"tokens.\"",
           "Please shorten the rule.");
    return 0;
  }

  std::string joined;
  for (int k = 0; k < count; ++k) {
    if (k) joined.push_back(' ');
    joined += tokens[k];
  }
  // Splitting off punctuation adds spaces; a result past the edit buffer
  // would overflow it and could not be stored in a rule line.
  if (joined.size() > kMaxPattern) {
    report(mode, given.c_str(), "Each rule must be less than 300", "characters long. Please shorten.");
    return 0;
  }
  std::memcpy(text, joined.c_str(), joined.size() + 1);
  return 1;
}

int validate_advice(const char *text, int mode) {
  const char *advice = text ? text : "";
  // The advice has no pattern to show, so mode > 0 reports as mode 0.
  if (std::strlen(advice) > kMaxAdvice) {
    report(mode, nullptr, "Invalid advice. Advice must be", "no longer than 299 characters.");
    return 0;
  }
  if (advice[0] == 0) {
    report(mode, nullptr, "Invalid advice.  Blank advice not allowed.", "");
    return 0;
  }
  if (std::strpbrk(advice, "<>[]")) {
    report(mode, nullptr, "Invalid advice. You may not use", "<,>,[, or ] in the advice.");
    return 0;
  }
  return 1;
}

const char *validation_message(int line) {
  return line == 1 ? g_message1.c_str() : g_message2.c_str();
}
