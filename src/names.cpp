/*
 * Compares names letter-case-blind: same_name wants equal length and equal bytes after ASCII
 * upper-casing. nearest_name runs a row-by-row edit distance under the same case rule against each
 * candidate in turn, keeping the closest that stays within its limit.
 */
#include "names.h"

#include <algorithm>

namespace {

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& names) {
    // Example: a 4-letter word allows one edit, a 9-letter word three, and a 12-letter word still
    // three.
    const std::size_t limit = std::clamp<std::size_t>(word.size() / 3, 1, 3);
    std::optional<std::string> nearest;
    // Starting one above the limit lets only a distance within it win; the strict less-than below
    // keeps the first of equally near names.
    std::size_t best = limit + 1;
    std::vector<std::size_t> row, previous;
    for (const std::string& name : names) {
        // Edit distance, one row at a time.
        previous.resize(name.size() + 1);
        for (std::size_t j = 0; j <= name.size(); ++j) previous[j] = j;
        for (std::size_t i = 1; i <= word.size(); ++i) {
            row.assign(name.size() + 1, i);
            for (std::size_t j = 1; j <= name.size(); ++j) {
                const std::size_t change = upper(word[i - 1]) == upper(name[j - 1]) ? 0 : 1;
                row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + change});
            }
            std::swap(row, previous);
        }
        if (previous[name.size()] < best) {
            best = previous[name.size()];
            nearest = name;
        }
    }
    return nearest;
}
