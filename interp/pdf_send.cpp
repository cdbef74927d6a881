// Sending a PDF document to the interpreter: the head once per document and run, one page
// at a time, and the trailer when the document is left.
#include <unistd.h>

#include <cstring>

#include "platform/msglog.h"
#include "docmodel/psfile.h"
#include "interp/gsdll.h"
#include "interp/pdf.h"
#include "interp/pdf_texts.h"
#include "interp/render.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "interp/display.h"

// The string shown when a PDF offers no page to show.
enum { IDS_PDF_NO_PAGES = 793 };

static int send_text(const std::string &text) {
    if (debug) gs_addmess(text.c_str());
    return gs_execute(text.c_str(), static_cast<int>(text.size()));
}

// The name the interpreter opens the PDF by. It refuses a path with "%pipe%" or "|" in it
// (they would name a pipe to a command), so such a file is opened through a link of a plain
// name in the run's own scratch directory.
static std::string interpreter_name(const std::string &name) {
    if (name.find_first_of("%|") == std::string::npos) return name;
    const std::string &dir = gs_binding_scratch_dir();
    if (dir.empty()) return name;
    std::string link = dir + "/document.pdf";
    unlink(link.c_str());
    if (symlink(name.c_str(), link.c_str()) != 0) return name;
    return link;
}

int pdf_head() {
    pdf_rotate = 221;
    pdf_tag_line[0] = '\0';
    for (const std::string &text : pdf_head_texts(interpreter_name(psfile_name(&psfile)))) {
        int code = send_text(text);
        if (code) return code;
    }
    return 0;
}

int pdf_page_init(int page) {
    pdf_rotate = 221;
    pdf_free_link();
    ignore_sync = 1;
    return send_text(pdf_page_init_text(page));
}

int pdf_page() { return send_text(pdf_page_text); }

int d_pdf_page(int page) {
    // A file the interpreter could not count pages in (damaged, or a page range that
    // selects nothing) would otherwise end in a bare PostScript error.
    if (psfile.doc && psfile.doc->numpages == 0) {
        gs_addmess("PDF file has no pages to show\n");
        delayed_message_box(IDS_PDF_NO_PAGES, MB_WARNING);
        return -1;
    }
    int code = pdf_page_init(pdf_page_number(page));
    if (code) return code;
    if (!zoom) {
        if ((code = d_resize()) != 0) return code;
        if ((code = send_text(pdf_apply_geometry_text)) != 0) return code;
    }
    return pdf_page();
}

int pdf_trailer() {
    pdf_free_link();
    return send_text(pdf_trailer_text);
}
