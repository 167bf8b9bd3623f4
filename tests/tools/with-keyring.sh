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
# The unlocked daemon does not yet own the Secret Service's name: the first
# client's call waited for the bus to start another gnome-keyring-daemon
# that hands it over, inside the call's own time limit, and a failed call
# reads as "no keyring" (-25291). The hand-over is made here, before the
# program runs, and the unlocked default collection is checked.
if ! gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1; then
    echo "with-keyring.sh: gnome-keyring-daemon did not start the Secret Service" >&2
    exit 1
fi
bus() {
    gdbus call --session --timeout 60 "$@" 2>&1
}
owner=$(bus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets)
alias=$(bus --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default)
login=/org/freedesktop/secrets/collection/login
locked=$(bus --dest org.freedesktop.secrets --object-path $login \
    --method org.freedesktop.DBus.Properties.Get org.freedesktop.Secret.Collection Locked)
if [ "$owner" != "(true,)" ] || [ "$alias" != "(objectpath '$login',)" ] || [ "$locked" != "(<false>,)" ]; then
    echo "with-keyring.sh: the keyring is not ready: name owned $owner, default collection $alias, locked $locked" >&2
    exit 1
fi

exec "$@"
