#include "ui/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>
#include <string>

namespace {
std::unique_ptr<QTranslator> qt_texts;
std::string current = "en";
}  // namespace

int ui_set_language(const char *code) {
    if (qt_texts) {
        QCoreApplication::removeTranslator(qt_texts.get());
        qt_texts.reset();
    }
    current = code && *code ? code : "en";
    if (current == "en") return 1;
    auto t = std::make_unique<QTranslator>();
    // qtbase_<code>.qm holds the texts of the widgets; "qt_<code>" is the catalogue that
    // names it and the other modules' files.
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QString lang = QString::fromStdString(current);
    if (!t->load("qtbase_" + lang, dir) && !t->load("qt_" + lang, dir)) return 0;
    QCoreApplication::installTranslator(t.get());
    qt_texts = std::move(t);
    return 1;
}

const char *ui_language() { return current.c_str(); }
