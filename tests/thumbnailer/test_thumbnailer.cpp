// Thumbnails for file managers: `pevcli render --size` fits pages into a box, and the
// installed pevola-thumbnailer, started from its entry's Exec line as a file manager starts
// it, draws documents of several producers and leaves nothing behind when it fails.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/producer_docs.h"
#include "tests/support/tools.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;


struct Ran {
    int status = -1;  // exit status, or -signal
    double seconds = 0;
    std::string err;
};

// Runs `argv` with its errors into a file of `dir`; waits at most `limit` seconds (then
// kills it and reports -9).
Ran run(const std::vector<std::string> &argv, const std::string &dir, int limit = 120) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const std::string err = dir + "/stderr";
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    Ran r;
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        r.err = "cannot start " + argv[0];
        return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    int ws = 0;
    while (waitpid(pid, &ws, WNOHANG) == 0) {
        if (Clock::now() - start > std::chrono::seconds(limit)) {
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -WTERMSIG(ws);
    r.err = read_file(err);
    return r;
}

bool sh(const std::string &command) { return std::system(command.c_str()) == 0; }

std::string shell_quoted(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The share of dark pixels and of light ones: a drawn page has both.
struct Ink {
    double dark = 0, light = 0;
};
Ink ink(const QImage &img) {
    Ink k;
    long n = 0, dark = 0, light = 0;
    for (int y = 0; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++, n++) {
            int g = qGray(img.pixel(x, y));
            if (g < 110) dark++;
            if (g > 200) light++;
        }
    if (n) {
        k.dark = double(dark) / n;
        k.light = double(light) / n;
    }
    return k;
}

// A groff document of `pages` pages, each with a large heading; landscape when asked.
std::string groff_doc(const Scratch &s, const std::string &name, int pages, bool landscape) {
    const std::string src = s / (name + ".ms"), out = s / (name + ".ps");
    std::ofstream f(src);
    for (int i = 1; i <= pages; i++) {
        f << ".ps 36\n.vs 40\nHeading " << i << "\n.sp\n.ps 11\n.vs 13\n";
        for (int k = 0; k < 20; k++) f << "Some text of the page that fills a line or more. ";
        f << "\n";
        if (i < pages) f << ".bp\n";
    }
    f.close();
    std::string opts = landscape ? "-P-l -dpaper=a4l -P-pa4 " : "-dpaper=a4 -P-pa4 ";
    return sh("groff -ms " + opts + shell_quoted(src) + " > " + shell_quoted(out) + " 2>/dev/null") ? out
                                                                                       : "";
}

// A small EPS of 300 x 100 points, all but a margin of it dark.
std::string eps_doc(const Scratch &s) {
    const std::string path = s / "figure.eps";
    std::ofstream(path) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 100 100 400 200\n"
                           "%%EndComments\n0.1 setgray 110 110 280 80 rectfill\n"
                           "1 setgray 130 130 60 40 rectfill\n%%EOF\n";
    return path;
}

struct Png {
    int width = 0, height = 0;
};
// The size of a PNG file from its header; 0 x 0 when it is none.
Png png_size(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char *>(h), sizeof h);
    Png p;
    if (f.gcount() < 24 || std::string(reinterpret_cast<char *>(h + 1), 3) != "PNG") return p;
    p.width = (h[16] << 24) | (h[17] << 16) | (h[18] << 8) | h[19];
    p.height = (h[20] << 24) | (h[21] << 16) | (h[22] << 8) | h[23];
    return p;
}

// --- pevcli render --size ------------------------------------------------------------------

// Pages of four sizes in one interpreter run: the resolution is chosen once, from the
// largest page, so that every page fits the box and keeps its shape; the largest page's
// longer side fills it.
TEST(RenderSize, MixedPageSizesFitTheBoxInOneRun) {
    Scratch s;
    const std::string doc = s / "mixed.ps";
    NEED_TOOL(cairo_mixed_ps(doc), "cairo");
    Ran r = run({PEVCLI, "render", doc, "all", s / "p-%d.png", "--size", "100"}, s.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; i++) {
        const std::string page = s / ("p-" + std::to_string(i + 1) + ".png");
        Png p = png_size(page);
        const double scale = 100.0 / 842;
        EXPECT_NEAR(p.width, mixed_sizes[i].width * scale, 1) << "page " << i + 1;
        EXPECT_NEAR(p.height, mixed_sizes[i].height * scale, 1) << "page " << i + 1;
        EXPECT_LE(std::max(p.width, p.height), 100) << "page " << i + 1;
        Ink k = ink(QImage(QString::fromStdString(page)));
        EXPECT_GT(k.dark, 0.01) << "page " << i + 1 << " is blank";
    }
}

// An EPS is shown clipped to its bounding box; a PDF whose page is larger than the paper
// the scan assumes (its boxes are known only to the interpreter) is brought down to the box.
TEST(RenderSize, BoundingBoxesAndLargePdfPagesFitTheBox) {
    NEED_PROGRAM("ps2pdf");
    Scratch s;
    const std::string eps = eps_doc(s);
    Ran r = run({PEVCLI, "render", eps, "1", s / "eps.png", "--size", "150", "--epsf-clip"},
                s.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Png p = png_size(s / "eps.png");
    EXPECT_EQ(p.width, 150);
    EXPECT_EQ(p.height, 50);
    EXPECT_GT(ink(QImage(QString::fromStdString(s / "eps.png"))).dark, 0.5);

    std::ofstream(s / "poster.ps") << "%!PS\n<< /PageSize [1684 2384] >> setpagedevice\n"
                                      "0.2 setgray 100 100 1400 2000 rectfill showpage\n";
    ASSERT_TRUE(sh("ps2pdf " + shell_quoted(s / "poster.ps") + " " + shell_quoted(s / "poster.pdf")));
    r = run({PEVCLI, "render", s / "poster.pdf", "1", s / "pdf.png", "--size", "120"}, s.path());
    ASSERT_EQ(r.status, 0) << r.err;
    p = png_size(s / "pdf.png");
    EXPECT_EQ(p.height, 120);
    EXPECT_NEAR(p.width, 1684 * 120.0 / 2384, 1);
    Ink k = ink(QImage(QString::fromStdString(s / "pdf.png")));
    EXPECT_GT(k.dark, 0.5);
    EXPECT_GT(k.light, 0.03);  // the margin survives the scaling
}

TEST(RenderSize, BadSizesAreRefused) {
    Scratch s;
    const std::string eps = eps_doc(s);
    const std::vector<std::vector<std::string>> cases = {
        {"--size", "0"}, {"--size", "-5"}, {"--size", "12x"}, {"--size", "100001"},
        {"--size", "64", "--dpi", "100"},
    };
    for (const auto &extra : cases) {
        std::vector<std::string> argv = {PEVCLI, "render", eps, "1", s / "x.png"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Ran r = run(argv, s.path());
        EXPECT_EQ(r.status, 2) << extra[1];
        EXPECT_FALSE(fs::exists(s / "x.png")) << extra[1];
    }
}

// --- The installed thumbnailer, as a file manager runs it ---------------------------------

// The thumbnailer's part of the installation in a scratch prefix whose name has a blank and
// the characters that the Exec value quotes or escapes.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new Scratch;
        prefix_ = *scratch_ / "the prefix's \"100%\" $HOME `x`";
        installed_ = sh("cmake --install " + shell_quoted(BUILD_DIR) + " --component thumbnailer --prefix " +
                        shell_quoted(prefix_) + " >/dev/null");
        entry_ = read_file(prefix_ + "/share/thumbnailers/pevola.thumbnailer");
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

    // A value as a desktop reads it from the key file: \\, \s, \n, \t and \r undone.
    static std::string key(const std::string &name) {
        std::istringstream in(entry_);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(name + "=", 0) != 0) continue;
            std::string v;
            for (size_t i = name.size() + 1; i < line.size(); i++) {
                if (line[i] != '\\' || i + 1 == line.size()) {
                    v += line[i];
                    continue;
                }
                const char e = line[++i];
                v += e == 's' ? ' ' : e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
            }
            return v;
        }
        return "";
    }
    // The Exec line split into words as a desktop's shell-like parser splits it, with the
    // field codes replaced: %s the size, %i the input path, %o the output path, %u the
    // input's URI, %% a percent sign.
    static std::vector<std::string> command(const std::string &size, const std::string &in,
                                            const std::string &out) {
        std::vector<std::string> words;
        const std::string exec = key("Exec");
        std::string w;
        bool quote = false, any = false;
        for (size_t i = 0; i < exec.size(); i++) {
            char c = exec[i];
            if (c == '"') {
                quote = !quote;
                any = true;
            } else if (c == '\\' && quote && i + 1 < exec.size()) {
                w += exec[++i];
            } else if (c == ' ' && !quote) {
                if (any || !w.empty()) words.push_back(w);
                w.clear();
                any = false;
            } else if (c == '%' && i + 1 < exec.size()) {
                char code = exec[++i];
                if (code == 's') {
                    w += size;
                } else if (code == 'i') {
                    w += in;
                } else if (code == 'o') {
                    w += out;
                } else if (code == 'u') {
                    w += "file://" + in;
                } else if (code == '%') {
                    w += '%';
                }
            } else {
                w += c;
            }
        }
        if (any || !w.empty()) words.push_back(w);
        return words;
    }
    static Scratch *scratch_;
    static std::string prefix_, entry_;
    static bool installed_;
};
Scratch *Installed::scratch_;
std::string Installed::prefix_, Installed::entry_;
bool Installed::installed_;

TEST_F(Installed, EntryNamesTheInstalledProgramAndTheDocumentTypes) {
    EXPECT_EQ(entry_.rfind("[Thumbnailer Entry]\n", 0), 0u) << entry_;
    const std::string tryexec = key("TryExec");
    EXPECT_EQ(tryexec, prefix_ + "/bin/pevola-thumbnailer");
    EXPECT_EQ(access(tryexec.c_str(), X_OK), 0) << tryexec;
    std::vector<std::string> argv = command("128", "/in", "/out");
    ASSERT_EQ(argv.size(), 5u) << key("Exec");
    EXPECT_EQ(argv[0], tryexec);
    EXPECT_EQ(argv[1], "-s");
    EXPECT_EQ(argv[2], "128");
    const std::string types = ";" + key("MimeType");
    for (const char *type : {"application/postscript", "image/x-eps",
                             "application/x-gzpostscript", "image/x-gzeps"})
        EXPECT_NE(types.find(std::string(";") + type + ";"), std::string::npos) << type;
}

TEST_F(Installed, DocumentsOfSeveralProducersGiveTheirFirstPage) {
    NEED_PROGRAM("groff");
    NEED_PROGRAM("enscript");
    NEED_PROGRAM("gzip");
    Scratch s;
    const std::string portrait = groff_doc(s, "portrait", 3, false);
    const std::string turned = groff_doc(s, "turned", 2, true);
    ASSERT_FALSE(portrait.empty());
    ASSERT_FALSE(turned.empty());
    std::ofstream(s / "letter.txt") << "A letter typed in plain text.\n\n"
                                    << std::string(3000, 'x') << "\n";
    ASSERT_TRUE(sh("enscript -q -B -f Courier-Bold24 -o " + shell_quoted(s / "enscript.ps") + " " +
                   shell_quoted(s / "letter.txt")));
    const std::string eps = eps_doc(s);
    Ran dos = run({PEVCLI, "eps", eps, s / "dos.eps", "--preview", "tiff4"}, s.path());
    ASSERT_EQ(dos.status, 0) << dos.err;
    ASSERT_TRUE(sh("gzip -c " + shell_quoted(portrait) + " > " + shell_quoted(s / "zipped.ps.gz")));
    landscape_drawing(s / "drawing.ps");
    // A file name with bytes that are no text and blanks, as users' files have.
    const std::string odd = s / "r\xe9sum\xe9 50% (draft).ps";
    fs::copy_file(portrait, odd);

    struct Case {
        std::string name, path;
        enum { TALL, WIDE, EPS } shape;
    };
    const std::vector<Case> cases = {
        {"groff", portrait, Case::TALL},     {"enscript", s / "enscript.ps", Case::TALL},
        {"EPS", eps, Case::EPS},             {"DOS EPS", s / "dos.eps", Case::EPS},
        {"gzip", s / "zipped.ps.gz", Case::TALL}, {"landscape groff", turned, Case::WIDE},
        {"landscape drawing", s / "drawing.ps", Case::WIDE}, {"odd name", odd, Case::TALL},
    };
    for (const char *size : {"128", "256"}) {
        const int box = std::atoi(size);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name + " at " + size);
            const std::string out = s / ("thumb-" + std::string(size) + "-" + c.name + ".png");
            Ran r = run(command(size, c.path, out), s.path());
            ASSERT_EQ(r.status, 0) << r.err;
            Png p = png_size(out);
            EXPECT_LE(p.width, box);
            EXPECT_LE(p.height, box);
            EXPECT_EQ(std::max(p.width, p.height), box);  // it fills the box on its longer side
            if (c.shape == Case::TALL) {
                EXPECT_LT(p.width, p.height);
            } else if (c.shape == Case::WIDE) {
                EXPECT_GT(p.width, p.height);
            } else {
                EXPECT_NEAR(p.height, box / 3.0, 1);  // the bounding box, clipped
            }
            QImage img(QString::fromStdString(out));
            ASSERT_FALSE(img.isNull());
            Ink k = ink(img);
            EXPECT_GT(k.dark, 0.0005) << "blank";
            if (c.shape != Case::EPS) {
                EXPECT_GT(k.light, 0.5) << "a page is mostly paper";
            }
            if (c.name == "landscape drawing") {
                // Turned, not cut: the square at the drawing's right end is in the picture.
                QImage right = img.copy(img.width() * 3 / 4, 0, img.width() / 4, img.height());
                EXPECT_GT(ink(right).dark, 0.05);
            }
        }
    }
}

TEST_F(Installed, PdfIsDrawnWhenTheEntryOffersIt) {
    if (key("MimeType").find("application/pdf;") == std::string::npos)
        GTEST_SKIP() << "another thumbnailer draws PDF files here";
    NEED_PROGRAM("ps2pdf");
    Scratch s;
    // A landscape page, with a square at its right end.
    std::ofstream(s / "drawing.ps") << "%!PS\n<< /PageSize [842 595] >> setpagedevice\n"
                                       "4 setlinewidth 10 10 822 575 rectstroke\n"
                                       "700 400 100 100 rectfill showpage\n";
    ASSERT_TRUE(sh("ps2pdf " + shell_quoted(s / "drawing.ps") + " " + shell_quoted(s / "drawing.pdf")));
    Ran r = run(command("256", s / "drawing.pdf", s / "pdf.png"), s.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Png p = png_size(s / "pdf.png");
    EXPECT_LE(std::max(p.width, p.height), 256);
    EXPECT_GT(p.width, p.height);
    QImage img(QString::fromStdString(s / "pdf.png"));
    EXPECT_GT(ink(img.copy(img.width() * 3 / 4, 0, img.width() / 4, img.height())).dark, 0.05);
}

// Damaged and hostile files give no picture and a non-zero exit, so that the file manager
// keeps its icon; documents that run for ever or ask for ever more memory (6 GB) are given
// up within the time limit.
TEST_F(Installed, DamagedAndHostileFilesGiveNoPicture) {
    NEED_PROGRAM("groff");
    NEED_PROGRAM("gzip");
    Scratch s;
    // The program's scratch files go here, so that what it leaves can be seen.
    const char *old_tmp = std::getenv("TMPDIR");
    const std::string saved_tmp = old_tmp ? old_tmp : "";
    setenv("TMPDIR", s.path().c_str(), 1);
    struct Restore {
        std::string value;
        bool had;
        ~Restore() {
            if (had) setenv("TMPDIR", value.c_str(), 1);
            else unsetenv("TMPDIR");
        }
    } restore{saved_tmp, old_tmp != nullptr};
    const std::string good = groff_doc(s, "good", 2, false);
    ASSERT_FALSE(good.empty());
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Page 1's text is replaced by bytes that are no PostScript.
    size_t page = bytes.find("%%Page: 1 1\n");
    ASSERT_NE(page, std::string::npos);
    std::string junk = bytes;
    for (size_t i = page + 12; i < page + 400 && i < junk.size(); i++)
        junk[i] = char(0x80 + (i * 37) % 120);
    std::ofstream(s / "junk.ps", std::ios::binary) << junk;
    ASSERT_TRUE(sh("gzip -c " + shell_quoted(good) + " | head -c 2000 > " + shell_quoted(s / "cut.ps.gz")));
    std::ofstream(s / "empty.ps");
    std::ofstream(s / "forever.ps") << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                       "%%Page: 1 1\n{ 1 pop } loop\nshowpage\n%%EOF\n";
    std::ofstream(s / "greedy.ps") << "%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n"
                                      "%%Page: 1 1\n/keep [ 0 1 400 { pop 16000000 string } for ]"
                                      " def\nshowpage\n%%EOF\n";
    for (const char *name : {"junk.ps", "cut.ps.gz", "empty.ps", "forever.ps", "greedy.ps",
                             "missing.ps"}) {
        SCOPED_TRACE(name);
        const std::string out = s / (std::string(name) + ".png");
        Ran r = run(command("128", s / name, out), s.path(), 60);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.status, -9) << "still running after 60 s";
        EXPECT_LT(r.seconds, 10) << "the time limit did not hold";
        EXPECT_FALSE(fs::exists(out));
    }
    // Nothing is left beside the output or in the scratch directory it was given.
    for (const auto &e : fs::directory_iterator(s.path())) {
        const std::string n = e.path().filename().string();
        EXPECT_FALSE(n[0] == '.' || n.rfind("pevcli-", 0) == 0 || n.rfind("pvthumb", 0) == 0)
            << n << " was left behind";
    }
}

}  // namespace
