# Shell functions shared by the scripts that compare the engine's transcripts
# with etex's; sourced, not run. The caller sets $work to a scratch folder.

# Banners, the first-line echo, TeX Live's own lines and file paths are left
# out of the comparison.
#   normalise FILE          writes FILE normalised
#   normalise -i FILE...    normalises each FILE in place (one run of sed for
#                           them all; each file is edited on its own, its
#                           first line being the one dropped)
normalise() {
    sed -e '1d' \
        -e '/^\*\*/d' \
        -e '/^entering extended mode$/d' \
        -e '/^ restricted \\write18 enabled\.$/d' \
        -e '/^ \\write18 enabled\.$/d' \
        -e '/^ %&-line parsing enabled\.$/d' \
        -e 's#([^ ()]*/\([^/ ()]*\.tex\)#(\1#g' \
        "$@"
}

# Differences kept on purpose: allowed-differences.txt beside this file holds
# one sed expression per line (comments give the reason), applied to both
# transcripts after the normalisation.
allowed_differences=$(dirname "$0")/allowed-differences.txt
[ -f "$allowed_differences" ] || allowed_differences=$(dirname "$0")/../tex/allowed-differences.txt

# Writes the sed expressions of allowed-differences.txt to the file named,
# followed by those of $extra_allowed_differences when the caller names one.
allowances() {
    grep -h -v -e '^#' -e '^[[:space:]]*$' "$allowed_differences" ${extra_allowed_differences:+"$extra_allowed_differences"} > "$1"
}

allow() {
    [ -f "$work/allowed.sed" ] || allowances "$work/allowed.sed"
    sed -f "$work/allowed.sed" "$1"
}
