#!/usr/bin/env bash
# The desktop window under a virtual display (run by xvfb-run), against the real
# backend and without a session bus: the Today page paints, the menu accelerators move
# between pages and zoom, later starts hand their sign-in link (or a plain "show the
# window") to the first and start no backend of their own, Ctrl+Q ends the window and
# its backend, and a backend killed under the window brings up the fatal alert with the
# log tail. Screenshots are kept in $SHELL_TEST_OUT for a look.
#   DRILLWISE_APP_BIN  the Drillwise binary (drillwise-server lies beside it)
set -uo pipefail
unset DBUS_SESSION_BUS_ADDRESS

APP=${DRILLWISE_APP_BIN:?set DRILLWISE_APP_BIN to the Drillwise binary}
OUT=${SHELL_TEST_OUT:-$(mktemp -d)}
mkdir -p "$OUT"
work=$(mktemp -d)
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME DRILLWISE_URL
export G_MESSAGES_DEBUG=Drillwise NO_AT_BRIDGE=1
# GTK and WebKit keep caches for the life of the process; leak reports would only
# list theirs.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}:detect_leaks=0

passed=0
failed=0
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

check() {  # check NAME COMMAND...
  local name=$1; shift
  if "$@"; then
    passed=$((passed + 1)); echo "ok: $name"
  else
    failed=$((failed + 1)); echo "FAILED: $name"
  fi
}

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local until=$((SECONDS + $1)); shift
  until "$@"; do
    [ $SECONDS -ge $until ] && return 1
    sleep 0.2
  done
}

logged() { grep -qE "$2" "$1"; }
window_named() { xdotool search --name "^$1\$" >/dev/null 2>&1; }
process_gone() {  # ended, or a zombie nobody has reaped yet
  [ ! -e "/proc/$1" ] || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}
web_view_shot() {  # web_view_shot LOG TITLE FILE: the web view's part of the screen
  local line vx vy
  line=$(grep 'header controls' "$1" | tail -1)
  vx=$(sed -n 's/.*web view at \([0-9]*\),\([0-9]*\).*/\1/p' <<<"$line")
  vy=$(sed -n 's/.*web view at \([0-9]*\),\([0-9]*\).*/\2/p' <<<"$line")
  [ -n "$vx" ] || return 1
  eval "$(xdotool search --name "^$2\$" getwindowgeometry --shell | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  import -window root -crop "$((WIDTH - vx))x$((HEIGHT - vy))+$((X + vx))+$((Y + vy))" +repage "$3"
}
page_painted() {  # the web view shows the page itself: its header and wallpaper, not a flat
                  # background with a spinner (the menu bar lies outside the crop)
  local spread
  spread=$(convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }'
}
exited_within() {  # exited_within SECONDS PID: the process ended (and its status was 0)
  wait_for "$1" process_gone "$2" || return 1
  wait "$2"
}
key() { xdotool key "$1"; }

start_app() {  # start_app LOG [LINK]: starts the window, waits for Today, sets app_pid and backend_pid
  "$APP" "${@:2}" >"$1" 2>&1 &
  app_pid=$!
  wait_for 60 logged "$1" 'page painted http://127\.0\.0\.1:[0-9]+/$' || return 1
  backend_pid=$(sed -n 's/.*backend ready at .* (pid \([0-9]*\)).*/\1/p' "$1" | head -1)
  base=$(sed -n 's/.*backend ready at \(http[^ ]*\) .*/\1/p' "$1" | head -1)
  [ -n "$backend_pid" ]
}

# An empty install opens onboarding from `/` (the browser tests walk it); these checks
# are about the window, so the data folder has left onboarding before the first start.
skip_onboarding() {
  local server=${DRILLWISE_SERVER_BIN:-$(dirname "$APP")/drillwise-server} port=$((20000 + RANDOM % 20000)) pid ok=1
  TALLOWAY_DATA=$HOME/.local/share/Drillwise TALLOWAY_PORT=$port "$server" >"$work/skip.log" 2>&1 &
  pid=$!
  if wait_for 30 curl -sf "http://127.0.0.1:$port/healthz" -o /dev/null; then
    curl -sf -o /dev/null -X POST -H "Origin: http://127.0.0.1:$port" -d what=all \
      "http://127.0.0.1:$port/onboarding/skip" && ok=0
  fi
  kill "$pid"; wait "$pid" 2>/dev/null
  return $ok
}
mkdir -p "$HOME/.local/share/Drillwise"
check "the data folder leaves onboarding" skip_onboarding

# --- the window, its pages, zoom, the hand-off and quitting -------------------------
log1=$work/first.log
check "window opens on the Today page" start_app "$log1"
check "window title follows the page" wait_for 10 window_named "Today · Drillwise"
check "the backend log tells its start" logged "$HOME/.local/state/Drillwise/backend.log" \
  '^[0-9T:+-]+ started Drillwise [0-9.]+: data folder .*/Drillwise, schema version [0-9]+, listening on 127\.0\.0\.1:[0-9]+$'
sleep 1  # let the page paint its wallpaper
import -window root "$OUT/today-screen.png"
today_shown() { web_view_shot "$log1" 'Today · Drillwise' "$OUT/today.png" && page_painted "$OUT/today.png"; }
check "the web view shows the Today page" today_shown

goes_to() {  # goes_to KEYS PATH TITLE
  key "$1"
  wait_for 15 logged "$log1" "page loaded $base$2\$" && wait_for 10 window_named "$3 · Drillwise"
}
check "Ctrl+2 opens Reviews" goes_to ctrl+2 /reviews Reviews
check "Ctrl+3 opens Problems" goes_to ctrl+3 /problems Problems
check "Ctrl+comma opens Settings" goes_to ctrl+comma /settings Settings
key ctrl+bracketleft
check "Ctrl+[ goes back" wait_for 10 window_named "Problems · Drillwise"
check "Ctrl+1 opens Today" goes_to ctrl+1 / Today

# The header is a drag strip except on its links: a click on a reported link reaches the page.
header_click() {
  local line geo wx wy vx vy span
  line=$(grep 'header controls' "$log1" | tail -1)
  [ -n "$line" ] || return 1
  vx=$(sed -n 's/.*web view at \([0-9]*\),\([0-9]*\).*/\1/p' <<<"$line")
  vy=$(sed -n 's/.*web view at \([0-9]*\),\([0-9]*\).*/\2/p' <<<"$line")
  span=$(awk -F'[):]' '{print $NF}' <<<"$line" | awk '{print $3}')  # the third control
  [ -n "$span" ] || return 1
  eval "$(xdotool search --name 'Today · Drillwise' getwindowgeometry --shell | grep -E '^(X|Y)=')"
  local cx
  cx=$(awk -v s="$span" 'BEGIN { split(s, p, "+"); printf "%d", p[1] + p[2] / 2 }')
  local before
  before=$(grep -c 'page loaded' "$log1")
  xdotool mousemove $((X + vx + cx)) $((Y + vy + 28)) click 1
  wait_for 10 bash -c "[ \$(grep -c 'page loaded' '$log1') -gt $before ]"
}
check "a click on a header link reaches the page" header_click
check "Ctrl+1 opens Today again" goes_to ctrl+1 / Today

zooms_to() { key "$1"; wait_for 5 logged "$log1" "page zoom $2\$"; }
check "Ctrl+plus zooms in" zooms_to ctrl+plus 1.1000000000000001
check "Ctrl+plus again" zooms_to ctrl+plus 1.2000000000000002
sleep 1.5
import -window root "$OUT/zoomed.png"
check "Ctrl+minus zooms out" zooms_to ctrl+minus 1.1000000000000001
check "Ctrl+0 restores actual size" zooms_to ctrl+0 1

backend_log=$HOME/.local/state/Drillwise/backend.log
log_lines=$(wc -l <"$backend_log")
second=$work/second.log
timeout 20 "$APP" drillwise://account/connected >"$second" 2>&1
check "a second start hands over its link and exits" test $? -eq 0
check "the second start started no backend" bash -c "! grep -q 'backend ready' '$second'"
check "the first instance takes the sign-in return" wait_for 10 logged "$log1" 'account return link received'
check "and polls its backend" wait_for 10 logged "$log1" "account poll $base/drillwise/poll"
timeout 20 "$APP" >"$work/third.log" 2>&1
check "a plain second start brings the first forward and exits" test $? -eq 0
check "the first backend's log was not emptied" test "$(wc -l <"$backend_log")" -ge "$log_lines"
check "one backend serves the data folder" test "$(pgrep -P "$app_pid" -fc drillwise-server)" -eq 1

key ctrl+q
check "Ctrl+Q quits" exited_within 10 "$app_pid"
app_pid=
check "the backend ends with the window" wait_for 5 process_gone "$backend_pid"

# --- a backend that dies under the window -------------------------------------------
# --- a sign-in link as the first start's argument, then a backend that dies ----------
log2=$work/fatal.log
check "window opens again, with a sign-in link" start_app "$log2" drillwise://account/connected
one_chain() {  # the polls begin once the backend is ready, and count down once
  wait_for 15 bash -c "[ \$(grep -c 'account poll ' '$log2') -ge 3 ]" || return 1
  local ready first
  ready=$(grep -n 'backend ready' "$log2" | head -1 | cut -d: -f1)
  first=$(grep -n 'account poll ' "$log2" | head -1 | cut -d: -f1)
  [ "$first" -gt "$ready" ] || return 1
  grep -o 'account poll .*(\([0-9]*\) attempts left)' "$log2" | sed 's/.*(\([0-9]*\) attempts.*/\1/' |
    awk 'NR == 1 && $1 != 19 { exit 1 } NR > 1 && $1 != prev - 1 { exit 1 } { prev = $1 }'
}
check "a link at the first start makes one poll chain after the backend is ready" one_chain
kill -9 "$backend_pid"
check "the fatal alert appears" wait_for 15 window_named "Drillwise's backend stopped unexpectedly"
check "the alert names the signal" logged "$log2" '^Backend was stopped by signal 9 \(SIGKILL\)\.$'
check "the alert quotes the log tail" logged "$log2" '^  Drillwise -> http://127\.0\.0\.1:[0-9]+$'
sleep 0.5
import -window root "$OUT/fatal.png"
key Return
check "Quit in the alert ends the application" exited_within 10 "$app_pid"
app_pid=

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
