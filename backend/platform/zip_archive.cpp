#include "platform/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>

namespace drillwise::platform {

namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK_BYTES = 64 * 1024;

std::string _message(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string _message(zip_error_t* error) { return zip_error_strerror(error); }

// The file type bits of a member's Unix mode, or 0 when the archive keeps none.
unsigned _unix_type(::zip* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0) return 0;
    // Only archivers of Unix descent keep a mode in the upper half; a DOS attribute word
    // leaves it zero. Any system that writes a mode there is read the same way, so a
    // link cannot pass for a file by naming another system.
    return (attributes >> 16) & S_IFMT;
}

// Closes a member being read however the read ends.
struct _OpenMember {
    zip_file_t* file;
    ~_OpenMember() {
        if (file) zip_fclose(file);
    }
};

uint64_t _le(const std::string& bytes, size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// Reads `n` bytes at `offset` of the archive, or nothing when they are not all there.
using ReadAt = std::function<std::optional<std::string>(uint64_t offset, uint64_t n)>;

// The member names exactly as the central directory stores them, in its order, or
// nullopt when it cannot be walked here (libzip, which opened the archive, is then the
// only judge). libzip hands names out as C strings, so a name with a NUL byte inside
// ("app.db\0x") would reach the caller cut short, as another member's name.
std::optional<std::vector<std::string>> _stored_names(const ReadAt& read_at, uint64_t size) {
    constexpr uint64_t END_RECORD = 22, MAX_COMMENT = 0xffff;
    const uint64_t tail_start = size > END_RECORD + MAX_COMMENT ? size - END_RECORD - MAX_COMMENT : 0;
    const auto tail = read_at(tail_start, size - tail_start);
    if (!tail || tail->size() < END_RECORD) return std::nullopt;
    size_t end = tail->size() - END_RECORD + 1;
    do {
        --end;
    } while (end > 0 && tail->compare(end, 4, "PK\5\6") != 0);
    if (tail->compare(end, 4, "PK\5\6") != 0) return std::nullopt;
    uint64_t entries = _le(*tail, end + 10, 2), cd_size = _le(*tail, end + 12, 4);
    uint64_t cd_end = tail_start + end;  // the directory ends where the end record begins
    if (entries == 0xffff || cd_size == 0xffffffff || _le(*tail, end + 16, 4) == 0xffffffff) {
        // Zip64: the locator stands just before the end record, the zip64 record before it.
        if (cd_end < 20 + 56) return std::nullopt;
        const auto record = read_at(cd_end - 20 - 56, 56);
        if (!record || record->compare(0, 4, "PK\6\6") != 0) return std::nullopt;
        entries = _le(*record, 32, 8);
        cd_size = _le(*record, 40, 8);
        cd_end -= 20 + 56;
    }
    if (cd_size > cd_end || entries > cd_size / 46) return std::nullopt;
    const auto cd = read_at(cd_end - cd_size, cd_size);
    if (!cd) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(entries));
    size_t at = 0;
    for (uint64_t i = 0; i < entries; ++i) {
        if (at + 46 > cd->size() || cd->compare(at, 4, "PK\1\2") != 0) return std::nullopt;
        const size_t name = static_cast<size_t>(_le(*cd, at + 28, 2));
        const size_t extra = static_cast<size_t>(_le(*cd, at + 30, 2));
        const size_t comment = static_cast<size_t>(_le(*cd, at + 32, 2));
        if (at + 46 + name > cd->size()) return std::nullopt;
        names.push_back(cd->substr(at + 46, name));
        at += 46 + name + extra + comment;
    }
    return names;
}

}  // namespace

// ---- ZipWriter ----------------------------------------------------------------------

ZipWriter::ZipWriter(const fs::path& path) {
    int code = 0;
    archive_ = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive_) throw ZipError("cannot create " + path.string() + ": " + _message(code));
}

ZipWriter::~ZipWriter() {
    if (archive_) zip_discard(archive_);
}

void ZipWriter::add_file(const std::string& name, const fs::path& source) {
    if (!archive_) throw ZipError("the archive is already closed");
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0) throw ZipError("cannot read " + source.string());
    zip_source_t* data = zip_source_file(archive_, source.c_str(), 0, -1);
    if (!data) throw ZipError("cannot read " + source.string() + ": " + zip_strerror(archive_));
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(data);
        throw ZipError("cannot add " + name + ": " + zip_strerror(archive_));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_mtime(archive_, at, info.st_mtime, 0) != 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFREG | 0644) << 16) != 0)
        throw ZipError("cannot add " + name + ": " + zip_strerror(archive_));
}

void ZipWriter::close() {
    if (!archive_) throw ZipError("the archive is already closed");
    if (zip_close(archive_) != 0) {
        std::string message = zip_strerror(archive_);
        zip_discard(archive_);
        archive_ = nullptr;
        throw ZipError("cannot write the archive: " + message);
    }
    archive_ = nullptr;
}

// ---- ZipReader ----------------------------------------------------------------------

ZipReader::ZipReader(::zip* archive, const std::optional<std::vector<std::string>>& stored_names)
    : archive_(archive) {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    const bool names_known = stored_names && stored_names->size() == static_cast<size_t>(count);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
            std::string message = zip_strerror(archive_);
            zip_discard(archive_);
            archive_ = nullptr;
            throw ZipError(message);
        }
        ZipMember m;
        m.index = index;
        m.name = st.name;
        // A stored name with a NUL inside is kept whole, so that no check takes it for
        // the name before the NUL.
        if (names_known && (*stored_names)[index].find('\0') != std::string::npos) m.name = (*stored_names)[index];
        m.declared_size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        const unsigned type = _unix_type(archive_, index);
        m.is_symlink = type == S_IFLNK;
        m.is_directory = !m.is_symlink && ((!m.name.empty() && m.name.back() == '/') || type == S_IFDIR);
        members_.push_back(std::move(m));
    }
}

ZipReader ZipReader::open_file(const fs::path& path) {
    int code = 0;
    ::zip* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!archive) throw ZipError(_message(code));
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const uint64_t size = fs::file_size(path, ec);
    const ReadAt read_at = [&in](uint64_t offset, uint64_t n) -> std::optional<std::string> {
        std::string out(static_cast<size_t>(n), '\0');
        in.seekg(static_cast<std::streamoff>(offset));
        if (!in.read(out.data(), static_cast<std::streamsize>(n))) return std::nullopt;
        return out;
    };
    return ZipReader(archive, ec ? std::nullopt : _stored_names(read_at, size));
}

ZipReader ZipReader::open_bytes(std::string_view bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string message = _message(&error);
        zip_error_fini(&error);
        throw ZipError(message);
    }
    ::zip* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        std::string message = _message(&error);
        zip_error_fini(&error);
        zip_source_free(source);
        throw ZipError(message);
    }
    zip_error_fini(&error);
    const ReadAt read_at = [bytes](uint64_t offset, uint64_t n) -> std::optional<std::string> {
        if (offset > bytes.size() || n > bytes.size() - offset) return std::nullopt;
        return std::string(bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(n)));
    };
    return ZipReader(archive, _stored_names(read_at, bytes.size()));
}

ZipReader::ZipReader(ZipReader&& other) noexcept : archive_(other.archive_), members_(std::move(other.members_)) {
    other.archive_ = nullptr;
}

ZipReader::~ZipReader() {
    if (archive_) zip_discard(archive_);
}

uint64_t ZipReader::read(uint64_t index, const std::function<void(std::string_view)>& sink, uint64_t max_bytes) {
    _OpenMember member{zip_fopen_index(archive_, index, 0)};
    if (!member.file) throw ZipError(zip_strerror(archive_));
    std::array<char, CHUNK_BYTES> buffer;
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(member.file, buffer.data(), buffer.size());
        if (n < 0) throw ZipError(zip_file_strerror(member.file));
        if (n == 0) break;
        // Counted before the sink sees anything: the headers' sizes are the archive's
        // claim, these bytes are what it really unpacks to.
        if (static_cast<uint64_t>(n) > max_bytes - total) throw ZipSizeExceeded("member unpacks to too many bytes");
        total += static_cast<uint64_t>(n);
        sink(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    return total;
}

}  // namespace drillwise::platform
