// The macOS side of the backend supervisor: finds drillwise-server inside the bundle
// (Contents/Resources/backend/drillwise-server/drillwise-server), uses the user's
// Application Support and Logs folders, and hands results to the main dispatch queue.
// Every decision is the core's (core/backend_process.h). Main thread only.
#pragma once

#include <memory>

#include "core/backend_process.h"

namespace drillwise::shell::macos {

// A supervisor set up with the bundle's executable, ~/Library/Application Support/
// Drillwise as the data directory, ~/Library/Logs/Drillwise/backend.log as the log and
// the process environment.
std::unique_ptr<core::BackendProcess> makeBackendProcess();

// A MainQueue on the main dispatch queue.
core::MainQueue mainDispatchQueue();

}  // namespace drillwise::shell::macos
