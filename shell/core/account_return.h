// The return from the account sign-in: the sign-in happens in the user's browser, which
// at the end opens drillwise://account/connected; the shell then asks the backend (POST
// /drillwise/poll) once a second, a bounded number of times, whether the account is
// connected, and on "connected" shows the onboarding page with a confirmation. A user
// who comes back without the link gets one check each time the application becomes
// active, until the return has been seen. There is only ever one chain of polls, and it
// starts once the backend answers its health probe (a link may arrive before: it is the
// first start's command line).
//
// AccountReturn is the state machine; the front end sends the requests it asks for,
// feeds it their answers and runs the one-second timer. Interface thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drillwise::shell::core {

inline constexpr int ACCOUNT_POLL_ATTEMPTS = 20;      // after the deep link
inline constexpr int ACCOUNT_ACTIVATION_ATTEMPTS = 1;  // on activation
inline constexpr int ACCOUNT_POLL_DELAY_MS = 1000;     // between an answer and the next request
inline constexpr int ACCOUNT_POLL_TIMEOUT_MS = 30000;  // request time-out

// The onboarding page's confirmation text.
inline constexpr std::string_view ACCOUNT_CONNECTED_MESSAGE =
    "Drillwise account connected. Your existing data is safe and synced.";

// True for a URL with scheme exactly "drillwise", host exactly "account" and path
// exactly "/connected"; query and fragment are not read.
bool isAccountReturnLink(std::string_view url);

// POST address of the poll: `baseURL` with "drillwise/poll" appended to its path.
std::string accountPollURL(const std::string& baseURL);

// POST address that tells the backend the window came to the front (it then exchanges
// with the account service in the background): `baseURL` + "drillwise/focus".
std::string windowFocusedURL(const std::string& baseURL);

// `baseURL` + "onboarding" with the query account=connected&message=<the confirmation>,
// percent-encoded (blanks as %20).
std::string accountConnectedOnboardingURL(const std::string& baseURL);

// True when the poll answer's body is a JSON object whose "status" is the text
// "connected". Anything else (another status, not JSON, empty) is not yet.
bool pollAnswerSaysConnected(std::string_view body);

class AccountReturn {
  public:
    // What to do once an answer is in.
    enum class Next {
        showOnboarding,  // connected: load the onboarding page with the confirmation
        pollAgainLater,  // not yet, attempts left: poll(false) after ACCOUNT_POLL_DELAY_MS
        stop,            // not yet, no attempts left: wait for an activation or a new link
    };

    // A delivery of opened URLs. Takes the first accepted return link, sets pending and
    // returns true (the caller brings its window forward and, when the base URL is
    // known, calls poll(true)); later URLs of the delivery are ignored. False, with
    // nothing changed, when none matches.
    bool acceptLinks(const std::vector<std::string>& urls);

    // One poll step: raises the attempts to at least 20 (retry) or 1; returns true when
    // the caller must send one request now (it then owns the request in flight). Sends
    // nothing while the chain runs, that is while a request is in flight or its next
    // step waits for its delay (the chain goes on with the raised count), nor before the
    // backend is ready (the raised count stays).
    bool poll(bool retryUntilComplete, bool backendReady);

    // The answer of the request in flight (`connected` from pollAnswerSaysConnected).
    // Every failure of a request counts as an answer that is not yet connected. After
    // pollAgainLater the chain waits: the caller calls retry() after the delay.
    Next answer(bool connected);

    // The chain's delay is over: like poll(false, backendReady), as its next step.
    bool retry(bool backendReady);

    // Whether the backend becoming ready should start polling with retries.
    bool pollWhenReady() const { return pending_; }
    // Whether an activation of the application should check once.
    bool checkOnActivation(bool hasPageURL) const { return pending_ && hasPageURL; }

    bool pending() const { return pending_; }
    int attempts() const { return attempts_; }
    bool inFlight() const { return inFlight_; }

  private:
    bool pending_ = false;
    int attempts_ = 0;
    bool inFlight_ = false;
    bool retryWaiting_ = false;  // after pollAgainLater, until retry()
};

}  // namespace drillwise::shell::core
