# Sourced by the output scripts of this folder.
# needs TOOL...: ends the script as skipped (status 77) when one of the
# outside programs it compares with is missing; under CI=true, as failed.
needs() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "missing oracle: $tool"
            [ "${CI:-}" = true ] && exit 1
            exit 77
        fi
    done
}
# plain_tex_paths: zktex's --path options for TeX Live's plain.tex, its
# hyphenation patterns and the metric files of its fonts (the tfm tree).
plain_tex_paths() {
    echo "--path $(dirname "$(cd / && kpsewhich plain.tex)")" \
        "--path $(dirname "$(cd / && kpsewhich hyphen.tex)")" \
        "--path $(dirname "$(dirname "$(dirname "$(cd / && kpsewhich cmr10.tfm)")")")"
}
