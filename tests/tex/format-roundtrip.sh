#!/bin/sh
# Documents run from plain.dgst (dumped once by zktex --ini) must give the
# same records and the same transcript as when plain.tex is read in the same
# run.
#   format-roundtrip.sh ZKTEX DOC.tex...
# A document that reads plain.tex itself ("\input plain" on a line) has
# that read taken out of both runs: the format holds it in the one, the run
# reads plain.tex first in the other. A document that loads hyphenation
# patterns cannot run from a format (only INITEX can load them) and is
# reported as differing.
# Each document gets a line of the report, and those that differ show how.
# Exit status 0 when every document agrees, 1 when any differs, 77 when
# plain.tex is not installed (see oracles.sh).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/oracles.sh"
[ $# -ge 2 ] || {
    echo "usage: format-roundtrip.sh ZKTEX DOC.tex..." >&2
    exit 2
}
zktex=$(absolute "$1")
shift
need_programs kpsewhich
plain=$(kpsewhich plain.tex 2>/dev/null)
[ -n "$plain" ] && [ -f "$plain" ] || oracle_missing "plain.tex is not installed"
d=$(mktemp -d /tmp/zktex-format-XXXXXX)
trap 'rm -rf "$d"' EXIT
# zktex finds the files of TeX Live that the format and the documents read
# (plain.tex, hyphen.tex, story.tex and the metric files) through search folders.
paths="--path $(dirname "$plain")"
for found in $(kpsewhich hyphen.tex story.tex cmr10.tfm manfnt.tfm cmex10.tfm \
    ptmr8t.tfm ptmr8t.vf ptmr8r.tfm phvr8t.tfm phvr8t.vf phvr8r.tfm 2>/dev/null); do
    paths="$paths --path $(dirname "$found")"
done
# The format (the job is named plain, so the format is plain.dgst).
printf '\\input plain \\dump\n' > "$d/dumpit.tex"
(cd "$d" && "$zktex" --ini $paths --jobname plain dumpit.tex </dev/null >/dev/null 2>&1)
if [ ! -s "$d/plain.dgst" ]; then
    echo "zktex wrote no format"
    cat "$d/plain.log" 2>/dev/null
    exit 1
fi

# Starting a process is what costs most here: names are taken apart by the
# shell itself, and one run of a program serves every document where it can.

# Transcripts from where the document's own input begins (what precedes it
# on that line is plain.tex's own output in the second run), file names
# aside: one run of sed. The hold space marks the first line of the part
# kept, whose text before the document's name is left out.
tail_of() { # LOG STEM
    # The strings made and the deepest stacks reached count what plain.tex
    # did in the INITEX run, so those lines of the statistics are left out.
    sed -e "/$2\.tex/,\$!d" -e "s|([^ ]*$2\.tex|(DOC|g" \
        -e 'x' -e '/^$/{s/^/kept/;x;s|^.*(DOC|(DOC|;b rest' -e '}' -e 'x' -e ':rest' \
        -e '/^Transcript written/d' -e '/^Output written/d' \
        -e '/^ [0-9]* strings\( out of .*\)\{0,1\}$/d' \
        -e '/^ [0-9]* string characters\( out of .*\)\{0,1\}$/d' \
        -e '/ stack positions out of /d' "$1"
}

# The documents that load hyphenation patterns, one per line, and those
# that say how many pages they ship ("NAME<tab>PAGES" lines, as
# declared_pages reads them): one run of grep and one of awk for them all.
with_patterns="
$(grep -lE '\\patterns *\{' "$@")
"
declared_all="
$(LC_ALL=C awk '
    FNR <= 20 && /^% pages: [0-9]+$/ && !(FILENAME in pages) { pages[FILENAME] = substr($0, 10) }
    END {
        for (i = 1; i < ARGC; i++)
            if (ARGV[i] in pages) {
                name = ARGV[i]
                sub(/.*\//, "", name)
                sub(/\.tex$/, "", name)
                printf "%s\t%s\n", name, pages[ARGV[i]]
            }
    }' "$@")
"
document_folders "$d" "fmt inline" "$@"

for doc in "$@"; do
    stem=${doc##*/}
    stem=${stem%.tex}
    if case $with_patterns in *"
$doc
"*) true ;; *) false ;; esac; then
        report_differs "$stem" "the document loads hyphenation patterns, which only INITEX can do"
        continue
    fi
    # The same document, once from the format and once after \input plain,
    # each read by a small main file under the same job name (so that
    # \jobname, the files closed at \end and the output names agree) in its
    # own folder. Its own \input plain is blanked, so its lines keep their
    # numbers.
    for run in fmt inline; do
        sed 's/^\\input plain *$//' "$doc" > "$d/$stem/$run/$stem.tex"
        printf '\\input %s\n' "$stem" > "$d/$stem/$run/run.tex"
    done
    printf '\\input plain \\input %s\n' "$stem" > "$d/$stem/inline/run.tex"
    (cd "$d/$stem/fmt" && "$zktex" --fmt "$d/plain.dgst" $paths --jobname "$stem" --records "$d/$stem/fmt.rec" run.tex \
        </dev/null >/dev/null 2>&1)
    (cd "$d/$stem/inline" && "$zktex" --ini $paths --jobname "$stem" --records "$d/$stem/inline.rec" run.tex \
        </dev/null >/dev/null 2>&1)
    problem=
    for run in fmt inline; do
        tail_of "$d/$stem/$run/$stem.log" "$stem" > "$d/$stem/$run.txt" 2>/dev/null
        [ -s "$d/$stem/$run.txt" ] || problem="${problem:+$problem; }the $run run wrote no transcript of the document"
    done
    if [ -z "$problem" ] && ! diff "$d/$stem/fmt.txt" "$d/$stem/inline.txt" > "$d/$stem/diff"; then
        problem="the transcripts differ (< from the format, > after \\input plain)"
    fi
    # A document that ships pages must ship the same pages both ways.
    if case $declared_all in *"
$stem	"*) true ;; *) false ;; esac && [ ! -s "$d/$stem/fmt.rec" ]; then
        problem="${problem:+$problem; }the run from the format shipped no page"
    fi
    if [ -f "$d/$stem/fmt.rec" ] || [ -f "$d/$stem/inline.rec" ]; then
        if ! cmp "$d/$stem/fmt.rec" "$d/$stem/inline.rec" >> "$d/$stem/diff" 2>&1; then
            problem="${problem:+$problem; }the records differ"
        fi
    fi
    if [ -n "$problem" ]; then
        report_differs "$stem" "$problem"
        head -80 "$d/$stem/diff" 2>/dev/null
    else
        report_ok "$stem"
    fi
done
finish_report
