#!/usr/bin/env bash
# run.sh BUILD_DIR SECONDS: runs every built fuzz target for SECONDS each, from
# its seed corpus (fuzz/corpus/<target>) when there is one. Fails on a finding.
set -euo pipefail
build="$1"; secs="$2"
here="$(cd "$(dirname "$0")" && pwd)"
work="$build/fuzz-work"; mkdir -p "$work"
status=0
for bin in "$build"/fuzz/*_fuzz; do
  [ -x "$bin" ] || continue
  name="$(basename "$bin")"
  corpus="$work/$name"; mkdir -p "$corpus"
  seeds=(); dict=()
  [ -d "$here/corpus/$name" ] && seeds+=("$here/corpus/$name")
  [ -f "$here/${name%_fuzz}.dict" ] && dict+=("-dict=$here/${name%_fuzz}.dict")
  echo "fuzz $name ${secs}s"
  if ! (cd "$work" && "$bin" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=0 "${dict[@]}" \
        "$corpus" "${seeds[@]}" >"$work/$name.log" 2>&1); then
    echo "FINDING in $name:"; tail -40 "$work/$name.log"; status=1
  fi
done
exit $status
