// The printing dialogs: Printer Setup with its page selection, the queue choice, and the
// device Properties, Edit Properties, Advanced PostScript Options and uniprint dialogs.
// Window thread only. Controls carry object names after their role ("device",
// "resolution", "queue", "pages" ...) so that tests find them.
#pragma once
#include <string>
#include <vector>

#include "print/print.h"

// print_dialogs_register: hands the printing folder its dialogs and registers its commands
// with the dispatcher; at start-up.
void print_dialogs_register();

// DeviceDlgProc: the Printer Setup dialog over `queues`; 1 for OK (the options, the device's
// options line and the page selection stored), 0 for Cancel.
int DeviceDlgProc(const std::vector<QUEUE> &queues);
// SpoolDlgProc: the queue choice; the chosen position from 1, or 0 for Cancel (also for OK
// with nothing selected).
int SpoolDlgProc(const std::vector<QUEUE> &queues, int preselect);
// PropDlgProc: the Properties dialog of `device`: 1 OK, 2 Cancel.
int PropDlgProc(const std::string &device);
// EditPropDlgProc: the Edit Properties dialog of `device` for the property `editpropname`
// (empty: a new one): 1 OK or Delete, 2 Cancel.
extern std::string editpropname;
int EditPropDlgProc(const std::string &device);
// AdvPSDlgProc: the Advanced PostScript Options of `queue`: 1 OK, 2 Cancel.
int AdvPSDlgProc(const std::string &queue);
// UniDlgProc: the uniprint model choice; `options` is the Options field, which becomes
// "\"@file\"" on OK with a file chosen. 1 OK, 0 Cancel.
int UniDlgProc(std::string &options);
