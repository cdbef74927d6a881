// The window side of the tests that drive the real interpreter: a handler that records
// what the interpreter side posts and runs the test's script on each message, and the
// requests a window makes.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/render.h"
#include "platform/shell_quiet.h"
#include "tests/support/sent_text.h"
#include "tests/support/viewer_state.h"
#include "view/view.h"

// A driver that works in both threading modes.
class Driver {
public:
    std::vector<ShellMessage> messages;
    std::vector<int> boxes;  // string ids of deferred message boxes
    std::function<void(const ShellMessage &)> script;
    std::atomic<bool> done{false};
    int pages = 0;

    void handle(const ShellMessage &m) {
        messages.push_back(m);
        if (m.msg == UM_PROGRESS) percent_pending = 0;
        if (m.msg == UM_MESSAGE_BOX) boxes.push_back((int)m.p1);
        if (m.msg == UM_PAGE) pages++;
        if (script && !done) script(m);
        if (done && !multithread && !pending.unload && gsdll.state != ISTATE_CLOSED)
            gsdll_close();
    }

    // idle: called on the window side between messages in the threaded mode.
    std::function<void()> idle;
    // keep_loaded: in the threaded mode, run leaves the interpreter loaded for the next
    // request; the test's end unloads it.
    bool keep_loaded = false;

    // Makes the request `start` (under the request lock) and runs until the script sets
    // done, then closes the interpreter unless keep_loaded. false when that did not happen
    // within `seconds`.

    bool run(std::function<void()> start, int seconds = 30) {
        if (request_mutex()) {
            start();
            release_mutex();
        }
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        if (!multithread) {
            // Everything happens inside gs_after_message; a watchdog ends a stuck queue.
            std::atomic<bool> finished{false};
            std::thread watchdog([&] {
                while (!finished && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (!finished) quiet_shell_end();
            });
            while (!done && std::chrono::steady_clock::now() < limit) {
                gs_after_message();
                if (!done) quiet_shell_wait_message(20);
            }
            finished = true;
            watchdog.join();
            while (quiet_shell_wait_message(0)) {}
            return done;
        }
        gs_after_message();
        while (!done && std::chrono::steady_clock::now() < limit) {
            quiet_shell_wait_message(idle ? 1 : 20);
            if (idle && !done) idle();
            gs_after_message();
        }
        bool ok = done;
        if (keep_loaded) return ok;
        if (gsdll.state != ISTATE_CLOSED || pending.now) gsdll_close();
        gs_after_message();
        while ((gsdll.state != ISTATE_CLOSED || pending.now) &&
               std::chrono::steady_clock::now() < limit + std::chrono::seconds(10)) {
            quiet_shell_wait_message(20);
            gs_after_message();
        }
        while (quiet_shell_wait_message(0)) {}
        return ok;
    }

    int count(int msg, int target = -1) const {
        int n = 0;
        for (const ShellMessage &m : messages)
            if (m.msg == msg && (target < 0 || m.target == target)) n++;
        return n;
    }
};

inline Driver *driver = nullptr;

// Makes `path` the document the next request installs. Request lock held by the caller.
inline void request_document(const std::string &path, int page) {
    PSFILE *p = pevola_openfile(path.c_str());
    ASSERT_NE(p, nullptr) << path;
    if (pending.psfile) {
        // As the viewer does: one new document at a time.
        e_free_psfile(p);
        return;
    }
    pending.psfile = p;
    pending.pagenum = page;
    pending.now = 1;
}

inline void request_page(int page) {
    if (!request_mutex()) return;
    pending.pagenum = page;
    pending.now = 1;
    release_mutex();
}

// start_driving: `d` handles what the interpreter side posts from now on; the shell, the
// log, the record of text sent and the requests start empty.
inline void start_driving(Driver &d) {
    quiet_shell_reset();
    gs_clearmess();
    sent::take();
    gs_binding_set_execute_observer(sent::record);
    driver = &d;
    quiet_shell_set_handler([](const ShellMessage &m) { driver->handle(m); });
    clear_requests();
}

// stop_driving: no handler and no observer any more, and the document freed.
inline void stop_driving() {
    quiet_shell_set_handler(nullptr);
    gs_binding_set_execute_observer(nullptr);
    psfile_free(&psfile);
}
