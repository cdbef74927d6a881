// Deutsch. The installer's strings, in the ids and order of its English table
// (installer/strings.cpp). The directory name (873) and the release (874) stay as they are.
#include "lang/language_module.h"

namespace {

// A translation must keep the %s places of its id in number and order: 883 names the old file
// first and the new one second, so a sentence turned round would swap the two names. An & marks
// the letter after it as the mnemonic, as Z in 902 and W in 903. Some texts quote the buttons: 912
// names Weiter and Abbrechen, 936 Weiter, 946 Installieren and Zurück, so a new label in 902 to
// 905 has to be carried into them. The ids have gaps (888 is followed by 900), so the position of
// an entry doesn't give its id.
const PEVOLA_TEXT strings[] = {
    {860, "Der Desktop-Eintrag konnte nicht angelegt werden"},
    {870, "Das Verzeichnis konnte nicht angelegt werden"},
    {873, "pevola"},
    {874, "2.9"},
    {877, "Ein Desktop-Eintrag namens Pevola wurde angelegt."},
    {878, "Die alte config.sys wurde in %s umbenannt"},
    {879, "%s kann nicht geladen werden"},
    {880, "Es kann kein temporärer Dateiname erzeugt werden"},
    {881, "%s kann nicht zum Lesen geöffnet werden"},
    {882, "%s kann nicht zum Schreiben geöffnet werden"},
    {883, "Fehler beim Umbenennen von %s in %s"},
    {884, "%s kann nicht entpackt werden"},
    {885, "Installation abgebrochen"},
    {886, "ZIP-Datei nicht gefunden"},
    {887, "Entpacken abgebrochen"},
    {888, "Kein Speicher für den Kopierpuffer"},
    {900, "Pevola-Installation"},
    {901, "Pevola Setup"},
    {902, "< &Zurück"},
    {903, "&Weiter >"},
    {904, "Abbrechen"},
    {905, "&Installieren"},
    {906, "&Beenden"},
    {907, "&Kopieren"},
    {908, "OK"},
    {910, "Willkommen"},
    {911, "Dieses Programm installiert Pevola, den Betrachter für PostScript-, EPS- und PDF-Dokumente, und bereitet Ihr System darauf vor.\n\nPevola arbeitet mit diesen Versionen von Ghostscript:"},
    {912, "Klicken Sie auf Weiter, um fortzufahren, oder auf Abbrechen, um das Programm zu verlassen, ohne etwas zu installieren."},
    {915, "Zwei Programme"},
    {916, "Pevola zeigt Dokumente an; Ghostscript, der Interpreter, den Pevola steuert, zeichnet sie. Es sind zwei getrennte Programme verschiedener Autoren, und jedes hat seine eigene Lizenz.\n\nGhostscript ist freie Software und wird unter der GNU Affero General Public License verbreitet. Wenn Sie es weitergeben, geben Sie seine Lizenz und seinen Quelltext mit.\n\nPevola wird bereitgestellt, wie es ist, ohne jede Gewährleistung."},
    {920, "Komponenten"},
    {921, "Wählen Sie, was installiert werden soll, und die Version von Ghostscript."},
    {922, "Pevola installieren"},
    {923, "Ghostscript installieren"},
    {924, "Ghostscript-&Version:"},
    {925, "Neben diesem Installationsprogramm liegt kein Ghostscript-Archiv: Pevola verwendet das Ghostscript %s dieses Systems."},
    {926, "Neben diesem Installationsprogramm liegt kein Ghostscript-Archiv, und auf diesem System ist kein Ghostscript installiert. Installieren Sie Ghostscript mit den Paketen Ihrer Distribution, bevor Sie Pevola starten."},
    {930, "Zielverzeichnis"},
    {931, "Pevola wird in das Unterverzeichnis „pevola“ des unten angegebenen Verzeichnisses installiert. Ein Ghostscript, das mit ihm installiert wird, kommt in das Unterverzeichnis"},
    {932, "&Verzeichnis:"},
    {935, "Neues Verzeichnis"},
    {936, "Dieses Verzeichnis gibt es noch nicht. Klicken Sie auf Weiter, um es anzulegen:"},
    {940, "Systemkonfiguration"},
    {941, "Pevola und Ghostscript legen ihre temporären Dateien in dem Verzeichnis ab, das TEMP nennt. Das Installationsprogramm kann TEMP in der Systemkonfigurationsdatei config.sys setzen und eine Kopie der alten Datei aufbewahren."},
    {942, "config.sys aktualisieren"},
    {943, "Sicherung der alten config.sys aufbewahren"},
    {945, "Bereit zur Installation"},
    {946, "Das Installationsprogramm hat alle Angaben, die es braucht. Klicken Sie auf Installieren, um zu beginnen, oder auf Zurück, um Ihre Angaben zu ändern."},
    {947, "Mit einem Desktop-Eintrag kann Ihr Desktop Pevola starten und PostScript-, EPS- und PDF-Dateien damit öffnen."},
    {948, "Pevola-Programmobjekt erstellen."},
    {950, "Installation läuft"},
    {951, "Das Installationsprogramm arbeitet. Diese Liste zeigt, was es tut."},
    {955, "Installation erfolgreich"},
    {956, "Pevola wurde installiert. Beim ersten Start fragt es, welches Ghostscript es verwenden soll."},
    {960, "Installation fehlgeschlagen"},
    {961, "Die Installation wurde aus diesem Grund nicht abgeschlossen:"},
    {962, "Dateien, die vor dem Fehler entpackt wurden, bleiben erhalten; die Liste auf der vorigen Seite nennt sie."},
    {970, "Pevola Setup - ZIP-Datei fehlt"},
    {971, "ZIP-Datei nicht gefunden.  Legen Sie den Datenträger mit der unten genannten Datei ein."},
    {3900, "Installation in %s nicht möglich: Es ist ein symbolischer Link"},
    {3901, "Der Pfad %s des Programms kann in keinem Desktop-Eintrag stehen: Er enthält Bytes, die kein UTF-8 sind, oder Steuerzeichen."},
    {0, nullptr},
};

// The initialisers follow the field order of PEVOLA_LANGUAGE: layout, code, strings, menus,
// buttons. The layout number is fixed when the module is built, so after a change of the structure
// the module has to be built again to carry the new number. The unnamed namespace keeps this
// object and its table out of the exported symbols.
const PEVOLA_LANGUAGE module = {PEVOLA_LANGUAGE_LAYOUT, "de", strings, nullptr, nullptr};

}  // namespace

// C linkage keeps the name unmangled, so it can be looked up as plain text, and the default
// visibility keeps it exported even when the build hides other symbols. The French and Italian
// installer modules export the same name, so a lookup has to go to the library that is meant.
extern "C" __attribute__((visibility("default"))) const PEVOLA_LANGUAGE *
pevola_setup_language_module(void) {
    // The structure and its texts are static data of the shared object: the caller must not free
    // them, and the pointer is good only while the module stays loaded.
    return &module;
}
