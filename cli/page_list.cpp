/*
 * Reads a page argument into sorted, merged ranges that can be walked in ascending order, and
 * builds output names that carry a page number. A list parsed from "all" holds no ranges until
 * set_count supplies the document's length, so walking it before then ends at once. Checking and
 * expanding a pattern share integer_conversion, so both agree on where the conversion ends.
 */
#include "cli/page_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Eighteen digits stay below 10^18, so the sum cannot overflow. Signs and blanks fail the digit
// test, and on failure *page is left alone.
bool parse_page_number(const char *text, long long *page) {
    size_t n = std::strlen(text);
    if (n == 0 || n > 18 || std::strspn(text, "0123456789") != n) return false;
    long long v = 0;
    for (const char *p = text; *p; p++) v = v * 10 + (*p - '0');
    if (v < 1) return false;
    *page = v;
    return true;
}

bool PageList::parse(const char *text) {
    ranges_.clear();
    one_ = all_ = false;
    if (std::strcmp(text, "all") == 0) {
        all_ = true;
        return true;
    }
    std::vector<std::pair<long long, long long>> got;
    std::string item;
    // The closing NUL ends an item just as a comma does. An empty item, as in 1,,3 or after a
    // trailing comma, fails the parse.
    for (const char *p = text;; p++) {
        if (*p && *p != ',') {
            item += *p;
            continue;
        }
        size_t dash = item.find('-');
        long long a, b;
        if (dash == std::string::npos) {
            if (!parse_page_number(item.c_str(), &a)) return false;
            b = a;
        } else if (!parse_page_number(item.substr(0, dash).c_str(), &a) ||
                   !parse_page_number(item.substr(dash + 1).c_str(), &b) || b < a) {
            return false;
        }
        got.push_back({a, b});
        item.clear();
        if (!*p) break;
    }
    // Judged before merging: 7,7 and 7-7 both become the range 7-7, yet neither counts as a single
    // page number.
    one_ = got.size() == 1 && got[0].first == got[0].second &&
           std::strchr(text, '-') == nullptr;
    std::sort(got.begin(), got.end());
    for (const auto &r : got) {
        // For 5-9,1-3,4 the sorted items 1-3, 4-4 and 5-9 join into 1-9. The max keeps the longer
        // end when one range lies inside another.
        if (!ranges_.empty() && r.first <= ranges_.back().second + 1)
            ranges_.back().second = std::max(ranges_.back().second, r.second);
        else
            ranges_.push_back(r);
    }
    return true;
}

PageList PageList::single(long long page) {
    PageList l;
    l.ranges_.push_back({page, page});
    l.one_ = true;
    return l;
}

// With ranges 1-3 and 7-7, after(2) is 3, after(3) is 7 and after(7) is 0.
long long PageList::after(long long page) const {
    for (const auto &r : ranges_) {
        if (page < r.first) return r.first;
        if (page < r.second) return page + 1;
    }
    return 0;
}

void PageList::set_count(long long count) {
    if (!all_) return;
    ranges_.clear();
    if (count > 0) ranges_.push_back({1, count});
}

namespace {

// The conversion starting at `p` (just after its '%'): its length up to and including the
// conversion character, or 0 when it is not an integer conversion we format.
size_t integer_conversion(const char *p) {
    const char *s = p;
    while (*s && std::strchr("-+ #0", *s)) s++;
    int digits = 0;
    while (*s >= '0' && *s <= '9') s++, digits++;
    // With the same limit on the precision, this keeps the number within the 1200-byte buffer of
    // page_file_name.
    if (digits > 3) return 0;  // a width that only makes names too long
    if (*s == '.') {
        s++;
        digits = 0;
        while (*s >= '0' && *s <= '9') s++, digits++;
        if (digits > 3) return 0;
    }
    if (!*s || !std::strchr("diuoxX", *s)) return 0;
    return (size_t)(s - p) + 1;
}

}  // namespace

std::string check_page_pattern(const std::string &pattern) {
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%') continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            i++;
            continue;
        }
        size_t len = integer_conversion(pattern.c_str() + i + 1);
        if (!len)
            return "'" + pattern + "' holds a conversion other than a page number (%d, %03d, ...)";
        conversions++;
        i += len;
    }
    if (conversions != 1)
        return "'" + pattern + "' must hold exactly one page number conversion (%d, %03d, ...)";
    return "";
}

std::string page_file_name(const std::string &pattern, int page) {
    std::string out;
    for (size_t i = 0; i < pattern.size(); i++) {
        if (pattern[i] != '%') {
            out += pattern[i];
        } else if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            i++;
        } else {
            size_t len = integer_conversion(pattern.c_str() + i + 1);
            // For page-%03d.png and page 7, len is 3, spec is %03d and 007 is appended; i then
            // stops on the d.
            std::string spec = pattern.substr(i, len + 1);
            char buf[1200];
            // The conversion must be one integer conversion without '*' (check_page_pattern).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            std::snprintf(buf, sizeof buf, spec.c_str(), page);
#pragma GCC diagnostic pop
            out += buf;
            i += len;
        }
    }
    return out;
}
