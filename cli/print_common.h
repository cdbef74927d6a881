// What the printing subcommands share: the document made current, the quiet shell's
// messages passed on to standard error.
#pragma once
#include <string>

// cli_open_document: opens `name` as the current document (psfile); 1 on success, else 0
// after saying why on standard error as `command`.
int cli_open_document(const char *command, const char *name);
// cli_report_boxes: writes the messages the core would have shown to standard error;
// returns how many there were.
int cli_report_boxes(const char *command);
// cli_count_pdf_pages: runs the current PDF's head through the interpreter, as the viewer
// does when it shows the document, so that its pages are known (psfile.doc) and can be
// chosen; with `first_page_boxes`, the first page's procedure also reports its media box,
// crop box and rotation, as when the viewer shows it (without drawing it). Runs the
// interpreter on this thread, in a run of its own. "" on success, else why not.
std::string cli_count_pdf_pages(bool first_page_boxes = false);
// cli_wait_job: waits for the runner started for the current job (printer.prog). A SIGINT,
// SIGTERM or SIGHUP meant for pevcli ends the runner first (it removes its files and any
// unfinished output), then pevcli as the signal would have. 0 when the job was done;
// otherwise 1 after saying on standard error, as `command`, how the runner ended.
int cli_wait_job(const char *command);
