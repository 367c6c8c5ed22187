#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Band names, gain-state names and the SCPI values of both are one rule: compared without
// regard to letter case (ASCII letters only), as instruments compare SCPI values. Blanks count.
bool same_name(std::string_view a, std::string_view b);

// The name among `names` nearest to `word` (fewest letters added, dropped or changed, letter
// case aside), when it is near enough to be a slip of the pen: a third of the word's length
// away at most, one letter at least and three at most. No value when none is; the first of
// equally near names.
std::optional<std::string> nearest_name(std::string_view word,
                                        const std::vector<std::string>& names);
