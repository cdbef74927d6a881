// Every file the EPS tools write, under faults: a device that is full and a file size limit
// (a full disk). Each failure is a message that names the file and the reason, the old file
// stays as it was, and nothing half-written is left beside it.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "tests/eps/eps_fixtures.h"

namespace {

std::string le32_bytes(unsigned v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[(size_t)i] = (char)(v >> (8 * i));
    return s;
}

// A DOS EPS file of `ps` with a TIFF section.
std::string dos_eps_with_tiff(const std::string &ps, const std::string &tiff) {
    return "\xC5\xD0\xD3\xC6" + le32_bytes(30) + le32_bytes((unsigned)ps.size()) + le32_bytes(0) +
           le32_bytes(0) + le32_bytes(30 + (unsigned)ps.size()) + le32_bytes((unsigned)tiff.size()) +
           "\xff\xff" + ps + tiff;
}

struct Output {
    const char *what;
    int id;
    const char *document;                // the document open for the command
    std::vector<std::string> first;      // dialog answers before the output's name
};

class OutputFaults : public EpsTest {
protected:
    void SetUp() override {
        EpsTest::SetUp();
        // A page with marks inside the document's box, at 72 dpi.
        image = make_dib(80, 60, 8, [](int x, int y) { return (unsigned)((x / 5 + y / 5) % 2); });
        show_image(image);
        gsdll.state = ISTATE_PAGE;
        write_bytes(path("doc.eps"), eps_text(0, 0, 80, 60));
        write_bytes(path("page.ps"), "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                                     "0 0 moveto 50 50 lineto stroke showpage\n%%EOF\n");
        write_bytes(path("dos.eps"),
                    dos_eps_with_tiff(eps_text(0, 0, 80, 60), "II*\0 a tiff body" + std::string(600, 't')));
        write_bytes(path("user.tif"), "II*\0 a preview of the user's own" + std::string(600, 'u'));
    }
    // run: carries out the output's command into `target`; what eps_command returned.
    int run(const Output &o, const std::string &target) {
        psfile_free(&psfile);
        open_document(path(o.document));
        quiet_shell_reset();
        for (const std::string &a : o.first) quiet_shell_queue_filename(a);
        quiet_shell_queue_filename(target);
        return eps_command(o.id);
    }
    std::vector<Output> outputs() {
        return {
            {"PS to EPS", IDM_PSTOEPS, "page.ps", {}},
            {"TIFF 4 preview", IDM_MAKEEPST4, "doc.eps", {}},
            {"TIFF 6 preview", IDM_MAKEEPST6P, "doc.eps", {}},
            {"interchange preview", IDM_MAKEEPSI, "doc.eps", {}},
            {"metafile preview", IDM_MAKEEPSW, "doc.eps", {}},
            {"user preview", IDM_MAKEEPSU, "doc.eps", {path("user.tif")}},
            {"DOS EPS PostScript", IDM_EXTRACTPS, "dos.eps", {}},
            {"DOS EPS preview", IDM_EXTRACTPRE, "dos.eps", {}},
            {"BMP file", IDM_PASTETO, "doc.eps", {}},
        };
    }
    DibBlock image;
};

bool mentions(const std::vector<std::string> &shown, const std::string &file, int err) {
    return shown.size() == 1 && shown[0].find(file) != std::string::npos &&
           shown[0].find(std::strerror(err)) != std::string::npos;
}

TEST_F(OutputFaults, AFullDeviceIsAMessageWithTheFileAndTheReason) {
    for (const Output &o : outputs()) {
        SCOPED_TRACE(o.what);
        EXPECT_EQ(run(o, "/dev/full"), 0);
        EXPECT_TRUE(mentions(boxes(), "/dev/full", ENOSPC)) << testing::PrintToString(boxes());
        EXPECT_EQ(display_locks(), 0);
    }
}

// A file size limit stands in for a full disk. The command runs in a child that meets the
// limit; the old file must come through whole, with no hidden file left beside it.
TEST_F(OutputFaults, AFullDiskKeepsTheOldFileAndLeavesNothingBeside) {
    for (const Output &o : outputs()) {
        SCOPED_TRACE(o.what);
        const std::string target = path("old.out");
        const std::string old = "the old contents";
        write_bytes(target, old);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = {8, 8};
            setrlimit(RLIMIT_FSIZE, &small);
            int done = run(o, target);
            std::vector<std::string> shown = boxes();
            for (const std::string &b : shown) fprintf(stderr, "box: %s\n", b.c_str());
            _exit(done == 0 && mentions(shown, target, EFBIG) ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_EQ(read_bytes(target), old);
        std::string listing;
        run_program({"ls", "-A", dir}, &listing);
        EXPECT_EQ(listing.find("\n."), std::string::npos) << listing;
        EXPECT_NE(listing.rfind(".", 0), 0u) << listing;
    }
}

}  // namespace
