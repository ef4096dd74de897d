/*
 * Keeps each practice site's connected flag and username as settings whose keys start with the
 * site's name. Every public function checks that name before writing, so an unknown site throws
 * with nothing stored.
 */
#include "app/services/site_connection.h"

#include <stdexcept>

#include "app/db.h"

namespace drillwise::services {

namespace {

void _check(const std::string& site) {
    if (site != "neetcode" && site != "leetcode") throw std::invalid_argument("unknown practice site " + site);
}

}  // namespace

void store_site_connection(db::Connection& conn, const std::string& site, const std::optional<std::string>& username) {
    _check(site);
    db::set_setting(conn, site + "_connected", "1");
    // A sign-in that brings no name must not erase the one already stored.
    if (username && !username->empty()) db::set_setting(conn, site + "_username", *username);
}

void clear_site_connection(db::Connection& conn, const std::string& site) {
    _check(site);
    db::set_setting(conn, site + "_connected", "0");
    db::set_setting(conn, site + "_username", "");
}

void record_site_profile(db::Connection& conn, const std::string& site, const providers::UserProfile& profile) {
    _check(site);
    if (profile.connected)
        store_site_connection(conn, site, profile.username);
    else
        db::set_setting(conn, site + "_connected", "0");
}

}  // namespace drillwise::services
