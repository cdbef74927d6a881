// What the printing tests share: a scratch tree per test (TEMP for the job files, the
// settings file, outputs), a clean viewer state, the private spooler, and small helpers.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>
#include "tests/support/files.h"

// data_file: a fixture under tests/data/print.
std::string data_file(const std::string &name);
// run: runs a shell command; its exit status.
int run(const std::string &command);
// lines_starting: the lines of `text` (CR LF or LF ends) that begin with `prefix`.
std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix);

class PrintTest : public ::testing::Test {
protected:
    std::string dir;      // this test's files
    std::string scratch;  // what TEMP names: the job files go here

    void SetUp() override;
    void TearDown() override;
    void reset_state();
    // open: makes `path` the current document.
    void open(const std::string &path);
    // scratch_files: what is left in the scratch directory.
    std::vector<std::string> scratch_files() const;
    // boxes: the messages shown so far, joined by "|".
    std::string boxes() const;
};

// wait_until: waits for `done` to hold, checking every 20 ms, at most `ms` milliseconds;
// whether it held.
bool wait_until(const std::function<bool()> &done, int ms);

// The private spooler (cups_server.sh): its queues capture each job's bytes.
struct Cups {
    std::string dir;
    pid_t pid = 0;
    std::string error;

    // start: starts the daemon and points this process's clients (libcups, lp) at it.
    void start();
    void stop();
    // jobs: the complete jobs a capture queue received so far, oldest first.
    std::vector<std::string> jobs(const std::string &queue_dir) const;
    // wait_job: the next job of a queue once it has arrived (at most 30 s), or "".
    std::string wait_job(const std::string &queue_dir, size_t before) const;
};
extern Cups cups;

// use_private_cups: makes the program's global test environment start the private spooler
// before any test runs (libcups keeps what it read of the environment from its first call
// on, so the server must be known before any test calls it), when a test of one of
// `suites` is to run; otherwise clients are pointed at a closed port, so that no test
// reaches the machine's own spooler. Call from main before RUN_ALL_TESTS.
void use_private_cups(std::initializer_list<const char *> suites);

// What a program run by run_process did.
struct Ran {
    int status = -1;         // wait status
    bool timed_out = false;  // killed after the bound
    std::string out, err;    // its standard output and error
    int exit_code() const;   // the exit code, or -1 when it did not exit (signal, bound)
};
// run_process: runs `argv` (argv[0] a path; through "/bin/sh -c" when it needs a shell) in a
// process group of its own with `env` ("NAME=value", added to or replacing this process's
// environment), collecting what it writes; after `timeout_ms` its group is killed.
Ran run_process(const std::vector<std::string> &argv, int timeout_ms,
                const std::vector<std::string> &env = {});
// processes_with: the processes (other than this one) whose command line holds `text`.
std::vector<pid_t> processes_with(const std::string &text);
