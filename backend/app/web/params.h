// Typed request parameters. A route reads its path, query and form parameters through
// these, so every route refuses a bad value the same way: a value that is not a whole
// number where one is declared, or a missing required form field, raises
// ValidationError (app/errors.h), which the frame answers with status 422 and a JSON
// description before the operation has done anything.
//
// Names and values must be well-formed UTF-8 text without NUL characters. A bad name
// raises ValidationError ("string_unicode") when the parameters are read from the
// request; a bad value raises it ("string_unicode" or "string_nul") when it is read, so a
// form can say which of its fields was refused.
//
// "Whole number" follows parse_int (app/numbers.h): blanks around it, an optional sign,
// decimal digits. An empty value is not a whole number; an absent one takes the default.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
}

namespace drillwise::web {

// The `index`-th capture of the route's pattern (1-based), declared as a whole number.
int64_t path_int(const httplib::Request& req, size_t index, const std::string& name);

// Named parameters from one place: the URL's query ("query") or a form body ("body").
class Params {
  public:
    // The query parameters of the request's URL.
    static Params query(const httplib::Request& req);
    // The fields of a url-encoded or multipart form body (files excluded). A body of any
    // other type has no fields.
    static Params form(const httplib::Request& req);
    Params(std::string loc, std::multimap<std::string, std::string> values);

    bool has(const std::string& name) const;
    // The first value of `name`, or `fallback` when absent.
    std::string text(const std::string& name, const std::string& fallback = "") const;
    // The first value of `name`, or nullopt when absent.
    std::optional<std::string> opt_text(const std::string& name) const;
    // The first value; raises ValidationError ("missing") when absent.
    std::string required_text(const std::string& name) const;
    // Every value of a repeated field, in the order posted.
    std::vector<std::string> all(const std::string& name) const;
    // The first value as a whole number, `fallback` when absent; raises ValidationError
    // ("int_parsing") when present but not a whole number.
    int64_t integer(const std::string& name, int64_t fallback) const;
    // As integer, but nullopt when absent.
    std::optional<int64_t> opt_integer(const std::string& name) const;
    // As integer, but raises ValidationError ("missing") when absent.
    int64_t required_integer(const std::string& name) const;
    // The first value of `name` exactly as posted, unchecked ("" when absent): only for
    // showing a refused form back to its user.
    std::string raw(const std::string& name) const;
    // Every value of `name` as posted, unchecked, in the order posted.
    std::vector<std::string> all_raw(const std::string& name) const;

  private:
    std::string loc_;
    std::multimap<std::string, std::string> values_;
};

}  // namespace drillwise::web
