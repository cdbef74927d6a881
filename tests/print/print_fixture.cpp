#include "print_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/settings.h"

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string data_file(const std::string &name) {
    return std::string(PEVOLA_TEST_DATA) + "/print/" + name;
}

int run(const std::string &command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_starting(const std::string &text, const std::string &prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    }
    return out;
}

void PrintTest::SetUp() {
    char tmpl[] = "/tmp/pevprintXXXXXX";
    dir = mkdtemp(tmpl);
    scratch = dir + "/scratch";
    mkdir(scratch.c_str(), 0700);
    setenv("TEMP", scratch.c_str(), 1);
    unsetenv("TMPDIR");
    setenv("SYSTEM_INI", (dir + "/system.ini").c_str(), 1);
    settings_init_paths();
    reset_state();
}

void PrintTest::TearDown() {
    reset_state();
    run("rm -rf '" + dir + "'");
}

void PrintTest::reset_state() {
    psfile_free(&psfile);
    debug = 0;
    gsdll.state = ISTATE_CLOSED;
    init_options();
    std::strcpy(option.medianame, "A4");
    option.media = 309;
    option.safer = 1;
    printer = PRINTER{};
    set_print_dialogs(PRINT_DIALOGS{});
    quiet_shell_reset();
    quiet_shell_box_answer(MBID_OK);
    gs_clearmess();
}

void PrintTest::open(const std::string &path) {
    PSFILE *p = pevola_openfile(path.c_str());
    ASSERT_NE(p, nullptr) << path;
    psfile_free(&psfile);
    psfile = *p;
    delete p;
}

std::vector<std::string> PrintTest::scratch_files() const {
    std::vector<std::string> out;
    if (DIR *d = opendir(scratch.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                out.push_back(e->d_name);
        closedir(d);
    }
    return out;
}

std::string PrintTest::boxes() const {
    std::string out;
    for (const std::string &b : quiet_shell_boxes()) out += (out.empty() ? "" : "|") + b;
    return out;
}
