// The viewer's command line: collected at start-up, carried out by the client window once
// the settings are complete (command 119). Dropped files arrive the same way.
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docmodel/psfile.h"
#include "platform/shell.h"
#include "settings/options.h"
#include "view/command.h"
#include "view/view.h"

int command_line_page = 0;

namespace {

constexpr size_t LINE_MAX_CHARS = 255;

// A page number as the command line gives it: decimal digits, from 1.
int page_number(const char *text) {
    if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text)) return 0;
    long n = std::strtol(text, nullptr, 10);
    return n > 0 && n <= 1000000000 ? static_cast<int>(n) : 0;
}

bool is_option_char(char c) { return c == '/' || c == '-'; }

bool exists(const std::string &path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// starts_with_option: the line begins with an option rather than a file name. "-X" always
// is one. "/X" is one unless it reads as an absolute path: a further "/" in its first word
// ("/home/..."), or a file of that name ("/x.ps" in the root directory).
bool starts_with_option(const std::string &line) {
    if (line.size() < 2 || !is_option_char(line[0])) return false;
    if (!std::isalpha(static_cast<unsigned char>(line[1]))) return false;
    if (line[0] == '-') return true;
    std::string word = line.substr(0, line.find(' '));
    if (word.find('/', 1) != std::string::npos) return false;
    return !exists(line);
}

// after_option: what follows the first space of an option line, spaces skipped.
std::string after_option(const std::string &line) {
    size_t sp = line.find(' ');
    if (sp == std::string::npos) return "";
    size_t start = line.find_first_not_of(' ', sp);
    return start == std::string::npos ? "" : line.substr(start);
}

std::string absolute(const std::string &name, const std::string &cwd) {
    if (name.empty() || name[0] == '/') return name;
    if (!cwd.empty() && cwd.back() == '/') return cwd + name;
    return cwd + "/" + name;
}

void bad_option(const std::string &line) {
    std::string text = "Bad command line option: " + line;
    gserror(0, text.c_str(), MB_CRITICAL, SND_ERROR);
}

// Printing from the command line: the document becomes current, then printing starts.
void print_file(const std::string &name) {
    if (name.empty()) return;
    pevola_selectfile(name.c_str());
    if (psfile.name.empty()) return;
    option.print_to_file = 0;
    const PrintCommands &print = print_commands();
    if (!print.print) {
        not_implemented();  // a program without printing says so rather than pretend
        return;
    }
    if (!dfreopen()) return;
    print.print();
    dfclose();
}

}  // namespace

namespace {
// One axis of frame_position.
void pull_back(int *pos, int *size, int screen, int border) {
    if (*pos < -border) *pos = 0;
    if (*size >= screen || *size < 0) {
        *size = screen;
        *pos = 0;
    }
    if (*pos + *size > screen + border) *pos = screen + border - *size;
}
}  // namespace

int frame_position(int screen_w, int screen_h, int border_x, int border_y, FRAME_POS *pos) {
    constexpr int NEVER_SAVED = 32768;
    if (option.frame_width == NEVER_SAVED || option.frame_height == NEVER_SAVED ||
        option.frame_y == NEVER_SAVED)
        return 0;
    FRAME_POS p{option.frame_x, option.frame_y, option.frame_width, option.frame_height};
    pull_back(&p.x, &p.width, screen_w, border_x);
    pull_back(&p.y, &p.height, screen_h, border_y);
    *pos = p;
    return 1;
}

const char *command_line_usage() { return "Usage: pevpm [/D] [/F] [/P] [/S[port]] [filename]"; }

const char *command_line_help() {
    return "Usage: pevpm [/D] [/F] [/P] [/S[port]] [--page=N] [filename]\n"
           "  /D        write debug lines to the message log\n"
           "  /T0       run the interpreter on the window thread (/T alone toggles)\n"
           "  /P, /F    print the file\n"
           "  /S[port]  spool the file to a port\n"
           "  --page=N  show the file from page N (else where it was left, or page 1)\n"
           "Every option may also be written with '-' in place of '/' (-d, -t0, -p).\n"
           "  --help    show this text\n";
}

std::string command_line_absolute(const std::string &line, const std::string &cwd) {
    if (starts_with_option(line)) {
        size_t sp = line.find(' ');
        if (sp == std::string::npos) return line;
        std::string name = after_option(line);
        if (name.empty()) return line;
        return line.substr(0, sp) + " " + absolute(name, cwd);
    }
    return absolute(line, cwd);
}

void collect_command_line(int argc, const char *const argv[], const std::string &cwd,
                          int *debug, int *multithread, std::string &line) {
    line.clear();
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!arg) continue;
        size_t len = std::strlen(arg);
        // --page N (--page=N): the page to open the file at, rather than where it was left.
        if (std::strcmp(arg, "--page") == 0 && i + 1 < argc) {
            command_line_page = page_number(argv[++i]);
            continue;
        }
        if (std::strncmp(arg, "--page=", 7) == 0) {
            command_line_page = page_number(arg + 7);
            continue;
        }
        // "/tmp/x.ps" is a path; a switch has no further "/".
        if (len >= 2 && is_option_char(arg[0]) && !std::strchr(arg + 1, '/')) {
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
            if (c == 'D') {
                *debug = 1;
                continue;
            }
            if (c == 'T') {
                if (arg[2] == '0')
                    *multithread = 0;
                else if (arg[2] == '\0')
                    *multithread = !*multithread;
                else
                    *multithread = 1;
                continue;
            }
        }
        size_t grown = line.size() + (line.empty() ? 0 : 1) + len;
        if (grown > LINE_MAX_CHARS) break;
        if (!line.empty()) line += ' ';
        line += arg;
    }
    if (line.size() <= 2) {
        line.clear();
        return;
    }
    line = command_line_absolute(line, cwd);
}

void pevola_command_line(char *raw) {
    if (!raw) return;
    std::string line(raw);
    std::free(raw);
    // Only the start-up line carries the page asked for; files dropped later do not.
    const int page = command_line_page;
    command_line_page = 0;
    if (line.empty()) return;

    if (!starts_with_option(line)) {
        FILE *f = std::fopen(line.c_str(), "rb");
        if (!f) {
            std::string text = ": " + line;
            gserror(606, text.c_str(), MB_WARNING, SND_ERROR);
            return;
        }
        std::fclose(f);
        pevola_displayfile(line.c_str(), page);
        return;
    }

    switch (std::toupper(static_cast<unsigned char>(line[1]))) {
    case 'P':
    case 'F':
        print_file(after_option(line));
        break;
    case 'S': {
        // "/Sport file" spools to that port; otherwise all after "/S" is the file name.
        std::string name = line.size() > 2 && line[2] != ' ' && line.find(' ') != std::string::npos
                               ? after_option(line)
                               : line.substr(2);
        size_t start = name.find_first_not_of(' ');
        if (start == std::string::npos) break;
        std::string port = line.size() > 2 && line[2] != ' ' ? line.substr(2, line.find(' ') - 2)
                                                              : std::string();
        const PrintCommands &print = print_commands();
        if (!print.spool)
            not_implemented();  // a program without printing says so rather than pretend
        else
            print.spool(name.c_str() + start, port.empty() ? nullptr : port.c_str());
        break;
    }
    default:
        bad_option(line);
        break;
    }
}
