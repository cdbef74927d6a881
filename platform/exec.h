// Starting another program on its own: the runner that prints and converts. The program is
// started from the program directory, else from PATH, with an argument vector and never
// through a shell, so no file or queue name can change what runs.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// PROG: a started program. `valid` is 1 once a program was started. The caller owns it.
struct PROG {
    int valid;
    pid_t session_id;  // the process group the program leads
    pid_t process_id;
};

// exec_pgm: starts `name` (a bare name: first from the program directory, then from PATH;
// a name with a "/" as it is) with the arguments `args` (not counting the program itself).
// The viewer does not wait for it; its end is collected in the background, so no zombie is
// left, and `on_end` (when given) is then called with its wait status on that background
// thread, before wait_pgm sees the end. Returns 1 with `prog` filled in; 0 with `prog`
// zeroed when it could not be started, the system's error number in *rc and the path last
// tried in *tried. Reports nothing: the caller tells the user (it knows the words to use).
// Any thread.
int exec_pgm(const char *name, const std::vector<std::string> &args, PROG *prog, int *rc,
             std::string *tried, std::function<void(int status)> on_end = {});

// cleanup_pgm: forgets the record (all fields 0); the program runs on.
void cleanup_pgm(PROG *prog);

// wait_pgm: waits at most `ms` milliseconds (negative: for ever) for the program started
// into `prog` to end. 1 when it has ended (its exit status in *status when given), 0 when
// it still runs or `prog` holds none. For programs that want a job finished before they
// go on (pevcli, tests); the viewer never waits.
int wait_pgm(const PROG *prog, int ms, int *status = nullptr);
