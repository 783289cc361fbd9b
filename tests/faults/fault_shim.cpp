// fault_shim: an LD_PRELOAD library that fails or kills a program at a
// chosen file operation, for the I/O fault and kill tests.
//
// Library calls are no good seam here: stdio writes, flushes and closes
// inside libc through internal calls that no preloaded symbol can catch.
// So the shim works at the system call itself.  Its constructor installs a
// seccomp filter that traps the file-changing system calls (those on a
// descriptor above 2 and every path-changing one) unless they come from
// the shim's own system-call stub; the SIGSYS handler then decides, counts
// and logs, and either performs the call through the stub or fails it.
//
// Environment (nothing happens without LEXFAULT_DIR):
//   LEXFAULT_DIR=folder   only files in this folder (or below) count; an
//                         absolute path without symbolic links
//   LEXFAULT_LOG=file     one line per counted operation: "<op> <path>"
//                         ("rename <from> <to>"), "fail <op> <path>" for the
//                         failed one; the log must lie outside the folder
//   LEXFAULT_FAIL=op:k    the k-th counted op fails with EIO; op is write,
//                         fsync, close or rename (a close still closes)
//   LEXFAULT_KILL=k[:n]   SIGKILL just before the k-th counted operation of
//                         any kind; when it is a write, n modulo its length
//                         bytes of it are written first (a torn write)
//
// Counted operations and their names in the log:
//   write    write, pwrite64, writev, pwritev, pwritev2
//   fsync    fsync, fdatasync of a regular file
//   dirsync  fsync, fdatasync of a folder (never failed)
//   close    close of a descriptor that was written through (only such a
//            close can report a write the disk refused)
//   rename   rename, renameat, renameat2 (either path in the folder)
//   create   open, openat, creat with O_CREAT or O_TRUNC
//   unlink   unlink, unlinkat (also the removal of a folder)
//   other    truncate, ftruncate, fallocate, mkdir, rmdir, chmod, fchmod,
//            fchmodat, link, linkat
// LEXFAULT_FAIL counts the operations of its own kind; LEXFAULT_KILL counts
// every kind.
//
// x86-64 Linux only.  The handler uses no libc: only the stub, fixed
// buffers and plain loops, as a signal handler must.  A trapped call made
// while SIGSYS is blocked ends the program: code that blocks every signal
// (a sanitizer's leak check at exit) must not run under the shim.
#if !defined(__x86_64__) || !defined(__linux__)
#error "fault_shim works on x86-64 Linux only"
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>

// ---------------------------------------------------------------------------
// The system-call stub: the one place whose calls the filter lets through
// ---------------------------------------------------------------------------

extern "C" long lexfault_syscall(long nr, long a1, long a2, long a3, long a4, long a5, long a6);
extern "C" char lexfault_stub_begin[], lexfault_stub_end[];

asm(R"(
    .text
    .globl lexfault_syscall
    .hidden lexfault_syscall
    .type lexfault_syscall, @function
lexfault_syscall:
    .globl lexfault_stub_begin
    .hidden lexfault_stub_begin
lexfault_stub_begin:
    mov %rdi, %rax
    mov %rsi, %rdi
    mov %rdx, %rsi
    mov %rcx, %rdx
    mov %r8, %r10
    mov %r9, %r8
    mov 8(%rsp), %r9
    syscall
    .globl lexfault_stub_end
    .hidden lexfault_stub_end
lexfault_stub_end:
    ret
    .size lexfault_syscall, .-lexfault_syscall
)");

namespace {

long sys(long nr, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0, long a5 = 0, long a6 = 0) {
  return lexfault_syscall(nr, a1, a2, a3, a4, a5, a6);
}

// ---------------------------------------------------------------------------
// Settings and counters
// ---------------------------------------------------------------------------

enum Kind { k_write, k_fsync, k_dirsync, k_close, k_rename, k_create, k_unlink, k_other, k_kinds };
const char *const kKindName[k_kinds] = {"write", "fsync", "dirsync", "close",
                                        "rename", "create", "unlink", "other"};

constexpr std::size_t kPathMax = 4096;

struct Settings {
  char dir[kPathMax];          // LEXFAULT_DIR, without a trailing '/'
  std::size_t dir_len;         // its length
  int log_fd;                  // LEXFAULT_LOG, or -1
  int fail_kind;               // LEXFAULT_FAIL's op, or -1
  long fail_at;                // its k
  long kill_at;                // LEXFAULT_KILL's k, or 0
  long kill_bytes;             // its n
  long seen[k_kinds];          // counted operations of each kind
  long seen_all;               // counted operations of every kind
  unsigned char written[4096]; // 1 for a descriptor written since it was opened
};
Settings g;

// ---------------------------------------------------------------------------
// Small string helpers (no libc in the handler)
// ---------------------------------------------------------------------------

std::size_t length(const char *s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Appends s to buf (capacity kPathMax) at *at, cut at the end.
void append(char *buf, std::size_t &at, const char *s) {
  while (*s && at + 1 < kPathMax) buf[at++] = *s++;
  buf[at] = '\0';
}

void append_number(char *buf, std::size_t &at, long v) {
  char digits[24];
  int n = 0;
  unsigned long u = v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) append(buf, at, "-");
  while (n) {
    char c[2] = {digits[--n], 0};
    append(buf, at, c);
  }
}

// The path of an open descriptor, or "" when it has none.
void fd_path(long fd, char *out) {
  char link[64];
  std::size_t at = 0;
  append(link, at, "/proc/self/fd/");
  append_number(link, at, fd);
  long n = sys(SYS_readlink, reinterpret_cast<long>(link), reinterpret_cast<long>(out),
               static_cast<long>(kPathMax - 1));
  out[n > 0 ? n : 0] = '\0';
}

// The absolute form of path taken relative to dirfd (AT_FDCWD or a folder).
// Dots are left as they are: the programs name their files plainly.
void absolute(long dirfd, const char *path, char *out) {
  if (path == nullptr) {
    out[0] = '\0';
    return;
  }
  if (path[0] == '/') {
    std::size_t at = 0;
    out[0] = '\0';
    append(out, at, path);
    return;
  }
  if (dirfd == AT_FDCWD) {
    long n = sys(SYS_getcwd, reinterpret_cast<long>(out), static_cast<long>(kPathMax));
    if (n <= 0) out[0] = '\0';
  } else {
    fd_path(dirfd, out);
  }
  std::size_t at = length(out);
  append(out, at, "/");
  append(out, at, path);
}

bool in_folder(const char *path) {
  for (std::size_t i = 0; i < g.dir_len; ++i)
    if (path[i] != g.dir[i]) return false;
  return path[g.dir_len] == '\0' || path[g.dir_len] == '/';
}

void log_line(const char *prefix, int kind, const char *a, const char *b) {
  if (g.log_fd < 0) return;
  static char line[2 * kPathMax + 32];
  std::size_t at = 0;
  auto put = [&](const char *s) {
    while (*s && at + 2 < sizeof line) line[at++] = *s++;
  };
  put(prefix);
  put(kKindName[kind]);
  put(" ");
  put(a);
  if (b && *b) {
    put(" ");
    put(b);
  }
  line[at++] = '\n';
  sys(SYS_write, g.log_fd, reinterpret_cast<long>(line), static_cast<long>(at));
}

// ---------------------------------------------------------------------------
// The SIGSYS handler
// ---------------------------------------------------------------------------

// What a trapped call is, and the paths it touches; -1 when it does not count.
int classify(long nr, const long *a, char *p1, char *p2) {
  p1[0] = p2[0] = '\0';
  // Descriptors are ints: the upper half of their registers means nothing.
  auto fd = [&](int i) { return static_cast<long>(static_cast<int>(a[i])); };
  auto by_fd = [&](long d) { fd_path(d, p1); };
  switch (nr) {
    case SYS_write: case SYS_pwrite64: case SYS_writev: case SYS_pwritev: case SYS_pwritev2:
      by_fd(fd(0));
      return k_write;
    case SYS_fsync: case SYS_fdatasync: {
      by_fd(fd(0));
      struct stat st;
      if (sys(SYS_fstat, fd(0), reinterpret_cast<long>(&st)) == 0 && S_ISDIR(st.st_mode)) return k_dirsync;
      return k_fsync;
    }
    case SYS_close: {
      long d = fd(0);
      if (d < 0 || d >= static_cast<long>(sizeof g.written) || !g.written[d]) return -1;
      g.written[d] = 0;
      by_fd(d);
      return k_close;
    }
    case SYS_rename:
      absolute(AT_FDCWD, reinterpret_cast<const char *>(a[0]), p1);
      absolute(AT_FDCWD, reinterpret_cast<const char *>(a[1]), p2);
      return k_rename;
    case SYS_renameat: case SYS_renameat2:
      absolute(fd(0), reinterpret_cast<const char *>(a[1]), p1);
      absolute(fd(2), reinterpret_cast<const char *>(a[3]), p2);
      return k_rename;
    case SYS_open: case SYS_creat:
      absolute(AT_FDCWD, reinterpret_cast<const char *>(a[0]), p1);
      return k_create;
    case SYS_openat:
      absolute(fd(0), reinterpret_cast<const char *>(a[1]), p1);
      return k_create;
    case SYS_unlink: case SYS_rmdir:
      absolute(AT_FDCWD, reinterpret_cast<const char *>(a[0]), p1);
      return nr == SYS_unlink ? k_unlink : k_other;
    case SYS_unlinkat:
      absolute(fd(0), reinterpret_cast<const char *>(a[1]), p1);
      return k_unlink;
    case SYS_truncate: case SYS_mkdir: case SYS_chmod:
      absolute(AT_FDCWD, reinterpret_cast<const char *>(a[0]), p1);
      return k_other;
    case SYS_mkdirat: case SYS_fchmodat:
      absolute(fd(0), reinterpret_cast<const char *>(a[1]), p1);
      return k_other;
    case SYS_link:
      absolute(AT_FDCWD, reinterpret_cast<const char *>(a[1]), p1);
      return k_other;
    case SYS_linkat:
      absolute(fd(2), reinterpret_cast<const char *>(a[3]), p1);
      return k_other;
    case SYS_ftruncate: case SYS_fallocate: case SYS_fchmod:
      by_fd(fd(0));
      return k_other;
    default:
      return -1;
  }
}

void on_sigsys(int, siginfo_t *info, void *context) {
  ucontext_t *uc = static_cast<ucontext_t *>(context);
  greg_t *r = uc->uc_mcontext.gregs;
  const long nr = info->si_syscall;
  const long a[6] = {r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]};
  static char p1[kPathMax], p2[kPathMax];
  int kind = classify(nr, a, p1, p2);
  if (kind >= 0 && (in_folder(p1) || (p2[0] && in_folder(p2)))) {
    const long d = static_cast<int>(a[0]);
    if (kind == k_write && d >= 0 && d < static_cast<long>(sizeof g.written)) g.written[d] = 1;
    ++g.seen_all;
    ++g.seen[kind];
    if (g.kill_at != 0 && g.seen_all == g.kill_at) {
      // A torn write: the first bytes reach the file, then the end comes.
      if ((nr == SYS_write || nr == SYS_pwrite64) && a[2] > 0 && g.kill_bytes > 0) {
        long n = g.kill_bytes % a[2];
        if (n > 0) sys(nr, a[0], a[1], n, a[3]);
      }
      sys(SYS_kill, sys(SYS_getpid), SIGKILL);
    }
    if (kind == g.fail_kind && g.seen[kind] == g.fail_at) {
      log_line("fail ", kind, p1, p2);
      if (kind == k_close) sys(SYS_close, a[0]);   // a failed close still frees the descriptor
      r[REG_RAX] = -EIO;
      return;
    }
    log_line("", kind, p1, p2);
  }
  r[REG_RAX] = sys(nr, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// ---------------------------------------------------------------------------
// The filter
// ---------------------------------------------------------------------------

// Offsets in struct seccomp_data.
constexpr unsigned kNr = 0, kArch = 4, kIpLow = 8, kIpHigh = 12, kArg0 = 16, kArg1 = 24, kArg2 = 32;

struct Program {
  sock_filter code[128];
  unsigned n = 0;
  void add(sock_filter f) { code[n++] = f; }
  void stmt(unsigned short op, unsigned k) { add(BPF_STMT(op, k)); }
  void jump(unsigned short op, unsigned k, unsigned char t, unsigned char f) { add(BPF_JUMP(op, k, t, f)); }
};

// The calls trapped on a descriptor above 2, on a path, or on open flags.
const long kFdCalls[] = {SYS_write, SYS_pwrite64, SYS_writev,  SYS_pwritev,   SYS_pwritev2, SYS_fsync,
                         SYS_fdatasync, SYS_close, SYS_ftruncate, SYS_fallocate, SYS_fchmod};
const long kPathCalls[] = {SYS_rename, SYS_renameat, SYS_renameat2, SYS_unlink, SYS_unlinkat,
                           SYS_rmdir,  SYS_truncate, SYS_mkdir,     SYS_mkdirat, SYS_chmod,
                           SYS_fchmodat, SYS_link,   SYS_linkat,    SYS_creat};

bool install_filter() {
  const std::uint64_t lo = reinterpret_cast<std::uint64_t>(lexfault_stub_begin);
  const std::uint64_t hi = reinterpret_cast<std::uint64_t>(lexfault_stub_end) + 1;
  if ((lo >> 32) != (hi >> 32)) return false;
  Program p;
  const unsigned kAllow = SECCOMP_RET_ALLOW, kTrap = SECCOMP_RET_TRAP;
  // Other architectures' calls pass untouched.
  p.stmt(BPF_LD | BPF_W | BPF_ABS, kArch);
  p.jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  p.stmt(BPF_RET | BPF_K, kAllow);
  // The stub's own calls pass.
  p.stmt(BPF_LD | BPF_W | BPF_ABS, kIpHigh);
  p.jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(lo >> 32), 0, 4);
  p.stmt(BPF_LD | BPF_W | BPF_ABS, kIpLow);
  p.jump(BPF_JMP | BPF_JGE | BPF_K, static_cast<unsigned>(lo), 0, 2);
  p.jump(BPF_JMP | BPF_JGT | BPF_K, static_cast<unsigned>(hi), 1, 0);
  p.stmt(BPF_RET | BPF_K, kAllow);
  p.stmt(BPF_LD | BPF_W | BPF_ABS, kNr);
  // Each test below is followed by its own short tail, so every jump is near.
  for (long nr : kPathCalls) {
    p.jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1);
    p.stmt(BPF_RET | BPF_K, kTrap);
  }
  for (long nr : kFdCalls) {
    p.jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 4);
    p.stmt(BPF_LD | BPF_W | BPF_ABS, kArg0);
    p.jump(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1);
    p.stmt(BPF_RET | BPF_K, kTrap);
    p.stmt(BPF_RET | BPF_K, kAllow);
  }
  const unsigned creating = O_CREAT | O_TRUNC;
  p.jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_open, 0, 4);
  p.stmt(BPF_LD | BPF_W | BPF_ABS, kArg1);
  p.jump(BPF_JMP | BPF_JSET | BPF_K, creating, 0, 1);
  p.stmt(BPF_RET | BPF_K, kTrap);
  p.stmt(BPF_RET | BPF_K, kAllow);
  p.jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3);
  p.stmt(BPF_LD | BPF_W | BPF_ABS, kArg2);
  p.jump(BPF_JMP | BPF_JSET | BPF_K, creating, 0, 1);
  p.stmt(BPF_RET | BPF_K, kTrap);
  p.stmt(BPF_RET | BPF_K, kAllow);
  sock_fprog prog{static_cast<unsigned short>(p.n), p.code};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void die(const char *why) {
  sys(SYS_write, 2, reinterpret_cast<long>("fault_shim: "), 12);
  sys(SYS_write, 2, reinterpret_cast<long>(why), static_cast<long>(length(why)));
  sys(SYS_write, 2, reinterpret_cast<long>("\n"), 1);
  sys(SYS_exit_group, 125);
}

__attribute__((constructor)) void lexfault_init() {
  const char *dir = std::getenv("LEXFAULT_DIR");
  if (!dir || dir[0] != '/') return;
  std::size_t at = 0;
  append(g.dir, at, dir);
  while (at > 1 && g.dir[at - 1] == '/') g.dir[--at] = '\0';
  g.dir_len = at;
  g.log_fd = -1;
  g.fail_kind = -1;
  if (const char *log = std::getenv("LEXFAULT_LOG")) {
    g.log_fd = static_cast<int>(sys(SYS_open, reinterpret_cast<long>(log),
                                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (g.log_fd < 0) die("cannot open LEXFAULT_LOG");
  }
  if (const char *fail = std::getenv("LEXFAULT_FAIL")) {
    const char *colon = std::strchr(fail, ':');
    if (!colon) die("LEXFAULT_FAIL is op:k");
    for (int k = 0; k < k_kinds; ++k)
      if (std::strncmp(fail, kKindName[k], static_cast<std::size_t>(colon - fail)) == 0 &&
          kKindName[k][colon - fail] == '\0')
        g.fail_kind = k;
    if (g.fail_kind != k_write && g.fail_kind != k_fsync && g.fail_kind != k_close &&
        g.fail_kind != k_rename)
      die("LEXFAULT_FAIL's op is write, fsync, close or rename");
    g.fail_at = std::strtol(colon + 1, nullptr, 10);
  }
  if (const char *kill = std::getenv("LEXFAULT_KILL")) {
    char *end = nullptr;
    g.kill_at = std::strtol(kill, &end, 10);
    if (end && *end == ':') g.kill_bytes = std::strtol(end + 1, nullptr, 10);
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_sigsys;
  sa.sa_flags = SA_SIGINFO;
  if (sigaction(SIGSYS, &sa, nullptr) != 0) die("cannot catch SIGSYS");
  if (!install_filter()) die("cannot install the seccomp filter");
}

}  // namespace
