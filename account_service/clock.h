// Wall-clock time in milliseconds since the Unix epoch: the one unit every stored time
// of the account service uses (expiries, poll times, creation times).
#pragma once

#include <cstdint>
#include <string>

namespace drillwise::account_service {

// Milliseconds since 1970-01-01T00:00:00Z. Thread-safe.
int64_t now_ms();

// `ms` as ISO 8601 UTC text with milliseconds, e.g. "2026-01-02T03:04:05.678Z".
std::string iso_utc(int64_t ms);

}  // namespace drillwise::account_service
