// wordmend: maintenance of the spelling dictionary "lx51en.mor".
#pragma once
int wordmend_main(int argc, char **argv);
