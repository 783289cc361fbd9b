// Key codes: the Alt keys of letters and digits, key names, and the
// key-script notation that drives the headless backend.
#include "ui/ui.h"
#include "ui/headless.h"

#include <cstdio>

namespace {

// The PC keyboard's scan codes of the letter keys, A..Z.
constexpr std::uint8_t kLetterScan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Named keys of the script notation; the first name of a code is the one
// kbd_key_name gives.
struct KeyName {
  // Matched without regard to case, but kbd_key_name prints it in exactly this spelling.
  const char *name;
  KeyCode code;
};
// Both look-ups scan from the front, so BS must stay ahead of Backspace for that code to print as
// <BS>.
constexpr KeyName kNames[] = {
    {"Enter", key::Enter},         {"Esc", key::Esc},
    {"Tab", key::Tab},             {"BS", key::Backspace},
    {"Backspace", key::Backspace}, {"Space", key::Space},
    {"lt", '<'},                   {"gt", '>'},
    {"F1", key::F1},               {"F2", key::F2},
    {"F3", key::F3},               {"F4", key::F4},
    {"F5", key::F5},               {"F6", key::F6},
    {"F7", key::F7},               {"F8", key::F8},
    {"F9", key::F9},               {"F10", key::F10},
    {"F11", key::F11},             {"F12", key::F12},
    {"Up", key::Up},               {"Down", key::Down},
    {"Left", key::Left},           {"Right", key::Right},
    {"Home", key::Home},           {"End", key::End},
    {"PgUp", key::PgUp},           {"PgDn", key::PgDn},
    {"Ins", key::Ins},             {"Del", key::Del},
    {"ShiftTab", key::ShiftTab},   {"Ctrl-Left", key::CtrlLeft},
    {"Ctrl-Right", key::CtrlRight}, {"Ctrl-Home", key::CtrlHome},
    {"Ctrl-End", key::CtrlEnd},    {"Ctrl-PgUp", key::CtrlPgUp},
    {"Ctrl-PgDn", key::CtrlPgDn},
};

// Folds ASCII only, whatever the locale; bytes outside a..z come back unchanged.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool same_name(std::string_view a, std::string_view b) {
  // Equal lengths keep b[i] in range and stop F1 from matching F12.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 if malformed.
std::size_t utf8_decode(std::string_view s, std::size_t i, char32_t &u) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length; a stray continuation byte (0x80..0xBF) fits no
  // pattern and yields 0.
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  // Must precede the loop, which reads up to s[i + len - 1].
  if (len == 0 || i + len > s.size()) return 0;
  u = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 0x29 = 0xE9.
    u = (u << 6) | (b & 0x3F);
  }
  return len;
}

// One bracketed name (without the brackets) to a code; 0 when unknown.
KeyCode name_to_code(std::string_view n) {
  for (const KeyName &k : kNames)
    if (same_name(n, k.name)) return k.code;
  // A character with no Alt code makes kbd_alt_key return 0, which the caller reports as an
  // unknown key.
  if (n.size() == 5 && same_name(n.substr(0, 4), "Alt-")) return kbd_alt_key(n[4]);
  if (n.size() == 6 && same_name(n.substr(0, 5), "Ctrl-")) {
    const char c = ascii_upper(n[5]);
    if (c >= 'A' && c <= 'Z') return static_cast<KeyCode>(c - 'A' + 1);
  }
  // Six characters at most means one to four hex digits, so the value fits in 16 bits; 0x1E00 is
  // the same code as Alt-A.
  if (n.size() > 2 && n.size() <= 6 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X')) {
    unsigned v = 0;
    for (std::size_t i = 2; i < n.size(); ++i) {
      const char c = ascii_upper(n[i]);
      if (c >= '0' && c <= '9') v = v * 16 + static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') v = v * 16 + static_cast<unsigned>(c - 'A' + 10);
      else return 0;
    }
    return static_cast<KeyCode>(v);
  }
  return 0;
}

}  // namespace

KeyCode kbd_alt_key(char c) {
  const char u = ascii_upper(c);
  // The scan code goes in the high byte and the low byte stays zero: 'a' gives 0x1E00.
  if (u >= 'A' && u <= 'Z') return static_cast<KeyCode>(kLetterScan[u - 'A'] << 8);
  // Digits 1 to 9 have consecutive codes: '3' gives 0x78 + 2, so 0x7A00. Zero follows nine and is
  // handled apart.
  if (u >= '1' && u <= '9') return static_cast<KeyCode>((0x78 + (u - '1')) << 8);
  if (u == '0') return 0x8100;
  return 0;
}

char kbd_alt_char(KeyCode code) {
  if (code == 0 || (code & 0xFF) != 0) return 0;
  // Searching through kbd_alt_key itself keeps the two directions in agreement.
  for (char c = 'A'; c <= 'Z'; ++c)
    if (kbd_alt_key(c) == code) return c;
  for (char c = '0'; c <= '9'; ++c)
    if (kbd_alt_key(c) == code) return c;
  return 0;
}

std::string kbd_key_name(KeyCode code) {
  if (code == ' ') return "<Space>";
  // Names come before the ranges below; otherwise Enter (13) would print as <Ctrl-M>, and '<' as a
  // bare bracket that kbd_parse_keys takes for the start of a name.
  for (const KeyName &k : kNames)
    if (k.code == code && code != ' ') return std::string("<") + k.name + ">";
  if (code > 32 && code < 127) return std::string(1, static_cast<char>(code));
  if (code >= 1 && code <= 26) return std::string("<Ctrl-") + static_cast<char>('A' + code - 1) + ">";
  if (code >= 128 && code <= 255) {
    std::string s;
    // Written as UTF-8, the encoding kbd_parse_keys expects for plain characters.
    utf8_append(s, cp437_to_unicode(static_cast<unsigned char>(code)));
    return s;
  }
  if (const char c = kbd_alt_char(code)) return std::string("<Alt-") + c + ">";
  char buf[16];
  std::snprintf(buf, sizeof buf, "<0x%04X>", static_cast<unsigned>(code));
  return buf;
}

bool kbd_parse_keys(std::string_view script, std::basic_string<KeyCode> &codes,
                    std::string &error) {
  // Collected aside, so a script that fails halfway leaves codes untouched.
  std::basic_string<KeyCode> out;
  std::size_t i = 0;
  while (i < script.size()) {
    const char c = script[i];
    // Skipped only between keys; a line break inside angle brackets becomes part of the name and
    // makes it unknown.
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '<') {
      // The first '>' ends the name, so that character cannot itself be written inside brackets.
      const std::size_t close = script.find('>', i + 1);
      if (close == std::string_view::npos) {
        error = "unclosed '<' at offset " + std::to_string(i);
        return false;
      }
      const std::string_view name = script.substr(i + 1, close - i - 1);
      const KeyCode k = name_to_code(name);
      // Zero doubles as "not found", so <0x0000> is rejected too.
      if (k == 0) {
        error = "unknown key <" + std::string(name) + ">";
        return false;
      }
      out.push_back(k);
      i = close + 1;
      continue;
    }
    char32_t u = 0;
    const std::size_t len = utf8_decode(script, i, u);
    if (len == 0) {
      error = "malformed UTF-8 at offset " + std::to_string(i);
      return false;
    }
    if (u == 0) {
      // a NUL is no key
    } else if (u < 0x20) {
      out.push_back(static_cast<KeyCode>(u));   // a literal control byte
    } else {
      const int b = cp437_from_unicode(u);
      if (b < 0) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "character U+%04lX at offset %zu has no code page 437 byte",
                      static_cast<unsigned long>(u), i);
        error = buf;
        return false;
      }
      out.push_back(static_cast<KeyCode>(b));
    }
    // Advances by bytes, not codes: a two-byte character queues one key.
    i += len;
  }
  // Replaces whatever codes held rather than appending to it.
  codes = std::move(out);
  return true;
}
