#!/bin/sh
# Dumps the formats the engine ships, with the built-in engine itself, from
# the installed TeX Live's plain.tex and latex.ltx: plain.dgst and latex.dgst,
# and uplain.dgst and ulatex.dgst in Unicode mode, into FOLDER.
#   make-formats.sh ZKTEX FOLDER
set -eu
zktex=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d /tmp/zktex-formats-XXXXXX)
trap 'rm -rf "$work"' EXIT
printf '\\input plain \\dump\n' > "$work/plain-dump.tex"
status=0
dump() { # NAME ARGUMENTS...
    name=$1
    shift
    if ! (cd "$work" && "$zktex" --ini --jobname "$name" "$@" >/dev/null 2>&1) || [ ! -s "$work/$name.dgst" ]; then
        echo "make-formats: $name.dgst could not be made; the end of its transcript:" >&2
        tail -20 "$work/$name.log" >&2 2>/dev/null || true
        status=1
        return
    fi
    mv "$work/$name.dgst" "$out/$name.dgst"
}
dump plain plain-dump.tex
dump uplain --unicode plain-dump.tex
dump latex latex.ltx
# TeX Live's loaders of patterns for other languages tell a Unicode engine by
# the primitives of XeTeX and LuaTeX; in Unicode mode they would read their
# UTF-8 patterns as bytes, so the Unicode format has English patterns only
# (a language list in the job's folder comes before the distribution's).
printf 'english hyphen.tex\n=usenglish\n=USenglish\n=american\n' > "$work/language.dat"
# The Unicode format takes the kernel's road for engines that read whole
# characters (marqeltex-ulatex.ini, a driver file); its character data are
# read by the engine's own loader, for the codes the engine has (TeX Live's
# load-unicode-data.tex also sets Unicode math codes and codes above 65535).
printf '\\input marqeltex-unicode-data.tex\n' > "$work/load-unicode-data.tex"
dump ulatex --unicode marqeltex-ulatex.ini
rm -f "$work/language.dat" "$work/load-unicode-data.tex"
exit $status
