// The help topics that rulesmith asks for, found in its own sources.
//
// Help is asked for by name: help_show, dlg_help, help_topics,
// dlg_help_topics, lb_pick (its help topic) and lb_pick_buttons (its topic
// list).  A topic reaches those calls as a string literal, a named constant,
// a parameter of a wrapper (pick_class forwards to lb_pick), or a struct
// field (the editor's request title, the label of a menu item).  The scan
// follows all four: parameters turn their function into one more help call,
// and fields are traced to their assignments and to the tables that
// initialise them, with the field's struct resolved from the declarations,
// so that the label of one struct does not borrow the tables of another.
//
// An argument the scan cannot trace is reported, never skipped: a topic that
// slips past the scan would slip past the help file's check as well.
#pragma once

#include <string>
#include <vector>

// One source file: its path (for messages) and its text.
struct SourceFile {
  std::string path;   // as shown in messages
  std::string text;   // the whole file
};

// One topic and the first place that asks for it.
struct TopicUse {
  std::string topic;  // the name, as the program passes it
  std::string where;  // "path:line"
};

// What a scan found.
struct TopicScan {
  std::vector<TopicUse> topics;         // in order of first appearance
  std::vector<std::string> unresolved;  // "path:line: expression" of untraceable arguments
};

// Scans the files together (a constant or a struct may live in another
// file) and returns every non-empty topic they ask for.
TopicScan scan_help_topics(const std::vector<SourceFile> &files);

// Reads every .cpp and .h file under dir, in path order.
std::vector<SourceFile> read_source_tree(const std::string &dir);
