// Signing a user in with GitHub (OAuth web flow) on the verification page: the browser
// goes to GitHub's authorize page, comes back with a code, and the service trades the
// code for a GitHub token and reads who the user is. The GitHub token is used for that
// one read and then dropped.
#pragma once

#include <string>

#include "account_service/service_context.h"

namespace drillwise::account_service {

struct GithubIdentity {
    std::string id;     // GitHub's numeric user id, as text
    std::string login;  // the user's login name
};

// The authorize address the browser is sent to.
std::string github_authorize_url(const GithubSettings& github, const std::string& redirect_uri,
                                 const std::string& state);

// Trades `code` for a token at the token endpoint, then reads the user endpoint.
// Raises std::runtime_error with a message fit for the page when GitHub refuses, cannot
// be reached (15 s time-out) or answers something unexpected.
GithubIdentity github_identity(const GithubSettings& github, const std::string& code,
                               const std::string& redirect_uri);

// `text` percent-encoded for a query value (unreserved characters kept).
std::string url_encode(const std::string& text);

}  // namespace drillwise::account_service
