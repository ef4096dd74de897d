// The animation catalogue: which problems have step-through animations and which
// animation files show them, in the order a problem's page shows them. An animation file
// (backend/app/animations/) is a self-contained piece of HTML embedded in a page as it
// stands, never a template; its program is the static file it loads,
// static/anim/<name>.js (the pages run no inline script).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drillwise::animations {

// One animation of a problem. `title` is the one-line description shown above it;
// entries after a problem's first start with a short label and " · " ("Alternative · ",
// "Refresher · ", ...). `template_name` names a file in the animations folder, such as
// "two_sum.html"; a file may serve several problems.
struct AnimationEntry {
  std::string title;
  std::string template_name;
};

// The whole catalogue: problem slug to its non-empty list of entries, in catalogue
// order. Built once on first use and never changed; safe to read from any thread.
const std::vector<std::pair<std::string, std::vector<AnimationEntry>>>& BY_SLUG();

// The entries of `slug`, or nullptr when the problem has no animation. The pointer
// stays valid for the life of the process.
const std::vector<AnimationEntry>* for_slug(std::string_view slug);

// The text of animation file `name` (a `template_name` of the catalogue), read from the
// configured ANIMATIONS_DIR once and kept for the life of the process. Raises
// std::invalid_argument for a name that is not a catalogue entry's, std::runtime_error
// when the file cannot be read.
const std::string& source(const std::string& name);

}  // namespace drillwise::animations
