// The background wallpaper: which images a page shows by day and by night, from the
// `wallpaper` setting (a built-in catalogue key, "custom" or "none"), and the user's own
// uploaded images: checked by decoding them, and kept as the built-in ones are, a WebP
// image of at most 1920 x 1200 with a 320 x 200 thumbnail for the settings page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace drillwise::web {

// Upload limits of a custom wallpaper image.
inline constexpr int64_t WALLPAPER_MAX_BYTES = 20'971'520;  // 20 MiB
// The most pixels an upload may have: a 50-megapixel photo passes; a header announcing
// more is refused before anything is decoded (a small file can announce billions).
inline constexpr int64_t WALLPAPER_MAX_PIXELS = 64'000'000;
// The stored image and its thumbnail fit in these boxes (scaled down only).
inline constexpr int WALLPAPER_WIDTH = 1920, WALLPAPER_HEIGHT = 1200;
inline constexpr int WALLPAPER_THUMB_WIDTH = 320, WALLPAPER_THUMB_HEIGHT = 200;
// Extensions accepted for an upload, compared in lower case.
bool wallpaper_extension_allowed(std::string_view lower_ext);

// An accepted upload as it is kept: two WebP files.
struct WallpaperImages {
    std::string image;  // at most WALLPAPER_WIDTH x WALLPAPER_HEIGHT
    std::string thumb;  // at most WALLPAPER_THUMB_WIDTH x WALLPAPER_THUMB_HEIGHT
};

// Decodes an uploaded file (PNG, JPEG or WebP, told by its content) and makes the two
// files kept for it, or returns the message that refuses it: "That file is not a PNG,
// JPEG or WebP image." for anything that does not decode whole, a message naming the
// size for more than WALLPAPER_MAX_PIXELS pixels, another for an animated WebP.
std::variant<WallpaperImages, std::string> prepare_wallpaper(std::string_view upload);

// Keeps `images` as the upload of `slot` ("light" or "dark"): custom-<slot>.webp and
// custom-<slot>-thumb.webp in the wallpaper folder (created when missing), each written
// whole before it replaces the earlier file; then any earlier upload of the slot under
// another extension goes. Raises std::system_error (or filesystem_error) when the image
// cannot be written, with the earlier image left as it was.
void store_wallpaper(const std::string& slot, const WallpaperImages& images);

// The wallpaper every page's context carries as `wall`.
struct ResolvedWall {
    bool enabled = false;
    std::string light;  // image address by day; empty when disabled
    std::string dark;   // image address by night; empty when disabled
};

// The folder of uploaded images: `wallpapers` in the data directory (not created here).
std::filesystem::path _wallpaper_dir();

// The uploaded image of each slot ("light", "dark"): the first file in name order whose
// name is "custom-" + slot + "." + any extension; absent slots are left out.
std::map<std::string, std::filesystem::path> _custom_wall_files();

// The thumbnail kept beside the uploaded image of `slot`, or nullopt when there is none
// (an image uploaded before thumbnails were kept, or one brought by a snapshot).
std::optional<std::filesystem::path> custom_wall_thumb(const std::string& slot);

// "/userwall/" + file name + "?v=" + modification time in whole seconds.
std::string userwall_url(const std::filesystem::path& file);

// The choice is the `wallpaper` setting (empty or missing: "monterra"). "none" is
// disabled; "custom" uses the uploaded images (a missing slot borrows the other slot's),
// or falls back to "monterra" when there is none; any other key is that catalogue
// entry, or "monterra" when unknown.
ResolvedWall resolve_wallpaper(const std::map<std::string, std::string>& settings);

// The uploaded file that GET /userwall/<name> may answer with: `name` resolved inside
// the wallpaper folder must lie directly in it, start with "custom-" and be a regular
// file. Anything else (another folder, a link leading out, a missing file) is nullopt.
std::optional<std::filesystem::path> userwall_file(std::string_view name);

}  // namespace drillwise::web
