#!/bin/bash
# Keyboard trials of the plug-in's editor in Ardour 7 under Xvfb (Debian 12, as root).
#
#   ./run-trials.sh BUNDLE N [extra trials.py options, e.g. --label fixed --keep]
#
# 1. installs what is missing from Debian's packages (apt-get update first),
# 2. builds the focus/key watcher (focuswatch.c) if needed,
# 3. runs trials.py: fresh HOME/LOCALAPPDATA/session in runs/<stamp>/, Xvfb + openbox + Ardour,
#    the plug-in's window, N trials, a summary table (stdout and runs/<stamp>/summary.txt),
#    everything it started stopped at the end (or on a timeout / Ctrl-C).
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BUNDLE N [trials.py options]" >&2
    exit 2
fi
BUNDLE=$1
N=$2
shift 2
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" != 0 ]; then
    echo "run as root (apt-get, and Ardour's HOME is a scratch folder anyway)" >&2
    exit 2
fi
if [ ! -d "$BUNDLE" ]; then
    echo "no bundle folder: $BUNDLE" >&2
    exit 2
fi
case "$N" in ''|*[!0-9]*) echo "N must be a number" >&2; exit 2;; esac

# --- 1. packages -----------------------------------------------------------------------
PKGS="ardour openbox xdotool xvfb x11-utils imagemagick gcc libc6-dev libx11-dev libxtst-dev python3 iproute2"
missing=""
for p in $PKGS; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
if [ -n "$missing" ]; then
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    timeout 600 apt-get update -q
    timeout 1200 apt-get install -y -q --no-install-recommends $missing
fi
# Debian's real ImageMagick (the image may put a stand-in 'convert' earlier in PATH).
export PATH="/usr/bin:/bin:/usr/sbin:/sbin:$PATH"

# --- 2. the watcher ----------------------------------------------------------------------
mkdir -p "$HERE/build"
if [ ! -x "$HERE/build/focuswatch" ] || [ "$HERE/focuswatch.c" -nt "$HERE/build/focuswatch" ]; then
    gcc -O2 -Wall -o "$HERE/build/focuswatch" "$HERE/focuswatch.c" -lX11 -lXtst
fi

# --- 3. the trials -----------------------------------------------------------------------
# About 9 s a trial plus ~30 s of set-up; the limit leaves a wide margin, then SIGTERM (the
# driver stops Xvfb/openbox/Ardour/watcher itself), then SIGKILL 30 s later.
LIMIT=$((240 + N * 30))
RUN="$HERE/runs/$(date +%Y%m%d-%H%M%S)-$(basename "$BUNDLE" .vst3)"
mkdir -p "$RUN"
cleanup() {
    # Whatever the driver could not stop itself (it was killed): the process groups it listed.
    if [ -f "$RUN/pids" ]; then
        while read -r pid name; do
            if [ -d "/proc/$pid" ]; then
                echo "cleanup: ending $name (process group $pid)"
                kill -TERM -- "-$pid" 2>/dev/null || true
                sleep 1
                kill -KILL -- "-$pid" 2>/dev/null || true
            fi
        done < "$RUN/pids"
    fi
}
trap cleanup EXIT
rc=0
timeout --kill-after=30 "$LIMIT" /usr/bin/python3 "$HERE/trials.py" "$BUNDLE" "$N" --run-dir "$RUN" "$@" || rc=$?
exit $rc
