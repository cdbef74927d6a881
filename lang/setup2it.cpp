// Italiano. The installer's strings, in the ids and order of its English table
// (installer/strings.cpp). The directory name (873) and the release (874) stay as they are.
#include "lang/language_module.h"

namespace {

// The texts are held as UTF-8, so accented letters such as È in 877 take more than one byte, and a
// length in bytes is not a length in characters. A plain double quote would end the literal, which
// the «pevola» of 931 avoids. Buttons are quoted in prose: 912 names Avanti and Annulla, 936
// Avanti, 946 Installa and Indietro, so these must follow any change in 902 to 905. A text with %s
// needs as many of them as its counterparts in the other languages: two in 883, old name before
// new, and one in 878 or 925.
const PEVOLA_TEXT strings[] = {
    {860, "Impossibile creare il collegamento sul desktop"},
    {870, "Impossibile creare la cartella"},
    {873, "pevola"},
    {874, "2.9"},
    {877, "È stata creata una voce del desktop chiamata Pevola."},
    {878, "Il vecchio config.sys è stato rinominato in %s"},
    {879, "Impossibile caricare %s"},
    {880, "Impossibile creare un nome di file temporaneo"},
    {881, "Impossibile aprire %s in lettura"},
    {882, "Impossibile aprire %s in scrittura"},
    {883, "Errore nel rinominare %s in %s"},
    {884, "Impossibile decomprimere %s"},
    {885, "Installazione annullata"},
    {886, "File ZIP non trovato"},
    {887, "Decompressione annullata"},
    {888, "Memoria insufficiente per il buffer di copia"},
    {900, "Installazione di Pevola"},
    {901, "Pevola Setup"},
    {902, "< &Indietro"},
    {903, "&Avanti >"},
    {904, "Annulla"},
    {905, "&Installa"},
    {906, "&Esci"},
    {907, "&Copia"},
    {908, "OK"},
    {910, "Benvenuto"},
    {911, "Questo programma installa Pevola, il visualizzatore di documenti PostScript, EPS e PDF, e prepara il sistema ad accoglierlo.\n\nPevola funziona con queste versioni di Ghostscript:"},
    {912, "Premere Avanti per proseguire, o Annulla per uscire senza installare nulla."},
    {915, "Due programmi"},
    {916, "Pevola mostra i documenti; Ghostscript, l'interprete che Pevola comanda, li disegna. Sono due programmi distinti, di autori diversi, e ciascuno ha la propria licenza.\n\nGhostscript è software libero, distribuito secondo la GNU Affero General Public License. Se lo ridistribuite, allegate la sua licenza e il suo codice sorgente.\n\nPevola è fornito così com'è, senza alcuna garanzia."},
    {920, "Componenti"},
    {921, "Scegliere che cosa installare e la versione di Ghostscript."},
    {922, "Installa Pevola"},
    {923, "Installa Ghostscript"},
    {924, "&Versione di Ghostscript:"},
    {925, "Accanto a questo programma di installazione non c'è alcun archivio di Ghostscript: Pevola userà il Ghostscript %s di questo sistema."},
    {926, "Accanto a questo programma di installazione non c'è alcun archivio di Ghostscript, e su questo sistema Ghostscript non è installato. Installare Ghostscript con i pacchetti della propria distribuzione prima di avviare Pevola."},
    {930, "Destinazione"},
    {931, "Pevola viene installato nella sottocartella «pevola» della cartella qui sotto. Un Ghostscript installato insieme a esso va nella sottocartella"},
    {932, "&Cartella:"},
    {935, "Nuova cartella"},
    {936, "Questa cartella non esiste ancora. Premere Avanti per crearla:"},
    {940, "Configurazione del sistema"},
    {941, "Pevola e Ghostscript tengono i loro file temporanei nella cartella indicata da TEMP. Il programma di installazione può impostare TEMP nel file di configurazione del sistema config.sys e conservare una copia del vecchio file."},
    {942, "Aggiorna config.sys"},
    {943, "Conserva una copia del vecchio config.sys"},
    {945, "Pronto per l'installazione"},
    {946, "Il programma di installazione ha tutto ciò che gli serve. Premere Installa per iniziare, o Indietro per modificare le risposte."},
    {947, "Una voce del desktop permette al desktop di avviare Pevola e di aprire con esso i file PostScript, EPS e PDF."},
    {948, "Crea l'oggetto programma Pevola."},
    {950, "Installazione in corso"},
    {951, "Il programma di installazione è al lavoro. Questo elenco mostra che cosa fa."},
    {955, "Installazione riuscita"},
    {956, "Pevola è stato installato. Al primo avvio chiederà quale Ghostscript usare."},
    {960, "Installazione non riuscita"},
    {961, "L'installazione non si è conclusa, per questo motivo:"},
    {962, "I file decompressi prima dell'errore sono rimasti al loro posto; l'elenco della pagina precedente li nomina."},
    {970, "Pevola Setup - File ZIP mancante"},
    {971, "File ZIP non trovato.  Inserire il disco con il file indicato qui sotto."},
    {3900, "Impossibile installare in %s: è un collegamento simbolico"},
    {3901, "Il percorso %s del programma non può essere scritto in una voce del desktop: contiene byte che non sono UTF-8 o caratteri di controllo."},
    {0, nullptr},
};

// The table is passed without a count, so its closing entry with id 0 is the only thing that tells
// a reader where it stops; new entries go before it, at the place their id gives them. The object
// is const and is never changed after loading, so several threads may read it at once.
const PEVOLA_LANGUAGE module = {PEVOLA_LANGUAGE_LAYOUT, "it", strings, nullptr, nullptr};

}  // namespace

// This is the one symbol the source exports; the table and the structure are reached through its
// result. The name differs from pevola_language_module, the entry point of the viewer's modules,
// so a lookup of that name in this module finds nothing instead of a table without menus.
extern "C" __attribute__((visibility("default"))) const PEVOLA_LANGUAGE *
pevola_setup_language_module(void) {
    // The result is never null here, so a caller that got this far has only the layout number left
    // to check before it uses the strings.
    return &module;
}
