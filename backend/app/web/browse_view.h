// Display values the browse pages share, so a problem looks the same on every list: the
// rating tones, and recall shown as a percentage
// with the confidence word of the progress report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/web/page_context.h"

#include <nlohmann/json.hpp>

namespace drillwise::web {

// Recall as the lists show it, for a probability or null:
//   has_recall  true when known
//   recall_pct  "82%" (rounded half to even), "" when unknown
//   recall_width  whole percent 0..100 for a meter, 0 when unknown
//   recall_label  "Solid", "Developing", "At risk" or "No data"; "Relearning" when
//                 `failed_last` (the newest review was Again)
//   recall_tone   "ok", "warn", "danger" or "none"
// Right after any review the predicted recall is 100%; after an Again that would read
// "Solid" for a problem just forgotten, so the label then says it is being relearned.
void add_recall(nlohmann::json& out, std::optional<double> retrievability, bool failed_last = false);

// hue_json of category names for one page, each name's digest computed once: a long
// list repeats a handful of categories. One thread.
class Hues {
  public:
    nlohmann::json operator()(const std::optional<std::string>& category);

  private:
    std::map<std::string, int, std::less<>> known_;
};

// `n` followed by `one` or `many` ("1 review", "3 reviews").
std::string plural(int64_t n, const std::string& one, const std::string& many);

// The local date of a stored timestamp ("Mar 1, 2026"), or "" for null or empty text.
// Raises BadTimestamp when the text is not ISO 8601.
std::string date_label(const std::optional<std::string>& timestamp);

}  // namespace drillwise::web
