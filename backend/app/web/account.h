// The cloud account endpoints: start a sign-in, poll it, cancel it, run an exchange
// (from the settings form, or as a JSON call from a sync button or the desktop shell),
// and sign out. The sign-in endpoints answer JSON because the page script and the
// shell's account hand-off drive the device-code flow; the form actions answer 303 to
// /settings with `message` or `error`.
//
//   POST /drillwise/connect     JSON {provider, return_to} -> 200 {authorization_url,
//                               interval, user_code, expires_in}; 400 {error}; 422 for
//                               a body that is not a JSON object
//   POST /drillwise/poll        200 {status, ...}; 400 {status: "error", error}
//   POST /drillwise/cancel      200 {ok: true}
//   POST /drillwise/sync        303 to /settings with message or error
//   POST /drillwise/sync-now    200 {ok, connected, queued, uploaded, downloaded,
//                               applied}; 409 signed out; 502 when the exchange fails
//   POST /drillwise/disconnect  303 to /settings with message
//   GET  /drillwise/status      200 {connected, account, pending, last_sync_at, ...
//                               (services::AccountStatus), pill: {state, label}}: pages
//                               showing an exchange's failure look again until it clears
//   POST /drillwise/focus       200 {ok: true}: the desktop window came to the front; the account
//                               exchange runs soon in the background (signed in)
//
// Every exchange goes through services::cloud_exchange(), which waits for one already
// running. Only database failures escape as server errors.
#pragma once

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers of the routes above, as web/routes.cpp lists them.
void account_connect(const httplib::Request& req, httplib::Response& res);
void account_poll(const httplib::Request& req, httplib::Response& res);
void account_cancel(const httplib::Request& req, httplib::Response& res);
void account_sync(const httplib::Request& req, httplib::Response& res);
void account_sync_now(const httplib::Request& req, httplib::Response& res);
void account_disconnect(const httplib::Request& req, httplib::Response& res);
void account_window_focused(const httplib::Request& req, httplib::Response& res);
void account_status(const httplib::Request& req, httplib::Response& res);

// The message after signing out.
inline constexpr const char* SIGNED_OUT_MESSAGE = "Signed out of Drillwise. Your local data is still on this device.";

}  // namespace drillwise::web
