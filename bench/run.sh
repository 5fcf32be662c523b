#!/usr/bin/env bash
# The benchmark: our quiet install, update and uninstall of a reference
# package under Wine, against the same files as an NSIS setup in the same
# conditions and against the machine's floor (sha256sum + unzip, natively).
#
#   bench/run.sh            (./dev bench builds first, then runs this)
#
# Environment:
#   BENCH_RUNS=5            measured rounds (medians; ratios are taken round by round)
#   BENCH_WARMUP=1          unrecorded rounds first (page cache, prefixes, wineserver)
#   BENCH_BIG=0             1: also a ~1 GB package (BENCH_BIG_RUNS rounds, default 1)
#   BENCH_BIG_MB=1000       its size in 10^6 bytes
#   BENCH_REUSE_PREFIX=0    1: keep the scratch prefixes of an earlier run
#   BENCH_ONLY=ours,nsis,nsislzma,floor  the variants to run (all by default)
#   BENCH_REF=1             0: leave out the synthetic reference package
#   BENCH_REAL=1            0: leave out the realistic package (bench/gen_realistic.py: real Windows
#                           binaries and library files that Debian installs on this machine)
#   BENCH_REAL_MB=232       its size in 10^6 bytes
#   BENCH_DELTA=1           0: leave out the delta setups (below)
#   BENCH_DELTA_PAIRS=real,syn  which version pairs of bench/gen_delta_pair.py: real (its realistic
#                           pair) and syn (its synthetic pair)
#   BENCH_QUIET_LOAD=1.5    before the measured rounds, wait until the 1-minute load average is below
#                           this (polled every 30 s, at most BENCH_QUIET_WAIT=1200 seconds); 0: no wait
#   BENCH_SYNC=1            1: sync before every measured step (see settle)
#   BENCH_TIMEOUT=1800      seconds one measured process tree may take
#   BENCH_RESULTS=bench/results.txt
#   BENCH_NOTE=""           a line on the conditions of the run, for the results file
#
# Everything is made under out/bench/: the generated packages (bench/gen_package.py),
# the version pairs (out/bench/pair_real, out/bench/pair_syn), our setups
# (./dev package), the NSIS setups (bench/peer.nsi), one scratch Wine prefix per
# variant and the raw samples (out/bench/samples.tsv). The helpers kesrun.exe,
# sha_probe.exe, phase_probe.exe, delete_probe.exe and delta_phase_probe.exe are
# built in out/bench-win.
# bench/report.py turns the samples into the table and the results file.
#
# Delta setups: for each version pair A and B (bench/gen_delta_pair.py) our full
# setups of A and of B, the delta setup A->B (./dev package --delta-from) and
# NSIS setups of B; measured are the full update A->B (setup B over installed
# A), the delta update A->B and NSIS's full install of B, each checked to leave
# exactly B's files, and once per pair the refusal of a base with one byte
# changed (exit code 6, the installation's tree the same before and after).
#
# Every figure is a whole process (or process tree), timed by kesrun.exe from
# CreateProcess to the end of the last process of the tree, with its peak
# working set; see bench/kesrun.cpp. Each variant has its own prefix and a
# wineserver kept running (wineserver -p), so process start costs are alike.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BENCH="$ROOT/out/bench"
HELPERS_BUILD="$ROOT/out/bench-win"
RUNS="${BENCH_RUNS:-5}"
WARMUP="${BENCH_WARMUP:-1}"
BIG="${BENCH_BIG:-0}"
BIG_RUNS="${BENCH_BIG_RUNS:-1}"
BIG_MB="${BENCH_BIG_MB:-1000}"
RESULTS="${BENCH_RESULTS:-$ROOT/bench/results.txt}"
TIMEOUT="${BENCH_TIMEOUT:-1800}"
SYNC="${BENCH_SYNC:-1}"
ONLY=",${BENCH_ONLY:-ours,nsis,nsislzma,floor},"
REF="${BENCH_REF:-1}"
REAL="${BENCH_REAL:-1}"
REAL_MB="${BENCH_REAL_MB:-232}"
DELTA="${BENCH_DELTA:-1}"
DELTA_PAIRS=",${BENCH_DELTA_PAIRS:-real,syn},"
QUIET_LOAD="${BENCH_QUIET_LOAD:-1.5}"
QUIET_WAIT="${BENCH_QUIET_WAIT:-1200}"
V1=8.2.0
V2=8.2.1

export WINEDEBUG=-all
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
UNINST_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
SAMPLES="$BENCH/samples.tsv"
LOG="$BENCH/bench.log"

want() { [[ "$ONLY" == *",$1,"* ]]; }
say() { printf '== %s\n' "$*" >&2; }
die() { printf 'bench: %s\n' "$*" >&2; exit 1; }
winpath() { local p; p="$(realpath -m "$1")"; printf 'Z:%s' "${p//\//\\}"; }
sha() { sha256sum "$@" | cut -c1-64; }
now() { printf '%s' "$EPOCHREALTIME"; }
# Before a measured step: everything written so far goes to disk, so that the
# files a step replaces or deletes are settled, as they are on a user's machine
# long after an install, and no step pays for the writes of the one before.
# Without it, which step pays for the disk depends on the order: deleting
# freshly written files costs little (their blocks are not even allocated
# yet), deleting them while they are being written back costs much more.
settle() { [ "$SYNC" != 1 ] || sync; }
elapsed() { python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$1" "$2"; }

# ---- inputs ---------------------------------------------------------------

SETUP_STUB="$ROOT/out/windows/installer/program/setup-stub.exe"
UNINSTALL_EXE="$ROOT/dist/uninstall.exe"
app_exe() {
  local c
  for c in "$ROOT/out/windows/tools/Kestrune.exe" "$ROOT/out/windows/tools/demo_app/Kestrune.exe"; do
    [ -f "$c" ] && { printf '%s' "$c"; return; }
  done
  die "no stand-in Kestrune.exe under out/windows/tools: run ./dev build first"
}

check_tools() {
  local t
  for t in wine wineserver wineboot makensis unzip sha256sum python3 cmake /usr/bin/time; do
    command -v "$t" >/dev/null || die "missing tool: $t (./dev deps installs it)"
  done
  if want ours; then
    [ -f "$SETUP_STUB" ] || die "missing $SETUP_STUB: run ./dev build first"
    [ -f "$UNINSTALL_EXE" ] || die "missing $UNINSTALL_EXE: run ./dev build first"
  fi
}

build_helpers() {
  if [ ! -f "$HELPERS_BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$HELPERS_BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=MinSizeRel -DKES_WERROR=ON >/dev/null  # as ./dev builds the shipped programs
  fi
  cmake --build "$HELPERS_BUILD" -j2 --target kesrun sha_probe phase_probe delete_probe delta_phase_probe >/dev/null
  KESRUN="$HELPERS_BUILD/bench/kesrun.exe"
  SHA_PROBE="$HELPERS_BUILD/bench/sha_probe.exe"
  PHASE_PROBE="$HELPERS_BUILD/bench/phase_probe.exe"
  DELETE_PROBE="$HELPERS_BUILD/bench/delete_probe.exe"
  DELTA_PHASE_PROBE="$HELPERS_BUILD/bench/delta_phase_probe.exe"
}

# overlay_file EXE NAME OUT: copies the data file NAME that EXE carries.
overlay_file() {
  python3 - "$ROOT/tools" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from pack_overlay import read_overlay
exe, name, out = sys.argv[2:5]
start, entries = read_overlay(exe)
off, size = next((o, s) for n, o, s in entries if n == name)
with open(exe, "rb") as src, open(out, "wb") as dst:
    src.seek(start + off)
    left = size
    while left:
        block = src.read(min(left, 1 << 20))
        dst.write(block)
        left -= len(block)
PY
}

# carry_like SETUP STUB OUT: STUB carrying the same data files as SETUP.
carry_like() {
  local tmp; tmp="$(mktemp -d "$BENCH/carry.XXXXXX")"
  python3 - "$ROOT/tools" "$1" "$tmp" <<'PY'
import os, sys
sys.path.insert(0, sys.argv[1])
from pack_overlay import read_overlay
exe, out = sys.argv[2:4]
start, entries = read_overlay(exe)
with open(exe, "rb") as src:
    for name, off, size in entries:
        path = os.path.join(out, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        src.seek(start + off)
        with open(path, "wb") as dst:
            left = size
            while left:
                block = src.read(min(left, 1 << 20))
                dst.write(block)
                left -= len(block)
PY
  python3 "$ROOT/tools/pack_overlay.py" "$2" "$tmp" "$3" >/dev/null
  rm -rf "$tmp"
}

# overlay_has EXE NAME: whether EXE carries the data file NAME.
overlay_has() {
  python3 - "$ROOT/tools" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from pack_overlay import read_overlay
sys.exit(0 if any(n == sys.argv[3] for n, _, _ in read_overlay(sys.argv[2])[1]) else 1)
PY
}

# prepare LABEL SIZE_MB GENERATOR: the package (GENERATOR: gen_package.py or
# gen_realistic.py), our two setups, the NSIS setups (zlib and solid LZMA) and
# payload.zip (with payload.zip.xz when ours carries it compressed) in out/bench/LABEL.
prepare() {
  local label="$1" size="$2" gen="$3" dir="$BENCH/$1"
  mkdir -p "$dir"
  python3 "$ROOT/bench/$gen" --size-mb "$size" "$(app_exe)" "$dir/app" >&2

  local key
  if want ours || want floor; then
    key="$(cat "$dir/app.stamp" "$SETUP_STUB" "$UNINSTALL_EXE" "$ROOT/dev" "$ROOT/tools/build_payload.py" \
      "$ROOT/tools/compress_payload.py" "$ROOT/tools/pack_overlay.py" | sha)"
    if [ "$(cat "$dir/setups.stamp" 2>/dev/null)" != "$key" ]; then
      say "$label: our setups $V1 and $V2 (./dev package)"
      rm -f "$dir/setups.stamp"
      local t0; t0="$(now)"
      "$ROOT/dev" package "$dir/app" "$V1" "$dir/setup-$V1.exe" >&2
      elapsed "$t0" "$(now)" > "$dir/package_s"
      "$ROOT/dev" package "$dir/app" "$V2" "$dir/setup-$V2.exe" >&2
      # The floor works on the very archive that the setup carries.
      rm -f "$dir/payload.zip.xz"
      if overlay_has "$dir/setup-$V1.exe" payload.zip.xz; then
        overlay_file "$dir/setup-$V1.exe" payload.zip.xz "$dir/payload.zip.xz"
        xz -dc "$dir/payload.zip.xz" > "$dir/payload.zip"
      else
        overlay_file "$dir/setup-$V1.exe" payload.zip "$dir/payload.zip"
      fi
      echo "$key" > "$dir/setups.stamp"
    fi
    # The diagnosis probe, carrying the same data files as our setup.
    key="$(cat "$dir/setups.stamp" "$PHASE_PROBE" | sha)"
    if [ "$(cat "$dir/probe.stamp" 2>/dev/null)" != "$key" ]; then
      carry_like "$dir/setup-$V1.exe" "$PHASE_PROBE" "$dir/phase_probe.exe"
      echo "$key" > "$dir/probe.stamp"
    fi
  fi

  key="$(cat "$dir/app.stamp" "$ROOT/bench/peer.nsi" | sha)-$(makensis -VERSION)"
  if [ "$(cat "$dir/nsis.stamp" 2>/dev/null)" != "$key" ]; then
    say "$label: the NSIS setup (makensis, zlib)"
    rm -f "$dir/nsis.stamp"
    makensis -V2 "-DSRC=$dir/app" "-DOUTFILE=$dir/nsis-setup.exe" "$ROOT/bench/peer.nsi" >&2
    echo "$key" > "$dir/nsis.stamp"
  fi
  if want nsislzma && [ "$(cat "$dir/nsislzma.stamp" 2>/dev/null)" != "$key" ]; then
    say "$label: the NSIS setup (makensis, /SOLID lzma)"
    rm -f "$dir/nsislzma.stamp"
    local t0; t0="$(now)"
    makensis -V2 -DSOLID_LZMA "-DSRC=$dir/app" "-DOUTFILE=$dir/nsis-lzma-setup.exe" "$ROOT/bench/peer.nsi" >&2
    elapsed "$t0" "$(now)" > "$dir/nsislzma_package_s"
    echo "$key" > "$dir/nsislzma.stamp"
  fi
  APP_FILES["$label"]="$(find "$dir/app" -type f | wc -l)"
}

# ---- prefixes -------------------------------------------------------------

declare -A APP_FILES DIGEST_A DIGEST_B
ROUNDS_LOAD=()
PREFIXES=()
stop_servers() {
  local p
  for p in "${PREFIXES[@]}"; do WINEPREFIX="$p" wineserver -k 2>/dev/null || true; done
}
trap stop_servers EXIT

# prefix_up NAME: a scratch prefix out/bench/wp-NAME with a wineserver kept running.
prefix_up() {
  local p="$BENCH/wp-$1"
  WINEPREFIX="$p" wineserver -k 2>/dev/null || true  # ours, left by an earlier run
  WINEPREFIX="$p" wineserver -w 2>/dev/null || true
  if [ "${BENCH_REUSE_PREFIX:-0}" != 1 ] || [ ! -f "$p/system.reg" ]; then
    rm -rf "$p"
    mkdir -p "$p"
    WINEPREFIX="$p" wineboot -i >/dev/null 2>&1 || true
    WINEPREFIX="$p" wineserver -w || true
  fi
  [ -f "$p/system.reg" ] || die "could not make the Wine prefix $p"
  WINEPREFIX="$p" wineserver -p
  PREFIXES+=("$p")
}
local_appdata() { printf '%s/drive_c/users/%s/AppData/Local' "$BENCH/wp-$1" "$(whoami)"; }

# ---- measurements ---------------------------------------------------------

ROUND=0
LABEL=""
RECORD=1

# record VARIANT STEP SECONDS MAIN_S PEAK_MB PEAK_MAIN_MB OUTER_S EXIT
record() {
  [ "$RECORD" = 1 ] || return 0
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$LABEL" "$ROUND" "$@" >> "$SAMPLES"
}

# kes PREFIX VARIANT STEP ARGS...: one program tree under kesrun.exe; sets KES_EXIT.
kes() {
  local prefix="$1" variant="$2" step="$3"; shift 3
  local t0 t1 line
  settle
  t0="$(now)"
  line="$(WINEPREFIX="$BENCH/wp-$prefix" timeout "$TIMEOUT" wine "$KESRUN" "$@" 2>>"$LOG" | tr -d '\r' |
    grep '^kesrun ' || true)"
  t1="$(now)"
  [ -n "$line" ] || die "$variant $step: kesrun printed nothing (see $LOG)"
  local -A f=()
  local kv
  for kv in ${line#kesrun }; do f["${kv%%=*}"]="${kv#*=}"; done
  KES_EXIT="${f[exit]}"
  printf '   %-6s %-9s %7ss  peak %6s MB  (exit %s, %s processes)\n' "$variant" "$step" "${f[tree_s]}" \
    "${f[peak_tree_mb]}" "${f[exit]}" "${f[procs]}" >&2
  record "$variant" "$step" "${f[tree_s]}" "${f[main_s]}" "${f[peak_tree_mb]}" "${f[peak_main_mb]}" \
    "$(elapsed "$t0" "$t1")" "${f[exit]}"
}

quiet_uninstall_command() {  # PREFIX KEYNAME
  WINEPREFIX="$BENCH/wp-$1" wine reg query "$UNINST_KEY\\$2" /v QuietUninstallString 2>/dev/null |
    tr -d '\r' | sed -n 's/.*REG_SZ *//p'
}

ours_log_tail() { tail -n 15 "$BENCH/wp-ours/drive_c/users/$(whoami)/Temp/Kestrune-Setup.log" 2>/dev/null | tr -d '\r' >&2 || true; }

run_ours() {
  local dir="$BENCH/$LABEL" target
  target="$(local_appdata ours)/Programs/Kestrune"
  [ ! -e "$target" ] || die "ours: $target is there before the fresh install"
  kes ours ours install "$(winpath "$dir/setup-$V1.exe")" /S
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: install failed with exit code $KES_EXIT"; }
  [ -f "$target/Kestrune.exe" ] || die "ours: no Kestrune.exe after the install"
  local n; n="$(find "$target/_internal" -type f | wc -l)"
  [ "$n" -eq "$((APP_FILES[$LABEL] - 1))" ] || die "ours: $n files in _internal, expected $((APP_FILES[$LABEL] - 1))"

  kes ours ours update "$(winpath "$dir/setup-$V2.exe")" /S
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: update failed with exit code $KES_EXIT"; }
  grep -q "$V2" "$target/.kestrune-install.json" 2>/dev/null || die "ours: the marker does not name $V2 after the update"
  n="$(find "$target/_internal" -type f | wc -l)"
  [ "$n" -eq "$((APP_FILES[$LABEL] - 1))" ] || die "ours: $n files in _internal after the update"

  local cmd; cmd="$(quiet_uninstall_command ours Kestrune)"
  [ -n "$cmd" ] || die "ours: no QuietUninstallString registered"
  kes ours ours uninstall --cmdline "$cmd"
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: uninstall failed with exit code $KES_EXIT"; }
  [ ! -e "$target" ] || die "ours: $target is still there after the uninstall"

  # The hand-off alone: the same uninstall.exe run from outside the folder it
  # uninstalls does the job in its own process, without a copy in %TEMP%; the
  # difference to the step above, round by round, is what the hand-off costs.
  kes ours ours reinstall "$(winpath "$dir/setup-$V2.exe")" /S
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: the install before the direct uninstall failed"; }
  local outside="$BENCH/$LABEL/uninstall-outside"
  rm -rf "$outside"; mkdir -p "$outside"
  cp "$target/uninstall.exe" "$outside/uninstall.exe"
  kes ours ours uninstall_direct "$(winpath "$outside/uninstall.exe")" --uninstall --quiet "--dir=$(winpath "$target")"
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: the direct uninstall failed with exit code $KES_EXIT"; }
  [ ! -e "$target" ] || die "ours: $target is still there after the direct uninstall"
  rm -rf "$outside"
}

# run_peer VARIANT SETUP: an NSIS setup in the prefix of its own.
run_peer() {
  local v="$1" dir="$BENCH/$LABEL" target
  target="$(local_appdata "$v")/Programs/KestruneNSIS"
  [ ! -e "$target" ] || die "$v: $target is there before the fresh install"
  kes "$v" "$v" install "$(winpath "$dir/$2")" /S
  [ "$KES_EXIT" = 0 ] || die "$v: install failed with exit code $KES_EXIT"
  local n; n="$(find "$target/_internal" -type f | wc -l)"
  [ "$n" -eq "$((APP_FILES[$LABEL] - 1))" ] || die "$v: $n files in _internal, expected $((APP_FILES[$LABEL] - 1))"
  kes "$v" "$v" update "$(winpath "$dir/$2")" /S
  [ "$KES_EXIT" = 0 ] || die "$v: update failed with exit code $KES_EXIT"
  local cmd; cmd="$(quiet_uninstall_command "$v" KestruneNSIS)"
  [ -n "$cmd" ] || die "$v: no QuietUninstallString registered"
  kes "$v" "$v" uninstall --cmdline "$cmd"
  [ "$KES_EXIT" = 0 ] || die "$v: uninstall failed with exit code $KES_EXIT"
  [ ! -e "$target" ] || die "$v: $target is still there after the uninstall"
}
run_nsis() { run_peer nsis nsis-setup.exe; }
run_nsislzma() { run_peer nsislzma nsis-lzma-setup.exe; }

# The floor: what this machine needs natively to check and unpack the same
# archive (sha256sum + unzip -q; for an archive carried compressed, xz -dc -T2
# into a file first), and to delete what it unpacked (rm -rf).
run_floor() {
  local dir="$BENCH/$LABEL" out="$BENCH/$LABEL/floor" zip="$BENCH/$LABEL/payload.zip"
  rm -rf "$out" "$BENCH/$LABEL/floor.zip"
  local t0 t1 t2 t3 t3a k1 k2
  settle
  t0="$(now)"
  if [ -f "$dir/payload.zip.xz" ]; then
    zip="$BENCH/$LABEL/floor.zip"
    xz -dc -T2 "$dir/payload.zip.xz" > "$zip"
  fi
  /usr/bin/time -o "$BENCH/time.sha" -f %M sha256sum "$zip" >/dev/null
  t1="$(now)"
  /usr/bin/time -o "$BENCH/time.unzip" -f %M unzip -q "$zip" -d "$out"
  t2="$(now)"
  settle
  t3a="$(now)"
  rm -rf "$out"
  t3="$(now)"
  rm -f "$BENCH/$LABEL/floor.zip"
  k1="$(tail -n1 "$BENCH/time.sha")"; k2="$(tail -n1 "$BENCH/time.unzip")"
  local peak; peak="$(python3 -c "import sys; print(f'{max(int(sys.argv[1]), int(sys.argv[2])) / 1024:.1f}')" "$k1" "$k2")"
  local inst; inst="$(elapsed "$t0" "$t2")"
  printf '   %-6s %-9s %7ss  peak %6s MB  (sha256sum %ss)\n' floor install "$inst" "$peak" "$(elapsed "$t0" "$t1")" >&2
  printf '   %-6s %-9s %7ss\n' floor uninstall "$(elapsed "$t3a" "$t3")" >&2
  record floor install "$inst" "$inst" "$peak" "$peak" "$inst" 0
  record floor sha256 "$(elapsed "$t0" "$t1")" "$(elapsed "$t0" "$t1")" 0 0 "$(elapsed "$t0" "$t1")" 0
  record floor uninstall "$(elapsed "$t3a" "$t3")" "$(elapsed "$t3a" "$t3")" 0 0 "$(elapsed "$t3a" "$t3")" 0
  # Not part of the floor, for reference: what this CPU can hash (OpenSSL uses the SHA extensions).
  if command -v openssl >/dev/null; then
    t0="$(now)"; openssl dgst -sha256 "$dir/payload.zip" >/dev/null; t1="$(now)"
    record floor sha256_openssl "$(elapsed "$t0" "$t1")" "$(elapsed "$t0" "$t1")" 0 0 "$(elapsed "$t0" "$t1")" 0
  fi
}

# Wine's CNG SHA-256 over the same payload.zip, apart from everything else.
run_sha_probe() {
  local line
  settle
  line="$(WINEPREFIX="$BENCH/wp-ours" wine "$SHA_PROBE" "$(winpath "$BENCH/$LABEL/payload.zip")" 2>>"$LOG" |
    tr -d '\r' | grep '^sha_probe ' || true)"
  [ -n "$line" ] || die "sha_probe printed nothing"
  local -A f=()
  local kv
  for kv in ${line#sha_probe }; do f["${kv%%=*}"]="${kv#*=}"; done
  printf '   %-6s %-9s %7ss  (reading alone %ss)\n' wine sha256 "${f[hash_s]}" "${f[read_s]}" >&2
  record wine sha256 "${f[hash_s]}" "${f[read_s]}" 0 0 "${f[hash_s]}" 0
}

# Diagnosis: the install's hot path phase by phase, in process (bench/phase_probe.cpp).
run_phases() {
  local out name secs
  settle
  out="$(WINEPREFIX="$BENCH/wp-ours" wine "$BENCH/$LABEL/phase_probe.exe" 'C:\bench-phases' 2>>"$LOG" | tr -d '\r')"
  [ -n "$out" ] || die "phase_probe printed nothing (see $LOG)"
  while read -r _ name secs; do
    [ "$name" = files ] && continue
    record phase "$name" "$secs" "$secs" 0 0 "$secs" 0
  done <<< "$out"
  printf '   %-6s %s\n' phases "$(grep -v files <<< "$out" | sed 's/^phase //' | tr '\n' ' ')" >&2
}

# Wine deleting the package's files by itself (bench/delete_probe.cpp), on one
# thread and on two, the files written out first as before any uninstall: the
# lower bound of an uninstall's removal here, whoever's uninstaller it is.
run_delete_probe() {
  local dir="$BENCH/wp-ours/drive_c/bench-delete" threads line secs
  for threads in 1 2; do
    rm -rf "$dir"
    cp -r "$BENCH/$LABEL/app" "$dir"
    settle
    line="$(WINEPREFIX="$BENCH/wp-ours" wine "$DELETE_PROBE" 'C:\bench-delete' "$threads" 2>>"$LOG" |
      tr -d '\r' | grep '^delete_probe ' || true)"
    [ -n "$line" ] || die "delete_probe printed nothing (see $LOG)"
    [[ "$line" == *" failed=0" ]] || die "delete_probe: $line"
    secs="$(sed 's/.*delete_s=\([0-9.]*\).*/\1/' <<<"$line")"
    printf '   %-6s %-9s %7ss  (%s threads)\n' wine delete "$secs" "$threads" >&2
    record wine "delete_$threads" "$secs" "$secs" 0 0 "$secs" 0
  done
  rm -rf "$dir"
}

round() {
  say "$LABEL round $ROUND$([ "$RECORD" = 1 ] || echo ' (warm-up, not recorded)')"
  local p
  # A wineserver that someone else ended is started again (-p refuses when one runs).
  for p in "${PREFIXES[@]}"; do WINEPREFIX="$p" wineserver -p 2>/dev/null || true; done
  # Rotate the order, so that no side always runs right after another.
  local order=(ours nsis nsislzma) k v
  for ((k = 0; k < 3; k++)); do
    v="${order[$(((ROUND + k) % 3))]}"
    want "$v" && "run_$v"
  done
  if want floor; then run_floor; run_sha_probe; fi
  if want ours; then run_phases; run_delete_probe; fi
}

# wait_for_quiet: before a package's measured rounds (its preparation, which
# compresses, is over), until the 1-minute load average is below QUIET_LOAD,
# polled every 30 s, at most QUIET_WAIT seconds; the load the rounds begin
# with goes into the results.
wait_for_quiet() {
  local waited=0 load
  if [ "$QUIET_LOAD" != 0 ]; then
    while load="$(cut -d' ' -f1 /proc/loadavg)"
          ! python3 -c 'import sys; sys.exit(float(sys.argv[1]) >= float(sys.argv[2]))' "$load" "$QUIET_LOAD"; do
      if ((waited >= QUIET_WAIT)); then
        say "the load average is still $load after ${waited} s: measuring anyway"
        break
      fi
      ((waited > 0)) || say "waiting until the load average ($load) is below $QUIET_LOAD"
      sleep 30
      waited=$((waited + 30))
    done
  fi
  ROUNDS_LOAD+=("$LABEL $(cut -d' ' -f1-3 /proc/loadavg)$( ((waited == 0)) || echo " (after waiting ${waited} s)")")
}

bench_package() {  # LABEL SIZE_MB RUNS GENERATOR
  LABEL="$1"
  prepare "$1" "$2" "$4"
  wait_for_quiet
  local i
  RECORD=0
  for ((i = 1; i <= WARMUP; i++)); do ROUND=0; round; done
  RECORD=1
  for ((i = 1; i <= $3; i++)); do ROUND=$i; round; done
}

# ---- delta setups ---------------------------------------------------------

# tree_digest DIR [--skip NAME ...]: "DIGEST ENTRIES" of the tree below DIR (bench/delta_bench.py).
tree_digest() { python3 "$ROOT/bench/delta_bench.py" digest "$@"; }

# check_tree DIR EXPECTED WHAT: the installation in DIR (without uninstall.exe
# and the marker) holds exactly the files and folders of the tree whose
# digest is EXPECTED.
check_tree() {
  local got; got="$(tree_digest "$1" --skip uninstall.exe --skip .kestrune-install.json)"
  [ "$got" = "$2" ] || die "$3: the installed tree is not the version's ($got, expected $2)"
}

# prepare_delta LABEL KIND: the version pair (gen_delta_pair.py KIND), our
# setups of A and of B, the delta setup A->B and NSIS's setups of B in
# out/bench/LABEL.
prepare_delta() {
  local label="$1" kind="$2" dir="$BENCH/$1"
  mkdir -p "$dir"
  python3 "$ROOT/bench/gen_delta_pair.py" "$kind" "$(app_exe)" "$dir" >&2
  DIGEST_A["$label"]="$(tree_digest "$dir/A")"
  DIGEST_B["$label"]="$(tree_digest "$dir/B")"

  local key
  key="$(printf '%s\n%s\n' "${DIGEST_A[$label]}" "${DIGEST_B[$label]}" |
    cat - "$SETUP_STUB" "$UNINSTALL_EXE" "$ROOT/dev" "$ROOT/tools/build_payload.py" "$ROOT/tools/build_delta.py" \
      "$ROOT/tools/compress_payload.py" "$ROOT/tools/pack_overlay.py" "$ROOT/tools/stage_package.py" | sha)"
  if [ "$(cat "$dir/setups.stamp" 2>/dev/null)" != "$key" ]; then
    say "$label: our full setups of A ($V1) and B ($V2), the delta setup A->B (./dev package)"
    rm -f "$dir/setups.stamp"
    local t0
    "$ROOT/dev" package "$dir/A" "$V1" "$dir/setup-A.exe" >&2
    t0="$(now)"
    "$ROOT/dev" package "$dir/B" "$V2" "$dir/setup-B.exe" >&2
    elapsed "$t0" "$(now)" > "$dir/package_s"
    t0="$(now)"
    "$ROOT/dev" package "$dir/B" "$V2" "$dir/delta.exe" "--delta-from=$dir/setup-A.exe" >&2
    elapsed "$t0" "$(now)" > "$dir/delta_package_s"
    python3 "$ROOT/bench/delta_bench.py" parts "$dir/delta.exe" > "$dir/delta-parts.json"
    echo "$key" > "$dir/setups.stamp"
  fi
  # The diagnosis probe, carrying the same data files as the delta setup.
  key="$(cat "$dir/setups.stamp" "$DELTA_PHASE_PROBE" | sha)"
  if [ "$(cat "$dir/probe.stamp" 2>/dev/null)" != "$key" ]; then
    carry_like "$dir/delta.exe" "$DELTA_PHASE_PROBE" "$dir/delta_phase_probe.exe"
    echo "$key" > "$dir/probe.stamp"
  fi

  key="$(printf '%s\n' "${DIGEST_B[$label]}" | cat - "$ROOT/bench/peer.nsi" | sha)-$(makensis -VERSION)"
  if want nsis && [ "$(cat "$dir/nsis.stamp" 2>/dev/null)" != "$key" ]; then
    say "$label: the NSIS setup of B (makensis, zlib)"
    rm -f "$dir/nsis.stamp"
    makensis -V2 "-DSRC=$dir/B" "-DOUTFILE=$dir/nsis-setup-B.exe" "$ROOT/bench/peer.nsi" >&2
    echo "$key" > "$dir/nsis.stamp"
  fi
  if want nsislzma && [ "$(cat "$dir/nsislzma.stamp" 2>/dev/null)" != "$key" ]; then
    say "$label: the NSIS setup of B (makensis, /SOLID lzma)"
    rm -f "$dir/nsislzma.stamp"
    makensis -V2 -DSOLID_LZMA "-DSRC=$dir/B" "-DOUTFILE=$dir/nsis-lzma-setup-B.exe" "$ROOT/bench/peer.nsi" >&2
    echo "$key" > "$dir/nsislzma.stamp"
  fi
}

# uninstall_ours STEP: the registered quiet uninstall, measured as STEP.
uninstall_ours() {
  local cmd target; cmd="$(quiet_uninstall_command ours Kestrune)"
  target="$(local_appdata ours)/Programs/Kestrune"
  [ -n "$cmd" ] || die "ours: no QuietUninstallString registered"
  kes ours ours "$1" --cmdline "$cmd"
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: uninstall failed with exit code $KES_EXIT"; }
  [ ! -e "$target" ] || die "ours: $target is still there after the uninstall"
}

# install_ours STEP SETUP VERSION: SETUP /S, measured as STEP; the installed
# tree must be VERSION's (A or B).
install_ours() {
  local dir="$BENCH/$LABEL" target
  target="$(local_appdata ours)/Programs/Kestrune"
  kes ours ours "$1" "$(winpath "$dir/$2")" /S
  [ "$KES_EXIT" = 0 ] || { ours_log_tail; die "ours: $1 ($2) failed with exit code $KES_EXIT"; }
  local want_digest want_version
  if [ "$3" = A ]; then want_digest="${DIGEST_A[$LABEL]}" want_version="$V1"
  else want_digest="${DIGEST_B[$LABEL]}" want_version="$V2"; fi
  check_tree "$target" "$want_digest" "ours: $1 ($2)"
  grep -q "\"$want_version\"" "$target/.kestrune-install.json" || die "ours: the marker does not name $want_version after $1"
}

# Our side of a round: A installed, then the full update to B; A again, then
# the delta update to B.
run_delta_ours() {
  local target; target="$(local_appdata ours)/Programs/Kestrune"
  [ ! -e "$target" ] || die "ours: $target is there before the install of A"
  install_ours install_a setup-A.exe A
  install_ours update_full setup-B.exe B
  uninstall_ours uninstall_b
  install_ours reinstall_a setup-A.exe A
  install_ours update_delta delta.exe B
  uninstall_ours uninstall_b_delta
}

# NSIS's full install of B (and its uninstall, to leave the prefix clean).
run_delta_peer() {
  local v="$1" dir="$BENCH/$LABEL" target
  target="$(local_appdata "$v")/Programs/KestruneNSIS"
  [ ! -e "$target" ] || die "$v: $target is there before the fresh install"
  kes "$v" "$v" install_b "$(winpath "$dir/$2")" /S
  [ "$KES_EXIT" = 0 ] || die "$v: install of B failed with exit code $KES_EXIT"
  check_tree "$target" "${DIGEST_B[$LABEL]}" "$v: install of B"
  local cmd; cmd="$(quiet_uninstall_command "$v" KestruneNSIS)"
  [ -n "$cmd" ] || die "$v: no QuietUninstallString registered"
  kes "$v" "$v" uninstall_b --cmdline "$cmd"
  [ "$KES_EXIT" = 0 ] || die "$v: uninstall failed with exit code $KES_EXIT"
  [ ! -e "$target" ] || die "$v: $target is still there after the uninstall"
}

# Diagnosis: the delta update phase by phase, in process (bench/delta_phase_probe.cpp),
# over A installed; not part of any measured step.
run_delta_phases() {
  local out name secs
  RECORD=0 install_ours probe_install setup-A.exe A
  settle
  out="$(WINEPREFIX="$BENCH/wp-ours" wine "$BENCH/$LABEL/delta_phase_probe.exe" \
    "C:\\users\\$(whoami)\\AppData\\Local\\Programs\\Kestrune" 2>>"$LOG" | tr -d '\r')"
  [ -n "$out" ] || die "delta_phase_probe printed nothing (see $LOG)"
  while read -r _ name secs; do
    record delta_phase "$name" "$secs" "$secs" 0 0 "$secs" 0
  done <<< "$out"
  printf '   %-6s %s\n' phases "$(sed 's/^phase //' <<< "$out" | tr '\n' ' ')" >&2
  RECORD=0 uninstall_ours probe_uninstall
}

delta_round() {
  say "$LABEL round $ROUND$([ "$RECORD" = 1 ] || echo ' (warm-up, not recorded)')"
  local p
  for p in "${PREFIXES[@]}"; do WINEPREFIX="$p" wineserver -p 2>/dev/null || true; done
  local order=(ours nsis nsislzma) k v
  for ((k = 0; k < 3; k++)); do
    v="${order[$(((ROUND + k) % 3))]}"
    want "$v" || continue
    case "$v" in
      ours) run_delta_ours ;;
      nsis) run_delta_peer nsis nsis-setup-B.exe ;;
      nsislzma) run_delta_peer nsislzma nsis-lzma-setup-B.exe ;;
    esac
  done
  if want ours; then run_delta_phases; fi
}

# The delta refused: A installed, one installed file the delta needs changed
# by one byte (its size and time kept), for the largest file taken as it is
# and the largest base of a patch. The delta setup must end with exit code 6
# and leave the installation folder and its surroundings (the folder
# Programs: no staging or backup folder left) exactly as they were. One line
# per case in out/bench/LABEL/refusal.tsv.
run_delta_refusal() {
  local dir="$BENCH/$LABEL" programs target log kind size name before after reason
  programs="$(local_appdata ours)/Programs"
  target="$programs/Kestrune"
  log="$BENCH/wp-ours/drive_c/users/$(whoami)/Temp/Kestrune-Setup.log"
  printf 'kind\tname\tsize\texit\tbefore\tafter\treason\n' > "$dir/refusal.tsv"
  while read -r kind size name; do
    RECORD=0 install_ours refusal_install setup-A.exe A
    python3 "$ROOT/bench/delta_bench.py" change-byte "$target/$name"
    before="$(tree_digest "$programs")"
    kes ours ours "refused_$kind" "$(winpath "$dir/delta.exe")" /S
    after="$(tree_digest "$programs")"
    reason="$(tr -d '\r' < "$log" | grep 'delta tabanı uymuyor' | tail -n1 | sed 's/.*delta tabanı uymuyor: //')"
    printf '   refusal %-5s %s: exit %s, tree %s\n' "$kind" "$name" "$KES_EXIT" \
      "$([ "$before" = "$after" ] && echo unchanged || echo CHANGED)" >&2
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$name" "$size" "$KES_EXIT" "$before" "$after" "$reason" >> "$dir/refusal.tsv"
    [ "$KES_EXIT" = 6 ] || die "ours: the delta over a changed $name ended with exit code $KES_EXIT, not 6"
    [ "$before" = "$after" ] || die "ours: the refused delta changed the installation ($before -> $after)"
    RECORD=0 uninstall_ours refusal_uninstall
  done < <(python3 "$ROOT/bench/delta_bench.py" refusal-cases "$dir/delta.exe")
}

bench_delta() {  # LABEL KIND RUNS
  LABEL="$1"
  prepare_delta "$1" "$2"
  wait_for_quiet
  local i
  RECORD=0
  for ((i = 1; i <= WARMUP; i++)); do ROUND=0; delta_round; done
  RECORD=1
  for ((i = 1; i <= $3; i++)); do ROUND=$i; delta_round; done
  want ours && run_delta_refusal
}

# ---- main -----------------------------------------------------------------

mkdir -p "$BENCH"
: > "$LOG"
LOAD_START="$(cut -d' ' -f1-3 /proc/loadavg)"
check_tools
build_helpers
say "scratch prefixes (out/bench/wp-ours, out/bench/wp-nsis, out/bench/wp-nsislzma)"
prefix_up ours  # also where sha_probe.exe runs
want nsis && prefix_up nsis
want nsislzma && prefix_up nsislzma
printf 'label\tround\tvariant\tstep\tseconds\tmain_s\tpeak_mb\tpeak_main_mb\touter_s\texit\n' > "$SAMPLES"
packages=()
if [ "$REAL" = 1 ]; then
  bench_package real "$REAL_MB" "$RUNS" gen_realistic.py
  packages+=(--package "real=$BENCH/real")
fi
if [ "$REF" = 1 ]; then
  bench_package ref 250 "$RUNS" gen_package.py
  packages+=(--package "ref=$BENCH/ref")
fi
if [ "$BIG" = 1 ]; then
  bench_package big "$BIG_MB" "$BIG_RUNS" gen_package.py
  packages+=(--package "big=$BENCH/big")
fi
if [ "$DELTA" = 1 ]; then
  for pair in real syn; do
    [[ "$DELTA_PAIRS" == *",$pair,"* ]] || continue
    kind=realistic; [ "$pair" = real ] || kind=synthetic
    bench_delta "pair_$pair" "$kind" "$RUNS"
    packages+=(--delta "pair_$pair=$BENCH/pair_$pair")
  done
fi
rounds_load="$(IFS=';'; echo "${ROUNDS_LOAD[*]}" | sed 's/;/, /g')"
python3 "$ROOT/bench/report.py" "$SAMPLES" "$RESULTS" "${packages[@]}" \
  --note "load average at the start: $LOAD_START; when the measured rounds began: $rounds_load; at the end: $(cut -d' ' -f1-3 /proc/loadavg)${BENCH_NOTE:+; $BENCH_NOTE}"
