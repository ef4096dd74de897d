/*
 * Connects the settings page to a shared fit job and to the services that change or restore card
 * schedules. The fit handlers start, stop or take a snapshot of that job, so a client follows a
 * running fit by asking for its progress again. Using parameters and undoing end in a redirect
 * whose query carries the outcome: fsrs_use hands the page an undo id, and fsrs_undo receives such
 * an id in its path. Refusals are thrown as HTTPError before a schedule is touched.
 */
#include "app/web/fsrs_fit_routes.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/errors.h"
#include "app/numbers.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/services/fsrs_fit_job.h"
#include "app/services/schedule_change.h"
#include "app/web/params.h"
#include "app/web/redirect.h"
#include "app/web/render.h"
#include "app/web/scheduler_section.h"

namespace drillwise::web {

namespace {

// Progress is read repeatedly from one address, so the answer must not be stored: a cached copy
// would show an old state.
void _json(httplib::Response& res, const nlohmann::ordered_json& body, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

// A script asks for JSON; a browser's plain form post goes back to the section.
bool _script(const httplib::Request& req) {
    return !wants_html(req) && req.get_header_value("Accept").find("application/json") != std::string::npos;
}

constexpr const char* SECTION = "/settings#scheduler";

// The query is built on the bare path and the fragment is added last, because text after "#" stays
// in the browser and would not reach the server as a query.
std::string _section_with(const char* key, const std::string& text) {
    return with_query("/settings", key, text) + "#scheduler";
}

}  // namespace

void fsrs_fit_start(const httplib::Request& req, httplib::Response& res) {
    services::fsrs_fit_job().start();
    // The snapshot is taken after start(), and 202 tells the script that the work is accepted but
    // not necessarily finished.
    if (_script(req)) return _json(res, services::fsrs_fit_job().snapshot().to_json(), 202);
    see_other(res, SECTION);
}

void fsrs_fit_progress(const httplib::Request&, httplib::Response& res) {
    _json(res, services::fsrs_fit_job().snapshot().to_json());
}

void fsrs_fit_stop(const httplib::Request& req, httplib::Response& res) {
    const bool stopping = services::fsrs_fit_job().stop();
    if (_script(req)) return _json(res, {{"stopping", stopping}});
    see_other(res, SECTION);
}

void fsrs_use(const httplib::Request& req, httplib::Response& res) {
    const std::string choice = Params::form(req).text("choice");
    if (choice != "fitted" && choice != "defaults")
        throw HTTPError(400, "Choose \"fitted\" or \"defaults\" for the parameters to use.");
    db::Connection conn = db::connect();
    std::string parameters;  // the defaults
    std::string what = "Default parameters";
    if (choice == "fitted") {
        // A stored fit can exist without fitted parameters, so both the record and its flag are
        // checked.
        const auto fit = stored_fit(conn);
        if (!fit || !fit->fitted)
            throw HTTPError(409, "There are no fitted parameters to use yet: fit them to your reviews first.");
        parameters = scheduler::parameters_setting_text(fit->parameters);
        what = "Your fitted parameters";
    }
    // The call takes both engine settings together, so the stored retention is passed back as it
    // is and only the parameters change. An empty result means that nothing changed, which leaves
    // no undo to offer.
    const auto undo = services::change_engine_settings(
        conn, {parameters, db::get_setting(conn, "desired_retention")}, what);
    if (undo) return see_other(res, scheduler_undo_address(*undo, false));
    see_other(res, _section_with("scheduler_message", what + " were already in use; no card moved."));
}

void fsrs_undo(const httplib::Request& req, httplib::Response& res) {
    const auto id = parse_int(req.matches[1].str());
    if (!id) throw HTTPError(404);
    db::Connection conn = db::connect();
    // A refused undo is still a redirect, with its reason under scheduler_error, so the user lands
    // back on the settings page. The gone case leaves the switch and reaches the last redirect.
    switch (services::undo_schedule_change(conn, *id)) {
        case services::ScheduleUndoStatus::undone:
            return see_other(res, _section_with("scheduler_message", "Taken back: every card has its due date from before."));
        case services::ScheduleUndoStatus::stale:
            return see_other(res, _section_with("scheduler_error",
                                                "Not taken back: your reviews or settings changed since, and undoing "
                                                "would lose that."));
        case services::ScheduleUndoStatus::gone:
            break;
    }
    see_other(res, _section_with("scheduler_error", "Nothing to take back: that change was already undone."));
}

}  // namespace drillwise::web
