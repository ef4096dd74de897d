#import "AppDelegate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BackendProcess.h"
#include "core/account_return.h"
#include "core/header_regions.h"
#include "core/http_client.h"
#include "core/main_window.h"
#include "core/menu.h"
#include "core/navigation_policy.h"
#include "core/url.h"
#include "core/zoom.h"

using namespace drillwise::shell;

namespace {

NSString* _ns(std::string_view text) {
    return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
}

std::optional<std::string> _text(NSURL* url) {
    if (!url) return std::nullopt;
    return std::string(url.absoluteString.UTF8String);
}

NSURLRequest* _request(const std::string& url) {
    return [NSURLRequest requestWithURL:[NSURL URLWithString:_ns(url)]
                            cachePolicy:NSURLRequestUseProtocolCachePolicy
                        timeoutInterval:core::PAGE_LOAD_TIMEOUT_S];
}

// The selector of each menu command; the standard ones travel the responder chain.
SEL _selector(core::MenuAction action) {
    using A = core::MenuAction;
    switch (action) {
        case A::about: return @selector(orderFrontStandardAboutPanel:);
        case A::navigate: return @selector(navigate:);
        case A::hide: return @selector(hide:);
        case A::quit: return @selector(terminate:);
        case A::undo: return @selector(undo:);
        case A::redo: return @selector(redo:);
        case A::cut: return @selector(cut:);
        case A::copy: return @selector(copy:);
        case A::paste: return @selector(paste:);
        case A::selectAll: return @selector(selectAll:);
        case A::reloadPage: return @selector(reloadPage);
        case A::actualSize: return @selector(actualSize);
        case A::zoomIn: return @selector(zoomIn);
        case A::zoomOut: return @selector(zoomOut);
        case A::toggleTheme: return @selector(toggleTheme);
        case A::goBack: return @selector(goBack);
        case A::goForward: return @selector(goForward);
        case A::minimize: return @selector(performMiniaturize:);
        case A::zoomWindow: return @selector(performZoom:);
        case A::keyboardShortcuts:  // GNOME's Help menu only
        case A::separator: return nil;
    }
    return nil;
}

}  // namespace

// The transparent strip over the page header: drags the window except where the page
// reported links and controls.
@interface WindowDragView : NSView {
  @public
    std::vector<core::Rect> interactiveRects;
}
@end

@implementation WindowDragView
- (BOOL)mouseDownCanMoveWindow {
    return YES;
}
- (NSView*)hitTest:(NSPoint)point {
    if (!self.superview) return nil;
    NSPoint p = [self convertPoint:point fromView:self.superview];
    NSRect b = self.bounds;
    if (!core::dragStripTakesClick(p.x - b.origin.x, p.y - b.origin.y, b.size.width, b.size.height, interactiveRects))
        return nil;
    return self;
}
- (void)mouseDown:(NSEvent*)event {
    [self.window performWindowDragWithEvent:event];
}
@end

@implementation AppDelegate {
    NSWindow* _window;
    WKWebView* _webView;
    NSProgressIndicator* _spinner;
    WindowDragView* _dragView;
    std::unique_ptr<core::BackendProcess> _backend;
    core::AccountReturn _account;
}

- (instancetype)init {
    if ((self = [super init])) _backend = macos::makeBackendProcess();
    return self;
}

// MARK: lifecycle

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
    [self buildMenu];
    [self buildWindow];
    __weak AppDelegate* weakSelf = self;
    _backend->setOnUnexpectedExit([weakSelf](const std::string& report) {
        [weakSelf presentFatal:_ns(core::BACKEND_STOPPED_TITLE) detail:_ns(report)];
    });
    _backend->start([weakSelf](const core::StartResult& result) { [weakSelf backendStarted:result]; });
}

- (void)backendStarted:(const core::StartResult&)result {
    if (!result.ok()) {
        [self presentFatal:_ns(core::START_FAILED_TITLE) detail:_ns(result.error->description())];
        return;
    }
    [_spinner stopAnimation:nil];
    _spinner.hidden = YES;
    [_webView loadRequest:_request(result.baseURL)];
    if (_account.pollWhenReady()) [self pollDrillwiseAccountAuthorization:YES];
}

- (void)presentFatal:(NSString*)title detail:(NSString*)detail {
    NSAlert* alert = [[NSAlert alloc] init];
    alert.messageText = title;
    alert.informativeText = detail;
    alert.alertStyle = NSAlertStyleCritical;
    [alert addButtonWithTitle:_ns(core::QUIT_BUTTON)];
    [alert runModal];
    [NSApp terminate:nil];
}

- (void)applicationWillTerminate:(NSNotification*)notification {
    _backend->setExpectedExit(true);
    _backend->terminateProcess();
}

- (BOOL)applicationShouldTerminateAfterLastWindowClosed:(NSApplication*)sender {
    return YES;
}

- (void)applicationDidBecomeActive:(NSNotification*)notification {
    if (_account.checkOnActivation(_webView.URL != nil)) [self pollDrillwiseAccountAuthorization:NO];
    // The user is back: the backend fetches what other devices did meanwhile.
    if (_backend->isReady() && _backend->baseURL())
        core::httpSendAsync({"POST", core::windowFocusedURL(*_backend->baseURL())}, macos::mainDispatchQueue(),
                            [](core::HttpAnswer) {});
}

// MARK: window

- (void)buildWindow {
    NSWindowStyleMask style = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
                              NSWindowStyleMaskResizable | NSWindowStyleMaskFullSizeContentView;
    _window = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, core::WINDOW_WIDTH, core::WINDOW_HEIGHT)
                                          styleMask:style
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    _window.title = @"Drillwise";
    _window.minSize = NSMakeSize(core::WINDOW_MIN_WIDTH, core::WINDOW_MIN_HEIGHT);
    [_window setFrameAutosaveName:@"DrillwiseMain"];
    [_window center];
    _window.titlebarAppearsTransparent = YES;
    _window.titleVisibility = NSWindowTitleHidden;
    if (@available(macOS 11.0, *)) _window.titlebarSeparatorStyle = NSTitlebarSeparatorStyleNone;
    _window.backgroundColor = [NSColor colorWithName:nil
                                     dynamicProvider:^NSColor*(NSAppearance* appearance) {
                                         NSAppearanceName best = [appearance bestMatchFromAppearancesWithNames:@[
                                             NSAppearanceNameDarkAqua, NSAppearanceNameAqua
                                         ]];
                                         core::Rgb c = core::windowBackground([best isEqualToString:NSAppearanceNameDarkAqua]);
                                         return [NSColor colorWithSRGBRed:c.red / 255.0
                                                                    green:c.green / 255.0
                                                                     blue:c.blue / 255.0
                                                                    alpha:1];
                                     }];

    WKWebViewConfiguration* config = [[WKWebViewConfiguration alloc] init];
    config.websiteDataStore = [WKWebsiteDataStore defaultDataStore];
    [config.userContentController addScriptMessageHandler:self name:_ns(core::HEADER_MESSAGE_NAME)];
    [config.userContentController
        addUserScript:[[WKUserScript alloc] initWithSource:@(core::HEADER_SCRIPT)
                                             injectionTime:WKUserScriptInjectionTimeAtDocumentEnd
                                          forMainFrameOnly:YES]];
    config.applicationNameForUserAgent = _ns(core::USER_AGENT_APPLICATION_NAME);

    NSView* content = _window.contentView;
    _webView = [[WKWebView alloc] initWithFrame:content.bounds configuration:config];
    _webView.autoresizingMask = NSViewWidthSizable | NSViewHeightSizable;
    _webView.navigationDelegate = self;
    _webView.UIDelegate = self;
    _webView.allowsMagnification = YES;
    if ([_webView respondsToSelector:NSSelectorFromString(@"_setDrawsBackground:")])
        [_webView setValue:@NO forKey:@"drawsBackground"];
    [content addSubview:_webView];

    _dragView = [[WindowDragView alloc] initWithFrame:NSZeroRect];
    _dragView.translatesAutoresizingMaskIntoConstraints = NO;
    [content addSubview:_dragView positioned:NSWindowAbove relativeTo:_webView];
    [NSLayoutConstraint activateConstraints:@[
        [_dragView.leadingAnchor constraintEqualToAnchor:content.leadingAnchor],
        [_dragView.trailingAnchor constraintEqualToAnchor:content.trailingAnchor],
        [_dragView.topAnchor constraintEqualToAnchor:content.topAnchor],
        [_dragView.heightAnchor constraintEqualToConstant:core::DRAG_STRIP_HEIGHT],
    ]];

    [_webView addObserver:self forKeyPath:@"title" options:NSKeyValueObservingOptionNew context:nil];

    _spinner = [[NSProgressIndicator alloc] init];
    _spinner.style = NSProgressIndicatorStyleSpinning;
    _spinner.controlSize = NSControlSizeRegular;
    [_spinner sizeToFit];
    _spinner.translatesAutoresizingMaskIntoConstraints = NO;
    [content addSubview:_spinner positioned:NSWindowAbove relativeTo:_dragView];
    [NSLayoutConstraint activateConstraints:@[
        [_spinner.centerXAnchor constraintEqualToAnchor:content.centerXAnchor],
        [_spinner.centerYAnchor constraintEqualToAnchor:content.centerYAnchor],
    ]];
    [_spinner startAnimation:nil];

    [_window makeKeyAndOrderFront:nil];
    [NSApp activateIgnoringOtherApps:YES];
}

- (void)observeValueForKeyPath:(NSString*)keyPath
                      ofObject:(id)object
                        change:(NSDictionary*)change
                       context:(void*)context {
    if (object == _webView && [keyPath isEqualToString:@"title"]) {
        NSString* title = _webView.title ?: @"";
        _window.title = _ns(core::windowTitle(title.UTF8String));
    }
}

// MARK: menu

- (void)buildMenu {
    NSMenu* bar = [[NSMenu alloc] init];
    NSMenu* windowsMenu = nil;
    for (const auto& menu_def : core::menuBar(core::MenuConvention::mac)) {
        NSMenu* menu = menu_def.title.empty() ? [[NSMenu alloc] init] : [[NSMenu alloc] initWithTitle:_ns(menu_def.title)];
        for (const auto& entry : menu_def.items) {
            if (entry.action == core::MenuAction::separator) {
                [menu addItem:[NSMenuItem separatorItem]];
                continue;
            }
            NSMenuItem* item = [menu addItemWithTitle:_ns(entry.title)
                                               action:_selector(entry.action)
                                        keyEquivalent:_ns(entry.key)];
            if (entry.action == core::MenuAction::navigate) item.representedObject = _ns(entry.path);
        }
        NSMenuItem* holder = [[NSMenuItem alloc] init];
        holder.submenu = menu;
        [bar addItem:holder];
        if (menu_def.title == "Window") windowsMenu = menu;
    }
    NSApp.windowsMenu = windowsMenu;
    NSApp.mainMenu = bar;
}

- (BOOL)validateMenuItem:(NSMenuItem*)item {
    SEL action = item.action;
    if (!action) return YES;
    for (const auto& menu_def : core::menuBar(core::MenuConvention::mac))
        for (const auto& entry : menu_def.items)
            if (entry.action != core::MenuAction::separator && _selector(entry.action) == action) {
                core::MenuState state{_webView != nil, _webView.canGoBack == YES, _webView.canGoForward == YES,
                                      _backend->baseURL().has_value()};
                return core::isMenuItemEnabled(entry.action, state);
            }
    return YES;
}

- (void)navigate:(NSMenuItem*)sender {
    if (![sender.representedObject isKindOfClass:[NSString class]] || !_backend->baseURL()) return;
    auto base = core::parseUrl(*_backend->baseURL());
    if (!base) return;
    auto target = core::resolveReference(*base, [sender.representedObject UTF8String]);
    if (target) [_webView loadRequest:_request(target->toString())];
}

- (void)reloadPage {
    [_webView reload];
}
- (void)goBack {
    [_webView goBack];
}
- (void)goForward {
    [_webView goForward];
}
- (void)actualSize {
    _webView.pageZoom = core::ACTUAL_PAGE_ZOOM;
}
- (void)zoomIn {
    _webView.pageZoom = core::zoomedIn(_webView.pageZoom);
}
- (void)zoomOut {
    _webView.pageZoom = core::zoomedOut(_webView.pageZoom);
}
- (void)toggleTheme {
    [_webView evaluateJavaScript:_ns(core::THEME_SCRIPT) completionHandler:nil];
}

// MARK: web bridge

- (void)userContentController:(WKUserContentController*)controller didReceiveScriptMessage:(WKScriptMessage*)message {
    if (![message.name isEqualToString:_ns(core::HEADER_MESSAGE_NAME)]) return;
    if (![NSJSONSerialization isValidJSONObject:message.body] || !_webView || !_dragView) return;
    NSData* data = [NSJSONSerialization dataWithJSONObject:message.body options:0 error:nil];
    if (!data) return;
    auto report = core::parseHeaderReport(std::string(static_cast<const char*>(data.bytes), data.length));
    if (!report) return;
    [_window.contentView layoutSubtreeIfNeeded];
    double offset = NSMinX(_dragView.frame) - NSMinX(_webView.frame);
    _dragView->interactiveRects =
        core::interactiveRects(*report, _webView.bounds.size.width, offset, _dragView.bounds.size.height);
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
    NSURL* url = action.request.URL;
    if (core::decideNavigation(_text(url)) == core::NavigationPolicy::openExternally) {
        [[NSWorkspace sharedWorkspace] openURL:url];
        decisionHandler(WKNavigationActionPolicyCancel);
        return;
    }
    decisionHandler(WKNavigationActionPolicyAllow);
}

- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)features {
    switch (core::decideNewWindow(_text(action.request.URL))) {
        case core::NewWindowPolicy::loadInPlace: [webView loadRequest:action.request]; break;
        case core::NewWindowPolicy::openExternally: [[NSWorkspace sharedWorkspace] openURL:action.request.URL]; break;
        case core::NewWindowPolicy::ignore: break;
    }
    return nil;
}

// MARK: page panels

// The page's alert, confirm and prompt, as sheets on the window. Without them WebKit
// answers a confirm as Cancel, and the forms that ask first (deleting a review,
// disconnecting a practice site, importing a snapshot) would never be sent.
- (void)presentPanel:(NSAlert*)alert completion:(void (^)(NSModalResponse))completion {
    if (_window) {
        [alert beginSheetModalForWindow:_window completionHandler:completion];
    } else {
        completion([alert runModal]);
    }
}

- (void)webView:(WKWebView*)webView
    runJavaScriptAlertPanelWithMessage:(NSString*)message
                      initiatedByFrame:(WKFrameInfo*)frame
                     completionHandler:(void (^)(void))completionHandler {
    NSAlert* alert = [[NSAlert alloc] init];
    alert.messageText = message;
    [alert addButtonWithTitle:@"OK"];
    [self presentPanel:alert
            completion:^(NSModalResponse) {
                completionHandler();
            }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptConfirmPanelWithMessage:(NSString*)message
                        initiatedByFrame:(WKFrameInfo*)frame
                       completionHandler:(void (^)(BOOL))completionHandler {
    NSAlert* alert = [[NSAlert alloc] init];
    alert.messageText = message;
    [alert addButtonWithTitle:@"OK"];
    [alert addButtonWithTitle:@"Cancel"];
    [self presentPanel:alert
            completion:^(NSModalResponse response) {
                completionHandler(response == NSAlertFirstButtonReturn);
            }];
}

- (void)webView:(WKWebView*)webView
    runJavaScriptTextInputPanelWithPrompt:(NSString*)prompt
                              defaultText:(NSString*)defaultText
                         initiatedByFrame:(WKFrameInfo*)frame
                        completionHandler:(void (^)(NSString*))completionHandler {
    NSAlert* alert = [[NSAlert alloc] init];
    alert.messageText = prompt;
    [alert addButtonWithTitle:@"OK"];
    [alert addButtonWithTitle:@"Cancel"];
    NSTextField* field = [[NSTextField alloc] initWithFrame:NSMakeRect(0, 0, 300, 24)];
    field.stringValue = defaultText ?: @"";
    alert.accessoryView = field;
    alert.window.initialFirstResponder = field;
    [self presentPanel:alert
            completion:^(NSModalResponse response) {
                completionHandler(response == NSAlertFirstButtonReturn ? field.stringValue : nil);
            }];
}

// MARK: account sign-in return

- (void)application:(NSApplication*)application openURLs:(NSArray<NSURL*>*)urls {
    std::vector<std::string> texts;
    for (NSURL* url in urls) texts.emplace_back(url.absoluteString.UTF8String);
    if (!_account.acceptLinks(texts)) return;
    [_window makeKeyAndOrderFront:nil];
    [NSApp activateIgnoringOtherApps:YES];
    [self pollDrillwiseAccountAuthorization:YES];  // waits for the backend when it is still starting
}

- (void)pollDrillwiseAccountAuthorization:(BOOL)retryUntilComplete {
    if (_account.poll(retryUntilComplete, _backend->isReady())) [self sendAccountPoll];
}

- (void)sendAccountPoll {
    __weak AppDelegate* weakSelf = self;
    core::httpSendAsync({"POST", core::accountPollURL(*_backend->baseURL()),
                         std::chrono::milliseconds(core::ACCOUNT_POLL_TIMEOUT_MS)},
                        macos::mainDispatchQueue(),
                        [weakSelf](core::HttpAnswer answer) { [weakSelf accountPollAnswered:answer.body]; });
}

- (void)accountPollAnswered:(const std::string&)body {
    switch (_account.answer(core::pollAnswerSaysConnected(body))) {
        case core::AccountReturn::Next::showOnboarding:
            [self loadAccountConnectedOnboarding];
            break;
        case core::AccountReturn::Next::pollAgainLater: {
            __weak AppDelegate* weakSelf = self;
            dispatch_after(dispatch_time(DISPATCH_TIME_NOW, core::ACCOUNT_POLL_DELAY_MS * NSEC_PER_MSEC),
                           dispatch_get_main_queue(), ^{
                               [weakSelf retryAccountPoll];
                           });
            break;
        }
        case core::AccountReturn::Next::stop:
            break;
    }
}

- (void)retryAccountPoll {
    if (_account.retry(_backend->isReady())) [self sendAccountPoll];
}

- (void)loadAccountConnectedOnboarding {
    if (!_backend->baseURL()) return;
    [_webView loadRequest:_request(core::accountConnectedOnboardingURL(*_backend->baseURL()))];
}

@end
