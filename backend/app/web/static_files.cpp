/*
 * Turns a name under the static folder into a file held in memory, and answers both page code that
 * needs a versioned address and the HTTP requests for it. static_url, version_static_urls and
 * serve_static share one StaticCache, so the version put into an address is the one serve_static
 * later compares with. A lookup checks the name and type, asks the disk for size and modification
 * time, and reuses the kept entry when both agree; otherwise it loads a new one. Entries are
 * handed out as shared pointers to const and replaced whole, so a response in progress keeps the
 * content it started with.
 */
#include "app/web/static_files.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <sstream>

#include "app/config.h"
#include "app/unicode_text.h"
#include "app/web/compression.h"
#include "platform/compression.h"

namespace drillwise::web {

namespace fs = std::filesystem;

namespace {

// One file as it is served: its forms, version and validators.
struct StaticEntry {
    // With `size`, what a lookup compares with the disk to decide whether the entry still holds.
    int64_t mtime_ns = 0;
    uintmax_t size = 0;
    std::string content_type;
    std::string version;  // 16 hex digits of the SHA-256 of the content
    std::string etag;
    std::string last_modified;
    // The bytes as read. The version and both compressed forms derive from it, so it must not
    // change once the entry is in the cache.
    std::string identity;
    bool compressible = false;  // text worth compressing

    // The compressed forms, made on the first request for the file itself: a page that
    // only names the file (for its version) must not wait for the slowest encoder.
    const std::string& br() const { return _compressed().br; }
    const std::string& gzip() const { return _compressed().gzip; }

  private:
    struct Compressed {
        std::string br, gzip;
    };
    // Requests that arrive together wait here for a single run of the encoders. Both forms are
    // made in that run, so the first gzip request also pays for Brotli. If an encoder throws,
    // std::call_once leaves the flag unset and the next request tries again.
    const Compressed& _compressed() const {
        std::call_once(compressed_once_, [this] {
            // Compressed once, as hard as the encoders go.
            compressed_.br = platform::compress(identity, platform::Encoding::br, platform::Effort::best);
            compressed_.gzip = platform::compress(identity, platform::Encoding::gzip, platform::Effort::best);
        });
        return compressed_;
    }
    // Mutable because entries are shared as const and still fill these in late. A once_flag can be
    // neither copied nor moved, which is one reason entries live behind a shared_ptr.
    mutable std::once_flag compressed_once_;
    mutable Compressed compressed_;
};

struct FileType {
    const char* extension;
    const char* content_type;
    bool compress;
};

// Also the list of what may be served: a file whose extension is missing here is treated as not
// found. The image and font formats marked false are already compressed.
constexpr FileType TYPES[] = {
    {".css", "text/css; charset=utf-8", true},
    {".js", "text/javascript; charset=utf-8", true},
    {".svg", "image/svg+xml", true},
    {".json", "application/json", true},
    {".html", "text/html; charset=utf-8", true},
    {".txt", "text/plain; charset=utf-8", true},
    {".png", "image/png", false},
    {".jpg", "image/jpeg", false},
    {".jpeg", "image/jpeg", false},
    {".webp", "image/webp", false},
    {".avif", "image/avif", false},
    {".ico", "image/x-icon", false},
    {".woff2", "font/woff2", false},
};

// The extension is lowered first, so "LOGO.PNG" finds ".png". The pointer refers to the constant
// table and stays valid; nullptr means the type is not served.
const FileType* _type_of(const fs::path& file) {
    const std::string ext = text::ascii_lower(file.extension().string());
    for (const auto& t : TYPES)
        if (ext == t.extension) return &t;
    return nullptr;
}

std::string _version_of(const std::string& content) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(content.data(), content.size(), digest, &len, EVP_sha256(), nullptr);
    static const char* HEX = "0123456789abcdef";
    std::string out;
    // The first 8 digest bytes give two digits each, high half first: 0xa3 adds "a3". That makes
    // the 16 digits of the version.
    for (unsigned int i = 0; i < 8; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

std::string _http_date(time_t t) {
    std::tm tm{};
    // gmtime_r fills the caller's own struct, so threads formatting dates at once don't share a
    // buffer. Time 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

// A name that stays inside the static folder: relative, no "..", no backslash or NUL.
bool _safe_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    // `<=` lets a trailing slash be seen: for "walls/" the last round starts at 6, the name's
    // size, and finds an empty part, which is refused. After the last part `start` is size + 1 and
    // the loop ends.
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        std::string_view part = name.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = slash + 1;
    }
    return true;
}

// The files read so far, each again when its size or modification time changes (so a
// developer's edit shows without a restart). Thread-safe.
class StaticCache {
  public:
    // nullptr stands for an unacceptable name, an unserved type, something other than a regular
    // file, or a file that can't be opened. The disk is asked again on each call that passes the
    // first two checks, even when the entry is kept.
    std::shared_ptr<const StaticEntry> get(std::string_view name) {
        if (!_safe_name(name)) return nullptr;
        const fs::path file = config::config().STATIC_DIR / fs::path(std::string(name));
        const FileType* type = _type_of(file);
        if (!type) return nullptr;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        const int64_t mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
        const std::string key(name);
        {
            // The shared lock lets lookups run side by side. It ends with this block, so loading a
            // file from disk does not hold up requests for others.
            std::shared_lock lock(mutex_);
            auto it = entries_.find(key);
            if (it != entries_.end() && it->second->mtime_ns == mtime_ns && it->second->size == uintmax_t(st.st_size))
                return it->second;
        }
        auto entry = _load(file, *type, st, mtime_ns);
        if (!entry) return nullptr;
        // Two threads that miss together both load the file and the later one's entry stays in the
        // map. The other entry lives on until its last holder lets go.
        std::unique_lock lock(mutex_);
        entries_[key] = entry;
        return entry;
    }

  private:
    static std::shared_ptr<const StaticEntry> _load(const fs::path& file, const FileType& type,
                                                    const struct stat& st, int64_t mtime_ns) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return nullptr;
        std::ostringstream text;
        text << in.rdbuf();
        auto e = std::make_shared<StaticEntry>();
        e->mtime_ns = mtime_ns;
        // The size from the same stat call that get compares, not the length of what was read, so
        // a later lookup compares like with like.
        e->size = uintmax_t(st.st_size);
        e->content_type = type.content_type;
        e->identity = text.str();
        e->version = _version_of(e->identity);
        // Weak (W/) because one tag stands for the plain, Brotli and gzip bytes alike.
        e->etag = "W/\"" + e->version + "\"";
        e->last_modified = _http_date(st.st_mtim.tv_sec);
        // Compressed forms only where they save much.
        e->compressible = type.compress && e->identity.size() > 512;
        return e;
    }

    std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<const StaticEntry>> entries_;
};

// Built on first use, which the language makes thread-safe, and shared by the whole process.
StaticCache& _cache() {
    static StaticCache cache;
    return cache;
}

bool _etag_matches(const std::string& if_none_match, const std::string& etag) {
    // Past this, the search drops the leading W/ of our tag but keeps its quotes, so it finds the
    // tag anywhere in a comma-separated list and does not match a piece of a longer one.
    if (if_none_match.empty()) return false;
    if (if_none_match == "*") return true;
    // Weak comparison: W/"x" and "x" name the same version.
    return if_none_match.find(etag.substr(2)) != std::string::npos;
}

}  // namespace

std::string static_url(std::string_view name) {
    auto entry = _cache().get(name);
    std::string url = "/static/" + std::string(name);
    if (entry) url += "?v=" + entry->version;
    return url;
}

// Copies the text between addresses unchanged and rewrites the addresses: "/static/style.css"
// becomes "/static/style.css?v=" and its version. The prefix includes the opening double quote, so
// single-quoted or bare addresses stay as they are.
std::string version_static_urls(std::string_view html) {
    static constexpr std::string_view PREFIX = "\"/static/";
    std::string out;
    out.reserve(html.size() + 64);
    size_t pos = 0;
    while (true) {
        const size_t at = html.find(PREFIX, pos);
        const size_t close = at == std::string_view::npos ? at : html.find('"', at + PREFIX.size());
        // Without a further address, or without its closing quote, the rest from `pos` is copied
        // as it stands after the loop.
        if (at == std::string_view::npos || close == std::string_view::npos) break;
        const std::string_view name = html.substr(at + PREFIX.size(), close - at - PREFIX.size());
        out.append(html.substr(pos, at - pos));
        // An address that already has a query, or names no served file, is copied unchanged.
        if (name.find('?') == std::string_view::npos && _cache().get(name))
            out.append("\"" + static_url(name) + "\"");
        else
            out.append(html.substr(at, close + 1 - at));
        pos = close + 1;
    }
    out.append(html.substr(pos));
    return out;
}

void serve_static(const httplib::Request& req, httplib::Response& res) {
    // The route's pattern must capture the name as its first group.
    const std::string name = req.matches[1].str();
    auto entry = _cache().get(name);
    if (!entry) {
        res.status = 404;
        return;
    }
    // Set before the 304 branch, so an unchanged answer carries the validators and caching rules
    // too.
    res.set_header("ETag", entry->etag);
    res.set_header("Last-Modified", entry->last_modified);
    res.set_header("Vary", "Accept-Encoding");
    // An address with the current version never changes its content.
    const bool versioned = req.has_param("v") && req.get_param_value("v") == entry->version;
    // An outdated `v` gets "no-cache": the content sent is the current one and must not be kept
    // for a year under an old version's address.
    res.set_header("Cache-Control", versioned ? "public, max-age=31536000, immutable" : "no-cache");
    if (_etag_matches(req.get_header_value("If-None-Match"), entry->etag)) {
        res.status = 304;
        return;
    }
    // A 304 has returned by now, so revalidation never triggers the encoders. Files not worth
    // compressing go out plain whatever the client accepts.
    const platform::Encoding enc = entry->compressible ? platform::choose_encoding(accepted_encodings(req))
                                                       : platform::Encoding::identity;
    if (enc == platform::Encoding::br) {
        res.set_header("Content-Encoding", "br");
        res.set_content(entry->br(), entry->content_type);
    } else if (enc == platform::Encoding::gzip) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(entry->gzip(), entry->content_type);
    } else {
        res.set_content(entry->identity, entry->content_type);
    }
}

}  // namespace drillwise::web
