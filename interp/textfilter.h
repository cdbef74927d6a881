// The text filter hookup: the text filter module "pstotxt2.so" in the program directory,
// bound at run time, and the text-extraction job that runs the whole document through the
// interpreter with the module's prologs and writes the words it reports, with their boxes,
// into the document's text file (psfile.text_name). The format of that file is read by the
// text tools (text/text.h).
//
// Threads: the job and the output callback run on the interpreter thread, and a reader
// thread of the job hands the text device's report (a pipe) to the filter as it comes; the
// window thread only asks for a job (pending.text) and may test pstotext_running().
#pragma once
#include <string>

#if defined(__GNUC__)
#define PEV_EXPORT __attribute__((visibility("default")))
#else
#define PEV_EXPORT
#endif

// The entry points of the module, looked up by these names.
extern "C" {
// pstotextInit: makes a filter instance and stores it in *instance; 0 on success.
typedef int (*PFN_pstotextInit)(void **instance);
// pstotextFilter: digests one line of interpreter output (zero-terminated, with its line
// feed). When the line completes a word, *word is set (the instance owns the text, valid
// until the next call) with its box in the page's default coordinates, and *pre and *post
// (null when none) are the texts to write before and after its word line: line breaks
// ("\n") and page ends ("\f\n"). 0 on success, else an error number. One line may complete
// several words: the driver calls again with an empty line ("") until no word comes. The
// lines come from the text device's report, with "%!PevolaPage a b c d tx ty" (the page's
// default matrix) before each page and "%!PevolaSource PDF" first when the document is a PDF.
typedef int (*PFN_pstotextFilter)(void *instance, char *line, char **pre, char **word,
                                  char **post, int *llx, int *lly, int *urx, int *ury);
// pstotextExit: releases the instance.
typedef int (*PFN_pstotextExit)(void *instance);
// pstotextSetCork: with 1, character codes that the interpreter reports without a name of
// their own are read in the Cork encoding of dvips's fonts.
typedef int (*PFN_pstotextSetCork)(void *instance, int value);
// pstotextProlog: prolog `id` (1 ocr, 2 rot270, 3 rot90) as zero-terminated lines closed by
// an empty line; null for another id.
typedef const char *(*PFN_pstotextProlog)(int id);
}

// The module's file name in the program directory.
extern const char pstotext_module_name[];  // "pstotxt2.so"

enum { PSTOTEXT_OCR = 1, PSTOTEXT_ROT270 = 2, PSTOTEXT_ROT90 = 3 };

// load_pstotext: loads and binds the module and makes an instance. 0 on success; 1 on
// failure, with the reasons in the message log.
int load_pstotext();
// unload_pstotext: closes the text file if open, ends the instance, frees the module and
// empties the line buffer. Returns 0.
int unload_pstotext();
// send_pstotext_prolog: sends prolog `id` of the loaded module, line by line; 0, the first
// interpreter error, or -1 when the module has no such prolog.
int send_pstotext_prolog(int id);
// callback_pstotext: offered every piece of the interpreter's standard output first; 1 when
// a job is running and took it (nobody else sees it then), 0 otherwise.
int callback_pstotext(const char *text, unsigned long count);
// gs_process_pstotext: the extraction job for a `text` request, in a run of its own. 0 when
// it ended (done, or abandoned on a new request); 1 or the interpreter's error when it
// failed, after logging why.
int gs_process_pstotext();
// pstotext_running: 1 while a job writes its text file. Any thread.
int pstotext_running();
// pstotext_status_text: while a job runs, how far it has come ("Reading text: page 3 of
// 45", in the user's language) for the status bar; "" otherwise. Window thread.
std::string pstotext_status_text();
// pstotext_page_shown: the page on display when a text job had to end the run that showed
// it (set by the request loop); the job asks for it again when it ends. Interpreter thread.
#include <atomic>
extern std::atomic<int> pstotext_page_shown;
// pstotext_set_reshow: with 0, a job never asks for the page it took away to be shown again
// (the command-line tool, which shows none). Any thread, before the job.
void pstotext_set_reshow(int on);
// pstotext_page_taken: the page the last job took away from the display (0: none); the
// answer is given once. Any thread.
int pstotext_page_taken();
