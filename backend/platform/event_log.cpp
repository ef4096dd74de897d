/*
 * Builds a time-stamped line in memory and sends it to standard error, swallowing any exception so
 * that logging cannot fail the caller.
 */
#include "platform/event_log.h"

#include <unistd.h>

#include <ctime>
#include <string>

namespace drillwise::platform {

void log_line(std::string_view text) {
    try {
        char stamp[40] = "";
        std::time_t now = std::time(nullptr);
        std::tm local{};
        if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
        std::string line = stamp;
        line += ' ';
        for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
        line += '\n';
        // write may accept part of the line, so what is left is sent again; an error drops the
        // rest.
        for (std::string_view rest = line; !rest.empty();) {
            ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<size_t>(n));
        }
    } catch (...) {
        // A log line is never worth a failed request.
    }
}

}  // namespace drillwise::platform
