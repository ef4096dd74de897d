/*
 * Small helpers shared by the providers: a prefix test on provenance strings, a key-to-position
 * list searched from the front, and a progress call that tolerates an unset callback.
 */
#include "app/providers/base.h"

namespace drillwise::providers {

bool is_leetcode_provenance(std::string_view source) {
    static constexpr std::string_view prefix = "leetcode";
    if (source.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = source[i];
        // Folding by hand leaves the locale out of it; "LeetCode_API" matches, and so does the
        // bare "leetcode".
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

void ListPositions::set(const std::string& key, int64_t position) {
    // Overwriting in place keeps each key unique and at its first place in the order.
    for (auto& [k, v] : entries) {
        if (k == key) {
            v = position;
            return;
        }
    }
    entries.emplace_back(key, position);
}

std::optional<int64_t> ListPositions::get(const std::string& key) const {
    for (const auto& [k, v] : entries)
        if (k == key) return v;
    return std::nullopt;
}

void report(const ProgressCallback& progress, const std::string& phase, int64_t current, int64_t total,
            const std::string& detail) {
    if (progress) progress(phase, current, total, detail);
}

}  // namespace drillwise::providers
