#!/usr/bin/env bash
# PNG screenshots of every wizard page in Turkish, English, German and Arabic.
#
#   tools/screenshots.sh DIR
#
# KES_SCREENSHOT_DPI (default 96) sets the display resolution the wizard sees,
# for instance 144 for a display scaled to 150 %; KES_SCREENSHOT_LANGS the
# languages (default "tr en de ar").
#
# Runs under a private Xvfb display in a scratch Wine prefix of the end-to-end
# tests (tests/e2e_support.py), whose fonts are mapped to installed faces with
# Arabic coverage, so that Arabic shows real glyphs. Each page is opened directly through the wizard's test hooks
# (KES_WIZARD_PAGE, KES_WIZARD_SHOT), which also take the picture.
#
# The program: dist/setup-dev.exe with the staged data files of ./dev build
# (build/installer_stage); when those are missing, the wizard preview of the
# CMake build folder in KES_WIZARD_BUILD (default out/wizard-win) on a stage
# made from data/. KES_SCREENSHOT_EXE and KES_SCREENSHOT_STAGE override both.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEST="${1:?usage: tools/screenshots.sh DIR}"
if [ "${KES_SCRATCH_PREFIX:-}" != display ]; then
  exec python3 "$ROOT/tests/e2e_support.py" --display -- "${BASH_SOURCE[0]}" "$@"
fi
mkdir -p "$DEST"
DEST="$(cd "$DEST" && pwd)"

read -r -a LANGS <<< "${KES_SCREENSHOT_LANGS:-tr en de ar}"
INSTALL_PAGES=(welcome eula folder progress finish-ok finish-fail)
UNINSTALL_PAGES=(confirm progress finish-ok)

# A folder of 290 characters: too long for the package's files.
LONG_FOLDER='C:'
for i in 00 01 02 03 04 05 06 07; do LONG_FOLDER+="\\Verzeichnis_mit_langem_Namen_$i"; done
LONG_FOLDER+='\xxxxxxxxxxxxxxxxxxxxxx\Kestrune'

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kes-shots.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# ---- the program and its data files
EXE="${KES_SCREENSHOT_EXE:-}"
STAGE="${KES_SCREENSHOT_STAGE:-}"
if [ -z "$EXE" ]; then
  if [ -f "$ROOT/dist/setup-dev.exe" ] && [ -f "$ROOT/build/installer_stage/payload.json" ]; then
    EXE="$ROOT/dist/setup-dev.exe"
    STAGE="${STAGE:-$ROOT/build/installer_stage}"

  else
    EXE="${KES_WIZARD_BUILD:-$ROOT/out/wizard-win}/installer/wizard/wizard_preview.exe"
  fi
fi
[ -f "$EXE" ] || { echo "screenshots: $EXE is missing (run ./dev build)" >&2; exit 1; }
# The real setup needs an installation for its uninstall pages; the preview does not.
case "$(basename "$EXE")" in wizard_preview.exe) REAL_SETUP=0 ;; *) REAL_SETUP=1 ;; esac
if [ -z "$STAGE" ]; then
  STAGE="$WORK/stage"
  mkdir -p "$STAGE/legal"
  cp "$ROOT"/data/legal/*.md "$STAGE/legal/"
  cp "$ROOT/data/kestrune.ico" "$STAGE/"
  printf '{"version": "8.2.0", "sha256": "", "files": 412, "unpacked_bytes": 187432960}' > "$STAGE/payload.json"
fi
winpath() { echo "Z:$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" | sed 's#/#\\#g'; }

export BRENVOLL_SETUP_RESOURCES="$(winpath "$STAGE")"

if [ -n "${KES_SCREENSHOT_DPI:-}" ]; then
  for key in 'HKCU\Control Panel\Desktop' 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
    wine reg add "$key" /v LogPixels /t REG_DWORD /d "$KES_SCREENSHOT_DPI" /f >/dev/null 2>&1 ||
      { echo "screenshots: could not set the resolution" >&2; exit 1; }
  done
fi

shot() {  # shot NAME PAGE ARGS...
  local name="$1" page="$2"; shift 2
  local bmp="$WORK/$name.bmp"
  rm -f "$bmp"
  KES_WIZARD_PAGE="$page" KES_WIZARD_SHOT="$(winpath "$bmp")" timeout 120 wine "$EXE" "$@" >/dev/null 2>&1 || true
  if [ -f "$bmp" ]; then
    convert "$bmp" "$DEST/$name.png"
    echo "$DEST/$name.png"
  else
    echo "screenshots: no picture of $name" >&2
    return 1
  fi
}

# xshot NAME ARGS...: a window that is not the wizard (the usage window),
# taken from the X display: the largest top-level window whose title names
# the product.
xshot() {
  local name="$1"; shift
  wine "$EXE" "$@" >/dev/null 2>&1 &
  local pid=$! id=""
  for _ in $(seq 100); do
    id="$(xwininfo -root -children 2>/dev/null | grep -F 'Kestrune' |
          sed -E 's/^ *(0x[0-9a-f]+) .* ([0-9]+)x([0-9]+)\+.*/\2 \3 \1/' | awk '$1 > 100 {print $1 * $2, $3}' |
          sort -n | tail -1 | cut -d' ' -f2 || true)"
    [ -n "$id" ] && break
    sleep 0.2
  done
  sleep 1
  if [ -n "$id" ] && import -window "$id" "$DEST/$name.png" 2>/dev/null; then
    echo "$DEST/$name.png"
  else
    echo "screenshots: no picture of $name" >&2
    status=1
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

status=0
# A first install's welcome page, before anything is installed.
for lang in "${LANGS[@]}"; do
  shot "$lang-install-welcome" welcome --lang "$lang" || status=1
done
if [ "$REAL_SETUP" = 1 ]; then
  # The uninstall pages need an installation to point at; the welcome page
  # then greets an update.
  wine "$EXE" /S --accept-terms >/dev/null 2>&1 || { echo "screenshots: quiet install failed" >&2; status=1; }
fi
for lang in "${LANGS[@]}"; do
  for page in "${INSTALL_PAGES[@]}"; do
    [ "$page" = welcome ] && [ "$REAL_SETUP" = 1 ] && page=welcome-update
    shot "$lang-install-$page" "${page%-update}" --lang "$lang" || status=1
  done
  for page in ask-cancel ask-running eula-offline; do
    shot "$lang-install-$page" "$page" --lang "$lang" || status=1
  done
  # The folder page after Next refused a name Windows cannot create, and a
  # folder too long for the package's files: the message takes the room it needs.
  shot "$lang-install-folder-refused" folder-refused --lang "$lang" --dir 'C:\Kes<trune>' || status=1
  shot "$lang-install-folder-too-long" folder-refused --lang "$lang" --dir "$LONG_FOLDER" || status=1
  for page in "${UNINSTALL_PAGES[@]}"; do
    shot "$lang-uninstall-$page" "$page" --uninstall --lang "$lang" || status=1
  done
done
for lang in "${LANGS[@]}"; do
  [ "$lang" = tr ] && continue
  xshot "$lang-usage" /? --lang "$lang"
done
exit $status
