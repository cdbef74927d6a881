/*
 * Cuts the territory out of the first locale variable that is set and looks it up in a fixed table
 * of telephone codes.
 */
#include "platform/country.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
struct Territory {
    const char *code;
    int country;
};
const Territory territories[] = {
    {"US", 1},  {"CA", 1},  {"GB", 44}, {"AU", 61}, {"DE", 49}, {"FR", 33}, {"IT", 39},
    {"AT", 43}, {"CH", 41}, {"BE", 32}, {"NL", 31}, {"LU", 352}, {"IE", 353}, {"NZ", 64},
    {"ES", 34}, {"PT", 351}, {"DK", 45}, {"SE", 46}, {"NO", 47}, {"FI", 358},
};
}  // namespace

int pev_country_code() {
    const char *value = nullptr;
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v) {
            value = v;
            break;
        }
    }
    if (!value) return 0;
    std::string s = value;
    auto under = s.find('_');
    if (under == std::string::npos) return 0;
    // In "de_DE.UTF-8" the underscore is at 2 and the dot at 5, so 5 - 2 - 1 characters give "DE";
    // without a dot or @, substr runs to the end.
    std::string territory = s.substr(under + 1, s.find_first_of(".@", under + 1) - under - 1);
    if (territory.empty()) return 0;
    for (const Territory &t : territories)
        if (territory == t.code) return t.country;
    return -1;
}
