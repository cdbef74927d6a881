/*
 * Loads the zlib shared library at run time and binds its gzopen, gzread and gzclose to global
 * function pointers. load_zlib has to return 1 before a caller goes through the pointers. The
 * library handle doubles as the loaded flag, so handle and pointers are set together and cleared
 * together by unload_zlib.
 */
#include <string>

#include "docmodel/psfile.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "resources/strings.h"

void *zlib_hinstance;
PFN_gzopen zlib_gzopen;
PFN_gzread zlib_gzread;
PFN_gzclose zlib_gzclose;
std::string zlib_library = "libz.so.1";

static bool bind_zlib(const std::string &path) {
    std::string err;
    zlib_hinstance = pev_load_module(path, err);
    if (!zlib_hinstance) return false;
    zlib_gzopen = reinterpret_cast<PFN_gzopen>(pev_module_proc(zlib_hinstance, "gzopen"));
    zlib_gzread = reinterpret_cast<PFN_gzread>(pev_module_proc(zlib_hinstance, "gzread"));
    zlib_gzclose = reinterpret_cast<PFN_gzclose>(pev_module_proc(zlib_hinstance, "gzclose"));
    // A library lacking one of the three functions is unloaded again, which leaves the handle
    // null, so load_zlib can go on to its next candidate.
    if (zlib_gzopen && zlib_gzread && zlib_gzclose) return true;
    unload_zlib();
    return false;
}

int load_zlib() {
    if (zlib_hinstance) return 1;
    // A copy beside the program wins over the system's.
    if (zlib_library.find('/') == std::string::npos && bind_zlib(pev_exe_dir() + zlib_library))
        return 1;
    if (bind_zlib(zlib_library)) return 1;
    if (message_box(load_string(845), MB_OKCANCEL) == MBID_OK) set_help_topic(719);
    return 0;
}

void unload_zlib() {
    if (zlib_hinstance) pev_free_module(zlib_hinstance);
    zlib_hinstance = nullptr;
    zlib_gzopen = nullptr;
    zlib_gzread = nullptr;
    zlib_gzclose = nullptr;
}
