// Settings → Scheduler: what the user's cards are scheduled with and what it costs. The
// section shows the desired retention in use with the plot of its cost
// (scheduler/retention_cost.h, retention_plot.h), the parameter fit (its progress while
// it runs, its result in words afterwards, "Use these" and "Back to defaults"), and the
// notice of the last rescheduling with its Undo. The page includes it as the template
// partial settings_scheduler.html under the context key "scheduler"; its script is
// static/scheduler.js.
//
// The desired retention itself is a field of the study form (settings_retention_field.html),
// read by read_desired_retention_field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/scheduler/fsrs.h"
#include "app/scheduler/retention_cost.h"
#include "app/services/fsrs_fit_job.h"
#include "app/services/schedule_change.h"
#include "app/web/form_check.h"
#include "app/web/params.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// The last fit as the `fsrs_fit` setting keeps it (services::fit_result_json).
struct StoredFit {
    bool fitted = false;
    std::string reason;
    int64_t reviews = 0, cards = 0, reviews_needed = 0;
    scheduler::fsrs::Parameters parameters = scheduler::fsrs::DEFAULT_PARAMETERS;
    double log_loss_before = 0, log_loss_after = 0, rmse_bins_before = 0, rmse_bins_after = 0, seconds = 0;
};

// The stored fit; nullopt when there is none or its text does not read (fitted
// parameters outside their bounds count as unreadable).
std::optional<StoredFit> stored_fit_from_text(std::string_view text);
std::optional<StoredFit> stored_fit(db::Connection& conn);

struct SchedulerSection {
    double desired_retention = 0.9;
    bool custom_parameters = false;  // parameters other than the defaults are in use
    std::optional<StoredFit> fit;
    bool fit_in_use = false;         // the fit's parameters are the ones in use
    services::FitJobSnapshot job;
    scheduler::RetentionCost cost;
    std::string horizon_label;  // "until your deadline, Jun 30" / "over the next 90 days"
    int64_t max_reviews_per_day = 0;
    std::optional<services::ScheduleUndo> undo;  // the rescheduling just made
    std::string message, error;                  // after a use or an undo
};

// What the page's address says of the last scheduler action: `rescheduled` (the undo
// record just made), `scheduler_message`, `scheduler_error`.
struct SchedulerNotices {
    std::optional<int64_t> rescheduled;
    std::string message, error;
};
SchedulerNotices scheduler_notices(const Params& query);

// The section for the stored `settings` (db::get_all_settings) at `now`.
SchedulerSection build_scheduler_section(db::Connection& conn, const std::map<std::string, std::string>& settings,
                                         const SchedulerNotices& notices, const DateTime& now);
// The same for the page's query, now.
SchedulerSection build_scheduler_section(db::Connection& conn, const std::map<std::string, std::string>& settings,
                                         const Params& query);
nlohmann::json scheduler_section_context(const SchedulerSection& section);

// A desired retention as typed: a decimal from 0.70 to 0.97 ("0.85"), or a percentage
// from 70 to 97 ("85", "85%"); nullopt for anything else.
std::optional<double> parse_desired_retention(std::string_view text);

// The study form's `desired_retention`: nullopt when absent or empty (the stored one
// stays), else its setting text; refused beside the field when parse_desired_retention
// does not read it.
std::optional<std::string> read_desired_retention_field(FormCheck& check);

// Where a rescheduling's page goes: Settings with its Undo shown in the section (and
// the "saved" banner when `saved`).
std::string scheduler_undo_address(int64_t undo_id, bool saved);

}  // namespace drillwise::web
