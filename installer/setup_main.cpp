// The installer's start: the command line, then either the wizard or a batch run.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "installer/setup.h"
#include "installer/setup_gui.h"
#include "installer/setup_internal.h"

namespace {

const char usage[] =
    "usage: pevsetup [DESTINATION]\n"
    "  Without DESTINATION, the installer's wizard asks what to install and where.\n"
    "  With it, Pevola is installed into DESTINATION at once, without any window:\n"
    "  the viewer into DESTINATION/pevola, a Ghostscript whose archive lies beside\n"
    "  the installer into DESTINATION; the progress goes to standard output.\n"
    "  PEVOLA_BOOT names the directory whose config.sys is updated (default /).\n";

// A first Ctrl+C or termination stops the batch run after the archive in hand, as Cancel
// does in the wizard; a second one ends the program at once.
void on_signal(int sig) {
    cancelling = 1;
    std::signal(sig, SIG_DFL);
}

void print_log(const char *added) {
    std::fputs(added, stdout);
    std::fflush(stdout);
}

// No window and no display needed: the run can be made over ssh or from a script.
int run_batch(const char *destination) {
    init_setup(destination);
    load_language(setup_language_for_locale());
    pevolabase = load_string(873);
    setup_callouts.log_changed = print_log;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    const int rc = do_install();
    if (rc != 0 || cancelling) {
        std::fprintf(stderr, "pevsetup: %s\n",
                     error_message.empty() ? load_string(885) : error_message.c_str());
    } else {
        if (!config_backup.empty())
            std::printf("%s\n", message_text(878, config_backup).c_str());
        if (object_created) std::printf("%s\n", load_string(877));
    }
    free_language();
    if (rc == 0 && cancelling) return 1;
    return rc == 0 ? 0 : (rc > 0 && rc < 256 ? rc : 1);
}

int run_wizard(int argc, char **argv) {
    QApplication app(argc, argv);
    init_setup("");
    check_language();
    pevolabase = load_string(873);
    if (create_dialog() != 0) {
        std::fprintf(stderr, "pevsetup: the wizard could not be made\n");
        return 1;
    }
    app.exec();
    destroy_dialog();
    free_language();
    return failed ? 1 : 0;
}

}  // namespace

int setup_main(int argc, char **argv) {
    const char *destination = nullptr;
    int i = 1;
    if (i < argc && (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (i < argc && std::strcmp(argv[i], "--") == 0) i++;
    else if (i < argc && argv[i][0] == '-') {
        std::fprintf(stderr, "pevsetup: unknown option %s\n%s", argv[i], usage);
        return 2;
    }
    if (i < argc) destination = argv[i++];
    if (i < argc) {
        std::fprintf(stderr, "pevsetup: one destination only (quote a name with blanks)\n%s",
                     usage);
        return 2;
    }
    if (destination && !*destination) {
        std::fprintf(stderr, "pevsetup: the destination is empty\n%s", usage);
        return 2;
    }
    return destination ? run_batch(destination) : run_wizard(argc, argv);
}
