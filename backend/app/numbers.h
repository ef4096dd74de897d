// Number rules the whole system shares: reading a whole number from text the way
// settings and form fields are read, and rounding halves to the even neighbour.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace drillwise {

// The integer value of `text`: optional surrounding white space, an optional sign, then
// one or more decimal digits. Anything else (empty text, "4.0", "1e3", "0x10", a value
// outside 64 bits) gives nullopt.
std::optional<int64_t> parse_int(std::string_view text);

// `text` as an integer, or `fallback` when it does not parse.
int64_t parse_int_or(std::string_view text, int64_t fallback);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> -0).
double round_half_even(double x);

// Rounded to `digits` decimal places with halves to even, on the decimal value the
// double prints as (so 2.675 -> 2.67 as binary, 0.125 -> 0.12).
double round_half_even(double x, int digits);

}  // namespace drillwise
