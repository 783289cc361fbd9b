// Installation and preferences: where the checker is installed, where the
// user's own files live, which language variant names the data files, and
// whether a network installation is in use.  init_installation runs once,
// first of all; the settings it leaves hold for the whole run.
#pragma once

#include <string>
#include <string_view>

constexpr std::size_t kMaxDir = 79;   // longest program or private directory

// The settings of this run (one instance, g_install).
struct Installation {
  std::string program_dir;          // ends in a separator, or empty
  std::string private_dir;          // the user's own directory
  std::string base_name = "lx51us"; // rule dictionary and help file base name
  int language_variant = 0;         // host interface file -v: 0 none, 1 US, 2 UK
  int dict_variant = 0;             // variant found by the network preference search
  int network = 0;                  // network installation in use
  int from_host = 0;                // a host interface file was read (/+)
  int network_mode = 0;             // the host interface file named a private directory
  std::string net_user = "l51";     // "l51" + up to 5 characters (-i line)
  std::string preference_file;      // the preference file found
};
extern Installation g_install;

// Reads the switches and environment, settles the directories and the
// base name, checks the preference file, hands the help file to the help
// viewer and checks the network installation.  May end the program through
// fatal_error.
void init_installation(int argc, char **argv);

// Index >= 1 of the first argument "/name" or "-name" (ASCII case ignored);
// for "+", any argument whose second character is '+'.  0 when none.
int find_switch(int argc, char **argv, const char *name);

// The path cut after its last '\', '/' or ':' (kept); "" without one.
std::string dir_part(std::string_view path);

// 1 when path can be opened for reading with deny-write sharing.
int file_exists_shared(const char *path);

// Reads a host interface file into inst (private directory, network mode,
// network user name, language variant).  False when it cannot be opened.
bool read_host_file(const char *path, Installation &inst);

// The preference-file search.  Returns true with found set, or false with
// last_tried set to the path named in the message.
bool find_preference_file(const Installation &inst, bool want_us, bool want_uk,
                          std::string &found, int &found_variant,
                          std::string &last_tried);
