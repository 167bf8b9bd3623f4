#!/bin/sh
# In Unicode mode a LaTeX document that loads inputenc from the pack gets the
# engine's own inputenc, which makes the engine decode the files read after it
# in the encoding asked for. For each encoding: one character written in it,
# read back as its code by \typeout; the expected code is the one Python's
# codecs give for the same bytes. The transcript names the engine's package.
# (A line is decoded when it is read: the encoding applies to the lines read
# after the package has set it.)
#   unicode-inputenc-from-pack.sh ZKTEX PACK
zktex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pack=$(cd "$2" 2>/dev/null && pwd)
missing() {
    echo "missing oracle: $1"
    [ "$CI" = true ] && exit 1
    exit 77
}
command -v python3 >/dev/null 2>&1 || missing python3
[ -f "$pack/packinindex.db" ] || missing "the pack of TeX Live's inputs"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
status=0
# option, Python codec, the character's bytes in hexadecimal
while read -r option codec hex; do
    python3 - "$d/doc.tex" "$option" "$hex" <<'PY'
import sys
path, option, hexbytes = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, "wb") as f:
    # The line after \usepackage is read (to look for a date) before the
    # package is: the encoding applies from the line after that one.
    f.write(b"\\documentclass{article}\n\\usepackage[" + option.encode() + b"]{inputenc}\n\\relax\n")
    f.write(b"\\typeout{CODE \\number`\\" + bytes.fromhex(hexbytes) + b"}\n\\stop\n")
PY
    expected=$(python3 -c "import sys; print(ord(bytes.fromhex(sys.argv[1]).decode(sys.argv[2])))" "$hex" "$codec")
    (cd "$d" && "$zktex" --pack "$pack" --format latex --unicode doc.tex > out 2>&1)
    got=$(sed -n 's/^CODE \([0-9]*\)$/\1/p' "$d/doc.log")
    if [ "$got" = "$expected" ]; then
        echo "$option: byte(s) $hex read as $got"
    else
        echo "FAIL: $option: byte(s) $hex read as '$got', $codec gives $expected"
        tail -20 "$d/doc.log"
        status=1
    fi
    grep -q "MarqelTeX input encodings for Unicode mode" "$d/doc.log" ||
        { echo "FAIL: $option: the transcript does not name the engine's inputenc"; status=1; }
done <<'CASES'
utf8 utf-8 c385
latin1 latin-1 c5
latin2 iso8859-2 a9
latin9 iso8859-15 a4
cp1250 cp1250 8a
cp1252 cp1252 80
applemac mac-roman 81
cp850 cp850 8f
CASES
exit $status
