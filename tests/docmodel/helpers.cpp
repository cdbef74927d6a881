/*
 * Gives the document model tests plain strings, exit codes and scanned documents from bytes, files
 * and child processes. The command runner builds on the scratch directory pair: it makes a
 * directory, sends the child's output there, reads it back and then removes it.
 */
#include "helpers.h"
#include "tests/support/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char **environ;

DOCUMENT *scan_bytes(const std::string &bytes)
{
    MemFile f(bytes);
    return psscan(f.get());
}

std::string temp_dir()
{
    const char *t = std::getenv("TMPDIR");
    std::string pattern = std::string(t && *t ? t : "/tmp") + "/pevdmXXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return "";
    return buf.data();
}

void remove_tree(const std::string &dir)
{
    // Passing an error code keeps remove_all from throwing on a failure, which is then ignored.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

int run_command(const std::vector<std::string> &argv, std::string *out, std::string *err,
                const std::string &stdin_file)
{
    std::string dir = temp_dir();
    std::string out_path = dir + "/out", err_path = dir + "/err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, stdin_file.empty() ? "/dev/null" : stdin_file.c_str(),
                                     O_RDONLY, 0);
    // Output goes to files, since a full pipe would stall the child while waitpid blocks here.
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    int status = -1;
    if (rc == 0) {
        int ws = 0;
        // A child ended by a signal leaves status at -1 too.
        if (waitpid(pid, &ws, 0) == pid && WIFEXITED(ws))
            status = WEXITSTATUS(ws);
    }
    if (out)
        *out = read_file(out_path);
    if (err)
        *err = read_file(err_path);
    remove_tree(dir);
    return status;
}

std::string copy_range(const std::string &path, PS_OFFSET begin, PS_OFFSET end)
{
    FILE *from = std::fopen(path.c_str(), "rb");
    char *buf = nullptr;
    size_t size = 0;
    FILE *to = open_memstream(&buf, &size);
    pscopy(from, to, begin, end);
    // Closing the memory stream flushes it and settles buf and size, so it must come before they
    // are read.
    std::fclose(to);
    std::fclose(from);
    std::string s(buf, size);
    std::free(buf);
    return s;
}
