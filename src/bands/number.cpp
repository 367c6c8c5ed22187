/*
 * Prints a Number: an integer through std::to_chars in plain decimal, a double through
 * number_text.
 */
#include "bands/number.h"

#include <charconv>

#include "number_text.h"

std::string Number::text() const {
    if (is_integer()) {
        char buffer[32];
        const auto result =
            std::to_chars(buffer, buffer + sizeof buffer, std::get<long long>(value_));
        return std::string(buffer, result.ptr);
    }
    return number_text(std::get<double>(value_));
}
