// The commands Text Extract (164, 165), Find (166) and Find Next (167).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "interp/textfilter.h"
#include "platform/outfile.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "text/text.h"
#include "view/command.h"
#include "view/view.h"

std::string szFindText;

namespace {

enum { IDS_FIND_PROMPT = 666, IDS_NOT_FOUND = 667, IDS_PDF_QUICK = 669, IDS_TEXT_TOPIC = 715 };
enum { IDS_WRITING = 772, IDS_SEARCHING = 778, IDS_TXT_FILTER = 9, IDS_WRITE_FAILED = 4402 };
const char missing_text_file[] = "pstotext text extraction file is missing";

void (*scroll_hook)() = nullptr;

bool quick() { return option.pstotext == 0; }

bool pdf_quick() {
    if (!psfile.ispdf || !quick()) return false;
    gserror(IDS_PDF_QUICK, nullptr, MB_PLAIN, -1);
    return true;
}

bool busy() {
    if (!pstotext_running()) return false;
    play_sound(SND_BUSY);
    return true;
}

void not_found() { gserror(IDS_NOT_FOUND, nullptr, MB_WARNING, SND_PAGE); }

// A text file that could not be written: its name and the reason.
void write_failed(const OUTFILE &out) {
    char buf[1024];
    snprintf(buf, sizeof buf, load_string(IDS_WRITE_FAILED), out.target.c_str(),
             outfile_reason(&out).c_str());
    play_sound(SND_ERROR);
    message_box(buf, MB_WARNING);
}

// Asks the interpreter thread for a text job over the whole document.
void request_text_run(int extract) {
    if (!request_mutex()) return;
    psfile.text_extract = extract;
    pending.text = 1;
    pending.now = 1;
    release_mutex();
}

// The document's file has changed since it was opened: its text file (if any) tells of the
// old document. The document is opened anew at its page, and for PostScript the text job
// runs on the new one at once; a PDF must first be shown again to count its pages. 1 when
// that was done (the command is carried on by the job), 0 when the document is unchanged.
bool renew_changed_document(int extract) {
    if (!text_file_stale()) return false;
    std::string name = psfile.name;
    int page = psfile.pagenum;
    bool pdf = psfile.ispdf;
    PSFILE *p = pevola_openfile(name.c_str());
    if (!p) return true;
    if (!request_mutex()) {
        e_free_psfile(p);
        return true;
    }
    if (pending.psfile.load()) {
        release_mutex();
        e_free_psfile(p);
        play_sound(SND_BUSY);
        return true;
    }
    p->pagenum = page;
    p->text_extract = extract;
    // The pages chosen for the search stay chosen, as far as the new document has them.
    if (p->doc && p->page_select) {
        int n = (int)p->doc->numpages;
        int old_n = psfile.doc ? (int)psfile.doc->numpages : 0;
        for (int i = 0; i < n; i++)
            p->page_select[i] = !psfile.page_select || i >= old_n || psfile.page_select[i];
    }
    pending.psfile = p;
    pending.pagenum = page;
    if (!pdf) pending.text = 1;
    pending.now = 1;
    release_mutex();
    return true;
}

// Asks for the output file of an extraction and starts it beside its target; false when
// cancelled, or when it cannot be started (the user has been told).
bool ask_output(OUTFILE &out) {
    std::string name;
    if (!get_filename(name, 1, IDS_TXT_FILTER, 0, IDS_TEXT_TOPIC)) return false;
    if (outfile_open(&out, name, "w")) return true;
    write_failed(out);
    return false;
}

// Ends the extraction's output: in place only when every byte reached it, else the old
// file stays and the user is told why.
void finish_output(OUTFILE &out) {
    if (out.f && ferror(out.f)) outfile_failed(&out, EIO);
    if (!outfile_commit(&out)) write_failed(out);
}

// Makes page `page` the one shown, remembered in the history. Request lock held.
void request_page(int page) {
    pending.pagenum = page;
    history_add(page);
    pending.now = 1;
}

}  // namespace

std::string text_find_pattern(const std::string &find) {
    std::string pattern = find;
    if (pattern.empty()) return pattern;
    if (pattern[0] != '*' && pattern[0] != '?') pattern = "*" + pattern;
    if (pattern.back() != '*' && pattern.back() != '?') pattern += "*";
    return pattern;
}

void text_set_scroll_hook(void (*scroll_to_find)()) { scroll_hook = scroll_to_find; }

void text_register_commands() {
    TextCommands c{};
    c.extract = pevola_text_extract;
    c.extract_slow = pevola_text_extract_slow;
    c.find = pevola_text_find;
    c.findnext = pevola_text_findnext;
    set_text_commands(c);
}

void pevola_text_extract() {
    if (pdf_quick()) return;
    if (not_open()) return;
    if (busy()) return;
    set_help_topic(IDS_TEXT_TOPIC);
    if (psfile.doc && psfile.doc->numpages) {
        int page = psfile.pagenum;
        if (!get_page(&page, 1, 0)) return;
    }
    if (quick()) {
        if (!dfreopen()) return;
        pevola_text_extract_quick();
        dfclose();
        return;
    }
    if (renew_changed_document(1)) return;
    if (psfile.text_name.empty())
        request_text_run(1);
    else
        pevola_text_extract_slow();
}

void pevola_text_extract_quick() {
    OUTFILE output;
    if (!ask_output(output)) return;
    FILE *out = output.f;
    info_wait(IDS_WRITING);
    const DOCUMENT *doc = psfile.doc;
    FILE *in = psfile.file;
    if (in) {
        if (!doc) {
            fseek(in, 0, SEEK_END);
            long length = ftell(in);
            fseek(in, 0, SEEK_SET);
            text_extract(out, in, length);
        } else if (doc->numpages == 0) {
            fseek(in, doc->header.begin, SEEK_SET);
            text_extract(out, in, doc->trailer.end);
        } else {
            for (int i = 0; i < (int)doc->numpages && !ferror(out); i++) {
                if (!psfile.page_select || !psfile.page_select[i]) continue;
                const DOC_PAGE &pg = doc->pages[map_page(i)];
                fseek(in, pg.begin, SEEK_SET);
                clearerr(in);
                text_extract(out, in, pg.end);
                fputs("\f\n", out);
            }
        }
    }
    info_wait(0);
    finish_output(output);
}

void pevola_text_extract_slow() {
    if (renew_changed_document(1)) return;
    OUTFILE output;
    if (!ask_output(output)) return;
    if (psfile.text_name.empty()) return;  // the output goes, the old file stays
    FILE *tf = fopen(psfile.text_name.c_str(), "r");
    if (!tf) {
        outfile_discard(&output);
        message_box(missing_text_file, MB_PLAIN);
        return;
    }
    info_wait(IDS_WRITING);
    int all = !psfile.doc || psfile.doc->numpages == 0;
    text_extract_slow(output.f, tf, all);
    fclose(tf);
    info_wait(0);
    finish_output(output);
}

void pevola_text_find() {
    if (not_dsc()) return;
    if (pdf_quick()) return;
    if (order_is_special()) return;
    if (busy()) return;
    if (psfile.doc->numpages == 0) {
        gserror(613, nullptr, MB_WARNING, SND_NONUMBER);
        return;
    }
    set_help_topic(IDS_TEXT_TOPIC);
    std::string answer = szFindText;
    if (!get_string(load_string(IDS_FIND_PROMPT), answer)) return;
    szFindText = answer.substr(0, 256);
    int page = psfile.pagenum;
    if (!get_page(&page, 1, 1)) return;
    if (quick()) {
        pevola_text_findnext_quick();
        return;
    }
    psfile.text_offset = 0;
    psfile.text_page = 0;
    if (renew_changed_document(0)) return;
    if (psfile.text_name.empty())
        request_text_run(0);
    else
        pevola_text_findnext_slow();
}

void pevola_text_findnext() {
    if (quick())
        pevola_text_findnext_quick();
    else
        pevola_text_findnext_slow();
}

void pevola_text_findnext_quick() {
    if (not_dsc()) return;
    if (pdf_quick()) return;
    if (szFindText.empty()) {
        not_found();
        return;
    }
    if (!dfreopen()) return;
    info_wait(IDS_SEARCHING);
    const DOCUMENT *doc = psfile.doc;
    for (int i = 0; i < (int)doc->numpages; i++) {
        if (!psfile.page_select || !psfile.page_select[i]) continue;
        psfile.page_select[i] = 0;
        const DOC_PAGE &pg = doc->pages[map_page(i)];
        fseek(psfile.file, pg.begin, SEEK_SET);
        clearerr(psfile.file);
        char *hit = text_find_section(psfile.file, pg.end, szFindText.c_str());
        if (hit) {
            info_wait(0);
            free(hit);
            dfclose();
            if (request_mutex()) {
                request_page(i + 1);
                release_mutex();
            }
            return;
        }
    }
    dfclose();
    info_wait(0);
    not_found();
}

void pevola_text_findnext_slow() {
    if (not_dsc()) return;
    if (pdf_quick()) return;
    if (renew_changed_document(0)) {
        psfile.text_offset = 0;
        psfile.text_page = 0;
        return;
    }
    if (szFindText.empty() || psfile.text_name.empty()) {
        not_found();
        return;
    }
    FILE *tf = fopen(psfile.text_name.c_str(), "r");
    if (!tf) {
        message_box(missing_text_file, MB_PLAIN);
        return;
    }
    std::string pattern = text_find_pattern(szFindText);
    info_wait(IDS_SEARCHING);
    fseek(tf, psfile.text_offset, SEEK_SET);
    int found = text_find_slow(tf, pattern.c_str(), 0);
    fclose(tf);
    info_wait(0);
    if (!found) {
        not_found();
        return;
    }
    int page = text_display_page(psfile.text_page);
    if (page == psfile.pagenum && gsdll.state.load() == ISTATE_PAGE) {
        display.show_find = 1;
        if (scroll_hook) scroll_hook();
        shell_post(SHELL_CLIENT, UM_SYNC);
        return;
    }
    if (!request_mutex()) return;
    psfile.text_found = 1;
    request_page(page);
    release_mutex();
}
