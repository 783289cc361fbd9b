// copy_sync FROM TO: copies FROM into TO.tmp, fsyncs it and renames it over
// TO, the way a program that replaces a file safely must at the least.  One
// process, linked like wordmend, so that the benchmark can set wordmend
// against the cheapest possible crash-safe replacement of the same bytes.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_sync FROM TO\n");
    return 2;
  }
  std::string tmp = std::string(argv[2]) + ".tmp";
  int in = open(argv[1], O_RDONLY);
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  static char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) return 1;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w <= 0) return 1;
      done += w;
    }
  }
  if (fsync(out) != 0 || close(out) != 0 || close(in) != 0) return 1;
  return std::rename(tmp.c_str(), argv[2]) == 0 ? 0 : 1;
}
