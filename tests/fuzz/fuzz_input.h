// Shared decoding of fuzzer input for the parser targets: the bytes as text, or as a JSON
// document (inputs that are not JSON are skipped; the parser under test never sees them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace drillwise::fuzz {

inline std::string text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// The input as JSON, or nullopt when it does not parse. Compiled once (fuzz_input.cpp)
// so the targets do not each instantiate the parser.
std::optional<nlohmann::ordered_json> json(const uint8_t* data, size_t size);

}  // namespace drillwise::fuzz
