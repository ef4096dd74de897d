// POST /v1/sync/push: a device uploads 1 to 49 events of its account.
//
// Body: {"device": {"id", "name", "platform", "app_version"}, "events": [...]}. Each
// event needs a non-empty text `event_id` and an object `payload`; `device_id`,
// `entity_type`, `entity_id`, `operation` and `occurred_at` must be texts and `revision`
// an integer when present. Members the service does not know are kept as sent.
//
// Answers {"accepted": N, "duplicate": M}: an event whose `event_id` the account already
// has is a duplicate and is not stored again. The push is one transaction: on any
// refusal or failure nothing of it is stored. An event too large to fit a pull page on
// its own is refused with 413 `event_too_large`.
#pragma once

#include <httplib.h>

#include "account_service/routes.h"
#include "account_service/service_context.h"

namespace drillwise::account_service {

// Events per push, at most: the clients send batches of up to 49.
constexpr size_t MAX_PUSH_EVENTS = 49;

// Registers the route; `ctx` must outlive the server.
void add_push_route(Routes& routes, ServiceContext& ctx);

}  // namespace drillwise::account_service
