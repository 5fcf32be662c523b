#!/usr/bin/env bash
# A quiet install and uninstall of the demo package, as an administrator would
# run them, in a scratch Wine prefix of the end-to-end tests
# (tests/e2e_support.py), gone again when the demo ends.
set -uo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${KES_SCRATCH_PREFIX:-}" ]; then
  KES_DEMO_DISPLAY="${DISPLAY:-}" exec python3 "$ROOT/tests/e2e_support.py" -- "$0" "$@"
fi
DISPLAY_FOR_WIZARD="${KES_DEMO_DISPLAY:-}"
USERDIR="$WINEPREFIX/drive_c/users/$(whoami)"
LOCAL="$USERDIR/AppData/Local"
KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrune'

step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Kestrune-Setup.exe /S --accept-terms"
wine "$ROOT/dist/Kestrune-Setup.exe" /S --accept-terms; echo "exit code: $?"

step "installed files"
(cd "$LOCAL/Programs" && find Kestrune | sort | head -40)

step "uninstall entry"
wine reg query "$KEY" 2>/dev/null | tr -d '\r' | sed '/^$/d'

step "shortcuts"
find "$WINEPREFIX/drive_c" -name 'Kestrune.lnk' | sed "s|$WINEPREFIX/||"

step "consent.json"
cat "$LOCAL/Kestrune/config/consent.json" 2>/dev/null | tr -d '\r'; echo
step "user_settings.json"
cat "$LOCAL/Kestrune/config/user_settings.json" 2>/dev/null | tr -d '\r'; echo

step "the installed application, started once"
wine "$LOCAL/Programs/Kestrune/Kestrune.exe" --stay-ms 1500; echo "exit code: $?"

step "quiet uninstall through the registered command"
quiet=$(wine reg query "$KEY" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
echo "$quiet"
prog="${quiet#\"}"; prog="${prog%%\"*}"; args="${quiet#*\" }"
# shellcheck disable=SC2086  # the registered arguments are plain words
wine "$prog" $args; echo "exit code: $?"
sleep 1

step "what is left"
ls -la "$LOCAL/Programs" 2>/dev/null
wine reg query "$KEY" >/dev/null 2>&1 && echo "uninstall entry: still there" || echo "uninstall entry: gone"
find "$WINEPREFIX/drive_c" -name 'Kestrune.lnk' | grep -q . && echo "shortcuts: still there" || echo "shortcuts: gone"
echo "user data kept: $(ls "$LOCAL/Kestrune" 2>/dev/null | tr '\n' ' ')"

step "log (%TEMP%\\Kestrune-Setup.log)"
tr -d '\r' < "$USERDIR/Temp/Kestrune-Setup.log"

# The wizard: in a window when there is a display; otherwise (or under Xvfb)
# as screenshots of every page.
if [ -n "$DISPLAY_FOR_WIZARD" ] && ! pgrep -x Xvfb >/dev/null; then
  step "the wizard (close it to finish the demo)"
  DISPLAY="$DISPLAY_FOR_WIZARD" wine "$ROOT/dist/Kestrune-Setup.exe"; echo "exit code: $?"
elif [ -x "$ROOT/tools/screenshots.sh" ]; then
  step "wizard screenshots (no display here): out/demo-screenshots"
  "$ROOT/tools/screenshots.sh" "$ROOT/out/demo-screenshots" >/dev/null 2>&1 && ls "$ROOT/out/demo-screenshots" | head -40
fi
exit 0
