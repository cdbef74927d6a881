// Tools that the set-up installs (netpbm, groff, cairo, ImageMagick...), which some tests
// use to make their documents or to check a result against. Where the set-up is known to
// have run (CI=true) a missing tool is a broken machine and the test fails; elsewhere the
// test is skipped with the reason, so that a developer without the tool still sees it.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// under_ci: true when the environment says the set-up ran (CI=true).
inline bool under_ci() {
    const char *ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

// have_program: true when an executable `name` is found on PATH (or `name` holds a slash
// and is executable).
inline bool have_program(const std::string &name) {
    if (name.empty()) return false;
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// NEED_TOOL(ok, what): when `ok` is false, fails the test under CI and skips it elsewhere,
// naming `what` (streamed, so a std::string or a literal). For a test body or SetUp.
#define NEED_TOOL(ok, what)                                                              \
    do {                                                                                 \
        if (!(ok)) {                                                                     \
            if (under_ci()) FAIL() << what << " is missing, though the set-up installs it"; \
            GTEST_SKIP() << what << " is not installed";                                 \
        }                                                                                \
    } while (0)

// NEED_PROGRAM(name): NEED_TOOL for a program on PATH.
#define NEED_PROGRAM(name) NEED_TOOL(have_program(name), name)
