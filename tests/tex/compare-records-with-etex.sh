#!/bin/sh
# Runs documents through Debian's `etex -ini` and through zktex --ini and
# compares what their pages hold: etex's DVI file (virtual fonts expanded by
# dvicopy) read by dvirecords.py, against zktex's --records output. The
# records must agree exactly.
#   compare-records-with-etex.sh [--etex-runs FOLDER] ZKTEX DOCUMENT.tex...
# Checks the DVI reader itself against dvitype on etex's DVI files of the
# documents:
#   compare-records-with-etex.sh [--etex-runs FOLDER] --dvitype DOCUMENT.tex...
# With --etex-runs etex's runs are taken from the folder that etex-corpus.sh
# filled in the same test run, for the documents that have not changed.
# Every document must make etex ship pages: as many as the document says
# ("% pages: N") where it says so. A document that names virtual fonts
# ("% virtual fonts: NAME...") must find them, and etex's pages must use
# them only through what dvicopy expands them to.
# Each document gets a line of the report, and those that differ show how.
# Exit status 0 when every document agrees, 1 when any differs, 77 when a
# program is not installed (see oracles.sh).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/oracles.sh"
mode=compare
if [ "${1:-}" = "--etex-runs" ]; then
    etex_runs=${2:-}
    shift 2
fi
if [ "${1:-}" = "--dvitype" ]; then
    mode=dvitype
    shift
    need_programs etex dvitype python3
else
    [ $# -ge 2 ] || {
        echo "usage: compare-records-with-etex.sh [--etex-runs FOLDER] ZKTEX DOCUMENT.tex... | --dvitype DOCUMENT.tex..." >&2
        exit 2
    }
    zktex=$(absolute "$1")
    shift
    need_programs etex dvicopy kpsewhich python3
fi
work=$(mktemp -d /tmp/zktex-records-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Starting a process is what costs most here: names are taken apart by
# the shell itself, kpsewhich's answers are kept in the shell, and one run
# of awk reads what every document declares.

# Where kpsewhich finds a file, into $found (empty when it does not), asked
# once per file: the answers are kept in $lookups, a line "NAME<tab>PATH"
# for each.
lookups='
'
find_file() {
    case $lookups in
    *"
$1	"*)
        found=${lookups#*"
$1	"}
        found=${found%%"
"*}
        ;;
    *)
        found=$(kpsewhich "$1" 2>/dev/null)
        lookups="$lookups$1	$found
"
        ;;
    esac
}

# What every document declares among its first 20 lines, read by one run of
# awk: a line "NAME<tab>PAGES<tab>FONTS" per document, PAGES the number of
# pages it says it ships (as declared_pages reads it; empty when it says
# nothing) and FONTS the names of the virtual fonts it says it uses (the
# first "% virtual fonts: " line).
declarations() { # DOCUMENT...
    LC_ALL=C awk '
        FNR <= 20 && /^% pages: [0-9]+$/ && !(FILENAME in pages) { pages[FILENAME] = substr($0, 10) }
        FNR <= 20 && /^% virtual fonts: / && !(FILENAME in fonts) { fonts[FILENAME] = substr($0, 18) }
        END {
            for (i = 1; i < ARGC; i++) {
                name = ARGV[i]
                sub(/.*\//, "", name)
                sub(/\.tex$/, "", name)
                printf "%s\t%s\t%s\n", name, pages[ARGV[i]], fonts[ARGV[i]]
            }
        }' "$@"
}
# The virtual fonts that the document NAME declares, into $virtual.
virtual_fonts() { # NAME
    virtual=${declared_all#*"
$1	"}
    virtual=${virtual%%"
"*}
    virtual=${virtual#*"	"}
}

# The first part, for every document: etex's pages. The documents whose
# pages can be compared are listed in $work/shipped.
: > "$work/shipped"
# The declarations, a line "NAME<tab>PAGES<tab>FONTS" per document.
declared_all="
$(declarations "$@")
"
document_folders "$work" "etex zktex" "$@"
for doc in "$@"; do
    name=${doc##*/}
    name=${name%.tex}
    d=$work/$name
    cp "$doc" "$d/zktex/$name.tex"
    run_etex "$doc" "$name" "$d/etex"
    if [ ! -s "$d/etex/$name.dvi" ]; then
        report_differs "$name" "etex shipped no page (it wrote no DVI file)"
        continue
    fi
    problem=
    declared=${declared_all#*"
$name	"}
    declared=${declared%%"	"*}
    shipped=$(etex_pages "$d/etex/$name.log")
    if [ -n "$declared" ] && [ "$shipped" != "$declared" ]; then
        problem="etex ships $shipped pages, the document says $declared (% pages: N)"
    fi
    if [ $mode = compare ]; then
        virtual_fonts "$name"
        for font in $virtual; do
            find_file "$font.vf"
            if [ -z "$found" ]; then
                problem="${problem:+$problem; }the virtual font $font.vf is not installed"
            elif ! grep -q "$font" "$d/etex/$name.dvi"; then
                problem="${problem:+$problem; }etex's pages do not use the virtual font $font"
            fi
        done
        (cd "$d/etex" && dvicopy "$name.dvi" "$name.expanded.dvi" >/dev/null 2>&1)
        if [ ! -s "$d/etex/$name.expanded.dvi" ]; then
            problem="${problem:+$problem; }dvicopy wrote no DVI file"
        fi
    else
        mkdir "$d/dvitype"
        dvitype "$d/etex/$name.dvi" > "$d/dvitype/$name.dvitype" 2>&1
    fi
    if [ -n "$problem" ]; then
        report_differs "$name" "$problem"
        continue
    fi
    echo "$name" >> "$work/shipped"
done

# The records of etex's pages, all read by one run of dvirecords.py.
if [ -s "$work/shipped" ]; then
    if [ $mode = compare ]; then
        python3 "$here/dvirecords.py" --each $(sed "s|.*|$work/&/etex/&.expanded.dvi|" "$work/shipped")
    else
        python3 "$here/dvirecords.py" --each $(sed "s|.*|$work/&/etex/&.dvi|" "$work/shipped")
        python3 "$here/dvirecords.py" --each-dvitype $(sed "s|.*|$work/&/dvitype/&.dvitype|" "$work/shipped")
    fi
fi

# The records of each document compared: dvitype's reading with the reader's
# (--dvitype), or zktex's pages with etex's.
compare_records() { # NAME EXPECTED ACTUAL WHAT
    if [ ! -f "$2" ]; then
        report_differs "$1" "dvirecords.py could not read etex's DVI file"
    elif [ ! -s "$2" ]; then
        report_differs "$1" "etex's pages hold no records"
    elif [ ! -f "$3" ]; then
        report_differs "$1" "$4 wrote no records"
    elif cmp -s "$2" "$3"; then
        report_ok "$1"
    else
        diff -u "$2" "$3" > "$work/diff"
        report_differs "$1" "$(grep -c '^[-+][^-+]' "$work/diff") records differ"
        head -80 "$work/diff"
    fi
}
while read -r name; do
    d=$work/$name
    if [ $mode = dvitype ]; then
        compare_records "$name" "$d/dvitype/$name.rec" "$d/etex/$name.rec" "dvirecords.py"
        continue
    fi
    doc=$d/zktex/$name.tex
    unexpanded=
    virtual_fonts "$name"
    for font in $virtual; do
        if awk -v font="$font" '$1 == "char" && $2 == font { found = 1 } END { exit !found }' \
            "$d/etex/$name.expanded.rec" 2>/dev/null; then
            unexpanded="$unexpanded $font"
        fi
    done
    if [ -n "$unexpanded" ]; then
        report_differs "$name" "dvicopy did not expand the virtual fonts$unexpanded"
        continue
    fi
    # zktex looks for the fonts and the files the document inputs in the
    # folders where TeX Live keeps them (plain TeX inputs hyphen.tex).
    inputs=$(sed -n 's/^\\input *\([A-Za-z0-9.]*\).*/\1/p' "$doc" | sort -u)
    input_files=
    for input in $inputs; do
        find_file "$input.tex"
        [ -n "$found" ] || find_file "$input"
        input_files="$input_files $found"
    done
    set --
    for font in $(awk '$1 == "char" { print $2 }' "$d/etex/$name.expanded.rec" | sort -u) \
                $(cat "$doc" $input_files | grep -o '\\font\\[A-Za-z]*=[A-Za-z0-9]*' | sed 's/.*=//' | sort -u); do
        for ext in tfm vf; do
            find_file "$font.$ext"
            [ -n "$found" ] && set -- "$@" --path "${found%/*}"
        done
    done
    for input in $inputs hyphen.tex; do
        case $input in *.tex) ;; *) input=$input.tex ;; esac
        find_file "$input"
        [ -n "$found" ] && set -- "$@" --path "${found%/*}"
    done
    (cd "$d/zktex" && "$zktex" --ini "$@" --records "$name.rec" "$name.tex" </dev/null >/dev/null 2>&1)
    compare_records "$name" "$d/etex/$name.expanded.rec" "$d/zktex/$name.rec" "zktex"
done < "$work/shipped"
finish_report
