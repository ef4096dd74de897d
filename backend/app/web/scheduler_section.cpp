/*
 * Gathers what the scheduler part of the settings page shows, then words it for the template.
 * build_scheduler_section fills a SchedulerSection from the settings, the stored fit, the fit job,
 * a retention simulation over the stored cards and an optional undo; scheduler_section_context
 * turns that struct into JSON without touching the database. The simulation result lives in one
 * process-wide cache behind a mutex, shared by all requests. The remaining functions read a stored
 * fit or a typed retention, giving nullopt for input they cannot use, and build the address that
 * leads back to the section with an undo.
 */
#include "app/web/scheduler_section.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "app/db.h"
#include "app/numbers.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/scheduler/localtime.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/stored_cards.h"
#include "app/unicode_text.h"
#include "app/web/retention_plot.h"
#include "platform/json_text.h"

namespace drillwise::web {

namespace {

using nlohmann::json;
namespace fsrs = scheduler::fsrs;

// Without a deadline (or with one passed) the cost is shown over this many days.
constexpr int DEFAULT_HORIZON_DAYS = 90;

// The last simulation, kept while the cards, the parameters and the day are the same:
// a page load reads the cards' texts (about a millisecond for thousands) and simulates
// only when they changed.
struct CostCache {
    // Guards `key` and `cost`, which must change together: a key beside another key's cost would
    // serve wrong figures until the next change.
    std::mutex mutex;
    std::string key;
    scheduler::RetentionCost cost;
};

// A function-local static is created on first use, and C++ makes that safe when several requests
// arrive at once.
CostCache& _cost_cache() {
    static CostCache cache;
    return cache;
}

// One FNV-1a pass over `text`, continuing from `hash`. The closing 0xff, a byte that UTF-8 never
// contains, marks where a text ends, so "ab" then "c" hashes differently from "a" then "bc".
uint64_t _fnv1a(uint64_t hash, std::string_view text) {
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
    return (hash ^ 0xff) * 1099511628211ULL;
}

// Answers from the cache when nothing the figures depend on has changed, and otherwise simulates
// and replaces the single cached entry. Any new input to the simulation must also join the key, or
// stale figures would be shown.
scheduler::RetentionCost _cost(db::Connection& conn, const fsrs::Parameters& parameters, const DateTime& now,
                               int horizon, int64_t max_reviews) {
    const std::vector<std::string> texts = scheduler::stored_card_texts(conn);
    uint64_t hash = 14695981039346656037ULL;
    for (const auto& text : texts) hash = _fnv1a(hash, text);
    // The key holds the local day, not the exact time, so later loads on the same day reuse a
    // result that was simulated from an earlier `now`.
    const std::string key = scheduler::parameters_setting_text(parameters) + '|' +
                            std::to_string(scheduler::local_date(now).days) + '|' + std::to_string(horizon) + '|' +
                            std::to_string(max_reviews) + '|' + std::to_string(hash) + '|' +
                            std::to_string(texts.size());
    CostCache& cache = _cost_cache();
    {
        // Held only for the lookup: the simulation below runs unlocked so that other requests need
        // not wait for it. Two requests that both miss may simulate the same thing, and the last
        // to finish leaves its entry.
        std::lock_guard lock(cache.mutex);
        if (cache.key == key) return cache.cost;
    }
    std::vector<fsrs::Card> cards;
    cards.reserve(texts.size());
    for (const auto& text : texts) {
        try {
            cards.push_back(scheduler::card_from_json(text));
        } catch (const std::invalid_argument&) {
            // A card the engine cannot read has no future to simulate.
        }
    }
    scheduler::RetentionCost cost = scheduler::simulate_retention_cost(cards, parameters, now, horizon, max_reviews);
    std::lock_guard lock(cache.mutex);
    cache.key = key;
    cache.cost = cost;
    return cost;
}

std::string _fixed(double v, int digits) {
    char b[32];
    std::snprintf(b, sizeof b, "%.*f", digits, v);
    return b;
}

// Rounds to the nearest whole percent, halves away from zero: 0.875 becomes "88%".
std::string _pct(double v) { return std::to_string(int(std::lround(v * 100))) + "%"; }

// Small loads keep one decimal, where it still matters: 3.24 becomes "3.2", while 12.6 becomes
// "13".
std::string _reviews_a_day(double v) { return v < 10 ? _fixed(v, 1) : std::to_string(int(std::lround(v))); }

// `headline` and `detail` exist only for a fit that produced parameters; otherwise the template
// has `reason` and the `used` line, so it must test `fitted` first.
json _fit_context(const StoredFit& fit, bool in_use) {
    json j = {{"fitted", fit.fitted}, {"reason", fit.reason}, {"in_use", in_use}};
    j["used"] = "Fitted to " + with_thousands(fit.reviews) + (fit.reviews == 1 ? " review" : " reviews") + " of " +
                with_thousands(fit.cards) + (fit.cards == 1 ? " problem" : " problems") + " in " +
                _fixed(fit.seconds, 1) + " s.";
    if (!fit.fitted) return j;
    // The share of the default log loss that the fit removes: from 0.40 down to 0.38 is 0.05,
    // shown as 5%. A zero loss before would divide by zero, so it counts as no gain.
    const double gain = fit.log_loss_before > 0 ? (fit.log_loss_before - fit.log_loss_after) / fit.log_loss_before : 0;
    const int gain_pct = int(std::lround(gain * 100));
    j["headline"] = gain_pct >= 1 ? "Your fitted parameters predict your recalls " + std::to_string(gain_pct) +
                                        "% better than the defaults."
                                  : "Your fitted parameters predict your recalls a little better than the defaults "
                                    "(less than 1%).";
    j["detail"] = "Log loss " + _fixed(fit.log_loss_before, 4) + " with the defaults, " +
                  _fixed(fit.log_loss_after, 4) + " fitted; the predicted recall is off by " +
                  _fixed(fit.rmse_bins_before * 100, 1) + " points with the defaults and " +
                  _fixed(fit.rmse_bins_after * 100, 1) + " fitted (RMSE over bins).";
    return j;
}

json _cost_context(const SchedulerSection& s) {
    const scheduler::RetentionCost& cost = s.cost;
    json j = {{"has_cards", cost.cards > 0}};
    // Without cards `has_cards` is the only member. Past this point the code indexes cost.points,
    // so a cost with cards must hold at least one point.
    if (cost.cards == 0) return j;
    j["plot"] = retention_plot_svg(cost, s.desired_retention, s.max_reviews_per_day);
    // The retention in use, or the nearest simulated one.
    size_t now_index = 0;
    // The strict comparison keeps the earlier point when two are equally near.
    for (size_t i = 0; i < cost.points.size(); ++i)
        if (std::fabs(cost.points[i].retention - s.desired_retention) <
            std::fabs(cost.points[now_index].retention - s.desired_retention))
            now_index = i;
    const auto& now = cost.points[now_index];
    j["summary"] = "At " + _pct(now.retention) + ", expect about " + _reviews_a_day(now.reviews_per_day) +
                   " reviews a day " + s.horizon_label + ", and to recall " + _pct(now.recall_at_end) + " of your " +
                   with_thousands(cost.cards) + (cost.cards == 1 ? " problem" : " problems") + " on the last day.";
    // `most_efficient` and `affordable` are optional indexes into cost.points, so each is tested
    // before use; `best` is left out when there is none.
    if (cost.most_efficient)
        j["best"] = "Most problems remembered per review minute: " + _pct(cost.points[*cost.most_efficient].retention) +
                    " (counting " + _fixed(scheduler::RECALLED_REVIEW_MINUTES, 0) + " minutes for a recalled problem, " +
                    _fixed(scheduler::FORGOTTEN_REVIEW_MINUTES, 0) + " for a forgotten one).";
    // A negative limit means no limit, and then `afford` is left out. Zero counts as a real limit.
    if (s.max_reviews_per_day >= 0) {
        const std::string limit = "your limit of " + with_thousands(s.max_reviews_per_day) + " reviews a day";
        j["afford"] = cost.affordable ? "The highest retention " + limit + " affords: " +
                                            _pct(cost.points[*cost.affordable].retention) + "."
                                      : "Even 75% needs more than " + limit + ".";
    }
    j["sampled"] = nullptr;
    if (cost.simulated_cards < cost.cards)
        j["sampled"] = "Simulated on " + with_thousands(cost.simulated_cards) + " of your problems, spread evenly.";
    json rows = json::array();
    for (const auto& p : cost.points) {
        // Rounding to a whole percent before the modulo keeps floating-point error from dropping a
        // row. The table gets every fifth percent, so 0.85 has a row and 0.86 does not; the plot
        // still receives all the points.
        const int r = int(std::lround(p.retention * 100));
        if (r % 5 != 0) continue;
        rows.push_back({{"retention", _pct(p.retention)},
                        {"reviews", _reviews_a_day(p.reviews_per_day)},
                        {"recall", _pct(p.recall_at_end)}});
    }
    j["rows"] = std::move(rows);
    return j;
}

}  // namespace

// Reads a fit back from its JSON text, all or nothing: malformed JSON, a missing required member,
// a wrong type or unusable parameters give nullopt, never a half-filled fit.
std::optional<StoredFit> stored_fit_from_text(std::string_view text) {
    // With exceptions turned off, a parse error yields a discarded value, which the object test
    // below also rejects.
    const json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    try {
        StoredFit f;
        // A text without `fitted` counts as a successful fit. The default covers only an absent
        // member; one of the wrong type throws and ends in the catch below.
        f.fitted = j.value("fitted", true);
        f.reason = j.value("reason", "");
        f.reviews = j.at("reviews").get<int64_t>();
        f.cards = j.at("cards").get<int64_t>();
        f.reviews_needed = j.value("reviews_needed", int64_t(0));
        const json& w = j.at("parameters");
        // The size must match before the loop, which indexes `w` by the length of f.parameters.
        if (!w.is_array() || w.size() != f.parameters.size()) return std::nullopt;
        for (size_t i = 0; i < f.parameters.size(); ++i) f.parameters[i] = w[i].get<double>();
        if (!fsrs::within_bounds(f.parameters)) return std::nullopt;
        f.log_loss_before = j.at("log_loss_before").get<double>();
        f.log_loss_after = j.at("log_loss_after").get<double>();
        f.rmse_bins_before = j.at("rmse_bins_before").get<double>();
        f.rmse_bins_after = j.at("rmse_bins_after").get<double>();
        f.seconds = j.at("seconds").get<double>();
        return f;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<StoredFit> stored_fit(db::Connection& conn) { return stored_fit_from_text(db::get_setting(conn, "fsrs_fit")); }

SchedulerNotices scheduler_notices(const Params& query) {
    // A hand-edited address shows no notice rather than an error page.
    return {parse_int(query.text("rescheduled")), query.text("scheduler_message"), query.text("scheduler_error")};
}

// The variant for a page request: takes the notices from the query and the time from the clock.
// The overload below takes both as arguments, so its result can be reproduced for a chosen `now`.
SchedulerSection build_scheduler_section(db::Connection& conn, const std::map<std::string, std::string>& settings,
                                         const Params& query) {
    return build_scheduler_section(conn, settings, scheduler_notices(query), now_utc());
}

SchedulerSection build_scheduler_section(db::Connection& conn, const std::map<std::string, std::string>& settings,
                                         const SchedulerNotices& notices, const DateTime& now) {
    SchedulerSection s;
    const scheduler::EngineSettings engine = scheduler::read_engine_settings(settings);
    s.desired_retention = engine.desired_retention;
    s.custom_parameters = engine.parameters != fsrs::DEFAULT_PARAMETERS;
    if (auto it = settings.find("fsrs_fit"); it != settings.end()) s.fit = stored_fit_from_text(it->second);
    // True only while the engine runs on this fit's own parameters; returning to the defaults or
    // storing a different fit makes it false.
    s.fit_in_use = s.fit && s.fit->fitted && s.fit->parameters == engine.parameters;
    // Taken once, so that `job` and `running` in the context describe the same moment.
    s.job = services::fsrs_fit_job().snapshot();

    const Date today = scheduler::local_date(now);
    const scheduler::PlanSettings plan = scheduler::read_plan_settings(settings);
    s.max_reviews_per_day = plan.max_reviews_per_day;
    int horizon = DEFAULT_HORIZON_DAYS;
    s.horizon_label = "over the next " + std::to_string(DEFAULT_HORIZON_DAYS) + " days";
    if (plan.deadline && *plan.deadline >= today) {
        // Both today and the deadline day count, so a deadline today gives 1 day and one tomorrow
        // gives 2. The minimum is taken in 64 bits, before the narrowing to int, so a far deadline
        // cannot overflow.
        horizon = int(std::min<int64_t>(plan.deadline->days - today.days + 1, scheduler::MAX_HORIZON_DAYS));
        // At the cap the simulation may end before the deadline, so the label names the number of
        // days instead of the date.
        s.horizon_label = horizon < scheduler::MAX_HORIZON_DAYS
                              ? "until your deadline, " + scheduler::fmt_date(*plan.deadline)
                              : "over the next " + std::to_string(horizon) + " days";
    }
    s.cost = _cost(conn, engine.parameters, now, horizon, s.max_reviews_per_day);

    // The undo is looked up only when the address names one, as it does after a redirect built by
    // scheduler_undo_address.
    if (notices.rescheduled) s.undo = services::find_schedule_undo(conn, *notices.rescheduled);
    s.message = notices.message;
    s.error = notices.error;
    return s;
}

json scheduler_section_context(const SchedulerSection& s) {
    json j = {{"retention", _pct(s.desired_retention)},
              {"custom_parameters", s.custom_parameters},
              {"parameters_label", s.custom_parameters ? "your fitted parameters" : "FSRS's default parameters"},
              {"fit", s.fit ? _fit_context(*s.fit, s.fit_in_use) : json(nullptr)},
              {"job", s.job.to_json()},
              {"running", s.job.state == "running"},
              {"cost", _cost_context(s)},
              {"message", s.message},
              {"error", s.error}};
    // `undo` is set in both branches, to null when there is none, so the template can test it
    // without checking that the key exists.
    if (s.undo)
        j["undo"] = {{"id", s.undo->id},
                     {"text", s.undo->what + ": " + with_thousands(s.undo->cards) +
                                  (s.undo->cards == 1 ? " card rescheduled" : " cards rescheduled, each") +
                                  " from its own history."},
                     {"undoable", s.undo->undoable}};
    else
        j["undo"] = nullptr;
    return j;
}

// Accepts a fraction or a percentage: "0.9", "90" and "90 %" all give 0.90. The whole text must be
// a number, so "0,9" and "90x" are refused.
std::optional<double> parse_desired_retention(std::string_view text) {
    std::string_view body = text::trim_ascii_blanks(text);
    bool percent = false;
    if (!body.empty() && body.back() == '%') {
        percent = true;
        body = text::trim_ascii_blanks(body.substr(0, body.size() - 1));
    }
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // from_chars also reads "inf" and "nan", hence the isfinite test; comparing `end` refuses
    // anything left after the number.
    if (body.empty() || ec != std::errc() || end != body.data() + body.size() || !std::isfinite(value))
        return std::nullopt;
    // Exactly 1 without a percent sign stays a fraction, meaning 100%; only larger values are
    // taken as percentages.
    if (percent || value > 1) value /= 100;
    // Two decimals are all the setting means; "0.899999" is 0.90.
    value = std::round(value * 100) / 100;
    // The range is checked after rounding, and the small tolerance keeps floating-point error from
    // refusing the two limits themselves.
    if (value < scheduler::MIN_DESIRED_RETENTION - 1e-9 || value > scheduler::MAX_DESIRED_RETENTION + 1e-9)
        return std::nullopt;
    return value;
}

// Gives nullopt both for a blank field and for a refused one; only the refusal leaves an error in
// `check`, so a caller must look there to tell them apart.
std::optional<std::string> read_desired_retention_field(FormCheck& check) {
    const std::string typed = check.text("desired_retention");
    if (text::trim_ascii_blanks(typed).empty()) return std::nullopt;
    const auto value = parse_desired_retention(typed);
    if (!value) {
        check.refuse("desired_retention", "Enter a desired retention from 0.70 to 0.97, such as 0.90 (or 90%).");
        return std::nullopt;
    }
    return json_text::format_real(*value);
}

// Builds the address whose `rescheduled` value scheduler_notices reads back. Undo 7 after a save
// gives "/settings?saved=1&rescheduled=7#scheduler"; the fragment must stay last, after the query.
std::string scheduler_undo_address(int64_t undo_id, bool saved) {
    return std::string("/settings?") + (saved ? "saved=1&" : "") + "rescheduled=" + std::to_string(undo_id) +
           "#scheduler";
}

}  // namespace drillwise::web
