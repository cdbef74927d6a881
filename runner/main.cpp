// pevgs [/d] dllpath optionfile inputfile: runs one job of the viewer on the interpreter.
#include <QApplication>

#include "runner/runner.h"

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    return runner_main(argc, argv);
}
