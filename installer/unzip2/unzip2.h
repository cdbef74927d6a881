// The contract of the unzip module "unzip2.so": a zip extractor that the installer loads at
// run time and calls like a command line, once per archive. The installer relies only on
// what this header says; the module is built on libzip.
//
// The module extracts into the current directory and reports every step as a line of text
// through the caller's message function. Each extracted file is reported as
// "  inflating: " (compressed) or " extracting: " (stored), followed by its name relative
// to the current directory with "/" between components, and a line feed.
//
// Members whose names would land outside the current directory (an absolute name, a ".."
// component, a symbolic link whose target leads out, also by way of another link of the
// archive or a link already on disk), and members that would be written by way of a link
// (one of the archive's, or one already on disk, such as an earlier archive left), are
// refused: the module names each of them and extracts nothing at all from such an archive.
// Every file is written inside directories opened without following links, gets its name
// only when complete (a killed run leaves no partial file under a member's name) and is
// renamed into its place, so an existing file, or a link in its place, is replaced and
// never written through; links are made only after every file. Hidden files that a killed
// run left ("." + "pvunzip" and six letters or digits) are removed from each directory the
// next run writes into.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// The message function: `text` holds `length` bytes (one or more whole lines, not
// terminated); `flag` is UZP_MSG_ERROR for a complaint, else 0; `context` is the module's
// own and means nothing to the caller. Returns the bytes it took.
typedef int(UZP_MSGFN)(void *context, unsigned char *text, unsigned long length, int flag);
// Prompting for input and pausing: not used by this module; pass null.
typedef int(UZP_INPUTFN)(void *context, char *buffer, int *size, int flag);
typedef int(UZP_PAUSEFN)(void *context, const char *prompt, int flag);

enum { UZP_MSG_ERROR = 1 };

// The caller's record, handed to every call of UzpAltMain.
struct UZP_INIT {
    unsigned long structlen;  // sizeof(UZP_INIT)
    UZP_MSGFN *msgfn;         // null: messages are dropped
    UZP_INPUTFN *inputfn;     // null
    UZP_PAUSEFN *pausefn;     // null
};

// The module's version, with major, minor and patch level in bytes 20, 21 and 22 where the
// installer reads them.
struct UZP_VERSION {
    uint32_t structlen;     // sizeof(UZP_VERSION)
    uint32_t flag;          // 0
    char betalevel[12];     // "" for a release
    uint8_t major;          // byte 20
    uint8_t minor;          // byte 21
    uint8_t patchlevel;     // byte 22
    uint8_t reserved;
    char date[16];          // the release date, "2024-05-01"
    char libzip_version[24];  // the version of libzip the module was built with
};
static_assert(offsetof(UZP_VERSION, major) == 20 && offsetof(UZP_VERSION, minor) == 21 &&
                  offsetof(UZP_VERSION, patchlevel) == 22,
              "the installer reads the version from bytes 20 to 22");

// Results of UzpAltMain.
enum {
    UZP_OK = 0,           // everything extracted
    UZP_WARNING = 1,      // some files were already there and kept (no "-o")
    UZP_BADZIP = 3,       // the archive is damaged: not a zip archive, a bad member, bad CRC
    UZP_NOMEMORY = 4,     // memory ran out
    UZP_NOZIP = 9,        // the archive cannot be opened (missing, unreadable)
    UZP_BADARGS = 10,     // a wrong argument vector or record
    UZP_WRITE = 50,       // a file or directory could not be written (disk full, rights)
    UZP_UNSAFE = 80,      // members that would land outside the directory: nothing extracted
};

// UzpAltMain: runs one extraction. `argv` is the command line: argv[0] the module's name,
// then options, then the archive: "-o" overwrites existing files without asking (without
// it they are kept and the result is UZP_WARNING). `init` must be given. Returns one of
// the results above. Not re-entrant: one call at a time per process.
int UzpAltMain(int argc, char **argv, UZP_INIT *init);
typedef int(UZP_ALTMAIN)(int argc, char **argv, UZP_INIT *init);

// UzpVersion: the module's version record; static, never null.
const UZP_VERSION *UzpVersion(void);
typedef const UZP_VERSION *(UZP_VERSIONFN)(void);
}
