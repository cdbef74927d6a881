// The viewer's Save As and Extract under faults, onto the open document and onto another
// file: the target keeps its old bytes until the new ones are all written, a failure names
// the file and the reason, and nothing half-written is left beside it or in TEMP. Also the
// EPS wrapper of a print job for boxes that no scale fits.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "settings/options.h"
#include "tests/print/print_fixture.h"
#include "tests/support/files.h"

namespace {

int hidden(const std::string &dir) {
    int n = 0;
    for (const std::string &e : dir_entries(dir)) n += e[0] == '.';
    return n;
}

// in_child: runs `action` in a child process whose files may grow to `limit` bytes (a file
// size limit stands in for a full disk). The child's exit status: 0 when `action` said yes.
int in_child(rlim_t limit, const std::function<bool()> &action) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &small);
        bool ok = action();
        for (const std::string &b : quiet_shell_boxes()) fprintf(stderr, "box: %s\n", b.c_str());
        fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// said: exactly one message, and it names `file` and the reason `err`.
bool said(const std::string &file, int err) {
    std::vector<std::string> b = quiet_shell_boxes();
    return b.size() == 1 && b[0].find(file) != std::string::npos &&
           b[0].find(std::strerror(err)) != std::string::npos;
}

class OutputFiles : public PrintTest {
protected:
    // A document of many pages, so that a copy of it meets a small size limit half-way.
    std::string big_document(const std::string &name) {
        std::string text = "%!PS-Adobe-3.0\n%%Pages: 40\n%%EndComments\n";
        for (int i = 1; i <= 40; i++) {
            text += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n";
            text += "% " + std::string(200, 'p') + "\n0 0 moveto 10 10 lineto stroke showpage\n";
        }
        text += "%%EOF\n";
        const std::string path = dir + "/" + name;
        write_file(path, text);
        return path;
    }
    // save_as, extract: the two commands as the user gives them, answering their dialogs.
    static bool save_as(const std::string &target) {
        quiet_shell_queue_filename(target);
        pevola_saveas();
        return quiet_shell_boxes().empty();
    }
    static bool extract(const std::string &target) {
        for (int i = 0; i < 40; i++) psfile.page_select[i] = i % 2 == 0;
        quiet_shell_queue_page(1);
        quiet_shell_queue_filename(target);
        return pevola_extract() == 1;
    }
};

// A full disk half-way through: the old target is whole, the user is told which file and
// why, and no hidden file is left, whether the target is the open document or another file.
TEST_F(OutputFiles, AFullDiskHalfWayLeavesTheOldFileWhole) {
    const std::string doc = big_document("doc.ps");
    const std::string other = dir + "/other.ps";
    struct Case {
        const char *what;
        bool (*command)(const std::string &);
        bool onto_document;
    } cases[] = {
        {"Extract onto the document", extract, true},
        {"Extract onto another file", extract, false},
        {"Save As onto another file", save_as, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(doc, read_file(doc));  // the same bytes again
        write_file(other, "the other file's own contents\n");
        open(doc);
        const std::string target = c.onto_document ? doc : other;
        const std::string before = read_file(target);
        quiet_shell_reset();
        int status = in_child(4096, [&] {
            bool done = c.command(target);
            return !done && said(target, EFBIG);
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(read_file(target), before);
        EXPECT_EQ(hidden(dir), 0);
        EXPECT_TRUE(scratch_files().empty());
    }
}

TEST_F(OutputFiles, AFullDeviceIsAMessageWithTheFileAndTheReason) {
    open(big_document("doc.ps"));
    for (auto command : {save_as, extract}) {
        quiet_shell_reset();
        command("/dev/full");
        EXPECT_TRUE(said("/dev/full", ENOSPC)) << boxes();
    }
}

// Extract onto the open document replaces it with the pages chosen; Save As onto the
// document itself leaves it as it is. Neither goes through a scratch copy.
TEST_F(OutputFiles, ExtractOntoTheDocumentReplacesItWhole) {
    const std::string doc = big_document("doc.ps");
    open(doc);
    ASSERT_TRUE(extract(doc)) << boxes();
    const std::string text = read_file(doc);
    EXPECT_EQ(lines_starting(text, "%%Pages:"), std::vector<std::string>{"%%Pages: 20"});
    EXPECT_EQ(lines_starting(text, "%%Page:").size(), 20u);
    EXPECT_EQ(hidden(dir), 0);
    EXPECT_TRUE(scratch_files().empty());

    open(doc);
    quiet_shell_reset();
    save_as(doc);
    EXPECT_EQ(read_file(doc), text);
    EXPECT_EQ(boxes(), "");
}

// The EPS wrapper of a print job scales a box that does not lie on the paper; a box without
// width or height, or an inverted one, has no such scale and is sent as it stands.
TEST_F(OutputFiles, EpsBoxThatNoScaleFitsIsSentUnscaled) {
    std::strcpy(option.medianame, "Letter");
    struct Case {
        const char *box;
        bool scaled;
    } cases[] = {
        {"-10 -10 -10 -10", false}, {"700 900 700 1000", false}, {"900 900 10 10", false},
        {"0 0 0 0", false},         {"-50 -50 1000 1000", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        const std::string eps = dir + "/box.eps";
        write_file(eps, std::string("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: ") + c.box +
                            "\n%%EndComments\n0 0 moveto 10 10 lineto stroke\n%%EOF\n");
        open(eps);
        ASSERT_TRUE(psfile.doc && psfile.doc->epsf);
        ASSERT_EQ(dfreopen(), 1);
        char *text = nullptr;
        size_t length = 0;
        FILE *f = open_memstream(&text, &length);
        psfile_epsf_print(f);
        fclose(f);
        dfclose();
        const std::string job(text, length);
        std::free(text);
        EXPECT_EQ(job.find("inf"), std::string::npos) << job;
        EXPECT_EQ(job.find("nan"), std::string::npos) << job;
        EXPECT_EQ(job.find(" scale\r\n") != std::string::npos, c.scaled) << job;
        if (!c.scaled) {
            // The wrapper's own box, before the document's.
            EXPECT_EQ(lines_starting(job, "%%BoundingBox:").front(),
                      std::string("%%BoundingBox: ") + c.box);
        }
    }
}

}  // namespace
