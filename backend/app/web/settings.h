// The settings page and its plain actions: study settings, the wallpaper (a built-in
// one, none, or the user's own uploads, served back from the data directory), and
// erasing this installation's local data.
//
//   GET  /settings                        page settings.html
//   POST /settings                        303 to /settings?saved=1
//   POST /settings/wallpaper              303 to /settings#wallpaper; 400 "Unknown wallpaper"
//   POST /settings/wallpaper/upload       303 to /settings?wallpaper=saved#wallpaper
//   GET  /userwall/<file name>            the uploaded image; 404 otherwise
//   POST /settings/local-cache/delete     303; 403 without confirmation and this page's token
//
// A form a person filled in that is refused comes back to a browser as the settings page
// with the message beside the refused field and every typed value kept (the study form
// and the uploads: 422; the erase: 403); nothing of it is stored. Other clients get what
// they always got: the study form a JSON 422, the uploads a 303 to /settings with the
// `error`, the erase a JSON 403.
//
// Study settings refused: a list that is not one of KNOWN_LISTS, a deadline that is not
// a date, a study day outside 0 to 6, a whole number outside 0 to 10,000, a repository
// address not on https://github.com/, and text that is not UTF-8 or holds a NUL. A
// deadline already passed, or settings that leave no study day, are saved and said
// beside the field to change.
//
// The practice-site, cloud-account and companion forms on the same page post to their
// own routes.
#pragma once

#include <optional>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// The handlers of the routes above, as web/routes.cpp lists them.
void settings_page(const httplib::Request& req, httplib::Response& res);
void save_settings(const httplib::Request& req, httplib::Response& res);
void choose_wallpaper(const httplib::Request& req, httplib::Response& res);
void upload_wallpaper(const httplib::Request& req, httplib::Response& res);
void userwall(const httplib::Request& req, httplib::Response& res);
void delete_local_cache(const httplib::Request& req, httplib::Response& res);

// The upload slot error for one file, or nullopt when it may go on to be decoded
// (prepare_wallpaper): its lower-cased extension must be ".jpg", ".jpeg", ".png" or
// ".webp" and its size at most 20 MiB.
std::optional<std::string> wallpaper_upload_error(const std::string& filename, size_t size);

// The message after erasing the local data.
inline constexpr const char* LOCAL_CACHE_DELETED_MESSAGE =
    "Local cache deleted. The data of your Drillwise account was not deleted.";

}  // namespace drillwise::web
