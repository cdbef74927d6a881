/*
 * Puts the viewer's globals (option, display, gsdll, psfile) into a known condition around each
 * test and swaps the interpreter's device calls for fakes that serve one DibBlock. show_image
 * installs the fakes and hide_image clears them; SetUp and TearDown both hide, so no image carries
 * over between tests. The fakes count locks, which lets a test check that a command released what
 * it took.
 */
#include "tests/eps/eps_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/shell_quiet.h"
#include "settings/settings.h"
#include "tests/docmodel/helpers.h"
#include "interp/display.h"
#include "view/view.h"

namespace {
// Borrowed, not owned: the block given to show_image must stay alive until hide_image or the next
// show_image.
DibBlock *shown = nullptr;
// Only the address matters, as a non-null gsdll.device; the fakes ignore the pointer they receive.
unsigned char device_tag;
int locks = 0;

int fake_get_bitmap(unsigned char *, unsigned char **p) {
    *p = shown ? shown->bytes.data() : nullptr;
    return shown ? 0 : -1;
}
int fake_lock(unsigned char *, int flag) {
    locks += flag ? 1 : -1;
    return 0;
}
}  // namespace

void EpsTest::SetUp() {
    dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    quiet_shell_reset();
    quiet_shell_box_answer(MBID_OK);
    init_options();
    // At 72 dpi one pixel is one point, so box coordinates and bitmap coordinates agree.
    option.xdpi = option.ydpi = 72;
    option.orientation = IDM_PORTRAIT;
    option.auto_orientation = 0;
    option.epsf_clip = 0;
    option.auto_bbox = 1;
    display.epsf_clip = 0;
    display.orientation = 0;
    display.origin_x = display.origin_y = 0;
    zoom = 0;
    gsdll.state = ISTATE_IDLE;
    set_eps_dialogs(EPS_DIALOGS{});
    set_preview_bitmap(nullptr, 0);
    psfile_free(&psfile);
    hide_image();
    locks = 0;
}

void EpsTest::TearDown() {
    hide_image();
    set_preview_bitmap(nullptr, 0);
    psfile_free(&psfile);
    gsdll.state = ISTATE_CLOSED;
    remove_tree(dir);
}

void show_image(DibBlock &block) {
    shown = &block;
    gsdll.proc_get_bitmap = fake_get_bitmap;
    gsdll.proc_lock_device = fake_lock;
    gsdll.device = &device_tag;
}

void hide_image() {
    shown = nullptr;
    gsdll.device = nullptr;
    gsdll.proc_get_bitmap = nullptr;
    gsdll.proc_lock_device = nullptr;
}

int display_locks() { return locks; }

std::string eps_text(int llx, int lly, int urx, int ury, const std::string &body) {
    std::ostringstream s;
    // A body of the caller's own must end in a newline, because %%EOF is appended directly after
    // it.
    s << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " << llx << " " << lly << " " << urx << " "
      << ury << "\n%%Title: test\n%%EndComments\n"
      << (body.empty() ? "newpath 10 10 moveto 20 20 lineto stroke\n" : body) << "%%EOF\n";
    return s.str();
}

void open_document(const std::string &path) {
    PSFILE *p = pevola_openfile(path.c_str());
    ASSERT_NE(p, nullptr) << path;
    // The old document is released only once the new one has opened. The member-by-member copy
    // then hands what *p holds to the global, so only the PSFILE itself is deleted.
    psfile_free(&psfile);
    psfile = *p;
    delete p;
}

std::vector<std::string> boxes() { return quiet_shell_boxes(); }

std::string read_bytes(const std::string &path) { return read_file(path); }
void write_bytes(const std::string &path, const std::string &bytes) { write_file(path, bytes); }

int run_program(const std::vector<std::string> &argv, std::string *out) {
    std::string err;
    return run_command(argv, out, &err);
}

std::string magick() {
    // The real converter; a stand-in of the same name may come first on the path.
    return access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
}

std::vector<unsigned char> decode_rgb(const std::string &path, int *width, int *height) {
    std::string size;
    if (run_program({"identify", "-format", "%w %h", path + "[0]"}, &size) != 0) return {};
    std::istringstream in(size);
    in >> *width >> *height;
    std::string raw;
    if (run_program({magick(), path + "[0]", "-depth", "8", "rgb:-"}, &raw) != 0) return {};
    // Three bytes a pixel, exactly: a 40 by 30 image must give 3600 bytes, or the result is empty.
    if (raw.size() != (size_t)*width * *height * 3) return {};
    return std::vector<unsigned char>(raw.begin(), raw.end());
}

unsigned le32(const std::string &s, size_t at) {
    // The casts stop bytes of 0x80 and above from being sign-extended. The caller must ensure that
    // four bytes exist at `at`.
    return (unsigned char)s[at] | ((unsigned char)s[at + 1] << 8) |
           ((unsigned char)s[at + 2] << 16) | ((unsigned)(unsigned char)s[at + 3] << 24);
}
unsigned le16(const std::string &s, size_t at) {
    return (unsigned char)s[at] | ((unsigned char)s[at + 1] << 8);
}
std::string section(const std::string &s, size_t begin, size_t length) {
    // substr throws when begin is past the end, so that case gives an empty string; a length that
    // is too long is cut short.
    return begin <= s.size() ? s.substr(begin, length) : std::string();
}
