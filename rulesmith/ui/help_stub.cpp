// Help entry points until the help viewer is built: every F1 of the toolkit
// already calls them, and they do nothing yet.
#include "ui/ui.h"

void help_show(const char *, const char *) {}

int help_topics(const char *const *) { return 0; }
