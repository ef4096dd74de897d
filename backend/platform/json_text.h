// The two exact JSON text forms the system writes. The spaced form (", " and ": ",
// insertion order) is what stored summaries, problem lists and account snapshot files
// hold; the canonical form (keys sorted, no blanks) is what hashes and cloud payloads are
// computed over, so the same data always gives the same bytes. Both write non-ASCII as
// \uXXXX escapes (surrogate pairs above U+FFFF) and reals in shortest round-trip form,
// a whole-number real keeping its ".0".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace drillwise::json_text {

using ordered_json = nlohmann::ordered_json;
using json = nlohmann::json;

std::string dumps_spaced(const ordered_json& value);
std::string dumps_spaced(const json& value);
std::string dumps_canonical(const ordered_json& value);
std::string dumps_canonical(const json& value);

// Shortest text that reads back as the same double: 0.1, 2.0, 1e+16, 1e-05, NaN,
// Infinity.
std::string format_real(double x);

// A JSON string literal (with quotes) with every non-ASCII character escaped.
std::string quote_ascii(std::string_view utf8);

}  // namespace drillwise::json_text
