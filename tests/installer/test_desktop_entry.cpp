// The desktop entry that the installer and the configuration wizard write, and the one that
// `cmake --install` writes: its Exec line names the program for any path the format can
// hold, in the format's own quoting, and the validator of the desktop's tools accepts it;
// a path that the format cannot hold is refused by both writers, never written mangled.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>

#include "installer/setup.h"
#include "platform/desktop_entry.h"
#include "tests/installer/install_fixture.h"
#include "tests/settings/scratch.h"
#include "tests/support/tools.h"

extern char **environ;

namespace {

// run: the program's exit status (-1 when it could not be started), its output in `said`.
int run(const std::vector<std::string> &args, const std::string &output, std::string *said) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    *said = read_file(output);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool validator_there() {
    if (access("/usr/bin/desktop-file-validate", X_OK) == 0) return true;
    if (under_ci()) ADD_FAILURE() << "desktop-file-validate is missing, though the set-up installs it";
    return false;
}

// The entry that `cmake --install` writes for `program`, made by the same script the
// install step runs; "" with the script's complaint in `said` when it refuses.
std::string cmake_entry(const ScratchDir &dir, const std::string &program, std::string *said) {
    const std::string out = dir.file("cmake.desktop");
    std::filesystem::remove(out);
    const int rc = run({CMAKE_COMMAND_PATH, "-DPROGRAM=" + program, "-DOUT=" + out,
                        "-DSOURCE=" PEVOLA_SOURCE_DIR, "-P",
                        PEVOLA_SOURCE_DIR "/tests/installer/desktop_entry_install.cmake"},
                       dir.file("cmake.out"), said);
    return rc == 0 ? read_file(out) : std::string();
}

std::string exec_line(const std::string &entry) {
    const size_t at = entry.find("\nExec=");
    if (at == std::string::npos) return "(no Exec line)";
    return entry.substr(at + 1, entry.find('\n', at + 1) - at - 1);
}

}  // namespace

// Inside double quotes the Exec value escapes ", `, $ and \ with a backslash, a literal %
// is %%, and the string's own escapes then double every backslash and write a line break,
// a tab and a carriage return as \n, \t and \r. Letters of any script stay as they are.
TEST(DesktopEntry, ExecNamesTheProgramForAnyPathTheFormatCanHold) {
    struct Case {
        std::string program;
        std::string exec;
    } cases[] = {
        {"/opt/pevola/bin/pevpm", R"(Exec="/opt/pevola/bin/pevpm" %f)"},
        {"/home/a b/my  tools/bin/pevpm", R"(Exec="/home/a b/my  tools/bin/pevpm" %f)"},
        {R"(/x/say "hi"/pevpm)", R"(Exec="/x/say \\"hi\\"/pevpm" %f)"},
        {"/x/it's/pevpm", R"(Exec="/x/it's/pevpm" %f)"},
        {R"(/x/back\slash/pevpm)", R"(Exec="/x/back\\\\slash/pevpm" %f)"},
        {"/x/$HOME/`id`/pevpm", R"(Exec="/x/\\$HOME/\\`id\\`/pevpm" %f)"},
        {"/x/100%/%f %u/pevpm", R"(Exec="/x/100%%/%%f %%u/pevpm" %f)"},
        {"/x/Grüße/été/日本語/pevpm", R"(Exec="/x/Grüße/été/日本語/pevpm" %f)"},
        {"/x/two\nlines/tab\there/cr\r/pevpm", R"(Exec="/x/two\nlines/tab\there/cr\r/pevpm" %f)"},
        {"/x/a;b & <c>|~#*?(){}[]=/pevpm", R"(Exec="/x/a;b & <c>|~#*?(){}[]=/pevpm" %f)"},
        {" /x/ lead/trail /pevpm", R"(Exec=" /x/ lead/trail /pevpm" %f)"},
    };
    ScratchDir dir;
    const bool validate = validator_there();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program);
        const std::string entry = desktop_entry_text(c.program);
        EXPECT_EQ(exec_line(entry), c.exec);
        if (validate) {
            write_file(dir.file("pevola.desktop"), entry);
            std::string said;
            EXPECT_EQ(run({"desktop-file-validate", dir.file("pevola.desktop")}, dir.file("v.out"),
                          &said),
                      0)
                << said;
            EXPECT_EQ(said, "") << "no warning either";
        }
        std::string said;
        EXPECT_EQ(cmake_entry(dir, c.program, &said), entry) << "as cmake --install writes it\n"
                                                              << said;
    }
}

// The format is UTF-8 and has no escape for other control characters: a program under such
// a name cannot be named in an entry. Nothing is written, the caller hears of it, and the
// install step of cmake stops with the reason.
TEST(DesktopEntry, APathTheFormatCannotHoldIsRefusedAndNothingIsWritten) {
    const std::string cases[] = {
        "/x/\xff\xfe" "bad/pevpm",          // not UTF-8 at all
        "/x/\xc0\xaf/pevpm",                // an overlong "/"
        "/x/\xed\xa0\x80/pevpm",            // a surrogate
        "/x/caf\xe9/pevpm",                 // Latin-1
        "/x/bell\x07/pevpm",                // a control character without an escape
        "/x/del\x7f/pevpm",
        std::string("/x/nul\0/pevpm", 13),  // a NUL, which no path can hold
    };
    for (const std::string &program : cases) {
        SCOPED_TRACE(program);
        InstallWorld w;
        std::filesystem::create_directories(w.dir.file("home/Desktop"));
        EXPECT_EQ(desktop_entry_text(program), "");
        EXPECT_EQ(desktop_entry_write(program), 1);
        EXPECT_EQ(tree(w.dir.file("home")), std::vector<std::string>{"Desktop"});
        if (program.find('\0') == std::string::npos) {
            std::string said;
            EXPECT_EQ(cmake_entry(w.dir, program, &said), "");
            EXPECT_NE(said.find("cannot be named in a desktop entry"), std::string::npos) << said;
        }
    }

    // The installer says why its last step failed.
    InstallWorld w;
    destdir = w.dir.file("dest/caf\xe9");
    EXPECT_EQ(create_object(), 1);
    EXPECT_EQ(error_message.substr(0, error_message.find('\n')),
              "Couldn't create desktop program object");
    EXPECT_NE(error_message.find(installed_program()), std::string::npos) << error_message;
    EXPECT_EQ(object_created, 0);
}

// The entry replaces an old one whole, where the desktop looks for it: the applications
// directory and the desktop directory.
TEST(DesktopEntry, TheEntryReplacesAnOldOneInBothPlaces) {
    InstallWorld w;
    std::filesystem::create_directories(w.dir.file("home/Desktop"));
    std::filesystem::create_directories(w.dir.file("home/.local/share/applications"));
    write_file(w.dir.file("home/Desktop/pevola.desktop"), std::string(5000, '#'));
    const std::string program = w.dir.file("my tools/pevola/bin/pevpm");
    ASSERT_EQ(desktop_entry_write(program), 0);
    for (const char *entry : {"home/Desktop/pevola.desktop",
                              "home/.local/share/applications/pevola.desktop"}) {
        EXPECT_EQ(read_file(w.dir.file(entry)), desktop_entry_text(program)) << entry;
        EXPECT_EQ(std::filesystem::status(w.dir.file(entry)).permissions() &
                      std::filesystem::perms::owner_exec,
                  std::filesystem::perms::owner_exec)
            << "a launcher on the desktop is trusted only when it may be run";
    }
    EXPECT_EQ(dir_entries(w.dir.file("home/Desktop")), std::vector<std::string>{"pevola.desktop"});
}
