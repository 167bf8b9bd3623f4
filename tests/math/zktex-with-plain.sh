#!/bin/sh
# Runs the zktex named by $ZKTEX_BIN with plain TeX's folders on its search
# path, for documents that \input plain.tex.
base=/usr/share/texlive/texmf-dist/tex
exec "$ZKTEX_BIN" --path "$base/plain/base" --path "$base/generic/hyphen" "$@"
