// Français. The installer's strings, in the ids and order of its English table
// (installer/strings.cpp). The directory name (873) and the release (874) stay as they are.
#include "lang/language_module.h"

namespace {

// The end mark has id 0, which is lower than the ids before it, so a search that relies on rising
// order must test for 0 before it compares. Labels and prose have to agree: 912 and 936 quote
// Suivant from 903, 912 also Annuler from 904, and 946 quotes Installer and Précédent from 905 and
// 902. In 883 the first %s is the old name and the second the new one; the wording may change, but
// not that order. Texts 911 and 931 stop at a colon or in mid-sentence because something is to
// follow them, so they should not be closed with a full stop.
const PEVOLA_TEXT strings[] = {
    {860, "Impossible de créer le raccourci du bureau"},
    {870, "Impossible de créer le répertoire"},
    {873, "pevola"},
    {874, "2.9"},
    {877, "Une entrée de bureau nommée Pevola a été créée."},
    {878, "L'ancien config.sys a été renommé en %s"},
    {879, "Impossible de charger %s"},
    {880, "Impossible de créer un nom de fichier temporaire"},
    {881, "Impossible d'ouvrir %s en lecture"},
    {882, "Impossible d'ouvrir %s en écriture"},
    {883, "Erreur en renommant %s en %s"},
    {884, "Impossible de décompresser %s"},
    {885, "Installation annulée"},
    {886, "Fichier ZIP introuvable"},
    {887, "Décompression annulée"},
    {888, "Mémoire insuffisante pour le tampon de copie"},
    {900, "Installation de Pevola"},
    {901, "Pevola Setup"},
    {902, "< &Précédent"},
    {903, "&Suivant >"},
    {904, "Annuler"},
    {905, "&Installer"},
    {906, "&Quitter"},
    {907, "&Copier"},
    {908, "OK"},
    {910, "Bienvenue"},
    {911, "Ce programme installe Pevola, la visionneuse de documents PostScript, EPS et PDF, et prépare votre système à l'accueillir.\n\nPevola fonctionne avec ces versions de Ghostscript :"},
    {912, "Cliquez sur Suivant pour continuer, ou sur Annuler pour quitter sans rien installer."},
    {915, "Deux programmes"},
    {916, "Pevola affiche les documents ; Ghostscript, l'interpréteur que Pevola pilote, les dessine. Ce sont deux programmes distincts, d'auteurs différents, et chacun a sa propre licence.\n\nGhostscript est un logiciel libre, distribué sous la licence GNU Affero General Public License. Si vous le redistribuez, joignez-y sa licence et son code source.\n\nPevola est fourni tel quel, sans aucune garantie."},
    {920, "Composants"},
    {921, "Choisissez ce qu'il faut installer, et la version de Ghostscript."},
    {922, "Installer Pevola"},
    {923, "Installer Ghostscript"},
    {924, "&Version de Ghostscript :"},
    {925, "Aucune archive de Ghostscript ne se trouve à côté de ce programme d'installation : Pevola utilisera le Ghostscript %s de ce système."},
    {926, "Aucune archive de Ghostscript ne se trouve à côté de ce programme d'installation, et ce système n'a pas de Ghostscript. Installez Ghostscript avec les paquets de votre distribution avant de lancer Pevola."},
    {930, "Destination"},
    {931, "Pevola sera installé dans le sous-répertoire « pevola » du répertoire ci-dessous. Un Ghostscript installé avec lui ira dans le sous-répertoire"},
    {932, "&Répertoire :"},
    {935, "Nouveau répertoire"},
    {936, "Ce répertoire n'existe pas encore. Cliquez sur Suivant pour le créer :"},
    {940, "Configuration du système"},
    {941, "Pevola et Ghostscript placent leurs fichiers temporaires dans le répertoire qu'indique TEMP. Le programme d'installation peut définir TEMP dans le fichier de configuration du système config.sys, et garder une copie de l'ancien fichier."},
    {942, "Mettre à jour config.sys"},
    {943, "Garder une copie de l'ancien config.sys"},
    {945, "Prêt à installer"},
    {946, "Le programme d'installation a tout ce qu'il lui faut. Cliquez sur Installer pour commencer, ou sur Précédent pour modifier vos réponses."},
    {947, "Une entrée de bureau permet à votre bureau de lancer Pevola et d'ouvrir avec lui les fichiers PostScript, EPS et PDF."},
    {948, "Créer l'objet programme Pevola."},
    {950, "Installation en cours"},
    {951, "Le programme d'installation est au travail. Cette liste montre ce qu'il fait."},
    {955, "Installation réussie"},
    {956, "Pevola a été installé. À son premier démarrage, il demande quel Ghostscript utiliser."},
    {960, "Échec de l'installation"},
    {961, "L'installation n'a pas pu s'achever, pour cette raison :"},
    {962, "Les fichiers décompressés avant l'échec sont restés en place ; la liste de la page précédente les nomme."},
    {970, "Pevola Setup - Fichier ZIP manquant"},
    {971, "Fichier ZIP introuvable.  Insérez le disque qui contient le fichier ci-dessous."},
    {3900, "Impossible d'installer dans %s : c'est un lien symbolique"},
    {3901, "Le chemin %s du programme ne peut pas figurer dans une entrée de bureau : il contient des octets qui ne sont pas de l'UTF-8, ou des caractères de contrôle."},
    {0, nullptr},
};

// The code is the same two letters as in the module's file name, setup2fr.so, and the two have to
// change together. Both null pointers are part of the contract for installer modules, so code that
// walks menus or buttons must test them first. All the values are constants, so the structure is
// complete as soon as the library is loaded.
const PEVOLA_LANGUAGE module = {PEVOLA_LANGUAGE_LAYOUT, "fr", strings, nullptr, nullptr};

}  // namespace

// The declaration in the included header has the same signature and C linkage, so the compiler
// reports a definition that drifts away from it. Without the visibility attribute, a build that
// hides symbols by default would leave the module with no entry point to find.
extern "C" __attribute__((visibility("default"))) const PEVOLA_LANGUAGE *
pevola_setup_language_module(void) {
    // Each call returns the same address, and nothing is allocated. Texts taken from the table
    // point into the library, so they must be copied if they are to outlive it.
    return &module;
}
