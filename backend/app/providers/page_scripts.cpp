/*
 * Loads each script from disk once and hands out references into a process-wide map, so later
 * edits to a file go unseen until a restart.
 */
#include "app/providers/page_scripts.h"

#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>

#include "app/config.h"

namespace drillwise::providers {

const std::string& page_script(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;  // entries never move: references stay valid
    std::lock_guard lock(mutex);
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    const auto path = config::config().PAGE_SCRIPTS_DIR / name;
    std::ifstream in(path, std::ios::binary);
    // Thrown before anything is cached, so the next call for this name tries the file again.
    if (!in) throw std::runtime_error("missing page script " + path.string());
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return cache.emplace(name, std::move(text)).first->second;
}

}  // namespace drillwise::providers
