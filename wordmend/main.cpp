/*
 * Hands the command line to wordmend_main, whose return becomes the exit status.
 */
#include "wordmend.h"
int main(int argc, char **argv) { return wordmend_main(argc, argv); }
