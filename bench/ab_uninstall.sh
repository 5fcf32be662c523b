#!/usr/bin/env bash
# A/B of two uninstallers on a busy machine: installs SETUP quietly, puts the
# uninstall.exe of variant A or B into the installed folder and times the
# registered quiet uninstall (the hand-off to the copy in %TEMP% included)
# and the same uninstaller run from outside the folder (no hand-off), under
# kesrun.exe. The variants alternate, and their order flips every round, so
# that load from other work weighs on both alike; medians are printed.
#
#   bench/ab_uninstall.sh ROUNDS SETUP.exe A/uninstall.exe B/uninstall.exe KESRUN.exe
#
# AB_SYNC=1 writes the installed files out (sync) before each timed uninstall,
# as ./dev bench does by default: deleting files that are on disk costs more
# than deleting files still only in the page cache.
#
# Runs in its own scratch prefix (out/ab-prefix unless WINEPREFIX is set).
set -euo pipefail
ROUNDS="$1" SETUP="$2" A="$3" B="$4" KESRUN="$5"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="${WINEPREFIX:-$ROOT/out/ab-prefix}" WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"; wineboot -i >/dev/null 2>&1 || true; wineserver -w || true
fi
wineserver -p </dev/null >/dev/null 2>&1 &
sleep 1
trap 'wineserver -k 2>/dev/null || true' EXIT
winpath() { winepath -w "$1" 2>/dev/null; }
target="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local/Programs/Kestrune"
outside="$WINEPREFIX/drive_c/ab-outside"
samples="$(mktemp)"
kes() {  # LABEL ARGS...: one timed tree; appends "LABEL seconds"
  local label="$1"; shift
  local line
  line="$(wine "$KESRUN" "$@" 2>/dev/null </dev/null | tr -d '\r' | grep '^kesrun ')"
  local exit_code tree
  exit_code="$(sed 's/.*exit=\([0-9-]*\).*/\1/' <<<"$line")"
  tree="$(sed 's/.*tree_s=\([0-9.]*\).*/\1/' <<<"$line")"
  [ "$exit_code" = 0 ] || { echo "$label: exit $exit_code" >&2; exit 1; }
  echo "$label $tree" >> "$samples"
  printf '%s %s\n' "$label" "$tree" >&2
}
install_with() {  # UNINSTALL_EXE
  wine "$SETUP" /S </dev/null >/dev/null 2>&1
  [ -f "$target/uninstall.exe" ] || { echo "install failed" >&2; exit 1; }
  cp "$1" "$target/uninstall.exe"
  [ "${AB_SYNC:-0}" != 1 ] || sync
}
cmd=""
for ((r = 1; r <= ROUNDS; r++)); do
  if ((r % 2)); then order="A B"; else order="B A"; fi
  for v in $order; do
    exe="$A"; [ "$v" = B ] && exe="$B"
    install_with "$exe"
    [ -n "$cmd" ] || cmd="$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrune' \
      /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')"
    kes "handoff_$v" --cmdline "$cmd"
    [ ! -e "$target" ] || { echo "$v: the folder is still there" >&2; exit 1; }
    install_with "$exe"
    rm -rf "$outside"; mkdir -p "$outside"; cp "$exe" "$outside/uninstall.exe"
    [ "${AB_SYNC:-0}" != 1 ] || sync
    kes "direct_$v" "$(winpath "$outside/uninstall.exe")" --uninstall --quiet "--dir=$(winpath "$target")"
    [ ! -e "$target" ] || { echo "$v: the folder is still there (direct)" >&2; exit 1; }
  done
done
python3 - "$samples" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    k, v = line.split()
    runs.setdefault(k, []).append(float(v))
for k in sorted(runs):
    v = runs[k]
    print(f"{k:12s} median {statistics.median(v):.3f} s  min {min(v):.3f}  max {max(v):.3f}  rounds {len(v)}")
PY
rm -f "$samples"
