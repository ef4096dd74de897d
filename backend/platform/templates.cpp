/*
 * Turns Mustache files into pages in two stages: a file is read, its partials are spliced in as
 * text and the result is parsed into a tree of nodes; that tree is then walked against a JSON
 * context to write the page. Parsed trees are kept by name behind a shared mutex and stay
 * unchanged afterwards, apart from an atomic size hint. State of one rendering, such as the
 * context stack and the current line, lives in a Renderer local to the call. The filter, dynamic
 * and global tables are read without a lock, so they must be filled before rendering starts.
 */
#include "platform/templates.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/json_text.h"

namespace drillwise::templates {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The template itself is depth 0, so partials may nest eight levels below it. The limit also ends
// the recursion of a partial that includes itself.
constexpr int MAX_PARTIAL_DEPTH = 8;

// ---- reading and parsing ------------------------------------------------------------

bool _plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    // Two dots in a row are refused anywhere, so "a..b" fails although each of its characters is
    // allowed. Path separators already failed in the loop above.
    return name.find("..") == std::string::npos;
}

std::string _read_file(const fs::path& dir, const std::string& name) {
    if (!_plain_name(name)) throw TemplateError("bad template name: '" + name + "'");
    // Binary mode hands the line ends over as stored; _parse recognises "\n", "\r\n" and a lone
    // "\r" itself.
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) throw TemplateError("template not found: " + name);
    std::ostringstream ss;
    // For an empty file this sets the fail bit of ss, but str() still gives the empty text, so an
    // empty template is valid.
    ss << in.rdbuf();
    return ss.str();
}

std::string _partial_file(const std::string& name) {
    // Any dot counts as an extension: "row" becomes "row.html", while "anim.js" is taken as it
    // stands.
    return name.find('.') == std::string::npos ? name + ".html" : name;
}

// Replaces every {{> name}} with the partial's text, recursively.
std::string _inline_partials(const fs::path& dir, const std::string& text, int depth) {
    if (depth > MAX_PARTIAL_DEPTH) throw TemplateError("partials nested too deeply");
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t open = text.find("{{>", pos);
        if (open == std::string::npos) break;
        size_t close = text.find("}}", open);
        if (close == std::string::npos) throw TemplateError("unclosed partial tag");
        std::string name = text.substr(open + 3, close - open - 3);
        // Blanks around the name are dropped, so "{{> row }}" and "{{>row}}" read the same file.
        size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
        name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
        out.append(text, pos, open - pos);
        // The partial's own partials resolve against the same folder. The text goes in before
        // parsing, so a partial's tags become part of the including template's tree and see its
        // context at that place.
        out += _inline_partials(dir, _read_file(dir, _partial_file(name)), depth + 1);
        pos = close + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

enum class NodeKind : uint8_t { text, newline, variable, raw_variable, section, inverted };

// One piece of a parsed template. Text is cut at line ends, because a line that held
// only section tags and blanks is left out of the page.
struct Node {
    NodeKind kind = NodeKind::text;
    std::string text;               // the literal text, or a tag's name
    // Cut once at parse time, so a lookup during rendering splits no strings.
    std::vector<std::string> path;  // a tag's name cut at '.'; empty for "."
    std::vector<Node> children;     // a section's content
};

struct Template {
    std::vector<Node> nodes;
    // The size of the last page, so the next one is written into one allocation.
    mutable std::atomic<size_t> size_hint{0};
};

bool _space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string _trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && _space(s[b])) ++b;
    while (e > b && _space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// "a.b" -> {"a", "b"}; a trailing '.' adds no empty name (as a stream split reads it).
std::vector<std::string> _path(const std::string& name) {
    // The empty path is the mark by which _lookup recognises "{{.}}" and returns the innermost
    // context value.
    if (name == ".") return {};
    std::vector<std::string> out;
    size_t pos = 0;
    // "a.b." gives {"a", "b"}, because pos equals the size after the last dot; ".a" gives {"",
    // "a"}, since a leading dot does add an empty name.
    while (pos < name.size()) {
        size_t dot = name.find('.', pos);
        if (dot == std::string::npos) dot = name.size();
        out.emplace_back(name, pos, dot - pos);
        pos = dot + 1;
    }
    if (out.empty()) out.emplace_back();  // the empty name {{}}
    return out;
}

Node _tag(NodeKind kind, std::string name) {
    Node n;
    n.kind = kind;
    // The path must be cut before the next line moves the name away.
    n.path = _path(name);
    n.text = std::move(name);
    return n;
}

// Parses Mustache text: {{name}}, {{{name}}} and {{&name}}, {{#name}}...{{/name}},
// {{^name}}...{{/name}}, {{! comment}}. Partials were inlined before; a delimiter
// change is refused.
std::vector<Node> _parse(const std::string& in) {
    std::vector<Node> root;
    // Stack of the node lists being filled: the root at the bottom and the children of the
    // innermost open section on top. It holds one entry more than open_names.
    std::vector<std::vector<Node>*> open{&root};
    std::vector<std::string> open_names;
    const size_t n = in.size();
    size_t i = 0;
    // Adds the text from i up to end as one node and moves i there; an empty range adds no node.
    auto text_until = [&](size_t end) {
        if (end > i) {
            Node t;
            t.text.assign(in, i, end - i);
            open.back()->push_back(std::move(t));
        }
        i = end;
    };
    while (i < n) {
        // Plain text runs to the next tag or line end.
        size_t stop = i;
        // A single "{" is ordinary text; only two in a row end the run. A tag found here therefore
        // has at least two characters left, which keeps n - 2 below from wrapping round.
        while (stop < n && in[stop] != '\n' && in[stop] != '\r' && !(in[stop] == '{' && stop + 1 < n && in[stop + 1] == '{'))
            ++stop;
        text_until(stop);
        if (i >= n) break;
        if (in[i] == '\n' || in[i] == '\r') {
            Node nl;
            nl.kind = NodeKind::newline;
            // "\r\n" is one line end of two characters, so a line that is taken back loses both
            // together.
            const size_t len = (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ? 2 : 1;
            nl.text.assign(in, i, len);
            open.back()->push_back(std::move(nl));
            i += len;
            continue;
        }
        // A tag.
        const size_t start = i;
        size_t body = i + 2;
        const bool triple = start != n - 2 && in[body] == '{';
        if (triple) ++body;
        const std::string_view end_delim = triple ? "}}}" : "}}";
        // The search for the end covers line ends too, so a tag or a comment may span several
        // lines.
        const size_t close = in.find(end_delim, body);
        if (close == std::string::npos) throw TemplateError("Unclosed tag at " + std::to_string(start));
        const std::string contents = _trim(std::string_view(in).substr(body, close - body));
        i = close + end_delim.size();
        if (!contents.empty() && contents[0] == '=')
            throw TemplateError("delimiter changes are not supported (at " + std::to_string(start) + ")");
        // Triple tags are settled before the sigil is looked at, so "{{{#x}}}" is a raw variable
        // named "#x" and opens no section.
        if (triple) {
            open.back()->push_back(_tag(NodeKind::raw_variable, contents));
            continue;
        }
        const char sigil = contents.empty() ? '\0' : contents[0];
        // Trimmed a second time because blanks may follow the sigil: "{{# rows }}" gives the
        // contents "# rows" and then the name "rows".
        std::string name = sigil == '\0' ? std::string() : _trim(std::string_view(contents).substr(1));
        switch (sigil) {
            case '#':
            case '^': {
                open.back()->push_back(_tag(sigil == '#' ? NodeKind::section : NodeKind::inverted, name));
                // The pointer stays valid while the section is open: new nodes go into the
                // innermost list only, so the list that owns this node does not grow, and cannot
                // reallocate, until the section is popped.
                open.push_back(&open.back()->back().children);
                open_names.push_back(std::move(name));
                break;
            }
            case '/':
                if (open_names.empty())
                    throw TemplateError("Unopened section \"" + name + "\" at " + std::to_string(start));
                // A closing tag must match the innermost open section: "{{#a}}{{#b}}{{/a}}" fails
                // and names "b".
                if (open_names.back() != name)
                    throw TemplateError("Unclosed section \"" + open_names.back() + "\"");
                open.pop_back();
                open_names.pop_back();
                break;
            case '&': open.back()->push_back(_tag(NodeKind::raw_variable, name)); break;
            case '!': break;
            case '>': break;  // a partial left after inlining names no file: nothing to write
            // A plain name has no sigil to cut off, so the whole contents are used. The empty tag
            // also lands here.
            default: open.back()->push_back(_tag(NodeKind::variable, contents)); break;
        }
    }
    if (!open_names.empty()) throw TemplateError("Unclosed section \"" + open_names.back() + "\"");
    return root;
}

// ---- rendering ----------------------------------------------------------------------

void _append_escaped(std::string& out, std::string_view s) {
    // Start of the characters not yet copied. Unescaped stretches are appended in one piece: "a<b"
    // appends "a", then "&lt;", then "b" after the loop.
    size_t run = 0;
    for (size_t k = 0; k < s.size(); ++k) {
        const char* rep = nullptr;
        switch (s[k]) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&quot;"; break;
            case '\'': rep = "&apos;"; break;
            default: continue;
        }
        out.append(s, run, k - run);
        out += rep;
        run = k + 1;
    }
    out.append(s, run, std::string_view::npos);
}

// False to a section: false, null, the empty string and the empty list.
bool _falsy(const json& v) {
    // Numbers, 0 included, and objects, even empty ones, reach the default and count as true.
    switch (v.type()) {
        case json::value_t::null: return true;
        case json::value_t::boolean: return !v.get<bool>();
        case json::value_t::string: return v.get_ref<const std::string&>().empty();
        case json::value_t::array: return v.empty();
        case json::value_t::binary:
        case json::value_t::discarded: return true;
        default: return false;
    }
}

// Filters, dynamics and global values: the bottom of every context.
struct Globals {
    json values = json::object();
    // The transparent comparator std::less<> lets a name be looked up without being turned into
    // the map's own key type.
    std::map<std::string, Filter, std::less<>> filters;
    std::map<std::string, Dynamic, std::less<>> dynamics;
};

}  // namespace

struct Environment::Impl {
    fs::path dir;
    Globals globals;

    mutable std::shared_mutex mutex;
    mutable std::unordered_map<std::string, std::shared_ptr<const Template>> parsed;

    // The template parsed once, with partials inlined; shared by every thread.
    std::shared_ptr<const Template> get(const std::string& name) const {
        {
            // Renders of templates already parsed share this lock and do not wait for each other.
            std::shared_lock lock(mutex);
            auto it = parsed.find(name);
            if (it != parsed.end()) return it->second;
        }
        auto tmpl = std::make_shared<Template>();
        // Reading and parsing run with no lock held, so a slow first load does not hold up other
        // templates. If either throws, nothing is stored and the next call tries again.
        const std::string text = _inline_partials(dir, _read_file(dir, name), 0);
        try {
            tmpl->nodes = _parse(text);
        } catch (const TemplateError& e) {
            throw TemplateError(name + ": " + e.what());
        }
        std::unique_lock lock(mutex);
        // Two threads may have parsed the same file at once. The first one stored wins; the
        // other's copy is dropped and both callers get the stored template.
        return parsed.try_emplace(name, std::move(tmpl)).first->second;
    }
};

namespace {

// A tag's name as the key of a context object's map. Ordered as the map orders its
// std::string keys (bytes compared unsigned), but a differing first byte decides at
// once: most steps of a lookup end there, and a page looks up tens of thousands of names.
struct TagKey {
    std::string_view name;
};

int _compare_keys(std::string_view a, std::string_view b) {
    // "due" against "title" ends here, as 'd' is below 't'. The casts keep bytes from 0x80 up
    // above ASCII, as std::string compares them; a different order would make the map search miss
    // keys.
    if (!a.empty() && !b.empty() && a.front() != b.front())
        return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front()) ? -1 : 1;
    return a.compare(b);
}

// A search with a foreign key type compares in both directions, key with tag and tag with key, so
// both operators are needed.
[[maybe_unused]] bool operator<(const std::string& key, TagKey tag) { return _compare_keys(key, tag.name) < 0; }
[[maybe_unused]] bool operator<(TagKey tag, const std::string& key) { return _compare_keys(tag.name, key) < 0; }

// The member `name` of `object`, or null when it has none.
const json* _member(const json& object, const std::string& name) {
    const auto& members = object.get_ref<const json::object_t&>();
    // TagKey does not convert to std::string, so this picks the map's transparent find and builds
    // no key string. The object must be a JSON object, which _lookup checks first.
    auto f = members.find(TagKey{name});
    return f == members.end() ? nullptr : &f->second;
}

// What a tag's name stands for: a context value, or a filter or dynamic global.
struct Found {
    const json* value = nullptr;
    const Filter* filter = nullptr;
    const Dynamic* dynamic = nullptr;
    // False means the name was found nowhere. A JSON null that was found is still true here, since
    // value points at it.
    explicit operator bool() const { return value || filter || dynamic; }
};

// One rendering: the stack of context values (innermost last) and the page being
// written. A line is written as it comes; when it ends and held a rendered section tag
// and nothing but blanks, it is taken back, line end included.
class Renderer {
  public:
    // Keeps the addresses of page and of the other arguments, so all of them must outlive the
    // renderer.
    Renderer(const Globals& env, const json& page, std::string& out) : env_(env), out_(out) {
        stack_.push_back(&page);
    }

    void render(const std::vector<Node>& nodes) {
        for (const Node& node : nodes) {
            switch (node.kind) {
                case NodeKind::text: out_ += node.text; break;
                case NodeKind::newline: _end_line(&node.text); break;
                case NodeKind::variable:
                case NodeKind::raw_variable: _variable(node); break;
                case NodeKind::section: _section(node); break;
                case NodeKind::inverted: _inverted(node); break;
            }
        }
    }

    // The last line, which has no line end.
    void finish() { _end_line(nullptr); }

    // Names read and found nowhere are noted here when it is set (names_missing).
    std::set<std::string>* missing_ = nullptr;

  private:
    Found _lookup(const Node& tag) const {
        if (tag.path.empty()) return Found{stack_.back()};  // {{.}}
        bool stopped_at_value = false;  // a level held the name's start, then no object
        // Tries the whole path at each level, innermost first. A level that holds only the start
        // of a path does not end the search: for "a.b", an inner "a" without "b" is passed over
        // for an outer "a" that has it.
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            const json* v = *it;
            for (const std::string& key : tag.path) {
                if (!v->is_object()) {
                    // Differs from *it only once a step has matched. With "due" null, "due.label"
                    // takes one step, meets a non-object and sets the flag; a list item that is
                    // plain text fails at the first step and does not.
                    stopped_at_value = stopped_at_value || v != *it;
                    v = nullptr;
                    break;
                }
                v = _member(*v, key);
                if (!v) break;
            }
            if (v) return Found{v};
        }
        // Filters and dynamics are registered under undivided names, so only a path of one part is
        // looked up there. They come before global values, and a filter comes before a dynamic of
        // the same name.
        if (tag.path.size() == 1) {
            if (auto f = env_.filters.find(tag.path[0]); f != env_.filters.end()) return Found{nullptr, &f->second};
            if (auto d = env_.dynamics.find(tag.path[0]); d != env_.dynamics.end())
                return Found{nullptr, nullptr, &d->second};
        }
        const json* v = &env_.values;
        for (const std::string& key : tag.path) {
            // On a value that is no object, find returns end(), so a dotted name running past a
            // plain global ends as not found.
            auto f = v->find(key);
            if (f == v->end()) {
                if (missing_ && !stopped_at_value) missing_->insert(tag.text);
                return Found{};
            }
            v = &*f;
        }
        return Found{v};
    }

    void _end_line(const std::string* line_end) {
        // For "  {{#rows}}" on a line of its own, the two blanks are already in the page when the
        // line end comes; the page is cut back to line_start_ and the line end is not written.
        if (section_on_line_ && _blank_line()) {
            out_.resize(line_start_);
        } else if (line_end) {
            out_ += *line_end;
        }
        line_start_ = out_.size();
        section_on_line_ = false;
    }

    bool _blank_line() const {
        for (size_t k = line_start_; k < out_.size(); ++k)
            if (out_[k] != ' ' && out_[k] != '\t') return false;
        return true;
    }

    void _write_value(const json& v, bool escaped) {
        // Room enough for any 64-bit integer: the longest, such as -9223372036854775808, takes 20
        // characters. to_chars writes no terminator, so the length comes from r.ptr.
        char buf[32];
        switch (v.type()) {
            case json::value_t::string: {
                const auto& s = v.get_ref<const std::string&>();
                if (escaped)
                    _append_escaped(out_, s);
                else
                    out_ += s;
                break;
            }
            case json::value_t::number_integer: {
                auto r = std::to_chars(buf, buf + sizeof buf, v.get<int64_t>());
                out_.append(buf, r.ptr);
                break;
            }
            case json::value_t::number_unsigned: {
                auto r = std::to_chars(buf, buf + sizeof buf, v.get<uint64_t>());
                out_.append(buf, r.ptr);
                break;
            }
            case json::value_t::number_float: {
                const std::string text = json_text::format_real(v.get<double>());
                if (escaped)
                    _append_escaped(out_, text);
                else
                    out_ += text;
                break;
            }
            default: break;  // booleans, null, lists and objects write nothing
        }
    }

    void _variable(const Node& tag) {
        const Found f = _lookup(tag);
        if (f.value) {
            _write_value(*f.value, tag.kind == NodeKind::variable);
        } else if (f.dynamic) {
            // Moves line_start_ past what is written so far, so a later line end on this line
            // cannot take back those characters. The answer and the rest of the line are then
            // judged as a line of their own.
            _end_line(nullptr);  // the line so far is written out before the answer
            const std::string text = (*f.dynamic)();
            if (tag.kind == NodeKind::variable)
                _append_escaped(out_, text);
            else
                out_ += text;
        } else if (f.filter) {
            throw TemplateError("filter '" + tag.text + "' used as a value; write {{#" + tag.text + "}}...{{/" +
                                tag.text + "}}");
        }
    }

    void _section(const Node& tag) {
        const Found f = _lookup(tag);
        if (!f) return;
        if (f.filter) {
            // The content is rendered on its own lines, then the filter's answer escaped.
            std::string inner;
            // A separate renderer gives the content its own output and line state, so cutting back
            // a blank line inside cannot reach into the outer page. The whole stack is copied so
            // that names inside resolve as they would outside.
            Renderer sub(env_, *stack_.front(), inner);
            sub.stack_ = stack_;
            sub.missing_ = missing_;
            sub.render(tag.children);
            sub.finish();
            _append_escaped(out_, (*f.filter)(inner));
            return;
        }
        if (f.dynamic) {
            _end_line(nullptr);
            out_ += (*f.dynamic)();
            return;
        }
        const json& v = *f.value;
        if (_falsy(v)) return;
        if (v.is_array()) {
            // The items are pushed by address, not copied. Within the content "{{.}}" is the item,
            // and names the item lacks are sought in the contexts around it.
            for (const json& item : v) _within(item, tag.children);
        } else {
            _within(v, tag.children);
        }
    }

    void _inverted(const Node& tag) {
        const Found f = _lookup(tag);
        // With no value to push, the content is rendered in the unchanged context. The flag is set
        // on both sides because the opening and closing tags may stand on different lines.
        if (!f) {
            section_on_line_ = true;
            render(tag.children);
            section_on_line_ = true;
            return;
        }
        // A filter or a dynamic counts as present, so its inverted section writes nothing.
        if (f.value && _falsy(*f.value)) _within(*f.value, tag.children);
    }

    // Renders `children` with `value` as the innermost context.
    void _within(const json& value, const std::vector<Node>& children) {
        // Set before the content for the line of the opening tag and again after it for the line
        // of the closing tag, since each line end inside the content clears it.
        section_on_line_ = true;
        stack_.push_back(&value);
        render(children);
        stack_.pop_back();
        section_on_line_ = true;
    }

    const Globals& env_;
    std::string& out_;
    // Pointers into the caller's JSON, never empty: the page context is at the bottom and each
    // rendered section adds one value for the length of its content.
    std::vector<const json*> stack_;
    // Offset in out_ where the current line begins; _end_line cuts back to it and moves it on.
    size_t line_start_ = 0;
    bool section_on_line_ = false;
};

}  // namespace

Environment::Environment(fs::path dir) : impl_(std::make_unique<Impl>()) { impl_->dir = std::move(dir); }

// Defined here, where Impl is a complete type; the unique_ptr could not delete it from the header,
// which only declares it.
Environment::~Environment() = default;

const fs::path& Environment::dir() const { return impl_->dir; }

void Environment::add_filter(const std::string& name, Filter filter) { impl_->globals.filters[name] = std::move(filter); }

void Environment::add_dynamic(const std::string& name, Dynamic fn) { impl_->globals.dynamics[name] = std::move(fn); }

// A second call with the same name replaces the value.
void Environment::add_global(const std::string& name, const nlohmann::json& value) { impl_->globals.values[name] = value; }

std::string Environment::render(const std::string& name, const nlohmann::json& context) const {
    // This reference keeps the template alive for the whole render.
    const std::shared_ptr<const Template> tmpl = impl_->get(name);
    // Stands in for a context that is not an object. It is static because the renderer keeps its
    // address, and both branches of the choice below are const references, so the context is not
    // copied.
    static const json empty_object = json::object();
    std::string out;
    // The hint is only a guess at the capacity, so relaxed order is enough and a stale value costs
    // at most a reallocation. The first render finds 0 and reserves 1024.
    out.reserve(tmpl->size_hint.load(std::memory_order_relaxed) + 1024);
    Renderer r(impl_->globals, context.is_object() ? context : empty_object, out);
    try {
        r.render(tmpl->nodes);
    } catch (const TemplateError& e) {
        // Puts the template's name before the message; exceptions of other types pass unchanged.
        throw TemplateError(name + ": " + e.what());
    }
    r.finish();
    tmpl->size_hint.store(out.size(), std::memory_order_relaxed);
    return out;
}

std::vector<std::string> Environment::names_missing(const std::string& name, const nlohmann::json& context) const {
    const std::shared_ptr<const Template> tmpl = impl_->get(name);
    std::string out;
    std::set<std::string> missing;
    Renderer r(impl_->globals, context, out);
    r.missing_ = &missing;
    r.render(tmpl->nodes);
    // The page text is thrown away, so the last line needs no finish(). The set has already sorted
    // the names and dropped repeats.
    return {missing.begin(), missing.end()};
}

std::string script_json(const nlohmann::json& value) {
    std::string text = value.dump();
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

void append_script_json_string(std::string& out, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '<': out += "\\u003c"; break;
            default:
                // The cast matters where char is signed: bytes from 0x80 up would be negative,
                // pass this test and be escaped one by one. With it, UTF-8 sequences are copied
                // unchanged.
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out += HEX[(c >> 4) & 0xf];
                    out += HEX[c & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string html_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    _append_escaped(out, text);
    return out;
}

}  // namespace drillwise::templates
