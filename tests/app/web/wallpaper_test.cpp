/*
 * Checks how the stored wallpaper choice becomes a light and a dark image address, and which
 * uploaded names may be served. The fixture holds a temporary data directory, put() drops files
 * into the wallpaper folder, and resolve() hands resolve_wallpaper a settings map with at most one
 * entry. The tests then compare addresses, slot files and refused names. They look at names and
 * paths, so the files hold no real image data.
 */
#include "app/web/wallpaper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/test_env.h"

namespace drillwise::web {
namespace {

namespace fs = std::filesystem;

class Wallpaper : public ::testing::Test {
  protected:
    testing::TempDataDir dir;

    // The folder has to exist first, because an ofstream on a missing directory fails silently.
    // The temporary stream closes at the end of its statement, so the file is complete on return.
    fs::path put(const std::string& name, const std::string& content = "img") {
        fs::create_directories(_wallpaper_dir());
        std::ofstream(_wallpaper_dir() / name) << content;
        return _wallpaper_dir() / name;
    }
    static ResolvedWall resolve(std::optional<std::string> choice) {
        std::map<std::string, std::string> settings;
        // With nullopt the key stays out of the map, so a missing setting and an empty one are
        // separate cases.
        if (choice) settings["wallpaper"] = *choice;
        return resolve_wallpaper(settings);
    }
};

TEST_F(Wallpaper, CatalogueChoicesAndTheirFallbacks) {
    struct Case {
        std::optional<std::string> choice;
        const char* light;
        const char* dark;
    };
    const Case cases[] = {
        {std::nullopt, "/static/walls/monterra-day.webp", "/static/walls/monterra-night.webp"},
        {"", "/static/walls/monterra-day.webp", "/static/walls/monterra-night.webp"},
        {"no-such-wall", "/static/walls/monterra-day.webp", "/static/walls/monterra-night.webp"},
        {"nyc", "/static/walls/nyc-day.webp", "/static/walls/nyc-night.webp"},
        {"dream", "/static/walls/dream-day.webp", "/static/walls/dream-night.webp"},
        {"custom", "/static/walls/monterra-day.webp", "/static/walls/monterra-night.webp"},  // nothing uploaded
    };
    for (const auto& c : cases) {
        auto w = resolve(c.choice);
        EXPECT_TRUE(w.enabled);
        EXPECT_EQ(w.light, c.light) << c.choice.value_or("(missing)");
        EXPECT_EQ(w.dark, c.dark);
    }
    auto none = resolve("none");
    EXPECT_FALSE(none.enabled);
    EXPECT_EQ(none.light, "");
    EXPECT_EQ(none.dark, "");
}

TEST_F(Wallpaper, CustomSlotBorrowsTheOtherOne) {
    put("custom-dark.webp");
    auto w = resolve("custom");
    EXPECT_TRUE(w.enabled);
    // rfind with position 0 tests for a prefix; what follows "?v=" is left open.
    EXPECT_EQ(w.light.rfind("/userwall/custom-dark.webp?v=", 0), 0u) << w.light;
    EXPECT_EQ(w.dark, w.light);

    put("custom-light.png");
    w = resolve("custom");
    EXPECT_EQ(w.light.rfind("/userwall/custom-light.png?v=", 0), 0u) << w.light;
    EXPECT_EQ(w.dark.rfind("/userwall/custom-dark.webp?v=", 0), 0u);
}

TEST_F(Wallpaper, FirstFileOfASlotInNameOrder) {
    put("custom-light.png");
    // Written second but sorted first ("jpg" before "png"), so creation order cannot decide the
    // result.
    put("custom-light.jpg");
    put("custom-lightish.png");  // another slot name entirely
    auto files = _custom_wall_files();
    ASSERT_EQ(files.count("light"), 1u);
    EXPECT_EQ(files["light"].filename(), "custom-light.jpg");
    EXPECT_EQ(files.count("dark"), 0u);
}

TEST_F(Wallpaper, UserwallStaysInItsFolder) {
    put("custom-light.jpg");
    put("other.jpg");
    fs::create_directories(dir.path() / "secret");
    std::ofstream(dir.path() / "custom-secret.txt") << "x";
    // Both links lead to files that exist outside the folder, so a refusal below cannot come from
    // a missing target.
    fs::create_directory_symlink(dir.path(), _wallpaper_dir() / "custom-link");
    fs::create_symlink(dir.path() / "custom-secret.txt", _wallpaper_dir() / "custom-out.txt");

    EXPECT_EQ(userwall_file("custom-light.jpg"), fs::weakly_canonical(_wallpaper_dir() / "custom-light.jpg"));
    // Several of these begin with "custom-", so a check of the prefix alone would let them
    // through.
    for (const char* bad : {"other.jpg", "custom-none.jpg", "custom-light.jpg/..", "../custom-secret.txt",
                            "custom-../custom-secret.txt", "custom-link/custom-secret.txt", "custom-link",
                            "custom-out.txt", "custom-..", "", "custom-x/../../app.db"})
        EXPECT_EQ(userwall_file(bad), std::nullopt) << bad;
}

TEST(WallpaperUpload, AllowedExtensions) {
    for (const char* ok : {".jpg", ".jpeg", ".png", ".webp"}) EXPECT_TRUE(wallpaper_extension_allowed(ok)) << ok;
    for (const char* bad : {".gif", ".svg", "", ".JPG", "jpg"}) EXPECT_FALSE(wallpaper_extension_allowed(bad)) << bad;
}

}  // namespace
}  // namespace drillwise::web
