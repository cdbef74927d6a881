/*
 * Drains the quiet shell's queue into a buffer kept between calls and splits it by kind: taking
 * the boxes leaves other messages buffered for later, while taking the posted messages empties the
 * buffer and drops any boxes still in it.
 */
#include "tests/docfiles/posted.h"

#include "interp/interp.h"
#include "platform/shell.h"
#include "platform/shell_quiet.h"

static std::vector<ShellMessage> drained;

static void drain() {
    quiet_shell_set_handler([](const ShellMessage &m) { drained.push_back(m); });
    shell_peek_messages();
}

std::vector<int> take_delayed_boxes() {
    drain();
    std::vector<int> ids;
    std::vector<ShellMessage> rest;
    for (const auto &m : drained) {
        if (m.msg == UM_MESSAGE_BOX) ids.push_back(static_cast<int>(m.p1));
        else rest.push_back(m);
    }
    drained = rest;
    return ids;
}

std::vector<Posted> take_posted() {
    drain();
    std::vector<Posted> out;
    for (const auto &m : drained)
        if (m.msg != UM_MESSAGE_BOX) out.push_back({m.msg, static_cast<long>(m.p1)});
    drained.clear();
    return out;
}
