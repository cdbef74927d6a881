/*
 * Builds the PostScript texts that open a PDF in the interpreter, pick and draw a page, and close
 * the file again. Nothing is sent from here: the caller passes the head texts on in vector order,
 * since later ones use the definitions and stack values of earlier ones. The last head text prints
 * the page-count marker from which the DOCUMENT is built.
 */
#include "interp/pdf_texts.h"

#include <cstdio>

#include "interp/pdf.h"
#include "resources/pdf_procs.inc"

const char pdf_page_tag[] = "%PEVOLA_PDF_PAGE: ";
const char pdf_media_tag[] = "%PEVOLA_PDF_MEDIA: ";
const char pdf_box_refused[] = "PDF page ";
const char pdf_crop_tag[] = "%PEVOLA_PDF_CROP: ";
const char pdf_rotate_tag[] = "%PEVOLA_PDF_ROTATE: ";
const char pdf_mark_tag[] = "%PEVOLA_PDF_MARK: ";

const char pdf_apply_geometry_text[] = "<< >> //systemdict /setpagedevice get exec\n";
const char pdf_page_text[] = "Page pdfshowpage_init pdfshowpage_finish\n";
const char pdf_trailer_text[] = "runpdfend\n";

// Bytes outside 32..126 become a backslash and always three octal digits, so a digit that follows
// in the name cannot join the escape: a line feed before "1" gives \0121. The unsigned char keeps
// bytes above 127 positive for the %03o.
std::string pdf_ps_string(const std::string &s) {
    std::string out = "(";
    for (unsigned char c : s) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c >= 127) {
            char oct[8];
            snprintf(oct, sizeof oct, "\\%03o", c);
            out += oct;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + ")";
}

std::vector<std::string> pdf_head_texts(const std::string &name) {
    std::string file = pdf_ps_string(name);
    std::string tag = pdf_ps_string(pdf_mark_tag);
    // The FirstPage and LastPage texts leave their numbers on the operand stack for the last text
    // to print. With LastPage 10 in a file of 4 pages, "10 4" is swapped to "4 10" and the pop
    // leaves 4.
    return {
        pdf_page_proc,
        pdf_links_proc,
        pdf_link_proc,
        "userdict /pdfmark {" + tag +
            " print ==only counttomark 2 idiv { ( ) print exch ==only ( ) print ==only} repeat"
            " pop (\\n) print flush} bind put\n",
        "/Page null def\n/Page# 0 def\n/PDFSave null def\n/DSCPageCount 0 def\n",
        "/Pevola_PDFfile " + file + " def\n",
        file + " (r) file runpdfbegin\n",
        // A page range given to the interpreter makes it drop pages by their count; the
        // viewer picks its pages itself, as the interpreter's older PDF procedures did.
        "//systemdict /FirstPage known //systemdict /LastPage known or\n"
        "{ << /DisablePageHandler //true >> setpagedevice } if\n",
        "/FirstPage where { pop FirstPage } { 1 } ifelse\n ",
        // A LastPage beyond the file would give the document pages that cannot be shown.
        "/LastPage where { pop LastPage pdfpagecount 2 copy gt { exch } if pop }"
        " { pdfpagecount } ifelse\n",
        "flush " + pdf_ps_string(pdf_page_tag) +
            " print exch =only ( ) print =only (\\n) print flush\n",
    };
}

std::string pdf_page_init_text(int page) {
    return std::to_string(page) + " Pevola_PDFpage\n";
}
