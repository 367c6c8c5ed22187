#pragma once

#include <string>
#include <variant>

// A number that keeps the kind its source text gave it: written without a decimal point or
// exponent it is an integer, otherwise a double. Every calculation takes it as a double; the
// kind shows only where the value is printed unconverted ("24" vs "24.0").
class Number {
  public:
    Number() : value_(0LL) {}
    Number(double value) : value_(value) {}  // NOLINT: a double converts implicitly
    static Number integer(long long value) {
        Number n;
        n.value_ = value;
        return n;
    }

    bool is_integer() const { return std::holds_alternative<long long>(value_); }
    double as_double() const {
        return is_integer() ? static_cast<double>(std::get<long long>(value_))
                            : std::get<double>(value_);
    }
    // "24" for an integer, the shortest round-trip text ("24.0", "24.25") for a double.
    std::string text() const;

    friend bool operator==(const Number& a, const Number& b) { return a.value_ == b.value_; }
    friend bool operator!=(const Number& a, const Number& b) { return !(a == b); }

  private:
    std::variant<long long, double> value_;
};
