#!/usr/bin/env bash
# Installs what building, running and testing Drillwise need on Debian 12, as root.
# Idempotent: apt-get runs only when a package is missing, npm only when the browser
# test packages are not installed yet.
#   scripts/install-deps.sh build     packages to build and run the server
#   scripts/install-deps.sh desktop   also the desktop window's toolkit (GTK, WebKitGTK)
#   scripts/install-deps.sh package   also what building the Debian package needs
#   scripts/install-deps.sh test      also the test, browser and benchmark tools
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-build}

build_pkgs=(
  build-essential cmake ninja-build pkg-config git sqlite3
  libsqlite3-dev libcpp-httplib-dev libkainjow-mustache-dev nlohmann-json3-dev
  libcurl4-openssl-dev libssl-dev libzip-dev libutf8proc-dev libre2-dev
  libbrotli-dev zlib1g-dev libsodium-dev libpq-dev libsecret-1-dev libmimalloc-dev
  libpng-dev libjpeg62-turbo-dev libwebp-dev
)
desktop_pkgs=(libgtk-3-dev libwebkit2gtk-4.1-dev)
package_pkgs=(dpkg-dev file librsvg2-bin)
# The window tests: a virtual display, key events, screenshots, a private session bus.
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  chromium xvfb xauth xdotool dbus curl wrk hyperfine valgrind nodejs npm imagemagick postgresql
)

pkgs=("${build_pkgs[@]}")
case "$mode" in
  build) ;;
  desktop) pkgs+=("${desktop_pkgs[@]}") ;;
  package) pkgs+=("${desktop_pkgs[@]}" "${package_pkgs[@]}") ;;
  test) pkgs+=("${desktop_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 build|desktop|package|test" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  # A machine may already have its own node and npm outside Debian's packages.
  if [ "$p" = nodejs ] && command -v node >/dev/null; then continue; fi
  if [ "$p" = npm ] && command -v npm >/dev/null; then continue; fi
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = test ] && [ -f tests/browser/package-lock.json ]; then
  # Exactly the versions of the lock file (playwright-core 1.56 runs on Debian 12's
  # Node 18; newer ones need Node 20), installed again whenever they differ.
  want=$(node -e "console.log(require('./tests/browser/package-lock.json').packages['node_modules/playwright-core'].version)")
  have=$(node -e "try { console.log(require('./tests/browser/node_modules/playwright-core/package.json').version) } catch (e) {}" 2>/dev/null || true)
  if [ "$want" != "$have" ]; then
    (cd tests/browser && npm ci --no-audit --no-fund --silent)
  fi
fi
