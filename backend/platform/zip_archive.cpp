#include "platform/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <array>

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

ZipReader::ZipReader(::zip* archive) : archive_(archive) {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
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
    return ZipReader(archive);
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
    return ZipReader(archive);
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
