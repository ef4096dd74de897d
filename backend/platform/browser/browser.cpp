/*
 * Drives a browser over the DevTools protocol, turning its calls and events into blocking page
 * operations. Browser owns the connection and the pages and routes each incoming event to the
 * pages it concerns. A Page records events under its mutex and wakes waiters, so goto_url and wait
 * sleep on that shared state, while evaluate, the text probes and the clicks wait for the reply to
 * a command. new_page has to switch on lifecycle events before it hands a page out, because
 * goto_url depends on them.
 */
#include "platform/browser/browser.h"

#include <unistd.h>

#include <thread>

#include "platform/browser/cdp_connection.h"
#include "platform/browser/executable.h"
#include "platform/browser/net_errors.h"

namespace drillwise::platform::browser {

namespace {

using json = nlohmann::ordered_json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string _ms(std::chrono::milliseconds d) { return std::to_string(d.count()) + " ms"; }

// A deadline already passed gives zero rather than a negative duration; callers add time or set a
// minimum where one more command must still get its chance.
std::chrono::milliseconds _left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : 0ms;
}

// Each character adds six bits, and a byte leaves as soon as eight are held. "TWE=" has the values
// 19, 22 and 4: the second leaves "M" with 4 bits over, the third leaves "a" with 2 bits over, and
// those last bits are dropped.
std::string _base64_decode(const std::string& in) {
    static const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(in.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : in) {
        auto pos = chars.find(c);
        if (pos == std::string::npos) continue;  // padding and line breaks
        // Bits already written out are not cleared; they move off the top of the unsigned value,
        // and the mask below picks just the wanted eight.
        acc = (acc << 6) | static_cast<uint32_t>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// Finds the first innermost element whose collapsed text is exactly the given text, and
// reports whether it is visible (a box of some size, not hidden) and where its centre is.
const char* const PROBE_TEXT_JS = R"JS(((text, scroll) => {
  const norm = (s) => (s || '').replace(/\s+/g, ' ').trim();
  for (const el of document.querySelectorAll('body *')) {
    if (/^(SCRIPT|STYLE|TEMPLATE|NOSCRIPT)$/.test(el.tagName)) continue;
    if (norm(el.textContent) !== text) continue;
    let inner = false;
    for (const c of el.children) { if (norm(c.textContent) === text) { inner = true; break; } }
    if (inner) continue;
    if (scroll) el.scrollIntoView({ block: 'center', inline: 'center' });
    const r = el.getBoundingClientRect();
    const st = getComputedStyle(el);
    const visible = r.width > 0 && r.height > 0 && st.visibility !== 'hidden';
    return { found: true, visible, x: r.left + r.width / 2, y: r.top + r.height / 2 };
  }
  return { found: false, visible: false };
}))JS";

// The HTTP status of the document's own navigation (0 when not known).
const char* const DOCUMENT_STATUS_JS =
    "(() => { const n = performance.getEntriesByType('navigation')[0]; return (n && n.responseStatus) || 0; })()";

}  // namespace

// ---- Page ---------------------------------------------------------------------------

Page::Page(CdpConnection& conn, const StopCheck& stop, std::string target_id, std::string session_id)
    : conn_(conn), stop_(stop), target_id_(std::move(target_id)), session_id_(std::move(session_id)) {}

// Takes the mutex, so code that already holds it must read closed_ directly.
bool Page::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

// The waits test closed_ in their conditions, so this wake-up ends them at once instead of at
// their deadline.
void Page::_mark_closed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    cv_.notify_all();
}

// Adds the page's session and the stop check to a command. The test at the start only spares a
// call that cannot succeed; the page may still close while the command runs.
json Page::_call(const std::string& method, const json& params, std::chrono::milliseconds timeout) {
    if (closed()) throw BrowserClosed("The browser page is closed (" + method + ").");
    return conn_.call(method, params, session_id_, timeout, stop_);
}

// Follows a response through several events: its arrival is matched by address and its request id
// remembered, the end of loading fetches the body and hands it to the listeners, and a failed load
// just forgets it.
void Page::_on_event(const std::string& method, const json& params) {
    if (method == "Page.lifecycleEvent") {
        std::lock_guard lock(mutex_);
        // Embedded frames load documents of their own, and their milestones must not end a wait
        // for the main document.
        if (params.value("frameId", std::string()) != main_frame_) return;
        // Keeping loader and name together means that an event arriving before goto_url starts to
        // wait is still found, and that one from an earlier navigation cannot satisfy a later one.
        lifecycle_.emplace(params.value("loaderId", std::string()), params.value("name", std::string()));
        cv_.notify_all();
    } else if (method == "Network.responseReceived") {
        const std::string url = params.contains("response") ? params["response"].value("url", std::string()) : "";
        std::lock_guard lock(mutex_);
        for (const auto& [filter, callback] : listeners_)
            if (filter(url)) {
                // The body may still be on its way at this point, so only the id is noted. One
                // matching filter is enough to follow the request; the filters are asked again on
                // delivery.
                tracked_[params.value("requestId", std::string())] = url;
                break;
            }
    } else if (method == "Network.loadingFinished" || method == "Network.loadingFailed") {
        const std::string id = params.value("requestId", std::string());
        std::string url;
        std::vector<std::pair<ResponseFilter, ResponseCallback>> listeners;
        {
            std::lock_guard lock(mutex_);
            auto it = tracked_.find(id);
            // No filter wanted this response.
            if (it == tracked_.end()) return;
            url = it->second;
            // Removed before the check for failure, so failed requests do not pile up in the map.
            tracked_.erase(it);
            // A copy lets the body be fetched and the callbacks run without the mutex; holding it
            // could block closed() and the waiters for up to 10 seconds.
            listeners = listeners_;
        }
        if (method == "Network.loadingFailed") return;
        json got;
        try {
            got = conn_.call("Network.getResponseBody", {{"requestId", id}}, session_id_, 10s);
        } catch (const BrowserError&) {
            return;  // the body is gone (evicted, page navigated away): nothing to hand on
        }
        std::string body = got.value("body", std::string());
        // Binary bodies come as base64 text, and listeners get the raw bytes.
        if (got.value("base64Encoded", false)) body = _base64_decode(body);
        for (const auto& [filter, callback] : listeners)
            if (filter(url)) callback(url, body);
    } else if (method == "Inspector.detached" || method == "Inspector.targetCrashed") {
        // A crashed page answers no more commands, so it counts as closed.
        _mark_closed();
    }
}

// Navigates, waits for the chosen milestone of that very navigation, then asks the document for
// its HTTP status; 0 means the status is not known. An error status such as 404 is returned, not
// raised.
int Page::goto_url(const std::string& url, WaitUntil until, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    json nav;
    try {
        nav = _call("Page.navigate", {{"url", url}}, timeout);
    } catch (const BrowserTimeout&) {
        throw BrowserTimeout("Navigation to " + url + " did not finish within " + _ms(timeout) + ".");
    }
    // The command itself succeeds even when the address cannot be reached; the network error is
    // told only in this field.
    if (nav.contains("errorText") && nav["errorText"].is_string() && !nav["errorText"].get<std::string>().empty()) {
        const std::string error = nav["errorText"].get<std::string>();
        throw NavigationFailed("Navigation to " + url + " failed: " + error, net_error_words(error));
    }
    const std::string loader = nav.value("loaderId", std::string());
    if (loader.empty()) return 0;  // a same-document navigation: nothing more will load
    const std::string event = until == WaitUntil::NetworkIdle ? "networkIdle" : "DOMContentLoaded";
    // Evaluated with the mutex held, which is why it reads closed_ and not closed().
    auto loaded = [&] { return closed_ || lifecycle_.count({loader, event}) > 0; };
    std::unique_lock lock(mutex_);
    bool done = wait_or_stop(cv_, lock, deadline, loaded, stop_, url);
    // The wait also ends when the page closes, so this is checked before the result is taken to
    // mean that the document loaded.
    if (closed_) throw BrowserClosed("The browser closed while loading " + url + ".");
    if (!done)
        throw BrowserTimeout("Navigation to " + url + " did not reach " +
                             (until == WaitUntil::NetworkIdle ? std::string("network idle") : "DOM content loaded") +
                             " within " + _ms(timeout) + ".");
    // evaluate locks the same mutex through closed(), so holding it here would deadlock.
    lock.unlock();
    // An answer with an error status still loads its document; only the page's own
    // record of the navigation tells the status.
    try {
        // With 100 ms left the script still gets a full second, so a page that loaded just in time
        // does not fail on this last question.
        json status = evaluate(DOCUMENT_STATUS_JS, std::max(_left(deadline), 1000ms));
        return status.is_number_integer() ? status.get<int>() : 0;
    } catch (const BrowserCommandError&) {
        return 0;  // the document is already being replaced (a redirect by script)
    }
}

void Page::wait(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // Closing is the awaited condition here: true means the page went away, and false means the
    // pause ran its full length.
    if (wait_or_stop(
            cv_, lock, Clock::now() + duration, [&] { return closed_; }, stop_, "a pause"))
        throw BrowserClosed("The browser closed during a wait.");
}

// Waits for a promise to settle and returns the result as JSON. A script that returns undefined
// gives null.
json Page::evaluate(const std::string& script, std::chrono::milliseconds timeout) {
    json got = _call("Runtime.evaluate",
                     {{"expression", script}, {"awaitPromise", true}, {"returnByValue", true}}, timeout);
    // A script that throws still gets a normal reply, so the exception has to be looked for. It
    // becomes a BrowserCommandError, which the polling methods take as a reason to try again.
    if (got.contains("exceptionDetails")) {
        const json& details = got["exceptionDetails"];
        std::string text = details.value("text", std::string("script failed"));
        if (details.contains("exception") && details["exception"].contains("description") &&
            details["exception"]["description"].is_string())
            text = details["exception"]["description"].get<std::string>();
        throw BrowserCommandError("Script failed: " + text);
    }
    if (!got.contains("result")) return nullptr;
    const json& result = got["result"];
    return result.contains("value") ? result["value"] : json(nullptr);
}

// Network events are switched on with the first listener; responses from before that are not
// reported.
void Page::on_response(ResponseFilter filter, ResponseCallback callback) {
    bool enable;
    {
        std::lock_guard lock(mutex_);
        listeners_.emplace_back(std::move(filter), std::move(callback));
        // Read and set under one lock, so of two threads adding listeners only one sends the
        // command. The command itself goes out after the lock is released, since _call takes the
        // mutex too.
        enable = !network_enabled_;
        network_enabled_ = true;
    }
    if (enable) _call("Network.enable", json::object(), 10s);
}

// The text must come trimmed and with single spaces: the script collapses the page's text before
// comparing, but not this argument.
json Page::_probe_text(const std::string& text, bool scroll, std::chrono::milliseconds timeout) {
    // dump() writes the text as a quoted and escaped literal, so a quote or backslash in it stays
    // part of the text.
    json probe = evaluate(std::string(PROBE_TEXT_JS) + "(" + json(text).dump() + ", " + (scroll ? "true" : "false") + ")",
                          std::max(timeout, 1ms));
    return probe.is_object() ? probe : json{{"found", false}, {"visible", false}};
}

// Looks before it checks the deadline, so even a zero timeout gets one probe.
void Page::wait_for_text_visible(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        try {
            // The extra second lets a probe begun near the deadline finish.
            if (_probe_text(text, false, _left(deadline) + 1000ms).value("visible", false)) return;
        } catch (const BrowserCommandError&) {
            // The page is between documents; look again.
        }
        if (Clock::now() >= deadline)
            throw BrowserTimeout("No visible element with the text \"" + text + "\" within " + _ms(timeout) + ".");
        // With 30 ms left the pause is 31 ms, which just passes the deadline; the loop then probes
        // one last time before it gives up. The pause also notices a closed page.
        wait(std::min<std::chrono::milliseconds>(100ms, _left(deadline) + 1ms));
    }
}

// Polls like wait_for_text_visible, then sends mouse input at the centre of the element instead of
// calling its click method.
void Page::click_text(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    json probe;
    while (true) {
        try {
            // Scrolls the element to the middle first, because mouse events take coordinates
            // within the viewport, and a point outside it would hit nothing.
            probe = _probe_text(text, true, _left(deadline) + 1000ms);
            if (probe.value("visible", false)) break;
        } catch (const BrowserCommandError&) {
        }
        if (Clock::now() >= deadline)
            throw BrowserTimeout("Could not click \"" + text + "\" within " + _ms(timeout) + ".");
        wait(std::min<std::chrono::milliseconds>(100ms, _left(deadline) + 1ms));
    }
    const double x = probe.value("x", 0.0), y = probe.value("y", 0.0);
    // Worked out once; each of the three commands below may take this long, and at least a second.
    auto step = std::max(_left(deadline), 1000ms);
    // The move comes first so the page sees the pointer over the element before the press; press
    // and release at the same point then make the click.
    _call("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}}, step);
    // "button" names the one that changed, "buttons" the set held down: 1 while the left one is
    // pressed, 0 after its release.
    _call("Input.dispatchMouseEvent",
          {{"type", "mousePressed"}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}}, step);
    _call("Input.dispatchMouseEvent",
          {{"type", "mouseReleased"}, {"x", x}, {"y", y}, {"button", "left"}, {"buttons", 0}, {"clickCount", 1}}, step);
}

// ---- Browser ------------------------------------------------------------------------

std::vector<std::string> launch_arguments(const LaunchOptions& options, bool running_as_root) {
    std::vector<std::string> args = {
        "--user-data-dir=" + options.user_data_dir.string(),
        "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
        // Quiet: no update checks, sync, first-run pages or default-browser prompts.
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-first-run",
        "--no-default-browser-check",
    };
    if (options.headless) {
        args.push_back("--headless");
        args.push_back("--disable-gpu");
        args.push_back("--hide-scrollbars");
        args.push_back("--mute-audio");
    }
    // The sandbox cannot start as root; anywhere else it stays on.
    if (running_as_root) args.push_back("--no-sandbox");
    // The blank tab opened here is the one new_page takes over as its first page.
    args.push_back("about:blank");
    return args;
}

Browser::Browser(std::unique_ptr<CdpConnection> conn, std::string executable, LaunchOptions options)
    : conn_(std::move(conn)), executable_(std::move(executable)), options_(std::move(options)) {
    // The handler captures this, so the object must stay at its address while the connection can
    // deliver events; launch hands it out by pointer.
    conn_->set_event_handler([this](const std::string& method, const json& params, const std::string& session_id) {
        _on_event(method, params, session_id);
    });
}

// Tries the candidates in order and returns the first that answers. If none does, the error lists
// each executable with its reason.
std::unique_ptr<Browser> Browser::launch(const LaunchOptions& options) {
    std::error_code ec;
    std::filesystem::create_directories(options.user_data_dir, ec);
    if (ec)
        throw BrowserError("cannot create the browser profile folder " + options.user_data_dir.string() + ": " +
                           ec.message());
    const auto args = launch_arguments(options, ::geteuid() == 0);
    std::string failures;
    for (const auto& exe : browser_candidates(options.executable)) {
        std::unique_ptr<CdpConnection> conn;
        try {
            conn = std::make_unique<CdpConnection>(exe, args);
            // A started process is not enough; the reply shows that the browser speaks the
            // protocol. The call is bounded by the start timeout.
            conn->call("Browser.getVersion", json::object(), "", options.start_timeout, options.stop);
            return std::unique_ptr<Browser>(new Browser(std::move(conn), exe, options));
        } catch (const BrowserStopped&) {
            throw;  // no other candidate is wanted either
        } catch (const BrowserError& e) {
            std::string why = e.what();
            // Empty when the connection could not even be made, in which case there is no process
            // to stop and no output to quote.
            if (conn) {
                // The next candidate gets the same arguments, and so the same profile folder; this
                // one is shut down before that.
                conn->shutdown(2s);
                std::string tail = conn->stderr_tail();
                while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
                // Only the last line of the error output is quoted: "a\nb\n" adds "(b)".
                auto nl = tail.rfind('\n');
                if (!tail.empty()) why += " (" + (nl == std::string::npos ? tail : tail.substr(nl + 1)) + ")";
            }
            failures += (failures.empty() ? "" : "; ") + exe + ": " + why;
        }
    }
    throw BrowserError("The browser could not be started: " + failures);
}

Browser::~Browser() { close(); }

void Browser::close() { conn_->shutdown(); }

bool Browser::closed() const { return conn_->closed(); }

pid_t Browser::pid() const { return conn_->pid(); }

// Chooses the pages under the lock and calls them after releasing it, because a page may fetch a
// response body while handling an event. The pointers stay valid when new_page adds to the list,
// since each page is held by its own unique_ptr.
void Browser::_on_event(const std::string& method, const json& params, const std::string& session_id) {
    std::vector<Page*> targets;
    {
        std::lock_guard lock(pages_mutex_);
        for (auto& p : pages_) {
            // The end of the connection concerns every page, whatever its session.
            if (method == CdpConnection::CLOSED_EVENT) {
                targets.push_back(p.get());
            } else if (method == "Target.detachedFromTarget" || method == "Target.targetDestroyed") {
                // These events name the lost page in their parameters, so they are matched by
                // those ids and not by the session they arrived on.
                if (params.value("sessionId", std::string()) == p->session_id_ ||
                    params.value("targetId", std::string()) == p->target_id_)
                    targets.push_back(p.get());
            } else if (!session_id.empty() && session_id == p->session_id_) {
                targets.push_back(p.get());
            }
        }
    }
    for (Page* p : targets) {
        if (method == CdpConnection::CLOSED_EVENT || method.rfind("Target.", 0) == 0)
            p->_mark_closed();
        else
            p->_on_event(method, params);
    }
}

// Finds or creates a tab, attaches to it, registers the page and then switches on its events. The
// browser owns the page, so the reference must not outlive it.
Page& Browser::new_page() {
    if (conn_->closed()) throw BrowserClosed("The browser is closed.");
    std::string target_id;
    {
        // The browser's own first tab serves as the first page, so a visible window
        // shows one tab, not a blank one beside ours.
        json targets = conn_->call("Target.getTargets", json::object(), "", 10s);
        std::lock_guard lock(pages_mutex_);
        // Tabs already given to a page are skipped, so two pages do not share one.
        for (const auto& t : targets.value("targetInfos", json::array()))
            if (t.value("type", std::string()) == "page" && !used_targets_.count(t.value("targetId", std::string()))) {
                target_id = t.value("targetId", std::string());
                break;
            }
    }
    if (target_id.empty())
        target_id = conn_->call("Target.createTarget", {{"url", "about:blank"}}, "", 10s).value("targetId", std::string());
    // With flatten, messages of the session travel over the same connection marked with its id,
    // which the routing in _on_event relies on.
    json attached = conn_->call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}}, "", 10s);
    const std::string session = attached.value("sessionId", std::string());
    Page* page;
    {
        std::lock_guard lock(pages_mutex_);
        used_targets_.insert(target_id);
        // Registered before the commands below switch events on, so that the first of them already
        // find their page.
        pages_.push_back(std::unique_ptr<Page>(new Page(*conn_, options_.stop, target_id, session)));
        page = pages_.back().get();
    }
    conn_->call("Page.enable", json::object(), session, 10s);
    // Without this no lifecycle events arrive, and goto_url would wait until its deadline.
    conn_->call("Page.setLifecycleEventsEnabled", {{"enabled", true}}, session, 10s);
    json tree = conn_->call("Page.getFrameTree", json::object(), session, 10s);
    {
        // The page is already receiving events, and its handler reads main_frame_ under this
        // mutex.
        std::lock_guard lock(page->mutex_);
        page->main_frame_ = tree["frameTree"]["frame"].value("id", target_id);
    }
    // Sets the viewport to the requested size. A scale factor of 0 leaves the device's own in
    // force.
    conn_->call("Emulation.setDeviceMetricsOverride",
                {{"width", options_.width}, {"height", options_.height}, {"deviceScaleFactor", 0}, {"mobile", false}},
                session, 10s);
    return *page;
}

}  // namespace drillwise::platform::browser
