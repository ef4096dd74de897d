// Every page the application serves, written to files, on the page study set at a fixed
// clock and local offset: a reshaping of the page code is checked by capturing before
// and after and comparing the folders byte for byte (bench/page_capture.sh does both).
// Besides every GET route with the queries that change what a page shows, it runs a
// short fixed sequence of actions (a rating, a refused rating, a refused edit, a refused
// settings form, an undo) and captures what each answers and the page it leads to.
//
//   page_capture --out <folder> [--reviews=N]
//
// Each answer is one file, named by its order and address: the status, the Location
// and Content-Type headers, a blank line, then the body (uncompressed). The local action
// token, new in every process, is written as LOCAL_ACTION_TOKEN.
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/web/local_action.h"
#include "support/page_study_set.h"
#include "support/test_env.h"

namespace {

using namespace drillwise;
namespace fs = std::filesystem;

constexpr const char* GET_PAGES[] = {
    "/",
    "/?more=1",
    "/?message=Saved%20it&error=Broke%20it",
    "/?undo=999",
    "/review/1",
    "/review/2?more=1",
    "/review/7",
    "/review/10?event_id=1",
    "/review/230",
    "/review/250?more=1&message=Hi",
    "/review/99999",
    "/review/abc",
    "/calendar",
    "/progress",
    "/problems",
    "/problems?flt=solved",
    "/problems?flt=unsolved&category=Trees",
    "/problems?category=Stack",
    "/reviews",
    "/reviews?sort=confidence&dir=desc",
    "/reviews?sort=title&dir=asc",
    "/reviews?sort=last&dir=desc",
    "/settings",
    "/settings?saved=1",
    "/settings?error=Nope&wallpaper=saved",
    "/animations",
    "/onboarding",
    "/onboarding?step=practice",
    "/onboarding?step=ready&practice=connected&message=Done",
    "/onboarding?step=account&error=Failed",
    "/analytics",
    "/sync",
    "/sync/progress",
    "/no/such/page",
};

class Capture {
  public:
    Capture(fs::path out, int port) : out_(std::move(out)), cli_("127.0.0.1", port) {
        cli_.set_read_timeout(60, 0);
        cli_.set_url_encode(false);
        fs::create_directories(out_);
    }

    // Captures the answer to `method` `path` (a form body for POST); returns it.
    httplib::Result fetch(const std::string& method, const std::string& path, const std::string& body = "") {
        httplib::Headers headers = {{"Accept", "text/html,application/xhtml+xml,*/*;q=0.8"}};
        httplib::Result res = method == "GET" ? cli_.Get(path, headers)
                                              : cli_.Post(path, headers, body, "application/x-www-form-urlencoded");
        std::string text;
        if (!res) {
            text = "no answer\n";
        } else {
            text = "status " + std::to_string(res->status) + "\n";
            text += "location " + res->get_header_value("Location") + "\n";
            text += "content-type " + res->get_header_value("Content-Type") + "\n\n";
            text += _masked(res->body);
        }
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%03d-", ++count_);
        std::ofstream(out_ / (prefix + method + _file_name(path)), std::ios::binary) << text;
        return res;
    }

    // Captures the POST and the page its redirect names.
    void post_and_follow(const std::string& path, const std::string& body) {
        auto res = fetch("POST", path, body);
        if (res && !res->get_header_value("Location").empty()) fetch("GET", res->get_header_value("Location"));
    }

    int count() const { return count_; }

  private:
    static std::string _file_name(const std::string& path) {
        std::string name;
        for (char c : path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name.substr(0, 80);
    }

    static std::string _masked(std::string body) {
        const std::string& token = web::local_action_token();
        for (size_t at; (at = body.find(token)) != std::string::npos;) body.replace(at, token.size(), "LOCAL_ACTION_TOKEN");
        return body;
    }

    fs::path out_;
    httplib::Client cli_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int reviews = testing::PAGE_SET_REVIEWS;
    std::string out;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--reviews=", 10) == 0) {
            reviews = std::atoi(argv[i] + 10);
        } else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = argv[++i];
        }
    }
    if (out.empty() || reviews <= 0) {
        std::fprintf(stderr, "usage: page_capture --out <folder> [--reviews=N]\n");
        return 2;
    }
    // One hour east of UTC, so local dates and times differ from stored ones.
    testing::FixedClock clock(testing::iso("2026-06-01T09:00:00+00:00"), 3600);
    testing::PageStudyApp app(reviews);
    Capture capture(out, app.server.port());
    for (const char* page : GET_PAGES) capture.fetch("GET", page);

    // The actions, in an order that leaves each one something to act on.
    capture.post_and_follow("/review/3", "rating=good&help_level=none&note=fine");
    capture.post_and_follow("/review/4", "rating=again&failure_reason=Implementation%20bug&help_level=hint&more=1");
    capture.fetch("POST", "/review/5", "rating=splendid&note=kept%20text&help_level=none");
    const int64_t review_of_6 =
        app.data.connect().scalar("SELECT max(id) FROM reviews WHERE problem_id = 6").as_int();
    capture.fetch("POST", "/review/6/history/" + std::to_string(review_of_6), "action=save&rating=bogus&note=x");
    capture.fetch("POST", "/review/6/history/" + std::to_string(review_of_6),
                  "action=save&rating=hard&failure_reason=Nonsense");
    capture.post_and_follow("/events/1", "action=rate&next=/");
    capture.post_and_follow("/events/2", "action=dismiss&next=/progress");
    capture.fetch("GET", "/review/3");
    capture.post_and_follow("/undo/1", "more=1");
    capture.fetch("POST", "/settings", "max_new_per_day=abc&deadline=tomorrow&target_list=neetcode250");
    capture.post_and_follow("/settings",
                            "target_list=blind75&deadline=2026-09-01&study_days=0&study_days=2&max_new_per_day=3&"
                            "max_reviews_per_day=9&buffer_days=5&onboarding_days=3&backfill_per_sync=50");
    capture.fetch("GET", "/");
    capture.fetch("GET", "/problems");
    std::printf("captured %d answers into %s\n", capture.count(), out.c_str());
    return 0;
}
