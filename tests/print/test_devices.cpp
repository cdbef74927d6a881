// Devices, their properties and options in the settings file, the per-queue options, the
// uniprint parameter files and the library's own device list.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "platform/paths.h"
#include "platform/shell_quiet.h"
#include "print/print.h"
#include "print_fixture.h"
#include "settings/profile.h"
#include "settings/settings.h"

namespace {

using Strings = std::vector<std::string>;

// Exercises the device, property, queue-option and uniprint functions against the settings file
// that szIniFile names. Tests put keys there either directly, with profile_open,
// profile_write_string and profile_close, or through the print functions. They check the outcome
// through the matching getters and, where the stored form matters, by reading the raw key with
// ini_value. szIniFile and option are globals that the functions under test read, so a test steers
// them by changing these. The last two tests compare device names with the list the interpreter
// library itself reports.
class Devices : public PrintTest {
protected:
    std::string ini_value(const char *section, const char *key) {
        PROFILE *p = profile_open(szIniFile.c_str());
        std::string v = profile_read_text(p, section, key, "<none>");
        profile_cleanup(p);
        return v;
    }
};

TEST_F(Devices, AFreshSettingsFileGetsTheBuiltInDeviceList) {
    Strings devices;
    ASSERT_TRUE(get_devices(devices));
    EXPECT_EQ(devices, (Strings{"os2prn", "djet500"}));
    EXPECT_EQ(ini_value("Devices", "os2prn"), "");
    EXPECT_EQ(ini_value("Devices", "djet500"), "300x300,150x150,100x100,75x75");
    EXPECT_TRUE(get_device_resolutions("os2prn").empty());
    EXPECT_EQ(get_device_resolutions("djet500"),
              (Strings{"300x300", "150x150", "100x100", "75x75"}));

    // A list of its own is kept as it stands, in its order.
    PROFILE *p = profile_open(szIniFile.c_str());
    // A null key with a null value removes the whole section, so the built-in devices do not mix
    // with the two written next.
    profile_write_string(p, "Devices", nullptr, nullptr);
    // The trailing blanks must not end up in the last resolution: the result is "600" and "300".
    profile_write_string(p, "Devices", "pxlmono", "600,300  ");
    profile_write_string(p, "Devices", "pdfwrite", "");
    profile_close(p);
    ASSERT_TRUE(get_devices(devices));
    EXPECT_EQ(devices, (Strings{"pxlmono", "pdfwrite"}));
    EXPECT_EQ(get_device_resolutions("pxlmono"), (Strings{"600", "300"}));
}

TEST_F(Devices, ThePrinterListFileReplacesItsSections) {
    write_file(dir + "/printer.ini",
               "[Devices]\nljet4=600x600,300x300\nmswinpr2=\n; a comment\npxlmono=600\n"
               "[ljet4]\ndBitsPerPixel=1\n");
    PROFILE *p = profile_open(szIniFile.c_str());
    profile_write_string(p, "Devices", "old", "1");
    profile_close(p);
    ASSERT_EQ(printer_profiles_merge((dir + "/printer.ini").c_str(), szIniFile.c_str()), 0);
    Strings devices;
    ASSERT_TRUE(get_devices(devices));
    // "old" is gone because the section is replaced, not added to. mswinpr2, with its empty value,
    // does not come through either, although pdfwrite written directly with an empty value in the
    // test above is listed.
    EXPECT_EQ(devices, (Strings{"ljet4", "pxlmono"}));
    std::vector<PROPERTY> props;
    ASSERT_TRUE(get_properties("ljet4", props));
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].key, "dBitsPerPixel");
    EXPECT_EQ(props[0].value, "1");
}

TEST_F(Devices, PropertiesAreStoredEditedAndDeletedInBothSections) {
    // The key is the kind letter plus the name without its blanks: 'd' and "Bits Per Pixel" give
    // dBitsPerPixel. The choices go to "ljet4 values" with the blank after the comma removed, and
    // the first of them, 1, becomes the current value in "ljet4".
    ASSERT_EQ(property_store("ljet4", 'd', "Bits Per Pixel", "1, 8"), 1);
    EXPECT_EQ(ini_value("ljet4 values", "dBitsPerPixel"), "1,8");
    EXPECT_EQ(ini_value("ljet4", "dBitsPerPixel"), "1");
    EXPECT_EQ(property_values("ljet4", "dBitsPerPixel"), (Strings{"1", "8"}));
    ASSERT_EQ(property_store("ljet4", 's', "Model", "a,b"), 1);

    std::vector<PROPERTY> props;
    ASSERT_TRUE(get_properties("ljet4", props));
    ASSERT_EQ(props.size(), 2u);
    // The indexes rely on get_properties keeping the order in which the properties were stored:
    // dBitsPerPixel first, then sModel.
    props[0].value = "8";
    props[1].value = not_defined;
    properties_save("ljet4", props, "12", "-4.5");
    EXPECT_EQ(ini_value("ljet4", "dBitsPerPixel"), "8");
    // An undefined property keeps its key and holds a marker text, which is why sModel still
    // counts as a property at the end of this test.
    EXPECT_EQ(ini_value("ljet4", "sModel"), "[Not defined]");
    std::string x, y;
    device_offsets("ljet4", x, y);
    EXPECT_EQ(x, "12");
    EXPECT_EQ(y, "-4.5");
    // A device with no saved offsets yields "0" for both, replacing what x and y held from the
    // call before.
    device_offsets("other", x, y);
    EXPECT_EQ(x + " " + y, "0 0");

    // A name of blanks makes a key of the kind letter alone: neither written nor deleted.
    EXPECT_EQ(property_store("ljet4", 'd', "  ", "1"), 0);
    EXPECT_EQ(property_store("ljet4", 'd', "Empty", " "), 0);
    EXPECT_EQ(property_delete("ljet4", 'd', " "), 0);
    EXPECT_EQ(ini_value("ljet4", "dEmpty"), "<none>");

    ASSERT_EQ(property_delete("ljet4", 'd', "Bits Per Pixel"), 1);
    EXPECT_EQ(ini_value("ljet4", "dBitsPerPixel"), "<none>");
    EXPECT_EQ(ini_value("ljet4 values", "dBitsPerPixel"), "<none>");
    ASSERT_TRUE(get_properties("ljet4", props));
    EXPECT_EQ(props.size(), 1u);
}

TEST_F(Devices, QueuesKeepTheirOwnPostScriptOptions) {
    // The fields are, in order, pre_ctrld, post_ctrld, prolog and epilog. The queue's name, blank
    // included, is the section they are stored in.
    set_queue_ps_options("laser one", {1, 0, "/p/prolog.ps", ""});
    set_queue_ps_options("laser two", {0, 1, "", "/p/epilog.ps"});
    QUEUE_PS_OPTIONS a = get_queue_ps_options("laser one");
    QUEUE_PS_OPTIONS b = get_queue_ps_options("laser two");
    EXPECT_EQ(a.pre_ctrld, 1);
    EXPECT_EQ(a.post_ctrld, 0);
    EXPECT_EQ(a.prolog, "/p/prolog.ps");
    EXPECT_EQ(b.pre_ctrld, 0);
    EXPECT_EQ(b.post_ctrld, 1);
    EXPECT_EQ(b.epilog, "/p/epilog.ps");
    EXPECT_EQ(ini_value("laser one", "PreCtrlD"), "1");
    // Not a number counts as 0.
    PROFILE *p = profile_open(szIniFile.c_str());
    profile_write_string(p, "laser two", "PreCtrlD", "yes");
    profile_close(p);
    EXPECT_EQ(get_queue_ps_options("laser two").pre_ctrld, 0);
}

// Every change the printer dialogs save is told when it is not saved: a settings file that
// cannot be written, with its name and the reason, and a value the file cannot carry.
TEST_F(Devices, ChangesThatCannotBeSavedAreReported) {
    struct Case {
        const char *what;
        std::function<int()> change;  // its result, -1 when it has none
    } cases[] = {
        {"device options", [] { set_device_options("pdfwrite", "-dFoo"); return -1; }},
        {"a new property", [] { return property_store("pdfwrite", 's', "PDFTitle", "a,b"); }},
        {"a property removed", [] { return property_delete("pdfwrite", 's', "PDFTitle"); }},
        {"the properties dialog",
         [] {
             properties_save("pdfwrite", {{"sPDFTitle", "x"}}, "1", "2");
             return -1;
         }},
        {"a queue's PostScript options",
         [] {
             set_queue_ps_options("capture", {1, 0, "/p", ""});
             return -1;
         }},
    };
    // A settings file below a plain file cannot be written, not even by root.
    write_file(dir + "/plain", "");
    // Kept so that the second half of the test can write to a working file again.
    const std::string good = szIniFile;
    szIniFile = dir + "/plain/pevpm.ini";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the messages of the case before. As boxes() joins messages with "|", the exact
        // comparison below also proves that each change reports its failure once.
        quiet_shell_reset();
        // The changes without a result return -1 and pass here regardless, so for them the message
        // is the real check.
        EXPECT_LE(c.change(), 0);  // a change with a result says it failed
        EXPECT_EQ(boxes(), "The settings could not be saved in " + szIniFile + ": " +
                               std::strerror(ENOTDIR));
    }
    szIniFile = good;

    // A value with a line break is not written; the rest of the change is.
    quiet_shell_reset();
    // Only the prolog holds a line break; the epilog must still reach the file.
    set_queue_ps_options("capture", {1, 0, "/my\nprolog", "/epilog"});
    EXPECT_EQ(boxes(), "The setting [capture] Prolog was not saved in " + szIniFile +
                           ": it holds a line break or another character that the settings "
                           "file cannot keep.");
    EXPECT_EQ(ini_value("capture", "Prolog"), "<none>");
    EXPECT_EQ(ini_value("capture", "Epilog"), "/epilog");
    quiet_shell_reset();
    EXPECT_EQ(property_store("pdfwrite", 's', "Title", "one\ntwo"), 0);
    EXPECT_NE(boxes().find("[pdfwrite values] sTitle was not saved"), std::string::npos);
}

TEST_F(Devices, UniprintFilesAreFoundByTheirExtensionInAnyCase) {
    const std::string one = dir + "/one", two = dir + "/two";
    mkdir(one.c_str(), 0755);
    mkdir(two.c_str(), 0755);
    write_file(one + "/a.upp", "-supModel=\"Model A, colour\" -sDEVICE=uniprint\n-dNOPAUSE\n");
    write_file(two + "/B.UPP", "\"Model B\"\n");
    // Has the right extension but no quoted description, so it is not listed; neither are c.txt,
    // for its extension, and dir.upp, a directory.
    write_file(two + "/none.upp", "-sDEVICE=uniprint\n");
    write_file(two + "/c.txt", "\"Not uniprint\"\n");
    mkdir((two + "/dir.upp").c_str(), 0755);
    std::vector<UPP_FILE> files =
        enum_upp_path(dir + "/missing:" + one + "/:" + two);
    Strings got;
    for (const UPP_FILE &f : files) got.push_back(f.path + "=" + f.description);
    // Sorted so that the check does not depend on the order in which files are found.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Strings{one + "/a.upp=Model A, colour", two + "/B.UPP=Model B"}));

    EXPECT_EQ(upp_file_of_options("\"@/x/a.upp\" -dMore"), "/x/a.upp");
    EXPECT_EQ(upp_file_of_options("@/x/a.upp"), "/x/a.upp");
    EXPECT_EQ(upp_file_of_options("/x/a.upp"), "/x/a.upp");
}

TEST_F(Devices, EveryShippedPrinterIsADeviceOfTheLibrary) {
    ASSERT_EQ(printer_profiles_merge((pev_exe_dir() + "printer.ini").c_str(), szIniFile.c_str()),
              0);
    Strings devices;
    ASSERT_TRUE(get_devices(devices));
    EXPECT_GE(devices.size(), 10u);
    // check_devices returns the names that the library does not offer, so an empty list means that
    // all were found.
    EXPECT_EQ(check_devices(devices, interpreter_devices()), Strings{});
    std::vector<PROPERTY> props;
    ASSERT_TRUE(get_properties("pdfwrite", props));
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].value, not_defined);
}

TEST_F(Devices, TheLibraryListsItsDevicesAndUnknownOnesAreFound) {
    std::vector<std::string> offered = interpreter_devices();
    ASSERT_FALSE(offered.empty());
    EXPECT_TRUE(std::is_sorted(offered.begin(), offered.end()));
    EXPECT_EQ(check_devices({"pxlmono", "os2prn", "ljet4", "pdfwrite", "djet500"}, offered),
              (Strings{"os2prn"}));
    // A library that cannot be loaded gives an empty list, even after the successful call above:
    // the earlier result is not reused.
    option.gsdll = "/no/such/libgs.so";
    EXPECT_TRUE(interpreter_devices().empty());
}

}  // namespace
