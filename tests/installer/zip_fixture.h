// Archives for the installer's tests, made with libzip: any member names (also the hostile
// ones no archiver would write), Unix modes, links, stored or deflated members.
#pragma once
#include <string>
#include <vector>

#include "tests/support/files.h"

struct ZipMember {
    enum Kind { FILE, DIRECTORY, LINK };
    std::string name;
    std::string data;      // the content; for a link its target
    Kind kind = FILE;
    unsigned mode = 0644;  // permission bits
    bool stored = false;   // stored as it is rather than deflated
};

// make_zip: writes `members` into a new archive at `path`. Fails the test when it cannot.
void make_zip(const std::string &path, const std::vector<ZipMember> &members);

// damage_member: flips one byte inside the stored data of the member whose content holds
// `marker`, so that its check sum no longer matches.
void damage_member(const std::string &path, const std::string &marker);

// truncate_file: cuts the file to `size` bytes.
void truncate_file(const std::string &path, long size);


// tree: every path below `dir`, relative to it, sorted ("a", "a/b", ...).
std::vector<std::string> tree(const std::string &dir);
