// The language modules as the programs load them, for the tests that hold them against the
// English tables: a fixture that loads "<prefix><code>.so" from the program directory and
// takes its table from `entry`, and the printf conversions a translation must keep.
#pragma once
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "lang/language_module.h"
#include "platform/module.h"
#include "platform/paths.h"

// The printf conversions of a text, in order ("%d", "%s", "%%").
inline std::vector<std::string> conversions(const std::string &s) {
    std::vector<std::string> out;
    static const std::regex conv("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z%]");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), conv); it != std::sregex_iterator();
         ++it)
        out.push_back(it->str());
    return out;
}

// LoadedLanguageModule: the parameter is the language code.
class LoadedLanguageModule : public ::testing::TestWithParam<const char *> {
protected:
    LoadedLanguageModule(const char *prefix, const char *entry) : prefix_(prefix), entry_(entry) {}

    void SetUp() override {
        std::string err;
        const std::string path = pev_exe_dir() + prefix_ + GetParam() + ".so";
        handle = pev_load_module(path, err);
        ASSERT_NE(handle, nullptr) << path << ": " << err;
        auto entry = reinterpret_cast<PEVOLA_LANGUAGE_ENTRY>(pev_module_proc(handle, entry_));
        ASSERT_NE(entry, nullptr);
        module = entry();
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(module->layout, PEVOLA_LANGUAGE_LAYOUT);
        EXPECT_EQ(std::string(module->code), GetParam());
    }
    void TearDown() override { pev_free_module(handle); }

    void *handle = nullptr;
    const PEVOLA_LANGUAGE *module = nullptr;

private:
    const char *prefix_;
    const char *entry_;
};
