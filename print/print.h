// Printing and conversion: print jobs on the two roads (raw into a PostScript printer's
// queue, or through the runner `pevgs` and an interpreter device), Print File, Save As,
// Extract and PDF to PostScript; the printer devices and their properties in the settings
// file; the spooler's queues (CUPS).
//
// Everything here runs on the window thread while the interpreter is idle (the command
// dispatcher refuses print commands while it is busy), except where a function says
// otherwise.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "platform/exec.h"

// --- Jobs ------------------------------------------------------------------------------------

// The last job handed to the runner. The scratch files and the unfinished output belong to
// the runner once it was started; the viewer removes them itself only on the ways where it
// was not (or when the runner was ended by a signal).
struct PRINTER {
    PROG prog;
    std::string optname;  // the interpreter's argument file; empty when none
    std::string psname;   // the PostScript job file; empty when none
    // A PDF job's wrapper program reads the document through `doclink`, a link in the
    // scratch directory, whatever bytes the document's name holds; a job file like the two
    // above. Empty for other jobs.
    std::string doclink;
    // A job printed to a file: the interpreter writes through `outlink`, a link in the
    // scratch directory, into the hidden directory `outdir` beside `target`; the runner
    // renames what it wrote to `target` once the job succeeded. For a device that writes a
    // file per page, `pages` numbers the job's pages for a target that names one file per
    // page. All empty for other jobs (and `outdir` and `target` for a target that is a
    // device or a pipe, written in place), and once the runner has them.
    std::string outlink;
    std::string outdir;
    std::string target;
    std::vector<int> pages;
    int sent = 0;  // the last job went raw into its queue
};
extern PRINTER printer;

// The stored value of a device property that is not passed to the interpreter.
extern const char not_defined[];  // "[Not defined]"

// The runner's program: a bare name is looked for beside the running program, then on PATH.
extern std::string runner_program;  // "pevgs"

// How the runner is started. The viewer shows the runner's window (the default); a caller
// without windows (pevcli) asks for a batch run, which ends by itself after an error,
// writes the interpreter's error lines to standard error and gives up a job that the
// interpreter takes longer than `timeout` seconds over one piece of it (0: never).
struct RUNNER_START {
    int batch = 0;
    double timeout = 300;
};
extern RUNNER_START runner_start;

// pevola_print: the Print command (and Print to File once option.print_to_file is set).
// The caller has reopened the document (dfreopen) and closes it after. 1 when a job was
// sent or handed to the runner.
int pevola_print();
// pevola_cprint: writes the job. PostScript printer road: the job goes raw into the queue
// and 0 is returned. Interpreter road: the job and argument files are written, named in
// psname and optname, and 1 says the runner is to be started. 0 also after a failure or a
// cancelled output name; no scratch file is left then.
int pevola_cprint(std::string &psname, std::string &optname);
// copy_for_printer: writes the open document as the job needs it (pages selected, EPS
// wrapped, PDF through its wrapper program). 1 on success; 0 on failure, and `f` is closed.
int copy_for_printer(FILE *f);
// psfile_extract: writes the selected pages of the open DSC document (file open) to `f` as
// a complete document, in the order the reverse flag asks for.
void psfile_extract(FILE *f);
// psfile_epsf_print: writes the open EPS document wrapped into a printable one-page job,
// scaled down to the paper when its box does not lie on it.
void psfile_epsf_print(FILE *f);
// pevola_copyfile: copies the rest of `in` to `out`; 0 only when no buffer could be had.
int pevola_copyfile(FILE *out, FILE *in);
// pevola_saveas, pevola_extract: the Save As and Extract commands (they ask for what they
// need). pevola_extract's result is 1 when a file was written or a conversion started.
void pevola_saveas();
int pevola_extract();
// pevola_spool: Print File: sends `filename` unchanged into `queue`; null arguments are
// asked for. 1 when it reached the queue.
int pevola_spool(const char *filename, const char *queue);
// pevola_pdf2ps: converts the open PDF's selected pages to the PostScript file `output`
// through the runner. 1 when the runner was started.
int pevola_pdf2ps(const char *output);

// runner_arguments: the runner's arguments for a job ("/d" when debugging, the batch
// switches of runner_start, the output of a job printed to a file, then the library, the
// argument file and the job file), and in *line the command as the messages show it.
std::vector<std::string> runner_arguments(const std::string &optname, const std::string &psname,
                                          std::string *line);
// start_runner: starts the runner on printer.optname and printer.psname, as Print does
// after writing the job: a runner that will not start is reported, and the job files and
// the unfinished output are removed (the job files kept when debugging). A runner later
// ended by a signal has its files removed too, and the viewer says so. 1 when started.
int start_runner();
// printer_drop_job: removes the last job's scratch files (kept when debugging) and its
// unfinished output, and forgets them.
void printer_drop_job();

// interpreter_arg_line: the line of the interpreter's argument file that gives exactly
// `word` as one argument (blanks, quotes and backslashes included). False for a word that
// no line can give: one with a line break or a NUL, or with blanks and a trailing
// backslash.
bool interpreter_arg_line(const std::string &word, std::string &line);

// device_writes_page_files: whether the device's output format holds one page (PNG, JPEG,
// BMP, PCX, PSD): several pages then need one file each.
bool device_writes_page_files(const std::string &device);
// output_page_pattern: whether `name` names one file per page: exactly one printf integer
// conversion (d, i, u, o, x or X with flags and at most two digits of width and precision)
// and no other conversion than "%%". output_page_name: the name for `page` from such a
// pattern.
bool output_page_pattern(const std::string &name);
std::string output_page_name(const std::string &pattern, int page);

// print_resolution: the resolution text "XxY", "X" or "" parsed as the job does: no number
// gives 96 by 96, one number serves both directions. Decimal points only, whatever the
// locale.
void print_resolution(const char *text, float *x, float *y);
// print_resolution_check: false when the text holds a resolution that is not a number from
// 1 to 10000 (0, -5, nan, inf, 1e30); a text without a number passes (96 by 96).
bool print_resolution_check(const char *text);

// psfile_extract_pages: Extract without dialogs, for pevcli and the tests: `pages` lists
// page numbers in display order from 1 ("1-3,7"; empty: all); the open DSC document is
// reopened, the pages are written to `output` (reversed when `reverse`). 1 on success;
// otherwise 0 and the reason in `error`.
int psfile_extract_pages(const char *output, const std::string &pages, int reverse,
                         std::string &error);
// select_pages: sets psfile.page_select from a page list as psfile_extract_pages reads it.
// 1 on success; 0 and the reason in `error` for a bad list or a page out of range.
int select_pages(const std::string &pages, std::string &error);

// --- Devices and their properties (settings file "pevpm.ini") -------------------------------

struct PROPERTY {
    std::string key;    // kind letter ('d' number, 's' string) and parameter name
    std::string value;  // current value, or not_defined
};

// get_devices: the device names of section "Devices"; when it has none, the built-in list
// (os2prn, djet500) is written into it first. False when the settings file cannot be read.
bool get_devices(std::vector<std::string> &devices);
// get_device_resolutions: the resolutions the "Devices" section lists for `device`, first
// the default; empty when it takes none.
std::vector<std::string> get_device_resolutions(const std::string &device);
// get_properties: the properties of `device` in the order of its section. False only when
// the settings file is not available.
bool get_properties(const std::string &device, std::vector<PROPERTY> &props);
// get_device_options, set_device_options: the "Options" key of the device's options
// section (extra interpreter arguments, one line).
std::string get_device_options(const std::string &device);
void set_device_options(const std::string &device, const std::string &options);
// interpreter_devices: the output devices the library option.gsdll offers, sorted; asked
// through `pevcli devices` in a process of its own, so any thread of any program may call
// it. Empty when it cannot be asked. interpreter_devices_here: the same, asked in this
// process; only for a program that runs no interpreter of its own (pevcli).
std::vector<std::string> interpreter_devices();
std::vector<std::string> interpreter_devices_here();
// check_devices: the names of `devices` that `offered` (sorted) does not hold.
std::vector<std::string> check_devices(const std::vector<std::string> &devices,
                                       const std::vector<std::string> &offered);

// A uniprint parameter file and the model it describes.
struct UPP_FILE {
    std::string path;
    std::string description;
};
// enum_upp_path: the ".upp" files (any case) of each directory of the ":"-separated
// `path`, with the description from the first quoted text of their first line; files
// without one are left out, and directories that cannot be read add nothing.
std::vector<UPP_FILE> enum_upp_path(const std::string &path);
// upp_file_of_options: the file an Options field names ("\"@file\"", "@file" or "file").
std::string upp_file_of_options(const std::string &options);

// strip_spaces: removes every blank.
void strip_spaces(std::string &text);
// Edit Properties without the dialog: writes or deletes the property `kind`+`name` of
// `device` with its allowed `values` (comma-separated); blanks are removed first. A key of
// the kind letter alone, or empty values, writes nothing. 1 when written or deleted.
int property_store(const std::string &device, char kind, const std::string &name,
                   const std::string &values);
int property_delete(const std::string &device, char kind, const std::string &name);
// property_values: the allowed values of a property (at most 126 characters).
std::vector<std::string> property_values(const std::string &device, const std::string &key);
// properties_save: the Properties dialog's OK: every current value and the page offset.
void properties_save(const std::string &device, const std::vector<PROPERTY> &props,
                     const std::string &xoffset, const std::string &yoffset);
// device_offsets: Xoffset and Yoffset of the device's options section ("0" when absent).
void device_offsets(const std::string &device, std::string &xoffset, std::string &yoffset);

// Per queue settings of the PostScript printer road.
struct QUEUE_PS_OPTIONS {
    int pre_ctrld;
    int post_ctrld;
    std::string prolog;
    std::string epilog;
};
QUEUE_PS_OPTIONS get_queue_ps_options(const std::string &queue);
void set_queue_ps_options(const std::string &queue, const QUEUE_PS_OPTIONS &o);

// --- Spooler queues (CUPS) ------------------------------------------------------------------

struct QUEUE {
    std::string name;         // what PrinterQueue holds
    std::string description;  // what the user sees ("printer-info", else the name)
};

// The printing system's library, loaded when a queue is first needed ("libcups.so.2"). A
// library that cannot be loaded counts as a spooler that cannot be asked.
extern std::string cups_library;

// get_ports: the queues that take jobs, in the spooler's order; queues that print into a
// file are left out. False (and an empty list) when the spooler cannot be asked.
bool get_ports(std::vector<QUEUE> &queues);

// What queue_lookup learns of a queue.
struct QUEUE_INFO {
    std::string driver;   // the make and model, cut at the first '.'
    bool prints_to_file = false;  // not offered: its device writes into a file
};
enum { QUEUE_FOUND = 0, QUEUE_NONE = -1, QUEUE_NO_SERVICE = -2 };
// queue_lookup: spl_find_queue without a message: QUEUE_FOUND (with `info` when given),
// QUEUE_NONE, or QUEUE_NO_SERVICE with the words for the user in *why (no library, no
// service reached). An empty name takes the default queue and is set to its name.
int queue_lookup(std::string &name, QUEUE_INFO *info, std::string *why);
// get_portname: the queue for a job: `queue` itself when the spooler has it, else the one
// the user picks (the remembered one preselected). The choice becomes PrinterQueue.
// 1 with the name in `chosen`, 0 on Cancel.
int get_portname(std::string &chosen, const char *queue);
// spl_find_queue: 0 when `name` is a queue (its driver, the make and model cut at the first
// '.', into *driver when given); -1 when there is none of that name; another value when the
// spooler cannot be asked (reported). An empty name takes the default queue and is set to
// its name.
int spl_find_queue(std::string &name, std::string *driver);
// gp_printfile: sends the file raw into the queue (asked for when not known; without a
// queue dialog a queue that cannot be used is reported). Only a regular file is sent.
// Nonzero on success; 0 on failure (reported) or cancel. Blocks until the whole file is in
// the queue.
int gp_printfile(const char *filename, const char *queue);
// spool_output_name: the interpreter's output file that prints into `queue`: a pipe to lp
// with the name quoted for the shell and "%" kept from being read as a page template. When
// lp fails (the queue refuses the job) the command sends SIGUSR1 to its parent, the
// runner, which cannot otherwise learn it.
std::string spool_output_name(const std::string &queue);
// shell_quote: `text` as one word for /bin/sh.
std::string shell_quote(const std::string &text);

// --- Dialogs ----------------------------------------------------------------------------------

// The dialogs the window side provides. Without them (pevcli, tests) the Printer Setup
// keeps the settings and the page selection as they stand, and no queue can be picked.
struct PRINT_DIALOGS {
    // The Printer Setup dialog over these queues; 1 for OK, 0 for Cancel.
    int (*device_dialog)(const std::vector<QUEUE> &queues);
    // The queue choice; the position (from 1) of the choice, or 0 for Cancel.
    int (*queue_dialog)(const std::vector<QUEUE> &queues, int preselect);
};
void set_print_dialogs(const PRINT_DIALOGS &dialogs);

// get_device: runs the Printer Setup dialog (help topic 703) over the spooler's queues;
// 1 for OK, 0 for Cancel.
int get_device();

// print_register_commands: makes the commands of this folder reachable from the viewer's
// dispatcher (Print, Print to File, Print File, Save As, Extract and the command line's
// print and spool options). Window thread, at start-up.
void print_register_commands();
