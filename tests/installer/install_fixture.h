// A scratch world for an installation: the installer's directory with the unzip module and
// a small viewer archive, a boot root with a CONFIG.SYS, a home for the settings and the
// desktop entry, and the destination. The installer state points at it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include "installer/setup.h"
#include "platform/paths.h"
#include "tests/installer/zip_fixture.h"
#include "tests/settings/scratch.h"

// A CONFIG.SYS as OS/2 writes it: CR LF line ends, no TEMP.
inline const char *old_config_sys() {
    return "LIBPATH=.;C:\\OS2\\DLL;\r\nSET PATH=C:\\OS2;C:\\OS2\\SYSTEM\r\nPROTSHELL=C:\\OS2\\PMSHELL.EXE\r\n";
}

class InstallWorld {
public:
    InstallWorld() {
        for (const char *d : {"src", "boot", "home", "work"})
            std::filesystem::create_directories(dir.file(d));
        std::filesystem::copy_file(pev_exe_dir() + "unzip2.so", dir.file("src/unzip2.so"));
        make_viewer_archive(dir.file("src/linux.zip"));
        write_file(dir.file("boot/CONFIG.SYS"), old_config_sys());
        setenv("HOME", dir.file("home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DESKTOP_DIR");
        unsetenv("SYSTEM_INI");
        setenv("PEVOLA_BOOT", dir.file("boot").c_str(), 1);
        back = std::filesystem::current_path();
        std::filesystem::current_path(dir.file("work"));
        init_setup("");
        sourcedir = dir.file("src") + "/";
        destdir = dir.file("dest");
        pevolabase = "pevola";
        setup_clearmess();
        setup_callouts = SETUP_CALLOUTS{};
        cancelling = 0;
        failed = 0;
    }
    ~InstallWorld() {
        std::filesystem::current_path(back);
        setup_callouts = SETUP_CALLOUTS{};
        cancelling = 0;
    }

    // The viewer's archive: a program, a module, the sample.
    static void make_viewer_archive(const std::string &path) {
        make_zip(path, {
            {"bin/", "", ZipMember::DIRECTORY, 0755},
            {"bin/pevpm", "#!/bin/sh\nexit 0\n", ZipMember::FILE, 0755},
            {"bin/pevpmde.so", "module", ZipMember::FILE, 0644},
            {"share/pevola/samples/welcome.ps", "%!PS-Adobe-3.0\n%%EOF\n"},
        });
    }

    std::string pevola() const { return dir.file("dest/pevola"); }
    std::string config() const { return dir.file("boot/CONFIG.SYS"); }
    std::string settings() const { return dir.file("home/.config/pevola/pevpm.ini"); }
    std::string desktop_entry() const {
        return dir.file("home/.local/share/applications/pevola.desktop");
    }

    ScratchDir dir;
    std::filesystem::path back;
};
