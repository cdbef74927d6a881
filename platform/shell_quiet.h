// The quiet shell: records what the core would have shown, for pevcli and the tests.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/shell.h"

// quiet_shell_set_handler: the function that shell_get_message and shell_peek_messages hand
// each message to (the stand-in for the window procedures). Set before messages flow.
void quiet_shell_set_handler(std::function<void(const ShellMessage &)> handler);

// quiet_shell_set_echo: when on, message boxes are also written to standard error.
void quiet_shell_set_echo(bool on);

// quiet_shell_boxes, quiet_shell_sounds: copies of what was shown or played so far.
std::vector<std::string> quiet_shell_boxes();
std::vector<int> quiet_shell_sounds();
// quiet_shell_status: the last status string id given to info_wait or info_progress.
int quiet_shell_status();
// quiet_shell_progress: the percentages given to info_progress so far, in order.
std::vector<int> quiet_shell_progress();

// quiet_shell_reset: forgets recorded boxes, sounds and queued messages.
void quiet_shell_reset();

// quiet_shell_box_answer: what message_box returns from now on (default MBID_OK).
void quiet_shell_box_answer(int answer);

// quiet_shell_end: ends the queue; shell_get_message returns 0 once it is empty.
void quiet_shell_end();

// quiet_shell_wait_message: like shell_get_message, but gives up after `ms` milliseconds;
// returns 1 when a message was dispatched, 0 on time-out or end.
int quiet_shell_wait_message(int ms);

// Scripted answers for the dialogs (for tests): each call to get_string / get_filename /
// get_page takes the next queued answer; an empty queue answers Cancel.
void quiet_shell_queue_string(const std::string &answer);
void quiet_shell_queue_filename(const std::string &name);
void quiet_shell_queue_page(int page);
// quiet_shell_set_menu_text: the text get_menu_string gives for an item.
void quiet_shell_set_menu_text(int menu_id, int item_id, const std::string &text);
// quiet_shell_checked: the check mark last set for an item (-1 when never set).
int quiet_shell_checked(int menu_id, int item_id);
// quiet_shell_help_topic: the last help topic set.
int quiet_shell_help_topic();
