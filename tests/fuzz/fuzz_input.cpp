/*
 * Parses fuzzer bytes with exceptions off, so malformed input gives a discarded value instead.
 */
#include "fuzz_input.h"

namespace drillwise::fuzz {

std::optional<nlohmann::ordered_json> json(const uint8_t* data, size_t size) {
    auto v = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

}  // namespace drillwise::fuzz
