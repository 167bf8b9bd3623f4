#!/bin/sh
# Runs one document through Debian's `etex -ini` and through zktex --ini and
# compares what their pages hold: etex's DVI file (virtual fonts expanded by
# dvicopy) read by dvirecords.py, against zktex's --records output.
# Positions and sizes may differ by 2 scaled points.
#   compare-records-with-etex.sh ZKTEX DOCUMENT.tex
# Checks the DVI reader itself against dvitype on etex's DVI file of the
# document:
#   compare-records-with-etex.sh --dvitype DOCUMENT.tex
# Exit status 0 when the records agree.
set -u
here=$(cd "$(dirname "$0")" && pwd)
mode=compare
if [ "$1" = "--dvitype" ]; then
    mode=dvitype
    zktex=
else
    zktex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fi
doc=$2
name=$(basename "$doc" .tex)
work=$(mktemp -d /tmp/zktex-records-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/etex" "$work/zktex"
cp "$doc" "$work/etex/$name.tex"
cp "$doc" "$work/zktex/$name.tex"
(cd "$work/etex" && etex -ini -etex -interaction=nonstopmode "$name.tex" >/dev/null 2>&1)
if [ $mode = dvitype ]; then
    if [ ! -s "$work/etex/$name.dvi" ]; then
        echo "etex wrote no DVI file for $name" >&2
        exit 1
    fi
    python3 "$here/dvirecords.py" "$work/etex/$name.dvi" > "$work/reader.rec" || exit 1
    dvitype "$work/etex/$name.dvi" | python3 "$here/dvirecords.py" --dvitype > "$work/dvitype.rec" || exit 1
    diff -u "$work/dvitype.rec" "$work/reader.rec"
    exit $?
fi

# A document that ships no page has no DVI file and no records.
: > "$work/etex.rec"
if [ -s "$work/etex/$name.dvi" ]; then
    (cd "$work/etex" && dvicopy "$name.dvi" "$name.expanded.dvi" >/dev/null 2>&1)
    python3 "$here/dvirecords.py" "$work/etex/$name.expanded.dvi" > "$work/etex.rec" || exit 1
fi
# zktex looks for the fonts and the files the document inputs in the
# folders where TeX Live keeps them (plain TeX inputs hyphen.tex).
set --
inputs=
for input in $(sed -n 's/^\\input *\([A-Za-z0-9.]*\).*/\1/p' "$doc" | sort -u); do
    inputs="$inputs $(kpsewhich "$input.tex" "$input" | head -1)"
done
for font in $(awk '$1 == "char" { print $2 }' "$work/etex.rec" | sort -u) \
            $(cat "$doc" $inputs | grep -o '\\font\\[A-Za-z]*=[A-Za-z0-9]*' | sed 's/.*=//' | sort -u); do
    for ext in tfm vf; do
        found=$(kpsewhich "$font.$ext")
        [ -n "$found" ] && set -- "$@" --path "$(dirname "$found")"
    done
done
for input in $(sed -n 's/^\\input *\([A-Za-z0-9.]*\).*/\1/p' "$doc" | sort -u) hyphen.tex; do
    case $input in *.tex) ;; *) input=$input.tex ;; esac
    found=$(kpsewhich "$input")
    [ -n "$found" ] && set -- "$@" --path "$(dirname "$found")"
done
(cd "$work/zktex" && "$zktex" --ini "$@" --records "$name.rec" "$name.tex" >/dev/null 2>&1)
if [ ! -f "$work/zktex/$name.rec" ]; then
    echo "zktex wrote no records for $name" >&2
    exit 1
fi
python3 - "$work/etex.rec" "$work/zktex/$name.rec" <<'PY'
import sys

# Which fields of each record are positions or sizes (compared within 2sp).
NUMERIC = {"char": {4, 5}, "rule": {1, 2, 3, 4}, "special": {1, 2}, "page": set()}

def fields(line):
    kind = line.split(" ", 1)[0]
    if kind == "special":
        parts = line.split(" ", 3)
        return parts + [""] * (4 - len(parts))
    return line.split()

expected = open(sys.argv[1], encoding="utf-8", errors="replace").read().splitlines()
actual = open(sys.argv[2], encoding="utf-8", errors="replace").read().splitlines()
bad = 0
for n in range(max(len(expected), len(actual))):
    e = expected[n] if n < len(expected) else "(nothing)"
    a = actual[n] if n < len(actual) else "(nothing)"
    fe, fa = fields(e), fields(a)
    same = len(fe) == len(fa) and fe[0] == fa[0]
    if same:
        for k, (x, y) in enumerate(zip(fe, fa)):
            if k in NUMERIC.get(fe[0], set()):
                try:
                    same = same and abs(int(x) - int(y)) <= 2
                except ValueError:
                    same = False
            else:
                same = same and x == y
    if not same:
        bad += 1
        if bad <= 20:
            print("record %d: etex   %s" % (n + 1, e))
            print("record %d: zktex  %s" % (n + 1, a))
if bad:
    print("%d of %d records differ" % (bad, max(len(expected), len(actual))))
sys.exit(1 if bad else 0)
PY
