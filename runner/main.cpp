// pevgs [/d] dllpath optionfile inputfile: runs one job of the viewer on the interpreter.
#include <QApplication>

#include "runner/runner.h"

int main(int argc, char **argv) {
    // A batch run has no window and needs no window system.
    if (runner_batch_requested(argc, argv)) return runner_batch_main(argc, argv);
    QApplication app(argc, argv);
    return runner_main(argc, argv);
}
