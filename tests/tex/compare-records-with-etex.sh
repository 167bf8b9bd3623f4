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
mkdir "$work/found"

# Where kpsewhich finds a file (nothing when it does not), asked once per file.
find_file() {
    [ -f "$work/found/$1" ] || kpsewhich "$1" > "$work/found/$1" 2>/dev/null
    cat "$work/found/$1"
}

# The names of the virtual fonts a document says it uses.
virtual_fonts() {
    sed -n '1,20s/^% virtual fonts: //p' "$1" | head -1
}

# The first part, for every document: etex's pages. The documents whose
# pages can be compared are listed in $work/shipped.
: > "$work/shipped"
for doc in "$@"; do
    name=$(basename "$doc" .tex)
    d=$work/$name
    mkdir -p "$d/etex" "$d/zktex"
    cp "$doc" "$d/zktex/$name.tex"
    run_etex "$doc" "$name" "$d/etex"
    if [ ! -s "$d/etex/$name.dvi" ]; then
        report_differs "$name" "etex shipped no page (it wrote no DVI file)"
        continue
    fi
    problem=
    declared=$(declared_pages "$doc")
    shipped=$(etex_pages "$d/etex/$name.log")
    if [ -n "$declared" ] && [ "$shipped" != "$declared" ]; then
        problem="etex ships $shipped pages, the document says $declared (% pages: N)"
    fi
    if [ $mode = compare ]; then
        for font in $(virtual_fonts "$doc"); do
            if [ -z "$(find_file "$font.vf")" ]; then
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
    for font in $(virtual_fonts "$doc"); do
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
        found=$(find_file "$input.tex")
        [ -n "$found" ] || found=$(find_file "$input")
        input_files="$input_files $found"
    done
    set --
    for font in $(awk '$1 == "char" { print $2 }' "$d/etex/$name.expanded.rec" | sort -u) \
                $(cat "$doc" $input_files | grep -o '\\font\\[A-Za-z]*=[A-Za-z0-9]*' | sed 's/.*=//' | sort -u); do
        for ext in tfm vf; do
            found=$(find_file "$font.$ext")
            [ -n "$found" ] && set -- "$@" --path "$(dirname "$found")"
        done
    done
    for input in $inputs hyphen.tex; do
        case $input in *.tex) ;; *) input=$input.tex ;; esac
        found=$(find_file "$input")
        [ -n "$found" ] && set -- "$@" --path "$(dirname "$found")"
    done
    (cd "$d/zktex" && "$zktex" --ini "$@" --records "$name.rec" "$name.tex" </dev/null >/dev/null 2>&1)
    compare_records "$name" "$d/etex/$name.expanded.rec" "$d/zktex/$name.rec" "zktex"
done < "$work/shipped"
finish_report
