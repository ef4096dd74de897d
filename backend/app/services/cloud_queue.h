// Handing local changes to the user's cloud account. Every action that changed study
// data or synced settings calls _queue_cloud_sync after its own commit; the upload runs
// on a background thread so no request waits for the account service.
#pragma once

#include <functional>
#include <mutex>

#include "platform/sqlite.h"

namespace drillwise::services {

// The one process-wide lock around every exchange with the account service. Explicit
// account actions wait for it; the background upload only tries it.
std::mutex& cloud_sync_lock();

// The change hook. Asks auth_status on `conn`; while no account is connected it returns
// at once, stages nothing and starts no thread. Otherwise it stages the changes on
// `conn` (so they are safe in the outbox even if no upload follows) and starts a
// detached thread named "drillwise-cloud-sync" that runs one exchange (see
// _background_exchange) and returns without waiting. Raises when staging fails, which
// fails the calling action after its own commit.
void _queue_cloud_sync(db::Connection& conn);

// ---- Internal steps, exposed for tests ------------------------------------------------

// The background thread's work: takes cloud_sync_lock without waiting (returns false at
// once when another holder has it; the staged events wait for the next exchange), opens
// a connection of its own, runs `exchange` on it and swallows any error (the exchange
// records its own failures), then closes the connection and releases the lock. Returns
// true when it ran the exchange.
bool _background_exchange(const std::function<void(db::Connection&)>& exchange);

}  // namespace drillwise::services
