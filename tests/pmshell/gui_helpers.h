// Helpers for driving the viewer's real windows in the tests: a stand-in display device
// whose memory the test fills, and answering the modal dialogs that the viewer opens.
#pragma once
#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

// A display device block laid out as the interpreter's binding lays it out: a 40-byte
// header, the palette, the rows bottom up, each padded to 4 bytes.
struct FakeDevice {
    std::vector<unsigned char> block;
    int locks = 0;       // holds not yet released
    int lock_calls = 0;  // every lock taken
    int width = 0, height = 0, depth = 0;
    unsigned char *row(int y_from_top);
};
extern FakeDevice fake;

// fake_page: lays out a page of w x h pixels at `depth` (1, 4, 8, 24). For 1, 4 and 8 bits
// the palette maps index i to palette(i); `pixel` gives the index (or 0xRRGGBB at 24 bits)
// for each pixel, y counted from the top.
void fake_page(int w, int h, int depth, const std::function<unsigned(int x, int y)> &pixel,
               const std::function<unsigned(int i)> &palette = nullptr);
// fake_attach: binds the fake device to the interpreter record and tells the window, as
// the interpreter's DEVICE callback does. fake_detach undoes it.
void fake_attach();
void fake_detach();

// on_next_modal: runs `fn` on the next modal window once it is open (fn must close it).
void on_next_modal(const std::function<void(QWidget *)> &fn);
// close_next_message_box: answers the next message box with OK and keeps its text.
void close_next_message_box(std::string *text);
// settle: handles events until every event posted so far has been delivered, and those
// they posted in turn; for what the viewer does at once on a click, a key or a message
// (what comes later, from the interpreter thread or a timer, is waited for with wait_for).
void settle();
// wait_for: handles events until `cond` holds or `ms` pass; the interpreter is woken after
// every round as the message loop does. True when `cond` held.
bool wait_for(const std::function<bool()> &cond, int ms);

// open_viewer: fresh options, windows made and shown at a fixed size.
void open_viewer(int width = 640, int height = 480);
void close_viewer();
// The image window as the user sees it.
QImage image_window_picture();

// Texts of message boxes that popped up without a test waiting for them.
extern std::vector<std::string> unexpected_boxes;

// ViewerWithInterpreter: the viewer's windows at 700 x 560 with the interpreter thread
// running, for tests that show real pages. A test sets its options in options(), before the
// thread starts; a message box that no test waited for fails the test at its end.
class ViewerWithInterpreter : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual void options() {}
    // shown: true once page `n` is shown and drawn, within `ms`.
    static bool shown(int n, int ms = 20000);
};

// A stand-in for the user's web browser and mail program: registered for a URL scheme with
// QDesktopServices::setUrlHandler, it keeps every address the viewer asks to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.push_back(url); }
};
