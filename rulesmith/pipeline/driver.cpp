// The rulesmith driver: start-up, the fixed order of stages, and the ending.
#include "pipeline/pipeline.h"

#include <cstdio>

int rulesmith_main(int, char **) {
  std::puts("rulesmith: rule dictionary editor (the pipeline is not built yet)");
  return 0;
}
