/*
 * Turns the stored settings, all of them text, into a PlanSettings record. Every field is read
 * through text_setting, which replaces a missing key by its default, and the field's own parser
 * then decides what unreadable text means. The overload taking a connection only loads the mapping
 * and hands it on.
 */
#include "app/scheduler/plan_settings.h"

#include "app/config.h"
#include "app/db.h"
#include "app/numbers.h"
#include "app/unicode_text.h"

namespace drillwise::scheduler {

PlanSettings read_plan_settings(const Settings& settings) {
    PlanSettings s;
    s.target_list = text_setting(settings, "target_list");
    s.deadline = deadline_setting(settings);
    s.study_days = study_days_set(settings);
    s.max_new_per_day = int_setting(settings, "max_new_per_day");
    s.max_reviews_per_day = int_setting(settings, "max_reviews_per_day");
    s.buffer_days = int_setting(settings, "buffer_days");
    s.onboarding_days = int_setting(settings, "onboarding_days");
    return s;
}

PlanSettings read_plan_settings(db::Connection& conn) { return read_plan_settings(db::get_all_settings(conn)); }

std::string text_setting(const Settings& settings, const std::string& key) {
    auto it = settings.find(key);
    return it != settings.end() ? it->second : config::default_setting(key);
}

int64_t int_setting(const Settings& settings, const std::string& key) {
    // A missing key has already become its default here, so the second parse serves stored text
    // that is not a number.
    if (auto v = parse_int(text_setting(settings, key))) return *v;
    return parse_int(config::default_setting(key)).value_or(0);
}

std::optional<Date> deadline_setting(const Settings& settings) {
    const std::string text = text_setting(settings, "deadline");
    // `body` is a view into the local `text`, which must stay alive while it is used. Trimming
    // comes first so that surrounding blanks do not fail the length check.
    std::string_view body = text::trim_ascii_blanks(text);
    // Only a bare calendar date is a deadline; parse_iso would also take a date-time.
    if (body.size() != 10) return std::nullopt;
    auto dt = parse_iso(body);
    if (!dt) return std::nullopt;
    return dt->date();
}

std::set<int> parse_study_days(std::string_view text) {
    std::set<int> days;
    std::string_view rest(text);
    while (true) {
        size_t comma = rest.find(',');
        // Without a comma, substr takes the whole rest. "0, 2,,9" gives {0, 2, 9}.
        std::string_view part = text::trim_ascii_blanks(rest.substr(0, comma));
        if (!part.empty()) {
            auto v = parse_int(part);
            // Days gathered so far are dropped: "0,x" gives {0..5}, not {0}.
            if (!v) return {0, 1, 2, 3, 4, 5};
            // Out-of-range numbers are kept (they never match a weekday); the clamp only
            // keeps absurd values from overflowing int.
            days.insert(*v < -1'000'000 ? -1'000'000 : *v > 1'000'000 ? 1'000'000 : int(*v));
        }
        // Must come before the next line: npos + 1 wraps to 0, nothing would be removed and the
        // loop would not end.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return days;
}

std::set<int> study_days_set(const Settings& settings) { return parse_study_days(text_setting(settings, "study_days")); }

}  // namespace drillwise::scheduler
