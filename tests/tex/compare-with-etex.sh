#!/bin/sh
# Runs documents through Debian's `etex -ini` and through zktex --ini,
# normalises both transcripts and compares them.
#   compare-with-etex.sh [--check-allowances] [--unicode] [--etex-runs FOLDER] ZKTEX DOCUMENT.tex...
# Each document gets a line of the report, and those that differ show how.
# Both programs must write a transcript, and etex must ship as many pages
# as the document says it ships ("% pages: N", none when it says nothing).
# With --check-allowances every entry of allowed-differences.txt must
# change the transcript of at least one of the documents.
# With --unicode zktex runs in Unicode mode, where every character is
# printed as itself (control characters and codes 128 to 255 included)
# rather than in etex's ^^ notation: both transcripts are written in ^^
# notation for codes below 256 (caret-notation.py) before they are compared,
# and the differences Unicode mode has by design, listed in
# allowed-differences-unicode.txt, are allowed besides the common ones.
# With --etex-runs etex's runs are taken from the folder that etex-corpus.sh
# filled in the same test run, for the documents that have not changed.
# Exit status 0 when every document agrees, 1 when any differs, 77 when
# etex is not installed (see oracles.sh) or some document reaches a part of
# the engine that is not built yet.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/oracles.sh"
check_allowances=no
unicode=no
while :; do
    case ${1:-} in
    --check-allowances) check_allowances=yes ;;
    --unicode) unicode=yes ;;
    --etex-runs) etex_runs=${2:-}; shift ;;
    *) break ;;
    esac
    shift
done
[ $# -ge 2 ] || {
    echo "usage: compare-with-etex.sh [--check-allowances] [--unicode] [--etex-runs FOLDER] ZKTEX DOCUMENT.tex..." >&2
    exit 2
}
zktex=$(absolute "$1")
shift
need_programs etex kpsewhich
work=$(mktemp -d /tmp/zktex-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$here/transcript-normalise.sh"
mode_flags=
if [ $unicode = yes ]; then
    need_programs python3
    mode_flags=--unicode
    extra_allowed_differences="$here/allowed-differences-unicode.txt"
fi
# A transcript as compared: in Unicode mode first written in ^^ notation
# (etex's bytes and zktex's UTF-8 alike, into TRANSCRIPT.caret, by one run
# of caret-notation.py for all the documents), then normalised.
comparable() {
    if [ $unicode = yes ]; then
        normalise "$1.caret"
    else
        normalise "$1"
    fi
}

# zktex finds the files of TeX Live that documents input (plain.tex and
# hyphen.tex) and the metric files through search folders.
paths=""
for found in $(kpsewhich plain.tex hyphen.tex story.tex cmr10.tfm manfnt.tfm cmex10.tfm \
    ptmr8t.tfm ptmr8t.vf ptmr8r.tfm phvr8t.tfm phvr8t.vf phvr8r.tfm 2>/dev/null); do
    paths="$paths --path $(dirname "$found")"
done

: > "$work/all.norm"
# First both programs run every document; those with two transcripts to
# compare are listed in $work/compared.
: > "$work/compared"
for doc in "$@"; do
    name=$(basename "$doc" .tex)
    d=$work/$name
    mkdir -p "$d/etex" "$d/zktex"
    cp "$doc" "$d/zktex/$name.tex"
    run_etex "$doc" "$name" "$d/etex"
    (cd "$d/zktex" && "$zktex" --ini $mode_flags $paths "$name.tex" >/dev/null 2>&1)
    if [ ! -s "$d/etex/$name.log" ] || [ ! -s "$d/zktex/$name.log" ]; then
        missing=
        [ -s "$d/etex/$name.log" ] || missing="etex"
        [ -s "$d/zktex/$name.log" ] || missing="${missing:+$missing and }zktex"
        report_differs "$name" "$missing wrote no transcript"
        continue
    fi
    # A document that reaches a procedure the engine does not carry out yet
    # is skipped rather than compared.
    if grep -q "this engine cannot yet carry out" "$d/zktex/$name.log"; then
        report_skipped "$name" "$(grep -o "this engine cannot yet carry out [A-Za-z_]*" "$d/zktex/$name.log" | head -1)"
        continue
    fi
    printf '%s\n' "$doc" >> "$work/compared"
done
if [ $unicode = yes ] && [ -s "$work/compared" ]; then
    python3 "$here/caret-notation.py" --each bytes $(while read -r doc; do
        name=$(basename "$doc" .tex); echo "$work/$name/etex/$name.log"; done < "$work/compared") ||
        also_failed="caret-notation.py could not write etex's transcripts in ^^ notation"
    python3 "$here/caret-notation.py" --each utf-8 $(while read -r doc; do
        name=$(basename "$doc" .tex); echo "$work/$name/zktex/$name.log"; done < "$work/compared") ||
        also_failed="${also_failed:+$also_failed; }caret-notation.py could not write zktex's transcripts in ^^ notation"
fi
# Then their transcripts are compared.
while read -r doc; do
    name=$(basename "$doc" .tex)
    d=$work/$name
    if [ $unicode = yes ] && { [ ! -f "$d/etex/$name.log.caret" ] || [ ! -f "$d/zktex/$name.log.caret" ]; }; then
        report_differs "$name" "a transcript was not written in ^^ notation"
        continue
    fi
    comparable "$d/etex/$name.log" > "$d/etex.raw"
    comparable "$d/zktex/$name.log" > "$d/zktex.raw"
    cat "$d/etex.raw" "$d/zktex.raw" >> "$work/all.norm"
    allow "$d/etex.raw" > "$d/etex.norm"
    allow "$d/zktex.raw" > "$d/zktex.norm"
    problem=
    shipped=$(etex_pages "$d/etex/$name.log")
    declared=$(declared_pages "$doc")
    if [ "$shipped" != "${declared:-0}" ]; then
        problem="etex ships $shipped pages, the document says ${declared:-0} (% pages: N)"
    fi
    if ! diff -u "$d/etex.norm" "$d/zktex.norm" > "$d/diff"; then
        problem="${problem:+$problem; }the transcripts differ"
    fi
    if [ -n "$problem" ]; then
        report_differs "$name" "$problem"
        cat "$d/diff"
    else
        report_ok "$name"
    fi
done < "$work/compared"

# Every allowed difference must still be needed: applied in turn, as the
# comparison applies them, each must change the transcripts somewhere.
if [ $check_allowances = yes ]; then
    allowances "$work/allowed.sed"
    cp "$work/all.norm" "$work/before"
    unused=0
    while IFS= read -r entry; do
        printf '%s\n' "$entry" > "$work/entry.sed"
        sed -f "$work/entry.sed" "$work/before" > "$work/after"
        if cmp -s "$work/before" "$work/after"; then
            printf "ALLOWANCE UNUSED: %s\n" "$entry"
            unused=$((unused + 1))
        fi
        mv "$work/after" "$work/before"
    done < "$work/allowed.sed"
    if [ $unused -gt 0 ]; then
        also_failed="${also_failed:+$also_failed; }$unused entries of allowed-differences.txt change no transcript: delete them"
    else
        echo "every entry of allowed-differences.txt is used"
    fi
fi
finish_report
