// The backend's log: one line for each thing worth knowing after the fact (a start, a
// practice sync or cloud exchange and its result, a refused import, a failed request,
// the stop), so that the log a crash report quotes explains what happened. Lines go to
// standard error, which the desktop shell keeps in its backend log.
//
// Never pass a token, a code or a password: the log is read by people and attached to
// reports.
#pragma once

#include <string_view>

namespace drillwise::platform {

// Writes "<local time, ISO 8601 with offset> <text>\n" in one write, so lines of threads
// that log at once never mix. Line breaks inside `text` become blanks: one event, one
// line. Never throws.
void log_line(std::string_view text);

}  // namespace drillwise::platform
