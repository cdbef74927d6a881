// pevcli's output files under faults: extract, eps, eps-extract and render onto a full
// device, onto a disk that fills up half-way (a file size limit) and ended by a signal
// half-way. The old file stays whole, nothing is left beside it, and a failure is a message
// on standard error that names the file and the reason, with a non-zero exit. Also PS to EPS and a preview in
// one command, which needs two interpreter runs in one process.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/files.h"

namespace {

// hidden: the hidden files of `dir` (an output being written lies there as one).
std::vector<std::string> hidden(const std::string &dir) {
    std::vector<std::string> out;
    for (const std::string &e : dir_entries(dir))
        if (e[0] == '.') out.push_back(e);
    return out;
}

class Dir {
public:
    Dir() {
        const char *t = std::getenv("TMPDIR");
        std::string pattern = std::string(t && *t ? t : "/tmp") + "/pevoutXXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
        logs_ = path_ + "-logs";
        mkdir(logs_.c_str(), 0700);
    }
    ~Dir() {
        std::system(("rm -rf '" + path_ + "' '" + logs_ + "'").c_str());
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }
    // Standard output and errors go here, apart from the files the tests look at.
    const std::string &logs() const { return logs_; }

private:
    std::string path_, logs_;
};

struct Result {
    int status = -1;  // exit status, or -signal
    std::string err;
};

// start: pevcli with `args`, its output into files of `logs` (standard output into `out`
// when given), the end signals at their defaults, and its files limited to `limit` bytes
// (0: no limit).
pid_t start(const std::vector<std::string> &args, const std::string &logs, rlim_t limit = 0,
            const std::string &stdout_path = "") {
    std::vector<std::string> argv_s = {PEVCLI};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = stdout_path.empty() ? logs + "/stdout" : stdout_path;
    const std::string err = logs + "/stderr";
    pid_t pid = fork();
    if (pid == 0) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | (stdout_path.empty() ? O_TRUNC : 0), 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        if (limit) {
            struct rlimit small = {limit, limit};
            setrlimit(RLIMIT_FSIZE, &small);
        }
        execv(PEVCLI, argv.data());
        _exit(127);
    }
    return pid;
}

Result finish(pid_t pid, const std::string &logs) {
    Result r;
    int ws = 0;
    if (pid > 0 && waitpid(pid, &ws, 0) == pid)
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? -WTERMSIG(ws) : -1;
    r.err = read_file(logs + "/stderr");
    return r;
}

Result pevcli(const std::vector<std::string> &args, const std::string &logs, rlim_t limit = 0) {
    return finish(start(args, logs, limit), logs);
}

// A document of `pages` pages of `fill` bytes each.
std::string document(int pages, size_t fill) {
    std::string text = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages) + "\n%%EndComments\n";
    std::string line = "% " + std::string(78, 'f') + "\n";
    for (int i = 1; i <= pages; i++) {
        text += "%%Page: " + std::to_string(i) + " " + std::to_string(i) + "\n";
        for (size_t n = 0; n < fill; n += line.size()) text += line;
        text += "0 0 moveto 100 100 lineto stroke showpage\n";
    }
    return text + "%%EOF\n";
}

const std::string eps_doc = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                            "%%EndComments\n0 0 moveto 100 100 lineto stroke\n%%EOF\n";

std::string dos_eps(const std::string &ps, const std::string &tiff) {
    auto le = [](unsigned v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; i++) s[(size_t)i] = (char)(v >> (8 * i));
        return s;
    };
    return "\xC5\xD0\xD3\xC6" + le(30) + le((unsigned)ps.size()) + le(0) + le(0) +
           le(30 + (unsigned)ps.size()) + le((unsigned)tiff.size()) + "\xff\xff" + ps + tiff;
}

// The subcommands that write a file, each with its arguments around the output's name.
struct Writer {
    const char *what;
    std::vector<std::string> before, after;
};

std::vector<Writer> writers(const Dir &dir) {
    write_file(dir / "doc.ps", document(30, 4000));
    write_file(dir / "doc.eps", eps_doc);
    write_file(dir / "dos.eps", dos_eps(eps_doc, "II*" + std::string(5000, 't')));
    return {
        {"extract", {"extract", dir / "doc.ps", "all"}, {}},
        {"eps with a computed box", {"eps", dir / "doc.eps"}, {"--bbox", "auto"}},
        {"eps with a preview", {"eps", dir / "doc.eps"}, {"--preview", "tiff4"}},
        {"eps-extract", {"eps-extract", dir / "dos.eps", "preview"}, {}},
        {"render", {"render", dir / "doc.ps", "1"}, {"--dpi", "100"}},
    };
}

std::vector<std::string> with_output(const Writer &w, const std::string &out) {
    std::vector<std::string> args = w.before;
    args.push_back(out);
    args.insert(args.end(), w.after.begin(), w.after.end());
    return args;
}

TEST(PevcliOutputs, AFullDeviceIsAnErrorThatNamesTheFileAndTheReason) {
    Dir dir;
    for (const Writer &w : writers(dir)) {
        SCOPED_TRACE(w.what);
        Result r = pevcli(with_output(w, "/dev/full"), dir.logs());
        EXPECT_NE(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("/dev/full"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
        // A failed output never removes what it was to replace (here, the device itself).
        struct stat st;
        EXPECT_TRUE(stat("/dev/full", &st) == 0 && S_ISCHR(st.st_mode));
    }
}

// Standard output on a full device: whatever the subcommand printed, the exit says it was
// not written.
TEST(PevcliOutputs, StandardOutputThatCannotBeWrittenIsAnError) {
    Dir dir;
    write_file(dir / "doc.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                               "/Helvetica findfont 20 scalefont setfont 72 700 moveto\n"
                               "(Words to print) show showpage\n%%EOF\n");
    const std::vector<std::vector<std::string>> commands = {
        {"info", dir / "doc.ps"}, {"dsc", dir / "doc.ps"}, {"text", dir / "doc.ps"},
        {"devices"}};
    for (const std::vector<std::string> &args : commands) {
        SCOPED_TRACE(args[0]);
        Result r = finish(start(args, dir.logs(), 0, "/dev/full"), dir.logs());
        EXPECT_GT(r.status, 0) << r.err;
        const size_t at = r.err.find(std::strerror(ENOSPC));
        EXPECT_NE(at, std::string::npos) << r.err;
        // Said once: a subcommand that reported the failure itself is not echoed.
        if (at != std::string::npos)
            EXPECT_EQ(r.err.find(std::strerror(ENOSPC), at + 1), std::string::npos) << r.err;
    }
}

// A disk that fills up half-way (a file size limit): the old file stays whole, also when it
// is the document itself, and no hidden file is left.
TEST(PevcliOutputs, AFullDiskLeavesTheOldFileWhole) {
    Dir dir;
    for (const Writer &w : writers(dir)) {
        for (bool onto_input : {false, true}) {
            if (onto_input && w.before[0] != std::string("extract")) continue;
            SCOPED_TRACE(std::string(w.what) + (onto_input ? " onto its input" : ""));
            const std::string target = onto_input ? w.before[1] : dir / "old.out";
            if (!onto_input) write_file(target, "the old contents\n");
            const std::string before = read_file(target);
            Result r = pevcli(with_output(w, target), dir.logs(), 100);
            EXPECT_NE(r.status, 0) << r.err;
            EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
            EXPECT_TRUE(read_file(target) == before) << "the old file was changed";
            EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
        }
    }
}

// Ended by a signal while it writes, pevcli extract leaves the document it writes over as
// it was and takes its hidden file with it.
TEST(PevcliOutputs, EndedHalfWayTheOldFileStaysWhole) {
    Dir dir;
    const std::string doc = dir / "big.ps";
    write_file(doc, document(400, 100000));  // 40 MB
    const std::string original = read_file(doc);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        pid_t pid = start({"extract", doc, "all", doc}, dir.logs());
        ASSERT_GT(pid, 0);
        // Held still the moment its output appears, so that the signal comes half-way.
        bool seen = false;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!seen && std::chrono::steady_clock::now() < limit) {
            seen = !hidden(dir.path()).empty();
            if (seen) kill(pid, SIGSTOP);
            else if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        }
        ASSERT_TRUE(seen) << "the output never appeared";
        kill(pid, sig);
        kill(pid, SIGCONT);
        Result r = finish(pid, dir.logs());
        EXPECT_EQ(r.status, -sig) << r.err;
        EXPECT_TRUE(read_file(doc) == original) << "the document was changed";
        EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
    }
}

// Extract onto the document itself writes the pages chosen in its place.
TEST(PevcliOutputs, ExtractOntoItsInputReplacesIt) {
    Dir dir;
    const std::string doc = dir / "doc.ps";
    write_file(doc, document(6, 100));
    Result r = pevcli({"extract", doc, "2,4", doc}, dir.logs());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = read_file(doc);
    EXPECT_NE(text.find("%%Pages: 2\r\n"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"doc.ps"});
}

// A file that is not EPS becomes one with a computed box and then gets its preview: two
// interpreter runs in one pevcli.
TEST(PevcliOutputs, PsToEpsWithAPreviewInOneCommand) {
    Dir dir;
    write_file(dir / "page.ps", "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                                "100 100 moveto 200 150 lineto stroke showpage\n%%EOF\n");
    Result r = pevcli({"eps", dir / "page.ps", dir / "out.eps", "--bbox", "auto", "--preview",
                       "tiff4"},
                      dir.logs());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string eps = read_file(dir / "out.eps");
    ASSERT_GT(eps.size(), 30u);
    EXPECT_EQ(eps.substr(0, 4), "\xC5\xD0\xD3\xC6");
    EXPECT_NE(eps.find("%%BoundingBox: 98 98 202 152\r\n"), std::string::npos);
    EXPECT_NE(eps.find("II*"), std::string::npos);
}

}  // namespace
