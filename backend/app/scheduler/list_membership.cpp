#include "app/scheduler/list_membership.h"

#include <nlohmann/json.hpp>

namespace drillwise::scheduler {

bool list_contains(std::string_view lists_json, std::string_view list_key) {
    // Most rows of a catalogue are not in a given list; skip parsing those.
    if (lists_json.find(list_key) == std::string_view::npos) return false;
    auto lists = nlohmann::json::parse(lists_json, nullptr, false);
    if (!lists.is_array()) return false;
    for (const auto& item : lists)
        if (item.is_string() && item.get_ref<const std::string&>() == list_key) return true;
    return false;
}

std::optional<double> list_position(std::string_view positions_json, std::string_view list_key) {
    if (positions_json.find(list_key) == std::string_view::npos) return std::nullopt;
    auto positions = nlohmann::json::parse(positions_json, nullptr, false);
    if (!positions.is_object()) return std::nullopt;
    auto it = positions.find(list_key);
    if (it == positions.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

}  // namespace drillwise::scheduler
