// helptool: rulesmith's help file from the command line.
//
//   helptool build SOURCE.txt OUT.hlp
//       compiles a help source (below) into a help file; OUT is replaced
//       only when the whole file has been written
//   helptool list FILE.hlp
//       one line per directory entry: marker, name, line count and
//       category, separated by tabs (the category is empty for the topics
//       before the first category heading; -1 lines: the text is not in
//       the file)
//   helptool show FILE.hlp TOPIC
//       writes the text of TOPIC, looked up as the viewer looks it up (case
//       and trailing dots do not matter; "Define: TERM" looks among the
//       glossary terms)
//   helptool check FILE.hlp
//       checks that the header, every directory entry and every text lie
//       inside the file, that every name ends within its field, and that
//       every text holds the lines its count says, each ended by a line feed
//
// Exit status 0; 1 when a source is refused, a file is damaged or a topic
// is missing; 2 for a wrong command line.
//
// The help source is plain text, one directive or text line per line:
//
//   @topic NAME        starts a topic that can be looked up and listed
//                      (marker '^')
//   @category NAME     starts a category heading (marker '#'); NAME is one
//                      of the five labels, in order: "Rule Classes...",
//                      "Commands...", "Word Processor...", "Writing...",
//                      "Glossary..."
//   @@...              a text line that starts with '@' (the first '@' is
//                      dropped)
//   @# ...             a comment line, ignored
//   any other line     a line of the current topic's text, as it stands
//
// Topics before the first category heading are found by name but belong to
// no category; the topics after a heading are filed under it.  A topic name
// that starts with '-' is a major subheading of its category's list.  A
// topic's text starts with its own lines (the name is not repeated), and
// its trailing blank lines are dropped.  A CR before a line's LF is
// ignored.  build refuses, naming the source line: a text line before the
// first directive, a name of 39 bytes or more, a text line longer than 66
// characters, a topic text of 65,535 bytes or more, a category heading that
// is missing, repeated, out of order or not one of the five, a control
// character in a name or a text, and an unknown directive.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "help/help.h"
#include "pipeline/util.h"

namespace {

const char *g_prog = "helptool";

void usage() {
  std::fprintf(stderr,
               "usage: %s build SOURCE.txt OUT.hlp\n"
               "       %s list FILE.hlp\n"
               "       %s show FILE.hlp TOPIC\n"
               "       %s check FILE.hlp\n",
               g_prog, g_prog, g_prog, g_prog);
}

const char *const kCategories[] = {kHelpRuleClasses, kHelpCommands, kHelpWordProcessor,
                                   kHelpWriting, kHelpGlossary};
constexpr int kCategoryCount = 5;

// ===========================================================================
// build
// ===========================================================================

// A refusal: the source line and what is wrong with it.
struct SourceError {
  long line = 0;        // 1-based source line
  std::string what;     // message
};

// One topic being compiled, with the line it started on.
struct SourceTopic {
  HelpTopic topic;      // marker, name and text lines
  long line = 0;        // its directive's source line
};

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 32 || c == 127) return true;
  return false;
}

std::string trim_blanks(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

// Drops a topic's trailing blank lines and checks the size of its text.
bool finish_topic(SourceTopic &t, SourceError &err) {
  std::vector<std::string> &lines = t.topic.lines;
  while (!lines.empty() && trim_blanks(lines.back()).empty()) lines.pop_back();
  std::size_t bytes = 0;
  for (const std::string &l : lines) bytes += l.size() + 1;
  if (bytes > kHelpTextMax) {
    err = {t.line, "the text of \"" + t.topic.name + "\" is " + std::to_string(bytes) +
                       " bytes; it must be below 65535"};
    return false;
  }
  return true;
}

// Compiles source text into topics; false with the first refusal.
bool parse_source(const std::string &src, std::vector<HelpTopic> &out, SourceError &err) {
  std::vector<SourceTopic> topics;
  int next_category = 0;
  long lineno = 0;
  std::size_t pos = 0;
  while (pos < src.size()) {
    std::size_t end = src.find('\n', pos);
    if (end == std::string::npos) end = src.size();
    std::string_view line(src.data() + pos, end - pos);
    pos = end + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    if (line.starts_with("@#")) continue;
    const bool is_topic = line == "@topic" || line.starts_with("@topic ");
    const bool is_category = line == "@category" || line.starts_with("@category ");
    if (is_topic || is_category) {
      if (!topics.empty() && !finish_topic(topics.back(), err)) return false;
      const std::string name = trim_blanks(line.substr(is_topic ? 6 : 9));
      if (name.empty()) {
        err = {lineno, "a heading without a name"};
        return false;
      }
      if (has_control(name)) {
        err = {lineno, "a control character in the name"};
        return false;
      }
      if (name.size() > kHelpNameMax) {
        err = {lineno, "the name \"" + name + "\" is " + std::to_string(name.size()) +
                           " bytes; at most 38 fit"};
        return false;
      }
      if (is_category) {
        int which = -1;
        for (int i = 0; i < kCategoryCount; ++i)
          if (name == kCategories[i]) which = i;
        if (which < 0) {
          err = {lineno, "\"" + name + "\" is not a category; the categories are \"Rule "
                         "Classes...\", \"Commands...\", \"Word Processor...\", \"Writing...\" "
                         "and \"Glossary...\""};
          return false;
        }
        if (which != next_category) {
          err = {lineno, "category heading \"" + name + "\" out of place; expected \"" +
                             (next_category < kCategoryCount ? kCategories[next_category]
                                                             : std::string("no more")) +
                             "\""};
          return false;
        }
        ++next_category;
      }
      SourceTopic t;
      t.topic.marker = is_topic ? kHelpMarkTopic : kHelpMarkHeading;
      t.topic.name = name;
      t.line = lineno;
      topics.push_back(std::move(t));
      continue;
    }
    std::string_view text = line;
    if (line.starts_with("@@")) {
      text.remove_prefix(1);
    } else if (line.starts_with("@")) {
      err = {lineno, "unknown directive (write @@ for a text line that starts with '@')"};
      return false;
    }
    if (topics.empty()) {
      err = {lineno, "a text line before the first @topic or @category"};
      return false;
    }
    if (has_control(text)) {
      err = {lineno, "a control character in the text"};
      return false;
    }
    if (text.size() > kHelpLineMax) {
      err = {lineno, "the line is " + std::to_string(text.size()) +
                         " characters long; at most 66 fit the window"};
      return false;
    }
    topics.back().topic.lines.emplace_back(text);
  }
  if (!topics.empty() && !finish_topic(topics.back(), err)) return false;
  if (next_category < kCategoryCount) {
    err = {lineno, std::string("category heading \"") + kCategories[next_category] +
                       "\" missing (the five must come in order)"};
    return false;
  }
  out.clear();
  for (SourceTopic &t : topics) out.push_back(std::move(t.topic));
  return true;
}

int cmd_build(const char *source, const char *target) {
  FilePtr f(std::fopen(source, "rb"));
  if (!f) {
    std::fprintf(stderr, "%s: cannot read %s\n", g_prog, source);
    return 1;
  }
  std::string src;
  char buf[8192];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f.get())) > 0;) src.append(buf, n);
  if (std::ferror(f.get())) {
    std::fprintf(stderr, "%s: cannot read %s\n", g_prog, source);
    return 1;
  }
  f.reset();

  std::vector<HelpTopic> topics;
  SourceError err;
  if (!parse_source(src, topics, err)) {
    std::fprintf(stderr, "%s: %s:%ld: %s\n", g_prog, source, err.line, err.what.c_str());
    return 1;
  }
  std::string image, why;
  if (!help_build_image(topics, image, why)) {
    std::fprintf(stderr, "%s: %s: %s\n", g_prog, source, why.c_str());
    return 1;
  }
  if (!replace_file(target, image)) {
    std::fprintf(stderr, "%s: cannot write %s (left as it was)\n", g_prog, target);
    return 1;
  }
  return 0;
}

// ===========================================================================
// list, show
// ===========================================================================

FilePtr open_help(const char *path) {
  FilePtr f(std::fopen(path, "rb"));
  if (!f) std::fprintf(stderr, "%s: cannot read %s\n", g_prog, path);
  return f;
}

// The category a heading opens, or null.
const char *category_of(const HelpEntry &e) {
  if (!help_is_heading(e.marker)) return nullptr;
  for (const char *c : kCategories)
    if (help_names_equal(e.name.c_str(), c)) return c;
  return nullptr;
}

int cmd_list(const char *path) {
  FilePtr f = open_help(path);
  if (!f) return 1;
  std::uint32_t dir = 0, count = 0;
  if (!help_read_header(f.get(), dir, count) || !help_seek(f.get(), dir, 1)) {
    std::fprintf(stderr, "%s: %s: no directory (run check)\n", g_prog, path);
    return 1;
  }
  // Entries first, then their line counts: reading a count moves the file.
  std::vector<HelpEntry> entries;
  HelpEntry e;
  while (entries.size() < (count & 0xFFFF) && help_read_entry(f.get(), e)) entries.push_back(e);
  const char *category = "";
  for (const HelpEntry &x : entries) {
    if (const char *c = category_of(x)) category = c;
    long lines = -1;
    if (help_seek(f.get(), x.text_offset, 2)) lines = read_u16_le(f.get());
    std::printf("%c\t%s\t%ld\t%s\n", x.marker ? x.marker : ' ', x.name.c_str(), lines,
                help_is_heading(x.marker) ? category : "");
  }
  return 0;
}

int cmd_show(const char *path, const char *topic) {
  FilePtr f = open_help(path);
  if (!f) return 1;
  const bool glossary = std::strstr(topic, "Define: ") != nullptr;
  std::string key = glossary ? topic + 8 : topic;
  while (key.size() > 1 && (key.back() == '.' || key.back() == '>' || key.back() == ' '))
    key.pop_back();
  if (help_find_topic(f.get(), key.c_str(), glossary ? 1 : 0) != 1) {
    std::fprintf(stderr, "%s: %s: no topic \"%s\"\n", g_prog, path, key.c_str());
    return 1;
  }
  long lines = read_u16_le(f.get());
  const long start = std::ftell(f.get());
  if (lines == 0) {
    lines = help_count_lines(f.get());
    std::fseek(f.get(), start, SEEK_SET);
  }
  std::string text;
  for (long i = 0; i < lines && help_read_line(f.get(), text, static_cast<std::size_t>(-1)) > 0;
       ++i)
    std::printf("%s\n", text.c_str());
  return 0;
}

// ===========================================================================
// check
// ===========================================================================

int cmd_check(const char *path) {
  FilePtr f = open_help(path);
  if (!f) return 1;
  int problems = 0;
  auto problem = [&](const std::string &what) {
    std::printf("%s: %s\n", path, what.c_str());
    ++problems;
  };
  const long size = help_file_size(f.get());
  std::uint32_t dir = 0, count = 0;
  if (size < 0 || !help_read_header(f.get(), dir, count)) {
    problem("shorter than its 24-byte header");
    return 1;
  }
  const std::uint64_t dir_end = static_cast<std::uint64_t>(dir) +
                                static_cast<std::uint64_t>(kHelpEntrySize) * (count & 0xFFFF);
  if (dir < kHelpHeaderSize || !help_seek(f.get(), dir, 1)) {
    problem("directory offset " + std::to_string(dir) + " outside the file");
    return 1;
  }
  if (dir_end > static_cast<std::uint64_t>(size))
    problem("the directory of " + std::to_string(count & 0xFFFF) + " entries runs past the end");

  std::vector<HelpEntry> entries;
  HelpEntry e;
  while (entries.size() < (count & 0xFFFF) && help_read_entry(f.get(), e)) {
    if (!e.terminated)
      problem("entry " + std::to_string(entries.size()) + ": name not ended within its field");
    entries.push_back(e);
  }
  if (entries.size() < (count & 0xFFFF) && dir_end <= static_cast<std::uint64_t>(size))
    problem("the directory ends after " + std::to_string(entries.size()) + " of " +
            std::to_string(count & 0xFFFF) + " entries");
  // Look-ups read on to the entry with offset 0 (or the end of the file),
  // whatever N says.
  if (entries.size() == (count & 0xFFFF) && help_read_entry(f.get(), e))
    problem("no end entry after the " + std::to_string(entries.size()) + " entries");

  // Texts follow one another; each runs up to the next one or the end.
  std::vector<std::uint32_t> starts;
  for (const HelpEntry &x : entries) starts.push_back(x.text_offset);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const HelpEntry &x = entries[i];
    const std::string who = "entry " + std::to_string(i) + " \"" + x.name + "\"";
    if (x.text_offset < dir_end || !help_seek(f.get(), x.text_offset, 2)) {
      problem(who + ": text offset " + std::to_string(x.text_offset) + " outside the texts");
      continue;
    }
    std::uint64_t end = static_cast<std::uint64_t>(size);
    for (std::uint32_t s : starts)
      if (s > x.text_offset && s < end) end = s;
    const long lines = read_u16_le(f.get());
    std::uint64_t at = x.text_offset + 2ull;
    long found = 0;
    bool ended = true;
    for (int c; at < end && (c = std::getc(f.get())) != EOF; ++at) {
      ended = c == '\n';
      if (ended) ++found;
    }
    if (at - x.text_offset - 2 >= 65535)
      problem(who + ": text of 65535 bytes or more");
    if (!ended) problem(who + ": the last line has no line feed");
    if (lines != 0 && lines != found)
      problem(who + ": line count " + std::to_string(lines) + ", but the text has " +
              std::to_string(found));
    if (lines == 0 && end != static_cast<std::uint64_t>(size))
      problem(who + ": line count 0 (to the end of the file) on a text that is not the last");
  }
  return problems ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("helptool %s\n", LEX_VERSION);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    ::dup2(STDOUT_FILENO, STDERR_FILENO);  // asked for, the usage goes to stdout
    usage();
    return 0;
  }
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.empty() || a[0] == "-h" || a[0] == "--help") {
    usage();
    return a.empty() ? 2 : 0;
  }
  if (a[0] == "build" && a.size() == 3) return cmd_build(a[1].c_str(), a[2].c_str());
  if (a[0] == "list" && a.size() == 2) return cmd_list(a[1].c_str());
  if (a[0] == "show" && a.size() == 3) return cmd_show(a[1].c_str(), a[2].c_str());
  if (a[0] == "check" && a.size() == 2) return cmd_check(a[1].c_str());
  usage();
  return 2;
}
