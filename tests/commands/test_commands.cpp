// The command dispatcher against the real document model, geometry and navigation, with the
// quiet shell standing in for the windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/menus.h"
#include "view/view.h"
#include "tests/support/files.h"

namespace {

// Ten pages leave room to test steps of one and of five, both in the middle of the document and
// against its ends.
const char *const dsc_pages =
    "%!PS-Adobe-3.0\n"
    "%%Pages: 10\n"
    "%%EndComments\n"
    "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Page: 3 3\nshowpage\n"
    "%%Page: 4 4\nshowpage\n%%Page: 5 5\nshowpage\n%%Page: 6 6\nshowpage\n"
    "%%Page: 7 7\nshowpage\n%%Page: 8 8\nshowpage\n%%Page: 9 9\nshowpage\n"
    "%%Page: 10 10\nshowpage\n"
    "%%EOF\n";

// Tests open this at page 2, which has a neighbour on either side, so a step back gives 1 and a
// step forward gives 3.
const char *const dsc_special =
    "%!PS-Adobe-3.0\n"
    "%%Pages: 3\n"
    "%%PageOrder: Special\n"
    "%%EndComments\n"
    "%%Page: 1 1\nshowpage\n%%Page: 2 2\nshowpage\n%%Page: 3 3\nshowpage\n"
    "%%EOF\n";

// Structuring comments but no %%Page: comments.
const char *const dsc_no_pages =
    "%!PS-Adobe-3.0\n"
    "%%EndComments\n"
    "0 0 moveto 100 100 lineto stroke showpage\n"
    "%%EOF\n";

const char *const plain_ps = "%!\n/Times-Roman findfont 12 scalefont setfont\nshowpage\n";

// Owns a fresh directory for as long as the object lives. The fixture holds one as a member, so
// calling SetUp again inside a test keeps the same directory and the files already in it.
class Scratch {
public:
    Scratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "pvcmdXXXXXX").string();
        // The fatal assertions of the test library cannot be used in a constructor, so a failure
        // here ends the whole program.
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
    }
    ~Scratch() {
        // The error_code overload is chosen so that a failed removal does not throw out of the
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Replaces a file of the same name and returns its full path. Binary mode keeps the line ends
    // as given, and the temporary stream is closed before the path is returned.
    std::string write(const std::string &name, const std::string &text) const {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string dir;
};

// Empties the request record between steps of a test. The queued document is taken out first and
// then freed, because whoever takes it from pending owns it.
void clear_pending() {
    PSFILE *p = pending.psfile.exchange(nullptr);
    if (p) e_free_psfile(p);
    pending.unload = 0;
    pending.abort = 0;
    pending.restart = 0;
    pending.reopen = 0;
    pending.next = 0;
    pending.now = 0;
    pending.pagenum = 0;
    pending.resize = 0;
    pending.text = 0;
}

class Commands : public ::testing::Test {
protected:
    // Also called by hand from tests that run several cases, so it has to give a complete starting
    // state, whatever the last case left. Print commands are not reset here: a test that registers
    // them must put the empty set back itself.
    void SetUp() override {
        quiet_shell_reset();
        quiet_shell_box_answer(MBID_OK);
        init_options();
        clear_pending();
        psfile_free(&psfile);
        selectname.clear();
        gsdll.state = ISTATE_CLOSED;
        zoom = 0;
        set_command_hooks(CommandHooks{});
        // Commands that save settings write to this path, so it points into the scratch directory.
        szIniFile = scratch.dir + "/pevpm.ini";
    }
    void TearDown() override {
        clear_pending();
        psfile_free(&psfile);
        gsdll.state = ISTATE_CLOSED;
        set_command_hooks(CommandHooks{});
    }

    // Makes `text` the current document, as selecting a file with the interpreter closed.
    void open_current(const std::string &text, int page = 1, const char *name = "doc.ps") {
        std::string path = scratch.write(name, text);
        PSFILE *p = pevola_openfile(path.c_str());
        // A fatal assertion in a helper returns from the helper alone; the calling test would
        // carry on without a document.
        ASSERT_NE(p, nullptr);
        // The copy takes over what the record points to, such as doc. Hence the plain delete on
        // the next line: e_free_psfile would release things that psfile still uses.
        psfile = *p;
        delete p;
        // The page is set directly, not through a command, so that no request is left in pending.
        psfile.pagenum = page;
        quiet_shell_reset();  // forget what the open itself showed
    }

    static std::vector<std::string> boxes() { return quiet_shell_boxes(); }
    static std::vector<int> sounds() { return quiet_shell_sounds(); }

    Scratch scratch;
};

// --- Guards and refusals -----------------------------------------------------------------

struct RefusalCase {
    int id;
    const char *document;  // null: none open
    const char *box;       // expected message, null: none
    int sound;             // expected sound, -1: none
};

TEST_F(Commands, RefusesPageCommandsWithTheRightMessageAndSound) {
    const RefusalCase cases[] = {
        // No document at all: every page command says so.
        {201, nullptr, "No document open", SND_NOTOPEN},
        {202, nullptr, "No document open", SND_NOTOPEN},
        {203, nullptr, "No document open", SND_NOTOPEN},
        {204, nullptr, "No document open", SND_NOTOPEN},
        {206, nullptr, "No document open", SND_NOTOPEN},
        {207, nullptr, "No document open", SND_NOTOPEN},
        {208, nullptr, "No document open", SND_NOTOPEN},
        {209, nullptr, "No document open", SND_NOTOPEN},
        {210, nullptr, "No document open", SND_NOTOPEN},
        {251, nullptr, "No document open", SND_NOTOPEN},
        // A document without structure cannot go back or jump.
        {203, plain_ps, "No page numbering available", SND_NONUMBER},
        {204, plain_ps, "No page numbering available", SND_NONUMBER},
        {205, plain_ps, "No page numbering available", SND_NONUMBER},
        {206, plain_ps, "No page numbering available", SND_NONUMBER},
        {207, plain_ps, "No page numbering available", SND_NONUMBER},
        {208, plain_ps, "No page numbering available", SND_NONUMBER},
        {251, plain_ps, "No page numbering available", SND_NONUMBER},
        // Structure but no pages: Goto Page has nothing to offer.
        {207, dsc_no_pages, "No page numbering available", SND_NONUMBER},
        // Next Page on a document without structure while the interpreter sits idle at its
        // end: there is no next page.
        {201, plain_ps, nullptr, SND_NOPAGE},
    };
    for (const RefusalCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << c.id << " document "
                                          << (c.document ? "given" : "none"));
        // Each row gets its own start and end by hand; otherwise a row meant to have no document
        // would inherit the one opened before it.
        SetUp();
        if (c.document) open_current(c.document);
        // This compares pointers, not text, so the table has to name the same constant. Rows with
        // other documents, or none, run with the interpreter closed.
        if (c.document == plain_ps) gsdll.state = ISTATE_IDLE;
        zoom = c.id == 251;  // the image window toggles zoom before it posts 251
        pevola_command(c.id);
        std::vector<std::string> b = boxes();
        if (c.box) {
            // Fatal on purpose: going on with an empty list would read b[0] out of bounds.
            ASSERT_EQ(b.size(), 1u);
            EXPECT_EQ(b[0], c.box);
        } else {
            EXPECT_TRUE(b.empty());
        }
        EXPECT_EQ(sounds(), std::vector<int>{c.sound});
        EXPECT_EQ(pending.now.load(), 0);
        EXPECT_EQ(pending.next.load(), 0);
        // For 251 zoom was 1 before the command, so this shows that a refused zoom is taken back;
        // the other rows check that zoom stays off.
        EXPECT_EQ(zoom, 0);
        TearDown();
    }
}

TEST_F(Commands, NextPageWithoutStructureAsksTheInterpreterToGoOn) {
    open_current(plain_ps);
    // The interpreter is stopped at a page, not idle at the end as in the refusal table, so there
    // is something left to run. The request goes into pending.next, as there is no page number to
    // ask for.
    gsdll.state = ISTATE_PAGE;
    pevola_command(201);
    EXPECT_EQ(pending.next.load(), 1);
    EXPECT_TRUE(boxes().empty());
    // Go Forward has no history to use without structure: it is Next Page.
    pending.next = 0;
    pevola_command(209);
    EXPECT_EQ(pending.next.load(), 1);
}

TEST_F(Commands, SpecialPageOrderAsksOnceAndCancelLeavesThePage) {
    open_current(dsc_special, 2);
    quiet_shell_box_answer(MBID_CANCEL);
    pevola_command(204);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("Page ordering is Special"), std::string::npos);
    // Cancel must leave neither a request nor a remembered consent, or the second try below would
    // not ask again.
    EXPECT_EQ(pending.now.load(), 0);
    EXPECT_EQ(psfile.order_ok, 0);

    quiet_shell_box_answer(MBID_OK);
    pevola_command(204);
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_EQ(pending.pagenum.load(), 1);
    EXPECT_EQ(psfile.order_ok, 1);

    // Answered once: the next page command goes ahead without asking.
    clear_pending();
    // Command 204 filed a request but did not change psfile.pagenum, which is still 2. Next Page
    // therefore asks for 3, not 2.
    pevola_command(201);
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_EQ(pending.pagenum.load(), 3);

    // A newly opened document asks again.
    open_current(dsc_special, 2, "other.ps");
    // open_current clears the recorded boxes, so the count starts again from none and one box
    // means that the question was put for this document.
    pevola_command(208);
    EXPECT_EQ(boxes().size(), 1u);
}

TEST_F(Commands, SpecialOrderWithOnePageDoesNotAsk) {
    open_current(
        "%!PS-Adobe-3.0\n%%Pages: 1\n%%PageOrder: Special\n%%EndComments\n"
        "%%Page: 1 1\nshowpage\n%%EOF\n");
    // If the question were asked, this answer would stop the command before its dialog. Help topic
    // 713 below shows that the dialog was reached.
    quiet_shell_box_answer(MBID_CANCEL);
    pevola_command(207);  // no page queued: the dialog is cancelled
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(quiet_shell_help_topic(), 713);
}

TEST_F(Commands, BusyWhileANewDocumentWaits) {
    std::string path = scratch.write("waiting.ps", dsc_pages);
    pending.psfile = pevola_openfile(path.c_str());
    ASSERT_NE(pending.psfile.load(), nullptr);
    PSFILE *waiting = pending.psfile;
    // Gives command 114 a recent file to open, just as a file name is queued for the dialogs
    // below, so a refusal cannot be put down to missing input.
    last_files[0] = path;
    last_files_count = 1;
    gsdll.state = ISTATE_BUSY;
    for (int id : {101, 102, 114, 106}) {
        SCOPED_TRACE(id);
        quiet_shell_reset();
        quiet_shell_queue_filename(path);  // would be taken if a dialog opened
        pevola_command(id);
        EXPECT_EQ(sounds(), std::vector<int>{SND_BUSY});
        EXPECT_TRUE(boxes().empty());
        // Compares the pointer itself: the waiting record must be the same object, not replaced by
        // another for the same file.
        EXPECT_EQ(pending.psfile.load(), waiting);
    }
}

TEST_F(Commands, BusyInterpreterRefusesWorkOnTheFile) {
    open_current(dsc_pages);
    gsdll.state = ISTATE_BUSY;
    pevola_command(120);
    EXPECT_EQ(sounds(), std::vector<int>{SND_BUSY});
    EXPECT_TRUE(boxes().empty());

    // Idle, the same command reaches the file and reports what it can do.
    quiet_shell_reset();
    gsdll.state = ISTATE_IDLE;
    pevola_command(120);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0], "pstoedit interface not yet written");
    EXPECT_EQ(sounds(), std::vector<int>{SND_ERROR});
    // The command has to release the document again even though it ends in an error: no lock and
    // no open file may remain.
    EXPECT_EQ(psfile.locked, 0);
    EXPECT_EQ(psfile.file, nullptr);
}

// The tools above the dispatcher (EPS, text) register their commands; without that, their
// commands are greyed out and say so when reached anyway.
TEST_F(Commands, ToolsWithoutTheirRegistrationAreUnavailableAndSaySo) {
    const int later[] = {105, 152, 155, 156, 157, 158, 159, 160, 162, 163, 164, 165, 166, 167};
    set_command_hooks(CommandHooks{});
    // Registrations outlive a test, so this one clears the text commands itself before it expects
    // them to be unavailable.
    set_text_commands(TextCommands{});
    open_current(dsc_pages);
    for (int id : later) {
        SCOPED_TRACE(id);
        quiet_shell_reset();
        // Availability and the command itself are checked together, as a greyed item can still be
        // reached by its number.
        EXPECT_EQ(command_available(id), 0);
        pevola_command(id);
        EXPECT_EQ(boxes(), std::vector<std::string>{"Not implemented"});
        EXPECT_EQ(pending.now.load(), 0);
    }
    // Every menu item that is not marked for later is available (window hooks aside).
    CommandHooks all{};
    auto noop = [] {};
    // Availability depends on a hook being set, not on what it does. From here on the test asks
    // command_available and runs no command, so empty functions are enough.
    all.fullscreen_end = all.fullscreen = all.fit_window = all.copy_clipboard = all.show_log =
        all.info_dialog = all.about_dialog = all.display_settings = all.advanced_configure =
            all.help_contents = all.help_index = all.show_help = all.update_frame =
                all.easy_configure = all.sounds = all.measure = all.change_language = noop;
    all.load_language = [](int) { return 1; };
    all.eps_command = [](int) { return 0; };
    set_command_hooks(all);
    PrintCommands print{};
    print.print = [] { return 0; };
    print.spool = [](const char *, const char *) { return 0; };
    print.saveas = [] {};
    print.extract = [] { return 0; };
    set_print_commands(print);
    TextCommands text{};
    text.extract = text.extract_slow = text.find = text.findnext = noop;
    set_text_commands(text);
    // Walks the menu tree with a stack of its own instead of recursion: a submenu pushes its
    // items, an entry with an id is checked, and one with neither is passed over.
    std::vector<std::span<const MenuItem>> stack{main_menu()};
    int items = 0;
    while (!stack.empty()) {
        auto menu = stack.back();
        stack.pop_back();
        for (const MenuItem &m : menu) {
            if (m.flags & MIF_SUBMENU) {
                stack.push_back(m.items);
            } else if (m.id) {
                items++;
                EXPECT_EQ(command_available(m.id), (m.flags & MIF_LATER) ? 0 : 1) << m.id;
            }
        }
    }
    // Guards the walk itself: with an empty or cut-off menu the checks in the loop would pass
    // without having tested much.
    EXPECT_GT(items, 80);
    set_print_commands(PrintCommands{});
}

// Printing lives above the dispatcher and registers its commands; a program without it
// (or before it registers) offers them greyed out and says so when reached anyway.
TEST_F(Commands, PrintCommandsNeedTheirRegistrationAndReachIt) {
    open_current(dsc_pages);
    for (int id : {103, 104, 110, 111, 112}) {
        SCOPED_TRACE(id);
        quiet_shell_reset();
        EXPECT_EQ(command_available(id), 0);
        pevola_command(id);
        EXPECT_EQ(boxes(), std::vector<std::string>{"Not implemented"});
    }
    // Static because the functions registered below capture nothing and could not reach a local
    // variable. For the same reason it is cleared by hand: its contents would survive a repeated
    // run.
    static std::vector<std::string> calls;
    calls.clear();
    PrintCommands print{};
    print.print = [] {
        // The document is open for reading while a print job copies it.
        calls.push_back(psfile.file ? "print with file" : "print without file");
        return 1;
    };
    print.spool = [](const char *file, const char *queue) {
        calls.push_back(std::string("spool ") + (file ? file : "-") + " " + (queue ? queue : "-"));
        return 1;
    };
    print.saveas = [] { calls.push_back("saveas"); };
    print.extract = [] {
        calls.push_back("extract");
        return 1;
    };
    set_print_commands(print);
    option.print_to_file = 0;
    for (int id : {103, 104, 110, 112}) {
        EXPECT_EQ(command_available(id), 1);
        pevola_command(id);
    }
    EXPECT_EQ(option.print_to_file, 0);
    // 111 differs from 110 in setting print_to_file before it calls the same print function. That
    // is why the option is checked to be still 0 just above.
    pevola_command(111);
    EXPECT_EQ(option.print_to_file, 1);
    // The order follows the calls: 103 saveas, 104 extract, 110 print, 112 spool, then 111 print.
    // "spool - -" means that 112 passes null for both the file and the queue.
    EXPECT_EQ(calls, (std::vector<std::string>{"saveas", "extract", "print with file",
                                               "spool - -", "print with file"}));
    EXPECT_EQ(psfile.file, nullptr);  // closed again after printing
    // Busy while the interpreter works.
    calls.clear();
    gsdll.state = ISTATE_BUSY;
    quiet_shell_reset();
    pevola_command(110);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(sounds(), std::vector<int>{SND_BUSY});
    gsdll.state = ISTATE_CLOSED;
    set_print_commands(PrintCommands{});
}

TEST_F(Commands, WindowOnlyCommandsNeedTheirHook) {
    EXPECT_EQ(command_available(212), 0);
    // A missing window hook is passed over in silence, unlike the tools and print commands, which
    // answer "Not implemented".
    pevola_command(212);  // quietly nothing
    EXPECT_TRUE(boxes().empty());

    static int calls;
    calls = 0;
    CommandHooks h{};
    h.fullscreen = [] { calls++; };
    set_command_hooks(h);
    EXPECT_EQ(command_available(212), 1);
    pevola_command(212);
    EXPECT_EQ(calls, 1);
}

TEST_F(Commands, LanguageCommandSwitchesOnlyWhenTheLanguageLoads) {
    static int loads_ok, switched;
    switched = 0;
    CommandHooks h{};
    h.load_language = [](int) { return loads_ok; };
    h.change_language = [] { switched++; };
    set_command_hooks(h);
    option.language = 361;
    loads_ok = 0;
    pevola_command(363);
    EXPECT_EQ(option.language, 361) << "a module that does not load changes nothing";
    EXPECT_EQ(switched, 0);
    // The shell gives -1 here, neither 0 nor 1: the failed command did not touch the check mark at
    // all.
    EXPECT_EQ(quiet_shell_checked(360, 363), -1);

    loads_ok = 1;
    // The new language has to load before the option, the check marks and change_language follow.
    // Mark 361 goes to 0 and 363 to 1, so one item stays ticked.
    pevola_command(363);
    EXPECT_EQ(option.language, 363);
    EXPECT_EQ(switched, 1);
    EXPECT_EQ(quiet_shell_checked(360, 361), 0);
    EXPECT_EQ(quiet_shell_checked(360, 363), 1);
    option.language = 361;
}

TEST_F(Commands, FullScreenEndsForAllButPageAndZoomCommands) {
    static int ended;
    ended = 0;
    CommandHooks h{};
    h.fullscreen_end = [] { ended++; };
    set_command_hooks(h);
    open_current(dsc_pages, 5);
    for (int id : {201, 204, 203, 206, 210, 252, 253}) pevola_command(id);
    EXPECT_EQ(ended, 0);
    // No page is queued, so the dialog is cancelled, and full screen ends all the same. Command
    // 184, an option toggle, accounts for the second call.
    pevola_command(207);  // opens a dialog
    pevola_command(184);
    EXPECT_EQ(ended, 2);
}

// --- Requests ----------------------------------------------------------------------------

struct RequestCase {
    int id;
    int from;      // current page
    int expected;  // pending.pagenum
};

// 203 and 206 move by five and stop at the ends: from 3 to 8, from 8 to 10 instead of 13, from 8
// to 3, and from 3 to 1 instead of -2. 202 and 205 ask for the same pages as 201 and 204.
TEST_F(Commands, PageCommandsRequestTheRightPage) {
    const RequestCase cases[] = {
        {201, 3, 4}, {202, 3, 4},  {204, 3, 2},  {205, 3, 2},  {203, 3, 8},
        {203, 8, 10}, {206, 8, 3}, {206, 3, 1},  {201, 9, 10},
    };
    for (const RequestCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " from " << c.from);
        SetUp();
        open_current(dsc_pages, c.from);
        pevola_command(c.id);
        EXPECT_EQ(pending.pagenum.load(), c.expected);
        EXPECT_EQ(pending.now.load(), 1);
        EXPECT_TRUE(boxes().empty());
        TearDown();
    }
}

TEST_F(Commands, PageAndHomeScrollsToTheTop) {
    open_current(dsc_pages, 3);
    std::vector<ShellMessage> got;
    quiet_shell_set_handler([&](const ShellMessage &m) { got.push_back(m); });
    pevola_command(202);
    // Posted messages reach the handler when the queue is run, so this must come before the
    // handler is removed. Removing it matters too, as it holds a reference to the local got.
    shell_peek_messages();
    quiet_shell_set_handler(nullptr);
    bool scrolled = false;
    for (const ShellMessage &m : got)
        if (m.target == SHELL_FRAME && m.msg == 0x0031 && m.p2 == 20) scrolled = true;
    EXPECT_TRUE(scrolled);
}

TEST_F(Commands, GotoPageAsksAndClamps) {
    open_current(dsc_pages, 2);
    quiet_shell_queue_page(7);
    pevola_command(207);
    EXPECT_EQ(pending.pagenum.load(), 7);
    EXPECT_EQ(quiet_shell_help_topic(), 713);

    clear_pending();
    // 42 is past the last of ten pages: the request is still made, for page 10, and the sound
    // tells the user that the number was changed.
    quiet_shell_queue_page(42);
    pevola_command(207);
    EXPECT_EQ(pending.pagenum.load(), 10);
    EXPECT_EQ(sounds(), std::vector<int>{SND_NOPAGE});

    // Cancel: no request.
    clear_pending();
    // The queue of page answers is empty by now, which the quiet shell treats as Cancel.
    pevola_command(207);
    EXPECT_EQ(pending.now.load(), 0);
}

TEST_F(Commands, RedisplayAsksForTheCurrentPageOrTheFirstOfASpecialOrder) {
    open_current(dsc_pages, 4);
    pevola_command(210);
    // -1 stands for the page now shown, so no number needs to be worked out. A special page order
    // gets page 1 instead, even though page 2 is current below.
    EXPECT_EQ(pending.pagenum.load(), -1);
    EXPECT_EQ(pending.now.load(), 1);
    EXPECT_EQ(pending.psfile.load(), nullptr);

    SetUp();
    open_current(dsc_special, 2);
    pevola_command(210);
    EXPECT_EQ(pending.pagenum.load(), 1);
}

TEST_F(Commands, RedisplayWithoutStructureRunsACopyFromTheStart) {
    open_current(plain_ps, 3);
    gsdll.state = ISTATE_PAGE;
    pevola_command(210);
    PSFILE *copy = pending.psfile;
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->name, psfile.name);
    // Without structure page 3 cannot be reached directly, so the copy starts at 1 and abort stops
    // the run in progress.
    EXPECT_EQ(copy->pagenum, 1);
    EXPECT_EQ(pending.pagenum.load(), 1);
    EXPECT_EQ(pending.abort.load(), 1);
    EXPECT_EQ(pending.now.load(), 1);

    // Idle at the end of such a document: nothing to rerun.
    SetUp();
    open_current(plain_ps, 3);
    gsdll.state = ISTATE_IDLE;
    pevola_command(210);
    EXPECT_EQ(pending.psfile.load(), nullptr);
    EXPECT_EQ(pending.abort.load(), 0);
}

TEST_F(Commands, RedisplayOfACompressedDocumentKeepsAReadableCopy) {
    std::string plain = scratch.write("doc.ps", plain_ps);
    // gzip replaces doc.ps with doc.ps.gz, so the test needs that program on the path. -f keeps it
    // from asking before it overwrites a file.
    ASSERT_EQ(std::system(("gzip -f " + plain).c_str()), 0);
    std::string gz = plain + ".gz";
    PSFILE *p = pevola_openfile(gz.c_str());
    ASSERT_NE(p, nullptr);
    psfile = *p;
    delete p;
    ASSERT_FALSE(psfile.tname.empty());
    gsdll.state = ISTATE_PAGE;

    pevola_command(210);
    // Taken out with exchange because the test installs the record itself below; left in pending,
    // it would be freed again in TearDown.
    PSFILE *copy = pending.psfile.exchange(nullptr);
    ASSERT_NE(copy, nullptr);
    // The interpreter thread installs the copy by freeing the current record, which deletes
    // that record's scratch file: the copy must read a file of its own.
    psfile_free(&psfile);
    psfile = *copy;
    delete copy;
    EXPECT_EQ(read_file(psfile_name(&psfile)), plain_ps);
}

TEST_F(Commands, ZoomNeedsAShownPage) {
    open_current(dsc_pages, 2);
    // Stands for the image window, which flips zoom before it posts the command. The command must
    // flip it back when it refuses and leave it at 1 when it goes ahead.
    zoom = 1;
    gsdll.state = ISTATE_CLOSED;
    pevola_command(251);
    EXPECT_EQ(zoom, 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"Must display page before zooming"});
    EXPECT_EQ(sounds(), std::vector<int>{SND_ERROR});

    quiet_shell_reset();
    zoom = 1;
    gsdll.state = ISTATE_PAGE;
    pevola_command(251);
    EXPECT_EQ(zoom, 1);
    EXPECT_EQ(pending.pagenum.load(), -1);
    EXPECT_EQ(pending.now.load(), 1);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Commands, ZoomCancelledOnSpecialOrderIsToggledBack) {
    open_current(dsc_special, 2);
    gsdll.state = ISTATE_PAGE;
    quiet_shell_box_answer(MBID_CANCEL);
    zoom = 1;
    pevola_command(251);
    // Cancelling the page order question counts as a refusal too, so zoom returns to 0 and the
    // display stays in step with the flag.
    EXPECT_EQ(zoom, 0);
    EXPECT_EQ(pending.now.load(), 0);
}

TEST_F(Commands, CloseWithTheInterpreterStoppedReleasesTheDocument) {
    open_current(dsc_pages);
    std::vector<ShellMessage> got;
    quiet_shell_set_handler([&](const ShellMessage &m) { got.push_back(m); });
    pevola_command(106);
    shell_peek_messages();
    quiet_shell_set_handler(nullptr);
    // With the interpreter closed no other thread is using the document, so the command frees it
    // at once and posts UM_TITLE to have the title renewed.
    EXPECT_TRUE(psfile.name.empty());
    EXPECT_EQ(psfile.doc, nullptr);
    bool title = false;
    for (const ShellMessage &m : got) title |= m.msg == UM_TITLE;
    EXPECT_TRUE(title);
}

TEST_F(Commands, CloseWithTheInterpreterRunningQueuesAnEmptyDocument) {
    open_current(plain_ps);
    gsdll.state = ISTATE_PAGE;
    pevola_command(106);
    PSFILE *queued = pending.psfile;
    ASSERT_NE(queued, nullptr);
    // A record with an empty name is the request to close. The current document must stay in place
    // until the interpreter thread takes the request, as that thread may still be reading it.
    EXPECT_TRUE(queued->name.empty());
    EXPECT_EQ(pending.now.load(), 1);
    EXPECT_EQ(pending.abort.load(), 1);  // a document without structure is being run
    EXPECT_FALSE(psfile.name.empty());   // the interpreter thread switches
}

TEST_F(Commands, SelectedFileIsInstalledAfterTheClose) {
    selectname = scratch.write("next.ps", dsc_pages);
    // Takes its file from selectname and clears it, so that a later close does not open the same
    // file again. With the interpreter closed the document goes straight into psfile, not into
    // pending.
    pevola_command(107);
    EXPECT_EQ(psfile.name, scratch.dir + "/next.ps");
    ASSERT_NE(psfile.doc, nullptr);
    EXPECT_EQ(psfile.doc->numpages, 10u);
    EXPECT_TRUE(selectname.empty());
}

TEST_F(Commands, ExitAsksTheFrameToClose) {
    std::vector<ShellMessage> got;
    quiet_shell_set_handler([&](const ShellMessage &m) { got.push_back(m); });
    pevola_command(118);
    shell_peek_messages();
    quiet_shell_set_handler(nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].target, SHELL_FRAME);
    EXPECT_EQ(got[0].msg, SHELL_WM_CLOSE);
}

TEST_F(Commands, RecentFileOpensThatEntry) {
    std::string a = scratch.write("a.ps", dsc_pages);
    std::string b = scratch.write("b.ps", dsc_special);
    last_files[0] = a;
    last_files[1] = b;
    last_files_count = 2;
    // Entries count from 114, so 115 opens last_files[1], which is b. 117 would be last_files[3],
    // beyond the two entries set here, and must queue nothing.
    pevola_command(115);
    PSFILE *p = pending.psfile;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, b);
    EXPECT_EQ(pending.now.load(), 1);
    // An entry that is not there does nothing.
    clear_pending();
    pevola_command(117);
    EXPECT_EQ(pending.psfile.load(), nullptr);
}

// --- Options, media and orientation --------------------------------------------------------

struct ToggleCase {
    int id;
    int menu;
    // A pointer to member, so that one loop can read and check a different option for each row.
    int OPTION::*field;
};

TEST_F(Commands, TogglesFlipTheOptionAndItsCheckMark) {
    const ToggleCase cases[] = {
        {180, SUBMENU_OPTIONS, &OPTION::safer},      {181, SUBMENU_OPTIONS, &OPTION::save_dir},
        {182, SUBMENU_OPTIONS, &OPTION::button_bar}, {183, SUBMENU_OPTIONS, &OPTION::fit_page},
        {184, SUBMENU_OPTIONS, &OPTION::quick_open}, {185, SUBMENU_OPTIONS, &OPTION::redisplay},
        {186, SUBMENU_OPTIONS, &OPTION::epsf_clip},  {187, SUBMENU_OPTIONS, &OPTION::epsf_warn},
        {188, SUBMENU_OPTIONS, &OPTION::ignore_dsc}, {189, SUBMENU_OPTIONS, &OPTION::show_bbox},
        {195, SUBMENU_UNITS, &OPTION::unitfine},     {330, SUBMENU_MEDIA, &OPTION::media_rotate},
    };
    for (const ToggleCase &c : cases) {
        SCOPED_TRACE(c.id);
        // Read at run time, so the table need not know the defaults. The second press must bring
        // the value back, which holds for options kept as 0 or 1.
        int before = option.*c.field;
        pevola_command(c.id);
        EXPECT_EQ(option.*c.field, !before);
        EXPECT_EQ(quiet_shell_checked(c.menu, c.id), !before);
        pevola_command(c.id);
        EXPECT_EQ(option.*c.field, before);
        EXPECT_EQ(quiet_shell_checked(c.menu, c.id), before);
    }
}

TEST_F(Commands, SaveSettingsOnExitIsWrittenAtOnce) {
    // The command has to create the missing directory itself before it can write the file.
    szIniFile = scratch.dir + "/first-run/pevpm.ini";  // no settings directory yet
    option.save_settings = 0;
    pevola_command(179);
    EXPECT_EQ(option.save_settings, 1);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_OPTIONS, 179), 1);
    std::string ini = read_file(szIniFile);
    EXPECT_NE(ini.find("[Options]"), std::string::npos);
    EXPECT_NE(ini.find("SaveSettings=1"), std::string::npos);
    pevola_command(179);
    EXPECT_NE(read_file(szIniFile).find("SaveSettings=0"), std::string::npos);

    // A settings file that cannot be written is named with the reason.
    std::ofstream(scratch.dir + "/plain") << "";
    // "plain" is an ordinary file used here as a directory, so the save fails with the system's
    // "Not a directory", whatever rights the user has.
    szIniFile = scratch.dir + "/plain/pevpm.ini";
    quiet_shell_reset();
    pevola_command(179);
    EXPECT_EQ(boxes(), std::vector<std::string>{"The settings could not be saved in " +
                                                szIniFile + ": Not a directory"});
}

TEST_F(Commands, MediaCommandsMoveTheCheckMark) {
    // Fatal, because the test relies on this default: the mark has to move away from 309, and 302
    // must later leave the choice at 305.
    ASSERT_EQ(option.media, 309);
    pevola_command(305);
    EXPECT_EQ(option.media, 305);
    EXPECT_STREQ(option.medianame, "Legal");
    EXPECT_EQ(quiet_shell_checked(SUBMENU_MEDIA, 305), 1);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_MEDIA, 309), 0);
    // 302 is "LetterSmall", which has no menu item.
    pevola_command(302);
    EXPECT_EQ(option.media, 305);
}

TEST_F(Commands, RotateMediaLeavesZoom) {
    zoom = 1;
    pevola_command(330);
    EXPECT_EQ(zoom, 0);
    EXPECT_EQ(option.media_rotate, 1);
}

TEST_F(Commands, OrientationCommandsChangeOptionAndCheckMarks) {
    // Automatic orientation is switched off first, so that its own check mark is seen to come on
    // when 226 is sent.
    option.auto_orientation = 0;
    option.orientation = 221;
    pevola_command(222);
    EXPECT_EQ(option.orientation, 222);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_ORIENTATION, 222), 1);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_ORIENTATION, 221), 0);
    pevola_command(226);
    EXPECT_EQ(option.auto_orientation, 1);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_ORIENTATION, 226), 1);
}

TEST_F(Commands, UnitAndPsToTextMoveTheirCheckMarks) {
    pevola_command(192);
    EXPECT_EQ(option.unit, 192);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_UNITS, 192), 1);
    option.pstotext = 0;
    // The option holds the distance from the first item, 371: command 373 stores 2, and the old
    // value 0 is the mark on 371 that has to go.
    pevola_command(373);
    EXPECT_EQ(option.pstotext, 2);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_PSTOTEXT, 371), 0);
    EXPECT_EQ(quiet_shell_checked(SUBMENU_PSTOTEXT, 373), 1);
}

TEST_F(Commands, MagnifyStepsTheResolution) {
    option.xdpi = option.ydpi = 100.0f;
    pevola_command(252);
    EXPECT_NEAR(option.xdpi, 120.0f, 0.01f);
    // The step down undoes the step up: 100 times 1.2 is 120, and 120 divided by 1.2 is 100 again,
    // where taking off a fifth would give 96. The tolerance allows for float rounding.
    pevola_command(253);
    EXPECT_NEAR(option.xdpi, 100.0f, 0.1f);
}

TEST_F(Commands, IgnoreDscReopensTheShownDocumentWithoutStructure) {
    open_current(dsc_pages, 4);
    option.redisplay = 1;
    pevola_command(188);
    EXPECT_EQ(option.ignore_dsc, 1);
    // The document is opened again as a new record, because its structure is found at opening.
    // With Auto Redisplay on, that record is queued to be shown; with it off, it takes the place
    // of psfile and nothing is queued.
    PSFILE *p = pending.psfile;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->doc, nullptr);
    EXPECT_EQ(p->name, psfile.name);

    // Without Auto Redisplay it only becomes the current document.
    SetUp();
    open_current(dsc_pages, 4);
    option.redisplay = 0;
    pevola_command(188);
    EXPECT_EQ(pending.psfile.load(), nullptr);
    EXPECT_FALSE(psfile.name.empty());
    EXPECT_EQ(psfile.doc, nullptr);
}

TEST_F(Commands, ShowBoundingBoxFailureToRepaintEndsTheProgram) {
    CommandHooks h{};
    // A result other than 0 stands for a failed repaint. The command reports it and posts a close
    // message instead of ending the program on the spot.
    h.repaint_image = [] { return 2; };
    set_command_hooks(h);
    std::vector<ShellMessage> got;
    quiet_shell_set_handler([&](const ShellMessage &m) { got.push_back(m); });
    pevola_command(189);
    shell_peek_messages();
    quiet_shell_set_handler(nullptr);
    EXPECT_EQ(boxes(), std::vector<std::string>{"error updating window"});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].msg, SHELL_WM_CLOSE);
}

// --- Messages ----------------------------------------------------------------------------

TEST_F(Commands, GserrorJoinsTheStringAndTheTextWithinTheLimit) {
    // The number selects the string and the second argument is put straight after it, with no
    // blank added. A sound of -1 means silence.
    gserror(649, ": extra", MB_WARNING, -1);
    EXPECT_EQ(boxes(), std::vector<std::string>{"No document open: extra"});
    EXPECT_TRUE(sounds().empty());

    quiet_shell_reset();
    std::string long_text(2000, 'x');
    gserror(649, long_text.c_str(), MB_PLAIN, SND_ERROR);
    ASSERT_EQ(boxes().size(), 1u);
    // 2000 characters plus the string are cut to 511, and the cut falls at the end, so the message
    // text in front survives, as the rfind check at position 0 shows.
    EXPECT_EQ(boxes()[0].size(), 511u);
    EXPECT_EQ(boxes()[0].rfind("No document open", 0), 0u);
    EXPECT_EQ(sounds(), std::vector<int>{SND_ERROR});
}

TEST_F(Commands, UnknownCommandsAreIgnored) {
    // Zero, a negative number and two large ones: numbers with no command behind them must pass
    // without a box or a sound.
    for (int id : {0, -1, 999, 4000}) {
        pevola_command(id);
        EXPECT_EQ(command_available(id), 0);
    }
    EXPECT_TRUE(boxes().empty());
    EXPECT_TRUE(sounds().empty());
}

}  // namespace
