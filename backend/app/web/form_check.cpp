/*
 * Reads form fields one at a time and gathers refusals instead of stopping at the first. Each
 * reader passes the raw value through the same text check, then applies its own rule and returns a
 * substitute when that fails. The form is held by reference and read again for the echo, so it
 * must outlive the checker.
 */
#include "app/web/form_check.h"

#include <algorithm>

#include "app/errors.h"
#include "app/numbers.h"
#include "app/unicode_text.h"

namespace drillwise::web {

std::string FormCheck::_checked(const std::string& name, const std::string& value) {
    if (!text::is_valid_utf8(value)) {
        refuse(name, "This text holds bytes that are not UTF-8 text; type it again.", "string_unicode");
        return "";
    }
    if (value.find('\0') != std::string::npos) {
        refuse(name, "Remove the NUL character from this text (it shows as \xEF\xBF\xBD).", "string_nul");
        return "";
    }
    return value;
}

std::string FormCheck::text(const std::string& name, const std::string& fallback) {
    if (!form_.has(name)) return fallback;
    return _checked(name, form_.raw(name));
}

std::vector<std::string> FormCheck::all(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& v : form_.all_raw(name)) out.push_back(_checked(name, v));
    return out;
}

int64_t FormCheck::whole(const std::string& name, int64_t fallback, int64_t low, int64_t high) {
    if (!form_.has(name)) return fallback;
    const std::string value = _checked(name, form_.raw(name));
    const auto n = parse_int(value);
    // Text refused by _checked arrives here as "" and fails to parse; the second refusal is then
    // ignored, so the more exact first message stays.
    if (!n || *n < low || *n > high) {
        refuse(name, "Enter a whole number from " + with_thousands(low) + " to " + with_thousands(high) + ".",
               n ? "range" : "int_parsing");
        return fallback;
    }
    return *n;
}

std::string FormCheck::one_of(const std::string& name, const std::vector<std::string>& allowed,
                              const std::string& message, const std::optional<std::string>& fallback) {
    if (!form_.has(name)) {
        // The fallback is returned without being compared with the allowed values.
        if (fallback) return *fallback;
        refuse(name, message, "missing");
        return "";
    }
    const std::string value = _checked(name, form_.raw(name));
    if (std::find(allowed.begin(), allowed.end(), value) != allowed.end()) return value;
    refuse(name, message, "enum");
    return "";
}

void FormCheck::refuse(const std::string& name, const std::string& message, const std::string& type) {
    for (const auto& f : faults_)
        if (f.name == name) return;
    // The posted value is stored in its echoed form, so raise() later passes on valid UTF-8
    // without NUL characters.
    faults_.push_back({name, type, message, echo(name)});
}

nlohmann::json FormCheck::errors() const {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& f : faults_) out[f.name] = f.message;
    return out;
}

std::string FormCheck::echo(const std::string& name) const {
    const std::string value = form_.raw(name);
    if (text::is_valid_utf8(value) && value.find('\0') == std::string::npos) return value;
    std::string out;
    text::for_each_code_point(value, [&](char32_t cp, size_t at, size_t len) {
        // A genuine U+FFFD takes three bytes in UTF-8, so one of length 1 marks a byte that could
        // not be decoded. Genuine ones are copied unchanged.
        if (cp == 0 || (cp == 0xFFFD && len == 1))
            out += "\xEF\xBF\xBD";
        else
            out.append(value, at, len);
    });
    return out;
}

void FormCheck::raise() const {
    // Needs at least one fault; front() on an empty vector is undefined, so callers test ok()
    // first.
    const Fault& f = faults_.front();
    throw ValidationError("body", f.name, f.type, f.message, f.input);
}

std::string with_thousands(int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    // Works from the right so that earlier positions stay valid: 1234567 has seven digits, giving
    // commas at 4 and then 1, "1,234,567". The signed index lets numbers of one or two digits
    // start below zero and skip the loop.
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(size_t(at), ",");
    return n < 0 ? "-" + digits : digits;
}

std::string not_saved_message(const std::string& what, size_t fields, const std::string& again) {
    return what + " not saved: correct the " + (fields == 1 ? std::string("marked field") : "marked fields") + " and " +
           again + ".";
}

}  // namespace drillwise::web
