// pevpm, the viewer.
#include "pmshell/startup.h"

int main(int argc, char *argv[]) { return pevpm_main(argc, argv); }
