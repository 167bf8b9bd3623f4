#!/bin/sh
# The leak checker with the project's suppressions must report each leak of
# ours made through fontconfig or the SyncTeX parser library, and nothing on
# a run that frees what it made (tests/sanitizers/LeakPlants.cpp).
#   leak-plants.sh PROGRAM SUPPRESSIONS SYNCTEX_OUTPUT [--preload LIBRARY]
# A sanitized build's program carries its leak checker; a normal build's runs
# with LeakSanitizer's run-time library preloaded (LIBRARY; "missing" where
# the build found none: a skip, or a failure where every outside program
# must be installed).
set -u
program=$1 suppressions=$2 output=$3
preload=
if [ "${4:-}" = --preload ]; then
    preload=$5
    if [ "$preload" = missing ] || [ ! -e "$preload" ]; then
        case ${ZK_REQUIRE_ORACLES:-} in
        ''|0) [ "${CI:-}" = true ] || { echo "leak-plants.sh: skipped: LeakSanitizer's library (liblsan0) is not installed"; exit 77; } ;;
        esac
        echo "leak-plants.sh: LeakSanitizer's library (liblsan0) is not installed" >&2
        exit 1
    fi
fi
[ -r "$suppressions" ] || { echo "leak-plants.sh: no suppressions at $suppressions" >&2; exit 1; }

log=$(mktemp "${TMPDIR:-/tmp}/zk-leak-plants-XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
failed=0
# Runs one mode; its report goes to the log, not to the build's folder of
# sanitizer reports (a planted leak is no finding).
run() {
    if [ -n "$preload" ]; then
        LD_PRELOAD=$preload LSAN_OPTIONS=suppressions=$suppressions:exitcode=23 \
            "$program" "$1" "$output" > "$log" 2>&1
    else
        # UndefinedBehaviorSanitizer's options name no file either: clang's
        # run-time library writes the leak report where they say.
        ASAN_OPTIONS=detect_leaks=1:exitcode=23 LSAN_OPTIONS=suppressions=$suppressions:exitcode=23 \
            UBSAN_OPTIONS=print_stacktrace=1 "$program" "$1" "$output" > "$log" 2>&1
    fi
}

run clean
status=$?
if [ $status -ne 0 ] || grep -q 'Sanitizer' "$log"; then
    cat "$log"
    echo "leak-plants.sh: the run that frees what it made failed (exit status $status) or was reported" >&2
    failed=1
else
    echo "clean: no report"
fi

for mode in fontconfig-pattern fontconfig-font-set synctex-scanner; do
    run $mode
    status=$?
    if [ $status -eq 23 ] && grep -q 'LeakSanitizer: detected memory leaks' "$log"; then
        echo "$mode: reported ($(grep -c 'leak of' "$log") leaked blocks)"
    else
        cat "$log"
        echo "leak-plants.sh: the leak of $mode was not reported (exit status $status): a suppression hides it" >&2
        failed=1
    fi
done

# A match kept past exit holds one of fontconfig's caches: its shutdown stops
# the program, or the leak checker reports the pattern.
run fontconfig-match
status=$?
if [ $status -ne 0 ] && grep -q 'LeakSanitizer: detected memory leaks\|FcCacheFini' "$log"; then
    echo "fontconfig-match: $(grep -q FcCacheFini "$log" && echo "fontconfig's shutdown stopped the program" || echo reported)"
else
    cat "$log"
    echo "leak-plants.sh: the kept match went unseen (exit status $status)" >&2
    failed=1
fi
exit $failed
