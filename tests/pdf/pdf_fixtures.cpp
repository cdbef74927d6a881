/*
 * Makes the PDF documents of the tests on demand, in one temporary directory, and hands back their
 * paths. The ps2pdf and cairo documents are built at the first call and kept in function-local
 * statics, so later calls return the same path without running the producer again. The damaged
 * files are written anew at each call, the truncated one from the bytes of the ps2pdf document.
 */
#include "pdf_fixtures.h"
#include "tests/support/files.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {
struct ScratchDir {
    std::string path;
    ScratchDir() {
        char tmpl[] = "/tmp/pevola-pdf-XXXXXX";
        path = mkdtemp(tmpl);
    }
    // With an error_code, a failed removal is not thrown as a filesystem error, which would end
    // the program when it left a destructor.
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
}  // namespace

const std::string &fixture_dir() {
    static ScratchDir dir;
    return dir.path;
}

int run(const std::string &command) {
    // system returns a wait status, not the exit code: on Linux, exit 3 arrives as 768. A command
    // ended by a signal gives -1.
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const std::string &ps2pdf_pages() {
    static std::string name = [] {
        std::string out = fixture_dir() + "/pages.pdf";
        // Without /None, ps2pdf may turn pages to suit the direction of their text, and the
        // rotations would no longer be those of pages.ps.
        run("ps2pdf -dAutoRotatePages=/None " PEVOLA_TEST_DATA "/pdf/pages.ps " + out);
        return out;
    }();
    return name;
}

// The few cairo entries the fixture needs, bound at run time: the library is present with
// poppler's tools, its headers are not needed for this.
const std::string &cairo_links_pdf() {
    static std::string name = [] {
        void *lib = dlopen("libcairo.so.2", RTLD_NOW);
        if (!lib) return std::string();
        using surface_create_t = void *(*)(const char *, double, double);
        using create_t = void *(*)(void *);
        using ptr_t = void (*)(void *);
        using rect_t = void (*)(void *, double, double, double, double);
        using tag_t = void (*)(void *, const char *, const char *);
        using tag_end_t = void (*)(void *, const char *);
        // The signatures are declared by hand, so nothing checks them against cairo's own;
        // surfaces and contexts are passed as plain void pointers.
        auto surface_create =
            reinterpret_cast<surface_create_t>(dlsym(lib, "cairo_pdf_surface_create"));
        auto create = reinterpret_cast<create_t>(dlsym(lib, "cairo_create"));
        auto rectangle = reinterpret_cast<rect_t>(dlsym(lib, "cairo_rectangle"));
        auto fill = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_fill"));
        auto show_page = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_show_page"));
        auto tag_begin = reinterpret_cast<tag_t>(dlsym(lib, "cairo_tag_begin"));
        auto tag_end = reinterpret_cast<tag_end_t>(dlsym(lib, "cairo_tag_end"));
        auto destroy = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_destroy"));
        auto surface_destroy = reinterpret_cast<ptr_t>(dlsym(lib, "cairo_surface_destroy"));
        if (!surface_create || !create || !rectangle || !fill || !show_page || !tag_begin ||
            !tag_end || !destroy || !surface_destroy)
            return std::string();

        std::string out = fixture_dir() + "/cairo_links.pdf";
        const double w = 420, h = 595;  // A5
        void *surface = surface_create(out.c_str(), w, h);
        void *cr = create(surface);
        // cairo measures from the top left; the rectangles below are the PDF ones above.
        tag_begin(cr, "Link", "rect=[72 473 100 50] dest='second'");
        rectangle(cr, 72, h - 122, 100, 50);
        fill(cr);
        tag_end(cr, "Link");
        // Nothing is drawn inside this tag; the rect alone gives the link its area, with y = 595 -
        // 450 = 145.
        tag_begin(cr, "Link", "rect=[300 145 100 50] uri='http://example.org/'");
        tag_end(cr, "Link");
        show_page(cr);
        // The destination has to come after the first show_page to lie on page 2; the link on page
        // 1 names it in advance.
        tag_begin(cr, "cairo.dest", "name='second' x=0 y=0");
        tag_end(cr, "cairo.dest");
        rectangle(cr, 200, 200, 50, 50);
        fill(cr);
        show_page(cr);
        // The context holds a reference to the surface, so it is released before the surface can
        // be finished.
        destroy(cr);
        surface_destroy(surface);  // finishes the file
        return out;
    }();
    return name;
}

std::string truncated_pdf(long keep) {
    std::string data = read_file(ps2pdf_pages());
    std::string out = fixture_dir() + "/truncated" + std::to_string(keep) + ".pdf";
    // A keep beyond the end copies the whole file. The temporary stream closes at the end of this
    // statement, so the file is complete on return.
    std::ofstream(out, std::ios::binary) << data.substr(0, keep);
    return out;
}

std::string garbage_pdf() {
    std::string out = fixture_dir() + "/garbage.pdf";
    std::ofstream f(out, std::ios::binary);
    f << "%PDF-1.4\n";
    for (int i = 0; i < 200; i++) f << "garbage ) ( << 17 0 obj stream >> ]\n";
    return out;
}
