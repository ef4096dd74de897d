/*
 * Turns records into one fixed JSON text and hashes it with SHA-256, so that equal content gives
 * an equal hash. CanonicalObject writes such text member by member, without building a JSON tree:
 * each adder calls _key, then appends its value, and finish closes the object. Members must be
 * added in ascending key order.
 */
#include "app/services/cloud/canonical.h"

#include <array>
#include <stdexcept>

#include "platform/crypto.h"
#include "platform/json_text.h"

namespace drillwise::services::cloud {

namespace {

// Appends `s` as a JSON string. Nearly every stored text (ids, slugs, times, ratings) is
// printable ASCII without quotes or backslashes and goes in as it stands; anything else
// takes the escaping path, so the bytes are exactly quote_ascii's.
constexpr std::array<bool, 256> PLAIN = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x7F; ++c) plain[c] = c != '"' && c != '\\';
    return plain;
}();

void _append_quoted(std::string& out, std::string_view s) {
    bool plain = true;
    // The unsigned char keeps bytes from 0x80 up from becoming a negative index; they are not
    // plain, so non-ASCII text takes the escaping path.
    for (unsigned char c : s) plain &= PLAIN[c];
    if (!plain) {
        out += json_text::quote_ascii(s);
        return;
    }
    out += '"';
    out += s;
    out += '"';
}

}  // namespace

std::string _json(const nlohmann::json& value) { return json_text::dumps_canonical(value); }

std::string _hash(const nlohmann::json& payload) { return platform::sha256_hex(_json(payload)); }

// Equals _hash of the same payload as long as the caller passes exactly the text _json would give.
std::string hash_of_canonical(std::string_view canonical_text) { return platform::sha256_hex(canonical_text); }

std::string content_id(std::initializer_list<std::string_view> parts) {
    std::string joined;
    bool first = true;
    for (std::string_view part : parts) {
        // The NUL between parts keeps {"ab", "c"} and {"a", "bc"} from giving the same id.
        if (!first) joined += '\0';
        first = false;
        joined += part;
    }
    return platform::sha256_hex(joined);
}

std::string random_id() { return platform::uuid4_hex(); }

void CanonicalObject::_key(std::string_view key) {
#ifndef NDEBUG
    // The comparison is strict, so a repeated key throws too. It runs in debug builds only, so
    // callers have to keep the order themselves.
    if (!first_ && !(last_key_ < key))
        throw std::logic_error("canonical member \"" + std::string(key) + "\" comes after \"" + last_key_ + "\"");
    last_key_ = key;
#endif
    if (!first_) out_ += ',';
    first_ = false;
    _append_quoted(out_, key);
    out_ += ':';
}

CanonicalObject& CanonicalObject::value(std::string_view key, const db::Value& v) {
    _key(key);
    const auto& raw = v.raw();
    if (const auto* s = std::get_if<std::string>(&raw))
        _append_quoted(out_, *s);
    else if (const auto* i = std::get_if<int64_t>(&raw))
        out_ += std::to_string(*i);
    else if (const auto* d = std::get_if<double>(&raw))
        out_ += json_text::format_real(*d);
    else
        out_ += "null";
    return *this;
}

CanonicalObject& CanonicalObject::text(std::string_view key, std::optional<std::string_view> v) {
    _key(key);
    if (v)
        _append_quoted(out_, *v);
    else
        out_ += "null";
    return *this;
}

CanonicalObject& CanonicalObject::integer(std::string_view key, int64_t v) {
    _key(key);
    out_ += std::to_string(v);
    return *this;
}

CanonicalObject& CanonicalObject::null(std::string_view key) {
    _key(key);
    out_ += "null";
    return *this;
}

// The text is copied without quoting or checking, so it must already be canonical JSON.
CanonicalObject& CanonicalObject::raw(std::string_view key, std::string_view canonical_json) {
    _key(key);
    out_ += canonical_json;
    return *this;
}

std::string CanonicalObject::finish() {
    out_ += '}';
    // Moves the buffer out, so call this once, after the last member.
    return std::move(out_);
}

}  // namespace drillwise::services::cloud
