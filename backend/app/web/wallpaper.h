// The background wallpaper: which images a page shows by day and by night, from the
// `wallpaper` setting (a built-in catalogue key, "custom" or "none"), and where the
// user's own uploaded images live.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace drillwise::web {

// Upload limits of a custom wallpaper image.
inline constexpr int64_t WALLPAPER_MAX_BYTES = 20'971'520;  // 20 MiB
// Extensions accepted for an upload, compared in lower case.
bool wallpaper_extension_allowed(std::string_view lower_ext);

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
