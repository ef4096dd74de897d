// A thin layer over libzip for the companion snapshot: writing an archive whose members
// are Deflate-compressed files, and reading the members of an archive that came from
// outside one chunk at a time with a limit on the bytes each may produce, so that a
// caller can count what an archive really unpacks to instead of trusting its headers.
//
// Neither class interprets member names: deciding which names are safe to unpack, and
// where, is the caller's job. Objects belong to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace drillwise::platform {

// An archive that cannot be written, opened or read; what() is libzip's own message
// ("Not a zip archive", "CRC error", ...).
struct ZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A member that unpacks to more bytes than its reader allowed.
struct ZipSizeExceeded : ZipError {
    using ZipError::ZipError;
};

// Writes a new archive. Nothing appears under the archive's name before close(): libzip
// writes a temporary file beside it and renames it at the end.
class ZipWriter {
  public:
    // Starts an archive to be written to `path` (an existing file there is replaced by
    // close()). Raises ZipError when the archive cannot be started.
    explicit ZipWriter(const std::filesystem::path& path);
    // Discards an archive that was not closed, leaving `path` as it was.
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Adds the regular file `source` as member `name` (components joined by "/"), to be
    // compressed with Deflate, with the file's modification time and mode 0644. The file
    // is read by close(), so it must stay in place until then. Raises ZipError.
    void add_file(const std::string& name, const std::filesystem::path& source);

    // Compresses every member and writes the archive to its path. Raises ZipError (the
    // archive is then discarded and `path` left as it was). Calling it twice is an error.
    void close();

  private:
    ::zip* archive_ = nullptr;
};

// One member as the archive's central directory describes it.
struct ZipMember {
    uint64_t index = 0;
    std::string name;           // as stored, not normalised (a NUL inside is kept)
    uint64_t declared_size = 0;  // the unpacked size the headers claim; not to be trusted
    bool is_directory = false;  // the name ends in "/" or the Unix mode says directory
    bool is_symlink = false;    // the Unix mode in the external attributes says symbolic link
};

// Reads an archive from a file or from bytes in memory.
class ZipReader {
  public:
    // Opens the archive in `path`, checking that its directory is consistent with its
    // local headers. Raises ZipError for a file that is missing, not a zip archive or
    // truncated.
    static ZipReader open_file(const std::filesystem::path& path);
    // The same for an archive held in memory; `bytes` must outlive the reader.
    static ZipReader open_bytes(std::string_view bytes);

    ZipReader(ZipReader&&) noexcept;
    ZipReader& operator=(ZipReader&&) = delete;
    ~ZipReader();

    // Every member, in the archive's order.
    const std::vector<ZipMember>& members() const { return members_; }

    // Unpacks the member at `index` (ZipMember::index), handing its bytes to `sink` in
    // chunks of at most 64 KiB, and returns how many there were. Raises ZipSizeExceeded
    // as soon as the member has produced more than `max_bytes` (the excess never reaches
    // the sink), ZipError when its data is damaged (a CRC mismatch, a broken Deflate
    // stream, data cut short). Whatever `sink` raises passes through.
    uint64_t read(uint64_t index, const std::function<void(std::string_view)>& sink, uint64_t max_bytes);

  private:
    ZipReader(::zip* archive, const std::optional<std::vector<std::string>>& stored_names);
    ::zip* archive_ = nullptr;
    std::vector<ZipMember> members_;
};

}  // namespace drillwise::platform
