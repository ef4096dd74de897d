// URLs as the shell handles them: the backend's base URL, page paths resolved against
// it, the health and poll addresses, and the links the web view asks about. A small
// RFC 3986 reader and writer, enough for absolute URLs and relative references; no
// percent-decoding and no normalisation beyond what the rules below state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drillwise::shell::core {

// An absolute URL split into its parts. `host` and `port` are empty when the URL has no
// authority or no port; `hasAuthority` tells "scheme:path" from "scheme://host/path".
// `query` and `fragment` are absent when the URL has no "?" or "#", and hold the text
// after the mark, still percent-encoded, otherwise.
struct Url {
    std::string scheme;
    bool hasAuthority = false;
    std::string userinfo;
    std::string host;
    std::string port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // The URL as text: the parts joined back with their marks.
    std::string toString() const;
};

// Parses an absolute URL ("scheme:" followed by the rest). Returns nullopt for empty
// text, text without a scheme, and text holding blanks, control characters or bytes
// that may not appear in a URL. Never throws.
std::optional<Url> parseUrl(std::string_view text);

// Resolves `reference` against `base` by the standard relative-resolution rules: an
// absolute reference stands alone, "/path" replaces the base's path, "path" merges with
// it, dot segments are removed. Returns nullopt when `reference` cannot be read.
std::optional<Url> resolveReference(const Url& base, std::string_view reference);

// `base` with `component` appended to its path, with exactly one "/" between the old
// path and the component; an empty path becomes "/component". Query and fragment stay.
Url appendPathComponent(Url base, std::string_view component);

// Percent-encodes `text` for use as a query name or value: every byte except letters,
// digits and "-._~" becomes %XX (upper-case hex), so a blank is "%20".
std::string percentEncodeQueryValue(std::string_view text);

// `url` with its query replaced by the given name/value pairs, in order, each encoded by
// percentEncodeQueryValue and joined as name=value with "&".
Url withQueryItems(Url url, const std::vector<std::pair<std::string, std::string>>& items);

}  // namespace drillwise::shell::core
