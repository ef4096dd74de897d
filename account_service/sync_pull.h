// GET /v1/sync/pull?after=N&limit=M: the account's events with seq greater than `after`
// (a non-negative integer, 0 when missing), at most `limit` of them (1 or more, 200 when
// missing; more than 200 counts as 200), ascending by seq.
//
// Answers {"cursor": C, "events": [...], "has_more": B}: each event as pushed plus its
// `seq`; C is the last event's seq, or `after` itself when the page is empty; B is true
// when more events wait after C. The body never passes 2 MiB (the clients' read limit):
// a page of large events holds fewer of them.
#pragma once

#include <httplib.h>

#include "account_service/routes.h"
#include "account_service/service_context.h"

namespace drillwise::account_service {

constexpr int MAX_PULL_LIMIT = 200;

// The JSON body of `page` (events spliced in as stored, without re-parsing them).
std::string pull_body(const PullPage& page);

// Registers the route; `ctx` must outlive the server.
void add_pull_route(Routes& routes, ServiceContext& ctx);

}  // namespace drillwise::account_service
