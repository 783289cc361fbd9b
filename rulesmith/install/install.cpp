// Installation and preferences of rulesmith.
#include "install/install.h"

#include "pipeline/pipeline.h"
#include "pipeline/util.h"
#include "help/help.h"
#include "ui/ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <unistd.h>

// Settles where a run finds its files and leaves the result in g_install, which later code reads.
// init_installation drives the rest in a fixed order: switches and the host file first, since
// from_host decides whether the environment counts, then the program directory, then the private
// directory that may fall back to it. The preference search needs both directories, and its
// variant picks the base name for the help file. The network check comes last because it compares
// the two finished directories.
Installation g_install;

namespace {

// The separator this platform appends to a directory.
constexpr char kSep = '/';

bool ends_with_any(const std::string &s, const char *chars) {
  return !s.empty() && std::strchr(chars, s.back()) != nullptr;
}

// An environment variable that is set and not empty, or "".
std::string env_value(const char *name) {
  // Constructing a std::string from a null pointer is undefined, so an unset variable is mapped to
  // "" here; callers then test just empty().
  const char *v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A directory with the separator appended unless it already ends in one of
// the given characters.
std::string with_separator(std::string dir, const char *enders) {
  // The accepted endings matter: "C:" stays as it is with "\\/:" but becomes "C:/" with "\\/". An
  // empty dir would become "/", so callers test for empty first.
  if (!ends_with_any(dir, enders)) dir.push_back(kSep);
  return dir;
}

bool ascii_equal_nocase(const char *a, const char *b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  // The loop stops at the shorter string, so the names match only when both have reached their
  // NUL; "vu" against "vus" fails here.
  return *a == *b;
}

// The program's own path: argv[0] as given, or the running executable when
// argv[0] carries no directory (a program found on PATH).
std::string program_path(const char *argv0) {
  std::string p = argv0 ? argv0 : "";
  if (p.find_first_of("/\\") != std::string::npos) return p;
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length. On
  // failure the bare name is returned and dir_part makes it an empty directory.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return p;
}

// A directory longer than the program can hold ends the run: cutting it
// would point at another folder.
void check_dir_length(const std::string &dir, const char *what) {
  // The separator counts towards the limit: 79 characters pass, 80 end the run.
  if (dir.size() > kMaxDir) {
    std::string text = std::string(what) + " name is longer than 79 characters.";
    fatal_error(text.c_str());
  }
}

bool candidate(const std::string &dir, const char *base, std::string &path) {
  // path is filled in even when the file is missing; find_preference_file relies on that for
  // last_tried.
  build_path(path, dir, base, ".ini");
  return file_exists(path.c_str()) != 0;
}

}  // namespace

int find_switch(int argc, char **argv, const char *name) {
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (!a || (a[0] != '/' && a[0] != '-')) continue;
    // Only the second character is compared for "+", so "/+abc" matches too, while other names
    // must match in full.
    if (std::strcmp(name, "+") == 0 && a[1] == '+') return i;
    if (ascii_equal_nocase(a + 1, name)) return i;
  }
  return 0;
}

std::string dir_part(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/:");
  if (cut == std::string_view::npos) return std::string();
  return std::string(path.substr(0, cut + 1));
}

int file_exists_shared(const char *path) {
  FilePtr f = open_shared(path, "r", Share::deny_write);
  return f ? 1 : 0;
}

bool read_host_file(const char *path, Installation &inst) {
  // Cleared before the open, so a failed read also leaves no private directory behind; net_user is
  // reset only once the file is open.
  inst.private_dir.clear();
  std::FILE *f = std::fopen(path, "r");
  if (!f) return false;
  inst.net_user = "l51";
  // Lines of at most 126 characters; the rest of a longer line is skipped.
  std::string line;
  // An int keeps EOF distinct from a 0xFF byte. A last line without a newline is still handled,
  // because the outer test comes after the body.
  int c = 0;
  while (c != EOF) {
    line.clear();
    while ((c = std::getc(f)) != EOF && c != '\n')
      if (line.size() < 126) line.push_back(static_cast<char>(c));
    std::size_t ff = line.find('\f');
    if (ff != std::string::npos) line.resize(ff);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode
    if (line.size() < 2 || line[0] != '-') continue;
    char key = line[1];
    if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
    // The value starts at index 3 and the character at index 2 is skipped unchecked: "-i ABCDEFG"
    // gives "ABCDEFG", cut below to net_user "l51ABCDE".
    std::string value = line.size() > 3 ? line.substr(3) : std::string();
    switch (key) {
      case 'i': inst.net_user = "l51" + value.substr(0, 5); break;
      case 'n':
        // An empty value still turns network_mode on; init_installation then uses the program
        // directory as the private one.
        inst.private_dir = value.substr(0, kMaxDir);
        inst.network_mode = 1;
        break;
      case 'v':
        inst.language_variant = 1;
        // A case-sensitive prefix test: "UK" or "OZ" at the start gives 2, anything else, even an
        // empty value, stays 1.
        if (value.rfind("UK", 0) == 0 || value.rfind("OZ", 0) == 0) inst.language_variant = 2;
        break;
      default: break;  // 'f', 's' and the rest are not ours
    }
  }
  std::fclose(f);
  inst.from_host = 1;
  return true;
}

bool find_preference_file(const Installation &inst, bool want_us, bool want_uk,
                          std::string &found, int &found_variant,
                          std::string &last_tried) {
  // A switch adds to the host file's variant instead of replacing it, so us and uk can both be
  // true and the order of the tests below decides.
  const bool us = inst.language_variant == 1 || want_us;
  const bool uk = inst.language_variant == 2 || want_uk;
  found_variant = 0;
  std::string p;
  if (inst.network_mode) {
    if (candidate(inst.private_dir, inst.net_user.c_str(), p)) {
      found = p;
      std::string q;
      // The user's own file is already chosen; these probes use q so that p stays intact, and just
      // report the variant. If both exist, 2 wins.
      if (us && candidate(inst.program_dir, "lx51us", q)) found_variant = 1;
      if (uk && candidate(inst.program_dir, "lx51uk", q)) found_variant = 2;
      return true;
    }
    // Saved before p is reused, so the message names the user's own file and not a fallback.
    last_tried = p;
    if (us && candidate(inst.program_dir, "lx51us", p)) { found = p; return true; }
    if (uk && candidate(inst.program_dir, "lx51uk", p)) { found = p; return true; }
  } else {
    if (uk && candidate(inst.program_dir, "lx51uk", p)) { found = p; return true; }
    if (us && candidate(inst.program_dir, "lx51us", p)) { found = p; return true; }
    if (candidate(inst.private_dir, "lx51gk", p)) { found = p; return true; }
    if (candidate("./", "lx51gk", p)) { found = p; return true; }
    if (candidate(inst.private_dir, "lx51us", p)) { found = p; return true; }
    last_tried = p;
  }
  // The last resort of both branches; it is not reflected in last_tried.
  if (candidate(inst.program_dir, "lx51gk", p)) { found = p; return true; }
  return false;
}

void init_installation(int argc, char **argv) {
  Installation &in = g_install;
  scr_init(0);
  in.language_variant = 0;

  // Switch scan; the order of these checks matters.
  if (find_switch(argc, argv, "r")) scr_use_colour_scheme();
  if (find_switch(argc, argv, "m")) scr_use_mono_scheme();
  (void)find_switch(argc, argv, "x");  // accepted, no effect
  // Cleared before the host file is read, because read_host_file sets these fields to 1 but does
  // not reset them.
  in.from_host = 0;
  in.network_mode = 0;
  int plus = find_switch(argc, argv, "+");
  if (plus && plus + 1 < argc) {
    if (!read_host_file(argv[plus + 1], in)) {
      dlg_message("Running Lexavo from inside Quillon failed. Now running",
                  "Lexavo in standalone mode.  You will have to pick your own files.");
      in.from_host = 0;
      in.network_mode = 0;
    }
  }

  // Program directory.
  std::string lxv51 = env_value("LXV51");
  std::string prog;
  // A host run ignores LXV51 and takes the directory from the program's path.
  if (!in.from_host && !lxv51.empty())
    prog = with_separator(lxv51, "\\/:");
  else
    prog = program_path(argc > 0 ? argv[0] : nullptr);
  // A directory from LXV51 already ends in a separator and passes through whole; a program path
  // loses its file name.
  in.program_dir = dir_part(prog);
  check_dir_length(in.program_dir, "Program directory");

  // Private directory.
  std::string pvt = env_value("LXVPVT");
  if (!in.from_host && !pvt.empty())
    in.private_dir = with_separator(pvt, "\\/");
  else if (in.from_host && in.network_mode && !in.private_dir.empty())
    ;  // the -n directory, as given
  else
    in.private_dir = in.program_dir;
  check_dir_length(in.private_dir, "Private directory");

  // Preference file.
  int p = find_switch(argc, argv, "p");
  // A path given with -p is taken without a search or an existence test here, and dict_variant is
  // left alone. A trailing -p with no argument falls through to the search.
  if (p && p + 1 < argc) {
    in.preference_file = argv[p + 1];
  } else {
    std::string last;
    int variant = 0;
    // in is passed as input while its preference_file is the output; this works because the search
    // does not read that field.
    if (!find_preference_file(in, find_switch(argc, argv, "vus") != 0,
                              find_switch(argc, argv, "vuk") != 0, in.preference_file,
                              variant, last)) {
      dlg_message("Unable to find grammar preferences file:", last.c_str());
      fatal_error("Can't find grammar preferences file.");
    }
    if (in.network_mode && variant != 0) in.dict_variant = variant;
  }

  // dict_variant decides, not language_variant; 0 and 1 both select "lx51us".
  in.base_name = in.dict_variant == 2 ? "lx51uk" : "lx51us";

  std::string help;
  build_path(help, in.program_dir, in.base_name, ".hlp");
  help_open(help.c_str());

  // Network check.
  in.network = 0;
  if (!in.from_host) {
    std::string marker;
    // A private directory of its own suggests a network user, so the marker file is looked for; if
    // it is missing, the run continues as non-network after a message.
    if (in.private_dir != in.program_dir) {
      std::string net = env_value("LXVNET");
      std::string dir = net.empty() ? in.program_dir : with_separator(net, "\\/:");
      build_path(marker, dir, "lx51nt", ".net");
      in.network = file_exists_shared(marker.c_str());
      if (!in.network)
        dlg_message("You have a LXVPVT environment variable",
                    "for a non-network version of Lexavo.");
    } else {
      build_path(marker, in.program_dir, "lx51nt", ".net");
      in.network = file_exists_shared(marker.c_str());
      // Both directories are the same here, so a marker means a network installation without a
      // private directory for this user, which ends the run.
      if (in.network) {
        dlg_message("You don't have a LXVPVT environment variable for a network version",
                    "of Lexavo. Please use the Lexavo add user utility.");
        fatal_error("Improper Network Installation.");
      }
    }
  }
  set_network_mode(in.network);
}
