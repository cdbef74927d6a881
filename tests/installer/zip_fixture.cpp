/*
 * Builds real zip files through libzip, spoils them at the byte level and lists what an extraction
 * left on disk. A test describes its members, has them written to an archive, may then damage or
 * shorten the file, and compares the listing with what it expects. A failed assertion in these
 * helpers marks the test as failed but returns only from the helper, so the caller runs on.
 */
#include "tests/installer/zip_fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

void make_zip(const std::string &path, const std::vector<ZipMember> &members) {
    int err = 0;
    zip_t *z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(z, nullptr) << "zip_open " << path << ": " << err;
    for (const ZipMember &m : members) {
        zip_int64_t index;
        unsigned type;
        if (m.kind == ZipMember::DIRECTORY) {
            std::string name = m.name;
            // libzip appends the slash to a directory's name itself, so "bin" and "bin/" give the
            // same entry.
            if (!name.empty() && name.back() == '/') name.pop_back();
            index = zip_dir_add(z, name.c_str(), ZIP_FL_ENC_RAW);
            type = S_IFDIR;
        } else {
            zip_source_t *src = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
            ASSERT_NE(src, nullptr);
            index = zip_file_add(z, m.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
            // libzip takes over the source only when the add succeeds; after a failure it is still
            // ours to free.
            if (index < 0) zip_source_free(src);
            type = m.kind == ZipMember::LINK ? S_IFLNK : S_IFREG;
        }
        ASSERT_GE(index, 0) << m.name << ": " << zip_strerror(z);
        // Unix modes sit in the upper 16 bits: a link with 0777 is 0120777, or 0xA1FF, stored as
        // 0xA1FF0000.
        ASSERT_EQ(zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                   zip_uint32_t(type | m.mode) << 16),
                  0);
        if (m.kind != ZipMember::DIRECTORY) {
            ASSERT_EQ(zip_set_file_compression(z, zip_uint64_t(index),
                                               m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0),
                      0);
        }
    }
    // The members' data is read from the callers' strings here, while they still live.
    ASSERT_EQ(zip_close(z), 0) << zip_strerror(z);
}

void damage_member(const std::string &path, const std::string &marker) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string bytes = ss.str();
    const size_t at = bytes.find(marker);
    ASSERT_NE(at, std::string::npos) << "store the member to damage";
    f.seekp(std::streamoff(at + marker.size() / 2));
    // Flips one bit in the middle of the marker, so the length stays the same: in
    // "MARKER-of-the-second" the "t" at offset 10 becomes "T".
    f.put(char(bytes[at + marker.size() / 2] ^ 0x20));
}

void truncate_file(const std::string &path, long size) {
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

std::vector<std::string> tree(const std::string &dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code a directory that cannot be opened gives an empty list and no exception.
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        out.push_back(it->path().lexically_relative(dir).string());
    std::sort(out.begin(), out.end());
    return out;
}
