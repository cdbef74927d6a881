// The viewer's string table (English; language modules replace it at run time).
// Entries are kept in id order; load_string searches them.
#include "resources/strings.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace {
using StringEntry = STRING_ENTRY;

// The included files add rows to this same array. The search stops at the first match, so a
// repeated id leaves the later row unreachable. load_string_with and message_text fill "%s" in the
// order it stands, so a translation of 883 must keep its two names in the same order. Both leave
// "%d" alone: load_string_with would turn 774 into "Drawing %d%". gserror fills nothing and
// appends its text directly, so the trailing blank in 650 counts.
const StringEntry table[] = {
    {604, "Pevola Help"},
    {605, "Segmentation violation or Floating Point Exception in Ghostscript or second Pevola thread\rPlease exit Pevola"},
    {606, "File not found"},
    {610, "File: "},
    {611, "No File"},
    {612, "Page: "},
    {613, "No page numbering available"},
    {614, "Page ordering is Special.  Pages can not be reliably reordered.  See help 'Common Problems'.  Continue?"},
    {615, "Landscape"},
    {616, "Portrait"},
    {617, "Ascending"},
    {618, "Descending"},
    {619, "Special"},
    {621, "Link to page %d"},
    {623, "[Not defined]"},
    {625, "EPS"},
    {626, "EPS with Interchange Preview"},
    {627, "EPS with TIFF Preview"},
    {628, "EPS with Metafile Preview"},
    {629, "DSC"},
    {630, "No DSC comments"},
    {631, "Portable Document Format"},
    {632, "Ignoring DSC comments"},
    {633, "Ctrl-D followed by "},
    {634, "PJL followed by "},
    {635, " Zoomed"},
    {640, "Output Filename"},
    {642, "Print File"},
    {649, "No document open"},
    {650, "Can't run "},
    {651, "Command line too long: "},
    {652, "No more pages"},
    {656, "Must display page before zooming"},
    {657, "Width in 1/72 inch units ?"},
    {658, "Height in 1/72 inch units ?"},
    {660, "Not a DOS EPS file orNo binary preview"},
    {662, "Couldn't open temporary file.Directory may be Read Only.TEMP environment variable may not set."},
    {666, "Find text ?"},
    {667, "Text not found"},
    {668, "Can't print PDF to a PostScript printer.  Use File | Extract"},
    {669, "Can't do quick text extract or find on PDF file.  Use Options | PStoText"},
    {670, "DOS EPS header is bad.  Ignoring DSC comments."},
    {681, "Output Page"},
    {682, "No Page"},
    {683, "No Numbering"},
    {684, "Not Open"},
    {685, "Error"},
    {687, "Start"},
    {688, "Exit"},
    {689, "Busy"},
    {691, "<None>"},
    {692, "<Speaker Beep>"},
    {701, "Overview"},
    {702, "Open"},
    {703, "Print"},
    {704, "Properties"},
    {705, "Edit Properties"},
    {706, "Clipboard"},
    {707, "EPS Preview"},
    {711, "Media"},
    {712, "PS to EPS"},
    {713, "Page Selection"},
    {714, "Installation"},
    {715, "Text Extract and Find"},
    {716, "Keys"},
    {717, "Show Messages"},
    {718, "Spooler"},
    {719, "zlib"},
    {750, "Click at left"},
    {751, "Click at bottom"},
    {752, "Click at right"},
    {753, "Click at top"},
    {754, "An EPS file must be a single page document. See help on 'PS to EPS'"},
    {755, "Is this a single page document ?"},
    {756, "Could not obtain Bounding Box"},
    {758, "Preview file is not TIFF or Windows Metafile"},
    {759, "Open Preview File"},
    {760, "EPS Bounding Box is entirely off the page.  Suggest you use 'Options | EPSF Clip'"},
    {762, "You must use Portrait orientation."},
    // 763 and 764 are this program's own wording.
    {763, "This document is not an EPS file.  Use 'File | PS to EPS' to make one."},
    {764, "PS to EPS works on PostScript documents, not on PDF files."},
    {770, "Wait"},
    {771, "Reading..."},
    {772, "Writing..."},
    {773, "Drawing..."},
    {774, "Drawing %d%%"},
    {775, "Opening Ghostscript..."},
    {776, "Closing Ghostscript..."},
    {777, "Printing..."},
    {778, "Searching..."},
    {779, "Extracting Text %d%%"},
    {780, "dfreopen: file is locked"},
    {781, "dfreopen: file is already open"},
    {782, "dfreopen: file is missing"},
    {783, "dfreopen: file has changed"},
    {784, "dfclose: file is already closed"},
    {785, "Can't load Ghostscript DLL"},
    {786, "gs_process: gsdll.init failed"},
    {790, "Unknown number of pages in PDF fileYou must display the file first"},
    {791, "Unknown number of pages in PDF fileExtracting or printing all pages"},
    {792, "To extract pages from a PDF file, Print to File using the pdfwrite or pswrite device."},
    {840, "Warning: media size is wider than 2 metres or higher than 2 metres.  Please check 'Media | User Defined'"},
    {841, "Not implemented"},
    {842, "Unknown target for link"},
    {845, "Failed to load zlib DLL.  Press OK button for help."},
    {852, "Can't open printer.ini"},
    {853, "Can't open INI file"},
    {854, "You must set the environment variable TEMP to a valid writeable directory.  Without this, Pevola and Ghostscript will not be able to print"},
    {857, "You have not installed Ghostscript.  Please read the Pevola Readme.htm file."},
    {858, "You have not installed the Ghostscript library files.  Please read the Pevola Readme.htm file."},
    {860, "Couldn't create desktop program object"},
    {870, "Couldn't make directory"},
    {873, "pevola"},
    {878, "The old autoexec.bat has been renamed to %s"},
    {879, "Can't load %s"},
    {880, "Can't create temporary filename"},
    {881, "Can't open %s for reading"},
    {882, "Can't open %s for writing"},
    {883, "Error renaming %s to %s"},
    {886, "Zip file not found"},
    {887, "Unzip cancelled"},
    {888, "Can't allocate memory for copy buffer"},
    {889, "Configuration failed."},
    {890, "Configuration cancelled."},
#include "resources/strings_extra.inc"
#include "resources/strings_desk.inc"
#include "resources/strings_print.inc"
#include "resources/strings_files.inc"
#include "resources/strings_text.inc"
#include "resources/strings_reading.inc"
#include "resources/strings_viewer.inc"
};
}  // namespace

namespace {
// Null until set_language_strings stores a table. It is atomic because load_string may run on any
// thread while the language changes; a reader that sees the new pointer also sees the rows written
// before it was stored.
std::atomic<const STRING_ENTRY *> language_table{nullptr};
}

// A linear search that ends at the array's bounds, so this table needs no closing row with id 0.
// It does not look at language_table, which lets load_string use it as the fallback.
const char *english_string(int id) {
    for (const auto &e : table)
        if (e.id == id) return e.text;
    // An unknown id gives an empty text and not null, because message_text and load_string_with
    // read the first character without a check.
    return "";
}

const char *load_string(int id) {
    // The pointer is loaded once, so a search finishes in the table it began with even if another
    // is set meanwhile. That is one reason a replaced table must stay in memory.
    if (const STRING_ENTRY *t = language_table.load()) {
        // Only a row with id 0 ends this loop; without one it would read past the table. A match
        // is returned as it stands, so an empty text in the row hides the English one.
        for (; t->id; t++)
            if (t->id == id) return t->text;
    }
    // Reached when no language table is set or it lacks the id: without a row for 649 there, the
    // result is "No document open".
    return english_string(id);
}

// The span takes its length from the array, included rows and all, and refers to the same storage.
std::span<const STRING_ENTRY> english_strings() { return table; }

// Stores the pointer only; the rows are neither copied nor checked. Texts fetched earlier keep
// their old language until they are loaded again.
void set_language_strings(const STRING_ENTRY *t) { language_table = t; }
