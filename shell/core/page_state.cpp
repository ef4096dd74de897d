/*
 * Tells the shell whether the page is dark and has painted: the script posts both flags at once,
 * after painting and on theme changes, and the parser reads them back.
 */
#include "core/page_state.h"

#include <nlohmann/json.hpp>

namespace drillwise::shell::core {

// The first frame callback runs before that frame is drawn, so a second one is awaited before
// painted is set. It then stays true in later theme posts.
const char* const PAGE_STATE_SCRIPT = R"JS((function () {
  var root = document.documentElement;
  var painted = false;
  function post() {
    var handlers = window.webkit && window.webkit.messageHandlers;
    if (handlers && handlers.pageState)
      handlers.pageState.postMessage({dark: root.getAttribute('data-theme') === 'dark', painted: painted});
  }
  post();
  window.requestAnimationFrame(function () {
    window.requestAnimationFrame(function () { painted = true; post(); });
  });
  new MutationObserver(post).observe(root, {attributes: true, attributeFilter: ['data-theme']});
})();
)JS";

std::optional<PageState> parsePageState(std::string_view json) {
    auto body = nlohmann::json::parse(json, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return std::nullopt;
    auto dark = body.find("dark");
    auto painted = body.find("painted");
    // Numbers do not pass as flags: {"dark": 1, "painted": true} gives nullopt.
    if (dark == body.end() || !dark->is_boolean() || painted == body.end() || !painted->is_boolean())
        return std::nullopt;
    return PageState{dark->get<bool>(), painted->get<bool>()};
}

}  // namespace drillwise::shell::core
