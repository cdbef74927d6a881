// The text job on the real interpreter, driven as the viewer's window drives it: Find and
// Find Next across pages and past the end, an aborted job, a document changed on disk,
// a PDF whose pages are not counted yet, and the prologs for turned pages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/textfilter.h"
#include "platform/shell_quiet.h"
#include "settings/options.h"
#include "tests/support/driver.h"
#include "tests/support/viewer_state.h"
#include "tests/text/text_fixtures.h"
#include "text/text.h"
#include "view/command.h"
#include "view/view.h"

namespace {

// A DSC document: one page per entry, each line of words drawn below the last.
std::string dsc_document(const std::vector<std::vector<std::string>> &pages) {
    // The page count in the header is taken from the vector and must match the number of %%Page
    // sections written below; an empty vector gives "%%Pages: 0" and no page at all.
    std::string ps = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(pages.size()) +
                     "\n%%EndComments\n%%BeginProlog\n/F /Times-Roman findfont 14 scalefont def\n"
                     "%%EndProlog\n";
    int n = 0;
    for (const auto &lines : pages) {
        n++;
        // The font is set again on each page, so a page can be run with nothing but the prolog
        // before it.
        ps += "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\nF setfont\n";
        // Baselines start at 700 and fall by 20 a line, so a page's second line stands at 680. The
        // turned-page test relies on the 700 and on the 72 of the left edge.
        int y = 700;
        for (const std::string &line : lines) {
            // The words go into the string literal unescaped, so callers must pass text without
            // backslashes or unbalanced parentheses.
            ps += "72 " + std::to_string(y) + " moveto (" + line + ") show\n";
            y -= 20;
        }
        ps += "showpage\n";
    }
    return ps + "%%Trailer\n%%EOF\n";
}

// Makes `path` the current document without the interpreter, all pages selected.
void install(const std::string &path) {
    PSFILE *p = pevola_openfile(path.c_str());
    // A failed assertion only returns from this function: the test goes on with whatever document
    // was current before.
    ASSERT_NE(p, nullptr);
    psfile_free(&psfile);
    // The copy takes over the page_select pointer with the rest, so p is deleted alone and not
    // passed to psfile_free first.
    psfile = *p;
    delete p;
    // page_select may be null, and then there are no pages to select and doc is not looked at.
    if (psfile.page_select) {
        for (unsigned i = 0; i < psfile.doc->numpages; i++) psfile.page_select[i] = 1;
    }
}

// The name is copied while the mutex is held, because a running job works on psfile from another
// thread. An empty result means that there is no text file yet or that the mutex was not obtained.
std::string text_name_now() {
    std::string name;
    if (request_mutex()) {
        name = psfile.text_name;
        release_mutex();
    }
    return name;
}

// Each test gets its own driver and a running interpreter thread. A test sets d.script, which sees
// the messages as they come, and then starts the work inside d.run, which lasts until d.done is
// set.
class TextJob : public ::testing::Test {
protected:
    Driver d;
    void SetUp() override {
        test_options(36);
        option.pstotext = 1;
        multithread = 1;
        start_driving(d);
        ASSERT_EQ(gs_thread_start(), 1);
        // The find text is global and would otherwise carry over from the test before.
        szFindText.clear();
    }
    void TearDown() override {
        EXPECT_EQ(gs_thread_stop(), 1);
        // The name has to be taken before stop_driving, which closes the document. With the
        // interpreter thread already stopped it can be read without the mutex.
        std::string name = psfile.text_name;
        stop_driving();
        // Closing the document takes its text file with it.
        if (!name.empty()) {
            EXPECT_NE(access(name.c_str(), F_OK), 0) << name;
        }
        free_text_index();
    }
    // A posted command as the window hands it on.
    static bool is_command(const ShellMessage &m, int id) {
        return m.msg == SHELL_WM_COMMAND && m.p1 == id;
    }
};

// The first search has to wait for the text to be read, so it is continued from command 167. After
// that each match shown starts the next search, until the message box ends the run.
TEST_F(TextJob, FindNextGoesThroughThePagesAndThenSaysNotFound) {
    std::string path = write_temp_file(
        "find.ps", dsc_document({{"a needle on the first page"},
                                 {"nothing here"},
                                 {"two needles: needle", "and needleless words"}}));
    install(path);
    quiet_shell_queue_string("needle");
    quiet_shell_queue_page(1);
    std::vector<int> found_pages;
    int not_found_boxes = 0;
    d.script = [&](const ShellMessage &m) {
        if (is_command(m, 167)) {
            pevola_text_findnext();
        } else if (m.msg == UM_PAGE) {
            EXPECT_EQ(display.show_find, 1);
            found_pages.push_back(psfile.pagenum);
            pevola_text_findnext();
        } else if (m.msg == UM_SYNC && m.target == SHELL_CLIENT && display.show_find &&
                   gsdll.state == ISTATE_PAGE && found_pages.size() >= 2) {
            // A match on the page shown: marked there, without a new page.
            found_pages.push_back(-psfile.pagenum);
            pevola_text_findnext();
        }
        // The boxes are looked at after each message, since any of the calls above may have put
        // one up. Only whether the count is zero matters.
        for (const std::string &b : quiet_shell_boxes())
            if (b == "Text not found") not_found_boxes++;
        if (not_found_boxes) d.done = true;
    };
    ASSERT_TRUE(d.run([] { pevola_text_find(); }, 60)) << gs_copymess();
    // Page 1, then page 3 and its second and third matches where it stands.
    EXPECT_EQ(found_pages, (std::vector<int>{1, 3, -3, -3}));
    EXPECT_EQ(szFindText, "needle");
    EXPECT_EQ(quiet_shell_sounds().back(), SND_PAGE);
    // The word index of the shown page has its words.
    psfile.pagenum = 3;
    // The index is built for psfile.pagenum. Its first word being "two" shows that it holds page
    // 3, as page 1 would give "a".
    ASSERT_EQ(make_text_index(), 1);
    EXPECT_STREQ(text_words + text_index[0].word, "two");
}

TEST_F(TextJob, AnotherRequestAbortsTheJobAndItsTextFileGoes) {
    std::string doc = groff_document(40);
    ASSERT_FALSE(doc.empty());
    install(doc);
    std::string name;
    bool asked = false;
    int extracted = 0;
    d.script = [&](const ShellMessage &m) {
        // At 10 percent the job has its text file but still has most of the document before it, so
        // the request surely arrives in the middle. The flag keeps later progress messages from
        // asking again.
        if (m.msg == UM_PROGRESS && !asked && percent_done >= 10) {
            name = text_name_now();
            asked = true;
            request_page(1);  // the user turns to a page meanwhile
        }
        // Either command would mean that the job was taken for finished, so the count must stay at
        // zero.
        if (is_command(m, 167) || is_command(m, 165)) extracted++;
        if (m.msg == UM_PAGE) d.done = true;
    };
    ASSERT_TRUE(d.run([] {
        psfile.text_extract = 0;
        pending.text = 1;
        pending.now = 1;
    }, 60)) << gs_copymess();
    ASSERT_FALSE(name.empty());
    EXPECT_NE(access(name.c_str(), F_OK), 0) << name;
    EXPECT_TRUE(psfile.text_name.empty());
    EXPECT_EQ(extracted, 0);
    EXPECT_FALSE(pstotext_running());
    std::string log = gs_copymess();
    // Which of the two lines is logged depends on where the abort catches the job, so either will
    // do.
    EXPECT_TRUE(log.find("--- Aborted ---") != std::string::npos ||
                log.find("pstotext aborted") != std::string::npos)
        << log;
    // The device's page files went with it, and their directory.
    std::string dir = name.substr(0, name.rfind('/'));
    // Page files are named after the text file with "-p" added: for a text file "abc" they begin
    // with "abc-p". Below, rfind with position 0 returns 0 just for names that begin so.
    std::string stem = name.substr(name.rfind('/') + 1) + "-p";
    for (const auto &e : std::filesystem::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(stem, 0), 0u) << e.path();
}

TEST_F(TextJob, ADocumentChangedOnDiskIsReadAnew) {
    std::string path = write_temp_file(
        "changing.ps", dsc_document({{"alpha beta"}, {"gamma"}}));
    install(path);
    quiet_shell_queue_string("alpha");
    quiet_shell_queue_page(1);
    int step = 0;
    std::string first_text_file;
    d.script = [&](const ShellMessage &m) {
        if (is_command(m, 167)) pevola_text_findnext();
        if (m.msg != UM_PAGE) return;
        if (step == 0) {
            // Found on page 1. Now the file is rewritten: the words are others.
            EXPECT_EQ(psfile.pagenum, 1);
            first_text_file = psfile.text_name;
            // The stream is a temporary, closed at the end of this statement, so the new contents
            // are on disk before Find Next is called below.
            std::ofstream(path, std::ios::binary)
                << dsc_document({{"delta epsilon zeta"}, {"omega at the end", "and more"}});
            szFindText = "omega";
            // Offset and page go back to the start together; left as they were, the search would
            // go on from behind the match for "alpha".
            psfile.text_offset = 0;
            psfile.text_page = 0;
            step = 1;
            // The text read so far is out of date, so this leads to a second job, and its command
            // 167 calls Find Next once more.
            pevola_text_findnext();
        } else {
            EXPECT_EQ(psfile.pagenum, 2);
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([] { pevola_text_find(); }, 60))
        << gs_copymess() << (quiet_shell_boxes().empty() ? "" : quiet_shell_boxes().back());
    EXPECT_EQ(step, 1);
    EXPECT_NE(psfile.text_name, first_text_file);
    EXPECT_NE(access(first_text_file.c_str(), F_OK), 0);
    // The text file is the new document's: the old words are gone from it.
    FILE *f = fopen(psfile.text_name.c_str(), "r");
    ASSERT_NE(f, nullptr);
    psfile.text_offset = 0;
    psfile.text_page = 0;
    EXPECT_EQ(text_find_slow(f, "*alpha*", 1), 0);
    // The failed search has read to the end of the file and counted its pages on the way, so both
    // the position and the page are set back.
    rewind(f);
    psfile.text_page = 0;
    EXPECT_EQ(text_find_slow(f, "*omega*", 1), 1);
    fclose(f);
}

TEST_F(TextJob, APdfMustBeShownBeforeItsPagesCanBeRead) {
    std::string pdf = cairo_pdf();
    if (pdf.empty()) GTEST_SKIP() << "cairo is not installed";
    PSFILE *p = pevola_openfile(pdf.c_str());
    ASSERT_NE(p, nullptr);
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_SHOW_LOG) d.done = true;
    };
    ASSERT_TRUE(d.run([&] {
        // The flag is set on the waiting document and not on psfile, because this is the one the
        // job will be for.
        p->text_extract = 1;
        // From here on p belongs to the viewer; the test does not free it.
        pending.psfile = p;
        pending.text = 1;
        pending.now = 1;
    })) << gs_copymess();
    EXPECT_NE(gs_copymess().find("Couldn't get PDF page count"), std::string::npos);
    EXPECT_EQ(d.count(SHELL_WM_COMMAND), 0);
}

struct TurnCase {
    // This also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    int orientation;       // Orientation menu id
    const char *expected;  // in the text sent, or "" for no turn
};

class TurnedPages : public TextJob, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnedPages, GetTheirRotationPrologBeforeTheOcrProlog) {
    const TurnCase &c = GetParam();
    option.orientation = c.orientation;
    option.swap_landscape = 0;
    std::string path = write_temp_file("turn.ps", dsc_document({{"turned words"}}));
    install(path);
    d.script = [&](const ShellMessage &m) {
        if (is_command(m, 165)) d.done = true;
    };
    ASSERT_TRUE(d.run([] {
        psfile.text_extract = 1;
        pending.text = 1;
        pending.now = 1;
    })) << gs_copymess();
    std::string sent_text = sent::take();
    size_t ocr = sent_text.find("/OutputDevice /txtwrite");
    ASSERT_NE(ocr, std::string::npos);
    // Searching for an empty string would succeed at position 0, so a case without a turn is set
    // to npos explicitly.
    size_t turn = std::string(c.expected).empty() ? std::string::npos : sent_text.find(c.expected);
    if (*c.expected) {
        ASSERT_NE(turn, std::string::npos) << sent_text.substr(0, 600);
        EXPECT_LT(turn, ocr);
    }
    // Counting the word itself also catches a turn that was sent twice, or one sent for a page
    // that needs none.
    EXPECT_EQ(count_of(sent_text, "rotate"), *c.expected ? 1 : 0);
    // The boxes are in the page's own coordinates whichever way it was read.
    FILE *f = fopen(psfile.text_name.c_str(), "r");
    ASSERT_NE(f, nullptr);
    psfile.text_offset = 0;
    psfile.text_page = 0;
    ASSERT_EQ(text_find_slow(f, "turned", 1), 1);
    fclose(f);
    // The word is drawn at 72 700 in 14 point type, so its box starts at 72 and has to reach from
    // 697 or lower, below the baseline, to 709 or higher.
    EXPECT_EQ(psfile.text_box[0], 72);
    EXPECT_LE(psfile.text_box[1], 697);
    EXPECT_GE(psfile.text_box[3], 709);
}

// "-90 rotate" contains "90 rotate", so the seascape entry goes on to the shift by -792, the
// height of Letter paper in points; without it the landscape prolog would match too. Upside-down
// pages are read without a turn.
const TurnCase turn_cases[] = {
    {"portrait", IDM_PORTRAIT, ""},
    {"upside_down", IDM_UPSIDEDOWN, ""},
    {"landscape", IDM_LANDSCAPE, "-90 rotate"},
    {"seascape", IDM_SEASCAPE, "90 rotate 0 -792"},
};

INSTANTIATE_TEST_SUITE_P(Orientations, TurnedPages, ::testing::ValuesIn(turn_cases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

TEST_F(TextJob, TextExtractWritesItsFileWholeOrSaysWhyNot) {
    std::string path =
        write_temp_file("extract.ps", dsc_document({{"alpha beta"}, {"gamma delta"}}));
    install(path);
    // The target exists beforehand, so the comparison below also shows that its old contents are
    // replaced and not added to.
    std::string target = write_temp_file("extract-target.txt", "old contents\n");
    quiet_shell_queue_page(1);
    quiet_shell_queue_filename(target);
    d.script = [&](const ShellMessage &m) {
        if (is_command(m, 165)) {
            pevola_text_extract_slow();
            d.done = true;
        }
    };
    ASSERT_TRUE(d.run([] { pevola_text_extract(); }, 60)) << gs_copymess();
    std::ifstream in(target);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "alpha beta \f\ngamma delta \f\n");
    // Written beside the target and renamed: nothing of it is left beside it.
    std::string dir = target.substr(0, target.rfind('/'));
    for (const auto &e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".extract-target.txt"), std::string::npos)
            << e.path();

    // An output that cannot take the text: the user hears which file and why.
    quiet_shell_reset();
    // The reset has emptied the list of boxes, so the one counted below comes from this call. The
    // dialogs need fresh answers.
    quiet_shell_queue_page(1);
    // On Linux each write to this device fails for lack of space, which gives the error without
    // filling a disk.
    quiet_shell_queue_filename("/dev/full");
    // The text has already been read, so this call writes at once and needs neither d.run nor
    // another job.
    pevola_text_extract();
    std::vector<std::string> boxes = quiet_shell_boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Can't write /dev/full: No space left on device");
}

TEST_F(TextJob, CountsThePagesAsTheyGoAndStopsAtOnceWhenCancelled) {
    std::string doc = groff_document(40);
    ASSERT_FALSE(doc.empty());
    install(doc);
    std::vector<std::string> said;
    bool cancelled = false;
    int extracted = 0;
    d.script = [&](const ShellMessage &m) {
        if (m.msg == UM_PROGRESS) {
            std::string now = pstotext_status_text();
            if (!now.empty()) said.push_back(now);
            // Three status texts are collected before cancelling, so that there is something to
            // check and the job is well under way.
            if (!cancelled && said.size() >= 3) {
                // Esc in the window: the run is told to stop, nothing else is asked for.
                request_mutex();
                // Both fields change under one hold of the mutex, so the interpreter thread cannot
                // see the abort with the text request still standing.
                pending.text = 0;
                pending.abort = 1;
                release_mutex();
                cancelled = true;
            }
        }
        if (is_command(m, 167) || is_command(m, 165)) extracted++;
        if (cancelled && !pstotext_running() && gsdll.state != ISTATE_BUSY) d.done = true;
    };
    // The job may end without a further message to run the script, so its end is looked for when
    // the driver is idle as well.
    d.idle = [&] {
        if (cancelled && !pstotext_running()) d.done = true;
    };
    ASSERT_TRUE(d.run([] {
        psfile.text_extract = 0;
        pending.text = 1;
        pending.now = 1;
    }, 60)) << gs_copymess();
    ASSERT_GE(said.size(), 3u);
    for (const std::string &s : said) {
        int page = 0, pages = 0;
        // sscanf returns 2 only when both numbers were read, so a text in any other form fails
        // here.
        EXPECT_EQ(sscanf(s.c_str(), "Reading text: page %d of %d", &page, &pages), 2) << s;
        EXPECT_EQ(pages, 40);
        EXPECT_GE(page, 1);
    }
    EXPECT_EQ(extracted, 0);
    EXPECT_TRUE(psfile.text_name.empty());
    std::string log = gs_copymess();
    EXPECT_TRUE(log.find("--- Aborted ---") != std::string::npos ||
                log.find("pstotext aborted") != std::string::npos)
        << log;
}
