// The one reader and writer of help files (the layout is at the top of
// help.h).  The viewer and helptool read through here; only helptool
// writes.  Every read is bounded by the file itself, so a damaged file gives
// a short directory or a short text, never a read outside it.
#include "help/help.h"

#include <cstring>

#include "pipeline/util.h"

namespace {

void put_u16(std::string &out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put_u32(std::string &out, std::uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

void set_u32(std::string &out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// ===========================================================================
// Reading
// ===========================================================================

long help_file_size(std::FILE *f) {
  const long pos = std::ftell(f);
  if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(f);
  if (std::fseek(f, pos, SEEK_SET) != 0) return -1;
  return size;
}

int help_seek(std::FILE *f, std::uint32_t offset, std::uint32_t need) {
  const long size = help_file_size(f);
  // An offset the file does not reach counts as a failed seek: seeking past
  // the end succeeds on this platform and would read nothing but garbage.
  if (size < 0 || static_cast<unsigned long long>(offset) + need >
                      static_cast<unsigned long long>(size))
    return 0;
  return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 ? 1 : 0;
}

int help_read_header(std::FILE *f, std::uint32_t &dir, std::uint32_t &count) {
  dir = count = 0;
  if (std::fseek(f, static_cast<long>(kHelpDirPos), SEEK_SET) != 0) return 0;
  dir = read_u32_le(f);
  count = read_u32_le(f);
  // A file too short for D and N has no directory to seek to.
  return (std::feof(f) || std::ferror(f)) ? 0 : 1;
}

int help_read_entry(std::FILE *f, HelpEntry &e) {
  unsigned char raw[kHelpEntrySize];
  e = HelpEntry{};
  if (std::fread(raw, 1, kHelpEntrySize, f) != kHelpEntrySize) return 0;
  e.text_offset = static_cast<std::uint32_t>(raw[0]) | (static_cast<std::uint32_t>(raw[1]) << 8) |
                  (static_cast<std::uint32_t>(raw[2]) << 16) |
                  (static_cast<std::uint32_t>(raw[3]) << 24);
  if (e.text_offset == 0) return 0;
  const char *field = reinterpret_cast<const char *>(raw + 4);
  e.terminated = std::memchr(field, '\0', kHelpNameField) != nullptr;
  // Byte 39 is taken as the end whatever it holds.
  std::size_t len = strnlen(field, kHelpNameField - 1);
  if (len > 0 && field[len - 1] == '\n') --len;
  if (len > 0) {
    e.marker = field[0];
    e.name.assign(field + 1, len - 1);
  }
  return 1;
}

int help_is_heading(char marker) {
  return marker == kHelpMarkHeading || marker == kHelpMarkTopic ? 1 : 0;
}

int help_names_equal(const char *a, const char *b) {
  if (!a) a = "";
  if (!b) b = "";
  while (*a == ' ') ++a;
  while (*b == ' ') ++b;
  for (;; ++a, ++b) {
    const unsigned char ca = static_cast<unsigned char>(*a);
    const unsigned char cb = static_cast<unsigned char>(*b);
    const unsigned char fa = fold_lower(ca), fb = fold_lower(cb);
    if (ca >= 32 && cb >= 32 && fa == fb) continue;
    return fa == fb ? 1 : 0;
  }
}

int help_find_topic(std::FILE *f, const char *key, int glossary) {
  std::uint32_t dir = 0, count = 0;
  if (!help_read_header(f, dir, count) || !help_seek(f, dir, 1)) return -1;
  HelpEntry e;
  if (glossary && !help_names_equal(key, "Glossary")) {
    for (;;) {
      if (!help_read_entry(f, e)) return 0;
      if (e.marker == kHelpMarkHeading && help_names_equal(e.name.c_str(), kHelpGlossary)) break;
    }
  }
  while (help_read_entry(f, e)) {
    if (!help_is_heading(e.marker)) continue;
    std::string name = e.name;
    while (!name.empty() && name.back() == '.') name.pop_back();
    if (!help_names_equal(name.c_str(), key)) continue;
    // The text must at least hold its line count.
    return help_seek(f, e.text_offset, 2) ? 1 : -1;
  }
  return 0;
}

long help_read_line(std::FILE *f, std::string &out, std::size_t max) {
  out.clear();
  long used = 0;
  for (int c; (c = std::getc(f)) != EOF;) {
    ++used;
    if (c == '\n') break;
    // Bytes past max are dropped: a damaged file's endless line costs no memory.
    if (out.size() < max) out.push_back(static_cast<char>(c));
  }
  return used;
}

long help_count_lines(std::FILE *f) {
  long lines = 0;
  bool open_line = false;
  for (int c; (c = std::getc(f)) != EOF;) {
    if (c == '\n') {
      ++lines;
      open_line = false;
    } else {
      open_line = true;
    }
  }
  // A last line without its line feed is still a line to show.
  return open_line ? lines + 1 : lines;
}

// ===========================================================================
// Writing
// ===========================================================================

int help_build_image(const std::vector<HelpTopic> &topics, std::string &image,
                     std::string &error) {
  image.clear();
  error.clear();
  std::string texts;
  std::vector<std::uint32_t> offsets;
  const std::size_t dir_size = kHelpEntrySize * (topics.size() + 1);
  const std::size_t text_base = kHelpHeaderSize + dir_size;

  for (const HelpTopic &t : topics) {
    if (!help_is_heading(t.marker)) {
      error = "topic \"" + t.name + "\": marker is neither '#' nor '^'";
      return 0;
    }
    if (t.name.size() > kHelpNameMax || t.name.find_first_of(std::string("\n\0", 2)) !=
                                            std::string::npos) {
      error = "topic \"" + t.name + "\": name longer than 38 bytes or not one line";
      return 0;
    }
    // A count of 0 would mean "to the end of the file": an empty text gets
    // one blank line instead.
    std::vector<std::string> lines = t.lines;
    if (lines.empty()) lines.emplace_back();
    std::size_t bytes = 0;
    for (const std::string &l : lines) {
      if (l.find('\n') != std::string::npos) {
        error = "topic \"" + t.name + "\": a line holds a line feed";
        return 0;
      }
      bytes += l.size() + 1;
    }
    if (bytes > kHelpTextMax || lines.size() > 0xFFFF) {
      error = "topic \"" + t.name + "\": text of 65535 bytes or more";
      return 0;
    }
    if (text_base + texts.size() > 0xFFFFFFF0u) {
      error = "help file larger than 4 GB";
      return 0;
    }
    offsets.push_back(static_cast<std::uint32_t>(text_base + texts.size()));
    put_u16(texts, static_cast<std::uint32_t>(lines.size()));
    for (const std::string &l : lines) {
      texts += l;
      texts.push_back('\n');
    }
  }

  image.assign(kHelpSignature);
  image.resize(kHelpDirPos, '\0');
  put_u32(image, static_cast<std::uint32_t>(kHelpHeaderSize));
  put_u32(image, static_cast<std::uint32_t>(topics.size()));
  for (std::size_t i = 0; i < topics.size(); ++i) {
    const std::size_t at = image.size();
    image.resize(at + kHelpEntrySize, '\0');
    set_u32(image, at, offsets[i]);
    image[at + 4] = topics[i].marker;
    std::memcpy(&image[at + 5], topics[i].name.data(), topics[i].name.size());
  }
  image.resize(image.size() + kHelpEntrySize, '\0');   // the entry that ends the directory
  image += texts;
  return 1;
}
