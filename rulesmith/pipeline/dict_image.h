// The compiled part of a rule dictionary held in memory, with the checks
// that make every later read stay inside the file.  Internal to the
// pipeline: the builder reads rules through it and dict_check checks with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "pipeline/pipeline.h"

struct DictImage {
  DictHeader h;                 // the decoded header
  std::string bytes;            // file bytes 0 .. tail_offset
  std::uint64_t file_size = 0;  // whole file, tail included
  std::uint32_t pool_size = 0;  // P = pool_last + 1

  const std::uint8_t *at(std::uint32_t off) const {
    return reinterpret_cast<const std::uint8_t *>(bytes.data()) + off;
  }
};

// Reads the header and the compiled part of the dictionary f (positioned
// anywhere) and checks the section layout against the file: 6 for a short
// header, 8 for offsets past the end or sections of impossible size.  On
// success f is positioned at tail_offset.  `why` says what is wrong.
int dict_load(std::FILE *f, DictImage &img, std::string &why);

// Calls fn(class character, name) for every defined class in class-number
// order; 7 when the class table or a name lies outside its section.
int dict_for_each_class(const DictImage &img,
                        const std::function<void(char, const std::string &)> &fn,
                        std::string &why);

// Calls fn(rule) for every rule, table A first, then table B, group by
// group.  8 for a damaged table, record or token reference (a count of 0,
// a reference outside its section, a record met twice), 9 for an advice
// reference outside the advice texts.
int dict_for_each_rule(const DictImage &img, const std::function<void(const RuleLine &)> &fn,
                       std::string &why);

// The token at pool offset ref, or false when ref or the token's bytes do
// not make a token (outside the pool, empty, holding a space, '\' or a byte
// that the work file cannot carry).
bool dict_token(const DictImage &img, std::uint32_t ref, std::string_view &tok);
