// The process is stopping (SIGTERM, SIGINT): long work that runs on a request's thread
// (a snapshot import) asks this between its steps and gives up, so that the server's
// stop, which waits for the requests in flight, is not held up by it.
#pragma once

namespace drillwise::shutdown {

// Marks the process as stopping; never undone. Safe from any thread.
void request();

// True once request() was called.
bool requested();

}  // namespace drillwise::shutdown
