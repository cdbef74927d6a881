// The EPS commands as the dispatcher carries them out: the common refusals, then the
// document file opened around the tool.
#include <cstdio>

#include "docmodel/psfile.h"
#include "eps/eps.h"
#include "interp/interp.h"
#include "platform/shell.h"
#include "settings/options.h"
#include "view/command.h"
#include "interp/display.h"
#include "view/view.h"

namespace {

bool busy() {
    if (gsdll.state.load() != ISTATE_BUSY) return false;
    play_sound(SND_BUSY);
    return true;
}

// A preview is made of an EPS document only.
bool not_eps() {
    if (psfile.doc && psfile.doc->epsf && !psfile.ispdf) return false;
    gserror(763, nullptr, MB_WARNING, SND_ERROR);
    return true;
}

// The previews are cut from the image as shown, with the bounding box laid on it unturned:
// the page must be shown the right way up.
bool not_portrait() {
    bool portrait_chosen = option.orientation == IDM_PORTRAIT || option.auto_orientation;
    if (portrait_chosen && display.orientation == 0) return false;
    gserror(762, nullptr, MB_WARNING, SND_PAGE);
    return true;
}

}  // namespace

int is_eps_command(int id) {
    switch (id) {
    case IDM_PSTOEPS: case IDM_PASTETO:
    case IDM_MAKEEPSI: case IDM_MAKEEPST4: case IDM_MAKEEPST6U: case IDM_MAKEEPST6P:
    case IDM_MAKEEPSW: case IDM_MAKEEPSU:
    case IDM_EXTRACTPS: case IDM_EXTRACTPRE:
        return 1;
    default:
        return 0;
    }
}

int eps_command(int id) {
    if (id == IDM_PASTETO) return paste_to_file();
    if (not_open()) return 0;
    if (id == IDM_EXTRACTPS || id == IDM_EXTRACTPRE) return busy() ? 0 : extract_doseps(id);
    if (id != IDM_PSTOEPS) {
        if (busy() || not_eps()) return 0;
        if (id != IDM_MAKEEPSU && not_portrait()) return 0;
    }
    FILE *doc = eps_open_document();
    if (!doc) return 0;
    int done = 0;
    switch (id) {
    case IDM_PSTOEPS: done = ps_to_eps(doc); break;
    case IDM_MAKEEPSI: done = make_eps_interchange(doc, 0) == 0; break;
    case IDM_MAKEEPST4: case IDM_MAKEEPST6U: case IDM_MAKEEPST6P:
        done = make_eps_tiff(doc, id, 0) == 0;
        break;
    case IDM_MAKEEPSW: done = make_eps_metafile(doc, 0) == 0; break;
    case IDM_MAKEEPSU: done = make_eps_user(doc) == 0; break;
    default: break;
    }
    std::fclose(doc);
    return done;
}
