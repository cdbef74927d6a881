// pevola-thumbnailer: the picture of a document's first page that file managers show in
// place of a file's icon, after the freedesktop thumbnailer convention: the file manager
// starts `pevola-thumbnailer -s SIZE INPUT OUTPUT` from our entry in share/thumbnailers and
// reads OUTPUT, a PNG no larger than SIZE on either side.
//
// It runs on every file of its types a user merely browses past, so it trusts nothing in
// the document: the interpreter runs with -dSAFER and the built-in settings (never the
// user's), the whole run is given up after a few seconds, and the process's memory is
// bounded. Any failure exits non-zero and leaves no OUTPUT, so that the file manager keeps
// its icon. The page itself is drawn by the code of `pevcli render --size`.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/pevcli.h"
#include "cli/scratch.h"
#include "platform/outfile.h"
#include "platform/paths.h"

namespace {

// The longest a thumbnail may take, start-up and scan included; the page itself is given a
// second less, so that a slow page is reported as such before the hard end comes.
constexpr unsigned TIME_LIMIT_SECONDS = 5;
constexpr const char *PAGE_TIMEOUT = "4";
// The memory the process may write to, the interpreter's bitmap cap: a thumbnail needs a few
// tens of MB, and a document that asks for more (an image that unpacks to gigabytes) fails
// here rather than taking the machine's memory.
constexpr rlim_t DATA_LIMIT = rlim_t(512) << 20;

const char usage[] =
    "usage: pevola-thumbnailer -s SIZE INPUT OUTPUT\n"
    "Writes the first page of the PostScript, EPS or PDF document INPUT as a PNG picture\n"
    "OUTPUT that fits a box of SIZE by SIZE pixels, for file managers. Exit 0, 1 when no\n"
    "picture could be made (nothing is written then), 2 for bad arguments.\n";

// Past the time limit nothing is worth waiting for: the scratch files and any output begun
// are removed (the end signal's handler removes the scratch directory and ends us).
void on_time_limit(int) {
    outfile_remove_pending();
    raise(SIGTERM);
    _exit(1);
}

void bound_resources() {
    struct rlimit data;
    if (getrlimit(RLIMIT_DATA, &data) == 0 && (data.rlim_cur == RLIM_INFINITY ||
                                               data.rlim_cur > DATA_LIMIT)) {
        data.rlim_cur = DATA_LIMIT;
        setrlimit(RLIMIT_DATA, &data);
    }
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);  // a hostile document is no reason to fill the disk
    struct sigaction sa{};
    sa.sa_handler = on_time_limit;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    alarm(TIME_LIMIT_SECONDS);
}

bool parse_size(const char *text, int *size) {
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(text, &end, 10);
    if (errno || !end || end == text || *end || n < 1 || n > 10000) return false;
    *size = (int)n;
    return true;
}

bool starts_as_pdf(const char *path) {
    char start[5] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(start, sizeof start);
    return in.gcount() == 5 && std::memcmp(start, "%PDF-", 5) == 0;
}

// Copies the finished picture into `target` whole, or leaves the target as it was.
bool deliver(const std::string &picture, const std::string &target) {
    std::ifstream in(picture, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    OUTFILE out;
    if (!outfile_open(&out, target)) {
        std::fprintf(stderr, "pevola-thumbnailer: cannot write %s: %s\n", target.c_str(),
                     outfile_reason(&out).c_str());
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.f) != bytes.size())
        outfile_failed(&out, errno);
    if (!outfile_commit(&out)) {
        std::fprintf(stderr, "pevola-thumbnailer: cannot write %s: %s\n", target.c_str(),
                     outfile_reason(&out).c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::setlocale(LC_ALL, "");
    int size = 0;
    std::vector<const char *> files;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!std::strcmp(a, "-h") || !std::strcmp(a, "--help")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (!std::strcmp(a, "-s") || !std::strcmp(a, "--size")) {
            if (i + 1 >= argc || !parse_size(argv[++i], &size)) {
                std::fprintf(stderr, "pevola-thumbnailer: bad size\n%s", usage);
                return 2;
            }
        } else if (!std::strncmp(a, "-s", 2) && a[2]) {
            if (!parse_size(a + 2, &size)) {
                std::fprintf(stderr, "pevola-thumbnailer: bad size\n%s", usage);
                return 2;
            }
        } else if (a[0] == '-' && a[1] && std::strcmp(a, "--")) {
            std::fprintf(stderr, "pevola-thumbnailer: unknown option '%s'\n%s", a, usage);
            return 2;
        } else if (!std::strcmp(a, "--")) {
            for (i++; i < argc; i++) files.push_back(argv[i]);
        } else {
            files.push_back(a);
        }
    }
    if (!size || files.size() != 2 || !*files[0] || !*files[1]) {
        std::fputs(usage, stderr);
        return 2;
    }
    // An empty file draws an empty page: no picture is better than a white one.
    struct stat st;
    if (stat(files[0], &st) != 0) {
        std::fprintf(stderr, "pevola-thumbnailer: %s: %s\n", files[0], std::strerror(errno));
        return 1;
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0) {
        std::fprintf(stderr, "pevola-thumbnailer: %s: empty file\n", files[0]);
        return 1;
    }
    bound_resources();
    scratch_begin();
    // The picture is drawn into a private directory under a name of our own (the output's
    // name could read as a page number pattern) and copied over OUTPUT when whole.
    const char *tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/pvthumbXXXXXX";
    if (!mkdtemp(dir.data())) {
        std::fprintf(stderr, "pevola-thumbnailer: no scratch directory: %s\n",
                     std::strerror(errno));
        return 1;
    }
    const std::string picture = dir + "/page.png";
    std::string box = std::to_string(size);
    // Absolute, so that no name of a file reads as an option.
    const std::string input = pev_absolute_path(files[0]);
    std::vector<char *> args;
    for (const char *a : {input.c_str(), "1", picture.c_str(), "--size", box.c_str(), "--timeout",
                          PAGE_TIMEOUT})
        args.push_back(const_cast<char *>(a));
    // An EPS file shows its figure, clipped to its bounding box. A PDF page shows whole: its
    // clipping box is known only once a page names one, and until then it is the paper's.
    if (!starts_as_pdf(input.c_str())) args.push_back(const_cast<char *>("--epsf-clip"));
    args.push_back(nullptr);
    bool made = cmd_render((int)args.size() - 1, args.data()) == 0 && deliver(picture, files[1]);
    unlink(picture.c_str());
    rmdir(dir.c_str());
    return made ? 0 : 1;
}
