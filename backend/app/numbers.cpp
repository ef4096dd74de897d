#include "app/numbers.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace drillwise {

namespace {

bool _is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<int64_t> parse_int(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && _is_space(text[b])) ++b;
    while (e > b && _is_space(text[e - 1])) --e;
    std::string_view body = text.substr(b, e - b);
    bool negative = false;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    if (ec != std::errc() || ptr != body.data() + body.size()) return std::nullopt;
    if (negative) {
        if (magnitude > uint64_t(INT64_MAX) + 1) return std::nullopt;
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    }
    if (magnitude > uint64_t(INT64_MAX)) return std::nullopt;
    return int64_t(magnitude);
}

int64_t parse_int_or(std::string_view text, int64_t fallback) { return parse_int(text).value_or(fallback); }

double round_half_even(double x) {
    // nearbyint follows the current rounding mode, which the process never changes from
    // round-to-nearest-even; say so explicitly rather than rely on it silently.
    if (std::fegetround() != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    return std::nearbyint(x);
}

double round_half_even(double x, int digits) {
    if (!std::isfinite(x)) return x;
    // Work on the exact decimal expansion of the double, as a correctly rounded
    // formatter does; printf rounds halves of the exact value to even.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    return std::strtod(buf, nullptr);
}

}  // namespace drillwise
