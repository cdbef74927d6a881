// The binding of the interpreter library: loads libgs at run time and provides the GSDLL_*
// entries of interp/interp.h over its gsapi_* interface, including the display device that
// renders into a bitmap block the viewer reads in place.
//
// One interpreter instance per process: the entries are plain functions without a context
// argument, as the contract has them, so the binding keeps its instance and device state in
// file-local globals. GSDLL_INIT, EXECUTE_* and EXIT are called on one thread (the
// interpreter thread); GSDLL_GET_BITMAP and GSDLL_LOCK_DEVICE on any thread.
#pragma once
#include <string>
#include <vector>

#include "interp/interp.h"

// gs_bind_entries: looks up the gsapi functions in `module` and fills the proc_* entries of
// `dll` (GET_BITMAP and LOCK_DEVICE only when `viewer` is non-zero; the runner leaves them
// out). Returns an empty string on success, else the name of the first missing function.
std::string gs_bind_entries(void *module, GSDLL *dll, int viewer);

// gs_load_dll: loads and binds the library named by option.gsdll (with the loader's
// fall-backs), checks its revision and stores the callback. 1 on success; on failure the
// reasons are in the message log, string 785 has been queued for the user and 0 is returned.
// Interpreter thread.
int gs_load_dll();
// gs_free_dll: unloads the library and clears `gsdll`. 1 when unloaded (or nothing was
// loaded), 0 when the loader refused. Interpreter thread.
int gs_free_dll();
// gs_load_dll_cleanup: what every failed load does: free, tell the user, open the log.
void gs_load_dll_cleanup();

// gs_binding_set_read_paths: files the next GSDLL_INIT grants the interpreter read access to
// (with -dSAFER the interpreter may only read files it was told of). Interpreter thread.
void gs_binding_set_read_paths(const std::vector<std::string> &paths);

// gs_binding_add_read_path: grants read access to one more file, also to a running
// interpreter (a document installed after the run started). Interpreter thread.
void gs_binding_add_read_path(const std::string &path);

// gs_binding_permit: lets the running interpreter read (0), write (1) or delete and rename
// (2) the files named by `path`, which may end in "*" for every name it starts. For the
// scratch files of a job. Interpreter thread.
void gs_binding_permit(int type, const std::string &path);

// gs_binding_set_execute_observer: a function shown every text handed to
// GSDLL_EXECUTE_CONT before the interpreter gets it (null: none). For recording in tests.
void gs_binding_set_execute_observer(void (*observer)(const char *str, int len));

// gs_binding_scratch_dir: the running interpreter's own scratch directory (empty while none
// runs): documents may write there and nowhere else. Interpreter thread.
const std::string &gs_binding_scratch_dir();
// gs_binding_bitmap_refused: 1 once when a page's bitmap was refused since the last call
// (too large for the cap, or no memory), else 0. Any thread.
int gs_binding_bitmap_refused();
// gs_binding_device_depth: bits per pixel of the display device's current bitmap (0 when
// none). Any thread, under GSDLL_LOCK_DEVICE.
int gs_binding_device_depth();

// The bitmap block that GSDLL_GET_BITMAP hands out: this header, then `colors` palette
// entries of 4 bytes (blue, green, red, 0), then the rows, bottom row first, each padded to
// a multiple of 4 bytes. Little-endian, 40 bytes, the layout of a device-independent bitmap.
// The block lies in front of the device's own rows whenever the device's row padding (at
// least the size of a pointer) comes to the same width; otherwise it holds a copy of the
// rows that is refreshed when GSDLL_LOCK_DEVICE locks and at each sync and page. Either way
// it is valid until the next UM_DEVICE, and is read under the device lock.
#pragma pack(push, 1)
struct PEV_BITMAPINFO {
    uint32_t size;        // 40
    int32_t width;
    int32_t height;       // positive: bottom row first
    uint16_t planes;      // 1
    uint16_t bitcount;    // 1, 4, 8 or 24
    uint32_t compression; // 0
    uint32_t size_image;  // bytes of the rows
    int32_t xpels_per_meter;
    int32_t ypels_per_meter;
    uint32_t colors;      // palette entries that follow
    uint32_t colors_important;
};
#pragma pack(pop)
static_assert(sizeof(PEV_BITMAPINFO) == 40, "the bitmap header is 40 bytes");
