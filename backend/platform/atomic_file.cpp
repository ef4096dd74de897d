/*
 * Writes new content under a temporary name and swaps it in with a rename. The flush has to come
 * before the rename, or a crash could leave the target's name on content that never reached the
 * disk. The temporary file shares the target's folder because a rename cannot cross file systems.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace drillwise::platform {

namespace fs = std::filesystem;

namespace {

// Builds the exception from errno, so callers save and restore it around cleanup calls that may
// overwrite it.
[[noreturn]] void _fail(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

}  // namespace

void write_file_atomically(const fs::path& path, std::string_view content, mode_t mode) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::create_directories(folder);
    std::random_device rd;
    const fs::path tmp = folder / ("." + path.filename().string() + ".tmp" + std::to_string(rd()));

    // O_EXCL makes a clash of random names an error instead of writing into another writer's file.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) _fail("cannot create", tmp);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            errno = err;
            _fail("cannot write", tmp);
        }
        // A write may take only part of the data; the loop goes on from the first byte not yet
        // taken.
        done += static_cast<size_t>(n);
    }
    int synced = ::fsync(fd);
    // Saved before close, which may set errno itself.
    int sync_err = errno;
    int closed = ::close(fd);
    if (synced != 0 || closed != 0) {
        int err = synced != 0 ? sync_err : errno;
        ::unlink(tmp.c_str());
        errno = err;
        _fail("cannot flush", tmp);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        errno = err;
        _fail("cannot replace", path);
    }
    // The rename itself is durable once the folder is flushed.
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace drillwise::platform
