// On-line help: the checker's help file, its one reader and writer, and the
// help viewer.
//
// THE HELP FILE
//
// One binary file in the program directory (the dictionary base name with
// ".hlp"), read only by the program; helptool builds it.  All integers are
// unsigned little-endian; offsets count bytes from the start of the file.
//
//   OFFSET         SIZE          DESCRIPTION
//   0              16            not read; helptool writes "LXV help file"
//                                padded with NULs
//   16             4             u32 D: offset of the topic directory
//   20             4             u32 N: number of directory entries (only
//                                the low 16 bits are used)
//   D              44 N          the directory entries (below), then, as
//                                helptool writes it, one entry of 44 zero
//                                bytes
//   text offsets   variable      the topic texts (below)
//
// A directory entry (44 bytes):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       4     u32 text offset; 0 ends the directory whatever N says
//   4       40    name: a marker character and the topic name, ended by a
//                 NUL; byte 39 is read as a NUL whatever it holds, and a
//                 line feed just before the NUL is ignored
//
// Markers: '#' and '^' make the entry a topic heading, a topic that can be
// looked up by name and listed in a category; any other marker hides the
// entry.  A name that starts with '-' is a major subheading of a category
// list.  Trailing '.' of a name do not count when a topic is looked up.
//
// Categories: the five category labels of the help menu ("Rule
// Classes...", "Commands...", "Word Processor...", "Writing...",
// "Glossary...") are themselves topic headings.  The topics of a category
// are the headings that follow its heading, up to the next category's
// heading; the Glossary's heading is marked '#', and the glossary terms are
// the headings after it.  Headings before the first category belong to
// none.
//
// A topic text (at its entry's text offset):
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     u16 L: number of lines; 0: the text runs to the end of
//                 the file (its lines are counted when it is shown)
//   2       var   the lines, each ended by a line feed alone
//
// The window shows 66 characters of a line; lines carry no mark-up (a '~'
// shows as itself) and no control characters.  A text is shorter than
// 65535 bytes, so offsets inside it fit 16 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ===========================================================================
// The layout as constants
// ===========================================================================

inline constexpr char kHelpSignature[] = "LXV help file";   // bytes 0..15, NUL-padded
inline constexpr std::uint32_t kHelpDirPos = 16;       // where D is stored (N follows)
inline constexpr std::uint32_t kHelpHeaderSize = 24;   // the 16 bytes, D and N
inline constexpr std::uint32_t kHelpEntrySize = 44;    // one directory entry
inline constexpr std::size_t kHelpNameField = 40;      // marker, name and NUL
inline constexpr std::size_t kHelpNameMax = 38;        // name bytes after the marker
inline constexpr std::size_t kHelpLineMax = 66;        // characters of a line shown
inline constexpr std::size_t kHelpTextMax = 65534;     // bytes of one text's lines, LFs included
inline constexpr char kHelpMarkHeading = '#';          // category heading (and any heading)
inline constexpr char kHelpMarkTopic = '^';            // topic heading

// The category labels, in the order of the help menu and of the file.
inline constexpr char kHelpRuleClasses[] = "Rule Classes...";
inline constexpr char kHelpCommands[] = "Commands...";
inline constexpr char kHelpWordProcessor[] = "Word Processor...";
inline constexpr char kHelpWriting[] = "Writing...";
inline constexpr char kHelpGlossary[] = "Glossary...";

// ===========================================================================
// Reading
// ===========================================================================

// One directory entry as read.
struct HelpEntry {
  std::uint32_t text_offset = 0;   // where the topic's text starts
  char marker = 0;                 // first character of the name field (0: empty)
  std::string name;                // the rest up to the NUL, a final line feed dropped
  bool terminated = true;          // the field held a NUL (its last byte may be it)
};

// The size of the open file in bytes, or -1; the position is kept.
long help_file_size(std::FILE *f);
// Seeks to offset when the file holds at least need bytes from there:
// 1, or 0 (position unspecified) for an offset the file does not reach.
int help_seek(std::FILE *f, std::uint32_t offset, std::uint32_t need);
// Reads D and N from offset 16; 0 when the file is too short to hold them.
int help_read_header(std::FILE *f, std::uint32_t &dir, std::uint32_t &count);
// Reads the directory entry at the file position into e: 1, or 0 when the
// directory ends there (a text offset of 0, or fewer than 44 bytes left).
int help_read_entry(std::FILE *f, HelpEntry &e);
// 1 for the markers of a topic heading ('#', '^').
int help_is_heading(char marker);
// Topic name comparison: leading blanks skipped, then character by
// character folded to lower case while both are printable (32 and above)
// and equal; 1 when the pair that stops the walk is equal too (both names
// end together), else 0.
int help_names_equal(const char *a, const char *b);
// Looks key up in the directory: the first topic heading whose name, its
// trailing '.' dropped, equals key.  With glossary set (and a key other than
// "Glossary") only the headings after the '#' heading "Glossary..." count.
// Returns 1 with the file positioned at the topic's text, 0 when no heading
// matches, -1 when the directory or the text is not inside the file.
int help_find_topic(std::FILE *f, const char *key, int glossary);
// Reads one text line from the file position through its line feed (or to
// the end of the file), keeping its first max bytes in out.  Returns the
// bytes consumed, line feed included; 0 at the end of the file.
long help_read_line(std::FILE *f, std::string &out, std::size_t max);
// Counts the lines from the file position to the end of the file, a last
// line without its line feed included; the position ends at the end.
long help_count_lines(std::FILE *f);

// ===========================================================================
// Writing (helptool)
// ===========================================================================

// One topic to write.
struct HelpTopic {
  char marker = kHelpMarkTopic;      // '#' or '^'
  std::string name;                  // without the marker, at most 38 bytes
  std::vector<std::string> lines;    // the text lines, without their line feeds
};

// The bytes of a help file holding topics in the order given: header,
// directory (with the entry that ends it), then the texts in the same
// order; an empty text is written as one blank line, since a count of 0
// means "to the end of the file".  Returns 1, or 0 with error set for a
// topic that the layout cannot carry (marker, name, line feed in a line,
// text of 65535 bytes or more).
int help_build_image(const std::vector<HelpTopic> &topics, std::string &image,
                     std::string &error);

// ===========================================================================
// The viewer
// ===========================================================================
//
// Help draws over the caller's screen and, when it ends, puts back every
// cell and the output state (mark-up flag, margins, attribute).  Message
// boxes report what goes wrong (no file, no topic, a damaged text) and help
// goes on.  While help is on screen (the busy flag) further requests do
// nothing, so F1 inside help never nests.

// Hands the viewer's entry points (help_viewer_show, help_viewer_topics) to
// the toolkit through ui_set_help_hooks (ui/ui.h), so that help_show and
// help_topics, which every F1 of the dialogs, lists and edit field calls,
// reach it.  Call once at start-up.
void help_install();

// Keeps the help file's path and tests that the file can be read; when it
// cannot, tells the user that help will not be available.
void help_open(const char *path);

// The help file's path given to help_open ("" before).
const char *help_file_path();

// Help on topic, with second_topic as a second topic (empty or null for
// none); nothing while help is on screen.  The toolkit's help_show.
void help_viewer_show(const char *topic, const char *second_topic);
// Help on up to 7 topics ended by a null pointer or an empty name: one
// topic opens its text at once, several open the help menu with the five
// categories below them.  Returns 1 once help has ended and the screen is
// back, 0 (at once) while help is already on screen.  The toolkit's
// help_topics.
int help_viewer_topics(const char *const *topics);
// 1 while help is on screen.
int help_busy();

// Looks the topic up ("Define: TERM" among the glossary terms; trailing
// '.', '>' and blanks ignored) and shows its text.  Returns the key that
// closed the text window, or -1 when no text was shown (after a message).
int help_show_topic(const char *name);
// Shows the text at the file position (its line count first) in the help
// window titled after name.  Returns the closing key, or -1 after the
// "Help file corrupt" message.
int help_show_text(std::FILE *file, const char *name);
// The scrolling text window over rows top..bottom, columns left..right:
// lines lines (0: count them to the end of the file) from file position
// start, a title box with title and a button, and with shadow a drop
// shadow.  Rows 23-24 are put back at the end; the window is not.  Returns
// the key that closed it (Esc, q, Q, Ctrl+C, F1), or -1 when the text
// cannot be positioned or there is no memory for its line table.
int help_view_text(std::FILE *file, long start, int lines, const char *title, const char *button,
                   int top, int left, int bottom, int right, int shadow);
// The list of category slot category (7 Rule Classes .. 11 Glossary) over
// a framed panel; with again, the list loaded before and its last
// selection.  Returns the chosen index, -1 (Esc; the list is released) or
// -2 (the category could not be loaded).
int help_topic_list(int category, int again);
// Loads the names of a category's topics (its own heading first) from the
// help file.  1, or 0 after a message (file, directory or memory).
int help_load_category(int category);
// The names loaded by help_load_category, ended by a null pointer; null
// when none are loaded.
const char *const *help_category_names();

// For tests: the n-th memory allocation of the viewer from now on fails
// (1: the next one); 0 turns it off.
void help_fail_allocation(int n);
