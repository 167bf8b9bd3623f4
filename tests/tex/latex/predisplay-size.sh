#!/bin/sh
# \predisplaysize and \predisplaydirection of displays after lines of
# different kinds (short, full, glue that stretches or shrinks, a kern,
# box, rule or leaders at the end, TFM and system fonts mixed, ligatures,
# no line, a hanging indent, reversed text), written by each display to the
# transcript: zktex in Unicode mode from the shipped Unicode LaTeX format
# against Debian's xelatex (system fonts), and zktex in 8-bit mode against
# pdflatex (TFM fonts). The values agree within 64 sp (the widths of system
# fonts' words are rounded differently) and exactly where glue set before
# visible material or reversed text makes them max_dimen.
#   predisplay-size.sh ZKTEX FORMATS_DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
# Absolute paths: each run works in its own directory.
zktex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
formats=$(cd "$2" && pwd)
doc=predisplay-size
skip() { echo "missing oracle: $1"; if [ "${CI:-}" = true ]; then exit 1; fi; exit 77; }
for tool in xelatex pdflatex python3; do
    command -v $tool >/dev/null 2>&1 || skip "$tool"
done
kpsewhich lmroman10-regular.otf >/dev/null 2>&1 || skip "fonts-lmodern"
for f in ulatex latex; do
    if [ ! -s "$formats/$f.dgst" ]; then
        echo "no $f.dgst in $formats"
        exit 1
    fi
done
work=$(mktemp -d /tmp/zktex-predisplay-XXXXXX)
[ -n "${KEEP:-}" ] && echo "$work" || trap 'rm -rf "$work"' EXIT
for d in xe pdf zku zk8; do
    mkdir "$work/$d"
    cp "$here/$doc.tex" "$work/$d/"
done
values() { grep -a '^predisplay ' "$1" > "$2" 2>/dev/null || true; }
(cd "$work/xe" && xelatex -no-pdf -interaction=nonstopmode $doc.tex >/dev/null 2>&1)
(cd "$work/pdf" && pdflatex -draftmode -interaction=nonstopmode $doc.tex >/dev/null 2>&1)
(cd "$work/zku" && ZKTEX_FORMATS=$formats "$zktex" --format latex --unicode $doc.tex >/dev/null 2>&1)
(cd "$work/zk8" && ZKTEX_FORMATS=$formats "$zktex" --format latex $doc.tex >/dev/null 2>&1)
for d in xe pdf zku zk8; do values "$work/$d/$doc.log" "$work/$d.values"; done
status=0
for d in zku zk8; do
    [ -s "$work/$d/$doc.log" ] || { echo "FAIL: zktex wrote no transcript ($d)"; status=1; continue; }
    if grep -a -n -A3 "^!" "$work/$d/$doc.log"; then echo "FAIL: errors in zktex's transcript ($d)"; status=1; fi
done
python3 - "$work" <<'PY' || status=1
import sys
work = sys.argv[1]
max_dimen = 1073741823
def read(name):
    out = []
    for line in open('%s/%s.values' % (work, name)):
        label, rest = line.split(': ', 1)
        size, direction = rest.split()
        out.append((label[len('predisplay '):], int(size), int(direction)))
    return out
bad = False
for oracle, ours, mode in (('xe', 'zku', 'Unicode mode against xelatex'), ('pdf', 'zk8', '8-bit mode against pdflatex')):
    a, b = read(oracle), read(ours)
    if not a:
        print('%s: the oracle wrote no values' % mode); bad = True; continue
    if [x[0] for x in a] != [x[0] for x in b]:
        print('%s: displays differ: %s / %s' % (mode, [x[0] for x in a], [x[0] for x in b])); bad = True; continue
    worst = 0
    for (label, s1, d1), (_, s2, d2) in zip(a, b):
        exact = abs(s1) == max_dimen or abs(s2) == max_dimen
        if not exact:
            worst = max(worst, abs(s1 - s2))
        if d1 != d2 or (exact and s1 != s2) or abs(s1 - s2) > 64:
            print('FAIL %s, %s: \\predisplaysize %dsp \\predisplaydirection %d, zktex %dsp %d'
                  % (mode, label, s1, d1, s2, d2))
            bad = True
    print('%s: %d displays, largest difference %d sp' % (mode, len(a), worst))
sys.exit(1 if bad else 0)
PY
exit $status
