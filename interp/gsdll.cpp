// The GSDLL_* contract over libgs's gsapi_* functions, and the display device's callbacks.
#include "interp/gsdll.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include <ghostscript/gdevdsp.h>
#include <ghostscript/iapi.h>
#include <ghostscript/ierrors.h>

#include "platform/msglog.h"
#include "platform/module.h"
#include "platform/cnum.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "interp/display.h"

namespace {

// The gsapi functions the contract is built on.
struct Api {
    PFN_gsapi_revision revision;
    PFN_gsapi_new_instance new_instance;
    PFN_gsapi_delete_instance delete_instance;
    PFN_gsapi_set_arg_encoding set_arg_encoding;
    PFN_gsapi_set_stdio set_stdio;
    PFN_gsapi_set_poll set_poll;
    int (*register_callout)(void *, gs_callout, void *);
    void (*deregister_callout)(void *, gs_callout, void *);
    PFN_gsapi_init_with_args init_with_args;
    PFN_gsapi_run_string_begin run_string_begin;
    PFN_gsapi_run_string_continue run_string_continue;
    PFN_gsapi_run_string_end run_string_end;
    PFN_gsapi_exit exit;
    PFN_gsapi_add_control_path add_control_path;
};

Api api;
void *instance = nullptr;
GSDLL_CALLBACK user_callback = nullptr;
std::vector<std::string> read_paths;

// The display device's bitmap. The block from memalloc reserves room in front of the pixel
// rows for the largest header and palette, so the header can be written to end exactly where
// the rows begin and readers see one contiguous device-independent bitmap.
constexpr size_t HEADER_ROOM = 64 + sizeof(PEV_BITMAPINFO) + 256 * 4;
std::recursive_mutex device_lock;
bool resizing = false;          // device_lock held from presize until size (or close)
unsigned char *header = nullptr; // start of the header, or null when no bitmap
int bitmap_depth = 0;
// On 64-bit systems the device pads its rows to 8 bytes at least. When that differs from
// the 4-byte padding of the bitmap block, the block is a separate copy of the rows, brought
// up to date whenever the device lock is taken and before each sync and page.
unsigned char *shadow = nullptr;     // the copy (header, palette, rows), or null
const unsigned char *device_rows = nullptr;
size_t device_raster = 0, shadow_stride = 0;
int shadow_height = 0;

void drop_shadow() {
    free(shadow);
    shadow = nullptr;
    device_rows = nullptr;
}

void refresh_shadow() {
    if (!shadow || !header || !device_rows) return;
    unsigned char *rows = header + sizeof(PEV_BITMAPINFO) +
                          (size_t)((PEV_BITMAPINFO *)header)->colors * 4;
    size_t n = device_raster < shadow_stride ? device_raster : shadow_stride;
    for (int y = 0; y < shadow_height; y++)
        memcpy(rows + shadow_stride * y, device_rows + device_raster * y, n);
}

int native_palette(int depth, unsigned char *pal) {
    // The display device's own colour maps for its native formats.
    auto put = [&](int i, int r, int g, int b) {
        pal[i * 4] = (unsigned char)b;
        pal[i * 4 + 1] = (unsigned char)g;
        pal[i * 4 + 2] = (unsigned char)r;
        pal[i * 4 + 3] = 0;
    };
    if (depth == 1) {
        put(0, 255, 255, 255);
        put(1, 0, 0, 0);
        return 2;
    }
    if (depth == 4) {
        // The PC 16-colour map: bit 0 blue, 1 green, 2 red, 3 bright.
        for (int i = 0; i < 16; i++) {
            int one = (i & 8) ? 255 : 128;
            if (i == 7) {
                put(i, 192, 192, 192);
            } else if (i == 8) {
                put(i, 128, 128, 128);
            } else {
                put(i, (i & 4) ? one : 0, (i & 2) ? one : 0, (i & 1) ? one : 0);
            }
        }
        return 16;
    }
    if (depth == 8) {
        // 64 colours of two bits per component (00RRGGBB), then 32 greys; the rest unused.
        for (int i = 0; i < 256; i++) put(i, 0, 0, 0);
        for (int i = 0; i < 64; i++)
            put(i, ((i >> 4) & 3) * 85, ((i >> 2) & 3) * 85, (i & 3) * 85);
        for (int i = 0; i < 32; i++) {
            int v = (i * 255) / 31;
            put(64 + i, v, v, v);
        }
        return 256;
    }
    return 0;
}

int depth_of_format(unsigned int format) {
    switch (format & DISPLAY_DEPTH_MASK) {
    case DISPLAY_DEPTH_1: return 1;
    case DISPLAY_DEPTH_4: return 4;
    case DISPLAY_DEPTH_8: return (format & DISPLAY_COLORS_MASK) == DISPLAY_COLORS_RGB ? 24 : 8;
    default: return 0;
    }
}

// --- display device callbacks ----------------------------------------------------------------

int dsp_open(void *, void *device) {
    return user_callback ? user_callback(GSDLL_DEVICE, (char *)device, 1) : 0;
}

int dsp_preclose(void *, void *) { return 0; }

int dsp_close(void *, void *device) {
    {
        std::lock_guard<std::recursive_mutex> lk(device_lock);
        if (resizing) {
            resizing = false;
            device_lock.unlock();
        }
        header = nullptr;
        bitmap_depth = 0;
        drop_shadow();
    }
    return user_callback ? user_callback(GSDLL_DEVICE, (char *)device, 0) : 0;
}

int dsp_presize(void *, void *, int, int, int, unsigned int format) {
    if (depth_of_format(format) == 0) return gs_error_rangecheck;
    // Held until dsp_size: the old rows are freed and new ones made in between.
    device_lock.lock();
    if (resizing)
        device_lock.unlock();  // a presize without its size: keep one hold only
    resizing = true;
    header = nullptr;
    drop_shadow();
    return 0;
}

// The largest bitmap worth asking for. A screen shows a few million pixels; even a
// 1200 dpi A4 page in colour takes 420 MB. Beyond 512 MB (or half of the machine's memory,
// if that is less) a page is refused at once, rather than taking seconds and gigabytes
// before anything shows, and the interpreter reports a VMerror, which the viewer answers
// with smaller settings or a message.
constexpr size_t BITMAP_CAP = size_t(512) << 20;
size_t bitmap_limit() {
    long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return BITMAP_CAP;
    size_t half = (size_t)pages / 2 * (size_t)page_size;
    return half < BITMAP_CAP ? half : BITMAP_CAP;
}

// Set when a bitmap was refused, until the driver has told the user.
std::atomic<int> bitmap_refused{0};

// The hold taken at presize is given back when the resize will not end in dsp_size: a
// refused bitmap, or the device going on without one. Kept, the interpreter would reach its
// page callback holding the lock, and the window, waiting for the lock to paint, would never
// let it go on. Interpreter thread.
void end_resize() {
    std::lock_guard<std::recursive_mutex> lk(device_lock);
    if (resizing) {
        resizing = false;
        device_lock.unlock();
    }
}

void *dsp_memalloc(void *, void *, size_t size) {
    unsigned char *block = nullptr;
    if (size <= bitmap_limit()) {
        std::lock_guard<std::recursive_mutex> lk(device_lock);
        block = (unsigned char *)malloc(HEADER_ROOM + size);
    }
    if (!block) {
        bitmap_refused = 1;
        end_resize();
    }
    return block ? block + HEADER_ROOM : nullptr;
}

int dsp_memfree(void *, void *, void *mem) {
    std::lock_guard<std::recursive_mutex> lk(device_lock);
    if (mem) {
        unsigned char *rows = (unsigned char *)mem;
        if (header && header < rows && header >= rows - HEADER_ROOM) header = nullptr;
        if (device_rows == rows) {
            header = nullptr;
            drop_shadow();
        }
        free(rows - HEADER_ROOM);
    }
    return 0;
}

int dsp_size(void *, void *device, int width, int height, int raster, unsigned int format,
             unsigned char *pimage) {
    {
        std::lock_guard<std::recursive_mutex> lk(device_lock);
        int depth = depth_of_format(format);
        unsigned char pal[256 * 4];
        int colors = native_palette(depth, pal);
        size_t hlen = sizeof(PEV_BITMAPINFO) + (size_t)colors * 4;
        header = nullptr;
        bitmap_depth = 0;
        drop_shadow();
        size_t stride = ((size_t)width * depth + 31) / 32 * 4;
        unsigned char *h = nullptr;
        if (pimage && depth && (size_t)raster == stride) {
            // The rows always come from dsp_memalloc, which left HEADER_ROOM in front.
            h = pimage - hlen;
        } else if (pimage && depth) {
            shadow = (unsigned char *)malloc(hlen + stride * (size_t)height);
            if (shadow) {
                h = shadow;
                device_rows = pimage;
                device_raster = (size_t)raster;
                shadow_stride = stride;
                shadow_height = height;
            }
        }
        if (h) {
            PEV_BITMAPINFO bi{};
            bi.size = sizeof(PEV_BITMAPINFO);
            bi.width = width;
            bi.height = height;
            bi.planes = 1;
            bi.bitcount = (uint16_t)depth;
            bi.size_image = (uint32_t)(stride * height);
            bi.colors = (uint32_t)colors;
            bi.colors_important = (uint32_t)colors;
            memcpy(h, &bi, sizeof bi);
            memcpy(h + sizeof bi, pal, (size_t)colors * 4);
            header = h;
            bitmap_depth = depth;
            refresh_shadow();
        }
        if (resizing) {
            resizing = false;
            device_lock.unlock();
        }
    }
    unsigned long wh = ((unsigned long)(height & 0xffff) << 16) | (unsigned long)(width & 0xffff);
    return user_callback ? user_callback(GSDLL_SIZE, (char *)device, wh) : 0;
}

int dsp_sync(void *, void *device) {
    end_resize();
    {
        std::lock_guard<std::recursive_mutex> lk(device_lock);
        refresh_shadow();
    }
    return user_callback ? user_callback(GSDLL_SYNC, (char *)device, 0) : 0;
}

int dsp_page(void *, void *device, int, int) {
    end_resize();
    {
        std::lock_guard<std::recursive_mutex> lk(device_lock);
        refresh_shadow();
    }
    return user_callback ? user_callback(GSDLL_PAGE, (char *)device, 0) : 0;
}

display_callback display_cb = {
    sizeof(display_callback),
    DISPLAY_VERSION_MAJOR,
    DISPLAY_VERSION_MINOR,
    dsp_open,
    dsp_preclose,
    dsp_close,
    dsp_presize,
    dsp_size,
    dsp_sync,
    dsp_page,
    nullptr,  // update
    dsp_memalloc,
    dsp_memfree,
    nullptr,  // separation
    nullptr,  // adjust_band_height: no banding, the bitmap is read whole
    nullptr,  // rectangle_request
};

int display_callout(void *, void *, const char *device_name, int id, int size, void *data) {
    if (device_name == nullptr || strcmp(device_name, "display") != 0) return -1;
    if (id == DISPLAY_CALLOUT_GET_CALLBACK && size >= (int)sizeof(gs_display_get_callback_t)) {
        gs_display_get_callback_t *cb = (gs_display_get_callback_t *)data;
        cb->callback = &display_cb;
        cb->caller_handle = nullptr;
        return 0;
    }
    return -1;
}

// --- stdio and poll ------------------------------------------------------------------------

int GSDLLCALL io_stdin(void *, char *buf, int len) {
    return user_callback ? user_callback(GSDLL_STDIN, buf, (unsigned long)len) : 0;
}

int GSDLLCALL io_stdout(void *, const char *str, int len) {
    if (user_callback) user_callback(GSDLL_STDOUT, (char *)str, (unsigned long)len);
    return len;
}

int GSDLLCALL io_poll(void *) {
    return user_callback ? user_callback(GSDLL_POLL, nullptr, 0) : 0;
}

// --- the contract entries ----------------------------------------------------------------------

int c_revision(const char **product, const char **copyright, long *revision, long *revisiondate) {
    gsapi_revision_t r;
    if (api.revision(&r, sizeof r) != 0) return -1;
    if (product) *product = r.product;
    if (copyright) *copyright = r.copyright;
    if (revision) *revision = r.revision;
    if (revisiondate) *revisiondate = r.revisiondate;
    return 0;
}

// The run's own scratch directory: the interpreter may write and delete files in its
// scratch directory even when it is safer, so each run gets an empty one, removed with what
// the document left in it when the run ends. Interpreter thread.
std::string scratch_dir;

void drop_instance() {
    if (!instance) return;
    api.deregister_callout(instance, display_callout, nullptr);
    api.delete_instance(instance);
    instance = nullptr;
    pev_remove_private_dir(scratch_dir);
    scratch_dir.clear();
}

struct InitCall {
    int argc;
    char **argv;
    int code;
};

void init_with_args(void *arg) {
    InitCall *call = static_cast<InitCall *>(arg);
    call->code = api.init_with_args(instance, call->argc, call->argv);
}

// Every call into the interpreter runs with the "C" conventions for numbers: the library
// formats and reads numbers with the C library too, and the viewer's thread may carry the
// desktop's decimal comma.
int c_init(GSDLL_CALLBACK callback, void *, int argc, char *argv[]) {
    if (instance) return gs_error_Fatal;  // one instance at a time
    CNumeric c;
    int code = api.new_instance(&instance, nullptr);
    if (code < 0) {
        instance = nullptr;
        return code;
    }
    user_callback = callback;
    api.set_arg_encoding(instance, GS_ARG_ENCODING_UTF8);
    api.set_stdio(instance, io_stdin, io_stdout, io_stdout);
    api.set_poll(instance, io_poll);
    api.register_callout(instance, display_callout, nullptr);
    for (const std::string &p : read_paths)
        api.add_control_path(instance, GS_PERMIT_FILE_READING, p.c_str());
    // The interpreter takes its scratch directory from TMPDIR as it starts.
    scratch_dir = pev_make_private_dir("pvgs");
    InitCall call{argc, argv, 0};
    if (!scratch_dir.empty()) pev_with_tmpdir(scratch_dir, init_with_args, &call);
    else init_with_args(&call);
    code = call.code;
    if (code < 0) {
        // A run that quit or failed during start-up accepts nothing but exit.
        api.exit(instance);
        drop_instance();
        return code;
    }
    return 0;
}

int exit_code_unused = 0;

int c_execute_begin() {
    if (!instance) return gs_error_Fatal;
    CNumeric c;
    return api.run_string_begin(instance, 0, &exit_code_unused);
}

std::atomic<void (*)(const char *, int)> execute_observer{nullptr};

int c_execute_cont(const char *str, int len) {
    if (!instance) return gs_error_Fatal;
    CNumeric c;
    if (auto observe = execute_observer.load()) observe(str, len);
    int code = api.run_string_continue(instance, str, (unsigned int)len, 0, &exit_code_unused);
    return code == gs_error_NeedInput ? 0 : code;
}

int c_execute_end() {
    if (!instance) return gs_error_Fatal;
    CNumeric c;
    return api.run_string_end(instance, 0, &exit_code_unused);
}

int c_exit() {
    if (!instance) return 0;
    CNumeric c;
    int code = api.exit(instance);
    drop_instance();
    return code;
}

int c_get_bitmap(unsigned char *, unsigned char **pbitmap) {
    std::lock_guard<std::recursive_mutex> lk(device_lock);
    if (pbitmap) *pbitmap = header;
    return header ? 0 : -1;
}

int c_lock_device(unsigned char *, int flag) {
    if (flag) {
        device_lock.lock();
        refresh_shadow();
    } else
        device_lock.unlock();
    return 0;
}

template <typename T>
bool bind_one(void *module, const char *name, T &fn, std::string &missing) {
    fn = (T)pev_module_proc(module, name);
    if (!fn && missing.empty()) missing = name;
    return fn != nullptr;
}

std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string gs_bind_entries(void *module, GSDLL *dll, int viewer) {
    std::string missing;
    bind_one(module, "gsapi_revision", api.revision, missing);
    bind_one(module, "gsapi_new_instance", api.new_instance, missing);
    bind_one(module, "gsapi_delete_instance", api.delete_instance, missing);
    bind_one(module, "gsapi_set_arg_encoding", api.set_arg_encoding, missing);
    bind_one(module, "gsapi_set_stdio", api.set_stdio, missing);
    bind_one(module, "gsapi_set_poll", api.set_poll, missing);
    bind_one(module, "gsapi_register_callout", api.register_callout, missing);
    bind_one(module, "gsapi_deregister_callout", api.deregister_callout, missing);
    bind_one(module, "gsapi_init_with_args", api.init_with_args, missing);
    bind_one(module, "gsapi_run_string_begin", api.run_string_begin, missing);
    bind_one(module, "gsapi_run_string_continue", api.run_string_continue, missing);
    bind_one(module, "gsapi_run_string_end", api.run_string_end, missing);
    bind_one(module, "gsapi_exit", api.exit, missing);
    bind_one(module, "gsapi_add_control_path", api.add_control_path, missing);
    if (!missing.empty()) return missing;
    dll->proc_revision = c_revision;
    dll->proc_init = c_init;
    dll->proc_execute_begin = c_execute_begin;
    dll->proc_execute_cont = c_execute_cont;
    dll->proc_execute_end = c_execute_end;
    dll->proc_exit = c_exit;
    dll->proc_get_bitmap = viewer ? c_get_bitmap : nullptr;
    dll->proc_lock_device = viewer ? c_lock_device : nullptr;
    return "";
}

void gs_binding_set_read_paths(const std::vector<std::string> &paths) { read_paths = paths; }

void gs_binding_set_execute_observer(void (*observer)(const char *, int)) {
    execute_observer = observer;
}

void gs_binding_add_read_path(const std::string &path) {
    read_paths.push_back(path);
    if (instance) api.add_control_path(instance, GS_PERMIT_FILE_READING, path.c_str());
}

void gs_binding_permit(int type, const std::string &path) {
    if (instance) api.add_control_path(instance, type, path.c_str());
}

const std::string &gs_binding_scratch_dir() { return scratch_dir; }

int gs_binding_bitmap_refused() { return bitmap_refused.exchange(0); }

int gs_binding_device_depth() {
    std::lock_guard<std::recursive_mutex> lk(device_lock);
    return bitmap_depth;
}

static void clear_entries() {
    gsdll.ready = 0;
    gsdll.hmodule = nullptr;
    gsdll.revision = 0;
    gsdll.proc_revision = nullptr;
    gsdll.proc_init = nullptr;
    gsdll.proc_exit = nullptr;
    gsdll.proc_execute_begin = nullptr;
    gsdll.proc_execute_cont = nullptr;
    gsdll.proc_execute_end = nullptr;
    gsdll.proc_get_bitmap = nullptr;
    gsdll.proc_lock_device = nullptr;
    gsdll.callback = nullptr;
    gsdll.device = nullptr;
}

extern int gsdll_callback(int message, char *str, unsigned long count);

int gs_load_dll() {
    char buf[1024];
    if (gsdll.hmodule) return 1;
    post_img_message(UM_STATUS, 775);
    clear_entries();

    std::string err;
    std::string tried[4] = {option.gsdll, option.gsdll, pev_exe_dir() + base_name(option.gsdll),
                            base_name(option.gsdll)};
    void *module = nullptr;
    for (const std::string &path : tried) {
        if (path.empty()) continue;
        if (debug) {
            snprintf(buf, sizeof buf, "Trying to load %s\n", path.c_str());
            gs_addmess(buf);
        }
        module = pev_load_module(path, err);
        if (module) break;
    }
    if (!module) {
        snprintf(buf, sizeof buf, "Can't load Ghostscript DLL %s \nDosLoadModule rc = %s\n",
                 option.gsdll.c_str(), err.c_str());
        gs_addmess(buf);
        gs_load_dll_cleanup();
        return 0;
    }
    gsdll.hmodule = module;
    gs_addmess("Loaded Ghostscript DLL\n");

    std::string missing = gs_bind_entries(module, &gsdll, 1);
    if (!missing.empty()) {
        snprintf(buf, sizeof buf, "Can't find %s, rc = %ld\n", missing.c_str(), 0L);
        gs_addmess(buf);
        gs_load_dll_cleanup();
        return 0;
    }
    long revision = 0;
    if (gsdll.proc_revision(nullptr, nullptr, &revision, nullptr) != 0) revision = 0;
    gsdll.revision = revision;
    if (revision < 950 || revision > 10999) {
        snprintf(buf, sizeof buf,
                 "Wrong version of DLL found.\n  Found version %ld\n  Need version  %ld - %ld\n",
                 revision, 950L, 10999L);
        gs_addmess(buf);
        gs_load_dll_cleanup();
        return 0;
    }
    gsdll.callback = gsdll_callback;
    return 1;
}

int gs_free_dll() {
    char buf[128];
    if (gsdll.hmodule == nullptr) return 1;
    // An instance left by a run that never reached GSDLL_EXIT must go before its code does.
    c_exit();
    display.epsf_clip = 0;
    int rc = pev_free_module(gsdll.hmodule);
    if (debug) {
        snprintf(buf, sizeof buf, "DosFreeModule returns %d\n", rc);
        gs_addmess(buf);
    }
    gs_addmess("Unloaded GSDLL\n\n");
    clear_entries();
    {
        std::lock_guard<std::recursive_mutex> lk(device_lock);
        header = nullptr;
        bitmap_depth = 0;
        drop_shadow();
    }
    shell_post(SHELL_FRAME, UM_DEVICE, 0);
    return rc == 0;
}

void gs_load_dll_cleanup() {
    gs_free_dll();
    delayed_message_box(785, 0);
    post_img_message(UM_SHOW_LOG, 0);
}
