/*
 * Cuts the first error code out of a browser text and turns it into a phrase with two constant
 * tables: whole codes first, then prefixes, then a general phrase that quotes the code. It keeps
 * no changing state.
 */
#include "platform/browser/net_errors.h"

#include <cctype>
#include <utility>

namespace drillwise::platform::browser {

namespace {

// Exact codes first; the families (SSL, certificates) follow by prefix.
constexpr std::pair<std::string_view, std::string_view> WORDS[] = {
    {"ERR_CONNECTION_REFUSED", "connection refused"},
    {"ERR_NAME_NOT_RESOLVED", "its address could not be found"},
    {"ERR_NAME_RESOLUTION_FAILED", "its address could not be looked up"},
    {"ERR_INTERNET_DISCONNECTED", "this computer is not connected to the internet"},
    {"ERR_TIMED_OUT", "the connection timed out"},
    {"ERR_CONNECTION_TIMED_OUT", "the connection timed out"},
    {"ERR_CONNECTION_RESET", "the connection was reset"},
    {"ERR_CONNECTION_CLOSED", "the connection was closed"},
    {"ERR_EMPTY_RESPONSE", "the connection was closed without an answer"},
    {"ERR_CONNECTION_ABORTED", "the connection was aborted"},
    {"ERR_CONNECTION_FAILED", "the connection failed"},
    {"ERR_ADDRESS_UNREACHABLE", "its address is unreachable"},
    {"ERR_NETWORK_CHANGED", "the network connection changed"},
    {"ERR_NETWORK_ACCESS_DENIED", "network access was denied"},
    {"ERR_PROXY_CONNECTION_FAILED", "the proxy server could not be reached"},
    {"ERR_TOO_MANY_REDIRECTS", "the site redirected too many times"},
};

// No prefix here begins another one, so the order of the rows does not matter. A code that needs
// its own words can go into WORDS, which is searched first.
constexpr std::pair<std::string_view, std::string_view> FAMILIES[] = {
    {"ERR_CERT_", "its security certificate is not valid"},
    {"ERR_SSL_", "a secure connection could not be made"},
    {"ERR_BAD_SSL_", "a secure connection could not be made"},
};

}  // namespace

std::string net_error_words(std::string_view error_text) {
    const size_t at = error_text.find("ERR_");
    if (at == std::string_view::npos) return "the page could not be loaded";
    size_t end = at;
    // The code ends at the first character that is not a capital, digit or underscore:
    // "net::ERR_CERT_DATE_INVALID at x" gives ERR_CERT_DATE_INVALID. The casts keep bytes above
    // 127 from reaching the ctype functions as negative values, which is undefined.
    while (end < error_text.size() &&
           (std::isupper(static_cast<unsigned char>(error_text[end])) ||
            std::isdigit(static_cast<unsigned char>(error_text[end])) || error_text[end] == '_'))
        ++end;
    const std::string_view code = error_text.substr(at, end - at);
    for (const auto& [name, words] : WORDS)
        if (code == name) return std::string(words);
    // For a code shorter than the prefix, substr stops at the code's end, so the comparison just
    // fails.
    for (const auto& [prefix, words] : FAMILIES)
        if (code.substr(0, prefix.size()) == prefix) return std::string(words);
    // ERR_FAILED, found in neither table, becomes "a network error (ERR_FAILED)".
    return "a network error (" + std::string(code) + ")";
}

}  // namespace drillwise::platform::browser
