// The local action token: a secret made at every start of the process and handed to
// every page, so that an action only a page of this very process may trigger (erasing
// the local data) can tell such a page from a request forged elsewhere. It is never
// stored; after a restart, a page must be reloaded before its forms are accepted.
#pragma once

#include <string>
#include <string_view>

namespace drillwise::web {

// 32 bytes from the system's secure random source, URL-safe Base64 without "=" (43
// characters). Made on the first call (build_app makes that call at start); the same
// text for the life of the process. Safe from any thread.
const std::string& local_action_token();

// True when `candidate` equals the token. The comparison takes the same time wherever
// the texts differ, so timing reveals nothing of the token.
bool local_action_token_matches(std::string_view candidate);

}  // namespace drillwise::web
