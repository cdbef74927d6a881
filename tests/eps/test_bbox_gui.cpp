// PS to EPS in the real viewer window: the warning dialog, then the bounding-box dialog that
// takes four clicks on the page, then the file dialog; the box written is the clicked one.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "docmodel/psfile.h"
#include "view/view.h"
#include "interp/interp.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/options.h"
#include "tests/pmshell/gui_helpers.h"
#include "view/command.h"
#include "interp/display.h"
#include "tests/support/files.h"

namespace {

std::string scratch() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/pvbboxXXXXXX";
        dir = mkdtemp(tmpl);
    }
    return dir;
}

QWidget *top_level(const char *name) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) return w;
    return nullptr;
}

// The image window's point that shows bitmap pixel (x, y), y from the bottom of a page of
// `height` rows.
QPoint on_page(int x, int y, int height) {
    return QPoint(display.window_xoffset + x, display.window_yoffset + height - 1 - y);
}

class BoundingBoxDialog : public ::testing::Test {
protected:
    void SetUp() override {
        open_viewer(640, 480);
        fake_page(300, 200, 8, [](int x, int y) { return x == 150 && y == 100 ? 1u : 0u; });
        fake_attach();
        const std::string doc = scratch() + "/page.eps";
        std::ofstream(doc) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 300 200\n"
                              "%%EndComments\n150 100 moveto 1 0 rlineto stroke\n%%EOF\n";
        PSFILE *p = pevola_openfile(doc.c_str());
        ASSERT_NE(p, nullptr);
        psfile = *p;
        delete p;
        gsdll.state = ISTATE_PAGE;
        option.auto_bbox = 0;
        settle();
    }
    void TearDown() override {
        gsdll.state = ISTATE_CLOSED;
        psfile_free(&psfile);
        close_viewer();
    }
};

TEST_F(BoundingBoxDialog, FourClicksOnThePageGiveTheClickedCorners) {
    const std::string out = scratch() + "/clicked.eps";
    std::remove(out.c_str());
    bool warned = false;
    std::vector<std::string> prompts;
    // The warning: automatic box off, Yes.
    on_next_modal([&](QWidget *w) {
        warned = w->objectName() == "dialog 470";
        auto *automatic = w->findChild<QCheckBox *>("item 471");
        if (automatic) automatic->setChecked(false);
        if (auto *yes = w->findChild<QPushButton *>("item 6")) yes->click();
    });
    // The capture: four clicks, each at the corner the prompt asks for.
    const QPoint clicks[] = {on_page(10, 90, 200), on_page(120, 30, 200), on_page(250, 90, 200),
                             on_page(120, 150, 200)};
    auto *timer = new QTimer;
    int done = 0;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&] {
        QWidget *dlg = top_level("dialog 575");
        if (!dlg || done >= 4) return;
        if (auto *label = dlg->findChild<QLabel *>("item 576"))
            prompts.push_back(label->text().toStdString());
        QCursor::setPos(hwnd_bmp->mapToGlobal(clicks[done]));
        QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, clicks[done]);
        if (++done == 4) {
            timer->stop();
            // Then the file to write.
            on_next_modal([&](QWidget *w) {
                auto *files = qobject_cast<QFileDialog *>(w);
                ASSERT_NE(files, nullptr);
                // Typed into the name field: selectFile leaves it alone while it has the focus.
                if (auto *name = files->findChild<QLineEdit *>("fileNameEdit"))
                    name->setText(QString::fromStdString(out));
                else
                    files->selectFile(QString::fromStdString(out));
                QMetaObject::invokeMethod(files, "accept");
            });
        }
    });
    timer->start();
    pevola_command(105);
    delete timer;
    settle();
    EXPECT_TRUE(warned);
    EXPECT_EQ(prompts, (std::vector<std::string>{"Click at left", "Click at bottom",
                                                 "Click at right", "Click at top"}));
    EXPECT_EQ(option.auto_bbox, 0) << "the warning stored the choice";
    EXPECT_EQ(top_level("dialog 575"), nullptr);
    std::string eps = read_file(out);
    EXPECT_NE(eps.find("%%BoundingBox: 10 30 250 150\r\n"), std::string::npos) << eps;
    EXPECT_TRUE(unexpected_boxes.empty());
}

TEST_F(BoundingBoxDialog, ClosingTheDialogEndsTheCaptureWithoutAFile) {
    const std::string out = scratch() + "/closed.eps";
    on_next_modal([](QWidget *w) {
        if (auto *yes = w->findChild<QPushButton *>("item 6")) yes->click();
    });
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (QWidget *dlg = top_level("dialog 575")) {
            timer->stop();
            QCursor::setPos(hwnd_bmp->mapToGlobal(on_page(10, 10, 200)));
            QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, on_page(10, 10, 200));
            dlg->close();
        }
    });
    timer->start();
    pevola_command(105);
    delete timer;
    EXPECT_EQ(read_file(out), "");
    EXPECT_EQ(top_level("dialog 575"), nullptr);
    // Clicks on the page are links and selections again.
    QTest::mouseClick(hwnd_bmp, Qt::LeftButton, Qt::NoModifier, on_page(10, 10, 200));
    EXPECT_TRUE(unexpected_boxes.empty());
}

// The Edit menu offers the EPS commands for an EPS document with a page shown.
TEST_F(BoundingBoxDialog, EditMenuOffersTheEpsCommandsForAShownEpsPage) {
    init_menu(150);
    for (int id : {152, 155, 156, 157, 158, 159, 160}) {
        QAction *a = hwnd_frame->action(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_TRUE(a->isEnabled()) << id;
    }
    // A plain EPS has no sections to extract.
    EXPECT_FALSE(hwnd_frame->action(161) && hwnd_frame->action(161)->isEnabled());
    init_menu(100);
    EXPECT_TRUE(hwnd_frame->action(105)->isEnabled());
}

}  // namespace
