/*
 * Checks how parameters are read from a query string, a form body and a path match, and how bad or
 * missing values are reported. Requests are built by hand and passed straight to the readers, so
 * no server runs. Refusals are caught as ValidationError and compared as JSON, where loc gives the
 * source (query, body or path) and then the field name.
 */
#include "app/web/params.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/errors.h"

namespace drillwise::web {
namespace {

// Only target is filled, not req.params, so the query has to be parsed out of the raw, still
// encoded target.
httplib::Request _get(const std::string& target) {
    httplib::Request req;
    req.method = "GET";
    req.target = target;
    return req;
}

httplib::Request _post(const std::string& body) {
    httplib::Request req;
    req.method = "POST";
    req.target = "/settings";
    req.body = body;
    req.set_header("Content-Type", "application/x-www-form-urlencoded");
    return req;
}

// The JSON the frame answers with for a validation fault.
nlohmann::ordered_json _fault(const std::function<void()>& f) {
    try {
        f();
    } catch (const ValidationError& e) {
        return e.to_json();
    }
    // Does not stop the test: the caller gets null JSON, and its own checks on the detail then
    // fail too.
    ADD_FAILURE() << "no ValidationError";
    return {};
}

TEST(Params, QueryIntegersAndTexts) {
    auto q = Params::query(_get("/?more=1&message=Saved+it%21&n=%2042%20"));
    EXPECT_EQ(q.integer("more", 0), 1);
    EXPECT_EQ(q.integer("absent", 7), 7);
    EXPECT_EQ(q.integer("n", 0), 42);  // blanks around a whole number are allowed
    EXPECT_EQ(q.text("message"), "Saved it!");
    EXPECT_EQ(q.opt_integer("absent"), std::nullopt);
}

TEST(Params, BadWholeNumbersAreRefusedWithTheirPlace) {
    // "more=" is present but blank, so it is refused; the default is for absent names only.
    for (const char* bad : {"/?more=x", "/?more=", "/?more=1.5", "/?more=1e3"}) {
        auto fault = _fault([&] { Params::query(_get(bad)).integer("more", 0); });
        ASSERT_TRUE(fault.contains("detail")) << bad;
        const auto& item = fault["detail"][0];
        EXPECT_EQ(item["type"], "int_parsing") << bad;
        EXPECT_EQ(item["loc"], nlohmann::ordered_json::array({"query", "more"}));
    }
}

TEST(Params, FormFieldsKeepPostedOrderAndRequiredOnesMustBeThere) {
    // study_days repeats out of numeric order, so a sorted or merged result would show.
    auto f = Params::form(_post("target_list=blind75&study_days=4&study_days=0&study_days=2&max_new_per_day="));
    EXPECT_EQ(f.required_text("target_list"), "blind75");
    EXPECT_EQ(f.all("study_days"), (std::vector<std::string>{"4", "0", "2"}));
    EXPECT_TRUE(f.all("nothing").empty());

    auto empty_int = _fault([&] { f.integer("max_new_per_day", 4); });
    EXPECT_EQ(empty_int["detail"][0]["type"], "int_parsing");
    EXPECT_EQ(empty_int["detail"][0]["loc"], nlohmann::ordered_json::array({"body", "max_new_per_day"}));

    auto missing = _fault([&] { f.required_text("rating"); });
    EXPECT_EQ(missing["detail"][0]["type"], "missing");
    EXPECT_EQ(missing["detail"][0]["loc"], nlohmann::ordered_json::array({"body", "rating"}));
    EXPECT_TRUE(missing["detail"][0]["input"].is_null());
}

TEST(Params, OnlyTheBodyIsTheForm) {
    auto req = _post("a=body");
    req.target = "/settings?a=query&b=query";
    auto form = Params::form(req);
    EXPECT_EQ(form.text("a"), "body");
    EXPECT_FALSE(form.has("b"));
    req.set_header("Content-Type", "text/plain");
    // set_header adds an entry beside existing ones, so the form type must be erased for
    // text/plain to stand alone.
    req.headers.erase("Content-Type");
    req.set_header("Content-Type", "text/plain");
    EXPECT_FALSE(Params::form(req).has("a"));
}

TEST(Params, PathWholeNumbers) {
    httplib::Request req;
    std::string path = "/review/12/history/abc";
    std::regex re(R"(/review/([^/]+)/history/([^/]+))");
    // The matches point into path, so path must outlive them. Group 1 is "12", group 2 "abc".
    std::regex_match(path, req.matches, re);
    EXPECT_EQ(path_int(req, 1, "problem_id"), 12);
    auto fault = _fault([&] { path_int(req, 2, "review_id"); });
    EXPECT_EQ(fault["detail"][0]["loc"], nlohmann::ordered_json::array({"path", "review_id"}));
    EXPECT_EQ(fault["detail"][0]["input"], "abc");
}

}  // namespace
}  // namespace drillwise::web
