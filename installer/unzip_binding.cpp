// The binding of the unzip module: loaded at run time, called once per archive, its
// messages handed on to the logs while the windows stay alive.
#include "installer/setup.h"
#include "installer/setup_internal.h"
#include "installer/unzip2/unzip2.h"
#include "platform/module.h"

namespace {

void *unzip_hinstance = nullptr;
UZP_ALTMAIN *UnzipAltMain = nullptr;
UZP_VERSIONFN *UnzipVersion = nullptr;
UZP_INIT unzip_init{};

int MessagePrnt(void *, unsigned char *text, unsigned long length, int) {
    zip_message(reinterpret_cast<const char *>(text), int(length));
    // Extraction runs on the window thread: Cancel and the log must still be heard.
    if (setup_callouts.pump) setup_callouts.pump();
    return int(length);
}

}  // namespace

int load_unzip(const std::string &path) {
    if (unzip_hinstance) return 0;
    std::string err;
    void *h = pev_load_module(path, err);
    if (h) {
        UnzipAltMain = reinterpret_cast<UZP_ALTMAIN *>(pev_module_proc(h, "UzpAltMain"));
        UnzipVersion = reinterpret_cast<UZP_VERSIONFN *>(pev_module_proc(h, "UzpVersion"));
        if (!UnzipAltMain || !UnzipVersion) err = "UzpAltMain or UzpVersion missing";
    }
    const UZP_VERSION *v = h && UnzipAltMain && UnzipVersion ? UnzipVersion() : nullptr;
    if (!v) {
        if (h) pev_free_module(h);
        UnzipAltMain = nullptr;
        UnzipVersion = nullptr;
        setup_addmess((message_text(879, path) + "\n").c_str());
        if (!err.empty()) setup_addmess((err + "\n").c_str());
        return 1;
    }
    unzip_hinstance = h;
    setup_addmess(string_printf("Unzip version %d.%d%d\n", v->major, v->minor, v->patchlevel)
                      .c_str());
    unzip_init = UZP_INIT{sizeof(UZP_INIT), MessagePrnt, nullptr, nullptr};
    return 0;
}

void free_unzip() {
    if (unzip_hinstance) pev_free_module(unzip_hinstance);
    unzip_hinstance = nullptr;
    UnzipAltMain = nullptr;
    UnzipVersion = nullptr;
}

int unzip(const std::string &archive) {
    if (!UnzipAltMain) return UZP_BADARGS;
    std::string name = unzip_module, overwrite = "-o", path = archive;
    char *argv[] = {name.data(), overwrite.data(), path.data(), nullptr};
    const int rc = UnzipAltMain(3, argv, &unzip_init);
    setup_addmess("\n");
    return rc;
}
