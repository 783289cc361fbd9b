// TEMPORARY, until rule editing and the ASCII rule files are built: the
// four commands that need them sound the bell.  Delete this file when
// edit_rule, add_rule, merge_ascii_rules and write_user_rules exist.
#include "session/session.h"

int edit_rule(int) { scr_beep(); return 0; }
int add_rule() { scr_beep(); return 0; }
int merge_ascii_rules() { scr_beep(); return 0; }
void write_user_rules() { scr_beep(); }
