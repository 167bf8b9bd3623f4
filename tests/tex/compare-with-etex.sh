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
# zktex finds the files of TeX Live that documents input (plain.tex and
# hyphen.tex) and the metric files through search folders.
paths=""
for found in $(kpsewhich plain.tex hyphen.tex story.tex cmr10.tfm manfnt.tfm cmex10.tfm \
    ptmr8t.tfm ptmr8t.vf ptmr8r.tfm phvr8t.tfm phvr8t.vf phvr8r.tfm 2>/dev/null); do
    paths="$paths --path $(dirname "$found")"
done

# Starting a process is what costs most here: each step below runs one
# program for all the documents where it can, and names are taken apart by
# the shell itself.
# First both programs run every document; those with two transcripts to
# compare are listed in $work/compared.
: > "$work/compared"
document_folders "$work" "etex zktex" "$@"
for doc in "$@"; do
    name=${doc##*/}
    name=${name%.tex}
    d=$work/$name
    cp "$doc" "$d/zktex/$name.tex"
    run_etex "$doc" "$name" "$d/etex"
    (cd "$d/zktex" && exec "$zktex" --ini $mode_flags $paths "$name.tex" >/dev/null 2>&1)
done
# The documents that reach a procedure the engine does not carry out yet,
# one per line (found by one run of grep over every transcript).
unfinished=$(for doc in "$@"; do
    name=${doc##*/}
    name=${name%.tex}
    [ -s "$work/$name/zktex/$name.log" ] && printf '%s\n' "$work/$name/zktex/$name.log"
done | xargs -d '\n' -r grep -l "this engine cannot yet carry out")
for doc in "$@"; do
    name=${doc##*/}
    name=${name%.tex}
    d=$work/$name
    if [ ! -s "$d/etex/$name.log" ] || [ ! -s "$d/zktex/$name.log" ]; then
        missing=
        [ -s "$d/etex/$name.log" ] || missing="etex"
        [ -s "$d/zktex/$name.log" ] || missing="${missing:+$missing and }zktex"
        report_differs "$name" "$missing wrote no transcript"
        continue
    fi
    # A document that reaches a procedure the engine does not carry out yet
    # is skipped rather than compared.
    case "
$unfinished
" in
    *"
$d/zktex/$name.log
"*)
        report_skipped "$name" "$(grep -o "this engine cannot yet carry out [A-Za-z_]*" "$d/zktex/$name.log" | head -1)"
        continue
        ;;
    esac
    printf '%s\n' "$doc" >> "$work/compared"
done
if [ $unicode = yes ] && [ -s "$work/compared" ]; then
    python3 "$here/caret-notation.py" --each bytes $(while read -r doc; do
        name=${doc##*/}; name=${name%.tex}; echo "$work/$name/etex/$name.log"; done < "$work/compared") ||
        also_failed="caret-notation.py could not write etex's transcripts in ^^ notation"
    python3 "$here/caret-notation.py" --each utf-8 $(while read -r doc; do
        name=${doc##*/}; name=${name%.tex}; echo "$work/$name/zktex/$name.log"; done < "$work/compared") ||
        also_failed="${also_failed:+$also_failed; }caret-notation.py could not write zktex's transcripts in ^^ notation"
fi
# Then their transcripts are compared. The transcripts as compared (written
# in ^^ notation in Unicode mode) are listed in $work/transcripts, etex's
# then zktex's for each document, and those of the documents whose copy in
# ^^ notation is missing are left out.
suffix=
[ $unicode = yes ] && suffix=.caret
: > "$work/transcripts"
while read -r doc; do
    name=${doc##*/}
    name=${name%.tex}
    d=$work/$name
    if [ $unicode = yes ] && { [ ! -f "$d/etex/$name.log.caret" ] || [ ! -f "$d/zktex/$name.log.caret" ]; }; then
        continue
    fi
    printf '%s\n' "$d/etex/$name.log$suffix" "$d/zktex/$name.log$suffix" >> "$work/transcripts"
done < "$work/compared"
# For each document, the number of pages etex's transcript says it wrote
# (0 for none; as etex_pages reads it) and the number the document declares
# (as declared_pages reads it; nothing when it declares none), one line
# "SHIPPED DECLARED" per document in the order of $work/compared: one run
# of awk for them all.
while read -r doc; do
    name=${doc##*/}
    name=${name%.tex}
    printf '%s\n' "$work/$name/etex/$name.log" "$doc"
done < "$work/compared" | xargs -d '\n' -r env LC_ALL=C awk '
    /^Output written on / && !(FILENAME in shipped) &&
        match($0, / \([0-9]+ pages?, [0-9]* bytes\)\.$/) && RSTART >= 19 {
        n = substr($0, RSTART + 2)
        shipped[FILENAME] = substr(n, 1, index(n, " ") - 1)
    }
    FNR <= 20 && /^% pages: [0-9]+$/ && !(FILENAME in declared) { declared[FILENAME] = substr($0, 10) }
    END {
        for (i = 1; i + 1 < ARGC; i += 2)
            print ((ARGV[i] in shipped) ? shipped[ARGV[i]] : 0) " " declared[ARGV[i + 1]]
    }' > "$work/pages"
# Every transcript normalised in place (sed -i edits each file on its own,
# as one run per file would), all of them kept together for the check of
# the allowed differences, then the allowed differences applied in place.
allowances "$work/allowed.sed"
: > "$work/all.norm"
if [ -s "$work/transcripts" ]; then
    (IFS='
'; set -f; normalise -i $(cat "$work/transcripts"))
    xargs -d '\n' cat < "$work/transcripts" > "$work/all.norm"
    xargs -d '\n' sed -i -f "$work/allowed.sed" < "$work/transcripts"
fi
exec 3< "$work/pages"
while read -r doc; do
    name=${doc##*/}
    name=${name%.tex}
    d=$work/$name
    read -r shipped declared <&3
    if [ $unicode = yes ] && { [ ! -f "$d/etex/$name.log.caret" ] || [ ! -f "$d/zktex/$name.log.caret" ]; }; then
        report_differs "$name" "a transcript was not written in ^^ notation"
        continue
    fi
    problem=
    if [ "$shipped" != "${declared:-0}" ]; then
        problem="etex ships $shipped pages, the document says ${declared:-0} (% pages: N)"
    fi
    if ! diff -u --label "$name (etex)" --label "$name (zktex)" \
        "$d/etex/$name.log$suffix" "$d/zktex/$name.log$suffix" > "$d/diff"; then
        problem="${problem:+$problem; }the transcripts differ"
    fi
    if [ -n "$problem" ]; then
        report_differs "$name" "$problem"
        cat "$d/diff"
    else
        report_ok "$name"
    fi
done < "$work/compared"
exec 3<&-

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
