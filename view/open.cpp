// Opening a document as the user asks for it: select it for the commands that need no
// interpreter, or hand it to the interpreter thread to be shown.
#include <strings.h>

#include <cstring>
#include <new>
#include <utility>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/places.h"
#include "view/view.h"

std::string selectname;

namespace {
enum { CMD_CLOSE = 106 };
}

// apply_document_media: the medium the document asks for becomes the current media: its
// Media menu item when there is one of that name, else the user-defined size.
static void apply_document_media(const DOC_MEDIA *m) {
    const char *name = m->name ? m->name : "";
    for (int id = IDM_MEDIA_FIRST; id <= IDM_MEDIA_LAST; id++) {
        std::string text = get_menu_string(MENU_MEDIA, id);
        if (!text.empty() && strcasecmp(text.c_str(), name) == 0) {
            pevola_media(id);
            return;
        }
    }
    pevola_media(IDM_USERSIZE);
    option.user_width = m->width;
    option.user_height = m->height;
    pevola_check_usersize();
}

PSFILE *pevola_openfile(const char *name) {
    history_reset();
    PSFILE *p = new (std::nothrow) PSFILE(psfile_empty());
    if (!p) return nullptr;
    p->name = pev_absolute_path(name ? name : "");
    p->pagenum = 1;
    info_wait(771);
    if (dsc_scan(p) && p->doc->default_page_media) apply_document_media(p->doc->default_page_media);
    if (p->name.empty()) {
        e_free_psfile(p);
        info_wait(0);
        return nullptr;
    }
    return p;
}

void pevola_selectfile(const char *name) {
    while (name && *name == ' ') name++;
    if (!name) name = "";
    const std::string path = pev_absolute_path(name);
    name = path.c_str();
    place_leave();
    update_last_files(name);
    if (gsdll.state != ISTATE_CLOSED) {
        // The interpreter may be reading the current document: switch after its Close.
        selectname = name;
        shell_post(SHELL_CLIENT, SHELL_WM_COMMAND, CMD_CLOSE);
    } else {
        PSFILE *p = pevola_openfile(name);
        if (p) {
            psfile_free(&psfile);
            psfile = std::move(*p);
            shell_post(SHELL_CLIENT, UM_TITLE);
            delete p;
        }
    }
    info_wait(0);
}

static int ask_filename(std::string &name) {
    name = psfile.name;
    return get_filename(name, 0, 0, 702, 0);
}

void pevola_select() {
    std::string name;
    if (ask_filename(name)) pevola_selectfile(name.c_str());
}

void pevola_display() {
    std::string name;
    if (ask_filename(name)) pevola_displayfile(name.c_str());
}

void pevola_displayfile(const char *name, int page) {
    place_leave();
    PSFILE *p = pevola_openfile(name);
    if (!p) return;
    page = place_open(p, page);
    p->pagenum = page;
    update_last_files(p->name.c_str());
    if (pending.psfile) {
        message_box("pending.psfile is already set", MB_PLAIN);
        e_free_psfile(p);
        return;
    }
    if (!request_mutex()) {
        e_free_psfile(p);
        return;
    }
    pending.psfile = p;
    pending.pagenum = page;
    if (gsdll.hmodule && !psfile.doc && gsdll.state != ISTATE_IDLE) pending.abort = 1;
    pending.now = 1;
    release_mutex();
    history_add(page);
}

