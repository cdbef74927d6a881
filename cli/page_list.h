// Page numbers and lists as the subcommands take them ("7", "1-5,9", "all"), and the names
// of the files that a list of pages is written to ("page-%03d.png").
#pragma once
#include <string>
#include <utility>
#include <vector>

// parse_page_number: a display page from 1, in decimal digits only. A number far beyond
// any document (up to 18 digits) is still read, so that it can be refused as such; false
// for anything else.
bool parse_page_number(const char *text, long long *page);

// A list of display pages: ascending ranges that neither overlap nor touch, or every page.
class PageList {
public:
    // parse: "7", "1-5,9" (in any order, overlaps allowed) or "all"; false when malformed.
    bool parse(const char *text);
    // single: the list of page `page` alone.
    static PageList single(long long page);
    // one: the list was a single page number.
    bool one() const { return one_; }
    bool all() const { return all_; }
    // first, highest: the lowest and the highest page listed; 0 for "all".
    long long first() const { return ranges_.empty() ? 0 : ranges_.front().first; }
    long long highest() const { return ranges_.empty() ? 0 : ranges_.back().second; }
    // after: the next listed page above `page`, or 0 when there is none.
    long long after(long long page) const;
    // set_count: makes "all" the pages 1 to `count` once the document has told its count.
    void set_count(long long count);

private:
    std::vector<std::pair<long long, long long>> ranges_;
    bool one_ = false, all_ = false;
};

// check_page_pattern: whether `pattern` names one file per page: exactly one printf integer
// conversion (d, i, u, o, x or X, with flags, a width and a precision, but no '*' and no
// length modifier) and no other conversion than "%%". Returns "" when it does, else why not.
std::string check_page_pattern(const std::string &pattern);
// page_file_name: the file name for `page` from a pattern that check_page_pattern accepted.
std::string page_file_name(const std::string &pattern, int page);
