// Shared fixtures of the help tests: a small help file written with the
// help module's own writer, lines of generated text, and screen reads of the
// headless backend.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "help/help.h"
#include "support/scratch.h"

// n lines "<prefix> 01", "<prefix> 02", ...
inline std::vector<std::string> numbered(const char *prefix, int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) {
    char b[64];
    std::snprintf(b, sizeof b, "%s %02d", prefix, i);
    v.push_back(b);
  }
  return v;
}

inline HelpTopic topic(char marker, const std::string &name, std::vector<std::string> lines) {
  HelpTopic t;
  t.marker = marker;
  t.name = name;
  t.lines = std::move(lines);
  return t;
}

// The help file of most tests: a few topics before the categories, the
// five categories with topics and subheadings, and a term that exists both
// as a command topic and in the glossary.
inline std::vector<HelpTopic> sample_topics() {
  return {
      topic('^', "Reply", {"Answer with one of the keys shown.", "Esc closes a message box.",
                           "A tilde ~ and ~~ show as they are."}),
      topic('^', "Rulesmith Main Screen", {"The rule list fills the screen.", "Alt+F opens File."}),
      topic('^', "Rulesmith Menu Bar", {"Three menus: File, Edit, Select Rules."}),
      topic('^', "Nineteen", numbered("Line", 19)),
      topic('^', "Forty", numbered("Row", 40)),
      topic('#', "Rule Classes...", {"Every class of the checker."}),
      topic('^', "Agreement", {"Subject and verb agree."}),
      topic('^', "-Mechanics", {"Spelling and punctuation."}),
      topic('^', "Commas", {"Commas in lists."}),
      topic('^', "-Style", {"Tone and register."}),
      topic('^', "Wordiness", {"Say it shorter."}),
      topic('#', "Commands...", {"What the menus do."}),
      topic('^', "Pattern", {"Command pattern: the Edit menu changes it."}),
      topic('#', "Word Processor...", {"Word processors."}),
      topic('#', "Writing...", {"Advice on writing."}),
      topic('#', "Glossary...", {"Terms of the rule language."}),
      topic('^', "Token", {"Glossary token: a word of a pattern."}),
      topic('^', "Pattern", {"Glossary pattern: the tokens a rule matches."}),
  };
}

// The bytes of a help file for topics (the test fails on a refusal).
inline std::string image_of(const std::vector<HelpTopic> &topics) {
  std::string image, error;
  if (!help_build_image(topics, image, error)) {
    std::fprintf(stderr, "help_build_image: %s\n", error.c_str());
    return {};
  }
  return image;
}
