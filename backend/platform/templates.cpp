#include "platform/templates.h"

#include <atomic>
#include <cctype>
#include <fstream>
#include <kainjow/mustache.hpp>
#include <mutex>
#include <sstream>
#include <unordered_map>

#include "platform/json_text.h"

namespace drillwise::templates {

namespace fs = std::filesystem;
namespace mst = kainjow::mustache;

namespace {

constexpr int MAX_PARTIAL_DEPTH = 8;

std::atomic<uint64_t> g_next_env_id{1};

bool _plain_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.')) return false;
    return name.find("..") == std::string::npos;
}

std::string _read_file(const fs::path& dir, const std::string& name) {
    if (!_plain_name(name)) throw TemplateError("bad template name: '" + name + "'");
    std::ifstream in(dir / name, std::ios::binary);
    if (!in) throw TemplateError("template not found: " + name);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string _partial_file(const std::string& name) {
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
        size_t b = name.find_first_not_of(" \t"), e = name.find_last_not_of(" \t");
        name = b == std::string::npos ? "" : name.substr(b, e - b + 1);
        out.append(text, pos, open - pos);
        out += _inline_partials(dir, _read_file(dir, _partial_file(name)), depth + 1);
        pos = close + 2;
    }
    out.append(text, pos, std::string::npos);
    return out;
}

// Builds the Mustache value in place: kainjow's own set() and push_back() copy the whole
// subtree at every level, which made deep pages cost far more than their size.
mst::data _to_data(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return mst::data(false);
        case nlohmann::json::value_t::boolean: return mst::data(v.get<bool>());
        case nlohmann::json::value_t::string: {
            const auto& s = v.get_ref<const std::string&>();
            return s.empty() ? mst::data(false) : mst::data(s);
        }
        case nlohmann::json::value_t::number_integer: return mst::data(std::to_string(v.get<int64_t>()));
        case nlohmann::json::value_t::number_unsigned: return mst::data(std::to_string(v.get<uint64_t>()));
        case nlohmann::json::value_t::number_float: return mst::data(json_text::format_real(v.get<double>()));
        case nlohmann::json::value_t::array: {
            mst::data list(mst::data::type::list);
            // The list is this value's own; list_value() only hands it out as const.
            auto& items = const_cast<mst::list&>(list.list_value());
            items.reserve(v.size());
            for (const auto& item : v) items.emplace_back(_to_data(item));
            return list;
        }
        case nlohmann::json::value_t::object: {
            mst::data obj(mst::data::type::object);
            for (auto it = v.begin(); it != v.end(); ++it) obj[it.key()] = _to_data(it.value());
            return obj;
        }
        default: return mst::data(false);
    }
}

}  // namespace

struct Environment::Impl {
    fs::path dir;
    uint64_t id = g_next_env_id++;
    mst::data globals{mst::data::type::object};
    mutable std::mutex mutex;
    mutable std::unordered_map<std::string, std::shared_ptr<const std::string>> sources;

    // The template's text with partials inlined, read once.
    std::shared_ptr<const std::string> source(const std::string& name) const {
        std::lock_guard lock(mutex);
        auto it = sources.find(name);
        if (it != sources.end()) return it->second;
        auto text = std::make_shared<const std::string>(_inline_partials(dir, _read_file(dir, name), 0));
        sources.emplace(name, text);
        return text;
    }

    // A parsed template is not safe to render from two threads at once (it records
    // errors in itself), so each thread keeps its own parsed copy.
    using ThreadCache = std::unordered_map<std::string, std::unique_ptr<mst::mustache>>;
    ThreadCache& thread_cache() const {
        thread_local std::unordered_map<uint64_t, ThreadCache> cache;
        return cache[id];
    }

    mst::mustache& compiled(const std::string& name) const {
        auto& mine = thread_cache();
        auto it = mine.find(name);
        if (it != mine.end()) return *it->second;
        auto tmpl = std::make_unique<mst::mustache>(*source(name));
        if (!tmpl->is_valid()) throw TemplateError(name + ": " + tmpl->error_message());
        return *mine.emplace(name, std::move(tmpl)).first->second;
    }
};

Environment::Environment(fs::path dir) : impl_(std::make_unique<Impl>()) { impl_->dir = std::move(dir); }

Environment::~Environment() = default;

const fs::path& Environment::dir() const { return impl_->dir; }

void Environment::add_filter(const std::string& name, Filter filter) {
    impl_->globals.set(name, mst::lambda2{[filter = std::move(filter)](const std::string& text, const mst::renderer& render) {
        return mst::html_escape(filter(render(text)));
    }});
}

void Environment::add_dynamic(const std::string& name, Dynamic fn) {
    // A plain lambda's answer is rendered as a template in its turn. Switching to
    // delimiters no text contains first makes the answer plain text.
    impl_->globals.set(name, mst::lambda{[fn = std::move(fn)](const std::string&) {
        std::string text = fn();
        std::erase(text, '\x01');
        return std::string("{{=\x01 \x01\x01=}}") + text;
    }});
}

void Environment::add_global(const std::string& name, const nlohmann::json& value) {
    impl_->globals.set(name, _to_data(value));
}

std::string Environment::render(const std::string& name, const nlohmann::json& context) const {
    mst::mustache& tmpl = impl_->compiled(name);
    mst::data page = _to_data(context);
    if (!page.is_object()) page = mst::data(mst::data::type::object);
    mst::context<std::string> ctx(&impl_->globals);
    ctx.push(&page);
    std::string out = tmpl.render(ctx);
    if (!tmpl.is_valid()) {
        std::string error = tmpl.error_message();
        // The parsed copy now carries the error; drop it so the next render starts clean.
        impl_->thread_cache().erase(name);
        throw TemplateError(name + ": " + error);
    }
    return out;
}


std::string script_json(const nlohmann::json& value) {
    std::string text = value.dump();
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

std::string html_escape(const std::string& text) { return mst::html_escape(text); }

}  // namespace drillwise::templates
