// The work-file builder: the compiled rule dictionary taken apart into the
// rule work file (class lines, then one complemented rule line per record)
// and the tail side file.  The header stays in g_dict_header for the
// compiler.
#include <cstdio>
#include <string>

#include "pipeline/dict_image.h"
#include "pipeline/stage_io.h"

namespace {

// Copies the rest of the dictionary (its tail) into the side file.
bool copy_tail(std::FILE *dict, std::FILE *side) {
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, dict)) > 0)
    if (std::fwrite(buf, 1, n, side) != n) return false;
  return !std::ferror(dict);
}

}  // namespace

int build_work_file(const char *dict_path, const char *work_path, const char *tail_path) {
  FilePtr dict = open_shared(dict_path, "rb", Share::deny_write);
  if (!dict) return kBuildNoDictionary;
  FilePtr work = open_shared(work_path, "wb", Share::deny_read_write);
  if (!work) return kBuildNoWorkFile;

  DictImage img;
  std::string why;  // the reason is for ruletool check; the driver shows none
  int rc = dict_load(dict.get(), img, why);
  if (rc == kBuildBadHeader) return rc;
  g_dict_header = img.h;
  if (rc != 0) return rc;

  // The tail, byte for byte; dict_load left the file at tail_offset.
  {
    FilePtr side = open_shared(tail_path, "wb", Share::deny_read_write);
    if (!side) return kBuildNoSideFile;
    if (!copy_tail(dict.get(), side.get())) return kBuildNoSideFile;
    if (!close_checked(side)) return kBuildNoSideFile;
  }

  ChunkWriter w(work.get());
  rc = dict_for_each_class(
      img, [&](char cls, const std::string &name) { w.buf() += encode_class_line(cls, name); }, why);
  if (rc != 0) return rc;
  rc = dict_for_each_rule(
      img,
      [&](const RuleLine &r) {
        append_rule_line(w.buf(), r, true);
        w.done();
      },
      why);
  if (rc != 0) return rc;

  if (!w.flush() || !close_checked(work)) return kBuildNoWorkFile;
  return 0;
}
