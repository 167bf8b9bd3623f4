# Shell functions shared by the scripts that compare zktex with the programs
# of TeX Live; sourced, not run.

# A program or file that a comparison needs is not installed. The run is
# reported as skipped (exit status 77, which CTest shows as a skip), or it
# fails where ZK_REQUIRE_ORACLES is set to anything but 0 (as on CI, which
# installs every package the tests use), so that a machine without the
# oracles never passes for one that checked them.
oracle_missing() {
    case ${ZK_REQUIRE_ORACLES:-0} in
    0)
        echo "skipped: $*"
        exit 77
        ;;
    *)
        echo "missing oracle, required here (ZK_REQUIRE_ORACLES is set): $*" >&2
        exit 1
        ;;
    esac
}

# Every program named must be on the search path.
need_programs() {
    for program in "$@"; do
        command -v "$program" >/dev/null 2>&1 || oracle_missing "$program is not installed"
    done
}

# An absolute form of a path to a program or file, for runs in other folders.
absolute() {
    case $1 in
    /*) echo "$1" ;;
    */*) echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" ;;
    *) command -v "$1" || echo "$1" ;;
    esac
}

# Makes, with one mkdir, the named subfolders of WORK/<stem> for every
# document (its file name without ".tex"): document_folders WORK "A B" DOC...
document_folders() {
    local work=$1 subs=$2 doc stem sub
    shift 2
    for doc in "$@"; do
        stem=${doc##*/}
        for sub in $subs; do
            printf '%s\n' "$work/${stem%.tex}/$sub"
        done
    done | xargs -d '\n' mkdir -p
}

# The number of pages a corpus document says it ships, from a comment line
# "% pages: N" among its first lines; nothing when it says none.
declared_pages() {
    sed -n '1,20s/^% pages: \([0-9][0-9]*\)$/\1/p' "$1" | head -1
}

# The number of pages that etex's transcript says it wrote (0 for none).
etex_pages() {
    sed -n 's/^Output written on .* (\([0-9][0-9]*\) pages\{0,1\}, [0-9]* bytes)\.$/\1/p' "$1" | head -1 |
        grep . || echo 0
}

# The per-document report of the corpus scripts: one line per document and,
# at the end, how many agreed, differed or were skipped. The caller keeps
# the counts in $agreed, $differed and $skipped and the names of those that
# differed in $differing.
agreed=0
differed=0
skipped=0
differing=
report_ok() {
    agreed=$((agreed + 1))
    echo "agree   $1"
}
report_differs() {
    differed=$((differed + 1))
    differing="$differing $1"
    echo "DIFFER  $1: $2"
}
report_skipped() {
    skipped=$((skipped + 1))
    echo "skip    $1: $2"
}
# Prints the summary and leaves with the status of the whole run: 1 when any
# document differed or $also_failed says what else failed, 77 (skipped) when
# none did but some were skipped, else 0. Where the oracles are required (as
# on CI) a skipped document fails the run too: a document left uncompared
# would otherwise turn the whole comparison into a skip that CI accepts.
also_failed=
finish_report() {
    echo "$((agreed + differed + skipped)) documents: $agreed agree, $differed differ, $skipped skipped"
    [ $differed -eq 0 ] || echo "differing:$differing"
    if [ $skipped -ne 0 ] && [ "${ZK_REQUIRE_ORACLES:-0}" != 0 ]; then
        also_failed="${also_failed:+$also_failed; }$skipped documents were not compared (ZK_REQUIRE_ORACLES is set)"
    fi
    [ -z "$also_failed" ] || echo "FAILED: $also_failed"
    [ $differed -eq 0 ] && [ -z "$also_failed" ] || exit 1
    [ $skipped -eq 0 ] || exit 77
    exit 0
}

# Runs the document DOC, copied as NAME.tex into the folder FOLDER, through
# `etex -ini` in that folder. Where $etex_runs names the folder of a run of
# etex-corpus.sh in the same test run, the run made there is taken instead
# when its copy of the document is the same as DOC; etex runs itself for
# any document not found there or changed since.
run_etex() { # DOC NAME FOLDER
    if [ -n "${etex_runs:-}" ] && [ -d "$etex_runs/$2" ] && cmp -s "$1" "$etex_runs/$2/$2.tex"; then
        cp -R "$etex_runs/$2/." "$3/"
        return
    fi
    cp "$1" "$3/$2.tex"
    # In batch mode etex writes nothing on a terminal and stops at nothing,
    # so its transcript has no traces of terminal lines (the engine has no
    # terminal either). The engine's transcript lines are up to 2048
    # characters long; etex is asked for the same line length.
    (cd "$3" && max_print_line=2048 etex -ini -etex -interaction=batchmode "$2.tex" </dev/null >/dev/null 2>&1)
}
# --etex-runs FOLDER among a script's first arguments sets $etex_runs.
etex_runs=
