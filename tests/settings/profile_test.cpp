#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "settings/profile.h"
#include "tests/settings/scratch.h"

namespace {

std::string read_key(PROFILE *p, const char *sec, const char *key, const char *def = "<def>") {
    char buf[512];
    profile_read_string(p, sec, key, def, buf, sizeof buf);
    return buf;
}

// A returned name list as bytes, up to and including its closing zero.
std::string list_bytes(const char *buf, int result) {
    return std::string(buf, static_cast<size_t>(result) + 1);
}

// The bytes of a literal that spells out its zero bytes.
template <size_t N>
std::string bytes(const char (&lit)[N]) {
    return std::string(lit, N - 1);
}

std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

TEST(ProfileFile, MissingFileClosedUnchangedIsNotCreatedButOneWriteCreatesIt) {
    ScratchDir d;
    std::string path = d.file("new.ini");
    PROFILE *p = profile_open(path.c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(read_key(p, "Options", "Key"), "<def>");
    EXPECT_EQ(profile_close(p), 1);
    EXPECT_FALSE(exists(path));

    p = profile_open(path.c_str());
    ASSERT_EQ(profile_write_string(p, "Options", "Key", "Value"), 1);
    EXPECT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), "[Options]\nKey=Value\n\n");
}

TEST(ProfileFile, LinesAreSplitByTheReadingRules) {
    ScratchDir d;
    std::string path = d.file("rules.ini");
    write_file(path,
               "Before=the first header\n"
               "[Options]\n"
               "Key = Value\n"
               "==odd=value\n"
               "empty=\n"
               "noequals\n"
               "   \n"
               "a=b=c\n"
               "[options]trailing text\n"
               "Key=lower\n"
               "[]\n"
               "e=in the unnamed section\n"
               "[unclosed\n"
               "u=1\n");
    PROFILE *p = profile_open(path.c_str());
    ASSERT_NE(p, nullptr);
    struct {
        const char *section, *key, *want;
    } cases[] = {
        {"Options", "Key", "<def>"},          // the key has a trailing blank
        {"Options", "Key ", " Value"},
        {"Options", "==odd", "value"},        // a leading run of '=' stays in the key
        {"Options", "empty", ""},             // an empty value is a value
        {"Options", "noequals", "<def>"},     // a key without value reads as the default
        {"Options", "a", "b=c"},              // split at the first '='
        {"Options", "Before", "<def>"},       // lines before the first header are ignored
        {"options", "Key", "lower"},          // section names are case-sensitive
        {"", "e", "in the unnamed section"},
        {"unclosed", "u", "1"},
        {"Missing", "Key", "<def>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_key(p, c.section, c.key), c.want) << c.section << "/" << c.key;

    char buf[128];
    int n = profile_read_string(p, "Options", nullptr, "", buf, sizeof buf);
    EXPECT_EQ(list_bytes(buf, n),
              bytes("Key \0==odd\0empty\0noequals\0   \0a\0\0"));
    n = profile_read_string(p, nullptr, nullptr, "", buf, sizeof buf);
    EXPECT_EQ(list_bytes(buf, n), bytes("Options\0options\0\0unclosed\0\0"));
    profile_close(p);
}

TEST(ProfileFile, WriteBackKeepsCommentsAndOrderAndDropsEmptyLinesInSections) {
    ScratchDir d;
    std::string path = d.file("keep.ini");
    write_file(path,
               "; a comment before any section\n"
               "\n"
               "[First]\n"
               "; kept in place\n"
               "b=2\n"
               "\n"
               "a=1\n"
               "[Second]\n"
               "x=\n");
    PROFILE *p = profile_open(path.c_str());
    ASSERT_EQ(profile_write_string(p, "First", "b", "two"), 1);
    ASSERT_EQ(profile_write_string(p, "First", "c", "3"), 1);
    ASSERT_EQ(profile_write_string(p, "Third", "k", "v"), 1);
    ASSERT_EQ(profile_close(p), 1);
    const std::string written =
        "; a comment before any section\n\n"
        "[First]\n; kept in place\nb=two\na=1\nc=3\n\n"
        "[Second]\nx=\n\n"
        "[Third]\nk=v\n\n";
    EXPECT_EQ(read_file(path), written);

    // What the library wrote comes back the same.
    p = profile_open(path.c_str());
    p->changed = 1;
    ASSERT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), written);
}

TEST(ProfileFile, NameListsSkipNamesThatDoNotFit) {
    ScratchDir d;
    std::string path = d.file("lists.ini");
    write_file(path, "[ab]\na=1\n; note\nbb=2\n[x]\n");
    PROFILE *p = profile_open(path.c_str());
    char buf[16];

    std::memset(buf, 'Z', sizeof buf);
    int n = profile_read_string(p, "ab", nullptr, "", buf, sizeof buf);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(list_bytes(buf, n), bytes("a\0bb\0\0"));

    std::memset(buf, 'Z', sizeof buf);
    n = profile_read_string(p, nullptr, nullptr, "", buf, 4);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(list_bytes(buf, n), bytes("x\0\0"));

    // A key list of a section that does not exist is the default.
    n = profile_read_string(p, "none", nullptr, "dflt", buf, sizeof buf);
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(buf, "dflt");
    profile_close(p);
}

TEST(ProfileFile, ValueReadsFillOrCutTheBuffer) {
    ScratchDir d;
    std::string path = d.file("values.ini");
    write_file(path, "[S]\nk=abcdef\n");
    PROFILE *p = profile_open(path.c_str());
    char buf[8];

    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(profile_read_string(p, "S", "k", "", buf, 8), 6);
    EXPECT_EQ(std::string(buf, 8), bytes("abcdef\0\0"));

    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(profile_read_string(p, "S", "k", "", buf, 4), 4);
    EXPECT_EQ(buf[3], '\0');
    EXPECT_EQ(buf[4], 'Z');  // nothing beyond len is touched
    EXPECT_EQ(std::string(buf), "abc");

    // Exactly len characters do not fit either: the terminator needs its byte.
    EXPECT_EQ(profile_read_string(p, "S", "k", "", buf, 6), 6);
    EXPECT_STREQ(buf, "abcde");

    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(profile_read_string(nullptr, "S", "k", "", buf, 8), 0);
    EXPECT_EQ(profile_read_string(p, "S", "k", "", nullptr, 8), 0);
    EXPECT_EQ(buf[0], 'Z');
    profile_close(p);
}

TEST(ProfileFile, RemovalsFollowTheirOwnRules) {
    ScratchDir d;
    std::string path = d.file("remove.ini");
    const std::string original = "\n[Keep]\nk=1\n\n\n[Gone]\n; c\ng=2\n";
    write_file(path, original);

    // Removing a section that is not there is no change: the file is not rewritten.
    PROFILE *p = profile_open(path.c_str());
    EXPECT_EQ(profile_write_string(p, "Absent", nullptr, nullptr), 1);
    EXPECT_EQ(p->changed, 0);
    EXPECT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), original);

    p = profile_open(path.c_str());
    EXPECT_EQ(profile_write_string(p, "Gone", nullptr, nullptr), 1);
    EXPECT_EQ(profile_write_string(p, "Keep", "k", nullptr), 1);
    // Removing a key of a section that does not exist leaves that section, empty.
    EXPECT_EQ(profile_write_string(p, "Empty", "nokey", nullptr), 1);
    EXPECT_EQ(profile_write_string(nullptr, "Keep", "k", "v"), 0);
    EXPECT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), "\n[Keep]\n\n[Empty]\n\n");  // the line before any section stays
}

TEST(ProfileFile, DuplicatesAreReachedFirstAndAllWrittenBack) {
    ScratchDir d;
    std::string path = d.file("dup.ini");
    write_file(path, "[S]\nk=1\nk=2\n[S]\nk=3\n");
    PROFILE *p = profile_open(path.c_str());
    EXPECT_EQ(read_key(p, "S", "k"), "1");
    profile_write_string(p, "S", "k", "one");
    profile_write_string(p, "S", "new", "n");
    EXPECT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), "[S]\nk=one\nk=2\nnew=n\n\n[S]\nk=3\n\n");

    p = profile_open(path.c_str());
    profile_write_string(p, "S", nullptr, nullptr);
    EXPECT_EQ(read_key(p, "S", "k"), "3");
    profile_close(p);
}

TEST(ProfileFile, LongLinesComeBackWhole) {
    ScratchDir d;
    std::string path = d.file("long.ini");
    std::string dir300 = "/home/user/" + std::string(290, 'd');
    std::string huge(100000, 'x');
    PROFILE *p = profile_open(path.c_str());
    profile_write_string(p, "Options", "LastFile1", dir300.c_str());
    profile_write_string(p, "Options", "Huge", huge.c_str());
    ASSERT_EQ(profile_close(p), 1);

    p = profile_open(path.c_str());
    EXPECT_EQ(profile_read_text(p, "Options", "LastFile1", ""), dir300);
    EXPECT_EQ(profile_read_text(p, "Options", "Huge", ""), huge);
    char buf[32];
    int n = profile_read_string(p, "Options", nullptr, "", buf, sizeof buf);
    EXPECT_EQ(list_bytes(buf, n), bytes("LastFile1\0Huge\0\0"));
    profile_close(p);
}

TEST(ProfileFile, CarriageReturnsBeforeLineFeedsAreDropped) {
    ScratchDir d;
    std::string path = d.file("dos.ini");
    write_file(path, "[Options]\r\nKey=Value\r\n; note\r\nEmpty=\r\n\r\n[Next]\r\nLast=x\r");
    PROFILE *p = profile_open(path.c_str());
    EXPECT_EQ(read_key(p, "Options", "Key"), "Value");
    EXPECT_EQ(read_key(p, "Options", "Empty"), "");
    EXPECT_EQ(read_key(p, "Next", "Last"), "x");
    p->changed = 1;
    ASSERT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), "[Options]\nKey=Value\n; note\nEmpty=\n\n[Next]\nLast=x\n\n");
}

// What the library does not take apart comes back as it was, however often the file is
// saved: the lines before the first header, a line with a zero byte (read whole, not cut at
// the zero), a line without '=' (no '=' is added, which would grow the key at each save),
// text after a header's ']'.
TEST(ProfileFile, WhatIsNotUnderstoodIsKeptAsItWasAcrossSaves) {
    ScratchDir d;
    std::string path = d.file("odd.ini");
    const std::string original = bytes(
        "# written by hand\n"
        "\n"
        "stray=before any section\n"
        "[Options] ; the main section\n"
        "=\n"
        "noequals\n"
        "Zero=ab\0cd\n"
        "Key=Value\n"
        "\n");
    write_file(path, original);
    for (int save = 0; save < 3; save++) {
        PROFILE *p = profile_open(path.c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(read_key(p, "Options", "Key"), "Value");
        EXPECT_EQ(read_key(p, "Options", "noequals"), "<def>");
        p->changed = 1;
        ASSERT_EQ(profile_close(p), 1);
        EXPECT_EQ(read_file(path), original) << "after save " << save + 1;
    }
    // A change reaches only its own line.
    PROFILE *p = profile_open(path.c_str());
    ASSERT_EQ(profile_write_string(p, "Options", "Key", "New"), 1);
    ASSERT_EQ(profile_close(p), 1);
    std::string changed = original;
    changed.replace(changed.find("Key=Value"), 9, "Key=New");
    EXPECT_EQ(read_file(path), changed);
}

// Nothing is written that would read back otherwise: a line break in a value would begin
// lines, keys or whole sections of its own (a file name that carries a "[device Options]"
// section into the settings). Such a write is refused and changes nothing.
TEST(ProfileFile, WritesThatWouldNotReadBackAsWrittenAreRefused) {
    ScratchDir d;
    std::string path = d.file("pevpm.ini");
    const std::string original = "[Options]\nLastFile1=/old.ps\n\n";
    write_file(path, original);
    const std::string attack =
        "report.ps\n[pngalpha Options]\nOptions=-sOutputFile=\"%pipe%touch X\"";
    struct {
        const char *section, *key;
        std::string value;
    } cases[] = {
        {"Options", "LastFile1", attack},
        {"Options", "LastFile1", "a\rb"},
        {"Options", "LastFile1", "ends in a return\r"},
        {"Options", "a\nb", "v"},
        {"Options", "a=b", "v"},
        {"Options", "=", "v"},
        {"Options", "", "v"},
        {"Options", "[x", "v"},
        {"Options", ";x", "v"},
        {"a]b", "k", "v"},
        {"a\nb", "k", "v"},
        {"a\r", "k", "v"},
    };
    PROFILE *p = profile_open(path.c_str());
    for (const auto &c : cases)
        EXPECT_EQ(profile_write_string(p, c.section, c.key, c.value.c_str()), 0)
            << c.section << "/" << c.key << "/" << c.value;
    EXPECT_EQ(profile_write_string(p, "a]b", "k", nullptr), 0);
    EXPECT_EQ(p->changed, 0);
    ASSERT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), original);

    // Keys and values the reading rules do take back are stored as they are.
    p = profile_open(path.c_str());
    for (const char *key : {"=a", "Key ", " lead", "x[y"})
        EXPECT_EQ(profile_write_string(p, "Options", key, " v=w "), 1) << key;
    ASSERT_EQ(profile_close(p), 1);
    p = profile_open(path.c_str());
    for (const char *key : {"=a", "Key ", " lead", "x[y"})
        EXPECT_EQ(read_key(p, "Options", key), " v=w ") << key;
    profile_close(p);
}

// A byte-order mark before the first section (an editor's UTF-8 file) is no part of the
// section's name: the section is read, and kept when the file is written back.
TEST(ProfileFile, ByteOrderMarkBeforeTheFirstSectionIsSkipped) {
    ScratchDir d;
    std::string path = d.file("pevpm.ini");
    write_file(path, "\xEF\xBB\xBF[Options]\nSafer=0\n");
    PROFILE *p = profile_open(path.c_str());
    EXPECT_EQ(read_key(p, "Options", "Safer"), "0");
    profile_write_string(p, "Options", "Depth", "8");
    ASSERT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path), "[Options]\nSafer=0\nDepth=8\n\n");
}

TEST(ProfileFile, CreateSectionSplitsAtTheFirstSeparator) {
    ScratchDir d;
    std::string path = d.file("devices.ini");
    write_file(path, "[Devices]\ndjet500=old\nother=kept\n");
    static const char list[] = "os2prn,\0djet500,300x300,150x150\0a=b,c\0";
    PROFILE *p = profile_open(path.c_str());
    profile_create_section(p, "Devices", list);
    profile_create_section(p, "Devices", nullptr);
    ASSERT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(path),
              "[Devices]\ndjet500=300x300,150x150\nother=kept\nos2prn=\na=b,c\n\n");
}

// A write that fails half-way (here: the file size limit, standing in for a full disk)
// must leave the old settings as they were, and say so.
TEST(ProfileFileSafeWrite, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    ScratchDir d;
    std::string path = d.file("pevpm.ini");
    const std::string original = "[Options]\nKey=Old\n\n";
    write_file(path, original);

    PROFILE *p = profile_open(path.c_str());
    std::string big(64 * 1024, 'v');
    profile_write_string(p, "Options", "Key", big.c_str());

    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    small.rlim_cur = 4096;
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = profile_close(p);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    int reason = errno;

    EXPECT_EQ(result, 0);
    EXPECT_EQ(reason, EFBIG);
    EXPECT_EQ(read_file(path), original);
    EXPECT_EQ(files_in(d.path()), std::vector<std::string>{"pevpm.ini"});
}

// Writes "Key=New" into the settings file `path` as the user `uid` (root switches to that
// user in a child process; anyone else is that user already). True when the save succeeded.
bool save_as_user(const std::string &path, uid_t uid) {
    auto save = [&] {
        PROFILE *p = profile_open(path.c_str());
        profile_write_string(p, "Options", "Key", "New");
        return profile_close(p) == 1;
    };
    if (geteuid() != 0) return save();
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(3);
        _exit(save() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The user may write the settings file but not the directory that holds it (a system-wide
// settings directory, a file placed for the user): the settings are saved in the file
// itself, keeping its owner and mode.
TEST(ProfileFileSafeWrite, WritableFileInAnUnwritableDirectoryIsSavedInPlace) {
    ScratchDir d;
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();  // root tries it as "nobody"
    std::string path = d.file("pevpm.ini");
    write_file(path, "[Options]\nKey=Old\n");
    ASSERT_EQ(chown(path.c_str(), user, user), 0);
    chmod(path.c_str(), 0640);
    chmod(d.path().c_str(), 0555);
    EXPECT_TRUE(save_as_user(path, user));
    chmod(d.path().c_str(), 0700);
    EXPECT_EQ(read_file(path), "[Options]\nKey=New\n\n");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(files_in(d.path()), std::vector<std::string>{"pevpm.ini"});
}

// Root saving a user's settings (sudo, a program run as root) leaves them the user's.
TEST(ProfileFileSafeWrite, RootSavingAUsersFileLeavesItTheUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can save another user's file";
    ScratchDir d;
    std::string path = d.file("pevpm.ini");
    write_file(path, "[Options]\nKey=Old\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    chmod(path.c_str(), 0600);
    PROFILE *p = profile_open(path.c_str());
    profile_write_string(p, "Options", "Key", "New");
    ASSERT_EQ(profile_close(p), 1);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(path), "[Options]\nKey=New\n\n");
}

// A settings file with a second name (a hard link) is one file: every name sees the save.
TEST(ProfileFileSafeWrite, HardLinkedFileIsSavedUnderEveryName) {
    ScratchDir d;
    std::string path = d.file("pevpm.ini"), other = d.file("shared.ini");
    write_file(path, "[Options]\nKey=Old\n");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    PROFILE *p = profile_open(path.c_str());
    profile_write_string(p, "Options", "Key", "New");
    ASSERT_EQ(profile_close(p), 1);
    EXPECT_EQ(read_file(other), "[Options]\nKey=New\n\n");
    struct stat a, b;
    ASSERT_EQ(stat(path.c_str(), &a), 0);
    ASSERT_EQ(stat(other.c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
}

TEST(ProfileFileSafeWrite, ReplacementKeepsPermissionsAndWritesThroughLinks) {
    ScratchDir d;
    std::string real = d.file("real.ini");
    std::string link = d.file("pevpm.ini");
    write_file(real, "[Options]\nKey=Old\n");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);

    PROFILE *p = profile_open(link.c_str());
    profile_write_string(p, "Options", "Key", "New");
    ASSERT_EQ(profile_close(p), 1);

    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(read_file(real), "[Options]\nKey=New\n\n");
}
