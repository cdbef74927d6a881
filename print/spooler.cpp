// The spooler's queues through libcups: the list the dialogs show, the queue a job goes to,
// and raw jobs, whose bytes reach the printer unchanged.
#include <cups/cups.h>

#include <cstring>
#include <memory>

#include "print/print.h"
#include "platform/shell.h"
#include "resources/strings.h"
#include "settings/options.h"
#include "view/command.h"

namespace {

PRINT_DIALOGS dialogs{};

constexpr size_t TRANSFER_BLOCK = 16384;
// The queue list keeps to the room the dialogs always had: a pair that would not fit (the
// two texts and their ends) ends the list.
constexpr size_t QUEUE_LIST_ROOM = 16384;

struct Dests {
    cups_dest_t *dests = nullptr;
    int count = 0;
    ~Dests() { cupsFreeDests(count, dests); }
};

// prints_to_file: the queue's device writes into a file (the old port "FILE"); such a queue
// is no printer to offer.
bool prints_to_file(const cups_dest_t &d) {
    const char *uri = cupsGetOption("device-uri", d.num_options, d.options);
    return uri && std::strncmp(uri, "file:", 5) == 0;
}

void report(const std::string &text) {
    gserror(0, text.c_str(), MB_WARNING, SND_ERROR);
}

std::string cups_reason() {
    const char *s = cupsLastErrorString();
    return s && *s ? s : "unknown error";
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
    std::string cmd = "lp -s -o raw -d " + shell_quote(queue);
    std::string out = "%pipe%";
    for (char c : cmd) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

bool get_ports(std::vector<QUEUE> &queues) {
    queues.clear();
    Dests d;
    d.count = cupsGetDests2(CUPS_HTTP_DEFAULT, &d.dests);
    if (d.count <= 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING) return false;
    size_t total = 0;
    for (int i = 0; i < d.count; i++) {
        const cups_dest_t &dest = d.dests[i];
        if (dest.instance) continue;  // an instance is the same queue with other options
        if (prints_to_file(dest)) continue;
        const char *info = cupsGetOption("printer-info", dest.num_options, dest.options);
        QUEUE q{dest.name, info && *info ? info : dest.name};
        total += q.name.size() + q.description.size() + 2;
        if (total < QUEUE_LIST_ROOM) queues.push_back(q);
    }
    return true;
}

int spl_find_queue(std::string &name, std::string *driver) {
    Dests d;
    d.count = cupsGetDests2(CUPS_HTTP_DEFAULT, &d.dests);
    if (d.count <= 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
        report("cupsGetDests failed: " + cups_reason());
        return int(cupsLastError());
    }
    for (int i = 0; i < d.count; i++) {
        const cups_dest_t &dest = d.dests[i];
        if (dest.instance) continue;
        bool match = name.empty() ? dest.is_default != 0 : name == dest.name;
        if (!match) continue;
        if (name.empty()) name = dest.name;
        if (driver) {
            const char *model =
                cupsGetOption("printer-make-and-model", dest.num_options, dest.options);
            std::string m = model ? model : "";
            *driver = m.substr(0, m.find('.'));
        }
        return 0;
    }
    return -1;
}

int get_portname(std::string &chosen, const char *queue) {
    std::vector<QUEUE> queues;
    get_ports(queues);
    if (queue) {
        for (const QUEUE &q : queues) {
            if (q.name == queue) {
                chosen = q.name;
                option.printer_queue = q.name;
                return 1;
            }
        }
    }
    if (!dialogs.queue_dialog || queues.empty()) return 0;
    int preselect = 0;
    for (size_t i = 0; i < queues.size(); i++)
        if (queues[i].name == option.printer_queue) preselect = int(i);
    set_help_topic(718);
    int pos = dialogs.queue_dialog(queues, preselect);
    if (pos <= 0 || pos > int(queues.size())) return 0;
    chosen = queues[size_t(pos - 1)].name;
    option.printer_queue = chosen;
    return 1;
}

int gp_printfile(const char *filename, const char *queue) {
    std::string name;
    if (!get_portname(name, queue)) return 0;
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
    // The queue may refuse the job (stopped, not accepting): say which and why.
    int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.c_str(), filename, 0, nullptr);
    if (job <= 0) {
        std::fclose(f);
        report("SplQMOpen failed\n" + name + ": " + cups_reason());
        return 0;
    }
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, filename, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        std::fclose(f);
        report("SplQMStartDoc failed\n" + name + ": " + cups_reason());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return 0;
    }
    bool failed = false;
    size_t got;
    while ((got = std::fread(buffer.get(), 1, TRANSFER_BLOCK, f)) > 0) {
        if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer.get(), got) != HTTP_STATUS_CONTINUE) {
            report("SplQMWrite failed\n" + name + ": " + cups_reason());
            failed = true;
            break;
        }
    }
    if (!failed && std::ferror(f)) {
        report(std::string("SplQMWrite failed\n") + filename + ": read error");
        failed = true;
    }
    std::fclose(f);
    if (failed) {
        report("Aborting Spooling");
        cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return 0;
    }
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) > IPP_STATUS_OK_CONFLICTING) {
        report("SplQMClose failed\n" + name + ": " + cups_reason());
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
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
