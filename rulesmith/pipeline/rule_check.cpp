// The rule checks: what a rule must be for the pipeline to carry it through
// the work files and the two pattern forms unchanged.
#include "pipeline/util.h"

#include <string_view>

bool is_class_char(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= '0' && u < '0' + kClassCount;
}

int check_rule(const RuleLine &r, std::vector<const char *> &problems) {
  std::size_t before = problems.size();
  auto add = [&problems](const char *what) { problems.push_back(what); };
  const std::string &pat = r.pattern;
  if (pat.empty()) {
    add("the pattern is empty");
    return 1;
  }
  if (pat.front() == ' ' || pat.back() == ' ' || pat.find("  ") != std::string::npos)
    add("tokens must be separated by single spaces");
  if (pat.size() > kMaxPattern) add("the pattern is longer than 299 bytes");
  if (r.advice.empty()) add("the advice is empty");
  if (r.advice.size() > kMaxAdvice) add("the advice is longer than 299 bytes");
  if (!is_class_char(r.cls)) add("the class character is outside '0' .. 0x7F");
  if (r.cls != '0' && r.advice == "X") add("the advice \"X\" is kept only for ignored phrases (class '0')");
  // Complemented, 0xF5 would be the line's LF and 0xFF a NUL.
  for (unsigned char c : format_rule_body(r))
    if (c == 0x00 || c == 0xF5 || c == 0xFF || c == '\r') {
      add("the rule holds a byte the work file cannot carry (NUL, CR, 0xF5 or 0xFF)");
      break;
    }
  // Complemented, 0xF6 is a TAB: the line would read as a class line.
  if (static_cast<unsigned char>(pat.front()) == 0xF6) add("a pattern may not start with the byte 0xF6");

  std::vector<std::string_view> toks;
  for (std::size_t i = 0; i <= pat.size();) {
    std::size_t sp = pat.find(' ', i);
    if (sp == std::string::npos) sp = pat.size();
    if (sp > i) toks.push_back(std::string_view(pat).substr(i, sp - i));
    i = sp + 1;
  }
  if (toks.size() > static_cast<std::size_t>(kMaxTokens)) add("more than 15 tokens");
  for (std::string_view t : toks)
    if (t.size() > kMaxToken) {
      add("a token is longer than 98 bytes");
      break;
    }
  // The editor's second-token rule; without it the two pattern forms do not
  // convert back and forth unchanged.
  if (!toks.empty() && !(toks[0][0] >= 'a' && toks[0][0] <= 'z')) {
    unsigned char c = toks.size() > 1 ? fold_lower(static_cast<unsigned char>(toks[1][0])) : 0;
    if (!(c >= 'a' && c <= 'z'))
      add("a rule whose first token does not start with 'a' to 'z' needs a second token that does");
  }
  return static_cast<int>(problems.size() - before);
}
