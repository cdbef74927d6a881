// Outputs are never left cut: the target keeps its old bytes until the new ones are all
// written, whatever goes wrong in between.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/outfile.h"
#include "tests/settings/scratch.h"

namespace {

// Counts the entries of `dir` whose names begin with a dot; the iterator itself leaves out "." and
// "..", so an empty directory gives 0. The tests read the count as the number of unfinished
// outputs: 1 while a target is being written, 0 once it is committed or given up.
int hidden_files(const std::string &dir) {
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        if (e.path().filename().string().rfind(".", 0) == 0) n++;
    return n;
}

TEST(OutFile, ReplacesTheTargetOnlyWhenCommitted) {
    ScratchDir dir;
    std::string target = dir.file("out.ps");
    write_file(target, "old");
    // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so the
    // check at the end shows that the mode was carried over from the old file.
    chmod(target.c_str(), 0640);
    OUTFILE out;
    ASSERT_EQ(outfile_open(&out, target), 1);
    std::fputs("new contents", out.f);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(hidden_files(dir.path()), 1);
    ASSERT_EQ(outfile_commit(&out), 1);
    EXPECT_EQ(read_file(target), "new contents");
    EXPECT_EQ(hidden_files(dir.path()), 0);
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(OutFile, DiscardAndDestructionKeepTheOldFile) {
    ScratchDir dir;
    std::string target = dir.file("keep.txt");
    write_file(target, "old");
    {
        // Here the destructor runs after an explicit discard and must cope with that; in the next
        // block the destructor alone has to drop the half-written file.
        OUTFILE out;
        ASSERT_EQ(outfile_open(&out, target), 1);
        std::fputs("half", out.f);
        outfile_discard(&out);
    }
    {
        OUTFILE out;
        ASSERT_EQ(outfile_open(&out, target), 1);
        std::fputs("half", out.f);
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(hidden_files(dir.path()), 0);
}

TEST(OutFile, AFullDiskFailsWithItsReasonAndKeepsTheOldFile) {
    ScratchDir dir;
    std::string target = dir.file("big.ps");
    write_file(target, "old");
    // A child with a small file size limit meets the limit as a full disk.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // By default SIGXFSZ kills the process; ignored, it lets the write past the limit fail
        // with EFBIG instead.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = {4096, 4096};
        // Set in the child only: an ordinary process cannot raise a lowered hard limit again, and
        // the later tests need to write freely.
        setrlimit(RLIMIT_FSIZE, &small);
        OUTFILE out;
        if (!outfile_open(&out, target)) _exit(10);
        std::string block(1000, 'x');
        // 20 blocks of 1000 bytes make 20000, well past the limit of 4096. The results of fwrite
        // are ignored on purpose, as the commit has to report the failure.
        for (int i = 0; i < 20; i++) std::fwrite(block.data(), 1, block.size(), out.f);
        int ok = outfile_commit(&out);
        // _exit runs no destructors, so the child leaves the scratch directory to the parent, and
        // the hidden file must already be gone through the failed commit itself. Status 10 means
        // the open failed, 11 that the commit claimed success, 12 a wrong or empty reason.
        _exit(ok ? 11 : (out.error == EFBIG && !outfile_reason(&out).empty()) ? 0 : 12);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(hidden_files(dir.path()), 0);
}

TEST(OutFile, DevicesAreWrittenInPlaceAndTheirErrorsSeen) {
    OUTFILE null_out;
    ASSERT_EQ(outfile_open(&null_out, "/dev/null"), 1);
    std::fputs("gone", null_out.f);
    EXPECT_EQ(outfile_commit(&null_out), 1);

    OUTFILE full;
    ASSERT_EQ(outfile_open(&full, "/dev/full"), 1);
    // So short a text stays in the stream's buffer, so the device's error appears only when the
    // commit flushes it.
    std::fputs("no room", full.f);
    EXPECT_EQ(outfile_commit(&full), 0);
    EXPECT_EQ(full.error, ENOSPC);
}

// Writes larger than the stream's buffer fail at once, and the C library then forgets why:
// the reason of the first failure is kept all the same, also when nothing is written after
// it, and also for a stream that is read back ("w+b").
TEST(OutFile, TheFirstFailureKeepsItsReasonWhateverFollows) {
    std::string block(100000, 'x');
    for (const char *mode : {"wb", "w+b"}) {
        SCOPED_TRACE(mode);
        OUTFILE full;
        ASSERT_EQ(outfile_open(&full, "/dev/full", mode), 1);
        EXPECT_LT(std::fwrite(block.data(), 1, block.size(), full.f), block.size());
        EXPECT_EQ(outfile_commit(&full), 0);
        EXPECT_EQ(full.error, ENOSPC);
    }
    ScratchDir dir;
    OUTFILE out;
    ASSERT_EQ(outfile_open(&out, dir.file("back.txt"), "w+b"), 1);
    std::fputs("read me", out.f);
    // Between writing and reading the same stream C requires a flush or a repositioning; rewind
    // does both.
    std::rewind(out.f);
    // Seven characters are read into eight zeroed bytes, so the text stays terminated for the
    // comparison.
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 7, out.f), 7u);
    EXPECT_STREQ(buf, "read me");
    EXPECT_EQ(outfile_commit(&out), 1);
}

TEST(OutFile, ASymbolicLinkStaysALinkToTheNewContents) {
    ScratchDir dir;
    std::string real = dir.file("real.txt"), link = dir.file("link.txt");
    write_file(real, "old");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    OUTFILE out;
    ASSERT_EQ(outfile_open(&out, link), 1);
    std::fputs("new", out.f);
    ASSERT_EQ(outfile_commit(&out), 1);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and report a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(real), "new");
}

TEST(OutFile, RefusesWhatCannotBeWritten) {
    ScratchDir dir;
    OUTFILE out;
    EXPECT_EQ(outfile_open(&out, dir.path()), 0);
    EXPECT_EQ(out.error, EISDIR);
    // The same OUTFILE is opened again after a refusal, so a failed open must leave it usable and
    // the new error must replace EISDIR.
    EXPECT_EQ(outfile_open(&out, dir.file("missing/sub.txt")), 0);
    EXPECT_EQ(out.error, ENOENT);
    EXPECT_EQ(outfile_open(&out, ""), 0);
}

TEST(OutFile, ALongNameStillGetsAHiddenNeighbour) {
    ScratchDir dir;
    // Linux file systems commonly allow 255 bytes in a name. A dot and a six-character suffix
    // added to these 250 would make 257, so the hidden name cannot simply be the whole target name
    // with additions.
    std::string target = dir.file(std::string(250, 'n'));
    OUTFILE out;
    ASSERT_EQ(outfile_open(&out, target), 1);
    std::fputs("x", out.f);
    ASSERT_EQ(outfile_commit(&out), 1);
    EXPECT_EQ(read_file(target), "x");
}

TEST(OutFile, PendingHiddenFilesGoWhenTheProcessIsEnded) {
    ScratchDir dir;
    std::string target = dir.file("doc.ps");
    write_file(target, "old");
    OUTFILE out;
    ASSERT_EQ(outfile_open(&out, target), 1);
    EXPECT_EQ(hidden_files(dir.path()), 1);
    // It takes no argument, so it must find the open output without being handed `out`, whose
    // stream is still open.
    outfile_remove_pending();
    EXPECT_EQ(hidden_files(dir.path()), 0);
    EXPECT_EQ(outfile_commit(&out), 0);  // its file is gone: the rename fails, nothing cut
    EXPECT_EQ(read_file(target), "old");
}

}  // namespace
