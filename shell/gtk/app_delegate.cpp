#include "gtk/app_delegate.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/http_client.h"
#include "core/main_window.h"
#include "core/url.h"
#include "core/zoom.h"
#include "gtk/main_loop.h"
#include "gtk/web_bridge.h"

namespace drillwise::shell::gtk {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path _home(const core::Environment& env) {
    if (auto home = core::lookup(env, "HOME"); home && !home->empty()) return *home;
    return g_get_home_dir();
}

// The server binary lies beside the window's own binary (build tree and installation).
fs::path _server_beside_me() {
    std::error_code ec;
    fs::path me = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return me.parent_path() / "drillwise-server";
}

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

GdkRGBA _rgba(core::Rgb c) { return GdkRGBA{c.red / 255.0, c.green / 255.0, c.blue / 255.0, 1.0}; }

// The window's colour until the page paints.
void _paint_background(GtkWidget* window, core::Rgb c) {
    GtkCssProvider* css = gtk_css_provider_new();
    gchar* rule = g_strdup_printf("window.drillwise-main { background-color: rgb(%d, %d, %d); }", c.red, c.green, c.blue);
    gtk_css_provider_load_from_data(css, rule, -1, nullptr);
    g_free(rule);
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "drillwise-main");
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void _on_title(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    gtk_window_set_title(GTK_WINDOW(window), core::windowTitle(title ? title : "").c_str());
}

void _on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED) g_debug("page loaded %s", webkit_web_view_get_uri(view));
}

}  // namespace

AppDelegate::AppDelegate(GtkApplication* app, core::Environment env)
    : app_(app),
      env_(env),
      locations_(core::xdgLocations(env, _home(env))),
      backend_(core::BackendSetup{_server_beside_me(), locations_.dataDir, locations_.logFile, std::move(env),
                                  mainQueue(), {}}),
      self_(std::make_shared<AppDelegate*>(this)) {}

AppDelegate::~AppDelegate() { self_.reset(); }

void AppDelegate::activate() {
    if (launched_) {
        if (window_) gtk_window_present(GTK_WINDOW(window_));
        return;
    }
    launched_ = true;
    _buildWindow();
    std::weak_ptr<AppDelegate*> weak = self_;
    backend_.setOnUnexpectedExit([weak](const std::string& report) {
        if (auto self = weak.lock()) (*self)->presentFatal(core::BACKEND_STOPPED_TITLE, report);
    });
    _startBackend();
}

void AppDelegate::_buildWindow() {
    window_ = gtk_application_window_new(app_);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, "Drillwise");
    gtk_window_set_default_size(window, core::WINDOW_WIDTH, core::WINDOW_HEIGHT);
    GdkGeometry hints{};
    hints.min_width = core::WINDOW_MIN_WIDTH;
    hints.min_height = core::WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_icon_name(window, "drillwise");
    core::Rgb colour = core::windowBackground(_prefers_dark());
    _paint_background(window_, colour);
    GdkRGBA background = _rgba(colour);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    _buildMenu(box);

    webView_ = createWebView(this, locations_);
    webkit_web_view_set_background_color(webView_, &background);
    g_signal_connect(webView_, "notify::title", G_CALLBACK(_on_title), window_);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(_on_load_changed), nullptr);

    // The page fills the window under the menu bar; the spinner floats over it until the
    // backend is ready. The drag strip is the top band of the web view (web_bridge.cpp).
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(webView_));
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 32, 32);
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), spinner_);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), spinner_, TRUE);
    gtk_box_pack_start(GTK_BOX(box), overlay, TRUE, TRUE, 0);
    gtk_spinner_start(GTK_SPINNER(spinner_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer app) -> gboolean {
                         g_application_quit(G_APPLICATION(app));  // closing the window quits
                         return TRUE;
                     }),
                     app_);
    g_signal_connect(window_, "notify::is-active", G_CALLBACK(+[](GtkWindow* w, GParamSpec*, gpointer self) {
                         if (gtk_window_is_active(w)) static_cast<AppDelegate*>(self)->_becameActive();
                     }),
                     this);

    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
    // Without a window manager nobody gives the window the keyboard; present() asks
    // for it directly then, so the accelerators (Ctrl+Q) work at once.
    gtk_window_present(window);
}

void AppDelegate::_startBackend() {
    std::weak_ptr<AppDelegate*> weak = self_;
    backend_.start([weak](const core::StartResult& result) {
        if (auto self = weak.lock()) (*self)->_backendStarted(result);
    });
}

void AppDelegate::_backendStarted(const core::StartResult& result) {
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
    if (account_.pollWhenReady()) _pollDrillwiseAccountAuthorization(true);
}

void AppDelegate::applicationWillTerminate() {
    backend_.setExpectedExit(true);
    backend_.terminateProcess();
}

void AppDelegate::_load(const std::string& url) {
    if (!webView_) return;
    g_debug("load %s", url.c_str());
    webkit_web_view_load_uri(webView_, url.c_str());
}

void AppDelegate::perform(core::MenuAction action, std::string_view path) {
    using A = core::MenuAction;
    if (!validate(action)) return;
    GtkWindow* window = GTK_WINDOW(window_);
    switch (action) {
        case A::navigate: {
            auto base = core::parseUrl(backend_.baseURL().value_or(""));
            if (!base) return;
            if (auto target = core::resolveReference(*base, path)) _load(target->toString());
            return;
        }
        case A::reloadPage: webkit_web_view_reload(webView_); return;
        case A::goBack: webkit_web_view_go_back(webView_); return;
        case A::goForward: webkit_web_view_go_forward(webView_); return;
        case A::actualSize: _setZoom(core::ACTUAL_PAGE_ZOOM); return;
        case A::zoomIn: _setZoom(core::zoomedIn(webkit_web_view_get_zoom_level(webView_))); return;
        case A::zoomOut: _setZoom(core::zoomedOut(webkit_web_view_get_zoom_level(webView_))); return;
        case A::toggleTheme:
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
        case A::about:
            gtk_show_about_dialog(window, "program-name", "Drillwise", "logo-icon-name", "drillwise", "comments",
                                  "A study coach for coding-interview practice.", nullptr);
            return;
        case A::quit: g_application_quit(G_APPLICATION(app_)); return;
        case A::separator: return;
    }
}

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
    g_debug("page zoom %.17g", webkit_web_view_get_zoom_level(webView_));
}

void AppDelegate::openURLs(const std::vector<std::string>& urls) {
    activate();
    if (!account_.acceptLinks(urls)) return;
    g_debug("account return link received");
    if (window_) gtk_window_present(GTK_WINDOW(window_));
    if (backend_.baseURL()) _pollDrillwiseAccountAuthorization(true);
}

void AppDelegate::_becameActive() {
    const char* uri = webView_ ? webkit_web_view_get_uri(webView_) : nullptr;
    if (account_.checkOnActivation(uri && *uri)) _pollDrillwiseAccountAuthorization(false);
}

void AppDelegate::_pollDrillwiseAccountAuthorization(bool retryUntilComplete) {
    if (!account_.poll(retryUntilComplete, backend_.baseURL().has_value())) return;
    std::string url = core::accountPollURL(*backend_.baseURL());
    g_debug("account poll %s (%d attempts left)", url.c_str(), account_.attempts());
    std::weak_ptr<AppDelegate*> weak = self_;
    core::httpSendAsync({"POST", url, std::chrono::milliseconds(core::ACCOUNT_POLL_TIMEOUT_MS)}, mainQueue(),
                        [weak](core::HttpAnswer answer) {
                            if (auto self = weak.lock()) (*self)->_accountPollAnswered(answer.body, answer.status);
                        });
}

void AppDelegate::_accountPollAnswered(const std::string& body, long status) {
    bool connected = core::pollAnswerSaysConnected(body);
    g_debug("account poll answered %ld: %s", status, connected ? "connected" : "not yet");
    switch (account_.answer(connected)) {
        case core::AccountReturn::Next::showOnboarding:
            _loadAccountConnectedOnboarding();
            return;
        case core::AccountReturn::Next::pollAgainLater: {
            std::weak_ptr<AppDelegate*> weak = self_;
            runAfter(core::ACCOUNT_POLL_DELAY_MS, [weak] {
                if (auto self = weak.lock()) (*self)->_pollDrillwiseAccountAuthorization(false);
            });
            return;
        }
        case core::AccountReturn::Next::stop:
            return;
    }
}

void AppDelegate::_loadAccountConnectedOnboarding() {
    if (!backend_.baseURL()) return;
    _load(core::accountConnectedOnboardingURL(*backend_.baseURL()));
}

}  // namespace drillwise::shell::gtk
