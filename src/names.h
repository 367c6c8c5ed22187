#pragma once

#include <string_view>

// Band names, gain-state names and the SCPI values of both are one rule: compared without
// regard to letter case (ASCII letters only), as instruments compare SCPI values. Blanks count.
bool same_name(std::string_view a, std::string_view b);
