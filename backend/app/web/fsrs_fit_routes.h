// The routes of Settings → Scheduler: fitting the FSRS parameters to the user's reviews,
// putting fitted or default parameters to use, and taking a rescheduling back.
//
//   POST /fsrs/fit            starts the fit (services/fsrs_fit_job.h) unless one runs;
//                             303 to /settings#scheduler, or 202 with the progress JSON
//                             for a script
//   GET  /fsrs/fit/progress   {"state", "current", "total", "label"}; state is idle,
//                             running, done, stopped or error
//   POST /fsrs/fit/stop       asks the running fit to stop; 303, or {"stopping": bool}
//   POST /fsrs/use            form `choice` = "fitted" (the last fit's parameters) or
//                             "defaults"; reschedules every card (schedule_change.h) and
//                             303s to Settings with the Undo. 400 for another choice,
//                             409 for "fitted" without fitted parameters.
//   POST /fsrs/undo/<id>      takes rescheduling <id> back; 303 to Settings with what
//                             happened (taken back, or why not)
//
// Every POST passes the request guard like any other (web/request_guard.h).
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

void fsrs_fit_start(const httplib::Request& req, httplib::Response& res);
void fsrs_fit_progress(const httplib::Request& req, httplib::Response& res);
void fsrs_fit_stop(const httplib::Request& req, httplib::Response& res);
void fsrs_use(const httplib::Request& req, httplib::Response& res);
void fsrs_undo(const httplib::Request& req, httplib::Response& res);

}  // namespace drillwise::web
