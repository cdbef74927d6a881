// The language modules against the English tables: every string, menu text and button
// label has its translation, nothing else is there, and what the program relies on in a
// text (printf conversions, mnemonics, key texts, names that are looked up) stays intact.
// When another part of the program adds English strings, this test names what is missing.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "resources/strings.h"
#include "tests/support/language_modules.h"
#include "view/menus.h"

namespace {

std::map<int, std::string> english_menus() {
    std::map<int, std::string> out;
    std::vector<std::span<const MenuItem>> stack{main_menu()};
    while (!stack.empty()) {
        auto items = stack.back();
        stack.pop_back();
        for (const MenuItem &m : items) {
            if (m.flags & (MIF_SEPARATOR | MIF_RECENT)) continue;
            out[m.id] = m.text;
            if (m.flags & MIF_SUBMENU) stack.push_back(m.items);
        }
    }
    return out;
}

std::map<int, std::string> table(const PEVOLA_TEXT *t) {
    std::map<int, std::string> out;
    for (; t && t->id; t++) out[t->id] = t->text;
    return out;
}

std::string key_text(const std::string &s) {
    auto tab = s.find('\t');
    return tab == std::string::npos ? std::string() : s.substr(tab + 1);
}

class LanguageModule : public LoadedLanguageModule {
protected:
    LanguageModule() : LoadedLanguageModule("pevpm", "pevola_language_module") {}
};

}  // namespace

TEST_P(LanguageModule, EveryStringIsTranslatedAndKeepsItsConversions) {
    const std::map<int, std::string> tr = table(module->strings);
    std::set<int> english_ids;
    for (const STRING_ENTRY &e : english_strings()) {
        english_ids.insert(e.id);
        auto it = tr.find(e.id);
        if (it == tr.end()) {
            ADD_FAILURE() << "string " << e.id << " \"" << e.text << "\" has no translation";
            continue;
        }
        EXPECT_FALSE(it->second.empty()) << e.id;
        EXPECT_EQ(conversions(it->second), conversions(e.text)) << "string " << e.id;
    }
    for (const auto &[id, text] : tr)
        EXPECT_TRUE(english_ids.count(id)) << "string " << id << " is not in the English table";
    // The modules are written in id order, so a later pass finds its place at once.
    int last = 0;
    for (const PEVOLA_TEXT *t = module->strings; t->id; t++) {
        EXPECT_GT(t->id, last) << "out of order at " << t->id;
        last = t->id;
    }
    EXPECT_EQ(tr.at(874), "2.9") << "the version the program checks";
    // Looked up by their English words: help topics and file patterns stay as they are.
    for (int id : {701, 702, 703, 704, 705, 709, 710, 711, 713, 714, 716, 717, 718, 719, 722,
                   724, 800, 801, 805, 873})
        EXPECT_EQ(tr.at(id), english_string(id)) << id;
}

TEST_P(LanguageModule, EveryMenuTextIsTranslatedWithItsMnemonicAndKey) {
    const std::map<int, std::string> tr = table(module->menus);
    const std::map<int, std::string> en = english_menus();
    for (const auto &[id, text] : en) {
        auto it = tr.find(id);
        if (it == tr.end()) {
            ADD_FAILURE() << "menu item " << id << " \"" << text << "\" has no translation";
            continue;
        }
        EXPECT_EQ(it->second.find('~') != std::string::npos, text.find('~') != std::string::npos)
            << "menu item " << id << ": " << it->second;
        EXPECT_EQ(key_text(it->second).empty(), key_text(text).empty()) << "menu item " << id;
        // Letters and function keys read alike in every language; words like Space do not.
        const std::string key = key_text(text);
        if (!key.empty() && key != "Space" && key.find("Ctrl") == std::string::npos) {
            EXPECT_EQ(key_text(it->second), key) << "menu item " << id;
        }
    }
    for (const auto &[id, text] : tr)
        EXPECT_TRUE(en.count(id)) << "menu item " << id << " is not in the English menus";
    // Paper names are found again by their menu text: they must not change.
    for (int id = 301; id <= 316; id++)
        if (en.count(id)) {
            EXPECT_EQ(tr.at(id), en.at(id)) << id;
        }
}

TEST_P(LanguageModule, EveryButtonIsLabelled) {
    const std::map<int, std::string> tr = table(module->buttons);
    for (const ButtonDef &b : button_list())
        EXPECT_TRUE(tr.count(b.id)) << "button " << b.id << " \"" << b.label << "\"";
    EXPECT_EQ(tr.size(), button_list().size());
}

INSTANTIATE_TEST_SUITE_P(Modules, LanguageModule, ::testing::Values("de", "fr", "it"));
