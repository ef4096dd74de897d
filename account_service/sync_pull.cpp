/*
 * Answers a pull by checking the user and the query, fetching one page from storage and joining
 * the stored event texts into JSON. The byte budget given to storage and the size reserved for the
 * body both rest on pulled_event_bytes, so a change to the event format must be made there too.
 */
#include "account_service/sync_pull.h"

#include <charconv>

#include "account_service/api_json.h"

namespace drillwise::account_service {

namespace {

// A query parameter as a non-negative integer: `fallback` when absent, nullopt when it
// is not plain decimal digits (or too large).
std::optional<int64_t> _count_param(const httplib::Request& req, const char* name, int64_t fallback) {
    if (!req.has_param(name)) return fallback;
    std::string text = req.get_param_value(name);
    // Eighteen digits always fit an int64_t, so the value cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12abc"; from_chars itself would stop at the "a"
    // and succeed.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

void _pull(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto user = authenticate(ctx, req, res);
    if (!user) return;
    auto after = _count_param(req, "after", 0);
    if (!after) return send_error(res, 400, "invalid_request", "`after` must be a non-negative integer.");
    auto limit = _count_param(req, "limit", MAX_PULL_LIMIT);
    if (!limit || *limit < 1) return send_error(res, 400, "invalid_request", "`limit` must be a positive integer.");
    // Capped while still 64 bits wide, since a huge limit would not survive the cast to int.
    int capped = static_cast<int>(std::min<int64_t>(*limit, MAX_PULL_LIMIT));
    PullPage page = ctx.storage->pull_events(user->id, *after, capped, PULL_BODY_LIMIT - PULL_ENVELOPE_BYTES);
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    res.set_content(pull_body(page), "application/json");
}

}  // namespace

std::string pull_body(const PullPage& page) {
    size_t size = PULL_ENVELOPE_BYTES;
    for (const auto& e : page.events) size += pulled_event_bytes(e.seq, e.body.size());
    std::string out;
    out.reserve(size);
    out += "{\"cursor\":" + std::to_string(page.cursor) + ",\"events\":[";
    for (size_t i = 0; i < page.events.size(); ++i) {
        const auto& e = page.events[i];
        if (i) out += ',';
        // A stored body is a JSON object with at least `event_id`: "{" then members.
        out += "{\"seq\":" + std::to_string(e.seq) + ",";
        // Skips the body's own opening brace: {"event_id":"a"} with seq 7 becomes
        // {"seq":7,"event_id":"a"}.
        out.append(e.body, 1, std::string::npos);
    }
    out += "],\"has_more\":";
    out += page.has_more ? "true}" : "false}";
    return out;
}

void add_pull_route(Routes& routes, ServiceContext& ctx) {
    routes.get("/v1/sync/pull", [&ctx](const httplib::Request& req, httplib::Response& res) { _pull(ctx, req, res); });
}

}  // namespace drillwise::account_service
