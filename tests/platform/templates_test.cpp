#include "platform/templates.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace drillwise::templates {
namespace {

namespace fs = std::filesystem;

class Templates : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        std::random_device rd;
        dir = fs::temp_directory_path() / ("drillwise-tmpl-" + std::to_string(rd()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
};

TEST_F(Templates, EscapesTextAndTreatsNullAndEmptyAsFalse) {
    put("page.html", "<p>{{title}}</p>{{{raw}}}{{#none}}N{{/none}}{{^none}}no-none{{/none}}"
                     "{{#empty}}E{{/empty}}{{^empty}}no-empty{{/empty}}{{#zero}}[{{zero}}]{{/zero}}"
                     "{{#list}}<i>{{name}}</i>{{/list}}{{^nothing}}(empty list){{/nothing}}{{n}}/{{r}}");
    Environment env(dir);
    nlohmann::json ctx = {{"title", "<script>alert('x') & \"y\"</script>"},
                          {"raw", "<b>trusted</b>"},
                          {"none", nullptr},
                          {"empty", ""},
                          {"zero", 0},
                          {"list", {{{"name", "a"}}, {{"name", "b<"}}}},
                          {"nothing", nlohmann::json::array()},
                          {"n", 42},
                          {"r", 0.5}};
    EXPECT_EQ(env.render("page.html", ctx),
              "<p>&lt;script&gt;alert(&apos;x&apos;) &amp; &quot;y&quot;&lt;/script&gt;</p><b>trusted</b>"
              "no-noneno-empty[0]<i>a</i><i>b&lt;</i>(empty list)42/0.5");
}

TEST_F(Templates, PartialsFiltersAndGlobals) {
    put("_top.html", "[top {{> _inner}}]");
    put("_inner.html", "inner {{who}}");
    put("page.html", "{{> _top}} {{#shout}}{{who}} & co{{/shout}} {{site}} {{clock}} {{#site}}{{who}}{{/site}}");
    Environment env(dir);
    env.add_filter("shout", [](const std::string& s) {
        std::string up = s;
        for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return up;
    });
    env.add_global("site", "Drillwise");
    env.add_dynamic("clock", [] { return std::string("{{who}}<"); });
    // The filter's answer is escaped; a dynamic answer is text, never a template.
    EXPECT_EQ(env.render("page.html", {{"who", "ann"}}), "[top inner ann] ANN &amp; CO Drillwise {{who}}&lt; ann");
    // A context entry hides a global of the same name.
    EXPECT_EQ(env.render("page.html", {{"who", "bo"}, {"site", "mine"}}), "[top inner bo] BO &amp; CO mine {{who}}&lt; bo");
}

TEST_F(Templates, MissingOrEscapingNamesAreErrors) {
    put("page.html", "{{> _missing}}");
    put("broken.html", "{{#open}}never closed");
    Environment env(dir);
    EXPECT_THROW(env.render("nope.html", {}), TemplateError);
    EXPECT_THROW(env.render("page.html", {}), TemplateError);
    EXPECT_THROW(env.render("broken.html", {}), TemplateError);
    EXPECT_THROW(env.render("../etc/passwd", {}), TemplateError);
    EXPECT_THROW(env.render("a/b.html", {}), TemplateError);
}

TEST(ScriptJson, NoTagCanCloseTheScript) {
    nlohmann::json v = {{"title", "a</script><!--b"}};
    std::string text = script_json(v);
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_EQ(text, R"({"title":"a\u003c/script>\u003c!--b"})");
    EXPECT_EQ(nlohmann::json::parse(text), v);
}

}  // namespace
}  // namespace drillwise::templates
