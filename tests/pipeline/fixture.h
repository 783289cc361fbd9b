// Shared helpers of the pipeline tests: a fresh scratch folder per test,
// whole-file reads and writes, dictionaries compiled from a few lines, and
// the companion tools run as programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pipeline/pipeline.h"
#include "support/scratch.h"

inline bool exists(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

inline std::uint16_t u16_at(const std::string &b, std::size_t off) {
  std::uint16_t v;
  std::memcpy(&v, b.data() + off, 2);
  return v;
}
inline std::uint32_t u32_at(const std::string &b, std::size_t off) {
  std::uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
inline void set_u16(std::string &b, std::size_t off, std::uint16_t v) { std::memcpy(b.data() + off, &v, 2); }
inline void set_u32(std::string &b, std::size_t off, std::uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

// Runs a shell command; returns its exit status and its output (stdout and
// stderr) in out.
inline int run(const std::string &cmd, std::string *out = nullptr) {
  std::string full = cmd + " 2>&1";
  FILE *p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// s quoted for the shell.
inline std::string q(const std::string &s) { return "'" + s + "'"; }

// The lines of a work file decoded: class lines as "C<c>\<name>", rule lines
// as their plain bodies.
inline std::vector<std::string> work_lines(const std::string &bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t lf = bytes.find('\n', pos);
    if (lf == std::string::npos) lf = bytes.size();
    std::string raw = bytes.substr(pos, lf - pos);
    pos = lf + 1;
    RuleLine r;
    ClassLine c;
    switch (decode_work_line(raw, true, r, c)) {
      case LineKind::class_line: out.push_back(std::string("C") + c.cls + "\\" + c.name); break;
      case LineKind::rule: out.push_back(format_rule_body(r)); break;
      case LineKind::invalid: out.push_back("?" + raw); break;
    }
  }
  return out;
}

// A scratch folder, removed with its files at the end of the test.
class PipelineTest : public ::testing::Test {
 protected:
  TempDir scratch;
  std::string dir = scratch.str();

  void SetUp() override { g_dict_header = DictHeader{}; }
  std::string path(const std::string &name) const { return dir + "/" + name; }

  // A sorted work file of class lines and (engine-form) rules, as given.
  std::string work_file(const std::vector<ClassLine> &classes, const std::vector<RuleLine> &rules) {
    std::string text;
    for (const ClassLine &c : classes) text += encode_class_line(c.cls, c.name);
    for (const RuleLine &r : rules) text += encode_rule_line(r, true);
    return text;
  }

  // Compiles the given work-file text into name, from a cleared header and
  // the given tail; returns the compiler's result.
  int compile_text(const std::string &text, const std::string &name, const std::string &tail = "") {
    write_file(path("in.l5u"), text);
    write_file(path("tail.l5t"), tail);
    return compile_rule_dictionary(path("in.l5u").c_str(), path(name).c_str(), path("tail.l5t").c_str());
  }

  // Builds name into work.l5t and side.l5t; returns the builder's result.
  int build(const std::string &name) {
    return build_work_file(path(name).c_str(), path("work.l5t").c_str(), path("side.l5t").c_str());
  }
};
