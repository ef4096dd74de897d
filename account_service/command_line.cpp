/*
 * Turns the argument list and the environment into one Command, or throws UsageError with a
 * message for the operator. The verb is read first because it decides which options are allowed.
 * The loop then writes --db straight into the settings and collects serve's other flags unparsed.
 * Only after the loop are those flags merged with their environment variables, checked and stored,
 * so a value from either source passes the same checks.
 */
#include "account_service/command_line.h"

#include <charconv>
#include <map>

namespace drillwise::account_service {

namespace {

// from_chars takes no leading blank or plus sign and reports overflow through ec. Comparing end
// with the end of the text refuses trailing characters: "12x" stops after 12 and is rejected. Both
// bounds are inclusive.
int _int_flag(const std::string& flag, const std::string& text, int low, int high) {
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(flag + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not '" + text + "'");
    return value;
}

// An http(s) URL with a host, without trailing slashes.
std::string _url_flag(const std::string& flag, std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    size_t host = url.rfind("https://", 0) == 0 ? 8 : url.rfind("http://", 0) == 0 ? 7 : 0;
    if (host == 0 || url.size() <= host || url[host] == '/' || url.find_first_of(" \t\r\n\"<>") != std::string::npos)
        throw UsageError(flag + " must be an http:// or https:// URL with a host, not '" + url + "'");
    return url;
}

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8390" gives host
// "::1" and port 8390. The brackets only mark where the address ends and are dropped. A missing
// port is an empty text, which _int_flag refuses.
void _listen_flag(const std::string& text, ServeSettings& s) {
    size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("--listen must be HOST:PORT (for example 127.0.0.1:8390), not '" + text + "'");
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    s.listen_host = host;
    s.listen_port = _int_flag("--listen's port", text.substr(colon + 1), 0, 65535);
}

// Serves two purposes: its keys are the options serve accepts besides --db, and its values name
// the variable read when the flag is absent. nullptr marks a flag that can be set on the command
// line only.
const std::map<std::string, const char*> SERVE_FLAG_ENV = {
    {"--listen", "DRILLWISE_ACCOUNT_LISTEN"},
    {"--public-url", "DRILLWISE_ACCOUNT_PUBLIC_URL"},
    {"--github-client-id", "DRILLWISE_GITHUB_CLIENT_ID"},
    {"--github-client-secret", "DRILLWISE_GITHUB_CLIENT_SECRET"},
    {"--github-authorize-url", "DRILLWISE_GITHUB_AUTHORIZE_URL"},
    {"--github-token-url", "DRILLWISE_GITHUB_TOKEN_URL"},
    {"--github-user-url", "DRILLWISE_GITHUB_USER_URL"},
    {"--threads", nullptr},
    {"--device-code-ttl", nullptr},
    {"--poll-interval", nullptr},
};

// Has no final else, so a flag added to SERVE_FLAG_ENV but not here would be accepted and silently
// ignored. Add new flags in both places.
void _apply_serve_flag(const std::string& flag, const std::string& value, ServeSettings& s) {
    if (flag == "--listen") _listen_flag(value, s);
    else if (flag == "--public-url") s.public_url = _url_flag(flag, value);
    else if (flag == "--github-client-id") s.github.client_id = value;
    else if (flag == "--github-client-secret") s.github.client_secret = value;
    else if (flag == "--github-authorize-url") s.github.authorize_url = _url_flag(flag, value);
    else if (flag == "--github-token-url") s.github.token_url = _url_flag(flag, value);
    else if (flag == "--github-user-url") s.github.user_url = _url_flag(flag, value);
    else if (flag == "--threads") s.threads = _int_flag(flag, value, 1, 1024);
    else if (flag == "--device-code-ttl") s.device_code_ttl_s = _int_flag(flag, value, 1, 86400);
    else if (flag == "--poll-interval") s.poll_interval_s = _int_flag(flag, value, 1, 60);
}

}  // namespace

std::string usage_text() {
    return R"(Usage:
  drillwise-account-service serve [--db URL] [--listen HOST:PORT] [--public-url URL] [options]
  drillwise-account-service add-user [--db URL] NAME
  drillwise-account-service approve-device [--db URL] USER_CODE NAME

  --db URL                    sqlite:///path/to/file.db or postgresql://user@host/dbname
                              (env DRILLWISE_ACCOUNT_DB; default: account-service.db here)
  --listen HOST:PORT          address to serve on (env DRILLWISE_ACCOUNT_LISTEN;
                              default 127.0.0.1:8390; port 0 picks a free one)
  --public-url URL            the address devices and browsers reach the service at
                              (env DRILLWISE_ACCOUNT_PUBLIC_URL; default http://HOST:PORT)
  --github-client-id ID       GitHub OAuth app (env DRILLWISE_GITHUB_CLIENT_ID)
  --github-client-secret S    (env DRILLWISE_GITHUB_CLIENT_SECRET; prefer the variable:
                              flags are visible to other users of the machine)
  --github-authorize-url URL  --github-token-url URL  --github-user-url URL
                              GitHub's endpoints (env DRILLWISE_GITHUB_AUTHORIZE_URL,
                              DRILLWISE_GITHUB_TOKEN_URL, DRILLWISE_GITHUB_USER_URL)
  --threads N                 HTTP worker threads (default 64)
  --device-code-ttl SECONDS   life of a sign-in code (default 900)
  --poll-interval SECONDS     seconds devices wait between polls (default 5)

add-user creates a user with a password and prints the password once.
approve-device approves a pending sign-in code for that user from the console.
)";
}

// Works on bytes and ASCII ranges, independent of the locale, so an accented letter is refused.
bool valid_user_name(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '@' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Command parse_command_line(const std::vector<std::string>& args,
                           const std::function<const char*(const char*)>& env, const std::string& cwd) {
    Command cmd;
    if (args.empty()) throw UsageError("no command given (serve, add-user or approve-device)");
    const std::string& verb = args[0];
    // Command starts out as Kind::help, so returning it untouched asks for the usage text.
    if (verb == "--help" || verb == "-h" || verb == "help") return cmd;
    if (verb == "serve") cmd.kind = Command::Kind::serve;
    else if (verb == "add-user") cmd.kind = Command::Kind::add_user;
    else if (verb == "approve-device") cmd.kind = Command::Kind::approve_device;
    else throw UsageError("unknown command '" + verb + "' (serve, add-user or approve-device)");

    // Maps an unset variable to "", so unset and empty are treated alike.
    auto from_env = [&](const char* name) -> std::string {
        const char* v = env(name);
        return v ? v : "";
    };
    ServeSettings& s = cmd.settings;
    s.db_url = from_env("DRILLWISE_ACCOUNT_DB");
    std::map<std::string, std::string> given;  // serve flags from the command line
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        // Help wins wherever it stands among the arguments, unless an earlier one already raised
        // an error or took it as its value.
        if (arg == "--help" || arg == "-h") {
            cmd.kind = Command::Kind::help;
            return cmd;
        }
        // Arguments without two leading dashes, and a bare "--", count as positional; their number
        // is checked per command below.
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            positional.push_back(arg);
            continue;
        }
        std::string value;
        bool has_value = false;
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            has_value = true;
        }
        // add-user and approve-device know only --db; a serve flag given to them is an error.
        bool known = arg == "--db" || (cmd.kind == Command::Kind::serve && SERVE_FLAG_ENV.count(arg));
        if (!known) throw UsageError("unknown option '" + arg + "' for " + verb);
        if (!has_value) {
            if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
            // The next argument is taken as the value even when it starts with dashes; advancing i
            // keeps it from being read again.
            value = args[++i];
        }
        // A repeated flag overwrites the earlier value, so the last one wins. For --db this also
        // replaces what came from the environment.
        if (arg == "--db") s.db_url = value;
        else given[arg] = value;
    }

    if (s.db_url.empty()) s.db_url = "sqlite://" + cwd + "/account-service.db";
    if (s.db_url.rfind("sqlite://", 0) != 0 && s.db_url.rfind("postgresql://", 0) != 0 &&
        s.db_url.rfind("postgres://", 0) != 0)
        throw UsageError("--db must be a sqlite:///path or postgresql://... URL");
    if (s.db_url == "sqlite://") throw UsageError("--db names no SQLite file");

    if (cmd.kind == Command::Kind::serve) {
        if (!positional.empty()) throw UsageError("serve takes no argument '" + positional[0] + "'");
        // A flag on the command line beats its variable, even with an empty value. The map is
        // sorted by flag name, so of several bad values the first by name is reported, not the
        // first typed.
        for (const auto& [flag, var] : SERVE_FLAG_ENV) {
            if (auto it = given.find(flag); it != given.end()) _apply_serve_flag(flag, it->second, s);
            else if (var && env(var) && *env(var)) _apply_serve_flag(flag, env(var), s);
        }
        // Differs only when exactly one of the two is set; both empty is accepted. Checked after
        // the loop because id and secret may come from different sources.
        if (s.github.client_id.empty() != s.github.client_secret.empty())
            throw UsageError("GitHub sign-in needs both a client id and a client secret");
    } else if (cmd.kind == Command::Kind::add_user) {
        if (positional.size() != 1) throw UsageError("add-user takes one NAME");
        cmd.user_name = positional[0];
        if (!valid_user_name(cmd.user_name))
            throw UsageError("a user name is 1 to 64 of the letters A-Z a-z, digits and . _ @ -");
    } else {
        if (positional.size() != 2) throw UsageError("approve-device takes USER_CODE and NAME");
        cmd.user_code = positional[0];
        cmd.user_name = positional[1];
    }
    return cmd;
}

}  // namespace drillwise::account_service
