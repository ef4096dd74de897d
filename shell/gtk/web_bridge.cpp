/*
 * Builds the WebKitGTK view and routes its signals to the core's policies and to the delegate.
 * Scripts injected into each page post messages, whose JSON goes to the delegate; a header report
 * is turned into the rectangles the page's controls occupy. A later button press is tested against
 * those rectangles to decide whether it moves the window or goes to the page. Navigations and
 * requests for new windows are put to the core, and the address then loads in the view, goes to
 * the system's handler or is dropped.
 */
#include "gtk/web_bridge.h"

#include <unistd.h>

#include <optional>
#include <string>

#include "core/header_regions.h"
#include "core/main_window.h"
#include "core/navigation_policy.h"
#include "core/page_state.h"
#include "gtk/app_delegate.h"

namespace drillwise::shell::gtk {

namespace {

// A missing action, request or address and an empty address all become nullopt, so the policies
// have a single "no address" case. The returned view points into a string owned by the request, so
// it may be used only while the action is alive.
std::optional<std::string_view> _request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri || !*uri) return std::nullopt;
    return std::string_view(uri);
}

// Applies the new-window policy; the shell never makes a second web view.
void _new_window(WebKitWebView* view, WebKitNavigationAction* action) {
    auto uri = _request_uri(action);
    switch (core::decideNewWindow(uri)) {
        case core::NewWindowPolicy::ignore:
            return;
        case core::NewWindowPolicy::loadInPlace:
            webkit_web_view_load_request(view, webkit_navigation_action_get_request(action));
            return;
        case core::NewWindowPolicy::openExternally:
            // The string_view is copied into a std::string to get a terminated C string. This case
            // needs an address to be present, since `uri` is dereferenced.
            openExternally(std::string(*uri).c_str());
            return;
    }
}

gboolean _on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer) {
    // This test has to come before the cast below, because a response decision is not a navigation
    // decision.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // WebKit's own handling
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        _new_window(view, action);
        // _new_window has already done what the policy asked for, so WebKit is told to drop the
        // request and go no further.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto uri = _request_uri(action);
    if (core::decideNavigation(uri) == core::NavigationPolicy::openExternally) {
        openExternally(std::string(*uri).c_str());
        webkit_policy_decision_ignore(decision);
    } else {
        webkit_policy_decision_use(decision);
    }
    return TRUE;
}

// Returning null tells WebKit that no view was created; the request itself has been dealt with by
// _new_window, in the current view or outside it.
GtkWidget* _on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    _new_window(view, action);
    return nullptr;
}

// The JSC value belongs to the result and is not released here, while the JSON text is a new
// string that must be freed. The text is null for a value that has no JSON form, such as
// undefined; then the delegate is not called, and g_free accepts null.
void _on_header_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer delegate) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* json = jsc_value_to_json(value, 0);
    if (json) static_cast<AppDelegate*>(delegate)->headerReportReceived(json);
    g_free(json);
}

void _on_page_state_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer delegate) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    char* json = jsc_value_to_json(value, 0);
    if (json) static_cast<AppDelegate*>(delegate)->pageStateReceived(json);
    g_free(json);
}

void _on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer delegate) {
    static_cast<AppDelegate*>(delegate)->loadChanged(event);
}

// A script of the shell's, run at document end in the main frame of every page, whose
// messages arrive under `name`.
void _add_script(WebKitUserContentManager* content, std::string_view name, const char* source, GCallback handler,
                 AppDelegate* delegate) {
    std::string signal = "script-message-received::" + std::string(name);
    // The message name is the signal's detail, so each handler gets only its own script's
    // messages. Connecting before registering means no message can arrive while nobody listens.
    g_signal_connect(content, signal.c_str(), handler, delegate);
    webkit_user_content_manager_register_script_message_handler(content, std::string(name).c_str());
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // The content manager holds its own reference to the script.
    webkit_user_script_unref(script);
}

// A true result stops the event, so the page never sees a press that started a window move; false
// lets it through to the page.
gboolean _on_button_press(GtkWidget*, GdkEventButton* event, gpointer delegate) {
    return static_cast<AppDelegate*>(delegate)->dragStripPressed(event);
}

// Completes the launch begun in openExternally. `data` is the copy of the address made there, and
// it is freed on success and failure alike.
void _opened(GObject*, GAsyncResult* result, gpointer data) {
    char* uri = static_cast<char*>(data);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
        g_message("could not open %s: %s", uri, error ? error->message : "no handler");
        g_clear_error(&error);
    }
    g_free(uri);
}

}  // namespace

void openExternally(const char* uri) {
    g_debug("open externally %s", uri);
    // The launch finishes after this function has returned, when the caller's string may be gone,
    // so the callback gets its own copy.
    g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, _opened, g_strdup(uri));
}

WebKitWebView* createWebView(AppDelegate* delegate, const core::DesktopLocations& locations) {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", locations.webViewDataDir.c_str(), "base-cache-directory",
        locations.webViewCacheDir.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // WebKit's web-content sandbox (bubblewrap) cannot always set up its namespaces for
    // root (containers, bare test machines), and then no page ever paints. As root, and
    // only as root, it is turned off; every other user keeps it.
    if (geteuid() == 0) webkit_web_context_set_sandbox_enabled(context, FALSE);
    // Sign-ins made in the window (cookies) survive restarts.
    std::string cookies = (locations.webViewDataDir / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Both scripts are in the content manager before the view exists, so the first page loaded
    // already has them.
    _add_script(content, core::HEADER_MESSAGE_NAME, core::HEADER_SCRIPT, G_CALLBACK(_on_header_message), delegate);
    _add_script(content, core::PAGE_STATE_MESSAGE_NAME, core::PAGE_STATE_SCRIPT, G_CALLBACK(_on_page_state_message),
                delegate);

    WebKitSettings* settings = webkit_settings_new();
    // The application name is appended to WebKit's default user agent; the null version leaves the
    // name without a version number.
    webkit_settings_set_user_agent_with_application_details(settings, core::USER_AGENT_APPLICATION_NAME.data(),
                                                            nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    // The view keeps the settings, content manager and context alive, and the context keeps the
    // data manager, so the references from creation are released. The view itself is returned with
    // a floating reference, which the container it is added to takes over.
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);
    g_object_unref(data);
    g_signal_connect(view, "decide-policy", G_CALLBACK(_on_decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(_on_create), nullptr);
    g_signal_connect(view, "button-press-event", G_CALLBACK(_on_button_press), delegate);
    g_signal_connect(view, "load-changed", G_CALLBACK(_on_load_changed), delegate);
    return view;
}

void AppDelegate::headerReportReceived(const std::string& json) {
    auto report = core::parseHeaderReport(json);
    // A report that does not parse leaves the previous rectangles in force.
    if (!report || !webView_) return;
    double width = gtk_widget_get_allocated_width(GTK_WIDGET(webView_));
    // The strip spans the web view's top band, so its offset from the web view is 0.
    interactiveRects_ = core::interactiveRects(*report, width, 0, core::DRAG_STRIP_HEIGHT);
    // The rest only composes a debug line, so it is skipped when the log would drop it.
    if (g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN)) return;
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(webView_), window_, 0, 0, &x, &y);
    GString* spans = g_string_new(nullptr);
    for (const auto& r : interactiveRects_) g_string_append_printf(spans, " %.0f+%.0f", r.x, r.width);
    g_debug("header controls (web view at %d,%d):%s", x, y, spans->str);
    g_string_free(spans, TRUE);
}

bool AppDelegate::dragStripPressed(GdkEventButton* event) {
    // GDK sends separate event types for double and triple clicks, so only a plain press of the
    // primary button can start a move.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return false;
    double width = gtk_widget_get_allocated_width(GTK_WIDGET(webView_));
    if (!core::dragStripTakesClick(event->x, event->y, width, core::DRAG_STRIP_HEIGHT, interactiveRects_))
        return false;
    // The window manager takes over the pointer from here, so it needs screen coordinates and the
    // time of the press, not the position inside the view.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
    return true;
}

}  // namespace drillwise::shell::gtk
