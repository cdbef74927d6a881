#include "platform/module.h"

#include <dlfcn.h>

void *pev_load_module(const std::string &path, std::string &err) {
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
