// The programs that run selected pages of a PDF outside the viewer: the wrapper used for
// printing and extraction, and the job files of a PDF-to-PostScript conversion.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "docmodel/psfile.h"
#include "interp/pdf.h"
#include "interp/pdf_texts.h"
#include "interp/render.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"

enum { IDS_PDF_UNKNOWN_PAGES = 791, IDS_NOTEMPFILE = 662 };

int pdf_extract(FILE *f, const std::string &reads) {
    std::string file = pdf_ps_string(reads.empty() ? psfile_name(&psfile) : reads);
    DOCUMENT *doc = psfile.doc;
    if (!doc || doc->numpages == 0) {
        if (message_box(load_string(IDS_PDF_UNKNOWN_PAGES), MB_OKCANCEL) == MBID_CANCEL)
            return 0;
        fprintf(f, "%%!\n%s run\n", file.c_str());
        return 1;
    }

    int n = 0;
    for (unsigned i = 0; i < doc->numpages; i++)
        if (psfile.page_select && psfile.page_select[i]) n++;

    fputs("%!PS-Adobe 3.0\r\n%%Creator: Pevola\r\n", f);
    // The title is a comment: a name with a line break must not end it early.
    std::string title = psfile_name(&psfile);
    for (char &c : title)
        if (c == '\r' || c == '\n') c = ' ';
    fprintf(f, "%%%%Title: Ghostscript wrapper for %s\r\n%%%%Pages: %d\r\n", title.c_str(), n);
    fputs(psfile.page_reverse ? "%%PageOrder: Descend\r\n" : "%%PageOrder: Ascend\r\n", f);
    fputs("%%EndComments\r\n%%BeginProlog\r\n", f);
    fputs("/Page null def\r\n/Page# 0 def\r\n/PDFSave null def\r\n/DSCPageCount 0 def\r\n"
          "/DoPDFPage {\r\n  (Page ) print dup == flush\r\n  dup /Page# exch store\r\n"
          "  pdfgetpage pdfshowpage\r\n} def\r\n", f);
    fputs("%%EndProlog\r\n%%BeginSetup\r\n", f);
    fprintf(f, "%s (r) file runpdfbegin\r\n", file.c_str());
    // The pages are chosen here: a page range in the interpreter's options (as in the
    // viewer) would otherwise drop pages by their count in this program.
    fputs("//systemdict /FirstPage known //systemdict /LastPage known or\r\n"
          "{ << /DisablePageHandler //true >> setpagedevice } if\r\n%%EndSetup\r\n", f);

    int written = 0;
    int count = static_cast<int>(doc->numpages);
    for (int k = 0; k < count; k++) {
        int i = psfile.page_reverse ? count - 1 - k : k;
        if (!psfile.page_select || !psfile.page_select[i]) continue;
        const char *label = doc->pages[i].label ? doc->pages[i].label : "";
        fprintf(f, "%%%%Page: %s %d\r\n", label, ++written);
        fprintf(f, "%d DoPDFPage\r\n", pdf_page_number(i + 1));
    }
    fputs("%%Trailer\r\nrunpdfend\r\n%%EOF\r\n", f);
    return 1;
}

// Text between double quotes in the interpreter's argument file: a double quote inside
// must not end the quoted stretch, or a file name could add arguments of its own.
static std::string arg_escaped(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '"') out += '\\';
        out += c;
    }
    return out;
}

// An argument of the interpreter's argument file: quoted when it holds a blank, since the
// interpreter splits the file's lines at blanks outside double quotes.
static std::string arg_quoted(const std::string &word) {
    if (word.find_first_of(" \t\"") == std::string::npos) return word;
    return "\"" + arg_escaped(word) + "\"";
}

// close_job_file: closes a job file just written; 0, or the errno of the write that failed
// (the files are small, so what failed is still in the stream's buffer and its flush tells).
static int close_job_file(FILE *f) {
    int err = 0;
    if (fflush(f) != 0) err = errno;
    else if (ferror(f)) err = EIO;
    if (fclose(f) != 0 && !err) err = errno;
    return err;
}

// drop_job_file: a job file that is no use: removed, its name cleared.
static void drop_job_file(std::string &name) {
    if (!name.empty()) remove(name.c_str());
    name.clear();
}

int pevola_pdf2ps_common(std::string &psname, std::string &optname, const char *output,
                         const std::string &reads) {
    psname.clear();
    optname.clear();
    FILE *f = gp_open_scratch_file(szScratch, psname, "wb");
    if (!f) {
        gserror(IDS_NOTEMPFILE, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    // The interpreter's PostScript writer replaces the old PSFile convention: the device
    // named in the argument file writes the output, so the job file is the wrapper alone.
    if (!pdf_extract(f, reads)) {
        fclose(f);
        drop_job_file(psname);
        return 0;
    }
    if (int err = close_job_file(f)) {
        file_error(4200, psname, strerror(err));
        drop_job_file(psname);
        return 0;
    }

    FILE *o = gp_open_scratch_file(szScratch, optname, "w");
    if (!o) {
        play_sound(SND_ERROR);
        drop_job_file(psname);
        return 0;
    }
    fprintf(o, "-I\"%s\"\n", arg_escaped(option.gsinclude).c_str());
    fputs("-dNOPAUSE\n", o);
    fputs("-sDEVICE=ps2write\n", o);
    if (option.pdf2ps & 1) fputs("-dPSBinaryOK\n", o);
    if (option.pdf2ps & 2) fputs("-dPSLevel1\n-dLanguageLevel=1\n", o);
    if (option.pdf2ps & 4) fputs("-dPSNoProcSet\n", o);
    // A "%" in the output name would be taken as a page-number template.
    std::string out;
    for (const char *p = output; *p; p++) {
        if (*p == '%') out += '%';
        out += *p;
    }
    fprintf(o, "-sOutputFile=\"%s\"\n", arg_escaped(out).c_str());
    // The wrapper program reads the PDF by name, which the interpreter's file restrictions
    // would otherwise refuse.
    fprintf(o, "--permit-file-read=\"%s\"\n",
            arg_escaped(reads.empty() ? psfile_name(&psfile) : reads).c_str());
    std::string word;
    for (const char *p = option.gsother.c_str(); (p = gs_argnext(p, word));)
        fprintf(o, "%s\n", arg_quoted(word).c_str());
    if (int err = close_job_file(o)) {
        file_error(4200, optname, strerror(err));
        drop_job_file(optname);
        drop_job_file(psname);
        return 0;
    }
    return 1;
}
