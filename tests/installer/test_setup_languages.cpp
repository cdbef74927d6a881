// The installer's language modules against its English table: every string translated,
// nothing else there, and what the program relies on in a text kept (printf conversions,
// mnemonics, the directory name and the release); and the modules in use.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "installer/setup.h"
#include "installer/setup_strings.h"
#include "tests/settings/scratch.h"
#include "tests/support/language_modules.h"

namespace {

class SetupLanguageModule : public LoadedLanguageModule {
protected:
    SetupLanguageModule() : LoadedLanguageModule("setup2", "pevola_setup_language_module") {}
};

}  // namespace

TEST_P(SetupLanguageModule, EveryStringIsTranslatedAndKeepsWhatTheProgramNeeds) {
    std::map<int, std::string> tr;
    int last = 0;
    // An entry with id 0 ends the table, so no real string can use that id.
    for (const PEVOLA_TEXT *t = module->strings; t->id; t++) {
        tr[t->id] = t->text;
        // The ids must rise strictly, which also catches a duplicate; the map would keep just the
        // later text and hide it.
        EXPECT_GT(t->id, last) << "out of order at " << t->id;
        last = t->id;
    }
    std::set<int> english_ids;
    for (const PEVOLA_TEXT *e = setup_english_strings(); e->id; e++) {
        english_ids.insert(e->id);
        auto it = tr.find(e->id);
        // The loop goes on after a gap so that one run names every missing string; the checks
        // below would dereference the end iterator.
        if (it == tr.end()) {
            ADD_FAILURE() << "string " << e->id << " \"" << e->text << "\" has no translation";
            continue;
        }
        EXPECT_FALSE(it->second.empty()) << e->id;
        // A text used as a printf format has to take the same arguments as the English one, or the
        // call would read the wrong values.
        EXPECT_EQ(conversions(it->second), conversions(e->text)) << "string " << e->id;
        const std::string en = e->text;
        // Only the presence of a mnemonic is compared, as the letter differs by language: "&Next
        // >" and "&Weiter >" agree.
        EXPECT_EQ(it->second.find('&') != std::string::npos, en.find('&') != std::string::npos)
            << "the mnemonic of string " << e->id << ": " << it->second;
    }
    // The other direction: an id known to the module alone is reported. It needs english_ids
    // filled by the loop above.
    for (const auto &[id, text] : tr)
        EXPECT_TRUE(english_ids.count(id)) << "string " << id << " is not in the English table";
    EXPECT_EQ(tr.at(873), "pevola") << "the viewer's directory has one name";
    EXPECT_EQ(tr.at(874), "2.9") << "the release the installer checks";
    EXPECT_EQ(module->menus, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Languages, SetupLanguageModule, ::testing::Values("de", "fr", "it"));

TEST(SetupLanguage, TheChosenModuleSuppliesTheStringsAndAMissingOneLeavesEnglish) {
    // sourcedir is a global that load_language searches, so it is put back before the locale
    // checks.
    const std::string saved = sourcedir;
    sourcedir = pev_exe_dir();
    ASSERT_EQ(load_language(362), 1);
    EXPECT_STREQ(load_string(S_NEXT), "&Weiter >");
    EXPECT_STREQ(load_string(886), "ZIP-Datei nicht gefunden");
    ASSERT_EQ(load_language(363), 1);
    EXPECT_STREQ(load_string(S_NEXT), "&Suivant >");
    ASSERT_EQ(load_language(361), 1);
    EXPECT_STREQ(load_string(S_NEXT), "&Next >");

    ScratchDir empty;
    sourcedir = empty.path() + "/";
    EXPECT_EQ(load_language(364), 0);
    EXPECT_STREQ(load_string(S_NEXT), "&Next >");
    // A file of the right name that is no shared object must be refused in the same way as a
    // missing one.
    write_file(empty.file("setup2it.so"), "not a module");
    EXPECT_EQ(load_language(364), 0);
    sourcedir = saved;
    free_language();

    // The language decides and the region does not: de_AT gives 362 as German. English, "C" and an
    // empty LANG all give 361.
    struct Locale {
        const char *lang;
        int language;
    } locales[] = {{"de_AT.UTF-8", 362}, {"fr_CA.UTF-8", 363}, {"it_IT", 364},
                   {"en_GB.UTF-8", 361}, {"C", 361},           {"", 361}};
    // In the usual locale order LC_ALL and LC_MESSAGES come before LANG, so either one left set
    // could override the values tried here.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    for (const Locale &l : locales) {
        setenv("LANG", l.lang, 1);
        EXPECT_EQ(setup_language_for_locale(), l.language) << l.lang;
    }
    unsetenv("LANG");
}
