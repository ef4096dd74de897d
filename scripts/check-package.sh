#!/usr/bin/env bash
# Installs the Debian package in a clean Debian 12 root the way a user's machine would
# (`dpkg -i`, then `apt-get -f install` for its dependencies), starts both programs there
# as an ordinary user (the server alone, then the window under a virtual display with no
# session bus), checks what they did, and removes the package again, checking that
# nothing of it stays behind.
#
# usage (as root): scripts/check-package.sh [path/to/drillwise_*.deb]
#   default: the newest build-package/drillwise_*.deb (made by `make package`)
# A minimal Debian 12 root is made once with debootstrap and kept in $PACKAGE_BASE_ROOT
# (default /var/tmp/drillwise-debian12-base); every run copies it afresh, so each run
# starts clean. Downloaded packages are kept beside it to save the next run the download.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "run as root (debootstrap and chroot need it)" >&2; exit 2; }

deb=${1:-$(ls -t build-package/drillwise_*.deb 2>/dev/null | head -n 1)}
[ -n "$deb" ] && [ -f "$deb" ] || { echo "no package: run 'make package' first or name the .deb" >&2; exit 2; }
BASE=${PACKAGE_BASE_ROOT:-/var/tmp/drillwise-debian12-base}
CACHE=$BASE.apt-cache
ROOT=$(mktemp -d /var/tmp/drillwise-package-check.XXXXXX)
mirror=$(awk '/^URIs:/{print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
mirror=${mirror:-http://deb.debian.org/debian}

command -v debootstrap >/dev/null || { apt-get update -qq && apt-get install -y -qq debootstrap; } >/dev/null
if [ ! -x "$BASE/bin/bash" ]; then
  echo "making a minimal Debian 12 root in $BASE (once) ..."
  debootstrap --variant=minbase bookworm "$BASE" "$mirror" >/tmp/drillwise-debootstrap.log 2>&1 \
    || { tail -20 /tmp/drillwise-debootstrap.log; exit 1; }
fi
echo "copying the clean root to $ROOT"
cp -a "$BASE/." "$ROOT/"
mkdir -p "$CACHE"

cleanup() {
  for m in var/cache/apt/archives dev/pts dev sys proc; do umount -l "$ROOT/$m" 2>/dev/null || true; done
  rm -rf "$ROOT"
}
trap cleanup EXIT
# The machine's own network set-up (name resolution, certificate authorities) is carried
# over; it is no part of the package.
cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2>/dev/null || true
cp /etc/apt/sources.list.d/debian.sources "$ROOT/etc/apt/sources.list.d/" 2>/dev/null && rm -f "$ROOT/etc/apt/sources.list" || true
mkdir -p "$ROOT/usr/local/share/ca-certificates"
cp /usr/local/share/ca-certificates/*.crt "$ROOT/usr/local/share/ca-certificates/" 2>/dev/null || true
for m in proc sys dev dev/pts; do mount --bind "/$m" "$ROOT/$m"; done
mount --bind "$CACHE" "$ROOT/var/cache/apt/archives"
cp "$deb" "$ROOT/tmp/drillwise.deb"

in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive /bin/bash -c "$1"; }
as_user() { chroot "$ROOT" /usr/sbin/runuser -u learner -- /usr/bin/env -i PATH=/usr/bin:/bin HOME=/home/learner \
  LANG=C.UTF-8 /bin/bash -c "$1"; }

passed=0
failed=0
check() {  # check NAME COMMAND...
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $name"; else failed=$((failed + 1)); echo "FAILED: $name"; fi
}

in_root 'apt-get update -qq'
in_root 'find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /var/cache -o -path /var/lib/apt -o -path /var/log \) -prune -o -print 2>/dev/null | sort' >/tmp/drillwise-root-before.txt
echo "dpkg -i (its dependencies are not there yet, so it stops half-way):"
in_root 'dpkg -i /tmp/drillwise.deb' 2>&1 | tail -n 4 || true
echo "apt-get -f install:"
check "apt-get -f install brings in the dependencies" in_root 'apt-get -f install -y -qq >/tmp/apt-f.log 2>&1 || { tail -20 /tmp/apt-f.log; exit 1; }'
check "the package is installed" in_root "dpkg-query -W -f='\${Status}' drillwise | grep -q 'install ok installed'"
in_root 'dpkg-query -W -f="\${Depends}\n" drillwise' | sed 's/^/  Depends: /'
check "Depends names no package twice" in_root "dpkg-query -W -f='\${Depends}' drillwise | tr ',' '\n' | sed 's/(.*//; s/ //g' | sort | uniq -d | grep -q . && exit 1 || exit 0"
check "the desktop entry is valid" in_root 'command -v desktop-file-validate >/dev/null || apt-get install -y -qq desktop-file-utils >/dev/null; desktop-file-validate /usr/share/applications/app.drillwise.Drillwise.desktop'
check "PNG icons at the usual sizes" in_root 'for s in 16 24 32 48 64 128 256 512; do f=/usr/share/icons/hicolor/${s}x${s}/apps/drillwise.png; [ -s "$f" ] || { echo "missing $f"; exit 1; }; done'
check "the drillwise:// scheme is registered" in_root 'grep -q "x-scheme-handler/drillwise=app.drillwise.Drillwise.desktop" /usr/share/applications/mimeinfo.cache'

# The tools the checks use (not the package's own dependencies).
in_root 'apt-get install -y -qq --no-install-recommends curl xvfb xauth >/dev/null'
in_root 'useradd -m -s /bin/bash learner'

# --- the server alone, started by the user without any environment of ours ----------
as_user 'TALLOWAY_PORT=18411 drillwise-server >/tmp/server.log 2>&1 & echo $! >/tmp/server.pid'
server_answers() { as_user 'for i in $(seq 1 100); do curl -sf http://127.0.0.1:18411/healthz >/dev/null && exit 0; sleep 0.2; done; exit 1'; }
check "drillwise-server answers /healthz" server_answers
check "and serves the Today page" as_user '[ "$(curl -s -o /dev/null -w "%{http_code}" http://127.0.0.1:18411/)" = 200 ]'
check "its data lives in the user's data folder" as_user 'test -s ~/.local/share/Drillwise/app.db'
check "its log names the data folder" as_user 'grep -q "data folder /home/learner/.local/share/Drillwise" /tmp/server.log'
as_user 'kill $(cat /tmp/server.pid)'
check "it stops on SIGTERM" as_user 'for i in $(seq 1 50); do kill -0 $(cat /tmp/server.pid) 2>/dev/null || exit 0; sleep 0.1; done; exit 1'

# --- the window, under a virtual display, without a session bus ---------------------
as_user 'G_MESSAGES_DEBUG=Drillwise xvfb-run -a -s "-screen 0 1280x900x24" drillwise >/tmp/window.log 2>&1 & echo $! >/tmp/window.pid'
window_paints() { as_user 'for i in $(seq 1 300); do grep -q "page painted http://127.0.0.1:[0-9]*/$" /tmp/window.log && exit 0; sleep 0.2; done; tail -20 /tmp/window.log; exit 1'; }
check "the window starts its backend and paints Today" window_paints
check "the backend log tells the start" as_user 'grep -q "started Drillwise" ~/.local/state/Drillwise/backend.log'
# The root shares this machine's process table: processes are named by their ids only.
backend_pid=$(sed -n 's/.*backend ready at .* (pid \([0-9]*\)).*/\1/p' "$ROOT/tmp/window.log" | head -n 1)
window_pid=$(sed -n 's/^(Drillwise:\([0-9]*\)).*/\1/p' "$ROOT/tmp/window.log" | head -n 1)
gone() { for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }
[ -n "$window_pid" ] && kill -TERM "$window_pid"
check "the window ends on SIGTERM" gone "${window_pid:-0}"
check "and its backend with it" gone "${backend_pid:-0}"
xvfb_pid=$(cat "$ROOT/tmp/window.pid")
kill "$xvfb_pid" 2>/dev/null; gone "$xvfb_pid" || true

# --- removal -------------------------------------------------------------------------
in_root 'userdel -r learner 2>/dev/null || true'
in_root 'apt-get remove --purge -y -qq drillwise >/dev/null'
check "the package is gone" in_root "! dpkg-query -W -f='\${Status}' drillwise 2>/dev/null | grep -q 'install ok installed'"
in_root 'apt-get autoremove --purge -y -qq >/dev/null'
in_root 'find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /tmp -o -path /var/cache -o -path /var/lib/apt -o -path /var/log \) -prune -o -print 2>/dev/null | sort' >/tmp/drillwise-root-after.txt
# What the removal left that was not there before: the tools the checks installed and
# the caches of the desktop databases are expected; anything of Drillwise's is not.
left=$(comm -13 /tmp/drillwise-root-before.txt /tmp/drillwise-root-after.txt | grep -i drillwise || true)
check "nothing of the package stays behind" test -z "$left"
[ -n "$left" ] && echo "$left" | head -20

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
