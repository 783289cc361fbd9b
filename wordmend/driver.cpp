#include "wordmend.h"
#include <cstdio>
int wordmend_main(int, char **) {
  std::puts("wordmend: not built yet");
  return 0;
}
