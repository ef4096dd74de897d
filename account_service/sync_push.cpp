#include "account_service/sync_push.h"

#include "account_service/api_json.h"
#include "account_service/clock.h"

namespace drillwise::account_service {

namespace {

// Longest `event_id` kept; the clients send 32 hexadecimal digits.
constexpr size_t MAX_EVENT_ID_CHARS = 200;
// Longest device text kept (name, platform, ...); longer ones are cut.
constexpr size_t MAX_DEVICE_TEXT = 200;

// The first problem of `event` (number `i` of the push), or "" when it is fine.
std::string _event_problem(const nlohmann::json& event, size_t i) {
    std::string where = "events[" + std::to_string(i) + "]";
    if (!event.is_object()) return where + " must be an object.";
    auto id = event.find("event_id");
    if (id == event.end() || !id->is_string() || id->get_ref<const std::string&>().empty())
        return where + ".event_id must be a non-empty text.";
    const auto& id_text = id->get_ref<const std::string&>();
    if (id_text.size() > MAX_EVENT_ID_CHARS)
        return where + ".event_id is longer than " + std::to_string(MAX_EVENT_ID_CHARS) + " characters.";
    for (unsigned char c : id_text)
        if (c < 0x20 || c == 0x7f) return where + ".event_id holds a control character.";
    auto payload = event.find("payload");
    if (payload == event.end() || !payload->is_object()) return where + ".payload must be an object.";
    for (const char* name : {"device_id", "entity_type", "entity_id", "operation", "occurred_at"}) {
        auto it = event.find(name);
        if (it != event.end() && !it->is_string()) return where + "." + name + " must be a text.";
    }
    auto revision = event.find("revision");
    if (revision != event.end() && !revision->is_number_integer())
        return where + ".revision must be an integer.";
    return "";
}

// The `device` member read into `out`, or an error text.
std::string _read_device(const nlohmann::json& body, std::optional<DeviceInfo>& out) {
    auto it = body.find("device");
    if (it == body.end() || it->is_null()) return "";
    if (!it->is_object()) return "device must be an object.";
    DeviceInfo d;
    std::pair<const char*, std::string*> fields[] = {
        {"id", &d.id}, {"name", &d.name}, {"platform", &d.platform}, {"app_version", &d.app_version}};
    for (auto& [name, field] : fields) {
        auto f = it->find(name);
        if (f == it->end() || f->is_null()) continue;
        if (!f->is_string()) return std::string("device.") + name + " must be a text.";
        // Control characters (a NUL above all) are dropped: they have no place in a
        // name, and PostgreSQL text cannot hold a NUL. A long text is cut between
        // characters, never inside one.
        for (unsigned char c : f->get_ref<const std::string&>()) {
            bool continues_a_character = (c & 0xC0) == 0x80;
            if (!continues_a_character && field->size() >= MAX_DEVICE_TEXT) break;
            if (c >= 0x20 && c != 0x7f) *field += static_cast<char>(c);
        }
    }
    if (!d.id.empty()) out = std::move(d);
    return "";
}

void _push(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    auto user = authenticate(ctx, req, res);
    if (!user) return;
    auto body = read_json_object(req, res);
    if (!body) return;
    auto events = body->find("events");
    if (events == body->end() || !events->is_array())
        return send_error(res, 400, "invalid_request", "`events` must be an array.");
    if (events->empty() || events->size() > MAX_PUSH_EVENTS)
        return send_error(res, 400, "invalid_request",
                          "`events` must hold 1 to " + std::to_string(MAX_PUSH_EVENTS) + " events.");
    std::optional<DeviceInfo> device;
    if (auto problem = _read_device(*body, device); !problem.empty())
        return send_error(res, 400, "invalid_request", problem);

    std::vector<PushEvent> stored;
    stored.reserve(events->size());
    for (size_t i = 0; i < events->size(); ++i) {
        const auto& event = (*events)[i];
        if (auto problem = _event_problem(event, i); !problem.empty())
            return send_error(res, 400, "invalid_request", problem);
        // The service numbers events itself: a `seq` sent along is dropped, not stored.
        nlohmann::json kept = event;
        kept.erase("seq");
        PushEvent e{kept["event_id"].get<std::string>(), kept.dump(-1, ' ', true)};
        if (e.body.size() > MAX_EVENT_BYTES)
            return send_error(res, 413, "event_too_large",
                              "events[" + std::to_string(i) + "] is larger than " +
                                  std::to_string(MAX_EVENT_BYTES) + " bytes.");
        stored.push_back(std::move(e));
    }
    PushResult result = ctx.storage->push_events(user->id, device, stored, now_ms());
    send_json(res, 200, {{"accepted", result.accepted}, {"duplicate", result.duplicate}});
}

}  // namespace

void add_push_route(Routes& routes, ServiceContext& ctx) {
    routes.post("/v1/sync/push",
                [&ctx](const httplib::Request& req, httplib::Response& res) { _push(ctx, req, res); });
}

}  // namespace drillwise::account_service
