#include "account_service/routes.h"

#include "account_service/http_server.h"

namespace drillwise::account_service {

void Routes::post(const std::string& path, Handler handler) {
    posts_[path] = handler;
    size_t max_body = max_body_;
    server_.Post(path, [handler, max_body](const httplib::Request& req, httplib::Response& res,
                                           const httplib::ContentReader& read) {
        httplib::Request full = req;
        full.body.clear();
        // A declared Content-Length over the limit never gets here (the pre-routing
        // handler refuses it); a chunked body is counted here. The error handler then
        // writes the answer.
        bool too_large = false;
        if (!read([&](const char* data, size_t n) {
                if (full.body.size() + n > max_body) {
                    too_large = true;
                    return false;
                }
                full.body.append(data, n);
                return true;
            })) {
            if (too_large) {
                res.status = 413;
                close_after_answer(res);
            }
            if (res.status < 400) res.status = 400;
            return;
        }
        if (full.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
            httplib::detail::parse_query_text(full.body, full.params);
        handler(full, res);
    });
}

}  // namespace drillwise::account_service
