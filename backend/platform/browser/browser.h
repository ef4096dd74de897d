// Driving a Chrome-family browser the way a person would use it: a persistent profile
// directory (cookies and site storage survive between runs), headless or in a visible
// window, pages that navigate and wait for their content, timed waits, scripts evaluated
// in the page with their JSON value returned, the bodies of the responses the page
// received, and clicks on an element found by its text. The layer knows nothing of any
// particular site.
//
// Every wait is bounded and raises BrowserTimeout when its bound passes; a browser that
// crashes or is closed makes the waiting operation raise BrowserClosed (errors.h); the
// launch's stop check ends any wait of its pages early with BrowserStopped. The browser
// is always ended through the protocol first and the child is always reaped.
//
// Thread safety: one thread drives a Browser and its pages. Response callbacks run on
// the layer's event thread, while that thread is in any call or wait.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/browser/errors.h"
#include "platform/browser/stop_check.h"

namespace drillwise::platform::browser {

class CdpConnection;

struct LaunchOptions {
    // A browser executable to use (DRILLWISE_BROWSER); unset: discovered (executable.h).
    std::optional<std::string> executable;
    // The persistent profile; created with its parents when missing.
    std::filesystem::path user_data_dir;
    bool headless = true;
    int width = 1280;
    int height = 900;
    // How long the browser may take to answer its first command.
    std::chrono::milliseconds start_timeout{30'000};
    // Asked by the start and by every wait of the browser's pages (unset: never stop).
    StopCheck stop;
};

// What a navigation waits for after the response arrived.
enum class WaitUntil {
    DomContentLoaded,  // the document is parsed
    NetworkIdle,       // no network connection for 500 ms after the load
};

// One tab. Owned by its Browser; valid until the Browser is destroyed.
class Page {
  public:
    // Called with the URL and the body text of each finished response whose URL the
    // filter accepts.
    using ResponseFilter = std::function<bool(const std::string& url)>;
    using ResponseCallback = std::function<void(const std::string& url, const std::string& body)>;

    // Loads `url`, waits for `until` and returns the document's HTTP status (0 when the
    // browser does not tell, as for a same-document navigation). Raises NavigationFailed
    // when the browser reports the navigation failed (an unreachable host, a refused
    // connection), BrowserTimeout after `timeout`, BrowserClosed when the browser goes away.
    int goto_url(const std::string& url, WaitUntil until, std::chrono::milliseconds timeout);

    // Waits `duration`; raises BrowserClosed at once when the browser or page goes away.
    void wait(std::chrono::milliseconds duration);

    // Evaluates `script` (an expression; a promise is awaited) in the page and returns
    // its value as JSON (null for undefined). Raises BrowserCommandError when it throws.
    nlohmann::ordered_json evaluate(const std::string& script, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Calls `callback` for every later response that `filter` accepts (the body as the
    // page received it, decoded). Starts the network domain on first use.
    void on_response(ResponseFilter filter, ResponseCallback callback);

    // Waits until the first element whose text is exactly `text` (blanks collapsed and
    // trimmed; the innermost such element) is visible. Raises BrowserTimeout.
    void wait_for_text_visible(const std::string& text, std::chrono::milliseconds timeout);
    // Scrolls that element into view and clicks its centre with the mouse. Raises
    // BrowserTimeout when it is not found visible within `timeout`.
    void click_text(const std::string& text, std::chrono::milliseconds timeout);

    // True once the page or its browser is gone.
    bool closed() const;

  private:
    friend class Browser;
    Page(CdpConnection& conn, const StopCheck& stop, std::string target_id, std::string session_id);
    void _on_event(const std::string& method, const nlohmann::ordered_json& params);
    void _mark_closed();
    nlohmann::ordered_json _call(const std::string& method, const nlohmann::ordered_json& params, std::chrono::milliseconds timeout);
    // The element probe: {found, visible, x, y}; scrolls it into view when `scroll`.
    nlohmann::ordered_json _probe_text(const std::string& text, bool scroll, std::chrono::milliseconds timeout);

    CdpConnection& conn_;
    const StopCheck& stop_;  // the launch's, owned by the Browser
    std::string target_id_;
    std::string session_id_;
    std::string main_frame_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    std::set<std::pair<std::string, std::string>> lifecycle_;  // (loaderId, event name)
    bool network_enabled_ = false;
    std::vector<std::pair<ResponseFilter, ResponseCallback>> listeners_;
    std::map<std::string, std::string> tracked_;  // requestId -> URL, awaiting their bodies
};

class Browser {
  public:
    // Starts the browser on the profile: tries each candidate executable in order
    // (DRILLWISE_BROWSER alone when set; else Google Chrome, then Chromium) until one
    // answers. Raises BrowserNotFound when none is installed, BrowserError with the
    // browser's own last words when none starts.
    static std::unique_ptr<Browser> launch(const LaunchOptions& options);

    // close().
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // A page with the launch's viewport: the browser's first tab the first time, a new
    // tab after that. Raises BrowserClosed when the browser is gone.
    Page& new_page();

    // Closes the browser through the protocol, waits for it to exit (signals only if it
    // will not) and reaps it. Idempotent; never raises.
    void close();
    bool closed() const;
    pid_t pid() const;
    // The executable that is running.
    const std::string& executable() const { return executable_; }

  private:
    Browser(std::unique_ptr<CdpConnection> conn, std::string executable, LaunchOptions options);
    void _on_event(const std::string& method, const nlohmann::ordered_json& params, const std::string& session_id);

    std::unique_ptr<CdpConnection> conn_;
    std::string executable_;
    LaunchOptions options_;
    std::mutex pages_mutex_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::set<std::string> used_targets_;
};

// The command-line flags of a launch (besides the pipe): profile, window size, headless,
// quiet networking, and --no-sandbox only when running as root.
std::vector<std::string> launch_arguments(const LaunchOptions& options, bool running_as_root);

}  // namespace drillwise::platform::browser
