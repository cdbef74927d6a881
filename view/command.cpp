// pevola_command and the guards and messages the commands share.
#include "view/command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "docmodel/psfile.h"
#include "interp/interp.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "settings/profile.h"
#include "settings/settings.h"
#include "view/menus.h"
#include "view/places.h"
#include "view/view.h"

namespace {

CommandHooks hooks{};
PrintCommands print_cmds{};
TextCommands text_cmds{};

// Posted to the frame for "... and Home": a vertical scroll to the top of the page.
constexpr int WM_VSCROLL_MSG = 0x0031;
constexpr int SB_SLIDERTOP = 20;


// What the guards ask of the document is read under the request lock: the interpreter
// thread may be installing a new one.
bool document_open() {
    if (!request_mutex()) return false;
    bool open = !psfile.name.empty();
    release_mutex();
    return open;
}

bool document_indexed() {
    if (!request_mutex()) return false;
    bool indexed = psfile.doc != nullptr;
    release_mutex();
    return indexed;
}

void call(void (*hook)()) {
    if (hook) hook();
}

// A tool above the dispatcher that has not registered its command: the program was built
// without it, and says so.
void call_tool(void (*command)()) {
    if (command) command();
    else not_implemented();
}

// The commands that keep full-screen mode: moving through the pages and zooming.
bool keeps_fullscreen(int id) {
    return (id >= 201 && id <= 206) || (id >= 208 && id <= 210) || id == 212 || id == 213 ||
           (id >= 251 && id <= 254);
}

// Commands of features this build does not have yet. Reaching one anyway (a posted id, a
// stale key binding) says so instead of pretending to work.
bool is_later(int id) {
    if (const MenuItem *m = find_menu_item(id)) return (m->flags & MIF_LATER) != 0;
    return false;
}

// The commands of the EPS tools, carried out by hooks.eps_command.
bool is_eps_tool(int id) {
    return id == 105 || id == 152 || (id >= 155 && id <= 160) || id == 162 || id == 163;
}

// Busy for a new document: one is already waiting to be installed.
bool busy_new_document() {
    if (pending.psfile.load() == nullptr) return false;
    play_sound(SND_BUSY);
    return true;
}

// Busy while the interpreter is busy: the document file may be in use by it.
bool busy_interpreter() {
    if (gsdll.state.load() != ISTATE_BUSY) return false;
    play_sound(SND_BUSY);
    return true;
}

// No file yet: ask for one. True when there is still none.
bool still_no_file() {
    if (psfile.name.empty()) pevola_select();
    return psfile.name.empty();
}

void toggle(int &field, int menu, int id) {
    field = !field;
    check_menu_item(menu, id, field);
}

// "Save Settings on Exit" reaches the settings file at once, so that the choice itself
// survives a run that ends without saving.
void write_save_settings_key() {
    // On a first run the settings directory may not exist yet.
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::path(szIniFile).parent_path();
    if (!dir.empty()) {
        if (std::filesystem::create_directories(dir, ec))
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
    }
    PROFILE *prof = profile_open(szIniFile.c_str());
    if (!prof) return;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", option.save_settings);
    profile_write_string(prof, "Options", "SaveSettings", buf);
    if (!profile_close(prof)) file_error(4201, szIniFile, std::strerror(errno));
}

void scroll_home() { shell_post(SHELL_FRAME, WM_VSCROLL_MSG, 0, SB_SLIDERTOP); }

void close_document() {
    place_leave();
    if (gsdll.state.load() != ISTATE_CLOSED) {
        if (busy_new_document()) return;
        if (!request_mutex()) return;
        // A document without structure is still being run from start to end: stop it.
        if (!psfile.name.empty() && !psfile.doc) pending.abort = 1;
        pending.psfile = new PSFILE(psfile_empty());
        pending.now = 1;
        release_mutex();
        return;
    }
    if (psfile.file) dfclose();
    psfile_free(&psfile);
    post_img_message(UM_TITLE, 0);
    info_wait(0);
}

// Command 107: the interpreter has closed; the file chosen meanwhile becomes current.
void install_selected() {
    if (selectname.empty()) return;
    std::string name = selectname;
    PSFILE *p = pevola_openfile(name.c_str());
    if (p) {
        if (request_mutex()) {
            psfile_free(&psfile);
            psfile = *p;
            delete p;
            release_mutex();
        } else {
            e_free_psfile(p);
        }
    }
    selectname.clear();
    post_img_message(UM_TITLE, 0);
    info_wait(0);
}

// rerun_copy: the record that runs a document without structure again from its start. It
// gets a scratch copy of its own, because the current record deletes its scratch and text
// files when the interpreter thread replaces it by the copy.
PSFILE *rerun_copy() {
    PSFILE *copy = new PSFILE(psfile);
    copy->file = nullptr;
    copy->locked = 0;
    copy->pagenum = 1;
    copy->page_select = nullptr;
    copy->text_name.clear();
    copy->text_extract = 0;
    copy->tname.clear();
    if (!psfile.tname.empty() && (psfile.gzip || psfile.bzip2) && !dsc_gunzip(copy)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

void redisplay() {
    if (not_open()) return;
    PSFILE *copy = nullptr;
    if (!document_indexed() && gsdll.state.load() != ISTATE_IDLE &&
        pending.psfile.load() == nullptr) {
        copy = rerun_copy();
        if (!copy) return;
    }
    if (!request_mutex()) {
        if (copy) e_free_psfile(copy);
        return;
    }
    if (psfile.doc) {
        pending.pagenum = psfile.doc->pageorder == SPECIAL ? 1 : -1;
    } else if (gsdll.state.load() != ISTATE_IDLE) {
        // Without structure the only way back is to run the whole document again.
        if (copy) {
            if (pending.psfile.load() == nullptr)
                pending.psfile = copy;
            else
                e_free_psfile(copy);
        }
        pending.pagenum = 1;
        pending.abort = 1;
    } else if (copy) {
        e_free_psfile(copy);
    }
    pevola_unzoom();
    pending.now = 1;
    release_mutex();
}

void zoom_command() {
    if (not_dsc()) {
        zoom = 0;
        return;
    }
    if (order_is_special()) {
        zoom = !zoom;
        return;
    }
    int state = gsdll.state.load();
    if (state == ISTATE_PAGE || state == ISTATE_IDLE) {
        gs_resize();
        if (request_mutex()) {
            pending.pagenum = -1;
            pending.now = 1;
            release_mutex();
        }
    } else {
        zoom = 0;
        gserror(656, nullptr, MB_WARNING, SND_ERROR);
    }
}

void goto_page_command() {
    if (not_dsc() || order_is_special()) return;
    if (!request_mutex()) return;
    int numpages = psfile.doc ? (int)psfile.doc->numpages : 0;
    int page = psfile.pagenum;
    release_mutex();
    if (numpages == 0) {
        gserror(613, nullptr, MB_WARNING, SND_NONUMBER);
        return;
    }
    set_help_topic(713);
    if (get_page(&page, 0, 0)) pevola_goto_page(page);
}

void skip_command(int count) {
    if (not_dsc() || order_is_special()) return;
    gs_page_skip(count);
}

void ignore_dsc_command() {
    toggle(option.ignore_dsc, SUBMENU_OPTIONS, 188);
    if (psfile.name.empty()) return;
    std::string name = psfile.name;  // the reopen replaces psfile
    if (option.redisplay)
        pevola_displayfile(name.c_str());
    else
        pevola_selectfile(name.c_str());
}

void show_bbox_command() {
    toggle(option.show_bbox, SUBMENU_OPTIONS, 189);
    if (!hooks.repaint_image) return;
    int r = hooks.repaint_image();
    if (r == 1) error_message("error invalidating rect");
    if (r == 2) error_message("error updating window");
}

void pstotext_command(int id) {
    check_menu_item(SUBMENU_PSTOTEXT, 371 + option.pstotext, 0);
    option.pstotext = id - 371;
    check_menu_item(SUBMENU_PSTOTEXT, id, 1);
}

void pstoedit_command() {
    if (busy_interpreter()) return;
    still_no_file();  // with none, dfreopen says "No document open"
    if (!dfreopen()) return;
    gserror(0, "pstoedit interface not yet written", MB_WARNING, SND_ERROR);
    dfclose();
}

void recent_file(int index) {
    if (busy_new_document()) return;
    if (index >= last_files_count || last_files[index].empty()) return;
    std::string name = last_files[index];  // the open reorders last_files
    pevola_displayfile(name.c_str());
}

// --- Printing, Save As and Extract (registered by the printing folder) ----------------------

// Without the printing folder (a program built without it) these say so.
void print_command(bool to_file) {
    if (!print_cmds.print) {
        not_implemented();
        return;
    }
    still_no_file();  // with none, dfreopen says "No document open"
    if (busy_interpreter()) return;
    if (to_file) option.print_to_file = 1;
    if (!dfreopen()) return;
    print_cmds.print();
    dfclose();
}

void saveas_command() {
    if (!print_cmds.saveas) {
        not_implemented();
        return;
    }
    if (busy_interpreter() || still_no_file()) return;
    print_cmds.saveas();
}

void extract_command() {
    if (!print_cmds.extract) {
        not_implemented();
        return;
    }
    if (busy_interpreter() || still_no_file()) return;
    if (order_is_special()) return;
    print_cmds.extract();
}

}  // namespace

void set_print_commands(const PrintCommands &c) { print_cmds = c; }
void set_text_commands(const TextCommands &c) { text_cmds = c; }
const TextCommands &text_commands() { return text_cmds; }
const PrintCommands &print_commands() { return print_cmds; }

void set_command_hooks(const CommandHooks &h) { hooks = h; }
const CommandHooks &command_hooks() { return hooks; }

int not_open() {
    if (document_open()) return 0;
    gserror(649, nullptr, MB_WARNING, SND_NOTOPEN);
    return 1;
}

int not_dsc() {
    if (not_open()) return 1;
    if (document_indexed()) return 0;
    gserror(613, nullptr, MB_WARNING, SND_NONUMBER);
    return 1;
}

int order_is_special() {
    if (!request_mutex()) return 1;
    const DOCUMENT *doc = psfile.doc;
    bool ask = doc && doc->pageorder == SPECIAL && doc->numpages != 1 && !psfile.order_ok;
    bool none = !doc;
    release_mutex();
    if (none) return 1;
    if (ask) {
        call(hooks.fullscreen_end);
        if (message_box(load_string(614), MB_OKCANCEL) != MBID_OK) return 1;
        if (request_mutex()) {
            psfile.order_ok = 1;
            release_mutex();
        }
    }
    return 0;
}

void error_message(const char *str) {
    message_box(str ? str : "", MB_CRITICAL);
    post_img_message(SHELL_WM_CLOSE, 0);
}

int not_implemented() {
    gserror(841, nullptr, MB_PLAIN, SND_PAGE);
    return 0;
}

int command_available(int id) {
    if (is_later(id)) return 0;
    if (is_eps_tool(id)) return hooks.eps_command != nullptr;
    switch (id) {
    case 108: return hooks.info_dialog != nullptr;
    case 113: return hooks.show_log != nullptr;
    case 151: return hooks.copy_clipboard != nullptr;
    case 175: return hooks.advanced_configure != nullptr;
    case 212: return hooks.fullscreen != nullptr;
    case 213: return hooks.fit_window != nullptr;
    case 250: return hooks.display_settings != nullptr;
    case 351: return hooks.help_contents != nullptr;
    case 352: return hooks.help_index != nullptr;
    case 353: return hooks.show_help != nullptr;
    case 354: return hooks.about_dialog != nullptr;
    case 103: return print_cmds.saveas != nullptr;
    case 104: return print_cmds.extract != nullptr;
    case 110: case 111: return print_cmds.print != nullptr;
    case 112: return print_cmds.spool != nullptr;
    case 176: return hooks.easy_configure != nullptr;
    case 177: return hooks.sounds != nullptr;
    case 2100: return hooks.measure != nullptr;
    case 361: case 362: case 363: case 364:
        return hooks.load_language != nullptr && hooks.change_language != nullptr;
    case 164: return text_cmds.extract != nullptr;
    case 165: return text_cmds.extract_slow != nullptr;
    case 166: return text_cmds.find != nullptr;
    case 167: return text_cmds.findnext != nullptr;
    default: break;
    }
    if (find_menu_item(id)) return 1;
    switch (id) {
    case 107: case 114: case 115: case 116: case 117: case 119: case 120: case 153:
    case 203: case 206: case 251: case 252: case 253:
        return 1;
    default:
        return 0;
    }
}

void pevola_language(int id) {
    if (!hooks.load_language || !hooks.change_language || !hooks.load_language(id)) return;
    check_menu_item(SUBMENU_LANGUAGE, option.language, 0);
    option.language = id;
    check_menu_item(SUBMENU_LANGUAGE, id, 1);
    hooks.change_language();
}

int pevola_command_message(int id, intptr_t param) {
    if (id == IDM_COMMAND_LINE) {
        pevola_command_line(reinterpret_cast<char *>(param));
        return 0;
    }
    return pevola_command(id);
}

int pevola_command(int id) {
    if (!keeps_fullscreen(id)) call(hooks.fullscreen_end);
    if (is_later(id)) return not_implemented();
    if (is_eps_tool(id)) {
        // A program without the EPS tools says so, as for the other tools.
        if (hooks.eps_command) hooks.eps_command(id);
        else not_implemented();
        return 0;
    }

    switch (id) {
    case 101:
        if (!busy_new_document()) pevola_display();
        break;
    case 102:
        if (!busy_new_document()) pevola_select();
        break;
    case 106: close_document(); break;
    case 107: install_selected(); break;
    case 103: saveas_command(); break;
    case 104: extract_command(); break;
    case 108: call(hooks.info_dialog); break;
    case 110: print_command(false); break;
    case 111: print_command(true); break;
    case 112:
        if (print_cmds.spool)
            print_cmds.spool(nullptr, nullptr);
        else
            not_implemented();
        break;
    case 113: call(hooks.show_log); break;
    case 114: case 115: case 116: case 117: recent_file(id - 114); break;
    case 118: shell_post(SHELL_FRAME, SHELL_WM_CLOSE); break;
    case 120: pstoedit_command(); break;
    case 151: call(hooks.copy_clipboard); break;
    case 153: not_implemented(); break;
    case 175: call(hooks.advanced_configure); break;
    case 178: write_profile(); break;
    case 179:
        toggle(option.save_settings, SUBMENU_OPTIONS, 179);
        write_save_settings_key();
        break;
    case 180: toggle(option.safer, SUBMENU_OPTIONS, 180); break;
    case 181: toggle(option.save_dir, SUBMENU_OPTIONS, 181); break;
    case 182:
        toggle(option.button_bar, SUBMENU_OPTIONS, 182);
        call(hooks.update_frame);
        break;
    case 183: toggle(option.fit_page, SUBMENU_OPTIONS, 183); break;
    case 184: toggle(option.quick_open, SUBMENU_OPTIONS, 184); break;
    case 185: toggle(option.redisplay, SUBMENU_OPTIONS, 185); break;
    case 186:
        toggle(option.epsf_clip, SUBMENU_OPTIONS, 186);
        gs_resize();
        break;
    case 187: toggle(option.epsf_warn, SUBMENU_OPTIONS, 187); break;
    case 188: ignore_dsc_command(); break;
    case 189: show_bbox_command(); break;
    case 191: case 192: case 193: pevola_unit(id); break;
    case 195: toggle(option.unitfine, SUBMENU_UNITS, 195); break;
    case 201:
        if (!not_open()) gs_page_skip(1);
        break;
    case 202:
        scroll_home();
        if (!not_open()) gs_page_skip(1);
        break;
    case 203: skip_command(page_skip); break;
    case 204: skip_command(-1); break;
    case 205:
        scroll_home();
        skip_command(-1);
        break;
    case 206: skip_command(-page_skip); break;
    case 207: goto_page_command(); break;
    case 208:
        if (!not_dsc() && !order_is_special()) history_back();
        break;
    case 209:
        if (not_open()) break;
        if (!psfile.doc)
            pevola_command(201);
        else
            history_forward();
        break;
    case 210: redisplay(); break;
    case 212: call(hooks.fullscreen); break;
    case 213: call(hooks.fit_window); break;
    case 214:
        toggle(option.page_panel, SUBMENU_VIEW, 214);
        call(hooks.update_frame);  // the panel is part of the frame's layout
        break;
    case 221: case 222: case 223: case 224: case 225: case 226: pevola_orientation(id); break;
    case 250: call(hooks.display_settings); break;
    case 251: zoom_command(); break;
    case 252: gs_magnify(1.2f); break;
    case 253: gs_magnify(0.8333f); break;
    case 254: gs_chosen_resolution(); break;
    case 317:
        if (pevola_usersize()) pevola_media_user(317);
        break;
    case 330:
        toggle(option.media_rotate, SUBMENU_MEDIA, 330);
        zoom = 0;
        gs_resize();
        break;
    case 351: call(hooks.help_contents); break;
    case 352: call(hooks.help_index); break;
    case 353:
        set_help_topic(716);
        call(hooks.show_help);
        break;
    case 354: call(hooks.about_dialog); break;
    case 371: case 372: case 373: pstotext_command(id); break;
    case 176: call(hooks.easy_configure); break;
    case 177: call(hooks.sounds); break;
    case 2100: call(hooks.measure); break;
    case 361: case 362: case 363: case 364: pevola_language(id); break;
    // Text extraction and search.
    case 164:
        still_no_file();  // with none, the command says "No document open"
        call_tool(text_cmds.extract);
        break;
    case 165: call_tool(text_cmds.extract_slow); break;
    case 166: call_tool(text_cmds.find); break;
    case 167: call_tool(text_cmds.findnext); break;
    default:
        if (id >= 301 && id <= 316 && find_menu_item(id)) pevola_media_user(id);
        break;
    }
    return 0;
}
