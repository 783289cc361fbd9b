#include "pipeline/pipeline.h"
int main(int argc, char **argv) { return rulesmith_main(argc, argv); }
