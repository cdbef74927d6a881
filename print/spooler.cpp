// The spooler's queues through libcups: the list the dialogs show, the queue a job goes to,
// and raw jobs, whose bytes reach the printer unchanged. The library is bound when a queue
// is first needed, so that programs and commands that print nothing never load it (nor
// the TLS, Kerberos, DNS-SD and D-Bus libraries it brings).
#include <cups/cups.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/module.h"
#include "platform/shell.h"
#include "print/print.h"
#include "print/report.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/command.h"

std::string cups_library = "libcups.so.2";

namespace {

PRINT_DIALOGS dialogs{};

constexpr size_t TRANSFER_BLOCK = 16384;
// The queue list keeps to the room the dialogs always had: a pair that would not fit (the
// two texts and their ends) ends the list.
constexpr size_t QUEUE_LIST_ROOM = 16384;

enum {
    IDS_NO_CUPS_LIBRARY = 4100,
    IDS_NO_PRINT_SERVICE = 4101,
    IDS_QUEUE_TO_FILE = 4102,
    IDS_NO_SUCH_QUEUE = 4103,
    IDS_CANNOT_READ = 4105,
    IDS_NOT_REGULAR = 4107,
};

// The entries of libcups this adapter uses, bound by name.
struct CupsApi {
    decltype(&cupsGetDests2) GetDests2;
    decltype(&cupsFreeDests) FreeDests;
    decltype(&cupsGetOption) GetOption;
    decltype(&cupsLastError) LastError;
    decltype(&cupsLastErrorString) LastErrorString;
    decltype(&cupsCreateJob) CreateJob;
    decltype(&cupsStartDocument) StartDocument;
    decltype(&cupsWriteRequestData) WriteRequestData;
    decltype(&cupsFinishDocument) FinishDocument;
    decltype(&cupsCancelJob2) CancelJob2;
};

std::mutex api_lock;
CupsApi api_table{};
std::string api_library;  // the name api_table was bound from; empty while unbound

// cups: the library named by cups_library, bound on first use; null with the reason in
// *why when it cannot be loaded. A library once loaded stays loaded for the rest of the
// run (it keeps threads and per-thread state that an unload would pull from under them).
// Any thread.
const CupsApi *cups(std::string *why) {
    std::lock_guard<std::mutex> hold(api_lock);
    if (!api_library.empty() && api_library == cups_library) return &api_table;
    std::string err;
    void *module = pev_load_module(cups_library, err);
    if (!module) {
        if (why) *why = message_text(IDS_NO_CUPS_LIBRARY, {cups_library, err});
        return nullptr;
    }
    CupsApi a{};
    bool missing = false;
    auto bind = [&](auto &entry, const char *name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
            pev_module_proc(module, name));
        if (!entry) {
            missing = true;
            if (err.empty()) err = std::string("no entry ") + name;
        }
    };
    bind(a.GetDests2, "cupsGetDests2");
    bind(a.FreeDests, "cupsFreeDests");
    bind(a.GetOption, "cupsGetOption");
    bind(a.LastError, "cupsLastError");
    bind(a.LastErrorString, "cupsLastErrorString");
    bind(a.CreateJob, "cupsCreateJob");
    bind(a.StartDocument, "cupsStartDocument");
    bind(a.WriteRequestData, "cupsWriteRequestData");
    bind(a.FinishDocument, "cupsFinishDocument");
    bind(a.CancelJob2, "cupsCancelJob2");
    if (missing) {
        pev_free_module(module);
        if (why) *why = message_text(IDS_NO_CUPS_LIBRARY, {cups_library, err});
        return nullptr;
    }
    api_table = a;
    api_library = cups_library;
    return &api_table;
}

struct Dests {
    const CupsApi *api;
    cups_dest_t *dests = nullptr;
    int count = 0;
    explicit Dests(const CupsApi *a) : api(a) {}
    ~Dests() {
        if (dests) api->FreeDests(count, dests);
    }
};

// read_dests: the spooler's destinations; false with the reason in `why` when the library
// or the service is not there.
bool read_dests(Dests &d, std::string &why) {
    d.count = d.api->GetDests2(CUPS_HTTP_DEFAULT, &d.dests);
    if (d.count <= 0 && d.api->LastError() > IPP_STATUS_OK_CONFLICTING) {
        const char *s = d.api->LastErrorString();
        why = message_text(IDS_NO_PRINT_SERVICE, {s && *s ? s : "unknown error"});
        return false;
    }
    return true;
}

// prints_to_file: the queue's device writes into a file (the old port "FILE"); such a queue
// is no printer to offer.
bool prints_to_file(const CupsApi *api, const cups_dest_t &d) {
    const char *uri = api->GetOption("device-uri", d.num_options, d.options);
    return uri && std::strncmp(uri, "file:", 5) == 0;
}

void report(const std::string &text) {
    gserror(0, text.c_str(), MB_WARNING, SND_ERROR);
}

std::string cups_reason(const CupsApi *api) {
    const char *s = api->LastErrorString();
    return s && *s ? s : "unknown error";
}

enum PortChoice { PORT_CHOSEN, PORT_CANCELLED, PORT_FAILED };

// choose_port: get_portname, telling a cancel from a failure that it has reported (no
// service, or a given queue that cannot be used and no dialog to pick another).
PortChoice choose_port(std::string &chosen, const char *queue) {
    std::vector<QUEUE> queues;
    std::string why;
    if (!cups(&why)) {
        report(why);
        return PORT_FAILED;
    }
    if (!get_ports(queues)) {
        std::string name;
        queue_lookup(name, nullptr, &why);
        report(why);
        return PORT_FAILED;
    }
    if (queue) {
        for (const QUEUE &q : queues) {
            if (q.name == queue) {
                chosen = q.name;
                option.printer_queue = q.name;
                return PORT_CHOSEN;
            }
        }
    }
    if (!dialogs.queue_dialog || queues.empty()) {
        if (!queue) return PORT_CANCELLED;
        // Nobody to ask: say why the queue named cannot take the job.
        std::string name = queue;
        QUEUE_INFO info;
        int found = queue_lookup(name, &info, &why);
        if (found == QUEUE_FOUND && info.prints_to_file)
            print_report(IDS_QUEUE_TO_FILE, {name});
        else if (found == QUEUE_NO_SERVICE)
            report(why);
        else
            print_report(IDS_NO_SUCH_QUEUE, {name});
        return PORT_FAILED;
    }
    int preselect = 0;
    for (size_t i = 0; i < queues.size(); i++)
        if (queues[i].name == option.printer_queue) preselect = int(i);
    set_help_topic(718);
    int pos = dialogs.queue_dialog(queues, preselect);
    if (pos <= 0 || pos > int(queues.size())) return PORT_CANCELLED;
    chosen = queues[size_t(pos - 1)].name;
    option.printer_queue = chosen;
    return PORT_CHOSEN;
}

}  // namespace

void set_print_dialogs(const PRINT_DIALOGS &d) { dialogs = d; }

std::string shell_quote(const std::string &text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string spool_output_name(const std::string &queue) {
    // The interpreter reads a "%" in its output name as the start of a page-number template.
    std::string cmd = "lp -s -o raw -d " + shell_quote(queue) + " || kill -USR1 $PPID";
    std::string out = "%pipe%";
    for (char c : cmd) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

bool get_ports(std::vector<QUEUE> &queues) {
    queues.clear();
    const CupsApi *api = cups(nullptr);
    if (!api) return false;
    Dests d(api);
    std::string why;
    if (!read_dests(d, why)) return false;
    size_t total = 0;
    for (int i = 0; i < d.count; i++) {
        const cups_dest_t &dest = d.dests[i];
        if (dest.instance) continue;  // an instance is the same queue with other options
        if (prints_to_file(api, dest)) continue;
        const char *info = api->GetOption("printer-info", dest.num_options, dest.options);
        QUEUE q{dest.name, info && *info ? info : dest.name};
        total += q.name.size() + q.description.size() + 2;
        if (total < QUEUE_LIST_ROOM) queues.push_back(q);
    }
    return true;
}

int queue_lookup(std::string &name, QUEUE_INFO *info, std::string *why) {
    std::string reason;
    const CupsApi *api = cups(&reason);
    if (!api) {
        if (why) *why = reason;
        return QUEUE_NO_SERVICE;
    }
    Dests d(api);
    if (!read_dests(d, reason)) {
        if (why) *why = reason;
        return QUEUE_NO_SERVICE;
    }
    for (int i = 0; i < d.count; i++) {
        const cups_dest_t &dest = d.dests[i];
        if (dest.instance) continue;
        bool match = name.empty() ? dest.is_default != 0 : name == dest.name;
        if (!match) continue;
        if (name.empty()) name = dest.name;
        if (info) {
            const char *model =
                api->GetOption("printer-make-and-model", dest.num_options, dest.options);
            std::string m = model ? model : "";
            info->driver = m.substr(0, m.find('.'));
            info->prints_to_file = prints_to_file(api, dest);
        }
        return QUEUE_FOUND;
    }
    return QUEUE_NONE;
}

int spl_find_queue(std::string &name, std::string *driver) {
    QUEUE_INFO info;
    std::string why;
    int found = queue_lookup(name, &info, &why);
    if (found == QUEUE_NO_SERVICE) {
        report(why);
        return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
    }
    if (found == QUEUE_NONE) return -1;
    if (driver) *driver = info.driver;
    return 0;
}

int get_portname(std::string &chosen, const char *queue) {
    return choose_port(chosen, queue) == PORT_CHOSEN ? 1 : 0;
}

int gp_printfile(const char *filename, const char *queue) {
    std::string name;
    if (choose_port(name, queue) != PORT_CHOSEN) return 0;
    const CupsApi *api = cups(nullptr);
    std::string driver;
    if (spl_find_queue(name, &driver) != 0) driver.clear();

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[TRANSFER_BLOCK]);
    if (!buffer) {
        report("Out of memory in gp_printfile");
        return 0;
    }
    FILE *f = std::fopen(filename, "rb");
    if (!f) {
        gserror(662, nullptr, MB_WARNING, SND_ERROR);
        return 0;
    }
    // A device or a pipe has no end to send (/dev/zero would stream into the queue for
    // ever); only a file's bytes are a job.
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        print_report(IDS_NOT_REGULAR, {filename});
        return 0;
    }
    // The queue may refuse the job (stopped, not accepting): say which and why.
    int job = api->CreateJob(CUPS_HTTP_DEFAULT, name.c_str(), filename, 0, nullptr);
    if (job <= 0) {
        std::fclose(f);
        report("SplQMOpen failed\n" + name + ": " + cups_reason(api));
        return 0;
    }
    if (api->StartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, filename, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        std::fclose(f);
        report("SplQMStartDoc failed\n" + name + ": " + cups_reason(api));
        api->CancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return 0;
    }
    bool failed = false;
    size_t got;
    while ((got = std::fread(buffer.get(), 1, TRANSFER_BLOCK, f)) > 0) {
        if (api->WriteRequestData(CUPS_HTTP_DEFAULT, buffer.get(), got) != HTTP_STATUS_CONTINUE) {
            report("SplQMWrite failed\n" + name + ": " + cups_reason(api));
            failed = true;
            break;
        }
    }
    if (!failed && std::ferror(f)) {
        print_report(IDS_CANNOT_READ, {filename, errno_text(errno ? errno : EIO)});
        failed = true;
    }
    std::fclose(f);
    if (failed) {
        report("Aborting Spooling");
        api->FinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
        api->CancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return 0;
    }
    if (api->FinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        report("SplQMClose failed\n" + name + ": " + cups_reason(api));
        api->CancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return 0;
    }
    return 1;
}

int get_device() {
    std::vector<QUEUE> queues;
    get_ports(queues);
    set_help_topic(703);
    if (!dialogs.device_dialog) {
        // Without windows the settings stand as they are; with no queue at all the output
        // can only go to a file.
        if (queues.empty()) {
            option.print_to_file = 1;
            option.print_postscript = 0;
        }
        return 1;
    }
    return dialogs.device_dialog(queues);
}
