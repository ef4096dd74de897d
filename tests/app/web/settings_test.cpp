// The settings routes against a real data directory: what a save stores and what it
// refuses (a browser gets the page back with each message beside its field and every
// typed value kept), which wallpaper uploads are kept and how, what /userwall/ answers,
// and when the local data may be erased.
#include "app/web/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <httplib.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/services/sync_progress.h"
#include "app/web/local_action.h"
#include "app/web/wallpaper.h"
#include "support/app_server.h"
#include "support/image_fixture.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;
namespace fs = std::filesystem;

const httplib::Headers BROWSER = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};

// The width and height of a WebP file; 0 x 0 when it is not one.
std::pair<int, int> _webp_size(const std::string& bytes) {
    const auto d = platform::image::decode(bytes, {WALLPAPER_MAX_PIXELS, 0, 0});
    if (d.status != platform::image::DecodeStatus::ok || bytes.compare(0, 4, "RIFF") != 0) return {0, 0};
    return {d.image.width, d.image.height};
}

std::string _read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The element of `html` whose id is `id`, from its "<" to the end of its opening tag,
// followed by what comes up to the next opening tag's end: a field and the message
// right after it.
std::string _around(const std::string& html, const std::string& id) {
    auto at = html.find("id=\"" + id + "\"");
    if (at == std::string::npos) return "";
    at = html.rfind('<', at);
    return html.substr(at, 700);
}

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
                                                      {"max_reviews_per_day", "0"},
                                                      {"show_browser_during_sync", "on"},
                                                      {"github_repo_url", "  https://github.com/me/solutions \n"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_EQ(res->get_header_value("Location"), "/settings?saved=1");
    EXPECT_EQ(setting("target_list"), "blind75");
    EXPECT_EQ(setting("deadline"), "2026-06-30");
    EXPECT_EQ(setting("study_days"), "4,0");
    EXPECT_EQ(setting("max_new_per_day"), "3");
    EXPECT_EQ(setting("max_reviews_per_day"), "0");
    EXPECT_EQ(setting("buffer_days"), "14");          // absent: the default
    EXPECT_EQ(setting("show_browser_during_sync"), "1");
    EXPECT_EQ(setting("github_repo_url"), "https://github.com/me/solutions");

    cli->Post("/settings", httplib::Params{{"target_list", "neetcode150"}});
    EXPECT_EQ(setting("study_days"), "");  // no day checked: no study day
    EXPECT_EQ(setting("show_browser_during_sync"), "0");
}

TEST_F(SettingsRoutes, ValuesThatCannotWorkAreRefusedAndChangeNothing) {
    struct Case {
        httplib::Params form;
        const char* field;
    } cases[] = {
        {{{"target_list", "blind75"}, {"max_new_per_day", ""}}, "max_new_per_day"},
        {{{"target_list", "blind75"}, {"buffer_days", "two"}}, "buffer_days"},
        {{{"deadline", "2026-06-30"}}, "target_list"},
        {{{"target_list", "blind75"}, {"max_reviews_per_day", "99999999999999999999999"}}, "max_reviews_per_day"},
        {{{"target_list", "blind75"}, {"onboarding_days", "10001"}}, "onboarding_days"},
        {{{"target_list", "blind75"}, {"backfill_per_sync", "-1"}}, "backfill_per_sync"},
        {{{"target_list", "leetcode-top-9000"}}, "target_list"},
        {{{"target_list", "blind75"}, {"deadline", "next spring"}}, "deadline"},
        {{{"target_list", "blind75"}, {"deadline", "2026-02-30"}}, "deadline"},
        {{{"target_list", "blind75"}, {"study_days", "1"}, {"study_days", "7"}}, "study_days"},
        {{{"target_list", "blind75"}, {"github_repo_url", "http://github.com/me/solutions"}}, "github_repo_url"},
        {{{"target_list", "blind75"}, {"github_repo_url", "https://gitlab.com/me/solutions"}}, "github_repo_url"},
        {{{"target_list", "blind75"}, {"github_repo_url", "https://me:secret@github.com/me/solutions"}}, "github_repo_url"},
        {{{"target_list", "blind75"}, {"github_repo_url", "https://github.com.evil.example/me/solutions"}}, "github_repo_url"},
        {{{"target_list", "blind75"}, {"github_repo_url", "https://github.com/me"}}, "github_repo_url"},
        {{{"target_list", "blind75"}, {"github_repo_url", "-u https://github.com/me/x"}}, "github_repo_url"},
        {{{"target_list", "blind75"}, {"github_repo_url", std::string("https://github.com/me/x\0y", 26)}}, "github_repo_url"},
        {{{"target_list", std::string("blind75\0", 8)}}, "target_list"},
        {{{"target_list", "blind75"}, {"desired_retention", "0.5"}}, "desired_retention"},
        {{{"target_list", "blind75"}, {"desired_retention", "98%"}}, "desired_retention"},
        {{{"target_list", "blind75"}, {"desired_retention", "ninety"}}, "desired_retention"},
    };
    for (const auto& c : cases) {
        auto res = cli->Post("/settings", c.form);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 422) << c.field << ": " << res->body;
        // A script reads which field was refused.
        EXPECT_EQ(nlohmann::json::parse(res->body)["detail"][0]["loc"][1], c.field) << res->body;
    }
    EXPECT_EQ(setting("target_list"), "neetcode150");
    EXPECT_EQ(setting("deadline"), "");
    EXPECT_EQ(setting("max_reviews_per_day"), "8");

    // The forms GitHub's own address takes.
    for (const char* url : {"https://github.com/me/solutions", "https://GitHub.com/me/leet.code-2/",
                            "https://github.com/me/solutions.git"}) {
        auto res = cli->Post("/settings", httplib::Params{{"target_list", "blind75"}, {"github_repo_url", url}});
        EXPECT_EQ(res->status, 303) << url << ": " << res->body;
        EXPECT_EQ(setting("github_repo_url"), url);
    }
}

TEST_F(SettingsRoutes, ABrowserGetsThePageBackWithEveryTypedValueKept) {
    auto res = cli->Post("/settings", BROWSER,
                         httplib::Params{{"target_list", "blind75"},
                                         {"deadline", "2027-01-31"},
                                         {"study_days", "1"},
                                         {"study_days", "3"},
                                         {"max_new_per_day", "2"},
                                         {"max_reviews_per_day", "99999999999999999999999"},
                                         {"buffer_days", "3"},
                                         {"onboarding_days", "9"},
                                         {"backfill_per_sync", "5"},
                                         {"show_browser_during_sync", "1"},
                                         {"github_repo_url", "https://example.com/<me>/x"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 422);
    EXPECT_NE(res->get_header_value("Content-Type").find("text/html"), std::string::npos);
    const std::string& page = res->body;
    EXPECT_NE(page.find("The settings were not saved: correct the marked fields and save again."), std::string::npos);
    // Each message right after its field, which points to it.
    const std::string reviews = _around(page, "max_reviews_per_day");
    EXPECT_NE(reviews.find("value=\"99999999999999999999999\""), std::string::npos) << reviews;
    EXPECT_NE(reviews.find("aria-invalid=\"true\" aria-describedby=\"max_reviews_per_day-error\""), std::string::npos);
    EXPECT_NE(reviews.find("<p class=\"field-error\" id=\"max_reviews_per_day-error\">Enter a whole number from 0 to 10,000.</p>"),
              std::string::npos)
        << reviews;
    const std::string repo = _around(page, "github_repo_url");
    EXPECT_NE(repo.find("value=\"https://example.com/&lt;me&gt;/x\""), std::string::npos) << "kept, and escaped";
    EXPECT_NE(repo.find("Enter the repository&apos;s address on GitHub"), std::string::npos) << repo;
    EXPECT_NE(page.find("<details class=\"advanced\" style=\"margin-top: 16px\" open>"), std::string::npos)
        << "the folded options open to show their refusal";
    // The other edits are all there.
    EXPECT_NE(page.find("<option value=\"blind75\" selected>"), std::string::npos);
    EXPECT_NE(_around(page, "deadline").find("value=\"2027-01-31\""), std::string::npos);
    EXPECT_NE(_around(page, "max_new_per_day").find("value=\"2\""), std::string::npos);
    EXPECT_NE(_around(page, "buffer_days").find("value=\"3\""), std::string::npos);
    EXPECT_NE(_around(page, "onboarding_days").find("value=\"9\""), std::string::npos);
    EXPECT_NE(page.find("name=\"study_days\" value=\"3\" checked"), std::string::npos);
    EXPECT_EQ(page.find("name=\"study_days\" value=\"0\" checked"), std::string::npos);
    EXPECT_NE(page.find("name=\"show_browser_during_sync\" value=\"1\" checked"), std::string::npos);
    // Nothing was stored.
    EXPECT_EQ(setting("target_list"), "neetcode150");
    EXPECT_EQ(setting("deadline"), "");
    EXPECT_EQ(setting("max_new_per_day"), "4");
}

TEST_F(SettingsRoutes, SettingsThatLeaveNoStudyDayAreSavedAndSaidWhereToChangeThem) {
    add_problem(conn, {.slug = "two-sum"});
    conn.commit();
    struct Case {
        httplib::Params form;
        const char* field;        // the settings page's warning is beside this one
        const char* settings_says;
        const char* today_says;   // and Today names the setting
        const char* today_link;
    } cases[] = {
        {{{"target_list", "neetcode150"}, {"deadline", "2020-01-31"}, {"study_days", "0"}}, "deadline",
         "No study day is left before this date", "Set a later deadline in Settings.", "/settings#deadline"},
        {{{"target_list", "neetcode150"}, {"deadline", "2099-01-31"}}, "study_days", "No day is chosen",
         "Choose study days in Settings.", "/settings#days-label"},
        {{{"target_list", "neetcode150"}}, "study_days", "No day is chosen", "Choose study days in Settings.",
         "/settings#days-label"},
        {{{"target_list", "neetcode150"}, {"deadline", "2030-01-31"}, {"buffer_days", "10000"}, {"study_days", "0"}},
         "buffer_days", "These days take up all the time left", "Lower the buffer days", "/settings#buffer_days"},
    };
    for (const auto& c : cases) {
        auto saved = cli->Post("/settings", c.form);
        ASSERT_EQ(saved->status, 303) << c.field << ": " << saved->body;
        const std::string page = cli->Get("/settings?saved=1")->body;
        EXPECT_NE(page.find("id=\"" + std::string(c.field) + "-warning\">" + c.settings_says), std::string::npos)
            << c.field;
        const std::string today = cli->Get("/")->body;
        EXPECT_NE(today.find(c.today_says), std::string::npos) << c.field;
        if (c.field != std::string("buffer_days")) {
            EXPECT_EQ(today.find("review buffer"), std::string::npos) << c.field << ": only the buffer is blamed for the buffer";
        }
        EXPECT_NE(today.find("href=\"" + std::string(c.today_link) + "\""), std::string::npos) << c.field;
    }
    // Settings that plan well say nothing.
    cli->Post("/settings", httplib::Params{{"target_list", "neetcode150"}, {"deadline", "2099-01-31"}, {"study_days", "0"}});
    EXPECT_EQ(cli->Get("/settings")->body.find("field-warning"), std::string::npos);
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

TEST_F(SettingsRoutes, UploadsAreDecodedAndKeptAsWebpWithAThumbnail) {
    // An older upload under another extension goes when the slot gets a new image.
    fs::create_directories(_wallpaper_dir());
    std::ofstream(_wallpaper_dir() / "custom-light.png") << "an image from before";
    struct Case {
        std::string name, bytes;
        std::pair<int, int> image, thumb;
    } cases[] = {
        {"Wide.PNG", png_file(gradient(3000, 1000)), {1920, 640}, {320, 107}},
        {"Photo.JPEG", jpeg_file(gradient(2400, 1600)), {1800, 1200}, {300, 200}},
        // Turned a quarter by its EXIF tag: kept standing, as a browser shows it.
        {"Portrait.jpg", jpeg_file(gradient(1600, 1200), 6), {900, 1200}, {150, 200}},
        {"small.webp", platform::image::encode_webp(gradient(200, 100), 90), {200, 100}, {200, 100}},
    };
    for (const auto& c : cases) {
        auto res = upload({{"light", c.bytes, c.name, "application/octet-stream"}, {"dark", "", "", "application/octet-stream"}});
        ASSERT_TRUE(res);
        ASSERT_EQ(res->status, 303) << c.name << ": " << res->body;
        EXPECT_EQ(res->get_header_value("Location"), "/settings?wallpaper=saved#wallpaper");
        EXPECT_EQ(wall_files(), (std::vector<std::string>{"custom-light-thumb.webp", "custom-light.webp"})) << c.name;
        EXPECT_EQ(_webp_size(_read(_wallpaper_dir() / "custom-light.webp")), c.image) << c.name;
        EXPECT_EQ(_webp_size(_read(_wallpaper_dir() / "custom-light-thumb.webp")), c.thumb) << c.name;
    }
    EXPECT_EQ(setting("wallpaper"), "custom");

    auto served = cli->Get("/userwall/custom-light.webp");
    ASSERT_EQ(served->status, 200);
    EXPECT_EQ(served->get_header_value("Content-Type"), "image/webp");
    // The page says so, shows the thumbnails in the picker and the image behind itself.
    auto page = cli->Get("/settings?wallpaper=saved", BROWSER)->body;
    EXPECT_NE(page.find("<p class=\"field-ok\" role=\"status\">Wallpaper saved.</p>"), std::string::npos);
    EXPECT_NE(page.find("background-image: url('/userwall/custom-light-thumb.webp?v="), std::string::npos);
    EXPECT_NE(page.find("--wall-light: url('/userwall/custom-light.webp?v="), std::string::npos);
    EXPECT_EQ(cli->Get("/settings")->body.find("Wallpaper saved."), std::string::npos);
}

TEST_F(SettingsRoutes, AFailedWriteKeepsTheOldImageWhole) {
    upload({{"light", png_file(gradient(64, 40)), "old.png", "image/png"}});
    const std::string old_image = _read(_wallpaper_dir() / "custom-light.webp");
    // The disk "fills" at 1,000 bytes: the new image cannot be written. (Noise does not
    // compress: its WebP file is far larger than that.)
    platform::image::Image noise = gradient(300, 200);
    uint32_t x = 12345;
    for (size_t i = 0; i < noise.rgba.size(); ++i) noise.rgba[i] = i % 4 == 3 ? 255 : uint8_t((x = x * 1103515245 + 12345) >> 16);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    auto res = upload({{"light", png_file(noise), "new.png", "image/png"}});
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, old_handler);
    ASSERT_TRUE(res);
    EXPECT_NE(res->get_header_value("Location").find("Could+not+store+the+wallpaper+image+(File+too+large)"), std::string::npos)
        << res->status << " " << res->get_header_value("Location") << res->body;
    EXPECT_EQ(wall_files(), (std::vector<std::string>{"custom-light-thumb.webp", "custom-light.webp"}))
        << "no half-written or temporary file";
    EXPECT_EQ(cli->Get("/userwall/custom-light.webp")->body, old_image);
}

TEST_F(SettingsRoutes, UploadRefusals) {
    db::set_setting(conn, "wallpaper", "dream");
    const std::string good = png_file(gradient(32, 20));
    struct Case {
        httplib::MultipartFormDataItems items;
        const char* field;
        const char* says;
    } cases[] = {
        {{{"light", "gif", "x.gif", "image/gif"}}, "light", "Wallpaper must be a JPG, PNG or WebP image"},
        // A form posted without choosing a file sends both parts with empty file names.
        {{{"light", "", "", "application/octet-stream"}, {"dark", "", "", "application/octet-stream"}}, "upload",
         "Choose an image to upload"},
        {{{"light", "not really an image\n", "fake.png", "image/png"}}, "light", "That file is not a PNG, JPEG or WebP image."},
        // The light image is good, the dark one is cut short: neither is kept.
        {{{"light", good, "good.png", "image/png"}, {"dark", good.substr(0, good.size() - 20), "cut.png", "image/png"}},
         "dark", "That file is not a PNG, JPEG or WebP image."},
        {{{"dark", with_png_size(good, 50'000, 50'000), "bomb.png", "image/png"}}, "dark",
         "That image has 50,000 \u00d7 50,000 pixels, more than a wallpaper can use; choose one of at most 64 megapixels."},
        {{{"light", std::string(WALLPAPER_MAX_BYTES + 1, 'x'), "big.png", "image/png"}}, "light",
         "Wallpaper image is too large (20 MB max)"},
    };
    for (const auto& c : cases) {
        // A script is sent back to the page with the error.
        auto res = upload(c.items);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 303) << c.field;
        std::string location = "/settings?error=" + std::string(c.says);
        std::replace(location.begin(), location.end(), ' ', '+');
        EXPECT_EQ(res->get_header_value("Location"), location) << c.field;
        // A browser gets the page, the message beside the file field.
        auto page = cli->Post("/settings/wallpaper/upload", BROWSER, c.items);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 422) << c.field;
        EXPECT_NE(page->body.find("id=\"" + std::string(c.field) + "-error\">" + c.says), std::string::npos)
            << c.field << "\n" << page->body.substr(0, 200);
        EXPECT_NE(page->body.find("The wallpaper was not changed."), std::string::npos);
    }
    EXPECT_EQ(wall_files(), std::vector<std::string>{});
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
    // A browser gets the page back: what was typed, and beside it what to type.
    auto typo = cli->Post("/settings/local-cache/delete", BROWSER, httplib::Params{{"confirm", "delete"}, {"token", token}});
    EXPECT_EQ(typo->status, 403);
    const std::string field = _around(typo->body, "confirm");
    EXPECT_NE(field.find("value=\"delete\""), std::string::npos) << field;
    EXPECT_NE(field.find("id=\"confirm-error\">Type DELETE in capital letters to confirm.</p>"), std::string::npos) << field;
    auto stale = cli->Post("/settings/local-cache/delete", BROWSER, httplib::Params{{"confirm", "DELETE"}, {"token", "x"}});
    EXPECT_EQ(stale->status, 403);
    EXPECT_NE(stale->body.find("This page is older than the running Drillwise; type DELETE again."), std::string::npos);
    EXPECT_NE(stale->body.find("name=\"token\" value=\"" + token + "\""), std::string::npos) << "the page shown now works";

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
