// A small C++ reader for the help-topic scan: a tokenizer that drops
// comments and preprocessor lines, bracket matching, function bodies with
// their parameters, struct fields, and the tracing of topic arguments.  It
// reads this project's sources, not C++ at large: what it cannot follow it
// reports (see topic_scan.h).
#include "topic_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

// ===========================================================================
// Tokens
// ===========================================================================

enum class Tk { Ident, Str, Num, Punct };

struct Token {
  Tk kind;            // what it is
  std::string text;   // identifier, punctuation, or the decoded string
  int line;           // 1-based source line
};

bool ident_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// Decodes the escapes of a string or character literal body.
std::string decode(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const char c = s[++i];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case 'x': {
        int v = 0, n = 0;
        while (i + 1 < s.size() && n < 2 && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          v = v * 16 + std::stoi(std::string(1, s[++i]), nullptr, 16);
          ++n;
        }
        out.push_back(static_cast<char>(v));
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0';
          for (int n = 0; n < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++n)
            v = v * 8 + (s[++i] - '0');
          out.push_back(static_cast<char>(v));
        } else {
          out.push_back(c);   // \" \' \\ \? and the rest stand for themselves
        }
    }
  }
  return out;
}

// Splits a file into tokens; adjacent string literals become one.
std::vector<Token> tokenize(const std::string &src) {
  std::vector<Token> out;
  int line = 1;
  bool line_start = true;
  const std::size_t n = src.size();
  std::size_t i = 0;
  auto push = [&](Tk k, std::string t) {
    if (k == Tk::Str && !out.empty() && out.back().kind == Tk::Str)
      out.back().text += t;
    else
      out.push_back({k, std::move(t), line});
    line_start = false;
  };
  while (i < n) {
    const char c = src[i];
    if (c == '\n') {
      ++line;
      ++i;
      line_start = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    if (c == '#' && line_start) {   // a preprocessor line, with its continuations
      while (i < n && src[i] != '\n') {
        if (src[i] == '\\' && i + 1 < n && src[i + 1] == '\n') {
          ++line;
          ++i;
        }
        ++i;
      }
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '/') {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      i += 2;
      while (i + 1 < n && !(src[i] == '*' && src[i + 1] == '/')) {
        if (src[i] == '\n') ++line;
        ++i;
      }
      i = std::min(n, i + 2);
      continue;
    }
    if (ident_start(c)) {
      std::size_t j = i;
      while (j < n && ident_char(src[j])) ++j;
      std::string word = src.substr(i, j - i);
      const bool prefix = word == "u8" || word == "L" || word == "u" || word == "U";
      const bool raw = word == "R" || word == "u8R" || word == "LR" || word == "uR" || word == "UR";
      if (raw && j < n && src[j] == '"') {   // R"delim( ... )delim"
        const std::size_t open = src.find('(', j);
        if (open == std::string::npos) break;
        const std::string close = ")" + src.substr(j + 1, open - j - 1) + "\"";
        const std::size_t end = src.find(close, open);
        const std::size_t stop = end == std::string::npos ? n : end;
        const std::string body = src.substr(open + 1, stop - open - 1);
        push(Tk::Str, body);
        line += static_cast<int>(std::count(body.begin(), body.end(), '\n'));
        i = end == std::string::npos ? n : end + close.size();
        continue;
      }
      if (prefix && j < n && (src[j] == '"' || src[j] == '\'')) {   // u8"..", L'x'
        i = j;
        continue;
      }
      push(Tk::Ident, std::move(word));
      i = j;
      continue;
    }
    if (c >= '0' && c <= '9') {
      std::size_t j = i;
      while (j < n && (ident_char(src[j]) || src[j] == '.' || src[j] == '\'')) ++j;
      push(Tk::Num, src.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < n && src[j] != c && src[j] != '\n') j += src[j] == '\\' ? 2 : 1;
      const std::string body = src.substr(i + 1, std::min(j, n) - i - 1);
      if (c == '"')
        push(Tk::Str, decode(body));
      else
        push(Tk::Num, body);   // a character literal counts as a number here
      i = std::min(n, j + 1);
      continue;
    }
    static const char *const kTwo[] = {"::", "->", "&&", "||", "==", "!=", "<=", ">=", "+=",
                                       "-=", "*=", "/=", "|=", "&=", "^=", "%=", "++", "--"};
    std::string p(1, c);
    for (const char *two : kTwo)
      if (i + 1 < n && c == two[0] && src[i + 1] == two[1]) p = two;
    push(Tk::Punct, p);
    i += p.size();
  }
  return out;
}

// ===========================================================================
// One file: tokens, brackets, functions
// ===========================================================================

// A function body and the names of its parameters.
struct Function {
  std::string name;                          // unqualified
  std::vector<std::string> params;           // parameter names, in order
  std::vector<std::pair<int, int>> param_at; // token range [from, to) of each parameter
  int body = 0, end = 0;                     // '{' and its '}'
};

struct File {
  std::string path;                 // for messages
  std::vector<Token> t;             // tokens
  std::vector<int> match;           // partner of each bracket, -1 otherwise
  std::vector<Function> functions;  // in order of their bodies
};

bool is(const File &f, int i, const char *text) {
  return i >= 0 && i < static_cast<int>(f.t.size()) && f.t[static_cast<std::size_t>(i)].text == text &&
         f.t[static_cast<std::size_t>(i)].kind != Tk::Str;
}
const Token &tok(const File &f, int i) { return f.t[static_cast<std::size_t>(i)]; }
int size(const File &f) { return static_cast<int>(f.t.size()); }
int partner(const File &f, int i) { return f.match[static_cast<std::size_t>(i)]; }

void match_brackets(File &f) {
  f.match.assign(f.t.size(), -1);
  std::vector<int> open;
  for (int i = 0; i < size(f); ++i) {
    if (tok(f, i).kind != Tk::Punct) continue;
    const std::string &s = tok(f, i).text;
    if (s == "(" || s == "[" || s == "{") {
      open.push_back(i);
    } else if (s == ")" || s == "]" || s == "}") {
      if (open.empty()) continue;
      const int o = open.back();
      open.pop_back();
      f.match[static_cast<std::size_t>(o)] = i;
      f.match[static_cast<std::size_t>(i)] = o;
    }
  }
}

bool opener(const File &f, int i) { return is(f, i, "(") || is(f, i, "[") || is(f, i, "{"); }

// Splits [from, to) at the commas outside brackets.  In declarations
// (angles set) the angle brackets of a template argument list count as
// brackets too; in expressions a '<' is a comparison.
std::vector<std::pair<int, int>> split_commas(const File &f, int from, int to,
                                              bool angles = false) {
  std::vector<std::pair<int, int>> parts;
  int start = from, angle = 0;
  for (int i = from; i < to; ++i) {
    if (opener(f, i) && partner(f, i) > i) {
      i = partner(f, i);
      continue;
    }
    if (angles && is(f, i, "<") && i > from && tok(f, i - 1).kind == Tk::Ident) ++angle;
    if (angles && is(f, i, ">") && angle > 0) --angle;
    if (is(f, i, ",") && angle == 0) {
      parts.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (start < to || !parts.empty()) parts.emplace_back(start, to);
  return parts;
}

// The last identifier of a declaration part, ignoring a default value and
// array bounds: the declared name.
std::string declared_name(const File &f, int from, int to) {
  std::string name;
  for (int i = from; i < to; ++i) {
    if (is(f, i, "=")) break;
    if (opener(f, i) && partner(f, i) > i) {
      if (is(f, i, "{")) break;
      i = partner(f, i);
      continue;
    }
    if (tok(f, i).kind == Tk::Ident) name = tok(f, i).text;
  }
  return name;
}

const std::set<std::string> &keywords() {
  static const std::set<std::string> k = {
      "if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
      "static_assert", "defined", "noexcept", "alignas", "new", "delete", "throw"};
  return k;
}

void find_functions(File &f) {
  for (int b = 0; b < size(f); ++b) {
    if (!is(f, b, "{") || partner(f, b) < 0) continue;
    int p = b - 1;
    while (p >= 0 && tok(f, p).kind == Tk::Ident &&
           (tok(f, p).text == "const" || tok(f, p).text == "noexcept" ||
            tok(f, p).text == "override" || tok(f, p).text == "final" ||
            tok(f, p).text == "mutable"))
      --p;
    if (!is(f, p, ")") || partner(f, p) < 1) continue;
    const int open = partner(f, p);
    const Token &name = tok(f, open - 1);
    if (name.kind != Tk::Ident || keywords().count(name.text)) continue;
    Function fn;
    fn.name = name.text;
    fn.body = b;
    fn.end = partner(f, b);
    if (open + 1 < p)
      for (auto [from, to] : split_commas(f, open + 1, p, true)) {
        fn.params.push_back(declared_name(f, from, to));
        fn.param_at.emplace_back(from, to);
      }
    f.functions.push_back(std::move(fn));
  }
}

// ===========================================================================
// The scan
// ===========================================================================

// A field of a struct: its name and the struct it holds, if any.
struct Field {
  std::string name;                     // the member's name
  std::vector<std::string> type_words;  // identifiers of its type
};

struct Struct {
  int file = 0;               // where it is defined
  std::vector<Field> fields;  // data members in declaration order
};

class Scanner {
 public:
  explicit Scanner(const std::vector<SourceFile> &sources) {
    for (const SourceFile &s : sources) {
      File f;
      f.path = s.path;
      f.t = tokenize(s.text);
      match_brackets(f);
      find_functions(f);
      files_.push_back(std::move(f));
    }
    for (int k = 0; k < static_cast<int>(files_.size()); ++k) find_structs(k);
    sinks_ = {{"help_show", {0, 1}}, {"dlg_help", {0, 1}},       {"help_topics", {0}},
              {"dlg_help_topics", {0}}, {"lb_pick", {6}},        {"lb_pick_buttons", {4}}};
  }

  TopicScan run() {
    // New wrappers turn up while arguments are traced; go on until no
    // further one does.
    for (std::size_t known = 0; known != sink_count();) {
      known = sink_count();
      for (int k = 0; k < static_cast<int>(files_.size()); ++k) scan_calls(k);
    }
    return result_;
  }

 private:
  std::vector<File> files_;
  std::map<std::string, Struct> structs_;
  std::map<std::string, std::set<int>> sinks_;   // function -> topic argument positions
  std::set<std::string> topic_seen_, unresolved_seen_;
  std::set<std::pair<std::string, std::string>> fields_done_;
  TopicScan result_;

  std::size_t sink_count() const {
    std::size_t n = 0;
    for (const auto &s : sinks_) n += s.second.size();
    return n;
  }

  // --- results -------------------------------------------------------------

  void topic(const std::string &name, int k, int i) {
    if (name.empty() || !topic_seen_.insert(name).second) return;
    result_.topics.push_back({name, where(k, i)});
  }
  std::string where(int k, int i) const {
    const File &f = files_[static_cast<std::size_t>(k)];
    return f.path + ":" + std::to_string(i < size(f) ? tok(f, i).line : 0);
  }
  std::string text_of(int k, int from, int to) const {
    const File &f = files_[static_cast<std::size_t>(k)];
    std::string s;
    for (int i = from; i < to; ++i) {
      if (!s.empty() && tok(f, i).kind == Tk::Ident && tok(f, i - 1).kind == Tk::Ident) s += ' ';
      s += tok(f, i).kind == Tk::Str ? "\"" + tok(f, i).text + "\"" : tok(f, i).text;
    }
    return s;
  }
  void unresolved(int k, int from, int to) {
    const std::string u = where(k, from) + ": " + text_of(k, from, to);
    if (unresolved_seen_.insert(u).second) result_.unresolved.push_back(u);
  }

  // --- structs ---------------------------------------------------------------

  void find_structs(int k) {
    const File &f = files_[static_cast<std::size_t>(k)];
    for (int i = 0; i + 2 < size(f); ++i) {
      if (!(is(f, i, "struct") || is(f, i, "class")) || tok(f, i + 1).kind != Tk::Ident) continue;
      if (is(f, i - 1, "enum")) continue;
      int b = i + 2;
      while (b < size(f) && !is(f, b, "{") && !is(f, b, ";") && !is(f, b, "(") && b < i + 8) ++b;
      if (!is(f, b, "{") || partner(f, b) < 0) continue;
      Struct s;
      s.file = k;
      parse_members(f, b + 1, partner(f, b), s);
      structs_.emplace(tok(f, i + 1).text, std::move(s));   // the first definition wins
    }
  }

  static void parse_members(const File &f, int from, int to, Struct &s) {
    int start = from;
    for (int i = from; i <= to; ++i) {
      if (i < to && opener(f, i) && partner(f, i) > i) {
        i = partner(f, i);
        continue;
      }
      if (i < to && !is(f, i, ";")) continue;
      int a = start;
      start = i + 1;
      while (a + 1 < i && tok(f, a + 1).text == ":" &&
             (is(f, a, "public") || is(f, a, "private") || is(f, a, "protected")))
        a += 2;
      if (a >= i) continue;
      const std::string &first = tok(f, a).text;
      if (first == "static" || first == "using" || first == "typedef" || first == "friend" ||
          first == "struct" || first == "class" || first == "enum" || first == "template")
        continue;
      // A '(' before any initializer makes it a member function.
      bool method = false;
      for (int j = a; j < i && !is(f, j, "=") && !is(f, j, "{"); ++j)
        if (is(f, j, "(")) method = true;
      if (method) continue;
      std::vector<std::string> type;
      bool first_decl = true;
      for (auto [d0, d1] : split_commas(f, a, i, true)) {
        const std::string name = declared_name(f, d0, d1);
        if (first_decl) {
          for (int j = d0; j < d1 && tok(f, j).text != name; ++j)
            if (tok(f, j).kind == Tk::Ident) type.push_back(tok(f, j).text);
          first_decl = false;
        }
        if (!name.empty()) s.fields.push_back({name, type});
      }
    }
  }

  // The struct named among words (the last one that is a struct).
  std::string struct_among(const std::vector<std::string> &words) const {
    std::string found;
    for (const std::string &w : words)
      if (structs_.count(w)) found = w;
    return found;
  }

  // --- where a token is --------------------------------------------------------

  // The innermost function body around token i, or null.
  const Function *function_at(int k, int i) const {
    const Function *best = nullptr;
    for (const Function &fn : files_[static_cast<std::size_t>(k)].functions)
      if (fn.body < i && i < fn.end && (!best || fn.body > best->body)) best = &fn;
    return best;
  }

  // The struct type of the variable name as declared around token i: a
  // parameter of the enclosing function, a declaration in its body, or one
  // at file level.
  std::string type_of(int k, int i, const std::string &name) const {
    const File &f = files_[static_cast<std::size_t>(k)];
    const Function *fn = function_at(k, i);
    if (fn)
      for (std::size_t p = 0; p < fn->params.size(); ++p)
        if (fn->params[p] == name) {
          std::vector<std::string> words;
          for (int j = fn->param_at[p].first; j < fn->param_at[p].second; ++j)
            if (tok(f, j).kind == Tk::Ident && tok(f, j).text != name) words.push_back(tok(f, j).text);
          return struct_among(words);
        }
    auto declared_in = [&](int from, int to) -> std::string {
      for (int j = from; j < to; ++j) {
        if (tok(f, j).kind != Tk::Ident || tok(f, j).text != name || j == 0) continue;
        if (!(is(f, j + 1, ";") || is(f, j + 1, "=") || is(f, j + 1, "{") || is(f, j + 1, "[") ||
              is(f, j + 1, "(") || is(f, j + 1, ",") || is(f, j + 1, ")")))
          continue;
        std::vector<std::string> words;
        for (int b = j - 1; b >= 0; --b) {
          if (is(f, b, ";") || is(f, b, "{") || is(f, b, "}") || is(f, b, "(") || is(f, b, ","))
            break;
          if (tok(f, b).kind == Tk::Ident) words.insert(words.begin(), tok(f, b).text);
        }
        const std::string s = struct_among(words);
        if (!s.empty()) return s;
      }
      return "";
    };
    if (fn) {
      const std::string s = declared_in(fn->body, fn->end);
      if (!s.empty()) return s;
    }
    return declared_in(0, size(f));
  }

  // A member chain root([..])*((.|->)field([..])*)+ spanning [from, to), as
  // the struct and field it ends in; false when it is not one or its types
  // cannot be followed.
  bool chain(int k, int from, int to, std::string &st, std::string &field) const {
    const File &f = files_[static_cast<std::size_t>(k)];
    if (from >= to || tok(f, from).kind != Tk::Ident) return false;
    std::vector<std::string> names;
    names.push_back(tok(f, from).text);
    int i = from + 1;
    auto skip_index = [&] {
      while (i < to && is(f, i, "[") && partner(f, i) > i && partner(f, i) < to) i = partner(f, i) + 1;
    };
    skip_index();
    while (i < to) {
      if (!(is(f, i, ".") || is(f, i, "->")) || i + 1 >= to || tok(f, i + 1).kind != Tk::Ident)
        return false;
      names.push_back(tok(f, i + 1).text);
      i += 2;
      skip_index();
    }
    if (names.size() < 2) return false;
    std::string s = type_of(k, from, names[0]);
    for (std::size_t n = 1; n < names.size(); ++n) {
      auto it = structs_.find(s);
      if (it == structs_.end()) return false;
      const Field *fld = nullptr;
      for (const Field &x : it->second.fields)
        if (x.name == names[n]) fld = &x;
      if (!fld) return false;
      if (n + 1 == names.size()) {
        st = s;
        field = names[n];
        return true;
      }
      s = struct_among(fld->type_words);
    }
    return false;
  }

  // --- tracing ---------------------------------------------------------------

  // Traces the expression [from, to) at its place in file k.  Topics found
  // are recorded; returns false when it cannot be traced.
  bool trace(int k, int from, int to, int depth = 0) {
    const File &f = files_[static_cast<std::size_t>(k)];
    while (from < to && is(f, from, "(") && partner(f, from) == to - 1) {
      ++from;
      --to;
    }
    if (from >= to) return true;
    if (depth > 8) return false;
    // cond ? a : b -- either branch may be the topic.
    for (int i = from, nest = 0; i < to; ++i) {
      if (opener(f, i) && partner(f, i) > i) {
        i = partner(f, i);
        continue;
      }
      if (is(f, i, "?")) {
        for (int j = i + 1; j < to; ++j) {
          if (opener(f, j) && partner(f, j) > j) {
            j = partner(f, j);
            continue;
          }
          if (is(f, j, "?")) ++nest;
          if (is(f, j, ":") && nest-- == 0) {
            const bool a = trace(k, i + 1, j, depth + 1);
            const bool b = trace(k, j + 1, to, depth + 1);
            return a && b;
          }
        }
        return false;
      }
    }
    const Token &first = tok(f, from);
    if (to - from == 1) {
      if (first.kind == Tk::Str) {
        topic(first.text, k, from);
        return true;
      }
      if (first.text == "nullptr" || first.text == "NULL" || first.text == "0") return true;
    }
    // x.c_str(), x.data()
    if (to - from >= 4 && is(f, to - 1, ")") && is(f, to - 2, "(") &&
        (is(f, to - 3, "c_str") || is(f, to - 3, "data")) && is(f, to - 4, "."))
      return trace(k, from, to - 4, depth + 1);
    if (first.kind != Tk::Ident) return false;
    // name, or name[...]
    int after = from + 1;
    while (after < to && is(f, after, "[") && partner(f, after) > after && partner(f, after) < to)
      after = partner(f, after) + 1;
    if (after == to) return trace_name(k, from, first.text, depth);
    std::string st, field;
    if (!chain(k, from, to, st, field)) return false;
    trace_field(st, field, depth);
    return true;
  }

  // A variable or constant: a parameter makes its function a help call;
  // otherwise the texts it is given where it is defined or assigned.
  bool trace_name(int k, int at, const std::string &name, int depth) {
    if (const Function *fn = function_at(k, at))
      for (std::size_t p = 0; p < fn->params.size(); ++p)
        if (fn->params[p] == name) {
          sinks_[fn->name].insert(static_cast<int>(p));
          return true;
        }
    if (values_of(k, name, depth)) return true;
    for (int o = 0; o < static_cast<int>(files_.size()); ++o)
      if (o != k && values_of(o, name, depth)) return true;
    return false;
  }

  // The texts given to name in file k by "name = ...", "name[..] = ...",
  // "name[] = {...}" or "name{...}"; false when there are none.
  bool values_of(int k, const std::string &name, int depth) {
    const File &f = files_[static_cast<std::size_t>(k)];
    bool any = false;
    for (int i = 0; i < size(f); ++i) {
      if (tok(f, i).kind != Tk::Ident || tok(f, i).text != name) continue;
      if (i > 0 && (is(f, i - 1, ".") || is(f, i - 1, "->"))) continue;   // a field of the same name
      int j = i + 1;
      while (is(f, j, "[") && partner(f, j) > j) j = partner(f, j) + 1;
      int from, to;
      if (is(f, j, "=") && is(f, j + 1, "{") && partner(f, j + 1) > 0) {
        from = j + 2;
        to = partner(f, j + 1);
      } else if (is(f, j, "{") && partner(f, j) > 0 && !function_body(k, j)) {
        from = j + 1;
        to = partner(f, j);
      } else if (is(f, j, "=")) {
        from = j + 1;
        to = from;
        while (to < size(f) && !is(f, to, ";") && !is(f, to, ",") && !is(f, to, ")") &&
               !is(f, to, "}")) {
          if (opener(f, to) && partner(f, to) > to) to = partner(f, to);
          ++to;
        }
      } else {
        continue;
      }
      any = values_in(k, from, to, depth) || any;
    }
    return any;
  }

  bool function_body(int k, int brace) const {
    for (const Function &fn : files_[static_cast<std::size_t>(k)].functions)
      if (fn.body == brace) return true;
    return false;
  }

  // The texts of an initializer or a right-hand side: its string literals
  // and the constants it names, outside calls and conditions.
  bool values_in(int k, int from, int to, int depth) {
    const File &f = files_[static_cast<std::size_t>(k)];
    bool any = false;
    for (auto [a, b] : split_commas(f, from, to)) {
      while (a < b && is(f, a, "{") && partner(f, a) == b - 1) {
        ++a;
        --b;
      }
      if (a >= b) continue;
      if (is(f, a, "{")) {   // rows of a nested list
        any = values_in(k, a, b, depth) || any;
        continue;
      }
      if (b - a == 1 && tok(f, a).kind == Tk::Ident && tok(f, a).text != "nullptr") {
        if (depth < 4 && values_of_anywhere(k, tok(f, a).text, depth + 1)) any = true;
        continue;
      }
      // A literal, or a conditional value: the literals outside calls,
      // whatever the condition.
      for (int i = a; i < b; ++i) {
        if (is(f, i, "(") && partner(f, i) > i) {
          i = partner(f, i);
          continue;
        }
        if (tok(f, i).kind != Tk::Str) continue;
        topic(tok(f, i).text, k, i);
        any = true;
      }
    }
    return any;
  }

  bool values_of_anywhere(int k, const std::string &name, int depth) {
    if (values_of(k, name, depth)) return true;
    for (int o = 0; o < static_cast<int>(files_.size()); ++o)
      if (o != k && values_of(o, name, depth)) return true;
    return false;
  }

  // A field of struct st as a topic: every value assigned to it
  // (x.field = v, {.field = v}) and every table of st that initialises it.
  // Values that cannot be traced are passed over here: the field may be
  // filled at run time from places that ask for no help at all.
  void trace_field(const std::string &st, const std::string &field, int depth) {
    if (!fields_done_.insert({st, field}).second) return;
    const Struct &s = structs_.at(st);
    int index = -1;
    for (std::size_t n = 0; n < s.fields.size(); ++n)
      if (s.fields[n].name == field) index = static_cast<int>(n);
    for (int k = 0; k < static_cast<int>(files_.size()); ++k) {
      const File &f = files_[static_cast<std::size_t>(k)];
      for (int i = 1; i + 1 < size(f); ++i) {
        // Assignments to the field.
        if (tok(f, i).kind == Tk::Ident && tok(f, i).text == field &&
            (is(f, i - 1, ".") || is(f, i - 1, "->")) && is(f, i + 1, "=")) {
          int start = i - 1;
          while (start > 0) {
            if (is(f, start - 1, "]") && partner(f, start - 1) >= 0) {
              start = partner(f, start - 1);
            } else if (tok(f, start - 1).kind == Tk::Ident || is(f, start - 1, ".") ||
                       is(f, start - 1, "->")) {
              --start;
            } else {
              break;
            }
          }
          std::string cs, cf;
          const bool designated = start == i - 1;   // {.field = v}
          if (!designated && !(chain(k, start, i + 1, cs, cf) && cs == st)) continue;
          int to = i + 2;
          while (to < size(f) && !is(f, to, ";") && !is(f, to, ",") && !is(f, to, "}") &&
                 !is(f, to, ")")) {
            if (opener(f, to) && partner(f, to) > to) to = partner(f, to);
            ++to;
          }
          trace(k, i + 2, to, depth + 1);
        }
        // Tables of the struct: "st name[] = {{...}, ...}", "st name{...}".
        if (index >= 0 && tok(f, i).kind == Tk::Ident && tok(f, i).text == st &&
            tok(f, i + 1).kind == Tk::Ident && !is(f, i - 1, "struct") &&
            !is(f, i - 1, "class")) {
          int j = i + 2;
          while (is(f, j, "[") && partner(f, j) > j) j = partner(f, j) + 1;
          if (is(f, j, "=")) ++j;
          if (!is(f, j, "{") || partner(f, j) < 0) continue;
          const int end = partner(f, j);
          const bool rows = is(f, j + 1, "{");
          for (auto [a, b] : rows ? split_commas(f, j + 1, end)
                                  : std::vector<std::pair<int, int>>{{j, end + 1}}) {
            if (!is(f, a, "{") || partner(f, a) < a) continue;
            auto elems = split_commas(f, a + 1, partner(f, a));
            if (index < static_cast<int>(elems.size()) && !is(f, elems[static_cast<std::size_t>(index)].first, "."))
              trace(k, elems[static_cast<std::size_t>(index)].first,
                    elems[static_cast<std::size_t>(index)].second, depth + 1);
          }
        }
      }
    }
  }

  // --- calls -------------------------------------------------------------------

  void scan_calls(int k) {
    const File &f = files_[static_cast<std::size_t>(k)];
    static const std::set<std::string> kBeforeCall = {"return", "else", "do", "case", "throw",
                                                      "co_return"};
    for (int i = 0; i + 1 < size(f); ++i) {
      if (tok(f, i).kind != Tk::Ident || !is(f, i + 1, "(") || partner(f, i + 1) < 0) continue;
      auto sink = sinks_.find(tok(f, i).text);
      if (sink == sinks_.end()) continue;
      if (i > 0) {
        const Token &p = tok(f, i - 1);
        // A declaration or definition ("void help_show(") or another
        // object's member ("x.lb_pick(") is not a call of ours.
        if (p.kind == Tk::Ident && !kBeforeCall.count(p.text)) continue;
        if (p.text == "." || p.text == "->" || p.text == "~") continue;
        if ((p.text == "*" || p.text == "&") && i > 1 && tok(f, i - 2).kind == Tk::Ident &&
            !kBeforeCall.count(tok(f, i - 2).text))
          continue;
      }
      const auto args = split_commas(f, i + 2, partner(f, i + 1));
      const std::set<int> positions = sink->second;   // trace may add to the map
      for (int pos : positions) {
        if (pos >= static_cast<int>(args.size())) continue;
        const auto [a, b] = args[static_cast<std::size_t>(pos)];
        if (!trace(k, a, b)) unresolved(k, a, b);
      }
    }
  }
};

}  // namespace

TopicScan scan_help_topics(const std::vector<SourceFile> &files) { return Scanner(files).run(); }

std::vector<SourceFile> read_source_tree(const std::string &dir) {
  std::vector<SourceFile> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::path &p = it->path();
    if (!it->is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back({std::filesystem::relative(p, std::filesystem::path(dir).parent_path()).string(),
                   ss.str()});
  }
  std::sort(out.begin(), out.end(),
            [](const SourceFile &a, const SourceFile &b) { return a.path < b.path; });
  return out;
}
