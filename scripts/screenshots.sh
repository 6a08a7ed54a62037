#!/usr/bin/env bash
# screenshots.sh [--desktop] [FOLDER]: pictures of the disclaimer, the main
# window with results, the download window with links, a finished and a
# running download, and the save dialog, against the demo sites (free ports).
# By default on Qt's offscreen platform; with --desktop on an X server of its
# own (Xvfb) with a window manager (openbox), so that the pictures show the
# frames and captions a desktop gives the windows. The pictures go to FOLDER
# (default /tmp/orvu-screenshots), never into the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
desktop=false
out=/tmp/orvu-screenshots
for arg in "$@"; do
    case $arg in
        --desktop) desktop=true ;;
        *) out=$arg ;;
    esac
done
extra=()
$desktop && extra=(openbox xdotool x11-utils)
"$root/scripts/install-deps.sh" "${extra[@]}"
"$root/scripts/configure.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel 2 --target orvu_screenshots
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
fc-list :lang=zh family | grep -q . || echo "warning: no CJK font installed" >&2

if $desktop; then
    exec 3< <(Xvfb -displayfd 1 -screen 0 1280x900x24 -nolisten tcp 2>/dev/null)
    xvfb=$!
    read -r display <&3
    export DISPLAY=:$display QT_QPA_PLATFORM=xcb
    openbox >/dev/null 2>&1 &
    wm=$!
    trap 'kill $wm $xvfb 2>/dev/null; wait 2>/dev/null' EXIT
    sleep 1  # openbox takes over the screen
else
    export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
"$build/tools/orvu_screenshots" "$out" 2> >(grep -v -e '^$' -e 'propagateSizeHints' -e 'does not support raise' >&2)
