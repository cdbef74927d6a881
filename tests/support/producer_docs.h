// Documents as ordinary producers write them, made at run time for the tests that show
// pages on their own paper: cairo's mixed-size PostScript, and a landscape drawing that
// names no orientation.
#pragma once
#include <dlfcn.h>

#include <fstream>
#include <string>

// The page sizes of cairo_mixed_ps, in points, in page order: A4, Letter, A4 turned, A5.
struct PaperSize {
    int width, height;
};
inline constexpr PaperSize mixed_sizes[4] = {{595, 842}, {612, 792}, {842, 595}, {420, 595}};

// cairo_mixed_ps: writes to `path` a four-page PostScript document made by cairo, one page
// of each of mixed_sizes, each with a filled square of 100 points at 20, 20 from its top
// left corner and page n with n small bars below it. cairo is bound at run time (it comes
// with poppler's tools; its headers are not needed). False when it is not installed.
inline bool cairo_mixed_ps(const std::string &path) {
    void *lib = dlopen("libcairo.so.2", RTLD_NOW);
    if (!lib) return false;
    using surface_create_t = void *(*)(const char *, double, double);
    using set_size_t = void (*)(void *, double, double);
    using create_t = void *(*)(void *);
    using ptr_t = void (*)(void *);
    using rect_t = void (*)(void *, double, double, double, double);
    auto surface_create = reinterpret_cast<surface_create_t>(dlsym(lib, "cairo_ps_surface_create"));
    auto set_size = reinterpret_cast<set_size_t>(dlsym(lib, "cairo_ps_surface_set_size"));
    auto create = reinterpret_cast<create_t>(dlsym(lib, "cairo_create"));
    auto rectangle = reinterpret_cast<rect_t>(dlsym(lib, "cairo_rectangle"));
    auto fill = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_fill"));
    auto show_page = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_show_page"));
    auto destroy = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_destroy"));
    auto surface_destroy = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_surface_destroy"));
    if (!surface_create || !set_size || !create || !rectangle || !fill || !show_page ||
        !destroy || !surface_destroy)
        return false;
    void *surface = surface_create(path.c_str(), mixed_sizes[0].width, mixed_sizes[0].height);
    void *cr = create(surface);
    for (int i = 0; i < 4; i++) {
        set_size(surface, mixed_sizes[i].width, mixed_sizes[i].height);
        rectangle(cr, 20, 20, 100, 100);
        for (int bar = 0; bar <= i; bar++) rectangle(cr, 20 + bar * 20, 140, 10, 40);
        fill(cr);
        show_page(cr);
    }
    destroy(cr);
    surface_destroy(surface);  // finishes the file
    return true;
}

// landscape_drawing: writes to `path` a one-page drawing of 842 x 595 points (A4 turned)
// with a structure but no orientation comment, as a drawing program writes a wide figure:
// a frame around the paper's edge and a filled square at the right end, so that a page
// shown upright on A4 loses the square.
inline void landscape_drawing(const std::string &path) {
    std::ofstream(path, std::ios::binary)
        << "%!PS-Adobe-3.0\n%%Creator: a drawing program\n%%BoundingBox: 0 0 842 595\n"
           "%%Pages: 1\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n"
           "4 setlinewidth 10 10 822 575 rectstroke\n"
           "700 400 100 100 rectfill\n40 40 60 30 rectfill\nshowpage\n%%Trailer\n%%EOF\n";
}
