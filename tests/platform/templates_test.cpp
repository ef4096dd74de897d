/*
 * Renders small templates from a temporary directory and compares the whole page, blanks and line
 * ends included. Each fixture test writes its files with put(), builds an Environment over the
 * directory, registers the filters, globals or dynamic values it needs, and then renders by file
 * name. A bad template or name shows up as a TemplateError from render(), not when the Environment
 * is built. The last test stands apart and covers JSON that is placed inside a script element.
 */
#include "platform/templates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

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
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // render reads it.
    void put(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
};

// Null, the empty string and the empty array take the inverted section, but the number 0 counts as
// true: {{#zero}}[{{zero}}]{{/zero}} gives [0]. Double braces escape and triple braces do not, so
// `raw` keeps its tags.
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

// A partial is named without its extension, may include another, and sees the caller's context:
// page.html pulls in _top.html, which pulls in _inner.html, where {{who}} still gives ann.
TEST_F(Templates, PartialsFiltersAndGlobals) {
    put("_top.html", "[top {{> _inner}}]");
    put("_inner.html", "inner {{who}}");
    put("page.html", "{{> _top}} {{#shout}}{{who}} & co{{/shout}} {{site}} {{clock}} {{#site}}{{who}}{{/site}}");
    Environment env(dir);
    // A filter is used as a section. It receives the rendered content, here "ann & co", and its
    // answer replaces the section.
    env.add_filter("shout", [](const std::string& s) {
        std::string up = s;
        for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return up;
    });
    // A non-empty string is also true as a section, so {{#site}}{{who}}{{/site}} renders once, and
    // `who` is still found in the context outside it.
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
    // `open` has no value here, so its section would be skipped; the missing end tag is an error
    // all the same.
    EXPECT_THROW(env.render("broken.html", {}), TemplateError);
    EXPECT_THROW(env.render("../etc/passwd", {}), TemplateError);
    EXPECT_THROW(env.render("a/b.html", {}), TemplateError);
}

// A line with nothing but a section tag and blanks disappears together with its line end when the
// section is rendered. When the section is skipped, the blanks before its opening tag and the line
// end after its closing tag remain, so "a\n  {{#no}}\n  x\n  {{/no}}\nb\n" becomes "a\n  \nb\n".
TEST_F(Templates, LinesHoldingOnlySectionTagsLeaveNothingBehind) {
    // What the pages rely on for their indentation; the same output as the Mustache
    // library the engine replaced.
    struct Case {
        const char* text;
        nlohmann::json context;
        const char* page;
    } cases[] = {
        {"<ul>\n  {{#items}}\n  <li>{{.}}</li>\n  {{/items}}\n</ul>\n", {{"items", {"a", "b<"}}},
         "<ul>\n  <li>a</li>\n  <li>b&lt;</li>\n</ul>\n"},
        // A section that is skipped is not rendered, so its line keeps its blanks.
        {"a\n  {{#no}}\n  x\n  {{/no}}\nb\n", {{"no", false}}, "a\n  \nb\n"},
        {"a\n  {{^no}}\n  x\n  {{/no}}\nb\n", nlohmann::json::object(), "a\n  x\nb\n"},
        {"a\n  {{! note }}\nb", nlohmann::json::object(), "a\n  \nb"},
        {"line1\r\n  {{#t}}\r\n  in\r\n  {{/t}}\r\nend", {{"t", true}}, "line1\r\n  in\r\nend"},
        // A filter's content is rendered on lines of its own; a dynamic value ends the
        // line so far, which then stays even if it turns out blank.
        {"{{#up}}\n  {{who}} & co\n{{/up}}!", {{"who", "<ann>"}}, "\n  &amp;LT;ANN&amp;GT; &amp; CO\n!"},
        {"  {{clock}}\n  {{#items}}\n{{/items}}  end", {{"items", {1}}}, "  T&lt;\n  end"},
        // Names: the innermost value that has them, dotted paths from any level, "."
        // for the value itself (nothing for true, a number's digits).
        {"x {{#heat.cells}}[{{v}}/{{heat.cell}}]{{/heat.cells}}",
         {{"heat", {{"cell", 11}, {"cells", {{{"v", 1}}, {{"v", 2}}}}}}}, "x [1/11][2/11]"},
        {"{{#list}}{{#inner}}{{name}}{{/inner}}{{/list}}",
         {{"name", "outer"}, {"list", {{{"inner", {{"x", 1}}}}, {{"name", "own"}, {"inner", true}}}}}, "outerown"},
        {"{{#o}}{{k}}|{{.}}{{/o}}{{#t}}[{{.}}]{{/t}}{{#n}}({{.}}){{/n}}", {{"o", {{"k", "v"}}}, {"t", true}, {"n", 0}},
         "v|[](0)"},
        {"{{a.b.c}}-{{a.x.c}}", {{"a", {{"b", {{"c", 5}}}}}}, "5-"},
    };
    Environment env(dir);
    // Content is escaped before it reaches the filter and the answer is escaped again: <ann>
    // arrives as &lt;ann&gt;, is raised to &LT;ANN&GT; and comes out as &amp;LT;ANN&amp;GT;.
    env.add_filter("up", [](const std::string& s) {
        std::string u = s;
        for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    });
    env.add_dynamic("clock", [] { return std::string("T<"); });
    int k = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(k++) + ".html";
        put(name, c.text);
        EXPECT_EQ(env.render(name, c.context), c.page) << c.text;
    }
}

TEST_F(Templates, RefusesWhatItDoesNotSupport) {
    put("value.html", "{{up}}");
    put("delimiters.html", "{{=<% %>=}}");
    put("mismatch.html", "{{#a}}{{/b}}");
    Environment env(dir);
    // Registered so that {{up}} names a filter used as a plain value. A name that is not known at
    // all renders as nothing, as {{a.x.c}} does above, and would raise no error.
    env.add_filter("up", [](const std::string& s) { return s; });
    for (const char* name : {"value.html", "delimiters.html", "mismatch.html"}) {
        try {
            env.render(name, nlohmann::json::object());
            FAIL() << name;
        } catch (const TemplateError& e) {
            // Searching backwards from position 0 can only match at the start, so this checks that
            // the message begins with the file name.
            EXPECT_EQ(std::string(e.what()).rfind(name, 0), 0u) << "names the template: " << e.what();
        }
    }
}

// Nothing is rendered before the threads start, so the first use of the template is contended as
// well. Six threads with 40 renders each compare 240 pages with one expected text, while the
// environment and the context are shared.
TEST_F(Templates, ThreadsShareOneParsedTemplate) {
    put("page.html", "{{#rows}}<p>{{n}} {{#up}}{{n}}{{/up}}</p>\n{{/rows}}");
    Environment env(dir);
    env.add_filter("up", [](const std::string& s) { return s + "!"; });
    nlohmann::json rows = nlohmann::json::array();
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        rows.push_back({{"n", i}});
        expected += "<p>" + std::to_string(i) + " " + std::to_string(i) + "!</p>\n";
    }
    const nlohmann::json context = {{"rows", rows}};
    std::vector<std::thread> threads;
    // The threads only count mismatches; the one check is made after they have all been joined.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i)
                if (env.render("page.html", context) != expected) ++wrong;
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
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
