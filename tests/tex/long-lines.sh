#!/bin/sh
# Input lines longer than the engine's buffer, against pdftex: a file of one
# 300,000-character line, and \input of a link to /dev/zero (a line that never
# ends), in byte and Unicode mode. pdftex stops at once with "Unable to read an
# entire line---bufsize=N." and status 1; zktex must stop the same way, with
# its own buffer's size and its own status of a fatal stop (2), without
# reading the line whole (its resident memory stays under 1 GB, measured by
# GNU time). In Unicode mode, where the input is decoded character by
# character from the file's known size, a device reads as an empty file. A
# line that fits both buffers runs the same in both.
#
#     long-lines.sh <zktex>
set -u
zktex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
skip() {
  if [ "${ZK_REQUIRE_ORACLES:-}" = 1 ]; then
    echo "FAIL: $1"
    exit 1
  fi
  echo "skipped: $1"
  exit 77
}
command -v pdftex >/dev/null 2>&1 || skip "pdftex is not installed"
[ -x /usr/bin/time ] || skip "GNU time (/usr/bin/time) is not installed"
d=$(mktemp -d)
trap 'rm -rf "$d"' EXIT
cd "$d" || exit 1
head -c 300000 /dev/zero | tr '\0' x >long.tex
echo >>long.tex
head -c 90000 /dev/zero | tr '\0' x >fits.tex
echo >>fits.tex
ln -s /dev/zero zero.tex
failures=0
fail() {
  echo "FAIL: $1"
  failures=$((failures + 1))
}
for name in long zero fits; do
  printf '\\catcode`\\{=1 \\catcode`\\}=2 \\input %s \\end\n' "$name" >"doc-$name.tex"
  timeout 120 pdftex -ini -interaction=nonstopmode "doc-$name.tex" >"pdftex-$name.out" 2>"pdftex-$name.err" </dev/null
  theirs=$?
  for mode in bytes unicode; do
    flag=
    [ $mode = unicode ] && flag=--unicode
    timeout 120 /usr/bin/time -f %M -o "rss-$name-$mode" "$zktex" --ini $flag "doc-$name.tex" \
      >"zktex-$name-$mode.out" 2>"zktex-$name-$mode.err" </dev/null
    ours=$?
    rss=$(tail -n 1 "rss-$name-$mode" 2>/dev/null)
    case "$rss" in '' | *[!0-9]*) rss=0 ;; esac
    if [ "$ours" = 124 ]; then
      fail "$name ($mode): zktex did not stop in 120 s"
      continue
    fi
    if [ "$rss" -gt 1048576 ]; then
      fail "$name ($mode): zktex reached $rss KB resident"
    fi
    if [ $name = fits ]; then
      [ "$ours" = "$theirs" ] || fail "$name ($mode): zktex ended with $ours, pdftex with $theirs"
      grep -q "Unable to read an entire line" "zktex-$name-$mode.err" && fail "$name ($mode): zktex refused a line that fits"
      continue
    fi
    before=$failures
    [ "$theirs" = 1 ] || fail "$name: pdftex ended with $theirs, not 1"
    grep -q '^! Unable to read an entire line---bufsize=[0-9]*\.$' "pdftex-$name.err" ||
      fail "$name: pdftex did not say it could not read the line: $(cat "pdftex-$name.err")"
    if [ $name = zero ] && [ $mode = unicode ]; then
      [ "$ours" = 0 ] || fail "$name ($mode): zktex ended with $ours, not 0"
      [ $failures = "$before" ] && echo "$name ($mode): zktex read the device as empty, at $rss KB"
      continue
    fi
    [ "$ours" = 2 ] || fail "$name ($mode): zktex ended with $ours, not 2"
    grep -q 'Unable to read an entire line---bufsize=100000\.$' "zktex-$name-$mode.err" ||
      fail "$name ($mode): zktex did not say it could not read the line: $(tail -n 3 "zktex-$name-$mode.err")"
    [ $failures = "$before" ] && echo "$name ($mode): pdftex and zktex both refused the line; zktex at $rss KB"
  done
done
[ $failures = 0 ] || exit 1
echo "long lines are refused as pdftex refuses them"
