// Replacing a file so that readers and crashes only ever see the old content or the new
// one: write a temporary file beside it, flush it to disk, rename it over the target.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace drillwise::platform {

// Writes `content` to `path`, creating its folder when missing. The new file has the
// permission bits `mode` (less the process's umask) from its first byte on, so a secret
// written with 0600 is never readable by others. On return the new content is on disk
// under `path`. Raises std::filesystem::filesystem_error (or
// std::system_error) when the folder cannot be made or the file cannot be written; the
// earlier file, if any, is then left as it was and no temporary file remains.
void write_file_atomically(const std::filesystem::path& path, std::string_view content, mode_t mode = 0644);

}  // namespace drillwise::platform
