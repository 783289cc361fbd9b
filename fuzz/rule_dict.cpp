// Fuzz target: the compiled rule dictionary's readers.  The input is a
// whole "lx51us.rul": ruletool check's structure check (dict_check) runs on
// it, the work-file builder takes it apart as rulesmith does at start-up,
// and the sorter puts the builder's work file into user form, as the next
// stage does.
//
// Promises checked: the builder answers with one of its codes and refuses a
// short header with 6; a dictionary the checker passes is one the builder
// reads; after a build the header kept for the compiler is the file's, the
// side file holds the tail byte for byte, and every line of the work file
// reads back as the class line or rule line it was written as; the sorter
// takes the builder's work file.
#include "fuzz_support.h"
#include "pipeline/pipeline.h"

namespace {

std::string g_dict, g_work, g_tail, g_sorted;

// Every line of a builder's work file: class lines first, then rule lines.
// Returns the number of rule lines.
long check_work_file(const std::string &bytes) {
  long rules = 0;
  bool in_rules = false;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t lf = bytes.find('\n', at);
    FUZZ_CHECK(lf != std::string::npos);   // the builder ends every line
    std::string_view line(bytes.data() + at, lf - at);
    RuleLine rule;
    ClassLine cls;
    LineKind kind = decode_work_line(line, true, rule, cls);
    if (kind == LineKind::class_line && !in_rules) {
      FUZZ_CHECK(is_class_char(cls.cls));
      FUZZ_CHECK(cls.name.size() <= kMaxClassName);
    } else {
      FUZZ_CHECK(kind == LineKind::rule);
      in_rules = true;
      ++rules;
    }
    at = lf + 1;
  }
  return rules;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_dict = fuzz::scratch("lx51us.rul");
  g_work = fuzz::scratch("lx51us.l5t");
  g_tail = fuzz::scratch("lxv_red.l5t");
  g_sorted = fuzz::scratch("lx51us.l5u");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::write_bytes(g_dict, data, size);

  std::string problem, summary;
  const int checked = dict_check(g_dict.c_str(), problem, summary);
  FUZZ_CHECK(checked == 0 || checked == kBuildBadHeader || checked == kBuildBadClasses ||
             checked == kBuildBadTables || checked == kBuildBadAdvice);
  FUZZ_CHECK((checked == 0) == problem.empty());

  g_dict_header = DictHeader{};
  const int built = build_work_file(g_dict.c_str(), g_work.c_str(), g_tail.c_str());
  FUZZ_CHECK(built == 0 || built == kBuildBadHeader || built == kBuildBadClasses ||
             built == kBuildBadTables || built == kBuildBadAdvice);
  FUZZ_CHECK((built == kBuildBadHeader) == (size < kDictHeaderSize));
  if (checked == 0) FUZZ_CHECK(built == 0);
  if (built != 0) return 0;

  // The header the compiler will start from is the file's own.
  std::uint8_t header[kDictHeaderSize];
  dict_header_encode(g_dict_header, header);
  FUZZ_CHECK(std::memcmp(header, data, kDictHeaderSize) == 0);
  FUZZ_CHECK(g_dict_header.tail_offset <= size);
  const std::string tail = fuzz::read_bytes(g_tail);
  FUZZ_CHECK(tail.size() == size - g_dict_header.tail_offset);
  FUZZ_CHECK(std::memcmp(tail.data(), data + g_dict_header.tail_offset, tail.size()) == 0);

  const long rules = check_work_file(fuzz::read_bytes(g_work));
  const int sorted = sort_work_file("-u", g_work.c_str(), g_sorted.c_str());
  FUZZ_CHECK(sorted == 0 || (sorted == kSortNoMemory && rules >= static_cast<long>(kSortCapacity)));
  return 0;
}
