/*
 * Picks the light and dark background images of a page and keeps the user's uploads. An upload
 * passes through prepare_wallpaper, which works in memory, and then store_wallpaper, which writes
 * the two files. No index of uploads is kept: lookups go by file name in the wallpaper folder, so
 * the naming must stay the same in the store, thumbnail and lookup functions.
 */
#include "app/web/wallpaper.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/config.h"
#include "app/web/form_check.h"
#include "platform/atomic_file.h"
#include "platform/image.h"

namespace drillwise::web {

namespace fs = std::filesystem;

namespace {

// Gives 0 when the time cannot be read, so an address can still be built for a file that has just
// vanished.
int64_t _mtime_seconds(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    if (ec) return 0;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

ResolvedWall _catalogue(const std::string& key) {
    const auto& walls = config::WALLPAPERS();
    auto it = std::find_if(walls.begin(), walls.end(), [&](const auto& w) { return w.key == key; });
    // The catalogue must not be empty, since an unknown key takes its first entry.
    if (it == walls.end()) it = walls.begin();  // monterra comes first
    return {true, it->light, it->dark};
}

}  // namespace

// The comparison is exact and expects the leading dot: "png" is refused.
bool wallpaper_extension_allowed(std::string_view ext) {
    return ext == ".jpg" || ext == ".png" || ext == ".jpeg" || ext == ".webp";
}

fs::path _wallpaper_dir() { return config::config().DATA_DIR / "wallpapers"; }

std::variant<WallpaperImages, std::string> prepare_wallpaper(std::string_view upload) {
    namespace image = platform::image;
    image::Decoded d = image::decode(upload, {WALLPAPER_MAX_PIXELS, WALLPAPER_WIDTH, WALLPAPER_HEIGHT});
    // Only ok leaves the switch; the other statuses return their message, which the caller tells
    // from the images by the variant's type.
    switch (d.status) {
        case image::DecodeStatus::ok: break;
        case image::DecodeStatus::not_an_image: return std::string("That file is not a PNG, JPEG or WebP image.");
        case image::DecodeStatus::animated:
            return std::string("That WebP image is animated; choose a still PNG, JPEG or WebP image.");
        case image::DecodeStatus::too_large:
            return "That image has " + with_thousands(d.width) + " \u00d7 " + with_thousands(d.height) +
                   " pixels, more than a wallpaper can use; choose one of at most " +
                   std::to_string(WALLPAPER_MAX_PIXELS / 1'000'000) + " megapixels.";
    }
    // The qualities of the built-in wallpapers (scripts/make_wallpapers.py); the thumbnail
    // comes from the stored image, a fraction of the upload's pixels.
    const image::Image full = image::fit_within(d.image, WALLPAPER_WIDTH, WALLPAPER_HEIGHT);
    WallpaperImages out;
    out.image = image::encode_webp(full, 80);
    out.thumb = image::encode_webp(image::fit_within(full, WALLPAPER_THUMB_WIDTH, WALLPAPER_THUMB_HEIGHT), 72);
    return out;
}

void store_wallpaper(const std::string& slot, const WallpaperImages& images) {
    const fs::path dir = _wallpaper_dir();
    // The closing dot keeps thumbnails out of the prefix: "custom-light-thumb.webp" does not begin
    // with "custom-light.", so the cleanup below does not take it for an upload.
    const std::string prefix = "custom-" + slot + ".";
    const fs::path target = dir / (prefix + "webp");
    // The new image is whole on disk before the old one goes: a full disk leaves the old
    // image in place, never a truncated one.
    platform::write_file_atomically(target, images.image);
    std::error_code ec;
    const fs::path thumb = dir / ("custom-" + slot + "-thumb.webp");
    // The main image is already in place, so a failed thumbnail does not fail the upload. The
    // earlier thumbnail has to go, as it would show the previous image.
    try {
        platform::write_file_atomically(thumb, images.thumb);
    } catch (const std::exception&) {
        fs::remove(thumb, ec);  // the settings page then shows the image itself
    }
    // An earlier custom-light.jpg left here would sort before custom-light.webp, and
    // _custom_wall_files would go on choosing it.
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.path() != target) fs::remove(entry.path(), ec);
}

std::optional<fs::path> custom_wall_thumb(const std::string& slot) {
    const fs::path thumb = _wallpaper_dir() / ("custom-" + slot + "-thumb.webp");
    std::error_code ec;
    if (!fs::is_regular_file(thumb, ec)) return std::nullopt;
    return thumb;
}

std::map<std::string, fs::path> _custom_wall_files() {
    std::map<std::string, fs::path> found;
    std::error_code ec;
    std::vector<fs::path> names;
    // A folder that does not exist yet sets ec and gives an empty loop, so the result is an empty
    // map.
    for (const auto& entry : fs::directory_iterator(_wallpaper_dir(), ec)) names.push_back(entry.path());
    // Directory order is unspecified; sorting makes the choice among several files of one slot the
    // same on each call.
    std::sort(names.begin(), names.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    for (const char* slot : {"light", "dark"}) {
        const std::string prefix = std::string("custom-") + slot + ".";
        for (const auto& p : names) {
            if (p.filename().string().rfind(prefix, 0) == 0) {
                found.emplace(slot, p);
                break;
            }
        }
    }
    return found;
}

std::string userwall_url(const fs::path& file) {
    // A new upload keeps its file name, so the changed time is what stops a browser from showing
    // its cached copy of the old image.
    return "/userwall/" + file.filename().string() + "?v=" + std::to_string(_mtime_seconds(file));
}

ResolvedWall resolve_wallpaper(const std::map<std::string, std::string>& settings) {
    auto it = settings.find("wallpaper");
    std::string choice = it == settings.end() || it->second.empty() ? "monterra" : it->second;
    if (choice == "none") return {false, "", ""};
    if (choice == "custom") {
        auto files = _custom_wall_files();
        if (!files.empty()) {
            // At least one slot is present here, so when one is missing the other exists and at()
            // does not throw.
            const fs::path& light = files.count("light") ? files.at("light") : files.at("dark");
            const fs::path& dark = files.count("dark") ? files.at("dark") : files.at("light");
            return {true, userwall_url(light), userwall_url(dark)};
        }
        choice = "monterra";
    }
    return _catalogue(choice);
}

std::optional<fs::path> userwall_file(std::string_view name) {
    if (name.empty() || name.rfind("custom-", 0) != 0) return std::nullopt;
    // The explicit length 3 keeps the NUL character in the set; a view made from the bare literal
    // would end before it.
    if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
    std::error_code ec;
    // Both paths are made canonical, so the parent comparison still holds when the data directory
    // is itself reached through a link, and a link inside the folder is judged by its target.
    fs::path dir = fs::weakly_canonical(_wallpaper_dir(), ec);
    if (ec) return std::nullopt;
    fs::path file = fs::weakly_canonical(dir / fs::path(std::string(name)), ec);
    if (ec || file.parent_path() != dir) return std::nullopt;
    // Checked again on the resolved name, because a "custom-" link can point to a file of another
    // name in the same folder.
    if (file.filename().string().rfind("custom-", 0) != 0) return std::nullopt;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return file;
}

}  // namespace drillwise::web
