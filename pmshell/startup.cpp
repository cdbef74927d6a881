// Start-up, message loop and exit of the viewer.
#include "pmshell/startup.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <initializer_list>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyle>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docmodel/psfile.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "measure/measure.h"
#include "platform/country.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "pmshell/places.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "view/command.h"
#include "interp/display.h"
#include "view/view.h"

std::string szExePath;
int os_version = 201000;
std::string command_line;

namespace {

constexpr int ENGLISH = 361;

PevEvent display_event;

std::string current_directory() {
    std::string dir(4096, '\0');
    if (!getcwd(dir.data(), dir.size())) return "/";
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

int query_os_version() {
    struct utsname u;
    if (uname(&u) != 0) return 201000;
    int major = 0, minor = 0, rev = 0;
    if (std::sscanf(u.release, "%d.%d.%d", &major, &minor, &rev) < 2) return 201000;
    return major * 10000 + minor * 100 + rev;
}

// SIGTERM and SIGINT close the window the orderly way (settings written, scratch files
// removed), as closing it by hand does. The handler only writes to a pipe that the window
// thread watches.
int signal_pipe[2] = {-1, -1};
// A signal heard before the frame exists (a message box of the start-up was open): the run
// ends as soon as the start-up is through.
bool end_asked = false;
QPointer<QTimer> start_closer;

void close_modal_windows() {
    for (int i = 0; i < 16 && QApplication::activeModalWidget(); i++)
        QApplication::activeModalWidget()->close();
}

void on_signal(int) {
    char c = 1;
    ssize_t n = write(signal_pipe[1], &c, 1);
    (void)n;
}

void watch_signals(QObject *parent) {
    if (pipe(signal_pipe) != 0) return;
    auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char c;
        ssize_t n = read(signal_pipe[0], &c, 1);
        (void)n;
        // A modal dialog runs a loop of its own: close it first so the close is heard.
        close_modal_windows();
        if (hwnd_frame) {
            shell_post(SHELL_FRAME, SHELL_WM_CLOSE);
            return;
        }
        // Still starting: a message box may be on its way to the screen (the signal can be
        // heard before it counts as open), and more may follow before the frame exists.
        // Each is closed as it comes, until the start-up is through.
        end_asked = true;
        if (!start_closer) {
            start_closer = new QTimer(QCoreApplication::instance());
            start_closer->setInterval(20);
            QObject::connect(start_closer, &QTimer::timeout, close_modal_windows);
        }
        start_closer->start();
    });
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool language_stored(const std::string &ini) {
    PROFILE *p = profile_open(ini.c_str());
    if (!p) return false;
    char buf[16];
    const int n = profile_read_string(p, "Options", "Language", "", buf, sizeof buf);
    profile_cleanup(p);
    return n > 0;
}

bool one_of(int v, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (v == a) return true;
    return false;
}

bool resolution_ok(float x, float y, float most) {
    return std::isfinite(x) && std::isfinite(y) && x >= 10 && y >= 10 && x <= most && y <= most;
}

// A settings file edited by hand or damaged on disk can hold values that parse but mean
// nothing (a resolution of -40, orientation 97). Each such value falls back to its default
// on its own, so everything sensible in the file is still used and written back at exit.
void settle_unusable_options() {
    OPTION fresh = option;
    init_options();
    const OPTION defaults = option;
    option = fresh;
    auto note = [](const char *key) {
        gs_addmess((std::string("Settings: unusable ") + key + ", using the default\n").c_str());
    };
    // Command ids and codes that must lie in a range.
    static const struct {
        int OPTION::*field;
        int lowest, highest;
        const char *key;
    } ranges[] = {
        {&OPTION::language, 361, 364, "Language"},
        {&OPTION::drawmethod, 197, 199, "DrawMethod"},
        {&OPTION::orientation, 221, 224, "Orientation"},
        {&OPTION::unit, 191, 193, "Unit"},
        {&OPTION::pstotext, 0, 2, "PStoText"},
    };
    for (const auto &r : ranges) {
        if (option.*r.field < r.lowest || option.*r.field > r.highest) {
            option.*r.field = defaults.*r.field;
            note(r.key);
        }
    }
    if (!resolution_ok(option.xdpi, option.ydpi, 1200)) {
        option.xdpi = defaults.xdpi;
        option.ydpi = defaults.ydpi;
        note("Resolution");
    }
    remember_resolution();
    if (!resolution_ok(option.zoom_xdpi, option.zoom_ydpi, 2400)) {
        option.zoom_xdpi = defaults.zoom_xdpi;
        option.zoom_ydpi = defaults.zoom_ydpi;
        note("ZoomResolution");
    }
    if (!one_of(option.depth, {0, 1, 4, 8, 24})) {
        option.depth = defaults.depth;
        note("Depth");
    }
    if (!one_of(option.alpha_text, {1, 2, 4})) {
        option.alpha_text = defaults.alpha_text;
        note("TextAlphaBits");
    }
    if (!one_of(option.alpha_graphics, {1, 2, 4})) {
        option.alpha_graphics = defaults.alpha_graphics;
        note("GraphicsAlphaBits");
    }
    // Two hundred inches is far beyond any medium a printer or a screen deals with.
    if (option.user_width <= 0 || option.user_height <= 0 || option.user_width > 14400 ||
        option.user_height > 14400) {
        option.user_width = defaults.user_width;
        option.user_height = defaults.user_height;
        note("UserSize");
    }
    if (option.pdf2ps < 0 || option.pdf2ps > 7) {
        option.pdf2ps = defaults.pdf2ps;
        note("PDF2PS");
    }
}

}  // namespace

int init1() {
    szExePath = pev_exe_dir();
    settings_init_paths();
    if (!display.event) display.event = &display_event;
    display.event->reset();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        error_message("init1: no screen");
        return 1;
    }
    display.planes = 1;
    display.bitcount = screen->depth() > 24 ? 24 : screen->depth();
    display.scale = float(screen->devicePixelRatio());
    display.has_palette = 0;
    bitmap.valid = 0;
    return 0;
}

void init2() {
    init_check_menu();
    update_scroll_bars();
}

namespace {

// The size the window system adds around the frame's contents (title bar, borders): known
// once the frame has been shown, guessed from the style before.
QSize frame_decoration() {
    QSize d = hwnd_frame->frameGeometry().size() - hwnd_frame->geometry().size();
    if (d.width() > 0 || d.height() > 0) return d;
    const int border = hwnd_frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int title = hwnd_frame->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    return QSize(2 * border, title + 2 * border);
}

// Pulls the frame, title bar and borders included, into the available part of `avail`,
// shrinking it where it is larger.
void fit_frame_into(const QRect &avail) {
    if (!hwnd_frame || hwnd_frame->isMaximized() || hwnd_frame->isFullScreen()) return;
    const QSize deco = frame_decoration();
    const int w = std::max(100, std::min(hwnd_frame->width(), avail.width() - deco.width()));
    const int h = std::max(100, std::min(hwnd_frame->height(), avail.height() - deco.height()));
    if (w != hwnd_frame->width() || h != hwnd_frame->height()) hwnd_frame->resize(w, h);
    const QPoint at = hwnd_frame->frameGeometry().topLeft();
    const int x = std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() + 1 - w - deco.width()));
    const int y = std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - h - deco.height()));
    if (x != at.x() || y != at.y()) hwnd_frame->move(x, y);
}

}  // namespace

int restore_window_position() {
    if (!hwnd_frame) return 1;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return 1;
    QRect avail = screen->availableGeometry();
    int border = hwnd_frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    FRAME_POS pos;
    if (frame_position(avail.width(), avail.height(), border, border, &pos)) {
        hwnd_frame->resize(pos.width, pos.height);
        hwnd_frame->move(avail.x() + pos.x, avail.y() + pos.y);
        // A size saved on a larger screen, or at another scale, is taken in: the whole frame,
        // title bar included, stays on the screen it opens on.
        fit_frame_into(avail);
    } else {
        // Never placed by the user: as wide as the page at the chosen resolution (room for
        // the button bar and scroll bar too), most of the screen's height, in the middle.
        const int height = avail.height() * 85 / 100;
        const int page = static_cast<int>(std::max(0, get_paper_width()) * option.xdpi / 72.0f);
        const int width = std::min(avail.width() * 9 / 10, std::max(640, page + 80));
        hwnd_frame->resize(width, height);
        hwnd_frame->move(avail.x() + (avail.width() - width) / 2,
                         avail.y() + (avail.height() - height) / 2);
    }
    if (option.frame_maximized)
        hwnd_frame->showMaximized();
    else
        hwnd_frame->show();
    // Shown, the real title bar and borders are known.
    fit_frame_into(avail);
    hwnd_frame->activateWindow();
    // The page fills the window as it was left (a first window: the whole page).
    set_fit_mode(option.fit_mode == 1 ? IDM_FIT_PAGE : option.fit_mode == 2 ? IDM_FIT_WIDTH : 0);
    return 0;
}

void post_command_line() {
    if (command_line.empty()) return;
    char *line = strdup(command_line.c_str());
    command_line.clear();
    if (line) shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, IDM_COMMAND_LINE,
                         reinterpret_cast<intptr_t>(line));
}

int pevola_init(int argc, char *argv[]) {
    command_line.clear();
    std::string start_dir = current_directory();
    os_version = query_os_version();
    multithread = 1;
    quitnow = 0;

    int rc = init1();
    if (rc) return rc;

    init_options();
    measure_init_options();
    settings_callouts.read_measure_profile = read_measure_profile;
    settings_callouts.write_measure_profile = write_measure_profile;
    read_profile(szIniFile.c_str());
    settle_unusable_options();
    // A first start (no language stored yet) speaks the desktop's language when it is one
    // of ours; the language box is only for a desktop of another country.
    if (!language_stored(szIniFile)) {
        const int country = pev_country_code();
        const int fitting = country == 49 ? 362 : country == 33 ? 363 : country == 39 ? 364 : 0;
        if (fitting) option.language = fitting;
    }

    if (!load_language(option.language)) {
        message_box("Couldn't load language specific resources.  Resetting to English.",
                    MB_PLAIN);
        option.language = ENGLISH;
        if (!load_language(option.language)) {
            message_box("Couldn't load English resources.  Please reinstall Pevola", MB_PLAIN);
            return -1;
        }
    }

    settings_callouts.post_command_line = post_command_line;
    if (!pm_create_windows()) return -1;
    places_register();
    if (restore_window_position()) return 1;
    init2();

    if (argc <= 1) return 0;

    int dbg = debug;
    int mt = multithread;
    std::string line;
    collect_command_line(argc, argv, start_dir, &dbg, &mt, line);
    debug = dbg;
    multithread = mt;
    if (debug) {
        gs_addmess("Debugging ON\n");
        gs_addmess(multithread ? "Multi Threaded\n" : "Single Threaded\n");
        gs_addmess(("Command line: " + line + "\n").c_str());
    }
    if (line.empty()) return 0;
    // The settings may have moved to the last directory; the name was made absolute
    // against the one the program was started in.
    if (chdir(start_dir.c_str()) != 0) gs_addmess("Can't return to the start directory\n");
    command_line = line;
    return 0;
}

void exit_func() {
    PSFILE *waiting = pending.psfile.exchange(nullptr);
    if (waiting) e_free_psfile(waiting);
    psfile_free(&psfile);
    if (option.save_settings)
        write_profile();
    else
        write_profile_last_files();
    unload_zlib();
}

int pevpm_main(int argc, char *argv[]) {
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h") ||
            !std::strcmp(argv[i], "-?")) {
            std::fputs(command_line_help(), stdout);
            return 0;
        }
    }
    // The installation's set-up: the preconfigured settings file, made without a window.
    if (argc == 3 && !std::strcmp(argv[1], "--write-configured")) {
        init_options();
        return config_write_preconfigured(argv[2]);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("pevola");
    QApplication::setQuitOnLastWindowClosed(false);
    end_asked = false;
    watch_signals(&app);
    // A file size limit makes a write fail (EFBIG), which the viewer reports as it does a
    // full disk; left to its default, the signal sent with it would end the viewer instead.
    std::signal(SIGXFSZ, SIG_IGN);

    // Nothing can be closed yet, so the usage is only shown and start-up goes on.
    if (argc > 4) message_box(command_line_usage(), MB_CRITICAL);

    int rc = pevola_init(argc, argv);
    if (start_closer) start_closer->stop();
    if (rc == 0 && multithread && !gs_thread_start()) {
        message_box("Couldn't start the interpreter thread", MB_CRITICAL);
        rc = 1;
    }
    play_sound(SND_START);
    info_wait(0);
    // Asked to end while starting: the command line is not carried out.
    if (rc == 0 && !end_asked) pevola_changed();

    if (rc == 0 && !quitnow && !end_asked) {
        while (!quitnow && shell_get_message()) gs_after_message();
    }

    if (hwnd_frame) play_sound(SND_EXIT);
    if (multithread && !gs_thread_stop())
        gs_addmess("The interpreter thread did not stop in time\n");
    pm_destroy_help();
    pm_destroy_windows();
    exit_func();
    return rc;
}
