// The PostScript texts of PDF documents, apart from their sending, so that they can be run
// against the interpreter on their own.
#pragma once
#include <string>
#include <vector>

// pdf_ps_string: `s` as a PostScript string literal, parentheses included. Characters that
// would end or change the string are escaped, so any file name arrives unchanged.
std::string pdf_ps_string(const std::string &s);

// pdf_head_texts: the texts of the document head for the PDF file `name`, in sending order;
// the sender stops at the first that fails.
std::vector<std::string> pdf_head_texts(const std::string &name);
// pdf_page_init_text, pdf_page_text, pdf_trailer_text: the texts of one page and of the end.
std::string pdf_page_init_text(int page);
extern const char pdf_apply_geometry_text[];
extern const char pdf_page_text[];
extern const char pdf_trailer_text[];
