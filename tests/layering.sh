#!/usr/bin/env bash
# Fails when a backend file includes a header of a layer above its own. The layers, from
# the bottom: platform; domain (app/*.h, scheduler, stats); services (services,
# providers); web (web, main). The scheduler also stays below the statistics, which read
# its cards. Usage: tests/layering.sh [source root]
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root/backend" || exit 2

# forbidden <folder glob> <regex of forbidden include paths>
status=0
forbid() {
  local files
  files=$(find $1 \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null)
  [ -z "$files" ] && return
  local hits
  hits=$(grep -n -E "^#include \"($2)" $files)
  if [ -n "$hits" ]; then
    echo "include from a higher layer:"
    echo "$hits"
    status=1
  fi
}
forbid platform 'app/'
forbid "app/scheduler app/stats" 'app/(services|providers|web|main)'
forbid app/scheduler 'app/stats/'
forbid "app/services app/providers" 'app/(web|main)'
# main.cpp is the web layer's; the top-level app/ files other than it are domain.
hits=$(grep -n -E '^#include "app/(services|providers|web|main)' $(ls app/*.h app/*.cpp | grep -v '^app/main\.'))
[ -n "$hits" ] && { echo "include from a higher layer:"; echo "$hits"; status=1; }
[ $status -eq 0 ] && echo "layering: every include points down"
exit $status
