// The answers of action routes: a 303 redirect to a page, with texts for the user in the
// query parameters `message` and `error`.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace drillwise::web {

// Answers 303 See Other with Location `location`.
void see_other(httplib::Response& res, const std::string& location);

// `text` form-encoded for a query value: blanks as "+", letters, digits and "-._~"
// kept, every other byte as %XX.
std::string form_encode(std::string_view text);

// `path` + "?" + key + "=" + form_encode(value) (or "&" when `path` has a query).
std::string with_query(const std::string& path, const std::string& key, std::string_view value);

// The way back after an action: `next` when it is a path on this server (it starts with
// a single "/" and not with "//" or "/\", which browsers read as another site), else
// "/". Control characters also make it "/".
std::string safe_next(std::string_view next);

}  // namespace drillwise::web
