#!/usr/bin/env bash
# How long a rating on one device takes to show on another that nobody touches, and what
# an idle background exchange costs on both sides.
#
# Starts drillwise-account-service (SQLite) and two drillwise-servers on loopback, signs
# both in to one account (device flow, approved with approve-device), then:
#   propagation  N ratings on device 1, one at a time, each at a random moment of device
#                2's cycle; for each, the seconds until device 2's database holds it
#                (p50, p99, max), with the background interval
#                given (DRILLWISE_CLOUD_SYNC_INTERVAL; the default interval is 60 s)
#   idle         device 2 left alone for IDLE_S seconds with a 1 s interval: the
#                service's and device 2's CPU per exchange (from /proc), and the bytes
#                of one idle exchange on the wire, counted by a relay between them
#
#   bench/cloud_propagation.sh [BUILD_DIR] [CHANGES] [INTERVAL_S] [IDLE_S]
#   defaults: build-bench (a Release build is made there), 100 changes, 2 s, 30 s
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
CHANGES=${2:-100}
INTERVAL=${3:-2}
IDLE_S=${4:-30}
if [ "$BUILD" = build-bench ]; then
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DDRILLWISE_BENCH=ON >/dev/null
  cmake --build build-bench --target drillwise-server drillwise-account-service >/dev/null
fi
SERVER=$BUILD/bin/drillwise-server
SERVICE=$BUILD/bin/drillwise-account-service

WORK=$(mktemp -d "${TMPDIR:-/tmp}/drillwise-cloud-bench.XXXXXX")
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_http() { for _ in $(seq 1 300); do curl -fs "$1" >/dev/null 2>&1 && return 0; sleep 0.1; done; echo "no answer at $1" >&2; exit 1; }

# ---- the service, behind a relay that counts the bytes of each connection ------------
DB_URL="sqlite://$WORK/accounts.db"
"$SERVICE" add-user --db "$DB_URL" alice >/dev/null
SERVICE_PORT=$(free_port)
"$SERVICE" serve --db "$DB_URL" --listen "127.0.0.1:$SERVICE_PORT" >"$WORK/service.log" 2>&1 &
SERVICE_PID=$!; PIDS+=("$SERVICE_PID")
RELAY_PORT=$(free_port)
cat >"$WORK/relay.py" <<'EOF'
# Forwards 127.0.0.1:RELAY to 127.0.0.1:SERVICE; appends "sent received" per connection.
import socket, sys, threading
relay, target, log = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
lock = threading.Lock()
def pump(a, b, counts, i):
    try:
        while True:
            data = a.recv(65536)
            if not data: break
            counts[i] += len(data)
            b.sendall(data)
    except OSError:
        pass
    finally:
        try: b.shutdown(socket.SHUT_WR)
        except OSError: pass
def serve(client):
    upstream = socket.create_connection(("127.0.0.1", target))
    counts = [0, 0]
    t = threading.Thread(target=pump, args=(upstream, client, counts, 1)); t.start()
    pump(client, upstream, counts, 0); t.join()
    client.close(); upstream.close()
    with lock, open(log, "a") as f: f.write(f"{counts[0]} {counts[1]}\n")
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", relay)); s.listen(64)
while True:
    c, _ = s.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
EOF
python3 "$WORK/relay.py" "$RELAY_PORT" "$SERVICE_PORT" "$WORK/wire.log" &
PIDS+=($!)
wait_http "http://127.0.0.1:$SERVICE_PORT/healthz"

# ---- two devices ---------------------------------------------------------------------
start_device() {  # name interval -> sets PORT_<name>, PID_<name>
  local name=$1 interval=$2 port
  port=$(free_port)
  mkdir -p "$WORK/$name"
  TALLOWAY_DATA="$WORK/$name" TALLOWAY_PORT=$port DRILLWISE_PARENT_WATCHDOG=0 \
    DRILLWISE_ACCOUNT_API_URL="http://127.0.0.1:$RELAY_PORT" \
    DRILLWISE_CREDENTIAL_STORE="file:$WORK/$name-credentials.json" \
    DRILLWISE_CLOUD_SYNC_INTERVAL=$interval \
    "$SERVER" >"$WORK/$name.log" 2>&1 &
  PIDS+=($!)
  eval "PORT_$name=$port PID_$name=$!"
  wait_http "http://127.0.0.1:$port/healthz"
}
sign_in() {  # port
  local answer code
  answer=$(curl -fs -X POST -H 'Content-Type: application/json' -d '{"provider":"github"}' "http://127.0.0.1:$1/drillwise/connect")
  code=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["user_code"])' "$answer")
  "$SERVICE" approve-device --db "$DB_URL" "$code" alice >/dev/null
  curl -fs -X POST "http://127.0.0.1:$1/drillwise/poll" | grep -q '"connected"'
}

# Device 1 has a small catalogue with cards to rate.
start_device one "$INTERVAL"
start_device two "$INTERVAL"
NOW=$(date -u +%Y-%m-%dT%H:%M:%S+00:00)
for i in $(seq 1 20); do
  sqlite3 "$WORK/one/app.db" "INSERT INTO problems (slug, title, difficulty, lists, created_at, updated_at)
    VALUES ('p$i', 'Problem $i', 'Medium', '[\"neetcode150\"]', '$NOW', '$NOW');
    INSERT INTO progress (problem_id, solved_status, first_success_at) SELECT id, 1, '2026-01-10T08:00:00+00:00' FROM problems WHERE slug = 'p$i';"
done
sqlite3 "$WORK/one/app.db" "INSERT OR REPLACE INTO settings (key, value) VALUES ('data_account_key', 'neetcode:alice')"
sign_in "$PORT_one"
sign_in "$PORT_two"
curl -fs -X POST "http://127.0.0.1:$PORT_two/drillwise/sync-now" >/dev/null

# ---- propagation ---------------------------------------------------------------------
reviews_on_two() { sqlite3 "$WORK/two/app.db" "SELECT count(*) FROM reviews" 2>/dev/null || echo 0; }
: >"$WORK/latency"
for n in $(seq 1 "$CHANGES"); do
  before=$(reviews_on_two)
  p=$(( (n % 20) + 1 ))
  id=$(sqlite3 "$WORK/one/app.db" "SELECT id FROM problems WHERE slug = 'p$p'")
  # A change comes at any moment of device 2's cycle, not right after its last pull.
  sleep "$(python3 -c "import random, sys; print(random.uniform(0, float(sys.argv[1])))" "$INTERVAL")"
  start=$(date +%s.%N)
  curl -fs -o /dev/null -X POST -d "rating=good" "http://127.0.0.1:$PORT_one/review/$id"
  until [ "$(reviews_on_two)" -gt "$before" ]; do sleep 0.02; done
  python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$start" "$(date +%s.%N)" >>"$WORK/latency"
done
python3 - "$WORK/latency" "$INTERVAL" <<'EOF'
import sys
v = sorted(float(x) for x in open(sys.argv[1]))
pick = lambda q: v[min(len(v) - 1, int(q * len(v)))]
print(f"propagation, interval {sys.argv[2]} s, {len(v)} ratings: p50 {pick(0.5):.2f} s, p99 {pick(0.99):.2f} s, max {v[-1]:.2f} s")
EOF

# ---- idle exchange cost --------------------------------------------------------------
kill "$PID_one"
cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # user + system, clock ticks
TICK=$(getconf CLK_TCK)
kill "$PID_two"; wait "$PID_two" 2>/dev/null || true
start_device two 1
sleep 3  # past its first exchange at start
s0=$(cpu "$SERVICE_PID"); d0=$(cpu "$PID_two"); : >"$WORK/wire.log"
sleep "$IDLE_S"
s1=$(cpu "$SERVICE_PID"); d1=$(cpu "$PID_two")
python3 - "$WORK/wire.log" "$s0" "$s1" "$d0" "$d1" "$TICK" <<'EOF'
import sys
rows = [tuple(map(int, l.split())) for l in open(sys.argv[1]) if l.strip()]
s0, s1, d0, d1, tick = (float(x) for x in sys.argv[2:])
n = len(rows)
if not n: sys.exit("no exchange seen")
rows.sort(key=lambda r: r[0] + r[1])
sent, recv = rows[n // 2]
print(f"idle exchange ({n} in the window): {sent} bytes sent + {recv} received = {sent + recv} bytes on the wire (median); "
      f"service CPU {1000 * (s1 - s0) / tick / n:.3f} ms, device CPU {1000 * (d1 - d0) / tick / n:.3f} ms per exchange "
      f"(/proc ticks of {1000 / tick:.0f} ms, over the window)")
EOF
