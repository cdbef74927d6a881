// pevsetup, the installer.
#include "installer/setup_gui.h"

int main(int argc, char **argv) { return setup_main(argc, argv); }
