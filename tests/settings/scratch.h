// A scratch directory per test, removed afterwards, and whole-file helpers.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "tests/support/files.h"

// Owns one directory for its lifetime: the constructor makes it under the system's temporary path,
// the destructor deletes it with its contents, and file() only joins a name to the path, creating
// nothing.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pvtestXXXXXX").string();
        // mkdtemp overwrites the six X's in place, so path_ is taken from tmpl only afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        // Gives the owner access again first, since remove_all cannot empty a directory a test
        // made read-only; ec keeps both calls from throwing.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Follows symbolic links, so a dangling one counts as absent, as does a path stat cannot reach.
inline bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}
