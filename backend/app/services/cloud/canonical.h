// The canonical JSON form and the ids and hashes cloud sync derives from it. The
// canonical text of a value (object keys sorted by code point, no blanks, every
// non-ASCII character as a \u escape) is the same bytes on every device for the same
// data, so its SHA-256 tells whether an entity changed, and two devices that see the
// same submission give it the same id.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// The canonical JSON text of `value`.
std::string _json(const nlohmann::json& value);

// SHA-256 of the canonical JSON of `payload`, as 64 lowercase hexadecimal digits.
std::string _hash(const nlohmann::json& payload);

// SHA-256 of `canonical_text` (already canonical) as 64 lowercase hexadecimal digits:
// _hash(p) == hash_of_canonical(_json(p)).
std::string hash_of_canonical(std::string_view canonical_text);

// A content-derived id: SHA-256 of the UTF-8 parts joined by NUL characters, as 64
// lowercase hexadecimal digits.
std::string content_id(std::initializer_list<std::string_view> parts);

// A random id: a version-4 UUID as 32 lowercase hexadecimal digits.
std::string random_id();

// Writes one canonical JSON object member by member, for payloads built straight from
// database rows (thousands per staging run) without a JSON tree. Members must be added
// in ascending key order; text() then is exactly _json of the same object.
class CanonicalObject {
  public:
    CanonicalObject() {
        out_.reserve(512);  // a review or progress payload fits: one allocation, no regrowth
        out_ = "{";
    }
    // A member whose value is a stored column value: text, integer, real or null.
    CanonicalObject& value(std::string_view key, const db::Value& v);
    // A member holding text, or null.
    CanonicalObject& text(std::string_view key, std::optional<std::string_view> v);
    CanonicalObject& integer(std::string_view key, int64_t v);
    CanonicalObject& null(std::string_view key);
    // A member whose value is already canonical JSON text (a nested object).
    CanonicalObject& raw(std::string_view key, std::string_view canonical_json);
    // The object's text; the writer is spent afterwards.
    std::string finish();

  private:
    void _key(std::string_view key);
    std::string out_;
    bool first_ = true;
#ifndef NDEBUG
    std::string last_key_;  // debug builds check the key order
#endif
};

}  // namespace drillwise::services::cloud
