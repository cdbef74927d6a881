// The install steps without windows: the whole installation into a scratch world, its
// failures (missing, damaged and hostile archives, a missing unzip module, Cancel), the
// CONFIG.SYS update, the settings, the versions and the destination's forms.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "installer/setup.h"
#include "tests/installer/install_fixture.h"

namespace {

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(InstallSteps, AFullInstallationUnpacksRecordsAndConfigures) {
    InstallWorld w;
    std::filesystem::create_directories(w.dir.file("home/Desktop"));
    ASSERT_EQ(do_install(), 0) << error_message << "\n" << setup_log_text();

    EXPECT_EQ(read_file(w.pevola() + "/bin/pevpm"), "#!/bin/sh\nexit 0\n");
    EXPECT_TRUE(exists(w.pevola() + "/share/pevola/samples/welcome.ps"));
    EXPECT_FALSE(exists(w.pevola() + "/unzip2.so")) << "the module's copy is deleted";
    EXPECT_EQ(read_file(w.pevola() + "/linux.log"),
              w.pevola() + "/bin/pevpm\n" + w.pevola() + "/bin/pevpmde.so\n" + w.pevola() +
                  "/share/pevola/samples/welcome.ps\n");

    EXPECT_EQ(read_file(w.config()),
              std::string(old_config_sys()) + "SET TEMP=" + w.dir.file("boot") + "/\r\n");
    EXPECT_EQ(config_backup, w.dir.file("boot/config.000"));
    EXPECT_EQ(read_file(w.dir.file("boot/config.000")), old_config_sys());

    const std::string exec = "Exec=\"" + w.pevola() + "/bin/pevpm\" %f\n";
    EXPECT_TRUE(contains(read_file(w.desktop_entry()), exec)) << read_file(w.desktop_entry());
    EXPECT_TRUE(contains(read_file(w.dir.file("home/Desktop/pevola.desktop")), exec));
    EXPECT_EQ(object_created, 1);
    EXPECT_EQ(read_file(w.settings()),
              "[Options]\nConfigured=0\nGSversion=" + std::to_string(gs_revision(gsver)) + "\n\n");
    struct stat st;
    ASSERT_EQ(stat(w.dir.file("home/.config/pevola").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the settings directory is private";

    const std::string log = setup_log_text();
    for (const std::string &line :
         {"Destination " + w.dir.file("dest") + "\n", std::string("Installing Pevola: true\n"),
          std::string("Installing Ghostscript: false\n"), std::string("Unzip version 1.00\n"),
          "Unzipping " + w.dir.file("src/linux.zip") + "\n"})
        EXPECT_TRUE(contains(log, line)) << line << "in\n" << log;
    EXPECT_EQ(std::filesystem::current_path(), w.dir.file("work"));
}

TEST(InstallSteps, AGhostscriptArchiveBesideTheInstallerIsFoundAndUnpacked) {
    InstallWorld w;
    struct Case {
        std::vector<std::string> archives;
        int version;
        int installs;
    } cases[] = {
        {{}, 0, 0},
        {{"gs956linux.zip"}, 956, 1},
        {{"gs1000linux.zip", "gs956linux.zip"}, 956, 1},
        {{"gs1000linux.zip", "gs949linux.zip", "gs1100linux.zip"}, 1000, 1},
    };
    for (const Case &c : cases) {
        ScratchDir src;
        for (const std::string &a : c.archives) write_file(src.file(a), "");
        sourcedir = src.path() + "/";
        install_gs = 1;
        find_gszip();
        SCOPED_TRACE(c.archives.empty() ? "none" : c.archives.front());
        EXPECT_EQ(install_gs, c.installs);
        if (c.version) {
            EXPECT_EQ(gsver, c.version);
        } else {
            // Without one, the system's Ghostscript is the one the viewer is set up for.
            EXPECT_EQ(gs_revision(gsver), system_gs ? system_gs : 10000);
        }
    }

    sourcedir = w.dir.file("src") + "/";
    make_zip(w.dir.file("src/gs1000linux.zip"),
             {{"gs10.0/lib/gs_init.ps", "% init\n"}, {"gs10.0/bin/gs", "binary", ZipMember::FILE, 0755}});
    install_gs = 1;
    find_gszip();
    ASSERT_EQ(gsver, 1000);
    ASSERT_EQ(do_install(), 0) << error_message << "\n" << setup_log_text();
    EXPECT_EQ(gs_basedir, "gs10.0");
    EXPECT_EQ(gs_zipprefix, "gs1000");
    EXPECT_EQ(read_file(w.dir.file("dest/gs10.0/lib/gs_init.ps")), "% init\n");
    const std::string log = read_file(w.pevola() + "/linux.log");
    EXPECT_TRUE(contains(log, w.dir.file("dest") + "/gs10.0/lib/gs_init.ps\n")) << log;
    EXPECT_TRUE(contains(log, w.pevola() + "/bin/pevpm\n")) << log;
    EXPECT_TRUE(contains(setup_log_text(), "Installing Ghostscript: true\n"));
}

TEST(InstallSteps, NeitherComponentStillUpdatesTheSystemAndTheSettings) {
    InstallWorld w;
    install_pevola = install_gs = 0;
    ASSERT_EQ(do_install(), 0) << error_message;
    EXPECT_FALSE(exists(w.pevola() + "/bin"));
    EXPECT_FALSE(contains(setup_log_text(), "Unzipping"));
    EXPECT_TRUE(exists(w.dir.file("boot/config.000")));
    EXPECT_TRUE(exists(w.desktop_entry()));
    EXPECT_TRUE(exists(w.settings()));
}

// What every failure before the system is touched leaves: the unpacked files stay, the
// module's copy goes, CONFIG.SYS, the desktop and the settings are as they were.
void expect_system_untouched(const InstallWorld &w) {
    EXPECT_EQ(read_file(w.config()), old_config_sys());
    EXPECT_FALSE(exists(w.dir.file("boot/config.000")));
    EXPECT_FALSE(exists(w.pevola() + "/unzip2.so"));
    EXPECT_FALSE(exists(w.settings()));
    EXPECT_FALSE(exists(w.desktop_entry()));
    EXPECT_EQ(std::filesystem::current_path(), w.dir.file("work"));
}

TEST(InstallSteps, AMissingArchiveFailsUnlessTheUserPointsToAnother) {
    {
        InstallWorld w;
        std::filesystem::remove(w.dir.file("src/linux.zip"));
        EXPECT_EQ(do_install(), 1);
        EXPECT_EQ(error_message, "Zip file not found");
        expect_system_untouched(w);
    }
    InstallWorld w;
    std::filesystem::create_directories(w.dir.file("disk"));
    std::filesystem::rename(w.dir.file("src/linux.zip"), w.dir.file("disk/linux.zip"));
    static std::vector<std::string> asked;
    static std::string other;
    asked.clear();
    other = w.dir.file("disk/linux.zip");
    setup_callouts.missing_archive = [](std::string &path) {
        asked.push_back(path);
        path = other;
        return 1;
    };
    ASSERT_EQ(do_install(), 0) << error_message;
    EXPECT_EQ(asked, std::vector<std::string>{w.dir.file("src/linux.zip")});
    EXPECT_TRUE(exists(w.pevola() + "/bin/pevpm"));
}

TEST(InstallSteps, ADamagedOrHostileArchiveFailsBeforeTheSystemIsTouched) {
    struct Case {
        const char *what;
        void (*spoil)(const InstallWorld &w);
        const char *said;
    } cases[] = {
        {"cut short",
         [](const InstallWorld &w) { truncate_file(w.dir.file("src/linux.zip"), 100); },
         "cannot open"},
        {"a member spoilt",
         [](const InstallWorld &w) {
             make_zip(w.dir.file("src/linux.zip"),
                      {{"bin/pevpm", "program"},
                       {"share/big", "start-" + std::string(3000, 'q') + "-end", ZipMember::FILE,
                        0644, true}});
             damage_member(w.dir.file("src/linux.zip"), "start-" + std::string(3000, 'q'));
         },
         "share/big"},
        {"hostile names",
         [](const InstallWorld &w) {
             make_zip(w.dir.file("src/linux.zip"),
                      {{"bin/pevpm", "program"},
                       {"../../boot/CONFIG.SYS", "SET EVIL=1\r\n"},
                       {"bin/home", "../../../home", ZipMember::LINK, 0777}});
         },
         "refusing: ../../boot/CONFIG.SYS"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstallWorld w;
        c.spoil(w);
        EXPECT_NE(do_install(), 0);
        EXPECT_EQ(error_message, "Can't unpack " + w.dir.file("src/linux.zip"));
        EXPECT_TRUE(contains(setup_log_text(), c.said)) << setup_log_text();
        expect_system_untouched(w);
        EXPECT_FALSE(exists(w.pevola() + "/bin/home"));
    }
}

bool is_link(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Links in the destination, made before the installation, are never written through: the
// viewer's directory itself, the install log, the unzip module's copy, a directory of the
// archive. Where the link is in the place of a file the installer writes, the file replaces
// it; where it stands for a directory, the installation fails and nothing lands outside.
TEST(InstallSteps, TheInstallationNeverWritesThroughALinkInTheDestination) {
    struct Case {
        const char *link;  // under dest/
        bool to_directory;
        bool succeeds;
        const char *said;
    } cases[] = {
        {"pevola", true, false, "is a symbolic link"},
        {"pevola/linux.log", false, true, ""},
        {"pevola/unzip2.so", false, true, ""},
        {"pevola/bin", true, false, "refusing: bin/pevpm"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.link);
        InstallWorld w;
        std::filesystem::create_directories(w.dir.file("outside"));
        write_file(w.dir.file("outside/victim"), "victim");
        std::filesystem::create_directories(w.dir.file("dest/pevola"));
        if (std::string(c.link) == "pevola") std::filesystem::remove(w.dir.file("dest/pevola"));
        std::filesystem::create_symlink(w.dir.file(c.to_directory ? "outside" : "outside/victim"),
                                        w.dir.file("dest/" + std::string(c.link)));
        const int rc = do_install();
        EXPECT_EQ(rc == 0, c.succeeds) << error_message << "\n" << setup_log_text();
        EXPECT_TRUE(contains(error_message + setup_log_text(), c.said))
            << error_message << "\n" << setup_log_text();
        EXPECT_EQ(dir_entries(w.dir.file("outside")), std::vector<std::string>{"victim"});
        EXPECT_EQ(read_file(w.dir.file("outside/victim")), "victim");
        EXPECT_EQ(dir_entries(w.dir.path()),
                  (std::vector<std::string>{"boot", "dest", "home", "outside", "src", "work"}));
        if (c.succeeds) {
            EXPECT_FALSE(is_link(w.pevola() + "/linux.log"));
            EXPECT_TRUE(contains(read_file(w.pevola() + "/linux.log"), w.pevola() + "/bin/pevpm\n"));
            EXPECT_FALSE(exists(w.pevola() + "/unzip2.so"));
            EXPECT_FALSE(is_link(w.pevola() + "/unzip2.so"));
        } else {
            EXPECT_EQ(read_file(w.config()), old_config_sys()) << "the system is not touched";
            EXPECT_FALSE(exists(w.settings()));
        }
    }
}

// Two installations: the first leaves a harmless link "b" to its own directory, the second
// brings a link that stays inside by its name alone ("x" to "b/b/../.."), the third a member
// through it. The second is refused, and nothing ever lands outside the viewer's directory.
TEST(InstallSteps, ALinkLeftByOneInstallationIsNeverFollowedByTheNext) {
    InstallWorld w;
    const std::string zip = w.dir.file("src/linux.zip");
    make_zip(zip, {{"bin/pevpm", "program", ZipMember::FILE, 0755}, {"b", ".", ZipMember::LINK, 0777}});
    ASSERT_EQ(do_install(), 0) << error_message << "\n" << setup_log_text();
    make_zip(zip, {{"bin/pevpm", "program", ZipMember::FILE, 0755},
                   {"x", "b/b/../..", ZipMember::LINK, 0777}});
    EXPECT_NE(do_install(), 0);
    EXPECT_TRUE(contains(setup_log_text(), "refusing: x  (")) << setup_log_text();
    make_zip(zip, {{"bin/pevpm", "program", ZipMember::FILE, 0755}, {"x/evil.txt", "evil"}});
    do_install();
    EXPECT_FALSE(exists(w.dir.file("evil.txt")));
    EXPECT_FALSE(exists(w.dir.file("dest/evil.txt")));
    EXPECT_EQ(dir_entries(w.dir.path()), (std::vector<std::string>{"boot", "dest", "home", "src", "work"}));
    EXPECT_EQ(dir_entries(w.dir.file("dest")), std::vector<std::string>{"pevola"});
}

// An installation killed in the middle of a file (here by the file size limit, as a full
// disk or a kill would stop it) leaves no partial file, and its install log already names
// every file that landed.
TEST(InstallSteps, AKilledInstallationLeavesItsLogCurrentAndNoPartialFile) {
    InstallWorld w;
    std::vector<ZipMember> members;
    for (int i = 0; i < 25; i++)
        members.push_back({"share/file" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
    // Large enough for the copy of the unzip module, too small for the big member.
    const rlim_t limit = std::filesystem::file_size(w.dir.file("src/unzip2.so")) + (1 << 20);
    members.push_back({"big/data", std::string(limit + (1 << 20), '\0')});
    members.push_back({"zlast.txt", "never reached"});
    make_zip(w.dir.file("src/linux.zip"), members);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit size{limit, limit}, core{0, 0};
        setrlimit(RLIMIT_FSIZE, &size);
        setrlimit(RLIMIT_CORE, &core);
        signal(SIGXFSZ, SIG_DFL);
        do_install();
        _exit(0);
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the installation neither ended nor was stopped";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    std::vector<std::string> landed;
    for (const std::string &f : tree(w.pevola())) {
        EXPECT_NE(std::filesystem::path(f).filename().string()[0], '.')
            << "a hidden file was left: " << f;
        if (std::filesystem::is_regular_file(w.pevola() + "/" + f) && f != "linux.log" &&
            f != "unzip2.so")
            landed.push_back(w.pevola() + "/" + f);
    }
    EXPECT_FALSE(exists(w.pevola() + "/big/data"));
    EXPECT_EQ(landed.size(), 25u);
    std::string listed;
    for (const std::string &f : landed) listed += f + "\n";
    std::string log = read_file(w.pevola() + "/linux.log");
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        const size_t end_of_line = log.find('\n', at);
        lines.push_back(log.substr(at, end_of_line - at));
        at = end_of_line == std::string::npos ? log.size() : end_of_line + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string sorted;
    for (const std::string &l : lines) sorted += l + "\n";
    EXPECT_EQ(sorted, listed);
}

TEST(InstallSteps, CancelDuringExtractionFinishesTheArchiveThenFails) {
    InstallWorld w;
    setup_callouts.pump = [] { cancelling = 1; };
    EXPECT_EQ(do_install(), -1);
    EXPECT_EQ(error_message, "Unzip cancelled");
    EXPECT_TRUE(exists(w.pevola() + "/share/pevola/samples/welcome.ps"))
        << "the archive in hand is finished";
    expect_system_untouched(w);
}

TEST(InstallSteps, AMissingUnzipModuleFailsTheInstallation) {
    InstallWorld w;
    std::filesystem::remove(w.dir.file("src/unzip2.so"));
    EXPECT_EQ(do_install(), 1);
    EXPECT_EQ(error_message, "Can't open " + w.dir.file("src/unzip2.so") + " for reading");
    expect_system_untouched(w);
    write_file(w.dir.file("src/unzip2.so"), "not a module");
    EXPECT_EQ(do_install(), 1);
    EXPECT_EQ(error_message, "Can't load " + w.pevola() + "/unzip2.so");
    expect_system_untouched(w);
}

TEST(InstallSteps, ConfigSysGetsTempOnceWithTheBackupItAsksFor) {
    const std::string temp_line = "SET TEMP=";
    struct Case {
        const char *what;
        std::string before;
        std::vector<std::string> backups_there;
        int keep_backup;
        bool changes;
        std::string added;        // appended to `before` when it changes
        std::string backup_name;  // the backup made, "" for none
    } cases[] = {
        {"TEMP missing", old_config_sys(), {}, 1, true, "\r\n", "config.000"},
        {"TEMP set in lower case", "libpath=.\nset temp=c:\\tmp\n", {}, 1, false, "", ""},
        {"only EMX paths would change", "LIBPATH=.;C:\\OS2\\DLL\nSET PATH=C:\\OS2\nSET TEMP=C:\\\n",
         {}, 1, false, "", ""},
        {"two backups there", "REM\n", {"config.000", "config.001"}, 1, true, "\n", "config.002"},
        {"no backup wanted", "REM\n", {}, 0, true, "\n", ""},
        {"last line without its end", "REM first\nREM last", {}, 1, true, "\n", "config.000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InstallWorld w;
        write_file(w.config(), c.before);
        chmod(w.config().c_str(), 0640);
        for (const std::string &b : c.backups_there) write_file(w.dir.file("boot/" + b), b);
        install_autoexecbak = c.keep_backup;
        struct stat before;
        stat(w.config().c_str(), &before);
        config_backup.clear();
        ASSERT_EQ(update_config(), 0) << error_message;

        const std::string root = w.dir.file("boot") + "/";
        std::string expected = c.before;
        if (c.changes) {
            if (!expected.empty() && expected.back() != '\n') expected += c.added;
            expected += temp_line + root + c.added;
        }
        EXPECT_EQ(read_file(w.config()), expected);
        struct stat after;
        stat(w.config().c_str(), &after);
        EXPECT_EQ(after.st_mode & 0777, 0640u) << "the file keeps its rights";
        if (!c.changes) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "left untouched";
        }
        EXPECT_EQ(config_backup, c.backup_name.empty() ? "" : w.dir.file("boot/" + c.backup_name));
        if (!c.backup_name.empty()) {
            EXPECT_EQ(read_file(w.dir.file("boot/" + c.backup_name)), c.before);
        }
        std::vector<std::string> files = dir_entries(w.dir.file("boot"));
        std::vector<std::string> wanted{"CONFIG.SYS"};
        for (const std::string &b : c.backups_there) wanted.push_back(b);
        if (!c.backup_name.empty()) wanted.push_back(c.backup_name);
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(files, wanted) << "no temporary file is left";
    }

    InstallWorld w;
    std::filesystem::remove(w.config());
    EXPECT_EQ(update_config(), 0) << "a boot root without CONFIG.SYS has nothing to update";
    EXPECT_EQ(dir_entries(w.dir.file("boot")), std::vector<std::string>{});
    write_file(w.dir.file("boot/config.sys"), "REM\n");
    EXPECT_EQ(update_config(), 0);
    EXPECT_EQ(read_file(w.dir.file("boot/config.sys")), "REM\nSET TEMP=" + w.dir.file("boot") + "/\n");
}

TEST(InstallSteps, TheSettingsKeepEverythingButTheTwoKeysOfTheInstaller) {
    InstallWorld w;
    std::filesystem::create_directories(w.dir.file("home/.config/pevola"));
    write_file(w.settings(),
               "[Options]\nConfigured=1\nGSversion=9561\nMedia=Letter\nLastFile1=/doc/a.ps\n\n"
               "[Measure]\nUnit=mm\n");
    gsver = 1000;
    ASSERT_EQ(update_ini(w.settings()), 0) << error_message;
    const std::string after = read_file(w.settings());
    EXPECT_TRUE(contains(after, "Configured=0\n")) << after;
    EXPECT_TRUE(contains(after, "GSversion=" + std::to_string(gs_revision(1000)) + "\n")) << after;
    for (const char *kept : {"Media=Letter\n", "LastFile1=/doc/a.ps\n", "[Measure]\nUnit=mm\n"})
        EXPECT_TRUE(contains(after, kept)) << kept << " in\n" << after;

    // The viewer's rule for the place: $SYSTEM_INI's directory before the home's.
    setenv("SYSTEM_INI", w.dir.file("system/os2.ini").c_str(), 1);
    install_pevola = install_gs = install_autoexec = install_group = 0;
    ASSERT_EQ(do_install(), 0) << error_message;
    EXPECT_TRUE(contains(read_file(w.dir.file("system/pevpm.ini")), "Configured=0\n"));
    unsetenv("SYSTEM_INI");
}

TEST(InstallSteps, VersionsFieldsAndNames) {
    struct Parse {
        const char *text;
        int step;
        int version;
        bool valid;
    } parses[] = {
        {"10.00", 0, 1000, true}, {"9.56", 0, 956, true},   {"9.5", 0, 950, true},
        {"10.0", 0, 1000, true},  {"10.99", 1, 1099, true}, {"9.50", -1, 950, true},
        {"9.99", 1, 1000, true},  {"5.50", 0, 950, false},  {"11.00", 0, 1099, false},
        {"abc", 0, 1000, false},  {"", 0, 1000, false},     {"9.560", 0, 1000, false},
        {"9,56", 0, 1000, false}, {".56", 0, 1000, false},
    };
    for (const Parse &p : parses) {
        EXPECT_EQ(parse_gsver(p.text, p.step), p.version) << p.text << " " << p.step;
        int v = 0;
        EXPECT_EQ(gsver_valid(p.text, &v), p.valid) << p.text;
    }
    struct Names {
        int version;
        const char *basedir, *prefix, *text;
        int revision;
    } names[] = {
        {1000, "gs10.0", "gs1000", "10.00", 10000},
        {1005, "gs10.05", "gs1005", "10.05", 10050},
        {956, "gs9.56", "gs956", "9.56", 956},
    };
    const int system = system_gs;
    system_gs = 0;
    for (const Names &n : names) {
        gsver = n.version;
        install_init();
        EXPECT_EQ(gs_basedir, n.basedir);
        EXPECT_EQ(gs_zipprefix, n.prefix);
        EXPECT_EQ(setup_version_text(n.version), n.text);
        EXPECT_EQ(gs_revision(n.version), n.revision);
    }
    system_gs = 9561;  // the system's patch level goes with its own version
    EXPECT_EQ(gs_revision(956), 9561);
    system_gs = system;
}

TEST(InstallSteps, DestinationsAndDirectories) {
    InstallWorld w;
    workdir = w.dir.file("work");
    struct Case {
        std::string typed, absolute;
    } cases[] = {
        {"tools", w.dir.file("work/tools")},
        {"~/tools/", w.dir.file("home/tools")},
        {"/opt/x/", "/opt/x"},
        {"/", "/"},
    };
    for (const Case &c : cases) EXPECT_EQ(absolute_path(c.typed), c.absolute) << c.typed;

    EXPECT_EQ(mkdirall(w.dir.file("a/b/c")), 0);
    EXPECT_TRUE(std::filesystem::is_directory(w.dir.file("a/b/c")));
    EXPECT_EQ(mkdirall(w.dir.file("a/b/c")), 0) << "already there";
    write_file(w.dir.file("a/file"), "");
    EXPECT_EQ(mkdirall(w.dir.file("a/file/d")), -1);
    EXPECT_EQ(mkdirall("relative/dir"), -1);
    EXPECT_EQ(mkdirall(""), -1);

    // A destination on the command line makes the run a batch run; a relative one counts
    // from where the installer was started.
    init_setup("tools");
    EXPECT_EQ(batch, 1);
    EXPECT_EQ(destdir, w.dir.file("work/tools"));
    EXPECT_EQ(bootdrive, w.dir.file("boot"));
    unsetenv("PEVOLA_BOOT");
    init_setup("");
    EXPECT_EQ(batch, 0);
    EXPECT_EQ(bootdrive, "/");
    if (geteuid() == 0) {
        EXPECT_EQ(destdir, "/opt/pevola-tools");
    } else {
        EXPECT_EQ(destdir, w.dir.file("home/.local/share/pevola-tools"));
        setenv("XDG_DATA_HOME", w.dir.file("data").c_str(), 1);
        EXPECT_EQ(default_destdir(), w.dir.file("data/pevola-tools"));
    }
}

TEST(InstallSteps, TheProgressLogKeepsItsNewestTextWithinItsSize) {
    setup_clearmess();
    std::string last;
    for (int i = 0; i < 400; i++) {
        last = "line " + std::to_string(i) + std::string(60, '.') + "\n";
        setup_addmess(last.c_str());
    }
    const std::string log = setup_log_text();
    EXPECT_LE(log.size(), 16382u);
    EXPECT_GT(log.size(), 16382u - 1024u - 100u);
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    setup_addmess(std::string(1024, 'x').c_str());
    EXPECT_EQ(setup_log_text(), log) << "a message of 1024 bytes or more is dropped whole";
    // A cut never leaves half a character in front.
    setup_clearmess();
    for (int i = 0; i < 400; i++) setup_addmess("\u00e4\u00f6\u00fc\u00e9\u00e8 umlauts and accents\n");
    EXPECT_NE(static_cast<unsigned char>(setup_log_text()[0]) & 0xc0, 0x80);
    setup_clearmess();
}
