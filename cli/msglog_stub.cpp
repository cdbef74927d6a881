// Stand-in for the message log while the interpreter driver's log is not in the tree.
#include <cstring>
#include <string>

namespace {
std::string log_text;
}

void gs_addmess_count(const char *str, int count)
{
    if (str && count > 0)
        log_text.append(str, static_cast<size_t>(count));
}

void gs_addmess(const char *str)
{
    if (str)
        gs_addmess_count(str, static_cast<int>(std::strlen(str)));
}

std::string gs_copymess()
{
    return log_text;
}

void gs_clearmess()
{
    log_text.clear();
}
