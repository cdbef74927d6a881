/*
 * Drives the settings code through its globals (option, sound, last_files) and ini files in
 * scratch directories. The Settings fixture puts those globals back to a known start and points
 * szIniFile at a file that does not exist yet. A test then either writes an ini text and checks
 * what read_profile makes of it, or changes the globals, calls write_profile and examines the
 * resulting text. Message boxes, sounds and menu checks are recorded by the quiet shell and read
 * back from there. The globals, the environment and the current directory belong to the whole
 * process, so these tests depend on running one after another; the plain TESTs set the globals
 * they need themselves.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <clocale>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "docmodel/psfile.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "tests/settings/scratch.h"

namespace {

// Gives an empty string when getcwd fails. A later chdir to that empty name fails too, so TearDown
// reports the problem.
std::string cwd() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// Every test starts from the built-in settings and a settings file in its own directory,
// and leaves the environment, the current directory and the call-outs as it found them.
class Settings : public ::testing::Test {
protected:
    // The old directory and environment are recorded before anything is changed, because TearDown
    // has nothing else to restore them from.
    void SetUp() override {
        saved_cwd_ = cwd();
        for (const char *v : {"SYSTEM_INI", "XDG_CONFIG_HOME", "HOME", "TEMP", "TMPDIR"}) {
            const char *s = std::getenv(v);
            // An optional keeps a variable that was not set apart from one set to an empty text;
            // the first has to be unset again, not set to "".
            saved_env_.push_back({v, s ? std::optional<std::string>(s) : std::nullopt});
        }
        quiet_shell_reset();
        settings_callouts = SETTINGS_CALLOUTS{};
        // The directory is named but not created, so a test starts as if no settings were shipped.
        // The start-up test creates it when it wants the other case.
        settings_callouts.shipped_dir = dir_.file("shipped");
        // The version comes before init_options, here and at the other resets below: default_gsdll
        // and default_gsdir take their answer from option.gsversion.
        option.gsversion = GS_REVISION_DEFAULT;
        init_options();
        for (auto &l : last_files) l.clear();
        last_files_count = 0;
        // Entry 0 is empty and entry 1 is "beep", so the tests can tell an empty sound from a
        // missing one.
        sound[0].file = "";
        sound[1].file = "beep";
        sound[4].file = "beep";
        sound[7].file = "beep";
        szIniFile = dir_.file("pevpm.ini");
    }
    void TearDown() override {
        // A failed chdir is reported with ADD_FAILURE, which does not return, so the environment
        // is still restored afterwards.
        if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << saved_cwd_;
        for (const auto &[name, value] : saved_env_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        settings_callouts = SETTINGS_CALLOUTS{};
        // The path lies in this test's scratch directory and must not stay in the global for
        // whatever runs next.
        szIniFile.clear();
    }
    // Puts the given lines under an [Options] header in in.ini, separate from szIniFile, and
    // returns the path. Each line needs its own newline. The name is the same at every call, so a
    // new text takes the place of the last one.
    std::string ini(const std::string &options_lines) {
        std::string path = dir_.file("in.ini");
        write_file(path, "[Options]\n" + options_lines);
        return path;
    }

    ScratchDir dir_;
    std::string saved_cwd_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace

TEST_F(Settings, NewInstallationGetsTheBuiltInSettings) {
    // Reading a file that is not there must leave the values of init_options standing; the checks
    // below are those built-in values.
    read_profile(dir_.file("does-not-exist.ini").c_str());
    EXPECT_EQ(option.configured, 0);
    EXPECT_EQ(option.language, 361);
    EXPECT_EQ(option.gsversion, 10000);
    EXPECT_STREQ(option.medianame, "A4");
    EXPECT_EQ(option.media, 309);
    EXPECT_EQ(option.xdpi, 96.0f);
    EXPECT_EQ(option.ydpi, 96.0f);
    EXPECT_EQ(option.zoom_xdpi, 300.0f);
    EXPECT_EQ(option.zoom_ydpi, 300.0f);
    EXPECT_EQ(option.alpha_text, 4) << "pages are smoothed unless the settings say otherwise";
    EXPECT_EQ(option.alpha_graphics, 4);
    EXPECT_EQ(option.user_width, 480);
    EXPECT_EQ(option.user_height, 360);
    EXPECT_EQ(option.frame_x, 32768);
    EXPECT_EQ(option.frame_width, 32768);
    EXPECT_EQ(option.safer, 1);
    EXPECT_EQ(option.orientation, 221);
    EXPECT_EQ(option.unit, 191);
    EXPECT_STREQ(option.printer_device, "pdfwrite");
    EXPECT_STREQ(option.printer_resolution, "300");
    EXPECT_EQ(option.gsdll, "libgs.so.10");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // include path may go on after these two directories.
    EXPECT_EQ(option.gsinclude.rfind("/usr/share/ghostscript/10.00.0/Resource/Init:"
                                     "/usr/share/ghostscript/10.00.0/lib", 0),
              0u)
        << option.gsinclude;
    EXPECT_EQ(sound[1].file, "beep");
    EXPECT_EQ(sound[0].file, "");
    EXPECT_EQ(last_files_count, 0);
}

// A round trip: set the fields, write them, spoil the globals, read the file and compare. A new
// setting needs a line in both the first and the last block, and a value other than the built-in
// one; language, for example, goes from 361 to 363, so a key that was never written or read would
// show up as 361.
TEST_F(Settings, EveryKeyComesBackAsWritten) {
    ScratchDir elsewhere;
    option.language = 363;
    option.gsversion = 9561;
    option.gsdll = "/opt/gs/bin/libgs.so.9";
    option.gsinclude = "/opt/gs/Resource/Init:/opt/gs/lib";
    // The blank and the quotation marks inside the value must survive the file unchanged.
    option.gsother = "-dNOPLATFONTS -sFONTPATH=\"/f\"";
    option.configured = 1;
    option.drawmethod = 199;
    // A negative origin is a valid value and has to keep its sign.
    option.frame_x = -5;
    option.frame_y = 40;
    option.frame_width = 800;
    option.frame_height = 600;
    option.frame_maximized = 1;
    option.unit = 193;
    option.unitfine = 1;
    option.pstotext = 2;
    option.quick_open = 0;
    option.save_settings = 0;
    option.button_bar = 0;
    option.fit_page = 1;
    option.fit_mode = 2;
    option.safer = 0;
    std::strcpy(option.medianame, "Letter");
    option.media_rotate = 1;
    option.user_width = 1000;
    option.user_height = 2000;
    option.epsf_clip = 1;
    option.epsf_warn = 1;
    option.redisplay = 0;
    option.ignore_dsc = 1;
    option.show_bbox = 1;
    option.auto_orientation = 0;
    option.orientation = 224;
    option.swap_landscape = 1;
    // Values such as 72.5 and 150.25 have an exact binary form, so they can be compared below
    // without a tolerance.
    option.xdpi = 72.5f;
    option.ydpi = 110;
    option.zoom_xdpi = 600;
    option.zoom_ydpi = 150.25f;
    option.depth = 24;
    option.alpha_text = 4;
    option.alpha_graphics = 2;
    option.save_dir = 1;
    std::strcpy(option.printer_device, "ljet4");
    std::strcpy(option.printer_resolution, "600x600");
    std::strcpy(option.printer_port, "FILE");
    option.printer_queue = "office_laser";
    option.print_to_file = 1;
    option.print_postscript = 1;
    option.print_reverse = 1;
    option.print_fixed_media = 0;
    option.pdf2ps = 6;
    option.auto_bbox = 0;
    sound[0].file = "/usr/share/sounds/page done.wav";
    // An empty sound must come back empty and not turn into the built-in "beep".
    sound[1].file = "";
    sound[6].file = "3";
    last_files[0] = "/a/first.ps";
    last_files[1] = "/b/second.pdf";
    last_files_count = 2;
    // With save_dir on, write_profile records the current directory, so the test moves somewhere
    // recognisable before it saves.
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    // Taken from getcwd and not from elsewhere.path(), since the two may spell one directory
    // differently and the last check compares the text.
    const std::string saved_dir = cwd();

    ASSERT_EQ(write_profile(), 1);
    // A copy by value, made before init_options overwrites the global; the comparisons below rely
    // on it.
    const OPTION written = option;

    // Leaves the recorded directory, so that being there at the end can only be the work of
    // read_profile.
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    option.gsversion = GS_REVISION_DEFAULT;
    init_options();
    // The marker "unset" stays visible if a key is not read. That is how the checks on sound[4]
    // and last_files[2] show that untouched and empty entries are written and read as well.
    for (auto &s : sound) s.file = "unset";
    for (auto &l : last_files) l = "unset";
    read_profile(szIniFile.c_str());

    EXPECT_EQ(option.language, written.language);
    EXPECT_EQ(option.gsversion, written.gsversion);
    EXPECT_EQ(option.gsdll, written.gsdll);
    EXPECT_EQ(option.gsinclude, written.gsinclude);
    EXPECT_EQ(option.gsother, written.gsother);
    EXPECT_EQ(option.configured, 1);
    EXPECT_EQ(option.drawmethod, written.drawmethod);
    EXPECT_EQ(option.frame_x, written.frame_x);
    EXPECT_EQ(option.frame_y, written.frame_y);
    EXPECT_EQ(option.frame_width, written.frame_width);
    EXPECT_EQ(option.frame_height, written.frame_height);
    EXPECT_EQ(option.frame_maximized, written.frame_maximized);
    EXPECT_EQ(option.unit, written.unit);
    EXPECT_EQ(option.unitfine, written.unitfine);
    EXPECT_EQ(option.pstotext, written.pstotext);
    EXPECT_EQ(option.quick_open, written.quick_open);
    EXPECT_EQ(option.save_settings, written.save_settings);
    EXPECT_EQ(option.button_bar, written.button_bar);
    EXPECT_EQ(option.fit_page, written.fit_page);
    EXPECT_EQ(option.fit_mode, written.fit_mode);
    EXPECT_EQ(option.safer, written.safer);
    EXPECT_STREQ(option.medianame, written.medianame);
    EXPECT_EQ(option.media_rotate, written.media_rotate);
    EXPECT_EQ(option.user_width, written.user_width);
    EXPECT_EQ(option.user_height, written.user_height);
    EXPECT_EQ(option.epsf_clip, written.epsf_clip);
    EXPECT_EQ(option.epsf_warn, written.epsf_warn);
    EXPECT_EQ(option.redisplay, written.redisplay);
    EXPECT_EQ(option.ignore_dsc, written.ignore_dsc);
    EXPECT_EQ(option.show_bbox, written.show_bbox);
    EXPECT_EQ(option.auto_orientation, written.auto_orientation);
    EXPECT_EQ(option.orientation, written.orientation);
    EXPECT_EQ(option.swap_landscape, written.swap_landscape);
    EXPECT_EQ(option.xdpi, written.xdpi);
    EXPECT_EQ(option.ydpi, written.ydpi);
    EXPECT_EQ(option.zoom_xdpi, written.zoom_xdpi);
    EXPECT_EQ(option.zoom_ydpi, written.zoom_ydpi);
    EXPECT_EQ(option.depth, written.depth);
    EXPECT_EQ(option.alpha_text, written.alpha_text);
    EXPECT_EQ(option.alpha_graphics, written.alpha_graphics);
    EXPECT_EQ(option.save_dir, written.save_dir);
    EXPECT_STREQ(option.printer_device, written.printer_device);
    EXPECT_STREQ(option.printer_resolution, written.printer_resolution);
    EXPECT_STREQ(option.printer_port, written.printer_port);
    EXPECT_EQ(option.printer_queue, written.printer_queue);
    EXPECT_EQ(option.print_to_file, written.print_to_file);
    EXPECT_EQ(option.print_postscript, written.print_postscript);
    EXPECT_EQ(option.print_reverse, written.print_reverse);
    EXPECT_EQ(option.print_fixed_media, written.print_fixed_media);
    EXPECT_EQ(option.pdf2ps, written.pdf2ps);
    EXPECT_EQ(option.auto_bbox, written.auto_bbox);
    EXPECT_EQ(sound[0].file, "/usr/share/sounds/page done.wav");
    EXPECT_EQ(sound[1].file, "");
    EXPECT_EQ(sound[4].file, "beep");
    EXPECT_EQ(sound[6].file, "3");
    EXPECT_EQ(last_files[0], "/a/first.ps");
    EXPECT_EQ(last_files[1], "/b/second.pdf");
    EXPECT_EQ(last_files[2], "");
    EXPECT_EQ(last_files_count, 2);
    EXPECT_EQ(cwd(), saved_dir);  // "LastDir" took us back
}

TEST_F(Settings, NewFileHasTheKeysInTheirOrderAndOldFilesKeepTheirs) {
    // An empty device and save_dir 0 each leave a key out: neither Printer nor LastDir appears in
    // the list below.
    std::strcpy(option.printer_device, "");
    // The name in medianame is still "A4" here, yet the file must say "User Defined": for item 317
    // the item decides what is written.
    option.media = 317;
    option.save_dir = 0;
    ASSERT_EQ(write_profile(), 1);
    PROFILE *p = profile_open(szIniFile.c_str());
    char buf[4096];
    // Without a key name the call returns the names of the keys in the section, each closed by a
    // zero byte, and n is their total length.
    int n = profile_read_string(p, "Options", nullptr, "", buf, sizeof buf);
    std::vector<std::string> keys;
    // Steps from name to name by its length plus the zero byte: "Version" starts at 0, "GSversion"
    // at 8 and the next name at 18.
    for (const char *k = buf; k < buf + n; k += std::strlen(k) + 1) keys.push_back(k);
    EXPECT_EQ(profile_read_text(p, "Options", "Media", ""), "User Defined");
    profile_close(p);
    const std::vector<std::string> want = {
        "Version", "GSversion", "Language", "Configured", "GhostscriptDLL",
        "GhostscriptInclude", "GhostscriptOther", "Origin", "Size", "Maximized",
        "SaveSettings", "ButtonBar", "FitWindowToPage", "FitMode", "Resolution", "ZoomResolution",
        "Depth", "TextAlphaBits", "GraphicsAlphaBits", "Media", "MediaRotate", "UserSize",
        "EpsfClip", "EpsfWarn", "IgnoreDSC", "ShowBBox", "AutoOrientation", "Orientation",
        "SwapLandscape", "Unit", "UnitFine", "QuickOpen", "PStoText", "Safer",
        "AutoRedisplay", "PDF2PS", "AutoBoundingBox", "PagePanel", "SaveLastDir", "DrawMethod",
        "PrinterPort", "PrinterQueue", "PrintToFile", "PostScriptPrinter", "PrintReverse",
        "PrintFixedMedia", "SoundOutputPage", "SoundNoPage", "SoundNoNumbering",
        "SoundNotOpen", "SoundError", "SoundStart", "SoundExit", "SoundBusy", "LastFile1",
        "LastFile2", "LastFile3", "LastFile4"};
    // Compares order as well as content, so a key added to write_profile must be entered in the
    // list at the place where it is written.
    EXPECT_EQ(keys, want);

    // Other sections, comments and unknown keys of an existing file stay where they are.
    write_file(szIniFile, "[Devices]\ndjet500=300x300\n[Options]\n; mine\nZoom=1\nSafer=0\n");
    // Safer already exists and changes from 0 to 1 on its own line; Version is new to this file
    // and goes after the keys that were there. The blank line between the sections comes from the
    // writer.
    ASSERT_EQ(write_profile(), 1);
    std::string text = read_file(szIniFile);
    EXPECT_EQ(text.rfind("[Devices]\ndjet500=300x300\n\n[Options]\n; mine\nZoom=1\nSafer=1\n"
                         "Version=2.9\n",
                         0),
              0u)
        << text;
}

// A desktop whose locale writes a decimal comma still writes and reads "72.5".
TEST_F(Settings, ResolutionsKeepTheirDecimalPointUnderADecimalCommaLocale) {
    // glibc looks for locales in LOCPATH, so the variable has to be set before setlocale asks for
    // the German one.
    setenv("LOCPATH", TEST_LOCPATH, 1);
    // Copied into a string because the next setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    option.xdpi = option.ydpi = 72.5f;
    option.zoom_xdpi = 150.25f;
    option.zoom_ydpi = 300.0f;
    ASSERT_EQ(write_profile(), 1);
    const std::string text = read_file(szIniFile);
    // Zeroed so that the values checked at the end must have come from the file. The read still
    // happens under the comma locale, where plain C number parsing would stop at the point and
    // make 72 of "72.5".
    option.xdpi = option.ydpi = option.zoom_xdpi = option.zoom_ydpi = 0;
    read_profile(szIniFile.c_str());
    // The locale is restored before the checks, so their outcome does not affect it.
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_NE(text.find("Resolution=72.5 72.5\n"), std::string::npos) << text;
    // The newline in the searched text makes sure that 300.0f is written as "300", with no
    // decimals after it.
    EXPECT_NE(text.find("ZoomResolution=150.25 300\n"), std::string::npos) << text;
    EXPECT_EQ(option.xdpi, 72.5f);
    EXPECT_EQ(option.zoom_xdpi, 150.25f);
}

TEST_F(Settings, RecentFilesAloneAreWrittenWithoutTouchingTheRest) {
    write_file(szIniFile, "[Options]\nSafer=0\nLastFile1=/old\n");
    last_files[0] = "/new/one.ps";
    last_files_count = 1;
    // Memory says 1 and the file says 0. The file must still say 0 afterwards, which shows that
    // only the LastFile keys were written.
    option.safer = 1;
    ASSERT_EQ(write_profile_last_files(), 1);
    // LastFile1 is replaced in its place and the three keys the file lacked are added, empty, to
    // make up the four.
    EXPECT_EQ(read_file(szIniFile),
              "[Options]\nSafer=0\nLastFile1=/new/one.ps\nLastFile2=\nLastFile3=\n"
              "LastFile4=\n\n");
}

// A document name with line breaks must not carry sections of its own into the settings
// file (a device's "Options" that a later print would pass on): such a file is not listed,
// and the names after it keep their order without a gap.
TEST_F(Settings, RecentFileThatTheFileCannotCarryIsNotListed) {
    const std::string attack =
        "/tmp/report.ps\n[pngalpha Options]\nOptions=-sOutputFile=\"%pipe%touch X\"";
    // The newest name goes first, so the list is /b.ps, /a.ps before the refused names are tried.
    for (const char *name : {"/a.ps", "/b.ps"}) update_last_files(name);
    update_last_files(attack.c_str());
    // A carriage return alone is enough for a name to be refused; the count stays at 2.
    update_last_files("/tmp/cr\rname.ps");
    EXPECT_EQ(last_files_count, 2);
    EXPECT_EQ(last_files[0], "/b.ps");

    // Names that came into the list some other way are left out when it is written.
    last_files[1] = attack;
    last_files[2] = "/a.ps";
    last_files_count = 3;
    // The length is given because a string made from the pointer alone would end at the first zero
    // byte and hold just "/zero". The 14 bytes include the literal's closing zero.
    std::string zero("/zero\0byte.ps", 14);
    option.gsother = zero;
    ASSERT_EQ(write_profile(), 1);
    const std::string text = read_file(szIniFile);
    EXPECT_EQ(text.find("pngalpha"), std::string::npos) << text;
    // A value with a zero byte is left out altogether, not cut to the part before it.
    EXPECT_EQ(text.find("zero"), std::string::npos) << text;
    // /a.ps moves up from the third place to the second, and the places left over are written
    // empty.
    EXPECT_NE(text.find("LastFile1=/b.ps\nLastFile2=/a.ps\nLastFile3=\nLastFile4=\n"),
              std::string::npos)
        << text;

    read_profile(szIniFile.c_str());
    EXPECT_EQ(last_files_count, 2);
    EXPECT_EQ(last_files[1], "/a.ps");
    PROFILE *p = profile_open(szIniFile.c_str());
    char buf[256];
    // Without a section name the call lists the sections. Only "Options" and its zero byte may
    // come back, 8 bytes in all, which is why the string is built from n.
    int n = profile_read_string(p, nullptr, nullptr, "", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, (size_t)n), std::string("Options") + '\0');
    profile_close(p);
}

// A settings file that cannot be written is no silent loss: the user hears which file and
// why, and the old file stays.
TEST_F(Settings, FailedSaveNamesTheFileAndTheReason) {
    // The old content differs from what would be saved, so the check at the end can tell an
    // untouched file from a rewritten one.
    write_file(szIniFile, "[Options]\nSafer=0\n");
    option.gsother = std::string(64 * 1024, 'x');  // more than the limit below lets through
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 4096;
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the error
    // the message is expected to give.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = write_profile();
    // Limit and handler go back directly after the call, before any check, because the limit
    // applies to every file the process writes, a redirected test report included.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(szIniFile), "[Options]\nSafer=0\n");
    ASSERT_EQ(quiet_shell_boxes().size(), 1u);
    // The reason must be that of the write that failed; an errno changed by later clean-up would
    // give another text.
    EXPECT_EQ(quiet_shell_boxes()[0],
              "The settings could not be saved in " + szIniFile + ": " + std::strerror(EFBIG));
    EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{SND_ERROR});
}

// Each case is a piece of an [Options] section with a check of the result. Depending on the key, a
// bad value is refused and the built-in one stays, is moved to the nearest allowed one, or is cut
// short; one bad key must not disturb the others.
TEST_F(Settings, ValuesThatDoNotParseOrAreOutOfRangeAreHandledPerKey) {
    struct Case {
        std::string lines;
        std::function<void()> check;
    } cases[] = {
        {"GSversion=702\n", [] { EXPECT_EQ(option.gsversion, 10000); }},
        {"GSversion=11000\n", [] { EXPECT_EQ(option.gsversion, 10000); }},
        {"GSversion=ten\n", [] { EXPECT_EQ(option.gsversion, 10000); }},
        {"GSversion=950\n", [] { EXPECT_EQ(option.gsversion, 950); }},
        {"Configured=1\nVersion=2.8\n", [] { EXPECT_EQ(option.configured, 0); }},
        {"Configured=1\nVersion=2.9\n", [] { EXPECT_EQ(option.configured, 1); }},
        {"Configured=yes\nVersion=2.9\n", [] { EXPECT_EQ(option.configured, 0); }},
        {"Size=20 600\n", [] {
             // The width of 20 is refused and takes the acceptable height of 600 with it: the pair
             // counts only as a whole.
             EXPECT_EQ(option.frame_width, 32768);
             EXPECT_EQ(option.frame_height, 32768);
         }},
        {"Origin=10\n", [] { EXPECT_EQ(option.frame_x, 32768); }},
        {"Origin= 10  20 \n", [] {
             // Blanks before, between and after the numbers do not matter.
             EXPECT_EQ(option.frame_x, 10);
             EXPECT_EQ(option.frame_y, 20);
         }},
        {"TextAlphaBits=0\nGraphicsAlphaBits=-2\n", [] {
             // Values below 1 are raised to 1, not replaced by the built-in 4.
             EXPECT_EQ(option.alpha_text, 1);
             EXPECT_EQ(option.alpha_graphics, 1);
         }},
        // A file written before smoothing became the default keeps its choice.
        {"TextAlphaBits=1\nGraphicsAlphaBits=1\n", [] {
             EXPECT_EQ(option.alpha_text, 1);
             EXPECT_EQ(option.alpha_graphics, 1);
         }},
        {"TextAlphaBits=2\n", [] {
             // The two keys are independent: the one that is missing keeps the built-in 4.
             EXPECT_EQ(option.alpha_text, 2);
             EXPECT_EQ(option.alpha_graphics, 4);
         }},
        {"Unit=5\n", [] { EXPECT_EQ(option.unit, 191); }},
        {"Unit=1\n", [] { EXPECT_EQ(option.unit, 192); }},
        {"Language=EN\n", [] { EXPECT_EQ(option.language, 363); }},
        {"Language=de\n", [] { EXPECT_EQ(option.language, 362); }},
        {"Resolution=72\n", [] { EXPECT_EQ(option.xdpi, 96.0f); }},
        {"ZoomResolution=nan 300\n", [] { EXPECT_EQ(option.zoom_xdpi, 300.0f); }},
        // A number is read as the C library reads one at the start of a value.
        {"Depth=12abc\n", [] { EXPECT_EQ(option.depth, 12); }},
        {"UserSize=500 700 9\n", [] {
             // A third number is ignored and does not spoil the first two.
             EXPECT_EQ(option.user_width, 500);
             EXPECT_EQ(option.user_height, 700);
         }},
        {"Resolution=72.5 80.25dpi\n", [] {
             // Text after the second number is ignored. In "UserSize=100 x" below there is no
             // second number at all, and the pair is refused.
             EXPECT_EQ(option.xdpi, 72.5f);
             EXPECT_EQ(option.ydpi, 80.25f);
         }},
        {"Depth=8x\nSafer=\nQuickOpen=0\n", [] {
             EXPECT_EQ(option.depth, 8);
             // An empty value is no number and leaves the built-in 1; it is not read as 0. The key
             // after it is still read.
             EXPECT_EQ(option.safer, 1);
             EXPECT_EQ(option.quick_open, 0);
         }},
        {"Orientation=2\n", [] { EXPECT_EQ(option.orientation, 223); }},
        {"DrawMethod=2\n", [] { EXPECT_EQ(option.drawmethod, 198); }},
        {"DrawMethod=9\n", [] { EXPECT_EQ(option.drawmethod, 197); }},
        {"UserSize=100 x\n", [] { EXPECT_EQ(option.user_width, 480); }},
        {"Media=" + std::string(40, 'M') + "\n", [] {
             // 40 characters are cut to 31.
             EXPECT_EQ(std::string(option.medianame), std::string(31, 'M'));
         }},
        {"Printer=ljet4\n", [] {
             // Without a comma the whole value is the device, and the resolution keeps its
             // built-in "300".
             EXPECT_STREQ(option.printer_device, "ljet4");
             EXPECT_STREQ(option.printer_resolution, "300");
         }},
        {"Printer=,600x600\n", [] {
             // The reverse case: nothing before the comma leaves the device alone while the
             // resolution is taken.
             EXPECT_STREQ(option.printer_device, "pdfwrite");
             EXPECT_STREQ(option.printer_resolution, "600x600");
         }},
        {"PrinterPort=" + std::string(40, 'P') + "\n", [] {
             EXPECT_EQ(std::string(option.printer_port), std::string(31, 'P'));
         }},
        {"GhostscriptDLL=\nSoundError=\n", [] {
             // An empty value means different things here: the library falls back to its default
             // name, while the sound really becomes empty in place of "beep".
             EXPECT_EQ(option.gsdll, "libgs.so.10");
             EXPECT_EQ(sound[4].file, "");
         }},
        {"LastFile1=/one\nLastFile3=/three\n", [] {
             // The count stops at the first gap. LastFile2 is missing, so it is 1, although the
             // third name is stored in its place.
             EXPECT_EQ(last_files_count, 1);
             EXPECT_EQ(last_files[2], "/three");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.lines);
        // Everything a case may change is set again first, so no case sees the result of the one
        // before. init_options is not relied on for the sounds, hence the separate line for
        // sound[4].
        option.gsversion = GS_REVISION_DEFAULT;
        init_options();
        option.language = 363;
        sound[4].file = "beep";
        read_profile(ini(c.lines).c_str());
        c.check();
    }
}

// Three reads: a directory that is missing, one that exists with the setting off, and one that
// exists with it on. Only the last may change the current directory.
TEST_F(Settings, LastDirIsEnteredOnlyWhenItExists) {
    ScratchDir target;
    read_profile(ini("SaveLastDir=1\nLastDir=" + dir_.file("gone") + "\n").c_str());
    EXPECT_EQ(cwd(), saved_cwd_);
    read_profile(ini("SaveLastDir=0\nLastDir=" + target.path() + "\n").c_str());
    EXPECT_EQ(cwd(), saved_cwd_);
    read_profile(ini("SaveLastDir=1\nLastDir=" + target.path() + "\n").c_str());
    // Asks whether both names lead to the same directory; getcwd resolves symbolic links, so the
    // texts could differ.
    EXPECT_EQ(std::filesystem::equivalent(cwd(), target.path()), true);
}

// Takes the variables one at a time and unsets each before the next, so that it cannot decide the
// following path. The first two paths are only worked out; nothing is written there.
TEST_F(Settings, SettingsFileFollowsTheEnvironmentAndItsDirectoryIsCreated) {
    setenv("SYSTEM_INI", "/etc/pevola/system.ini", 1);
    settings_init_paths();
    EXPECT_EQ(szIniFile, "/etc/pevola/pevpm.ini");
    unsetenv("SYSTEM_INI");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    settings_init_paths();
    EXPECT_EQ(szIniFile, "/cfg/pevola/pevpm.ini");
    unsetenv("XDG_CONFIG_HOME");
    // HOME points into the scratch directory because this path is really written to below.
    setenv("HOME", dir_.path().c_str(), 1);
    settings_init_paths();
    EXPECT_EQ(szIniFile, dir_.path() + "/.config/pevola/pevpm.ini");

    // Neither .config nor pevola exists there yet, so the save has to create both levels before it
    // can create the file.
    ASSERT_EQ(write_profile(), 1);
    EXPECT_EQ(read_file(szIniFile).rfind("[Options]\nVersion=2.9\n", 0), 0u);
}

// A version of four or five digits ends in the patch digit with two minor digits before it: 10021
// is 10, 02 and 1, giving "10.02" and "10.02.1". One of three digits has no patch digit: 950 is 9
// and 50, and the directory gets a 0 added.
TEST(InterpreterLocations, VersionsNameTheirDirectoriesAndLibraries) {
    struct {
        int version;
        const char *text, *dir;
    } cases[] = {
        {10000, "10.00", "10.00.0"},
        {10021, "10.02", "10.02.1"},
        {9561, "9.56", "9.56.1"},
        {950, "9.50", "9.50.0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gs_version_text(c.version), c.text);
        EXPECT_EQ(gs_version_dir(c.version), c.dir);
    }
    // No fixture resets the globals here, so the test puts the version back itself.
    const int saved = option.gsversion;
    option.gsversion = 9561;
    EXPECT_EQ(default_gsdir(), "/usr/share/ghostscript/9.56.1");
    // The library name carries only the major version, 9 for 9561.
    EXPECT_EQ(default_gsdll(), "libgs.so.9");
    option.gsversion = saved;

    EXPECT_EQ(default_gsinclude_from_path("/opt/gs").rfind("/opt/gs/Resource/Init:/opt/gs/lib",
                                                           0),
              0u);
    EXPECT_NE(default_gsother().find("-sFONTPATH=\"/usr/share/fonts/type1\""),
              std::string::npos);
}

TEST_F(Settings, MenuChecksFollowTheOptions) {
    // Name and item disagree on purpose. The name is looked up without regard to case and decides,
    // so item 301 gives way to 309.
    std::strcpy(option.medianame, "a4");
    option.media = 301;
    option.unit = 192;
    option.auto_orientation = 0;
    option.orientation = 223;
    option.safer = 0;
    init_check_menu();
    EXPECT_EQ(option.media, 309);
    EXPECT_STREQ(option.medianame, "A4");  // the menu's spelling wins
    EXPECT_EQ(quiet_shell_checked(300, 309), 1);
    // The item that option.media named before the call must not be left checked.
    EXPECT_EQ(quiet_shell_checked(300, 301), 0);
    EXPECT_EQ(quiet_shell_checked(190, 192), 1);
    EXPECT_EQ(quiet_shell_checked(190, 191), 0);
    EXPECT_EQ(quiet_shell_checked(220, 223), 1);
    EXPECT_EQ(quiet_shell_checked(220, 226), 0);
    EXPECT_EQ(quiet_shell_checked(174, 180), 0);
    EXPECT_EQ(quiet_shell_checked(174, 179), 1);

    std::strcpy(option.medianame, "user defined");
    option.auto_orientation = 1;
    // Called a second time on the same menus, so it must also take away checks that no longer
    // hold: with automatic orientation on, 226 is checked and 223 is cleared, though
    // option.orientation is still 223.
    init_check_menu();
    EXPECT_EQ(option.media, 317);
    EXPECT_EQ(quiet_shell_checked(220, 226), 1);
    EXPECT_EQ(quiet_shell_checked(220, 223), 0);

    std::strcpy(option.medianame, "Unknown");
    init_check_menu();
    EXPECT_EQ(option.media, 317);  // no match keeps the item
}

TEST_F(Settings, ShippedPrinterListReplacesItsSections) {
    std::string list = dir_.file("printer.ini");
    // The list gathers the awkward cases: CRLF line ends, a line before any section, a comment, a
    // device with an empty value, a value in brackets that must not pass for a section header, and
    // a key without "=".
    write_file(list,
               "orphan=before any section\r\n"
               "[Devices]\r\n"
               "; shipped devices\r\n"
               "mswinpr2=\r\n"
               "ljet4=300x300,600x600\r\n"
               "\r\n"
               "[ljet4]\r\n"
               "dMaxBitmap=[Not defined]\r\n"
               "sNoValue\r\n");
    write_file(szIniFile,
               "[Options]\nSafer=1\n[ljet4]\nstale=1\n[Devices]\nold=1\n[Mine]\nk=v\n");
    EXPECT_EQ(printer_profiles_merge(list.c_str(), szIniFile.c_str()), 0);
    // Sections named in the list are replaced whole and move to the end, so stale=1 and old=1 are
    // gone, while [Options] and [Mine] stay. The device with the empty value and the line outside
    // a section are not carried over, and sNoValue gains its "=".
    EXPECT_EQ(read_file(szIniFile),
              "[Options]\nSafer=1\n\n[Mine]\nk=v\n\n"
              "[Devices]\nljet4=300x300,600x600\n\n"
              "[ljet4]\ndMaxBitmap=[Not defined]\nsNoValue=\n\n");
    EXPECT_TRUE(quiet_shell_boxes().empty());

    // A list that cannot be opened gives 1 and a single message. The checks before it showed that
    // no box had appeared by then.
    EXPECT_EQ(printer_profiles_merge(dir_.file("missing.ini").c_str(), szIniFile.c_str()), 1);
    ASSERT_EQ(quiet_shell_boxes().size(), 1u);
    EXPECT_EQ(quiet_shell_boxes()[0], "Can't open printer.ini");
    EXPECT_EQ(quiet_shell_sounds(), std::vector<int>{4});
}

namespace {
// Kept at namespace scope so that the lambdas installed as call-outs can count without capturing
// anything.
int command_line_posts, wizard_runs, language_checks;
}

TEST_F(Settings, StartUpCompletionChoosesBetweenCommandLineAndWizard) {
    settings_callouts.post_command_line = [] { command_line_posts++; };
    settings_callouts.config_wizard = [] { wizard_runs++; };
    settings_callouts.check_language = [] { language_checks++; };
    // An existing directory, so that the look-up of a temporary directory has nothing to replace
    // in this test.
    setenv("TEMP", dir_.path().c_str(), 1);

    // Clears the counters before each start, so the numbers checked afterwards belong to that one
    // call of pevola_changed.
    auto run = [](int configured) {
        command_line_posts = wizard_runs = language_checks = 0;
        option.configured = configured;
        EXPECT_EQ(pevola_changed(), 0);
    };

    run(1);
    EXPECT_EQ(command_line_posts, 1);
    EXPECT_EQ(wizard_runs, 0);

    // First start without a shipped settings file: the wizard.
    write_file(szIniFile, "[Options]\nVersion=2.9\nConfigured=0\nSafer=0\n");
    run(0);
    EXPECT_EQ(command_line_posts, 0);
    EXPECT_EQ(wizard_runs, 1);
    EXPECT_EQ(language_checks, 1);
    // Memory held the built-in 1, so the 0 shows that the settings file was read on the way to the
    // wizard.
    EXPECT_EQ(option.safer, 0);

    // A shipped, configured settings file: printer list merged, command line carried out.
    std::filesystem::create_directory(settings_callouts.shipped_dir);
    write_file(settings_callouts.shipped_dir + "/pevpm.ini",
               "[Options]\nVersion=2.9\nConfigured=1\n");
    write_file(settings_callouts.shipped_dir + "/printer.ini", "[Devices]\nepson=180\n");
    // The program still counts as not configured; it is Configured=1 in the shipped file that
    // leads to the command line in place of the wizard.
    run(0);
    EXPECT_EQ(command_line_posts, 1);
    EXPECT_EQ(wizard_runs, 0);
    EXPECT_NE(read_file(szIniFile).find("[Devices]\nepson=180\n"), std::string::npos);
}

TEST_F(Settings, MissingTempDirectoryFallsBackWithoutComplaint) {
    unsetenv("TEMP");
    // TMPDIR names a directory that does not exist, so it cannot stand in for the missing TEMP and
    // "/tmp" is what remains.
    setenv("TMPDIR", dir_.file("nowhere").c_str(), 1);
    option.configured = 1;
    pevola_changed();
    EXPECT_STREQ(std::getenv("TEMP"), "/tmp");
    EXPECT_TRUE(quiet_shell_boxes().empty());
    // Should it ever be said, it names the interpreter this program runs, not a vendor's
    // product of old.
    EXPECT_NE(std::string(load_string(854)).find("Pevola and Ghostscript will not be able"),
              std::string::npos);
}

TEST(RecentFiles, NewNamesGoFirstAndTheOldestDropsOut) {
    for (auto &l : last_files) l.clear();
    last_files_count = 0;
    // Five names for four places: each goes to the front, and "a", the first one in, falls off the
    // end.
    for (const char *n : {"a", "b", "c", "d", "e"}) update_last_files(n);
    EXPECT_EQ(last_files_count, 4);
    EXPECT_EQ(std::vector<std::string>(last_files, last_files + 4),
              (std::vector<std::string>{"e", "d", "c", "b"}));
    // A name already listed moves to the front and is not entered twice, so nothing drops out.
    update_last_files("c");
    EXPECT_EQ(std::vector<std::string>(last_files, last_files + 4),
              (std::vector<std::string>{"c", "e", "d", "b"}));
    // The argument is an index from 0: entry 3, "b", comes to the front and entries 0 to 2 each
    // move down by one.
    rotate_last_files(3);
    EXPECT_EQ(std::vector<std::string>(last_files, last_files + 4),
              (std::vector<std::string>{"b", "c", "e", "d"}));
}
