# The desktop entry as `cmake --install` writes it, for the tests: the program PROGRAM, the
# entry OUT, the source tree SOURCE.
include("${SOURCE}/platform/desktop_entry.cmake")
desktop_entry_configure("${SOURCE}/resources/desktop/pevola.desktop.in" "${OUT}" "${PROGRAM}")
