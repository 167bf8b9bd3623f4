#!/bin/sh
# Runs a program (a keyring test, or its test listing) in a D-Bus session of
# its own with a fresh, unlocked GNOME keyring under
# a throwaway HOME, so that no real keyring is ever touched.
#   with-keyring.sh <program> <arguments...>
set -u

if [ -z "${ZK_KEYRING_FOLDER:-}" ]; then
    ZK_KEYRING_FOLDER=$(mktemp -d "${TMPDIR:-/tmp}/zk-keyring.XXXXXX") || exit 1
    export ZK_KEYRING_FOLDER
    dbus-run-session -- "$0" "$@"
    status=$?
    rm -rf "$ZK_KEYRING_FOLDER"
    exit $status
fi

export HOME="$ZK_KEYRING_FOLDER/home"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$ZK_KEYRING_FOLDER/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset ZK_KEYRING_FOLDER

# A keyring is only created for a non-empty password, so the throwaway
# keyring gets a random one that nobody needs to know.
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
if ! printf '%s' "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
    echo "with-keyring.sh: gnome-keyring-daemon could not be started" >&2
    exit 1
fi
unset password

exec "$@"
