// The installer's strings (English; a language module "setup2" + code + ".so" beside the
// installer replaces them at run time), in id order.
#include <cstdlib>
#include <cstring>
#include <string>

#include "installer/setup.h"
#include "installer/setup_strings.h"
#include "lang/language_module.h"
#include "platform/module.h"

namespace {

// The entry with id 0 ends the search in find, so it must stay last; the order of the others does
// not affect a lookup. The table is the fallback for ids a language module lacks. Texts with "%s"
// are filled in at run time, so a changed text must keep the number of its marks. Entry 874 is
// also a release number: load_language compares a module's own 874 with the literal "2.9", not
// with this entry, so both change together.
const PEVOLA_TEXT english[] = {
    {860, "Couldn't create desktop program object"},
    {870, "Couldn't make directory"},
    {873, "pevola"},
    {874, "2.9"},
    {877, "A desktop entry named Pevola has been created."},
    {878, "The old config.sys has been renamed to %s"},
    {879, "Can't load %s"},
    {880, "Can't create temporary filename"},
    {881, "Can't open %s for reading"},
    {882, "Can't open %s for writing"},
    {883, "Error renaming %s to %s"},
    {884, "Can't unpack %s"},
    {885, "Installation cancelled"},
    {886, "Zip file not found"},
    {887, "Unzip cancelled"},
    {888, "Can't allocate memory for copy buffer"},
    {S_TITLE, "Pevola Install"},
    {S_BOX_TITLE, "Pevola Setup"},
    {S_BACK, "< &Back"},
    {S_NEXT, "&Next >"},
    {S_CANCEL, "Cancel"},
    {S_INSTALL, "&Install"},
    {S_EXIT, "E&xit"},
    {S_COPY, "&Copy"},
    {S_OK, "OK"},
    {S_WELCOME_HEAD, "Welcome"},
    {S_WELCOME_TEXT, "This program installs Pevola, the viewer for PostScript, EPS and PDF "
                     "documents, and prepares your system for it.\n\nPevola works with these "
                     "versions of Ghostscript:"},
    {S_WELCOME_NEXT, "Press Next to go on, or Cancel to leave without installing anything."},
    {S_NOTICES_HEAD, "Two programs"},
    {S_NOTICES_TEXT, "Pevola shows documents; Ghostscript, the interpreter Pevola drives, draws "
                     "them. They are two separate programs by different authors, and each comes "
                     "with its own licence.\n\nGhostscript is free software, distributed under "
                     "the GNU Affero General Public License. If you pass it on, pass on its "
                     "licence and its source with it.\n\nPevola is provided as it is, without "
                     "any warranty."},
    {S_COMPONENTS_HEAD, "Components"},
    {S_COMPONENTS_TEXT, "Choose what to install, and the version of Ghostscript."},
    {S_INSTALL_PEVOLA, "Install Pevola"},
    {S_INSTALL_GS, "Install Ghostscript"},
    {S_VERSION_LABEL, "Ghostscript &version:"},
    {S_GS_SYSTEM, "No Ghostscript archive lies beside this installer: Pevola will use the "
                  "Ghostscript %s of this system."},
    {S_GS_NONE, "No Ghostscript archive lies beside this installer, and this system has no "
                "Ghostscript. Install Ghostscript with your distribution's packages before "
                "you start Pevola."},
    {S_DEST_HEAD, "Destination"},
    {S_DEST_TEXT, "Pevola goes into the subdirectory \"pevola\" of the directory below. A "
                  "Ghostscript installed with it goes into the subdirectory"},
    {S_DEST_LABEL, "&Directory:"},
    {S_MAKEDIR_HEAD, "New directory"},
    {S_MAKEDIR_TEXT, "This directory does not exist yet. Press Next to create it:"},
    {S_CONFIG_HEAD, "System configuration"},
    {S_CONFIG_TEXT, "Pevola and Ghostscript keep their temporary files in the directory TEMP "
                    "names. The installer can set TEMP in the system configuration file "
                    "config.sys, and keep a copy of the old file."},
    {S_UPDATE_CONFIG, "Update config.sys"},
    {S_KEEP_BACKUP, "Keep backup of old config.sys"},
    {S_READY_HEAD, "Ready to install"},
    {S_READY_TEXT, "The installer has what it needs. Press Install to begin, or Back to "
                   "change your answers."},
    {S_OBJECT_TEXT, "A desktop entry lets your desktop start Pevola and open PostScript, EPS "
                    "and PDF files with it."},
    {S_CREATE_OBJECT, "Create Pevola program object."},
    {S_PROGRESS_HEAD, "Installing"},
    {S_PROGRESS_TEXT, "The installer is at work. This list shows what it does."},
    {S_DONE_HEAD, "Installation successful"},
    {S_DONE_TEXT, "Pevola has been installed. On its first start it asks which Ghostscript to "
                  "use."},
    {S_FAILED_HEAD, "Installation failed"},
    {S_FAILED_TEXT, "The installation did not finish, for this reason:"},
    {S_FAILED_NOTE, "Files unpacked before the failure have been left in place; the list on "
                    "the previous page names them."},
    {S_MISSING_TITLE, "Pevola Setup - Missing ZIP file"},
    {S_MISSING_TEXT, "Can't find ZIP file.  Insert disk with the file below."},
    {S_LINKED_DEST, "Can't install into %s: it is a symbolic link"},
    {S_ENTRY_PATH, "The program's path %s cannot be named in a desktop entry: it holds bytes "
                   "that are not UTF-8, or control characters."},
    {0, nullptr},
};

// The handle of the language module in use, null for English. It must stay loaded as long as
// current points into it.
void *module = nullptr;
// The string table inside that module, null for English; its memory belongs to the module.
const PEVOLA_TEXT *current = nullptr;

// A null result means English: 361 and unknown ids end here, and load_language then unloads the
// module instead of looking for a file.
const char *code_of(int id) {
    switch (id) {
    case 362: return "de";
    case 363: return "fr";
    case 364: return "it";
    default: return nullptr;
    }
}

// A linear search that ends at id 0. A null table counts as empty, which is what load_string
// relies on while English is in use. If an id occurs twice, the first entry wins.
const char *find(const PEVOLA_TEXT *table, int id) {
    for (const PEVOLA_TEXT *t = table; t && t->id; t++)
        if (t->id == id) return t->text;
    return nullptr;
}

}  // namespace

const PEVOLA_TEXT *setup_english_strings() { return english; }

// The fallback works id by id: with a German module that lacks 886, that one text comes out in
// English and the rest in German. The pointer may lead into the module's memory, so a text needed
// after free_language or a change of language has to be copied first.
const char *load_string(int id) {
    if (const char *t = find(current, id)) return t;
    const char *t = find(english, id);
    return t ? t : "";
}

// The new module is loaded and checked before the old one is let go, so a result of 0 leaves the
// language in use as it was. For 362 the file is sourcedir + "setup2de.so"; sourcedir must
// therefore be set, with its final "/", before the first call.
int load_language(int id) {
    const char *code = code_of(id);
    if (!code) {
        free_language();
        return 1;
    }
    std::string err;
    void *h = pev_load_module(sourcedir + "setup2" + code + ".so", err);
    if (!h) return 0;
    auto entry = reinterpret_cast<PEVOLA_LANGUAGE_ENTRY>(
        pev_module_proc(h, "pevola_setup_language_module"));
    // A module without the entry function, or one whose function returns null, is turned down by
    // the same test as one with a wrong layout. The layout is compared before strings is touched,
    // because the other fields mean something only when it matches.
    const PEVOLA_LANGUAGE *m = entry ? entry() : nullptr;
    // A module of another layout or release would put wrong words in the dialogs.
    if (!m || m->layout != PEVOLA_LANGUAGE_LAYOUT || !m->strings ||
        std::strcmp(find(m->strings, 874) ? find(m->strings, 874) : "", "2.9") != 0) {
        pev_free_module(h);
        return 0;
    }
    // This has to come before the two assignments: it unloads the module that the globals still
    // name and then sets both to null.
    free_language();
    module = h;
    current = m->strings;
    return 1;
}

// current is cleared first, so it does not point into unloaded memory. A second call finds module
// null and does nothing.
void free_language() {
    current = nullptr;
    if (module) pev_free_module(module);
    module = nullptr;
}

// The first variable with a non-empty value decides alone: with LC_ALL empty, LC_MESSAGES "C" and
// LANG "de_DE.UTF-8" the result is 361, not 362. Just the first two letters are compared, so "de"
// and "de_AT.UTF-8" both give 362.
int setup_language_for_locale() {
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (!v || !*v) continue;
        if (std::strncmp(v, "de", 2) == 0) return 362;
        if (std::strncmp(v, "fr", 2) == 0) return 363;
        if (std::strncmp(v, "it", 2) == 0) return 364;
        return 361;
    }
    return 361;
}
