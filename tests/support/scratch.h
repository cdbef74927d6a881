// A private scratch folder for one test: made under $TMPDIR (or /tmp) and removed with all
// it holds when the test ends.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class Scratch {
public:
    explicit Scratch(const std::string &prefix = "pevtest") {
        const char *t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/" + prefix + "XXXXXX";
        if (mkdtemp(pattern.data())) dir_ = pattern;
        else ADD_FAILURE() << "cannot make a scratch folder like " << pattern;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    std::string operator/(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &path() const { return dir_; }

private:
    std::string dir_;
};
