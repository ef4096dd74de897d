// The settings routes against a real data directory: what a save stores, which
// wallpaper uploads are kept, what /userwall/ answers, and when the local data may be
// erased.
#include "app/web/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/services/sync_progress.h"
#include "app/web/local_action.h"
#include "app/web/wallpaper.h"
#include "support/app_server.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;
namespace fs = std::filesystem;

TEST(WallpaperUploadRules, ExtensionAndSize) {
    EXPECT_EQ(wallpaper_upload_error("Photo.JPEG", 10), std::nullopt);
    EXPECT_EQ(wallpaper_upload_error("a.webp", WALLPAPER_MAX_BYTES), std::nullopt);
    EXPECT_EQ(wallpaper_upload_error("a.png", WALLPAPER_MAX_BYTES + 1), "Wallpaper image is too large (20 MB max)");
    for (const char* bad : {"x.gif", "noext", "a.jpg.exe", ".png.svg"})
        EXPECT_EQ(wallpaper_upload_error(bad, 10), "Wallpaper must be a JPG, PNG or WebP image") << bad;
}

class SettingsRoutes : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();
    AppServer app;
    std::unique_ptr<httplib::Client> cli = app.client();

    std::string setting(const std::string& key) { return db::get_setting(conn, key); }

    httplib::Result upload(const httplib::MultipartFormDataItems& items) {
        return cli->Post("/settings/wallpaper/upload", items);
    }
    std::vector<std::string> wall_files() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(_wallpaper_dir(), ec)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SettingsRoutes, SaveStoresEveryFieldAsPosted) {
    auto res = cli->Post("/settings", httplib::Params{{"target_list", "blind75"},
                                                      {"deadline", "2026-06-30"},
                                                      {"study_days", "4"},
                                                      {"study_days", "0"},
                                                      {"max_new_per_day", " 3 "},
                                                      {"max_reviews_per_day", "-1"},
                                                      {"show_browser_during_sync", "on"},
                                                      {"github_repo_url", "  https://github.com/me/solutions \n"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/settings?saved=1");
    EXPECT_EQ(setting("target_list"), "blind75");
    EXPECT_EQ(setting("deadline"), "2026-06-30");
    EXPECT_EQ(setting("study_days"), "4,0");
    EXPECT_EQ(setting("max_new_per_day"), "3");
    EXPECT_EQ(setting("max_reviews_per_day"), "-1");  // stored as posted, not clamped
    EXPECT_EQ(setting("buffer_days"), "14");          // absent: the default
    EXPECT_EQ(setting("show_browser_during_sync"), "1");
    EXPECT_EQ(setting("github_repo_url"), "https://github.com/me/solutions");

    cli->Post("/settings", httplib::Params{{"target_list", "neetcode150"}});
    EXPECT_EQ(setting("study_days"), "");  // no day checked: no study day
    EXPECT_EQ(setting("show_browser_during_sync"), "0");
}

TEST_F(SettingsRoutes, BadNumbersOrNoListChangeNothing) {
    for (const auto& form : {httplib::Params{{"target_list", "blind75"}, {"max_new_per_day", ""}},
                             httplib::Params{{"target_list", "blind75"}, {"buffer_days", "two"}},
                             httplib::Params{{"deadline", "2026-06-30"}}}) {
        auto res = cli->Post("/settings", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 422) << res->body;
    }
    EXPECT_EQ(setting("target_list"), "neetcode150");
    EXPECT_EQ(setting("deadline"), "");
}

TEST_F(SettingsRoutes, ChoosingAWallpaper) {
    auto res = cli->Post("/settings/wallpaper", httplib::Params{{"choice", "nyc"}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings#wallpaper");
    EXPECT_EQ(setting("wallpaper"), "nyc");

    res = cli->Post("/settings/wallpaper", httplib::Params{{"choice", "mars"}});
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(nlohmann::json::parse(res->body)["detail"], "Unknown wallpaper");
    EXPECT_EQ(cli->Post("/settings/wallpaper", httplib::Params{})->status, 422);
    EXPECT_EQ(setting("wallpaper"), "nyc");

    // Every page carries the resolved images.
    auto page = cli->Get("/settings");
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find("--wall-dark: url('/static/walls/nyc-night.webp?v="), std::string::npos);
}

TEST_F(SettingsRoutes, UploadsKeepOneFilePerSlotUnderOurOwnName) {
    auto res = upload({{"light", "old", "old.png", "image/png"}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings#wallpaper");
    res = upload({{"light", "new", "Photo.JPEG", "image/jpeg"}, {"dark", "", "", "application/octet-stream"}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings#wallpaper");
    EXPECT_EQ(wall_files(), std::vector<std::string>{"custom-light.jpeg"});
    EXPECT_EQ(setting("wallpaper"), "custom");

    auto served = cli->Get("/userwall/custom-light.jpeg");
    ASSERT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "new");
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/jpeg");
}

TEST_F(SettingsRoutes, AFailedWriteKeepsTheOldImageWhole) {
    upload({{"light", "old image", "old.jpg", "image/jpeg"}});
    // The disk "fills" at 1,000 bytes: the new image cannot be written.
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    auto res = upload({{"light", std::string(5000, 'n'), "new.png", "image/png"}});
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(res);
    EXPECT_NE(res->get_header_value("Location").find("Could+not+store+the+wallpaper+image+(File+too+large)"), std::string::npos)
        << res->status << " " << res->get_header_value("Location") << res->body;
    EXPECT_EQ(wall_files(), std::vector<std::string>{"custom-light.jpg"}) << "no half-written or temporary file";
    EXPECT_EQ(cli->Get("/userwall/custom-light.jpg")->body, "old image");
}

TEST_F(SettingsRoutes, UploadRefusals) {
    db::set_setting(conn, "wallpaper", "dream");
    auto res = upload({{"light", "gif", "x.gif", "image/gif"}});
    // (The client shows the Location decoded: the server sends "JPG%2C+PNG".)
    EXPECT_EQ(res->get_header_value("Location"), "/settings?error=Wallpaper+must+be+a+JPG,+PNG+or+WebP+image");
    // A form posted without choosing a file sends both parts with empty file names.
    res = upload({{"light", "", "", "application/octet-stream"}, {"dark", "", "", "application/octet-stream"}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings?error=Choose+an+image+to+upload");

    std::string exact(WALLPAPER_MAX_BYTES, 'x');
    res = upload({{"light", exact, "big.png", "image/png"}, {"dark", exact + "y", "bigger.png", "image/png"}});
    EXPECT_EQ(res->get_header_value("Location"), "/settings?error=Wallpaper+image+is+too+large+(20+MB+max)");
    // The light slot was saved before the dark one failed; the choice did not switch.
    EXPECT_EQ(wall_files(), std::vector<std::string>{"custom-light.png"});
    EXPECT_EQ(setting("wallpaper"), "dream");
}

TEST_F(SettingsRoutes, UserwallAnswersOnlyUploadedFiles) {
    fs::create_directories(_wallpaper_dir());
    std::ofstream(_wallpaper_dir() / "custom-dark.png") << "png";
    std::ofstream(_wallpaper_dir() / "notes.txt") << "private";
    std::ofstream(dir.path() / "custom-secret.txt") << "secret";
    EXPECT_EQ(cli->Get("/userwall/custom-dark.png")->status, 200);
    for (const char* path : {"/userwall/notes.txt", "/userwall/custom-none.png", "/userwall/..%2Fcustom-secret.txt",
                             "/userwall/custom-..%2F..%2Fapp.db", "/userwall/%2E%2E/custom-secret.txt",
                             "/userwall/custom-dark.png%00.txt"}) {
        auto res = cli->Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(SettingsRoutes, ErasingNeedsTheWordAndThisProcessToken) {
    const std::string token = local_action_token();
    ASSERT_EQ(token.size(), 43u);
    for (const auto& form : {httplib::Params{{"confirm", "delete"}, {"token", token}},
                             httplib::Params{{"confirm", "DELETE"}},
                             httplib::Params{{"confirm", "DELETE"}, {"token", token.substr(1) + "A"}},
                             httplib::Params{{"confirm", "DELETE"}, {"token", token + "A"}}}) {
        auto res = cli->Post("/settings/local-cache/delete", form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_EQ(nlohmann::json::parse(res->body)["detail"], "Local cache deletion was not confirmed.");
    }

    services::sync_progress().begin("NeetCode sync");
    auto busy = cli->Post("/settings/local-cache/delete", httplib::Params{{"confirm", "DELETE"}, {"token", token}});
    services::sync_progress().end();
    EXPECT_EQ(busy->get_header_value("Location"),
              "/settings?error=Wait+for+the+active+practice-account+sync+to+finish+before+deleting+the+local+cache.");

    auto done = cli->Post("/settings/local-cache/delete", httplib::Params{{"confirm", "DELETE"}, {"token", token}});
    EXPECT_EQ(done->status, 303);
    EXPECT_EQ(done->get_header_value("Location"),
              "/settings?message=Local+cache+deleted.+The+data+of+your+Drillwise+account+was+not+deleted.");
}

TEST_F(SettingsRoutes, PageCarriesTheTokenForTheEraseForm) {
    auto page = cli->Get("/settings?saved=1");
    ASSERT_EQ(page->status, 200) << page->body;
    EXPECT_NE(page->body.find("name=\"token\" value=\"" + local_action_token() + "\""), std::string::npos);
    EXPECT_NE(page->body.find("id=\"practice-account\""), std::string::npos);
    EXPECT_NE(page->body.find("id=\"wallpaper\""), std::string::npos);
    EXPECT_NE(page->body.find("Settings saved."), std::string::npos);
}

}  // namespace
}  // namespace drillwise::web
