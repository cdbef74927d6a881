// Small tools shared by the document model tests.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "docmodel/document.h"
#include "tests/support/files.h"

// MemFile: a read-only FILE over a copy of `bytes` (binary safe), closed on destruction.
class MemFile {
public:
    explicit MemFile(const std::string &bytes) : data_(bytes)
    {
        // fmemopen refuses a zero-length buffer; an empty temporary file stands in.
        if (data_.empty())
            f_ = std::tmpfile();
        else
            f_ = fmemopen(data_.data(), data_.size(), "rb");
    }
    ~MemFile()
    {
        if (f_)
            std::fclose(f_);
    }
    MemFile(const MemFile &) = delete;
    MemFile &operator=(const MemFile &) = delete;
    FILE *get() const { return f_; }

private:
    std::string data_;
    FILE *f_ = nullptr;
};

// DocPtr: owns a scanned DOCUMENT.
struct DocFree {
    void operator()(DOCUMENT *d) const { psfree(d); }
};

// scan: psscan over in-memory bytes; null when the scanner gave none.
DOCUMENT *scan_bytes(const std::string &bytes);

// read_file, write_file: whole files as bytes.

// temp_dir: a fresh directory for one test, removed by the caller with remove_tree.
std::string temp_dir();
void remove_tree(const std::string &dir);

// run_command: runs argv (no shell) with stdout and stderr captured; returns the exit status
// (or -1 when it could not run).
int run_command(const std::vector<std::string> &argv, std::string *out, std::string *err,
                const std::string &stdin_file = "");

// copy_range: the bytes pscopyuntil writes for [begin, end) of `path`.
std::string copy_range(const std::string &path, PS_OFFSET begin, PS_OFFSET end);
