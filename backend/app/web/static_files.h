// The static files that ship with the backend (STATIC_DIR), served from memory: each file
// is read once (again when it changes on disk), named by a version made from its
// content, and kept with its Brotli and gzip forms when it is text. An address that
// carries the current version (`?v=...`, from static_url) may be cached for a year; any
// other address is revalidated with the file's ETag and Last-Modified, answered 304
// when unchanged.
#pragma once

#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace drillwise::web {

// "/static/" + `name` + "?v=" + the file's version; without the version when there is
// no such file. `name` is relative to the static folder ("style.css", "walls/x.jpg").
std::string static_url(std::string_view name);

// `html` with every quoted address "/static/<name>" that names a static file replaced
// by its static_url: for the animation files, which are embedded as they stand.
std::string version_static_urls(std::string_view html);

// GET /static/{name}: the file in the encoding the client takes best, with ETag,
// Last-Modified, Vary and Cache-Control; 304 for a matching If-None-Match; 404 for a
// name that is not a file directly under the static folder's tree.
void serve_static(const httplib::Request& req, httplib::Response& res);

}  // namespace drillwise::web
