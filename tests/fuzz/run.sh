#!/bin/sh
# Builds each parser's libFuzzer target with clang (AddressSanitizer and UBSan) and runs
# it briefly from the seed inputs. A crash, a hang (one input taking over 10 s) or a
# broken invariant (a trap in the target) fails the run. Objects are kept in BUILD_DIR
# and rebuilt, two at a time, only when their sources change.
#   run.sh CLANGXX SOURCE_ROOT BUILD_DIR [SECONDS_PER_TARGET]
set -eu
cxx=$1
src=$2
out=$3
secs=${4:-3}
mkdir -p "$out/obj"

flags="-std=c++20 -g -O1 -I$src/backend -I$src/tests/fuzz $(pkg-config --cflags re2 libutf8proc)
-fsanitize=fuzzer-no-link,address,undefined"
libs="$(pkg-config --libs re2 libutf8proc) -lpthread"
headers="$src/backend/app/providers $src/backend/app/services/github_commit_parsers.h $src/backend/app/clock.h
$src/backend/app/unicode_text.h $src/backend/platform/json_text.h $src/tests/fuzz/fuzz_input.h"

targets="clean_category:text rows_to_problems:json tab_rows_to_submissions:json find_github_repo_url:json
coerce_dt:json try_extract_submissions:json parse_git_log:text parse_bulk_paths:text parse_api_commits:json"
parsers="backend/app/clock.cpp backend/app/config.cpp backend/platform/json_text.cpp backend/app/unicode_text.cpp
backend/app/providers/base.cpp backend/app/providers/neetcode_parsers.cpp
backend/app/services/github_commit_parsers.cpp tests/fuzz/fuzz_input.cpp"
units="$parsers"
for entry in $targets; do units="$units tests/fuzz/${entry%%:*}_fuzz.cpp"; done

object() { echo "$out/obj/$(echo "$1" | tr / _).o"; }

# Compiles the units that changed since their object was made, two at a time.
pids=""
for u in $units; do
  o=$(object "$u")
  if [ -f "$o" ] && [ -z "$(find "$src/$u" $headers -newer "$o" 2>/dev/null | head -1)" ]; then continue; fi
  $cxx $flags -c "$src/$u" -o "$o.tmp" && mv "$o.tmp" "$o" &
  pids="$pids $!"
  set -- $pids
  if [ $# -ge 2 ]; then
    for p in $pids; do wait "$p"; done
    pids=""
  fi
done
for p in $pids; do wait "$p"; done

objs=""
for u in $parsers; do objs="$objs $(object "$u")"; done
for entry in $targets; do
  name=${entry%%:*}
  seeds=${entry##*:}
  bin="$out/${name}_fuzz"
  $cxx -fsanitize=fuzzer,address,undefined "$(object "tests/fuzz/${name}_fuzz.cpp")" $objs $libs -o "$bin"
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  cp "$src/tests/fuzz/seeds/$seeds/"* "$corpus/"
  echo "== $name"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$bin" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=0 "$corpus" 2>"$out/$name.log" || { tail -40 "$out/$name.log"; exit 1; }
done
