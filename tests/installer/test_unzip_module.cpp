// The unzip module as the installer drives it: what it extracts and reports, how it
// replaces what is there, and the archives it refuses or cannot read. Extraction goes into
// the current directory, so each test changes into a scratch destination.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "installer/setup.h"
#include "installer/unzip2/unzip2.h"
#include "platform/paths.h"
#include "tests/installer/zip_fixture.h"
#include "tests/settings/scratch.h"

namespace {

// The directory and the file name are joined without a separator, so pev_exe_dir() has to end with
// a slash.
std::string module_path() { return pev_exe_dir() + "unzip2.so"; }

// Uses lstat, so a link reports its own type and not its target's. A missing path gives 0, which
// fails S_ISREG and S_ISLNK alike.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// readlink does not terminate what it writes, so the string is built from the returned length. A
// path that is missing or is no link gives an empty string.
std::string link_target(const std::string &path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// The mask can only be read by setting it, so it is 0 for a moment and then put back. It belongs
// to the whole process: a file created by another thread in between would go unmasked.
mode_t current_umask() {
    mode_t m = umask(0);
    umask(m);
    return m;
}

// Each test unpacks into dest/ of its scratch directory; outside/ stands for the rest of
// the file system.
class Unzip : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dest());
        std::filesystem::create_directories(outside());
        ASSERT_EQ(load_unzip(module_path()), 0) << setup_log_text();
        back_ = std::filesystem::current_path();
        std::filesystem::current_path(dest());
        // Cleared last, because loading the module logs its version and the tests should find only
        // what their own calls to unzip() report.
        setup_clearmess();
    }
    // Goes back to the old directory first, so that the next test does not start inside this one's
    // destination.
    void TearDown() override {
        std::filesystem::current_path(back_);
        free_unzip();
    }
    std::string dest() const { return dir_.file("dest"); }
    std::string outside() const { return dir_.file("outside"); }
    // Each call writes the same test.zip, replacing the one before, so tests that run many cases
    // still find a single archive beside dest/ and outside/.
    std::string archive(const std::vector<ZipMember> &members) {
        const std::string path = dir_.file("test.zip");
        make_zip(path, members);
        return path;
    }

    ScratchDir dir_;
    std::filesystem::path back_;
};

}  // namespace

TEST_F(Unzip, ExtractsFilesDirectoriesModesAndLinksAndReportsEachFile) {
    // The members are chosen for their order and form: a/b/ has no entry of its own, ro/ arrives
    // closed before the file it must hold, and readme.txt is stored while the other files are
    // deflated.
    const std::string zip = archive({
        {"bin/", "", ZipMember::DIRECTORY, 0755},
        {"bin/tool", "#!/bin/sh\necho tool\n", ZipMember::FILE, 0755},
        {"doc/readme.txt", "read me\n", ZipMember::FILE, 0644, true},
        {"a/b/c.txt", "deep\n"},
        {"bin/latest", "tool", ZipMember::LINK, 0777},
        {"doc/up", "../bin", ZipMember::LINK, 0777},
        {"ro/", "", ZipMember::DIRECTORY, 0555},
        {"ro/inside.txt", "in a closed directory\n"},
    });
    ASSERT_EQ(unzip(zip), UZP_OK) << setup_log_text();

    EXPECT_EQ(read_file(dest() + "/bin/tool"), "#!/bin/sh\necho tool\n");
    // The archive's mode is expected to pass through the umask as for any new file: 0755 under a
    // umask of 077 becomes 0700.
    EXPECT_EQ(mode_of(dest() + "/bin/tool") & 0777, 0755 & ~current_umask());
    EXPECT_EQ(mode_of(dest() + "/doc/readme.txt") & 0777, 0644 & ~current_umask());
    EXPECT_EQ(read_file(dest() + "/a/b/c.txt"), "deep\n") << "directories made on the way";
    EXPECT_TRUE(S_ISLNK(mode_of(dest() + "/bin/latest")));
    EXPECT_EQ(link_target(dest() + "/bin/latest"), "tool");
    // Reads through the extracted link: doc/up leads to ../bin, so doc/up/tool is bin/tool.
    EXPECT_EQ(read_file(dest() + "/doc/up/tool"), "#!/bin/sh\necho tool\n");
    // A directory without write rights is filled first and closed afterwards.
    EXPECT_EQ(read_file(dest() + "/ro/inside.txt"), "in a closed directory\n");
    EXPECT_EQ(mode_of(dest() + "/ro") & 0777, 0555 & ~current_umask());
    // Write permission is given back because, for an ordinary user, inside.txt could not be
    // deleted from a directory with mode 0555.
    chmod((dest() + "/ro").c_str(), 0755);

    // The install log is made from these lines: each file once, relative, with "/".
    const std::string log = setup_log_text();
    // The verb follows the storage method, "inflating" for deflated members and "extracting" for
    // stored ones. The leading spaces are part of the expected line.
    EXPECT_NE(log.find("  inflating: bin/tool\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" extracting: doc/readme.txt\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  inflating: a/b/c.txt\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("inflating: bin/latest"), std::string::npos) << "a link is no file";
    EXPECT_EQ(dir_entries(outside()).size(), 0u);
}

// Each archive holds harmless members beside the hostile ones: none of them is extracted,
// and nothing appears outside the destination.
TEST_F(Unzip, RefusesArchivesWhoseMembersWouldLandOutsideAndExtractsNothing) {
    const std::string abs = outside() + "/absolute.txt";
    // `refused` holds the names the log must give, which need not be every link: "here" leads to
    // "." and is acceptable by itself, but "here/up" would then be made in the destination itself,
    // where ".." is its parent. In the case of "a" and "b", "a" leads to b/c, which through "b"
    // becomes ../c, so both are named.
    struct Case {
        const char *what;
        std::vector<ZipMember> members;
        std::vector<std::string> refused;
    } cases[] = {
        {"a parent step", {{"good.txt", "ok"}, {"../outside/evil.txt", "evil"}},
         {"../outside/evil.txt"}},
        {"a parent step further in", {{"good.txt", "ok"}, {"a/../../outside/evil.txt", "evil"}},
         {"a/../../outside/evil.txt"}},
        {"an absolute name", {{"good.txt", "ok"}, {abs, "evil"}}, {abs}},
        {"a link that leads out", {{"good.txt", "ok"}, {"out", "../outside", ZipMember::LINK, 0777}},
         {"out"}},
        {"a link to an absolute place", {{"etc", "/etc", ZipMember::LINK, 0777}}, {"etc"}},
        {"a link out by way of another link",
         {{"here", ".", ZipMember::LINK, 0777}, {"here/up", "..", ZipMember::LINK, 0777}},
         {"here/up"}},
        {"a link into a link that leads out",
         {{"a", "b/c", ZipMember::LINK, 0777}, {"b", "..", ZipMember::LINK, 0777}}, {"a", "b"}},
        {"links that go round", {{"x", "y", ZipMember::LINK, 0777}, {"y", "x", ZipMember::LINK, 0777}},
         {"x", "y"}},
        {"all at once",
         {{"bin/pevpm", "program"},
          {"../evil.txt", "evil"},
          {abs, "evil"},
          {"bin/escape", "../../outside", ZipMember::LINK, 0777}},
         {"../evil.txt", abs, "bin/escape"}},
    };
    // The destination is not emptied between cases, since each must leave it empty. A file that
    // slips through therefore fails the later cases too.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a refusal logged by an earlier case could satisfy the searches below.
        setup_clearmess();
        EXPECT_EQ(unzip(archive(c.members)), UZP_UNSAFE);
        const std::string log = setup_log_text();
        for (const std::string &name : c.refused)
            EXPECT_NE(log.find("refusing: " + name), std::string::npos) << log;
        EXPECT_NE(log.find("nothing was extracted"), std::string::npos) << log;
        EXPECT_EQ(tree(dest()), std::vector<std::string>{});
        EXPECT_EQ(dir_entries(outside()), std::vector<std::string>{});
        // The scratch directory itself is listed as well, because "../evil.txt" would land there,
        // beside dest/ and not in outside/.
        EXPECT_EQ(dir_entries(dir_.path()), (std::vector<std::string>{"dest", "outside", "test.zip"}));
    }
}

TEST_F(Unzip, ReplacesFilesAndLinksInItsWayWithoutWritingThroughThem) {
    write_file(outside() + "/victim", "victim");
    std::filesystem::create_directories(dest() + "/bin");
    std::filesystem::create_symlink(outside() + "/victim", dest() + "/bin/pevpm");
    // The old text is longer on purpose: writing over it without cutting it off would leave "new
    // content that is longer than the new".
    write_file(dest() + "/bin/old", "old content that is longer than the new");
    std::filesystem::create_symlink(outside(), dest() + "/bin/latest");
    const std::string zip = archive({
        {"bin/pevpm", "new program", ZipMember::FILE, 0755},
        {"bin/old", "new"},
        {"bin/latest", "pevpm", ZipMember::LINK, 0777},
    });
    ASSERT_EQ(unzip(zip), UZP_OK) << setup_log_text();
    EXPECT_EQ(read_file(outside() + "/victim"), "victim");
    // mode_of does not follow links, so a regular file here shows that the link was replaced and
    // not written through.
    EXPECT_TRUE(S_ISREG(mode_of(dest() + "/bin/pevpm")));
    EXPECT_EQ(read_file(dest() + "/bin/pevpm"), "new program");
    EXPECT_EQ(read_file(dest() + "/bin/old"), "new");
    EXPECT_EQ(link_target(dest() + "/bin/latest"), "pevpm");
    EXPECT_EQ(dir_entries(outside()), std::vector<std::string>{"victim"});
    EXPECT_EQ(tree(dest()), (std::vector<std::string>{"bin", "bin/latest", "bin/old", "bin/pevpm"}))
        << "no temporary file is left";
}

// Links already on disk, from an earlier archive or made before the installation, are never
// written through: an archive that would put a member (or a link of its own) through one is
// refused whole, and nothing appears outside the destination.
TEST_F(Unzip, NeverWritesThroughALinkAlreadyOnDisk) {
    const ZipMember::Kind L = ZipMember::LINK;
    struct Case {
        const char *what;
        // These must unpack with UZP_OK, so that the refusal under test comes from the state they
        // leave and not from the links themselves. With "b" leading to ".", the target b/b/../..
        // looks like the destination by name, but followed on disk it climbs two levels above it.
        std::vector<std::vector<ZipMember>> earlier;  // archives unpacked before, each must pass
        // The target "ABSOLUTE" is a marker that the loop replaces with the path of outside/. Then
        // abs/../escape, which by name is dest/escape, really lies beside dest/.
        std::vector<std::pair<std::string, std::string>> links;  // made on disk: name, target
        std::vector<ZipMember> members;
        std::vector<std::string> refused;
    } cases[] = {
        {"a link that stays inside by name but leads out through an earlier archive's link",
         {{{"b", ".", L, 0777}}}, {}, {{"good.txt", "ok"}, {"x", "b/b/../..", L, 0777}}, {"x"}},
        {"a member through a link to a directory outside, left from before",
         {}, {{"x", "../outside"}}, {{"good.txt", "ok"}, {"x/evil.txt", "evil"}}, {"x/evil.txt"}},
        {"a directory member where a link to outside was made before the installation",
         {}, {{"bin", "../outside"}}, {{"bin/", "", ZipMember::DIRECTORY, 0755}, {"bin/tool", "evil"}},
         {"bin", "bin/tool"}},
        {"a member whose parent is a link that stays inside",
         {{{"b", ".", L, 0777}}}, {}, {{"b/evil.txt", "evil"}}, {"b/evil.txt"}},
        {"a member whose parent is a link of the same archive",
         {}, {}, {{"sub/", "", ZipMember::DIRECTORY, 0755}, {"up", "sub", L, 0777}, {"up/x.txt", "x"}},
         {"up/x.txt"}},
        {"a link whose target goes through a link on disk to outside",
         {}, {{"o", "../outside"}}, {{"l", "o", L, 0777}, {"m", "o/x.txt", L, 0777}}, {"l", "m"}},
        {"a link whose target goes through an absolute link on disk",
         {}, {{"abs", "ABSOLUTE"}}, {{"l", "abs/../escape", L, 0777}}, {"l"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both directories are made anew for each case, since links and earlier archives leave
        // entries behind. remove_all deletes a link itself and does not enter its target.
        for (const std::string &d : {dest(), outside()}) {
            std::filesystem::remove_all(d);
            std::filesystem::create_directories(d);
        }
        // The loop above deleted the directory the process was standing in. Making one of the same
        // name does not bring the process back into it, so it has to change there again.
        std::filesystem::current_path(dest());
        for (const auto &[name, target] : c.links)
            std::filesystem::create_symlink(target == "ABSOLUTE" ? outside() : target,
                                            dest() + "/" + name);
        for (const auto &earlier : c.earlier) ASSERT_EQ(unzip(archive(earlier)), UZP_OK) << setup_log_text();
        // Taken after the links and earlier archives are in place, so the comparison below covers
        // only what the refused archive did. The listing shows links as entries and does not
        // descend through them.
        const std::vector<std::string> before = tree(dest());
        setup_clearmess();
        EXPECT_EQ(unzip(archive(c.members)), UZP_UNSAFE);
        const std::string log = setup_log_text();
        // The two spaces and the bracket after the name make the match exact: "bin" cannot be
        // satisfied by the line for "bin/tool". The directory member "bin/" is reported without
        // its slash.
        for (const std::string &name : c.refused)
            EXPECT_NE(log.find("refusing: " + name + "  ("), std::string::npos) << log;
        EXPECT_NE(log.find("nothing was extracted"), std::string::npos) << log;
        EXPECT_EQ(tree(dest()), before) << "nothing extracted";
        EXPECT_EQ(dir_entries(outside()), std::vector<std::string>{});
        EXPECT_EQ(dir_entries(dir_.path()), (std::vector<std::string>{"dest", "outside", "test.zip"}));
    }
}

// A run that was killed leaves no partial file under the member's name; a hidden one that an
// older module left behind is removed by the next run that writes into its directory.
TEST_F(Unzip, HiddenFilesLeftByAnInterruptedRunAreRemoved) {
    std::filesystem::create_directories(dest() + "/bin");
    // Only this name should go: six letters and digits follow the prefix. In ".pvunzip-mine" the
    // prefix is followed by "-mine", so a clean-up that went by the prefix alone would delete a
    // user's file.
    write_file(dest() + "/bin/.pvunzipAb12Cd", "half a program");
    write_file(dest() + "/bin/.pvunzip-mine", "not of the module's making");
    write_file(dest() + "/.pvunzipZz99zz", "elsewhere");
    ASSERT_EQ(unzip(archive({{"bin/tool", "tool"}})), UZP_OK) << setup_log_text();
    EXPECT_EQ(dir_entries(dest() + "/bin"), (std::vector<std::string>{".pvunzip-mine", "tool"}));
    EXPECT_TRUE(exists(dest() + "/.pvunzipZz99zz")) << "a directory the archive does not write to";
}

TEST_F(Unzip, DamagedOrMissingArchivesAreReportedAndLeaveNoTemporaryFiles) {
    const std::string good = dir_.file("good.zip");
    // second.txt is stored so that its marker stands readable in the archive for damage_member to
    // find. It is 8020 bytes long, which also puts the cut at 3000 bytes inside its data.
    make_zip(good, {{"first.txt", "first"},
                    {"second.txt", std::string(4000, 'x') + "MARKER-of-the-second" +
                                       std::string(4000, 'y'),
                     ZipMember::FILE, 0644, true}});
    const std::string bad_crc = dir_.file("crc.zip");
    std::filesystem::copy_file(good, bad_crc);
    // The archive's directory stays intact, so this archive opens and fails only when second.txt
    // is read.
    damage_member(bad_crc, "MARKER-of-the-second");
    const std::string cut = dir_.file("cut.zip");
    std::filesystem::copy_file(good, cut);
    // A zip file keeps its central directory at the end, so the cut removes it and the archive
    // cannot be opened at all.
    truncate_file(cut, 3000);
    const std::string text = dir_.file("text.zip");
    write_file(text, "This is no zip archive at all.\n");
    const std::string missing = dir_.file("missing.zip");

    struct Case {
        std::string path;
        int result;
        const char *said;
    } cases[] = {
        {bad_crc, UZP_BADZIP, "second.txt"},
        {cut, UZP_BADZIP, "cannot open"},
        {text, UZP_BADZIP, "cannot open"},
        {missing, UZP_NOZIP, "cannot open"},
    };
    // Files of undamaged members may remain from one case to the next, so the checks look only for
    // temporary names and for second.txt.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        setup_clearmess();
        EXPECT_EQ(unzip(c.path), c.result);
        EXPECT_NE(setup_log_text().find(c.said), std::string::npos) << setup_log_text();
        for (const std::string &name : tree(dest()))
            EXPECT_EQ(name.find(".pvunzip"), std::string::npos) << name;
        EXPECT_FALSE(exists(dest() + "/second.txt")) << "a damaged member is not kept";
    }
}

// The contract as any caller sees it: the entry points by name, the version bytes, the
// argument vector.
TEST(UnzipContract, EntryPointsVersionAndArguments) {
    // Loads the module directly and not through load_unzip, so that the exported names and the
    // calling convention are tested without the installer's own binding.
    void *h = dlopen(module_path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto *alt_main = reinterpret_cast<UZP_ALTMAIN *>(dlsym(h, "UzpAltMain"));
    auto *version = reinterpret_cast<UZP_VERSIONFN *>(dlsym(h, "UzpVersion"));
    ASSERT_NE(alt_main, nullptr);
    ASSERT_NE(version, nullptr);
    // The version is read by byte offset, so a changed layout of the record fails here even if the
    // numbers stay the same.
    const auto *bytes = reinterpret_cast<const unsigned char *>(version());
    EXPECT_EQ(bytes[20], 1);
    EXPECT_EQ(bytes[21], 0);
    EXPECT_EQ(bytes[22], 0);

    // A lambda converts to a plain function pointer only if it captures nothing, and a static can
    // be used without capture. Being static it outlives the test, hence the clear for repeated
    // runs.
    static std::string said;
    said.clear();
    UZP_INIT init{sizeof(UZP_INIT),
                  [](void *, unsigned char *text, unsigned long n, int) {
                      // The text comes with a length, so it is appended by count and not as a
                      // terminated string.
                      said.append(reinterpret_cast<char *>(text), n);
                      return int(n);
                  },
                  nullptr, nullptr};
    ScratchDir dir;
    const std::string zip = dir.file("a.zip");
    make_zip(zip, {{"kept.txt", "from the archive"}});
    write_file(dir.file("kept.txt"), "mine");
    const auto back = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    struct Case {
        std::vector<std::string> args;
        int result;
    } cases[] = {
        {{"unzip2.so"}, UZP_BADARGS},
        {{"unzip2.so", "-x", zip}, UZP_BADARGS},
        {{"unzip2.so", zip, zip}, UZP_BADARGS},
        {{"unzip2.so", zip}, UZP_WARNING},  // without -o what is there stays
    };
    for (const Case &c : cases) {
        // The pointers refer to the strings in c.args, which outlive the call. The closing null is
        // not included in the count passed as argc.
        std::vector<char *> argv;
        for (const std::string &a : c.args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(alt_main(int(c.args.size()), argv.data(), &init), c.result) << said;
    }
    EXPECT_EQ(read_file(dir.file("kept.txt")), "mine");
    EXPECT_NE(said.find("skipping: kept.txt"), std::string::npos) << said;
    // One byte short of the full size, and with null callbacks. The archive and arguments are
    // valid, so only the record can be the cause of UZP_BADARGS here and in the call without a
    // record.
    UZP_INIT short_record{sizeof(UZP_INIT) - 1, nullptr, nullptr, nullptr};
    std::vector<char *> argv{const_cast<char *>("unzip2.so"), const_cast<char *>(zip.c_str()),
                             nullptr};
    EXPECT_EQ(alt_main(2, argv.data(), &short_record), UZP_BADARGS);
    EXPECT_EQ(alt_main(2, argv.data(), nullptr), UZP_BADARGS);
    std::filesystem::current_path(back);
    dlclose(h);
}

TEST(UnzipBinding, AModuleThatCannotBeLoadedIsLogged) {
    ScratchDir dir;
    write_file(dir.file("unzip2.so"), "not a shared object");
    setup_clearmess();
    // Two different failures, a file that is no shared object and a file that does not exist, must
    // give the same result and message. The path in the message tells them apart in the shared
    // log.
    for (const std::string &path : {dir.file("unzip2.so"), dir.file("missing.so")}) {
        EXPECT_EQ(load_unzip(path), 1);
        EXPECT_NE(setup_log_text().find("Can't load " + path + "\n"), std::string::npos)
            << setup_log_text();
    }
    // A good load after two failed ones shows that a failure leaves nothing behind that blocks the
    // next attempt.
    EXPECT_EQ(load_unzip(module_path()), 0);
    EXPECT_NE(setup_log_text().find("Unzip version 1.00\n"), std::string::npos);
    free_unzip();
}
