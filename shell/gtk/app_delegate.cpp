/*
 * Builds the window around a web view, starts the local backend and joins the two: a spinner shows
 * until the start result arrives, then the view loads the backend's address. startBackend may run
 * before activate; a result that comes that early waits in earlyStart_ until the window stands.
 * Delayed callbacks that need the delegate hold self_ weakly and do nothing once it is gone.
 * loadGeneration_ tells page loads apart, so an old time-out cannot hit a newer page. windowState_
 * follows the window and the page's look while running and is written to disk in
 * applicationWillTerminate.
 */
#include "gtk/app_delegate.h"

#include <gdk/gdkx.h>
#include <glib-unix.h>

#include <filesystem>
#include <utility>

#include "core/http_client.h"
#include "core/main_window.h"
#include "core/page_state.h"
#include "core/url.h"
#include "core/zoom.h"
#include "gtk/main_loop.h"
#include "gtk/web_bridge.h"

namespace drillwise::shell::gtk {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The server binary lies beside the window's own binary (build tree and installation).
fs::path _server_beside_me() {
    // The link is resolved to the real executable, so the working directory and the way the shell
    // was started do not matter: /opt/x/drillwise gives /opt/x/drillwise-server. An unreadable
    // link gives an empty path. Whether the server exists is not checked here.
    std::error_code ec;
    fs::path me = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return me.parent_path() / "drillwise-server";
}

// Dark counts when either the explicit setting is on or the theme's name ends in "-dark", compared
// in lower case: "Adwaita-Dark" becomes "adwaita-dark" and matches. Both strings belong to the
// caller, and g_free accepts null, so a missing theme name needs no branch of its own.
bool _prefers_dark() {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    gchar* lower = theme ? g_ascii_strdown(theme, -1) : nullptr;
    bool dark = prefer_dark || (lower && g_str_has_suffix(lower, "-dark"));
    g_free(lower);
    g_free(theme);
    return dark;
}

// GdkRGBA takes channels from 0 to 1, so 51 becomes 0.2 and 255 becomes 1.0. Alpha is fixed at
// 1.0, an opaque colour.
GdkRGBA _rgba(core::Rgb c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0}; }

// The window's colour until the page paints, for the look `dark`. One provider, whose rule is replaced when the look changes.
void _paint_background(bool dark) {
    static GtkCssProvider* css = nullptr;
    if (!css) {
        css = gtk_css_provider_new();
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    core::Rgb c = core::windowBackground(dark);
    // The class limits the rule to the main window, which gets it in _buildWindow; the fatal alert
    // keeps the theme's colour.
    gchar* rule = g_strdup_printf("window.drillwise-main { background-color: rgb(%d, %d, %d); }", c.red, c.green, c.blue);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    g_free(rule);
}

void _on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
    // The title is null while the page has none; the empty string stands in because a std::string
    // cannot be built from null.
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), core::windowTitle(title ? title : "").c_str());
}

// Positions are the system's to give only on X11; elsewhere the window is placed for it.
bool _positions_known() { return GDK_IS_X11_DISPLAY(gdk_display_get_default()); }

}  // namespace

// Members are initialised in their declared order, which this list relies on: env_ copies `env`
// before backend_ moves it away, and backend_ reads the data folder and log file from locations_,
// already filled by then.
AppDelegate::AppDelegate(GtkApplication* app, core::Environment env, core::DesktopLocations locations,
                         core::InstanceClaim claim)
    : app_(app),
      env_(env),
      locations_(std::move(locations)),
      claim_(std::move(claim)),
      backend_(core::BackendSetup{_server_beside_me(), locations_.dataDir, locations_.logFile, std::move(env),
                                  mainQueue(), {}}),
      self_(std::make_shared<AppDelegate*>(this)) {
    // Watches the hand-off socket on the main loop. claim_ is tested, not `claim`, whose content
    // has been moved out.
    if (claim_.listener) {
        handoffSource_ = g_unix_fd_add(
            claim_.listener->fd(), G_IO_IN,
            +[](gint, GIOCondition, gpointer data) -> gboolean {
                auto* self = static_cast<AppDelegate*>(data);
                // An empty optional means that no hand-over was received and is ignored. A
                // hand-over with zero links is a plain second start, which only brings the window
                // forward.
                if (auto links = self->claim_.listener->accept()) {
                    g_debug("a later start handed over %zu link(s)", links->size());
                    if (links->empty()) self->activate();
                    else self->openURLs(*links);
                }
                // Keeps the watch alive, so that further starts can hand over their links too.
                return G_SOURCE_CONTINUE;
            },
            this);
    }
}

// The socket watch holds a raw pointer to this object, so it has to be removed here. Dropping
// self_ makes the weak pointers in pending timers and requests fail to lock.
AppDelegate::~AppDelegate() {
    if (handoffSource_) g_source_remove(handoffSource_);
    self_.reset();
}

void AppDelegate::startBackend() {
    // main calls this before the toolkit runs and activate calls it again; the flag turns the
    // second call into nothing.
    if (backendStarted_) return;
    backendStarted_ = true;
    std::weak_ptr<AppDelegate*> weak = self_;
    // Set before start, so that an exit soon after the launch already finds its handler.
    backend_.setOnUnexpectedExit([weak](const std::string& report) {
        if (auto self = weak.lock()) (*self)->presentFatal(core::BACKEND_STOPPED_TITLE, report);
    });
    backend_.start([weak](const core::StartResult& result) {
        if (auto self = weak.lock()) (*self)->_backendStarted(result);
    });
}

void AppDelegate::activate() {
    if (launched_) {
        if (window_) gtk_window_present(GTK_WINDOW(window_));
        return;
    }
    // Set before the work below, so a nested or later activation takes the branch above and no
    // second window is built.
    launched_ = true;
    startBackend();
    _buildWindow();
    // Replays a result that came before the window. It has to follow _buildWindow, whose
    // gtk_widget_show_all would otherwise show the spinner again after it was hidden. The exchange
    // empties earlyStart_, so the result is used once.
    if (earlyStart_) _backendStarted(*std::exchange(earlyStart_, std::nullopt));
}

void AppDelegate::_buildWindow() {
    window_ = gtk_application_window_new(app_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, "Drillwise");
    gtk_style_context_add_class(gtk_widget_get_style_context(window_), "drillwise-main");
    // Stays all zero when the display names no primary monitor; the restored state is then worked
    // out from a size of 0 by 0 and the position offset is 0.
    GdkRectangle screen{};
    if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default()))
        gdk_monitor_get_workarea(monitor, &screen);
    windowState_ = core::restoredWindowState(core::loadWindowState(locations_.windowStateFile), screen.width,
                                             screen.height);
    gtk_window_set_default_size(window, windowState_.width, windowState_.height);
    GdkGeometry hints{};
    hints.min_width = core::WINDOW_MIN_WIDTH;
    hints.min_height = core::WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // Saved positions are relative to the work area, not the screen. With a work area starting at
    // (0, 27), a saved (100, 50) moves the window to (100, 77); _rememberWindow subtracts the same
    // origin again.
    if (windowState_.position && _positions_known())
        gtk_window_move(window, screen.x + windowState_.position->first, screen.y + windowState_.position->second);
    else
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (windowState_.maximized) gtk_window_maximize(window);
    gtk_window_set_icon_name(window, "drillwise");
    // A look kept from the last run wins over the desktop's preference. This call also fills
    // dark_, which is dereferenced below for the web view's background.
    _followLook(windowState_.dark.value_or(_prefers_dark()));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    _buildMenu(box);

    webView_ = createWebView(this, locations_);
    // Gives the view the same colour as the window behind it, so the two do not differ before a
    // page paints.
    GdkRGBA background = _rgba(core::windowBackground(*dark_));
    webkit_web_view_set_background_color(webView_, &background);
    g_signal_connect(webView_, "notify::title", G_CALLBACK(_on_title), window_);
    if (!backend_.isReady()) {
        // WebKit starts its web content and network processes only for a first page; an
        // empty page and a name look-up start them now, while the backend gets ready,
        // instead of after it.
        webkit_web_view_load_uri(webView_, "about:blank");
        webkit_web_context_prefetch_dns(webkit_web_view_get_context(webView_), "127.0.0.1");
    }

    // The page fills the window under the menu bar; the spinner floats over it while the
    // backend starts. It goes when the backend's first page is asked for: any drawing in
    // the window while WebKit prepares its first page (even a spinner's few pixels)
    // holds that page back from the screen for seconds. The drag strip is the top band
    // of the web view (web_bridge.cpp).
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(webView_));
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 32, 32);
    gtk_spinner_start(GTK_SPINNER(spinner_));
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), spinner_);
    // Lets clicks on the spinner's area reach the web view under it.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), spinner_, TRUE);
    gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);

    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer app) -> gboolean {
                         g_application_quit(G_APPLICATION(app));  // closing the window quits
                         // TRUE stops GTK's default handler, which would destroy the window at
                         // once. window_ thus stays valid for the rest of the shutdown, where
                         // applicationWillTerminate tests it before saving.
                         return TRUE;
                     }),
                     app_);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer self) {
                         // The property changes on losing focus as well; only gaining it counts as
                         // the user's return.
                         if (gtk_window_is_active(w)) static_cast<AppDelegate*>(self)->_becameActive();
                     }),
                     this);
    // The size and place to keep are the last ones the window had while not maximized.
    g_signal_connect(window_, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<AppDelegate*>(self)->_rememberWindow();
                         // FALSE lets GTK go on with its own handling of the resize or move.
                         return FALSE;
                     }),
                     this);

    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
    // Without a window manager nobody gives the window the keyboard; present() asks
    // for it directly then, so the accelerators (Ctrl+Q) work at once.
    gtk_window_present(window);
}

void AppDelegate::_rememberWindow() {
    if (!window_) return;
    GtkWindow* window = GTK_WINDOW(window_);
    windowState_.maximized = gtk_window_is_maximized(window);
    // Leaves before size and position are read, so a maximized window changes only the flag. A
    // window of 1200 by 800 that is maximized and then closed is saved as 1200 by 800 and
    // maximized, and unmaximizing it in the next run has a sensible size to return to.
    if (windowState_.maximized) return;
    gtk_window_get_size(window, &windowState_.width, &windowState_.height);
    if (_positions_known()) {
        int x = 0, y = 0;
        gtk_window_get_position(window, &x, &y);
        GdkRectangle screen{};
        if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default()))
            gdk_monitor_get_workarea(monitor, &screen);
        windowState_.position = std::make_pair(x - screen.x, y - screen.y);
    }
}

void AppDelegate::_followLook(bool dark) {
    // An empty dark_ equals neither true nor false, so the first call always goes through. Later
    // calls with the same look, such as repeated page reports, end here.
    if (dark_ == dark) return;
    dark_ = dark;
    // Recorded for saving, so the next start opens in this look before any page has reported one.
    windowState_.dark = dark;
    // The toolkit's own dark variant, so the menu bar and menus match the page. Setting
    // it reloads the whole theme, even to the same value: only a change is made.
    GtkSettings* settings = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (bool(current) != dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    _paint_background(dark);
}

void AppDelegate::_backendStarted(const core::StartResult& result) {
    // window_ is the sign that spinner and web view exist. A failed start is kept in the same way,
    // since its alert needs the running application as well.
    if (!window_) {  // completed inside startBackend, before the toolkit was up
        earlyStart_ = result;
        return;
    }
    if (!result.ok()) {
        std::string detail = result.error->description();
        if (result.error->kind == core::BackendError::Case::missingBinary)
            detail += "\n\nExpected at: " + _server_beside_me().string();
        presentFatal(core::START_FAILED_TITLE, detail);
        return;
    }
    g_debug("backend ready at %s (pid %d)", result.baseURL.c_str(), backend_.process() ? *backend_.process() : 0);
    gtk_spinner_stop(GTK_SPINNER(spinner_));
    gtk_widget_hide(spinner_);
    _load(result.baseURL);
    // A sign-in link may have arrived while the backend was still starting; account_ remembers
    // whether a poll is owed, and it is sent now.
    if (account_.pollWhenReady()) _pollDrillwiseAccountAuthorization(true);
}

void AppDelegate::applicationWillTerminate() {
    // Without a window, windowState_ holds nothing restored or seen, and saving it would overwrite
    // the last run's values.
    if (window_) saveWindowState(locations_.windowStateFile, windowState_);
    // Must precede the termination, so that the exit it causes is not taken for an unexpected one
    // and shown as a fatal error.
    backend_.setExpectedExit(true);
    backend_.terminateProcess();
}

void AppDelegate::_load(const std::string& url) {
    if (!webView_) return;
    g_debug("load %s", url.c_str());
    webkit_web_view_load_uri(webView_, url.c_str());
}

// Each start, commit and finish raises loadGeneration_, and a timer acts only if the number is
// still its own. A load that starts as 1 and commits makes it 2, so the timer holding 1 does
// nothing when it fires. Once a page has committed, no time limit applies to the rest of it.
void AppDelegate::loadChanged(WebKitLoadEvent event) {
    const char* uri = webkit_web_view_get_uri(webView_);
    switch (event) {
        case WEBKIT_LOAD_STARTED: {
            // The page must answer within the time-out, as a request's does elsewhere.
            unsigned generation = ++loadGeneration_;
            std::weak_ptr<AppDelegate*> weak = self_;
            runAfter(core::PAGE_LOAD_TIMEOUT_S * 1000, [weak, generation] {
                if (auto self = weak.lock()) (*self)->_pageLoadTimedOut(generation);
            });
            return;
        }
        case WEBKIT_LOAD_COMMITTED:
            ++loadGeneration_;
            return;
        case WEBKIT_LOAD_FINISHED:
            ++loadGeneration_;
            g_debug("page loaded %s", uri ? uri : "");
            return;
        case WEBKIT_LOAD_REDIRECTED:
            return;
    }
}

void AppDelegate::_pageLoadTimedOut(unsigned generation) {
    if (generation != loadGeneration_ || !webView_) return;
    const char* uri = webkit_web_view_get_uri(webView_);
    // Copied because the string belongs to the web view and may be replaced by the calls below,
    // while the address is still needed for the link and the error page.
    std::string failed = uri ? uri : "";
    g_message("the page %s did not answer within %d seconds", failed.c_str(), core::PAGE_LOAD_TIMEOUT_S);
    webkit_web_view_stop_loading(webView_);
    // The address goes into an HTML attribute, so characters such as & and quotes must be escaped:
    // "?a=1&b=2" becomes "?a=1&amp;b=2".
    gchar* escaped = g_markup_escape_text(failed.c_str(), -1);
    gchar* html = g_strdup_printf(
        "<!doctype html><meta charset=utf-8><title>Drillwise</title>"
        "<body style=\"font: 15px system-ui, sans-serif; margin: 96px auto; max-width: 36em; color: #555\">"
        "<h1 style=\"font-size: 20px\">The page did not load</h1>"
        "<p>Drillwise's backend did not answer within %d seconds.</p>"
        "<p><a href=\"%s\">Try again</a></p>",
        core::PAGE_LOAD_TIMEOUT_S, escaped);
    // Shows the message under the failed address instead of one of its own, which is why the
    // unescaped form is passed here.
    webkit_web_view_load_alternate_html(webView_, html, failed.c_str(), nullptr);
    g_free(html);
    g_free(escaped);
}

void AppDelegate::pageStateReceived(const std::string& json) {
    auto state = core::parsePageState(json);
    const char* uri = webkit_web_view_get_uri(webView_);
    // A report that cannot be parsed is dropped as well, and the current look stays.
    if (!state || !uri || g_str_has_prefix(uri, "about:")) return;  // the empty page of the start
    _followLook(state->dark);
    if (state->painted) g_debug("page painted %s", uri);
}

void AppDelegate::perform(core::MenuAction action, std::string_view path) {
    using A = core::MenuAction;
    // Checked at the moment of use, since the state may have changed after the menu item was last
    // drawn. `path` matters to navigate alone.
    if (!validate(action)) return;
    GtkWindow* window = GTK_WINDOW(window_);
    switch (action) {
        case A::navigate: {
            // Menu paths are relative and the backend's address is known only at run time, so the
            // target is resolved against it. No address, or one that does not parse, means no
            // navigation.
            auto base = core::parseUrl(backend_.baseURL().value_or(""));
            if (!base) return;
            if (auto target = core::resolveReference(*base, path)) _load(target->toString());
            return;
        }
        case A::reloadPage: webkit_web_view_reload(webView_); return;
        case A::goBack: webkit_web_view_go_back(webView_); return;
        case A::goForward: webkit_web_view_go_forward(webView_); return;
        case A::actualSize: _setZoom(core::ACTUAL_PAGE_ZOOM); return;
        // The step starts from the view's present level rather than a stored one, so 1.0 goes to
        // 1.1 and the view remains the single holder of the value.
        case A::zoomIn: _setZoom(core::zoomedIn(webkit_web_view_get_zoom_level(webView_))); return;
        case A::zoomOut: _setZoom(core::zoomedOut(webkit_web_view_get_zoom_level(webView_))); return;
        case A::toggleTheme:
            // Only the page is told. The window's own parts change when the page reports its look
            // through pageStateReceived.
            webkit_web_view_evaluate_javascript(webView_, core::THEME_SCRIPT.data(),
                                                static_cast<gssize>(core::THEME_SCRIPT.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
            return;
        case A::undo: webkit_web_view_execute_editing_command(webView_, WEBKIT_EDITING_COMMAND_UNDO); return;
        case A::redo: webkit_web_view_execute_editing_command(webView_, WEBKIT_EDITING_COMMAND_REDO); return;
        case A::cut: webkit_web_view_execute_editing_command(webView_, WEBKIT_EDITING_COMMAND_CUT); return;
        case A::copy: webkit_web_view_execute_editing_command(webView_, WEBKIT_EDITING_COMMAND_COPY); return;
        case A::paste: webkit_web_view_execute_editing_command(webView_, WEBKIT_EDITING_COMMAND_PASTE); return;
        case A::selectAll: webkit_web_view_execute_editing_command(webView_, WEBKIT_EDITING_COMMAND_SELECT_ALL); return;
        case A::hide:
        case A::minimize: gtk_window_iconify(window); return;
        case A::zoomWindow:
            if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
            else gtk_window_maximize(window);
            return;
        case A::keyboardShortcuts: _showKeyboardShortcuts(); return;
        case A::about:
            gtk_show_about_dialog(window, "program-name", "Drillwise", "version", DRILLWISE_VERSION, "logo-icon-name",
                                  "drillwise", "comments", "A study coach for coding-interview practice.", nullptr);
            return;
        case A::quit: g_application_quit(G_APPLICATION(app_)); return;
        case A::separator: return;
    }
}

// Gathers the facts and leaves the decision to the core. The null tests matter because this can be
// asked before the web view is created.
bool AppDelegate::validate(core::MenuAction action) const {
    core::MenuState state;
    state.hasWebView = webView_ != nullptr;
    state.canGoBack = webView_ && webkit_web_view_can_go_back(webView_);
    state.canGoForward = webView_ && webkit_web_view_can_go_forward(webView_);
    state.hasBaseURL = backend_.baseURL().has_value();
    return core::isMenuItemEnabled(action, state);
}

void AppDelegate::_setZoom(double zoom) {
    webkit_web_view_set_zoom_level(webView_, zoom);
    // Seventeen significant digits print a double exactly enough to show the drift of repeated
    // steps.
    g_debug("page zoom %.17g", webkit_web_view_get_zoom_level(webView_));
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    // Comes first and unconditionally: on a cold start it creates the window, and links that are
    // not a sign-in return still bring the window forward.
    activate();
    if (!account_.acceptLinks(urls)) return;
    g_debug("account return link received");
    if (window_) gtk_window_present(GTK_WINDOW(window_));
    _pollDrillwiseAccountAuthorization(true);
}

void AppDelegate::_becameActive() {
    const char* uri = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    // This check passes false for retryUntilComplete, whereas a return link or a backend that has
    // just become ready passes true.
    if (account_.checkOnActivation(uri && *uri)) _pollDrillwiseAccountAuthorization(false);
    // The user is back: the backend fetches what other devices did meanwhile.
    if (backend_.isReady() && backend_.baseURL())
        core::httpSendAsync({"POST", core::windowFocusedURL(*backend_.baseURL())}, mainQueue(), [](core::HttpAnswer) {});
}

void AppDelegate::_pollDrillwiseAccountAuthorization(bool retryUntilComplete) {
    // account_ is told whether the backend is ready and decides whether a request goes out now.
    if (account_.poll(retryUntilComplete, backend_.isReady())) _sendAccountPoll();
}

void AppDelegate::_sendAccountPoll() {
    // Dereferences the base URL without a test, so callers must come here only after account_ has
    // agreed with the readiness they passed in.
    std::string url = core::accountPollURL(*backend_.baseURL());
    g_debug("account poll %s (%d attempts left)", url.c_str(), account_.attempts());
    std::weak_ptr<AppDelegate*> weak = self_;
    core::httpSendAsync({"POST", url, std::chrono::milliseconds(core::ACCOUNT_POLL_TIMEOUT_MS)}, mainQueue(),
                        [weak](core::HttpAnswer answer) {
                            if (auto self = weak.lock()) (*self)->_accountPollAnswered(answer.body, answer.status);
                        });
}

void AppDelegate::_accountPollAnswered(const std::string& body, long status) {
    // The body alone decides; the status is only logged. A failed request therefore counts as "not
    // yet" unless its body says connected.
    bool connected = core::pollAnswerSaysConnected(body);
    g_debug("account poll answered %ld: %s", status, connected ? "connected" : "not yet");
    switch (account_.answer(connected)) {
        case core::AccountReturn::Next::showOnboarding:
            _loadAccountConnectedOnboarding();
            return;
        case core::AccountReturn::Next::pollAgainLater: {
            std::weak_ptr<AppDelegate*> weak = self_;
            runAfter(core::ACCOUNT_POLL_DELAY_MS, [weak] {
                // Readiness is asked again after the delay, because the backend may have stopped
                // in the meantime.
                if (auto self = weak.lock())
                    if ((*self)->account_.retry((*self)->backend_.isReady())) (*self)->_sendAccountPoll();
            });
            return;
        }
        case core::AccountReturn::Next::stop:
            return;
    }
}

void AppDelegate::_loadAccountConnectedOnboarding() {
    // The answer arrives asynchronously, so the address is tested again before it is used.
    if (!backend_.baseURL()) return;
    _load(core::accountConnectedOnboardingURL(*backend_.baseURL()));
}

}  // namespace drillwise::shell::gtk
