/*
 * Turns raw values into the texts and tones that the lists show. Recall goes from probability to
 * confidence label, and the tone is chosen from that label, so wording and colour stay in step.
 */
#include "app/web/browse_view.h"

#include <algorithm>

#include "app/numbers.h"
#include "app/scheduler/localtime.h"
#include "app/stats/progress.h"
#include "app/unicode_text.h"
#include "app/web/page_context.h"

namespace drillwise::web {

void add_recall(nlohmann::json& out, std::optional<double> retrievability, bool failed_last) {
    // Placed straight into the object (a list line calls this for every item): the keys
    // are new, so nothing is looked up and overwritten.
    auto& o = out.get_ref<nlohmann::json::object_t&>();
    // "Relearning" needs a known probability; without one, the confidence label for null is used
    // even after a failed review.
    std::string label = failed_last && retrievability ? "Relearning" : stats::_confidence_label(retrievability);
    // Matched on the exact label text, so a label reworded elsewhere falls through to "none".
    const char* tone = label == "Solid"                               ? "ok"
                       : label == "Developing"                        ? "warn"
                       : label == "At risk" || label == "Relearning" ? "danger"
                                                                      : "none";
    o.insert_or_assign("has_recall", retrievability.has_value());
    o.insert_or_assign("recall_label", std::move(label));
    o.insert_or_assign("recall_tone", tone);
    if (!retrievability) {
        o.insert_or_assign("recall_pct", "");
        o.insert_or_assign("recall_width", 0);
        return;
    }
    // Halves go to the even neighbour: 0.125 gives 12 and 0.375 gives 38. The clamp keeps the
    // meter's width within its track.
    const int64_t pct = std::clamp<int64_t>(static_cast<int64_t>(round_half_even(*retrievability * 100.0)), 0, 100);
    o.insert_or_assign("recall_pct", std::to_string(pct) + "%");
    o.insert_or_assign("recall_width", pct);
}

nlohmann::json Hues::operator()(const std::optional<std::string>& category) {
    if (!category) return nullptr;
    auto it = known_.find(*category);
    // The hue is computed only on a category's first appearance; later calls return the stored
    // number.
    if (it == known_.end()) it = known_.emplace(*category, _cat_hue(*category)).first;
    return it->second;
}

std::string plural(int64_t n, const std::string& one, const std::string& many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string date_label(const std::optional<std::string>& timestamp) {
    if (!timestamp || timestamp->empty()) return "";
    return scheduler::fmt_local(timestamp);
}

}  // namespace drillwise::web
