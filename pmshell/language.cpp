// The language of the user interface: the modules of translated texts, switching the menus
// over while running, and the offer of the country's language on a first start.
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <map>
#include <vector>

#include "lang/language_module.h"
#include "platform/country.h"
#include "platform/module.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "pmshell/conf.h"
#include "pmshell/pm_windows.h"
#include "pmshell/pmshell.h"
#include "pmshell/startup.h"
#include "resources/strings.h"
#include "ui/ui_language.h"
#include "settings/settings.h"
#include "view/command.h"
#include "view/menus.h"

std::string language_module_dir;

namespace {

constexpr int ENGLISH = 361;

struct Loaded {
    std::vector<STRING_ENTRY> strings;
    std::map<int, const char *> menus, buttons;
};

// Modules stay loaded for the rest of the run: texts handed out by load_string may still be
// in use on another thread when the language changes again.
std::map<int, Loaded> loaded;
const Loaded *current = nullptr;

const char *code_of(int language) {
    switch (language) {
    case 362: return "de";
    case 363: return "fr";
    case 364: return "it";
    default: return nullptr;
    }
}

bool open_module(int language, Loaded *out) {
    std::string dir = language_module_dir.empty() ? szExePath : language_module_dir;
    if (dir.empty()) dir = pev_exe_dir();
    std::string err;
    void *h = pev_load_module(dir + "pevpm" + code_of(language) + ".so", err);
    if (!h) return false;
    auto entry = reinterpret_cast<PEVOLA_LANGUAGE_ENTRY>(
        pev_module_proc(h, "pevola_language_module"));
    const PEVOLA_LANGUAGE *m = entry ? entry() : nullptr;
    if (!m || m->layout != PEVOLA_LANGUAGE_LAYOUT || !m->strings || !m->menus) {
        pev_free_module(h);
        return false;
    }
    for (const PEVOLA_TEXT *t = m->strings; t->id; t++) out->strings.push_back({t->id, t->text});
    out->strings.push_back({0, nullptr});
    for (const PEVOLA_TEXT *t = m->menus; t->id; t++) out->menus[t->id] = t->text;
    for (const PEVOLA_TEXT *t = m->buttons; t && t->id; t++) out->buttons[t->id] = t->text;
    return true;
}

const char *lookup(const std::map<int, const char *> Loaded::*table, int id,
                   const char *english) {
    if (!current) return english;
    auto it = (current->*table).find(id);
    return it == (current->*table).end() ? english : it->second;
}

}  // namespace

const char *language_menu_text(int id, const char *english) {
    return lookup(&Loaded::menus, id, english);
}

const char *language_button_text(int id, const char *english) {
    return lookup(&Loaded::buttons, id, english);
}

int load_language(int language) {
    if (!code_of(language)) {
        current = nullptr;
        set_language_strings(nullptr);
        ui_set_language(nullptr);
        return 1;
    }
    auto it = loaded.find(language);
    if (it == loaded.end()) {
        Loaded l;
        if (!open_module(language, &l)) return 0;
        it = loaded.emplace(language, std::move(l)).first;
        current = &it->second;
        set_language_strings(current->strings.data());
        ui_set_language(code_of(language));
        if (std::string(load_string(874)) != "2.9")
            message_box("Language resources version doesn't match Pevola EXE", MB_PLAIN);
        return 1;
    }
    current = &it->second;
    set_language_strings(current->strings.data());
    ui_set_language(code_of(language));
    return 1;
}

void change_language() {
    if (!hwnd_frame) return;
    hwnd_frame->setUpdatesEnabled(false);
    hwnd_frame->rebuild_menus();
    for (const ButtonDef &b : button_list()) {
        auto *button = hwnd_button ? hwnd_button->findChild<QToolButton *>(QString::number(b.id))
                                   : nullptr;
        if (!button) continue;
        QString label = QString::fromUtf8(language_button_text(b.id, b.label));
        button->setAccessibleName(label);
        button->setToolTip(label);
        if (button->icon().isNull()) button->setText(label);
    }
    set_help_topic(701);
    // The help window is made anew, in the language, when it is next opened.
    pm_destroy_help();
    init_check_menu();
    hwnd_frame->setUpdatesEnabled(true);
    pm_status_repaint();
}

namespace {
// The language that goes with a country, 0 for a country of none of them.
int language_of_country(int country) {
    switch (country) {
    case 99: case 61: case 44: case 1: return 361;
    case 49: return 362;
    case 33: return 363;
    case 39: return 364;
    default: return 0;
    }
}
}  // namespace

void check_language() {
    const int country = pev_country_code();
    if (country == 0) return;
    const int fitting = language_of_country(country);
    if (option.language == fitting) return;
    // The box speaks the country's language, which the person more likely reads, with that
    // language offered first; the one in use comes back after.
    const int in_use = option.language;
    if (fitting) load_language(fitting);
    const QString title = QString::fromUtf8(load_string(4590));
    const QString cancel_text = QString::fromUtf8(load_string(4581));
    load_language(in_use);
    QDialog dlg(pm_owner());
    dlg.setObjectName("dialog 365");
    dlg.setWindowTitle(title);
    auto *layout = new QVBoxLayout(&dlg);
    auto *row = new QHBoxLayout;
    // Each language is named in itself.
    const char *names[] = {"English", "Deutsch", "Fran\u00e7ais", "Italiano"};
    QPushButton *offered = nullptr;
    for (int i = 0; i < 4; i++) {
        auto *b = new QPushButton(QString::fromUtf8(names[i]), &dlg);
        b->setObjectName(QString("item %1").arg(361 + i));
        const int id = 361 + i;
        QObject::connect(b, &QPushButton::clicked, &dlg, [&dlg, id] { dlg.done(id); });
        row->addWidget(b);
        if (id == fitting) offered = b;
    }
    layout->addLayout(row);
    if (offered) {
        offered->setDefault(true);
        offered->setFocus();
    }
    auto *cancel = new QPushButton(cancel_text, &dlg);
    cancel->setObjectName("item 2");
    QObject::connect(cancel, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(0); });
    layout->addWidget(cancel, 0, Qt::AlignRight);
    const int chosen = dlg.exec();
    if (chosen >= 361 && chosen <= 364) pevola_command(chosen);
}
