// Practice-site connection, onboarding and sync endpoints: connecting NeetCode or
// LeetCode (a browser window the user signs into; exactly one site is connected at a
// time), running and stopping syncs, the progress the settings page polls, and the guided
// first-run journey.
//
//   GET  /onboarding            page onboarding.html (stage: account, practice, complete,
//                               complete_local)
//   POST /onboarding/skip       303; form what=account passes the account step (to the
//                               practice step), anything else leaves the journey (to /)
//   POST /sync/connect          303; NeetCode sign-in window, then a first sync
//   POST /sync/disconnect       303 to /settings
//   GET  /sync/progress         JSON: the sync progress snapshot
//   POST /sync/cancel           JSON: {"cancelling": bool}
//   POST /sync/run              303 to /settings (to / with return_to=onboarding); refused
//                               while a sync runs
//   GET  /sync                  308 to /settings (the old address)
//   POST /leetcode/connect      303; LeetCode sign-in window, then a first sync
//   POST /leetcode/disconnect   303 to /settings
//   POST /leetcode/run          303 to /settings; refused while a sync runs
//
// Syncs and connects run inside their request for minutes; the server's pool keeps every
// other page answering meanwhile.
#pragma once

#include <optional>
#include <string>

#include "app/providers/leetcode.h"
#include "app/providers/neetcode.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers of the routes above, as web/routes.cpp lists them.
void onboarding_page(const httplib::Request& req, httplib::Response& res);
void onboarding_skip(const httplib::Request& req, httplib::Response& res);
void neetcode_connect(const httplib::Request& req, httplib::Response& res);
void neetcode_disconnect(const httplib::Request& req, httplib::Response& res);
void sync_progress_answer(const httplib::Request& req, httplib::Response& res);
void sync_cancel(const httplib::Request& req, httplib::Response& res);
void neetcode_run(const httplib::Request& req, httplib::Response& res);
void sync_old_address(const httplib::Request& req, httplib::Response& res);
void leetcode_connect(const httplib::Request& req, httplib::Response& res);
void leetcode_disconnect(const httplib::Request& req, httplib::Response& res);
void leetcode_run(const httplib::Request& req, httplib::Response& res);

// The two process-wide provider objects, made by init_practice_providers (build_app does
// it at start, with the configuration's folders). Tests may make them anew with shorter
// waits. Not to be called while a request uses them.
void init_practice_providers(const providers::NeetCodeWaits& neetcode_waits = {},
                             const providers::LeetCodeWaits& leetcode_waits = {});
providers::NeetCodeProvider& neetcode_provider();
providers::LeetCodeProvider& leetcode_provider();

// "/onboarding", then, when any is present, "?" and message={text}, error={text},
// account=connected, practice=connected, step={step} in this order, joined by "&"; texts
// percent-encoded keeping letters, digits and "_.-~/".
std::string _onboarding_url(const std::string& message = "", const std::string& error = "", bool account = false,
                            bool practice = false, const std::string& step = "");

}  // namespace drillwise::web
