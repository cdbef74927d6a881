// The debug listing, row for row, and the pevcli front end that prints it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "docmodel/document.h"
#include "docmodel/dscdump.h"
#include "helpers.h"

namespace {

using Doc = std::unique_ptr<DOCUMENT, DocFree>;

// Joins the rows that dsc_dump_rows() passes to the callback one at a time. Rows bring their own
// line end, which the callback checks, so nothing is added between them.
std::string listing(const DOCUMENT &d, const char *name)
{
    std::string out;
    int rows = 0;
    dsc_dump_rows(d, name, [&](const char *row) {
        out += row;
        rows++;
        EXPECT_EQ(std::string(row).back(), '\n');
    });
    return out;
}

TEST(Listing, PrintsEveryRowInItsFixedForm)
{
    Doc d(scan_bytes(read_file(std::string(DOCMODEL_DATA) + "/two_pages.ps")));
    ASSERT_NE(d, nullptr);
    // Section rows give begin, end and length, as in 243 - 193 = 50 for the defaults. From header
    // to setup, then the pages and the trailer, each section begins where the one before ends,
    // covering 0 to 503. Page 2 prints "No media" although the document has a default: the listing
    // does not fill it in.
    EXPECT_EQ(listing(*d, "two_pages.ps"),
              "DSC dump for two_pages.ps\n"
              "espf=0\n"
              "title=\"Two (small) pages\"\n"
              "date=\"Wed Dec 16 2026\"\n"
              "pageorder=0\n"
              "header=0 193  193\n"
              "preview=0 0  0\n"
              "defaults=193 243  50\n"
              "prolog=243 301  58\n"
              "setup=301 354  53\n"
              "trailer=487 503  16\n"
              "boundingbox=0 0 595 842\n"
              "default_page_boundingbox=0 0 0 0\n"
              "orientation=0\n"
              "nummedia=2\n"
              " media[0]=A4 595 842\n"
              " media[1]=Letter 612 792\n"
              "default_page_media[1]=Letter 612 792\n"
              "No doseps\n"
              "numpages=2\n"
              "page 1 (1)\n"
              "  boundingbox=0 0 0 0\n"
              "  media[0]=A4 595 842\n"
              "  offsets=354 414  60\n"
              "  orientation=0\n"
              "page 2 (2)\n"
              "  boundingbox=10 10 20 20\n"
              "  No media\n"
              "  offsets=414 487  73\n"
              "  orientation=0\n"
              "End of DSC dump\n");
}

TEST(Listing, ShowsAbsentValuesAndTheDosEpsHeader)
{
    Doc d(scan_bytes(read_file(std::string(DOCMODEL_DATA) + "/doseps_unterminated.eps")));
    ASSERT_NE(d, nullptr);
    std::string out = listing(*d, "x.eps");
    // These rows are looked for one by one, so their order is not checked here. In the doseps row
    // each pair is begin and length: the PostScript's 30 + 85 gives 115, where the preview starts.
    for (const char *row : {"espf=1\n", "No title\n", "No date\n", "No default_page_media\n",
                            "doseps=ps 30 85 mf 0 0 tiff 115 27 checksum 65535\n", "  No media\n",
                            "page 1 (1)\n"})
        EXPECT_NE(out.find(row), std::string::npos) << row;
    // A page without a label prints an empty one.
    Doc n(scan_bytes("%!PS-Adobe-3.0\n%%Page:\n"));
    ASSERT_NE(n, nullptr);
    EXPECT_NE(listing(*n, "n").find("page 1 ()\n"), std::string::npos);
}

TEST(Pevcli, ExitStatusAndMessages)
{
    std::string dir = temp_dir();
    write_file(dir + "/plain.ps", "%!PS\nshowpage\n");
    write_file(dir + "/empty.ps", "");
    // An empty out leaves standard output unchecked unless the status is 2, and an empty err_has
    // matches any text. The dos_eps case therefore checks the exit status alone.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string out;      // exact, when not empty
        std::string err_has;  // substring of stderr
    } cases[] = {
        {"no_arguments", {}, 2, "", "usage: pevcli"},
        {"unknown", {"frobnicate"}, 2, "", "frobnicate"},
        {"dsc_without_file", {"dsc"}, 2, "", "usage: pevcli dsc FILE"},
        {"missing_file", {"dsc", dir + "/nosuch.ps"}, 2, "",
         dir + "/nosuch.ps': No such file or directory"},
        {"directory", {"dsc", dir}, 2, "", "Is a directory"},
        {"plain_postscript", {"dsc", dir + "/plain.ps"}, 0, "No DSC comments\n", ""},
        {"empty_file_warns", {"dsc", dir + "/empty.ps"}, 0, "No DSC comments\n",
         "Warning: empty file."},
        {"dos_eps", {"dsc", std::string(DOCMODEL_DATA) + "/doseps_unterminated.eps"}, 0, "",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The program's path comes first, as argv[0], followed by the arguments of the case.
        std::vector<std::string> argv = {PEVCLI_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string out, err;
        EXPECT_EQ(run_command(argv, &out, &err), c.status);
        if (!c.out.empty()) {
            EXPECT_EQ(out, c.out);
        }
        EXPECT_NE(err.find(c.err_has), std::string::npos) << err;
        // On failure, messages belong on standard error only. A file without DSC comments is no
        // failure: it gives status 0 and a line on standard output.
        if (c.status == 2) {
            EXPECT_EQ(out, "");
        }
    }
    remove_tree(dir);
}

// A gzip document is listed through its decompressed copy, so its pages are found, and
// both go through the viewer's open: the same labels (an empty one numbered) and the same
// warnings on standard error. A file that only looks like gzip is refused.
TEST(Pevcli, GzipDocumentIsListedThroughItsDecompressedCopy)
{
    std::string dir = temp_dir();
    const std::string doc = "%!PS-Adobe-3.0\n%%BoundingBox: atend\n%%Pages: 3\n%%EndComments\n"
                            "%%Page: a 1\nshowpage\n%%Page: b 2\nshowpage\n"
                            "%%Page: () 3\nshowpage\n%%EOF\n";
    write_file(dir + "/doc.ps", doc);
    // The command goes through a shell for the redirection and needs gzip on the PATH. The
    // original stays in place for the comparison.
    ASSERT_EQ(std::system(("gzip -c " + dir + "/doc.ps > " + dir + "/doc.ps.gz").c_str()), 0);
    // The first two bytes are the gzip signature, so the file is taken for gzip, but what follows
    // is no valid compressed stream.
    write_file(dir + "/bad.gz", "\x1f\x8bnot really compressed");

    std::string plain, packed, plain_err, packed_err;
    ASSERT_EQ(run_command({PEVCLI_PATH, "dsc", dir + "/doc.ps"}, &plain, &plain_err), 0);
    ASSERT_EQ(run_command({PEVCLI_PATH, "dsc", dir + "/doc.ps.gz"}, &packed, &packed_err), 0)
        << packed_err;
    EXPECT_NE(packed.find("numpages=3\n"), std::string::npos) << packed;
    EXPECT_NE(packed.find("page 2 (b)\n"), std::string::npos);
    EXPECT_NE(plain.find("page 3 (3)\n"), std::string::npos) << plain;
    // Offsets are those of the decompressed text: the listings differ only in the name.
    EXPECT_EQ(packed.substr(packed.find('\n')), plain.substr(plain.find('\n')));
    EXPECT_EQ(plain_err, "Invalid %%BoundingBox on line 2\n");
    // Comparing the whole text also shows that decompression adds no message of its own.
    EXPECT_EQ(packed_err, plain_err);
    std::string err;

    std::string out;
    // The refusal follows the rule for other failures: status 2, nothing on standard output and
    // the reason on standard error.
    EXPECT_EQ(run_command({PEVCLI_PATH, "dsc", dir + "/bad.gz"}, &out, &err), 2);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("Failed to gunzip file"), std::string::npos) << err;
    remove_tree(dir);
}

TEST(Pevcli, HelpExplainsEverySubcommand)
{
    // Help that was asked for goes to standard output with status 0, whereas a call without
    // arguments prints its usage to standard error with status 2.
    for (const char *flag : {"--help", "-h"}) {
        std::string out, err;
        EXPECT_EQ(run_command({PEVCLI_PATH, flag}, &out, &err), 0);
        EXPECT_NE(out.find("  dsc FILE\n"), std::string::npos) << out;
        EXPECT_NE(out.find("No DSC comments"), std::string::npos);
    }
}

} // namespace
