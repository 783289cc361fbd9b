// Platform layer of wordmend: console bytes, raw keys, terminating signals,
// and files opened with advisory locks in place of the DOS sharing modes.
// Only this file talks to termios, signals and the POSIX file calls; the
// rest of the program reads and writes through stdio and the functions here.
#include "wordmend.h"

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// Console output
// ---------------------------------------------------------------------------

namespace {

bool con_utf8 = false;  // convert code page 437 to UTF-8

// Progress lines gathered before they go to stdout (one per word, many
// thousands a run); everything else written to the console sends them on
// first, so the order of the output never changes.
char progress_text[1 << 14];
size_t progress_len = 0;

// Hands the gathered progress lines to stdout.
inline void progress_push() {
  if (progress_len == 0) return;
  fwrite_unlocked(progress_text, 1, progress_len, stdout);
  progress_len = 0;
}

// Unicode code points of the code page 437 bytes 0x80-0xFF.
constexpr char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

void con_init() {
  setlocale(LC_ALL, "");
  const char *cs = nl_langinfo(CODESET);
  con_utf8 = cs != nullptr && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
}

void con_set_utf8(bool on) { con_utf8 = on; }

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char16_t u = cp437_high[c - 0x80];
    if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (u >> 6)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (u >> 12)));
      out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
    }
  }
  return out;
}

void con_write(std::string_view bytes) {
  progress_push();
  bool ascii = true;
  for (char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) { ascii = false; break; }
  if (con_utf8 && !ascii) {
    std::string u = cp437_to_utf8(bytes);
    std::fwrite(u.data(), 1, u.size(), stdout);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
}

void con_write_ascii(std::string_view bytes) {
  progress_push();
  fwrite_unlocked(bytes.data(), 1, bytes.size(), stdout);
}

char *con_progress_room(size_t n) {
  if (progress_len + n > sizeof progress_text) progress_push();
  return progress_text + progress_len;
}

void con_progress_commit(size_t n) { progress_len += n; }

void con_progress_push() { progress_push(); }

void con_printf(const char *fmt, ...) {
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    con_write(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  con_write(big);
}

void con_flush() {
  progress_push();
  std::fflush(stdout);
}

bool stdout_is_terminal() {
  static const bool tty = isatty(STDOUT_FILENO) != 0;
  return tty;
}

// Progress lines come one per word, thousands a second.  A terminal sees
// them at most every 40 ms; a pipe or file gets the same bytes through the
// ordinary buffer.  Anything that waits for the user flushes first.
void con_progress_flush() {
  if (!stdout_is_terminal()) return;
  static std::chrono::steady_clock::time_point last{};
  auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::milliseconds(40)) return;
  last = now;
  progress_push();
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Raw keys
// ---------------------------------------------------------------------------

namespace {

bool term_checked = false;  // stdin looked at once
bool term_is_tty = false;   // stdin is a terminal
bool term_raw = false;      // raw mode is on
struct termios term_saved;  // the settings found at start

// Raw mode, flag by flag: ICANON off delivers each byte at once; ECHO off
// because the line editor echoes itself; ISIG off so Ctrl+C arrives as the
// byte 3 instead of a signal; IEXTEN off so Ctrl+V is an ordinary key; ICRNL
// off so Enter arrives as 13; IXON off so Ctrl+S/Ctrl+Q are keys.  Output
// processing stays on, so "\n" still starts a new line.
void enter_raw_mode() {
  struct termios raw = term_saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) term_raw = true;
}

}  // namespace

void restore_terminal() {
  if (term_raw) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &term_saved);
    term_raw = false;
  }
}

int get_key() {
  if (!term_checked) {
    term_checked = true;
    term_is_tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &term_saved) == 0;
  }
  if (term_is_tty && !term_raw) enter_raw_mode();
  // Whatever was printed is seen before the program waits.
  con_flush();
  unsigned char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
  // A terminal's Backspace key sends DEL; the editor knows it as 8.
  if (term_is_tty && c == 127) c = 8;
  return c;
}

// ---------------------------------------------------------------------------
// Terminating signals
// ---------------------------------------------------------------------------

namespace {

// A terminating signal still leaves the terminal and the files as they were.
void on_signal(int sig) {
  if (g_out.unfinished) unlink(g_out.path.c_str());
  restore_terminal();
  _exit(128 + sig);
}

}  // namespace

void catch_terminating_signals() {
  std::signal(SIGTERM, on_signal);
  std::signal(SIGHUP, on_signal);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

bool file_exists(const char *path) {
  struct stat st;
  return path[0] != '\0' && stat(path, &st) == 0;
}

bool file_readable(const char *path) {
  struct stat st;
  return path[0] != '\0' && stat(path, &st) == 0 && !S_ISDIR(st.st_mode) &&
         access(path, R_OK) == 0;
}

bool file_read_only(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

long file_size(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

long open_file_size(FILE *f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

bool truncate_file(const char *path, long size) {
  return truncate(path, static_cast<off_t>(size)) == 0;
}

bool free_space_known() {
  struct statvfs vfs;
  return statvfs(".", &vfs) == 0;
}

FILE *open_shared(const char *path, OpenMode mode, Share share) {
  if (path[0] == '\0') return nullptr;
  int flags = 0;
  const char *fmode = "rb";
  switch (mode) {
    case OpenMode::read: flags = O_RDONLY; fmode = "rb"; break;
    case OpenMode::update: flags = O_RDWR; fmode = "r+b"; break;
    case OpenMode::create: flags = O_RDWR | O_CREAT; fmode = "w+b"; break;
    case OpenMode::append: flags = O_WRONLY | O_CREAT | O_APPEND; fmode = "ab"; break;
  }
  // The read-only attribute of DOS: honoured here even for root.
  if (mode != OpenMode::read && file_read_only(path)) {
    errno = EACCES;
    return nullptr;
  }
  int fd = open(path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  if (share != Share::none) {
    // Readers of a deny-write file share the lock; everyone else needs it alone.
    int op = (share == Share::deny_write && mode == OpenMode::read) ? LOCK_SH : LOCK_EX;
    if (flock(fd, op | LOCK_NB) != 0) {
      close(fd);
      errno = EACCES;
      return nullptr;
    }
  }
  if (mode == OpenMode::create && ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, fmode);
  if (!f) {
    close(fd);
    return nullptr;
  }
  return f;
}

bool close_checked(FILE *f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

bool close_synced(FILE *f) {
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  if (ok && fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}
