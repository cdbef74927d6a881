// The long groff document that several benchmarks share: six paragraphs of roman, bold and
// italic text on each of 766 pages, made once in the scratch folder and kept there.
#pragma once
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

constexpr int GROFF_PAGES = 766;

// file_exists: `path` is there and not empty (a document cut by an earlier failure is not).
inline bool file_exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// make_groff_document: writes the document to `path` (beside it first, renamed when
// complete); false when groff is missing or fails.
inline bool make_groff_document(const std::string &path) {
    std::string src = path + ".ms";
    {
        std::ofstream f(src);
        f << ".TL\nA long document\n.AU\nPevola\n";
        for (int p = 1; p <= GROFF_PAGES; p++) {
            f << ".NH\nSection " << p << "\n";
            for (int k = 0; k < 6; k++)
                f << ".PP\nPage " << p << ", paragraph " << k
                  << ": the quick brown fox jumps over the lazy dog, "
                     "and \\fBbold\\fP and \\fIitalic\\fP words keep the fonts busy.\n";
            if (p < GROFF_PAGES) f << ".bp\n";
        }
    }
    std::string cmd = "groff -Tps -ms '" + src + "' > '" + path + ".part' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return false;
    std::remove(src.c_str());
    return std::rename((path + ".part").c_str(), path.c_str()) == 0;
}
