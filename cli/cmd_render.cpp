// pevcli render: shows one page through the interpreter thread, exactly as the viewer asks
// for it, and writes the device's bitmap as a PNG file.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "cli/pevcli.h"
#include "cli/show_page.h"
#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/gsthread.h"
#include "interp/interp.h"
#include "platform/msglog.h"
#include "interp/render.h"
#include "platform/cnum.h"
#include "platform/shell_quiet.h"
#include "resources/strings.h"
#include "settings/settings.h"
#include "view/view.h"

namespace {

void put32(std::string &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out += (char)((v >> s) & 0xff);
}

void chunk(std::string &out, const char *type, const std::string &data) {
    put32(out, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    out += body;
    put32(out, (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}

}  // namespace

// write_bitmap_png: writes a device-independent bitmap block (header, palette, rows bottom
// first) as a PNG of the same pixels: RGB for 24 bits, indexed with the palette otherwise.
// 1 on success, 0 with errno-style failure when the file cannot be written.
int write_bitmap_png(const unsigned char *block, const char *path) {
    PEV_BITMAPINFO bi;
    memcpy(&bi, block, sizeof bi);
    const unsigned char *pal = block + bi.size;
    const unsigned char *rows = pal + bi.colors * 4;
    int width = bi.width, height = bi.height, depth = bi.bitcount;
    size_t stride = ((size_t)width * depth + 31) / 32 * 4;
    size_t out_row = depth == 24 ? (size_t)width * 3 : ((size_t)width * depth + 7) / 8;

    std::string raw;
    raw.reserve((out_row + 1) * height);
    for (int y = height - 1; y >= 0; y--) {  // PNG rows go top first
        const unsigned char *r = rows + stride * y;
        raw += '\0';
        if (depth == 24) {
            for (int x = 0; x < width; x++) {
                raw += (char)r[x * 3 + 2];
                raw += (char)r[x * 3 + 1];
                raw += (char)r[x * 3];
            }
        } else {
            raw.append((const char *)r, out_row);
        }
    }
    uLongf zlen = compressBound(raw.size());
    std::string z(zlen, '\0');
    if (compress2((Bytef *)z.data(), &zlen, (const Bytef *)raw.data(), raw.size(), 6) != Z_OK)
        return 0;
    z.resize(zlen);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr;
    put32(ihdr, (uint32_t)width);
    put32(ihdr, (uint32_t)height);
    ihdr += (char)(depth == 24 ? 8 : depth);
    ihdr += (char)(depth == 24 ? 2 : 3);
    ihdr += std::string(3, '\0');
    chunk(png, "IHDR", ihdr);
    if (depth != 24) {
        std::string plte;
        int n = std::min<int>((int)bi.colors, 1 << depth);
        for (int i = 0; i < n; i++) {
            plte += (char)pal[i * 4 + 2];
            plte += (char)pal[i * 4 + 1];
            plte += (char)pal[i * 4];
        }
        chunk(png, "PLTE", plte);
    }
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    FILE *f = fopen(path, "wb");
    if (!f) return 0;
    bool ok = fwrite(png.data(), 1, png.size(), f) == png.size();
    ok = (fclose(f) == 0) && ok;
    return ok ? 1 : 0;
}

namespace {

const char render_usage[] =
    "usage: pevcli render FILE PAGE OUT.png [--dpi X] [--depth 1|4|8|24] [--media NAME]\n"
    "       [--orientation auto|portrait|landscape|upside-down|seascape] [--epsf-clip]\n";

// write_shown_bitmap: the displayed bitmap, read in place under the device lock.
std::string write_shown_bitmap(const char *out) {
    unsigned char *dev = gsdll.device;
    unsigned char *block = nullptr;
    if (!dev || !gsdll.proc_lock_device) return "no display device";
    gsdll.proc_lock_device(dev, 1);
    int ok = gsdll.proc_get_bitmap(dev, &block) == 0 && block;
    if (ok) ok = write_bitmap_png(block, out);
    gsdll.proc_lock_device(dev, 0);
    return ok ? std::string() : std::string("cannot write ") + out;
}

int orientation_id(const char *name, int *auto_orient) {
    *auto_orient = 0;
    if (!strcmp(name, "auto")) {
        *auto_orient = 1;
        return IDM_PORTRAIT;
    }
    if (!strcmp(name, "portrait")) return IDM_PORTRAIT;
    if (!strcmp(name, "landscape")) return IDM_LANDSCAPE;
    if (!strcmp(name, "upside-down")) return IDM_UPSIDEDOWN;
    if (!strcmp(name, "seascape")) return IDM_SEASCAPE;
    return 0;
}

}  // namespace

int cmd_render(int argc, char **argv) {
    std::vector<const char *> plain;
    init_options();
    option.depth = 24;
    option.xdpi = option.ydpi = 72;
    option.epsf_clip = 0;
    option.auto_orientation = 0;
    option.orientation = IDM_PORTRAIT;
    const char *media = nullptr;
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        bool has_value = i + 1 < argc;
        if (!strcmp(a, "--dpi") && has_value) {
            float dpi = c_strtof(argv[++i], nullptr);
            if (dpi <= 0 || dpi > 10000) {
                fprintf(stderr, "pevcli render: bad resolution '%s'\n", argv[i]);
                return 2;
            }
            option.xdpi = option.ydpi = dpi;
        } else if (!strcmp(a, "--depth") && has_value) {
            int depth = atoi(argv[++i]);
            if (depth != 1 && depth != 4 && depth != 8 && depth != 24) {
                fprintf(stderr, "pevcli render: depth must be 1, 4, 8 or 24\n");
                return 2;
            }
            option.depth = depth;
        } else if (!strcmp(a, "--media") && has_value) {
            media = argv[++i];
        } else if (!strcmp(a, "--orientation") && has_value) {
            int autoo;
            int id = orientation_id(argv[++i], &autoo);
            if (!id) {
                fprintf(stderr, "pevcli render: unknown orientation '%s'\n", argv[i]);
                return 2;
            }
            option.orientation = id;
            option.auto_orientation = autoo;
        } else if (!strcmp(a, "--epsf-clip")) {
            option.epsf_clip = 1;
        } else if (a[0] == '-' && a[1] == '-') {
            fprintf(stderr, "pevcli render: unknown option '%s'\n%s", a, render_usage);
            return 2;
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() != 3) {
        fputs(render_usage, stderr);
        return 2;
    }
    char *end = nullptr;
    long page = strtol(plain[1], &end, 10);
    if (!end || *end || page < 1) {
        fprintf(stderr, "pevcli render: bad page number '%s'\n", plain[1]);
        return 2;
    }
    bool paged = false;
    PSFILE *p = show_page_open("render", plain[0], page, &paged);
    if (!p) return 2;
    if (media) {
        // After the open, which applies the document's own medium.
        int found = 0;
        for (int i = 0; papersizes[i].name; i++)
            if (!strcasecmp(papersizes[i].name, media)) found = 1;
        if (!found) {
            fprintf(stderr, "pevcli render: unknown media '%s'\n", media);
            e_free_psfile(p);
            return 2;
        }
        snprintf(option.medianame, sizeof option.medianame, "%s", media);
        p->media_chosen = 1;  // as a pick from the Media menu: every page on it
    }
    const char *out = plain[2];
    PageShow show;
    show.command = "render";
    show.page = (int)page;
    show.on_page = [out] { return write_shown_bitmap(out); };
    // A document that draws without showpage (an EPS file, usually) is shown as it stands
    // when its text has been sent, as the window would repaint it.
    show.on_no_page = [out] { return write_shown_bitmap(out); };
    return show_page(p, paged, show);
}
