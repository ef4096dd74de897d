// The template environment: logic-less Mustache templates read from one folder, with
// the filters and globals every page may use. The C++ side prepares every value a page
// shows; a template only chooses, repeats and escapes.
//
// Context values are JSON. Objects and arrays map to Mustache objects and lists,
// booleans to booleans, numbers to their decimal text, strings to text. Null and the
// empty string are false: `{{x}}` writes nothing and `{{#x}}` skips its section, as a
// reader expects of "no value". Numbers, including 0, are always true; a page that wants
// to test a count hands over a boolean.
//
// `{{x}}` escapes HTML; `{{{x}}}` writes raw text and is only for trusted fragments the
// backend produced itself (an animation partial, JSON made safe by script_json).
//
// Partials: `{{> name}}` inserts the file `name` (or `name.html`) of the same folder.
// Partials are inlined when a template is first loaded, so they cost nothing per render.
//
// Lines: a line that holds a rendered section tag and otherwise only blanks is left
// out, line end included, so section tags on lines of their own leave no blank lines.
//
// Rendering reads the JSON context in place: nothing of it is copied or converted, and
// a template is parsed once and then shared by every thread.
//
// Thread safety: configure (add_*) before the first render; after that render may be
// called from any thread at once.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace drillwise::templates {

// A template that is missing, malformed or fails while rendering.
struct TemplateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A section filter: `{{#name}}inner{{/name}}` renders `inner` in the current context
// (its own tags escape as usual), hands the result to the function and writes its answer
// HTML-escaped. Used as a plain value (`{{name}}`) a filter is a TemplateError.
using Filter = std::function<std::string(const std::string& rendered_inner)>;

// A global computed anew at every use: `{{name}}` writes its answer HTML-escaped.
using Dynamic = std::function<std::string()>;

class Environment {
  public:
    // Templates are read from `dir`, each file once, on first use.
    explicit Environment(std::filesystem::path dir);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void add_filter(const std::string& name, Filter filter);
    void add_dynamic(const std::string& name, Dynamic fn);
    // A constant global value; a context entry of the same name hides it. Filters,
    // dynamics and global values share one set of names.
    void add_global(const std::string& name, const nlohmann::json& value);

    // Renders the template file `name` (a plain file name inside the folder) with
    // `context`, which is only read. Raises TemplateError when the file is missing or the
    // template does not parse (an unclosed tag or section, a delimiter change) or
    // render; exceptions of filters pass through.
    std::string render(const std::string& name, const nlohmann::json& context) const;

    // Renders as render() does and returns, sorted, every name the page read that neither
    // the context nor the environment holds: such a name renders as nothing, so a
    // misspelt `{{p.titel}}` goes unnoticed otherwise. A name that stops at a value which
    // is no object (null, false, text) counts as held: `{{due.label}}` with `due` null is
    // a page saying "no due date". Only the sections the context renders are read. For
    // tests; slower than render().
    std::vector<std::string> names_missing(const std::string& name, const nlohmann::json& context) const;

    const std::filesystem::path& dir() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// `value` as JSON text that may stand inside a <script> element: every "<" is written
// as the six characters \u003c, so no "</script>" or "<!--" can appear in it.
std::string script_json(const nlohmann::json& value);

// `text` as a JSON string literal that may stand inside a <script> element, appended to
// `out`: the escapes script_json writes, with every "<" as \u003c. For script data that
// a page writes as text rather than as a JSON value.
void append_script_json_string(std::string& out, std::string_view text);

// Text escaped for HTML, as `{{x}}` escapes it (& < > " ').
std::string html_escape(const std::string& text);

}  // namespace drillwise::templates
