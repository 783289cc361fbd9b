// The dictionary backup: a byte-for-byte copy of "lx51en.mor" made before an
// add or merge run, asking before an existing backup is overwritten.
#include "wordmend.h"

std::string g_backup_name = BACKUP_NAME;

int copy_to_backup() {
  FILE *in = open_shared(DICT_NAME, OpenMode::read, Share::exclusive);
  if (!in) {
    con_printf("Unable to open %s \n", DICT_NAME);
    return 1;
  }
  bool asked = false;
  for (;;) {
    asked = false;
    if (!file_exists(g_backup_name.c_str())) break;
    asked = true;
    con_flush();
    con_printf("\n      The dictionary backup file '%s' already exists. \n", g_backup_name.c_str());
    con_write("      Do you want to overwrite it?  (y\\n):  ");
    con_flush();
    std::string answer;
    read_line_upper(answer, 1);
    if (answer == "N") {
      con_flush();
      con_write("      Enter filename for dictionary backup:  ");
      read_line(g_backup_name, 14);
    } else if (answer == "Y") {
      break;
    }
  }
  // A backup over the dictionary itself would destroy it.
  FILE *out = same_file(g_backup_name.c_str(), DICT_NAME)
                  ? nullptr
                  : open_shared(g_backup_name.c_str(), OpenMode::create, Share::exclusive);
  if (!out) {
    std::fclose(in);
    con_printf("Unable to open %s for writing\n", g_backup_name.c_str());
    return 1;
  }
  if (asked)
    con_write("\n             ... making backup ...\r\n\r\n");
  else
    con_printf("\n       ... a backup of %s is being made in file %s ...\n                            ",
               DICT_NAME, g_backup_name.c_str());
  char buf[1 << 15];
  size_t n;
  bool ok = true;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, out) != n) {
      ok = false;
      break;
    }
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  if (!close_synced(out)) ok = false;
  if (!ok) {
    // A partial copy is no backup; it is not left looking like one.
    std::remove(g_backup_name.c_str());
    return 1;
  }
  return 0;
}

void backup_step() {
  // The driver reports a missing dictionary.
  if (free_space_known() && !file_exists(DICT_NAME)) return;
  if (g_add_flag == 0 && g_merge_flag == 0) return;  // extraction changes nothing
  if (copy_to_backup() != 0) fatal(MSG_BACKUP);
}
