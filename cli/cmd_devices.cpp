// pevcli devices [--library PATH]: the output devices the interpreter library offers.
#include <cstdio>
#include <cstring>

#include "cli/pevcli.h"
#include "print/print.h"
#include "settings/options.h"
#include "settings/settings.h"

int cmd_devices(int argc, char **argv) {
    init_options();
    if (argc == 2 && std::strcmp(argv[0], "--library") == 0) {
        option.gsdll = argv[1];
    } else if (argc != 0) {
        std::fputs("usage: pevcli devices [--library PATH]\n", stderr);
        return 2;
    }
    std::vector<std::string> devices = interpreter_devices_here();
    if (devices.empty()) {
        std::fprintf(stderr, "pevcli devices: cannot ask %s for its devices\n",
                     option.gsdll.c_str());
        return 2;
    }
    for (const std::string &d : devices) std::printf("%s\n", d.c_str());
    // Whether standard output took it all is checked, and said, once for every subcommand.
    return 0;
}
