#include "platform/module.h"

#include <dlfcn.h>

// Under the leak checker a freed library stays mapped: what it (or a library it brought in,
// such as fontconfig) keeps until exit is then reported under its own name, which the
// suppressions match, instead of as an anonymous address.
#ifdef PEVOLA_KEEP_MODULES_MAPPED
constexpr int kKeepMapped = RTLD_NODELETE;
#else
constexpr int kKeepMapped = 0;
#endif

void *pev_load_module(const std::string &path, std::string &err) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | kKeepMapped);
    if (!h) {
        const char *e = dlerror();
        err = e ? e : "unknown error";
    }
    return h;
}

void *pev_module_proc(void *module, const char *name) {
    if (!module) return nullptr;
    return dlsym(module, name);
}

int pev_free_module(void *module) {
    if (!module) return 0;
    return dlclose(module);
}
