// Where the user left each document, without windows: the store's file (names of any bytes,
// damaged lines, the newest hundred, a careful rewrite) and the rules of opening a document
// again (unchanged, changed, shorter, a page asked for).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "settings/settings.h"
#include "view/places.h"
#include "view/view.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A DSC document of `pages` pages.
void write_doc(const std::string &path, int pages) {
    std::ofstream f(path, std::ios::binary);
    f << "%!PS-Adobe-3.0\n%%Pages: " << pages << "\n%%EndComments\n";
    for (int i = 1; i <= pages; i++) f << "%%Page: " << i << " " << i << "\nshowpage\n";
    f << "%%EOF\n";
}

// Every test gets a home and a state directory of its own.
class Places : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pvplacesXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("HOME", dir_.c_str(), 1);
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        init_options();
        place_enable(1);
        place_set_scroll_reader(nullptr);
    }
    void TearDown() override {
        place_enable(0);
        place_set_scroll_reader(nullptr);
        psfile_free(&psfile);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Opens `doc` as the viewer shows it: its place decides the first page, and it becomes
    // the current document at that page.
    int open(const std::string &doc, int asked = 0) {
        PSFILE *p = pevola_openfile(doc.c_str());
        if (!p) return -1;
        int page = place_open(p, asked);
        psfile_free(&psfile);
        psfile = *p;
        delete p;
        psfile.pagenum = page;
        return page;
    }
    // The user goes to `page` and leaves the document.
    void leave_at(int page) {
        psfile.pagenum = page;
        place_leave();
        psfile_free(&psfile);
    }
    std::string dir_;
};

TEST_F(Places, NamesOfAnyBytesAndValuesComeBackAsWritten) {
    std::vector<PLACE> list;
    const std::vector<std::string> names = {
        "/plain/doc.ps", "/with blanks/and 100% sure.ps", "/new\nline\rand\ttab.ps",
        "/r\xe9sum\xe9 \xe2\x82\xac.ps", "/trailing blank ", "/%41 is not A.ps",
    };
    int page = 1;
    for (const std::string &n : names) {
        PLACE p;
        p.name = n;
        p.size = 1000 + page;
        p.mtime_ns = 1700000000123456789LL + page;
        p.page = page++;
        p.xdpi = 96.5f;
        p.ydpi = 72;
        p.scroll_x = 0.25f;
        p.scroll_y = 0.5f;
        list.push_back(p);
    }
    const std::string file = path("places");
    ASSERT_EQ(places_write(file, list), 1);
    std::vector<PLACE> back;
    ASSERT_EQ(places_read(file, &back), 1);
    ASSERT_EQ(back.size(), list.size());
    for (size_t i = 0; i < list.size(); i++) {
        SCOPED_TRACE(list[i].name);
        EXPECT_EQ(back[i].name, list[i].name);
        EXPECT_EQ(back[i].size, list[i].size);
        EXPECT_EQ(back[i].mtime_ns, list[i].mtime_ns);
        EXPECT_EQ(back[i].page, list[i].page);
        EXPECT_FLOAT_EQ(back[i].xdpi, 96.5f);
        EXPECT_FLOAT_EQ(back[i].scroll_y, 0.5f);
    }
    // One line per place: no name can break the file into more.
    const std::string text = read_file(file);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), (long)list.size() + 2) << text;
}

TEST_F(Places, DamagedLinesAreSkippedAndTheRestIsRead) {
    const std::string file = path("places");
    std::ofstream(file) << "# a comment\n"
                           "3 72.00 72.00 0.0000 0.1000 10 20 /good/one.ps\n"
                           "garbage\n"
                           "0 72.00 72.00 0.0000 0.0000 10 20 /page/zero.ps\n"
                           "4 72.00 72.00 0.0000 7.0000 10 20 /scrolled/off.ps\n"
                           "5 72.00 72.00 0.0000 0.0000 10 20 relative/name.ps\n"
                           "6 72.00 72.00 0.0000 0.0000 10 20 /bad/escape%zz.ps\n"
                           "7 nan 72.00 0.0000 0.0000 10 20 /not/a/number.ps\n"
                           "8 72.00 72.00 0.0000 0.0000 10 20 /good/one.ps\n"
                           "9 72.00 72.00 0.0000 0.0000 10 20 /good/two.ps";
    std::vector<PLACE> list;
    ASSERT_EQ(places_read(file, &list), 1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "/good/one.ps");
    EXPECT_EQ(list[0].page, 3);  // the newest of the same name
    EXPECT_EQ(list[1].name, "/good/two.ps");
    EXPECT_EQ(places_read(path("none"), &list), 1);
    EXPECT_TRUE(list.empty());
}

// The store is replaced only when complete, keeps its owner and mode, writes through a
// symbolic link and makes its private directory.
TEST_F(Places, TheFileIsRewrittenWithTheCareOfTheSettings) {
    const std::string file = places_path();
    EXPECT_EQ(file, dir_ + "/state/pevola/places");
    PLACE p;
    p.name = "/a.ps";
    p.size = 1;
    ASSERT_EQ(places_write(file, {p}), 1);
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/state/pevola").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 4321, 4321), 0);
    }
    p.name = "/b.ps";
    ASSERT_EQ(places_write(file, {p}), 1);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
    // Through a link, the file it names is replaced and the link stays.
    const std::string real = path("real-places");
    fs::rename(file, real);
    fs::create_symlink(real, file);
    p.name = "/c.ps";
    ASSERT_EQ(places_write(file, {p}), 1);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(read_file(real).find("/c.ps"), std::string::npos);
    // No hidden file is left beside it.
    for (const auto &e : fs::directory_iterator(dir_ + "/state/pevola"))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
    // A store that cannot be written (its directory is a file) is an error, not a success.
    std::ofstream(path("blocked"));
    EXPECT_EQ(places_write(path("blocked/places"), {p}), 0);
    // Without HOME or XDG_STATE_HOME there is nowhere to keep places.
    setenv("XDG_STATE_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(places_path(), dir_ + "/.local/state/pevola/places");
}

TEST_F(Places, ADocumentOpensWhereItWasLeftUnlessItChanged) {
    const std::string doc = path("long.ps");
    write_doc(doc, 60);
    option.xdpi = option.ydpi = 72;
    EXPECT_EQ(open(doc), 1);
    option.xdpi = option.ydpi = 110;
    leave_at(40);
    option.xdpi = option.ydpi = 72;
    EXPECT_EQ(open(doc), 40);
    EXPECT_FLOAT_EQ(option.xdpi, 110);  // the resolution it was read at comes back too
    leave_at(41);
    EXPECT_EQ(open(doc), 41);
    psfile_free(&psfile);

    // Changed: a new time of change (to the nanosecond) or a new size opens page 1.
    struct stat st;
    ASSERT_EQ(stat(doc.c_str(), &st), 0);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, doc.c_str(), times, 0), 0);
    EXPECT_EQ(open(doc), 1);
    leave_at(30);
    std::ofstream(doc, std::ios::app) << "% one more line\n";
    EXPECT_EQ(open(doc), 1);
    psfile_free(&psfile);

    // A page the user asks for wins over the place, and is kept within the document.
    write_doc(doc, 60);
    EXPECT_EQ(open(doc), 1);
    leave_at(50);
    EXPECT_EQ(open(doc, 7), 7);
    psfile_free(&psfile);
    EXPECT_EQ(open(doc, 99), 60);
    psfile_free(&psfile);
}

TEST_F(Places, APageThatNoLongerExistsOpensTheLastPage) {
    const std::string doc = path("doc.ps");
    write_doc(doc, 10);
    long long size, mtime;
    ASSERT_EQ(place_file_state(doc, &size, &mtime), 1);
    PLACE p;
    p.name = doc;
    p.size = size;
    p.mtime_ns = mtime;
    p.page = 25;
    ASSERT_EQ(places_write(places_path(), {p}), 1);
    EXPECT_EQ(open(doc), 10);
}

// The newest hundred documents are kept; a document read again moves to the front.
TEST_F(Places, TheLastHundredDocumentsAreKept) {
    std::vector<std::string> docs;
    for (int i = 0; i < 105; i++) {
        docs.push_back(path("doc" + std::to_string(i) + ".ps"));
        write_doc(docs.back(), 3);
        open(docs.back());
        leave_at(2);
    }
    open(docs[10]);  // read again: it stays
    leave_at(3);
    std::vector<PLACE> list;
    ASSERT_EQ(places_read(places_path(), &list), 1);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list[0].name, docs[10]);
    EXPECT_EQ(list[0].page, 3);
    EXPECT_EQ(list[1].name, docs[104]);
    for (const PLACE &p : list) {
        EXPECT_NE(p.name, docs[0]);  // the five oldest are gone
        EXPECT_NE(p.name, docs[4]);
    }
    EXPECT_EQ(open(docs[4]), 1);
    psfile_free(&psfile);
    EXPECT_EQ(open(docs[5]), 2);
}

// The scroll position the window reports comes back once, for the page it belongs to.
TEST_F(Places, TheScrollPositionComesBackOnceForItsPage) {
    const std::string doc = path("doc.ps");
    write_doc(doc, 5);
    open(doc);
    place_set_scroll_reader([](float *x, float *y) {
        *x = 0.125f;
        *y = 0.75f;
        return 1;
    });
    leave_at(4);
    ASSERT_EQ(open(doc), 4);
    float x = 0, y = 0;
    EXPECT_EQ(place_scroll_due("/another/doc.ps", 1, &x, &y), 0);  // the last one's page
    EXPECT_EQ(place_scroll_due(doc, 4, &x, &y), 1);
    EXPECT_FLOAT_EQ(x, 0.125f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    EXPECT_EQ(place_scroll_due(doc, 4, &x, &y), 0);
    // The user went elsewhere before the page came: nothing to restore.
    leave_at(4);
    ASSERT_EQ(open(doc), 4);
    EXPECT_EQ(place_scroll_due(doc, 5, &x, &y), 0);
    EXPECT_EQ(place_scroll_due(doc, 4, &x, &y), 0);
}

TEST_F(Places, ProgramsWithoutTheViewerAndDocumentsWithoutPagesKeepNoPlace) {
    const std::string doc = path("doc.ps"), plain = path("plain.ps");
    write_doc(doc, 5);
    std::ofstream(plain) << "%!\n/Times-Roman findfont 20 scalefont setfont\nshowpage\n";
    place_enable(0);
    open(doc);
    leave_at(3);
    EXPECT_FALSE(fs::exists(places_path()));
    EXPECT_EQ(open(doc), 1);
    psfile_free(&psfile);
    place_enable(1);
    open(plain);
    leave_at(1);
    EXPECT_FALSE(fs::exists(places_path()));
}

}  // namespace
