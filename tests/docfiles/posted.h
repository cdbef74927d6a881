// What the document and view code leave for the window thread: the deferred message boxes
// and the posted window messages, read back from the quiet shell's queue.
#pragma once
#include <vector>

// Ids of the messages the interpreter side would show (UM_MESSAGE_BOX posted to the
// client window), in order; the queue of the quiet shell is drained.
std::vector<int> take_delayed_boxes();
// Commands (SHELL_WM_COMMAND) and other messages posted to the windows, drained likewise.
struct Posted {
    int msg;
    long p1;
};
std::vector<Posted> take_posted();
