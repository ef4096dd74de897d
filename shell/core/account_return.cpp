/*
 * Recognises the link that ends a sign-in, builds the addresses used around it and keeps count of
 * the polls that follow. acceptLinks() marks the return as pending, poll() grants a request,
 * answer() settles it, and retry() goes back through poll() after the delay. inFlight_ and
 * retryWaiting_ keep the chain single, while attempts_ bounds it.
 */
#include "core/account_return.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/url.h"

namespace drillwise::shell::core {

bool isAccountReturnLink(std::string_view text) {
    auto url = parseUrl(text);
    return url && url->scheme == "drillwise" && url->hasAuthority && url->host == "account" &&
           url->path == "/connected";
}

std::string accountPollURL(const std::string& baseURL) {
    auto url = parseUrl(baseURL);
    if (!url) return baseURL + "/drillwise/poll";
    return appendPathComponent(*url, "drillwise/poll").toString();
}

std::string windowFocusedURL(const std::string& baseURL) {
    auto url = parseUrl(baseURL);
    if (!url) return baseURL + "/drillwise/focus";
    return appendPathComponent(*url, "drillwise/focus").toString();
}

std::string accountConnectedOnboardingURL(const std::string& baseURL) {
    auto url = parseUrl(baseURL);
    Url base = url ? *url : Url{};
    Url page = appendPathComponent(base, "onboarding");
    return withQueryItems(page, {{"account", "connected"}, {"message", std::string(ACCOUNT_CONNECTED_MESSAGE)}})
        .toString();
}

bool pollAnswerSaysConnected(std::string_view body) {
    // With exceptions switched off, text that is not JSON comes back as a discarded value.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return false;
    auto status = json.find("status");
    return status != json.end() && status->is_string() && status->get<std::string>() == "connected";
}

bool AccountReturn::acceptLinks(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        if (isAccountReturnLink(url)) {
            pending_ = true;
            return true;
        }
    }
    return false;
}

bool AccountReturn::poll(bool retryUntilComplete, bool backendReady) {
    int limit = retryUntilComplete ? ACCOUNT_POLL_ATTEMPTS : ACCOUNT_ACTIVATION_ATTEMPTS;
    // Runs before the refusals below, so a refused call still leaves its attempts. A link with 5
    // left raises them to 20; a retry with 19 left keeps 19.
    attempts_ = std::max(attempts_, limit);
    if (inFlight_ || retryWaiting_ || !backendReady) return false;
    --attempts_;
    inFlight_ = true;
    return true;
}

AccountReturn::Next AccountReturn::answer(bool connected) {
    inFlight_ = false;
    if (connected) {
        attempts_ = 0;
        pending_ = false;
        return Next::showOnboarding;
    }
    // poll() has already counted this request, so the twentieth "not yet" after a link stops here.
    // pending_ stays set for later activations.
    if (attempts_ == 0) return Next::stop;
    retryWaiting_ = true;
    return Next::pollAgainLater;
}

bool AccountReturn::retry(bool backendReady) {
    // Cleared first, because poll() refuses while it is set.
    retryWaiting_ = false;
    return poll(false, backendReady);
}

}  // namespace drillwise::shell::core
