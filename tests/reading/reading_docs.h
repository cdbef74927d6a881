// Documents for the tests of reading in the viewer: long ones with labels of their own and
// landscape pages, each page showing its number large so that a picture of it tells which
// page it is.
#pragma once
#include <fstream>
#include <string>
#include <vector>

// numbered_doc: writes a DSC document whose page i (from 1) is labelled labels[i - 1] and
// shows a bar whose length is i points out of 200 plus the label in large type; pages
// whose index is in `landscape` are turned ("%%PageOrientation: Landscape", wide drawing).
inline void numbered_doc(const std::string &path, const std::vector<std::string> &labels,
                         const std::vector<int> &landscape = {}) {
    std::ofstream f(path, std::ios::binary);
    f << "%!PS-Adobe-3.0\n%%Pages: " << labels.size()
      << "\n%%DocumentMedia: A4 595 842 0 () ()\n%%EndComments\n%%BeginProlog\n"
         "/big { /Helvetica-Bold findfont 140 scalefont setfont } def\n%%EndProlog\n";
    for (size_t i = 0; i < labels.size(); i++) {
        bool wide = false;
        for (int l : landscape) wide = wide || l == (int)i + 1;
        f << "%%Page: " << labels[i] << " " << i + 1 << "\n";
        if (wide) f << "%%PageOrientation: Landscape\n";
        f << "0 setgray 40 40 " << (i + 1) * 2 << " 20 rectfill\n"
          << "big 60 300 moveto (" << labels[i] << ") show\n"
          << (wide ? "0.5 setgray 20 500 550 30 rectfill\n" : "")
          << "showpage\n";
    }
    f << "%%Trailer\n%%EOF\n";
}

// numbers: the labels "1" .. "n".
inline std::vector<std::string> numbers(int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; i++) v.push_back(std::to_string(i));
    return v;
}
