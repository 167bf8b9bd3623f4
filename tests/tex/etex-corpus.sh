#!/bin/sh
# Runs documents through Debian's `etex -ini` once for all the comparisons
# of a test run: each document's folder FOLDER/NAME holds a copy of the
# document and what etex made of it (transcript, DVI file, files written).
#   etex-corpus.sh FOLDER DOCUMENT.tex...
# FOLDER is emptied first, so nothing of an earlier run is left in it. The
# comparisons (--etex-runs FOLDER) take a document's run from here only when
# the copy here is the same as the document, and run etex themselves
# otherwise. Without etex nothing is run and the status is 0: the
# comparisons report the missing oracle themselves.
# ZK_ORACLE_JOBS runs that many documents side by side (2 by default).
set -u
[ $# -ge 2 ] || {
    echo "usage: etex-corpus.sh FOLDER DOCUMENT.tex..." >&2
    exit 2
}
folder=$1
shift
case $folder in
/*) ;;
*) folder=$(pwd)/$folder ;;
esac
rm -rf "$folder"
mkdir -p "$folder"
command -v etex >/dev/null 2>&1 || {
    echo "etex is not installed: the comparisons run without it"
    exit 0
}
for doc in "$@"; do
    name=${doc##*/}
    name=${name%.tex}
    mkdir "$folder/$name.run"
    cp "$doc" "$folder/$name.run/$name.tex"
    printf '%s\n' "$name"
done |
    # A run's folder gets its name only once etex has finished in it.
    # In batch mode etex writes nothing on a terminal and stops at nothing;
    # the engine's transcript lines are up to 2048 characters long, and etex
    # is asked for the same line length.
    xargs -P "${ZK_ORACLE_JOBS:-2}" -I NAME sh -c \
        'cd "$1/$2.run" && max_print_line=2048 etex -ini -etex -interaction=batchmode "$2.tex" </dev/null >/dev/null 2>&1; mv "$1/$2.run" "$1/$2"' \
        etex-run "$folder" NAME
echo "etex ran $(ls "$folder" | grep -vc '\.run$') documents into $folder"
