#!/bin/sh
# Runs a program (a display test) on a virtual X server of its own, under a
# D-Bus session of its own in which the accessibility bus can start, so that
# nothing of the user's desktop is touched.
#   with-display.sh <program> <arguments...>
# ZK_DISPLAY_SCREEN sets the screen's size and depth (1280x800x24 unless
# set), say 1024x700x24 for a small laptop's. ZK_DISPLAY_SCREENS, when set,
# names more screens after it ("1024x768x24"...): each is an X screen of its
# own, which Qt lists as a screen beside the first.
# Without Xvfb the program still runs, told by ZK_UI_NO_DISPLAY to skip.
set -u

case " $* " in
*" --gtest_list_tests "*) exec "$@" ;;
esac

if [ -z "${ZK_DISPLAY_SESSION:-}" ]; then
    ZK_DISPLAY_SESSION=1
    export ZK_DISPLAY_SESSION
    if command -v dbus-run-session >/dev/null 2>&1; then
        exec dbus-run-session -- "$0" "$@"
    fi
fi
unset ZK_DISPLAY_SESSION

if ! command -v Xvfb >/dev/null 2>&1; then
    echo "with-display.sh: Xvfb is not installed" >&2
    ZK_UI_NO_DISPLAY=1 exec "$@"
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/zk-display.XXXXXX") || exit 1
screen=${ZK_DISPLAY_SCREEN:-1280x800x24}
case $screen in
*[!0-9x]* | '') screen=1280x800x24 ;;
esac
set -- -screen 0 "$screen" -- "$@"
number=1
for more in ${ZK_DISPLAY_SCREENS:-}; do
    case $more in
    *[!0-9x]* | '') continue ;;
    esac
    set -- -screen "$number" "$more" "$@"
    number=$((number + 1))
done
screens=
while [ "$1" != "--" ]; do
    screens="$screens $1"
    shift
done
shift
# shellcheck disable=SC2086 # the screens' options, each a plain word
Xvfb -displayfd 3 $screens -nolisten tcp -noreset 3>"$folder/display" 2>"$folder/xvfb.log" &
server=$!
tries=0
while [ ! -s "$folder/display" ] && [ $tries -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
done
if [ ! -s "$folder/display" ]; then
    echo "with-display.sh: Xvfb did not start:" >&2
    cat "$folder/xvfb.log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$folder"
    exit 1
fi
DISPLAY=":$(cat "$folder/display")"
XDG_RUNTIME_DIR="$folder/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export DISPLAY XDG_RUNTIME_DIR
# Services the session starts (the accessibility bus) keep their sockets in
# this run's folder, not in one shared by display tests running side by side.
if command -v dbus-update-activation-environment >/dev/null 2>&1; then
    dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR 2>/dev/null
fi
export ZK_UI_DISPLAY=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LIBGL_ALWAYS_SOFTWARE=1
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$folder"
exit $status
