/*
 * Wraps request parameters so that bad input raises ValidationError with the place and name it
 * came from. The factories query and form decode the request and check the names at once, then the
 * resulting object holds plain strings. Values are checked later, by whichever getter reads them:
 * the typed getters all go through opt_text, and all applies the same check to each entry. raw and
 * all_raw skip that check, so their results can hold malformed bytes.
 */
#include "app/web/params.h"

#include <httplib.h>

#include <optional>

#include "app/errors.h"
#include "app/numbers.h"
#include "app/unicode_text.h"

namespace drillwise::web {

namespace {

const char* INT_MSG = "Input should be a valid integer, unable to parse string as an integer";

// The offending text travels inside the error. Callers with a Params object have already passed it
// through _text_fault, while path_int hands over its capture directly.
int64_t _int_or_raise(const std::string& loc, const std::string& name, const std::string& value) {
    auto v = parse_int(value);
    if (!v) throw ValidationError(loc, name, "int_parsing", INT_MSG, value);
    return *v;
}

std::multimap<std::string, std::string> _parse_urlencoded(const std::string& text) {
    httplib::Params params;
    httplib::detail::parse_query_text(text, params);
    // The pairs are copied into a std::multimap because that is the type Params stores, whatever
    // container the library uses for its own Params.
    return {params.begin(), params.end()};
}

// Every name and value must be text: a stored note or setting with bad bytes would later
// fail whatever writes it out as JSON (a cloud payload, a snapshot), and a NUL cuts a
// text short wherever it meets C (SQLite's text functions, git's arguments).
std::optional<ValidationError> _text_fault(const std::string& loc, const std::string& name, const std::string& value) {
    if (!text::is_valid_utf8(value))
        return ValidationError(loc, name, "string_unicode", "Input should be valid UTF-8 text");
    if (value.find('\0') != std::string::npos)
        return ValidationError(loc, name, "string_nul", "Input should not contain NUL characters");
    return std::nullopt;
}

std::multimap<std::string, std::string> _checked_names(const std::string& loc,
                                                       std::multimap<std::string, std::string> values) {
    // One bad name refuses the whole set, even if no route would read it. The error carries "?" in
    // place of the name, so the malformed bytes do not get into the answer.
    for (const auto& entry : values)
        if (!text::is_valid_utf8(entry.first) || entry.first.find('\0') != std::string::npos)
            throw ValidationError(loc, "?", "string_unicode", "Parameter names should be valid UTF-8 text");
    return values;
}

}  // namespace

int64_t path_int(const httplib::Request& req, size_t index, const std::string& name) {
    // matches[0] is the whole path, which is why index counts from 1. A capture that does not
    // exist becomes "", and that fails as int_parsing instead of reading out of range.
    std::string raw = index < req.matches.size() ? req.matches[index].str() : "";
    return _int_or_raise("path", name, raw);  // the server has decoded the path already
}

Params::Params(std::string loc, std::multimap<std::string, std::string> values)
    : loc_(std::move(loc)), values_(std::move(values)) {}

Params Params::query(const httplib::Request& req) {
    // Parsing starts after the first "?", so a later one belongs to a value. A target without any
    // gives an empty set, not an error.
    auto q = req.target.find('?');
    return Params("query", q == std::string::npos
                               ? std::multimap<std::string, std::string>{}
                               : _checked_names("query", _parse_urlencoded(req.target.substr(q + 1))));
}

Params Params::form(const httplib::Request& req) {
    std::multimap<std::string, std::string> fields;
    if (req.is_multipart_form_data()) {
        // A part counts as a field when it has no file name; uploaded files are passed over here.
        for (const auto& [name, part] : req.files)
            if (part.filename.empty()) fields.emplace(name, part.content);
    } else if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0) {
        fields = _parse_urlencoded(req.body);
    }
    return Params("body", _checked_names("body", std::move(fields)));
}

bool Params::has(const std::string& name) const { return values_.count(name) > 0; }

std::optional<std::string> Params::opt_text(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    // The check runs on reading, so a bad value in a field that no getter asks for goes unnoticed.
    if (auto fault = _text_fault(loc_, name, it->second)) throw *fault;
    return it->second;
}

std::string Params::raw(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? "" : it->second;
}

std::string Params::text(const std::string& name, const std::string& fallback) const {
    // The fallback covers absence alone: a field posted empty gives "", not the fallback.
    return opt_text(name).value_or(fallback);
}

std::string Params::required_text(const std::string& name) const {
    auto v = opt_text(name);
    if (!v) throw ValidationError(loc_, name, "missing", "Field required");
    return *v;
}

std::vector<std::string> Params::all_raw(const std::string& name) const {
    std::vector<std::string> out;
    auto [b, e] = values_.equal_range(name);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
}

std::vector<std::string> Params::all(const std::string& name) const {
    std::vector<std::string> out = all_raw(name);
    // A single bad entry refuses the whole list; no shortened list is returned.
    for (const auto& v : out)
        if (auto fault = _text_fault(loc_, name, v)) throw *fault;
    return out;
}

std::optional<int64_t> Params::opt_integer(const std::string& name) const {
    // Text faults are raised before the number is parsed. For "?n=" the value is present but
    // empty, so this raises int_parsing, while without "n" it returns nullopt.
    auto v = opt_text(name);
    if (!v) return std::nullopt;
    return _int_or_raise(loc_, name, *v);
}

int64_t Params::integer(const std::string& name, int64_t fallback) const {
    return opt_integer(name).value_or(fallback);
}

int64_t Params::required_integer(const std::string& name) const {
    auto v = opt_integer(name);
    if (!v) throw ValidationError(loc_, name, "missing", "Field required");
    return *v;
}

}  // namespace drillwise::web
