// What the print folder tells the user, private to it: a string of the table with its "%s"
// filled in order ("%%" is a percent sign), shown with the error sound.
#pragma once
#include <initializer_list>
#include <string>

// message_text: string `id` in the user's language with each "%s" replaced by the next of
// `args` (missing ones by ""), "%%" by "%". Other conversions stay as written.
std::string message_text(int id, std::initializer_list<std::string> args);
// print_report: shows message_text(id, args) as a warning with the error sound. Window
// thread.
void print_report(int id, std::initializer_list<std::string> args);
// errno_text: the system's words for an error number, in the user's language.
std::string errno_text(int err);
