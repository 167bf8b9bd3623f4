#!/bin/sh
# The failed tests of a build's last ctest run, compactly, for the end of a
# CI run's output (the part a CI page keeps): each failed test's name, then
# its first failures, a line each. A GoogleTest program gives its failed
# cases with each one's first failure (where, and what was expected); a
# shell script its "FAIL:" lines; any other test the last lines it printed.
#   failed-tests-summary.sh BUILD-FOLDER [MAX-LINES]
log=$1/Testing/Temporary/LastTest.log
failed=$1/Testing/Temporary/LastTestsFailed.log
[ -s "$failed" ] && [ -s "$log" ] || exit 0
cut -d: -f2- "$failed" | awk -v max="${2:-30}" '
  function clip(text) {
    gsub(/[ \t]+/, " ", text)
    return length(text) > 230 ? substr(text, 1, 227) "..." : text
  }
  function emit(indent, text) { if (printed++ < max) print "setup:   " indent clip(text) }
  # The end of a test: what it says, at most five lines of it.
  function flush(   k, from, shownCase) {
    if (test == "" || !(test in wanted)) { test = ""; return }
    emit("", test ":")
    shownCase = ""
    for (k = 1; k <= found && k <= 5; k++) {
      if (fcase[k] != shownCase && fcase[k] != "") emit("  ", fcase[k])
      shownCase = fcase[k]
      emit(fcase[k] != "" ? "    " : "  ", finding[k])
    }
    if (found == 0) {
      from = tail > 3 ? tail - 2 : 1
      for (k = from; k <= tail; k++) emit("  ", last[k])
    }
    test = ""
  }
  FNR == NR { wanted[$0] = 1; next }
  /^[0-9]+\/[0-9]+ Test: / {
    flush()
    test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test)
    found = 0; tail = 0; inside = 0; failure = ""; gcase = ""; out = 0
    next
  }
  test == "" { next }
  /^Output:$/ && !out { out = 1; getline; next }
  /^<end of output>$/ {
    if (failure != "") { finding[++found] = failure; fcase[found] = gcase }
    failure = ""; inside = 0; out = 0
    next
  }
  !out { if (/^Test (Passed|Failed)/) flush(); next }
  /^\[ RUN      \] / { gcase = substr($0, 14); next }
  # A GoogleTest failure: its place, then what was expected, up to the
  # trace or the next failure.
  / Failure$/ && /:[0-9]+: Failure$/ {
    if (failure != "") { finding[++found] = failure; fcase[found] = gcase }
    place = $0; sub(/: Failure$/, "", place); sub(/.*\//, "", place)
    failure = place ":"; inside = 1
    next
  }
  inside && (/^Google Test trace:/ || /^\[  FAILED  \]/ || /^\[ RUN/ || /^$/) {
    finding[++found] = failure; fcase[found] = gcase; failure = ""; inside = 0
  }
  inside { failure = failure " " $0; next }
  /^FAIL: / || /^FAILED: / || /^not ok / { finding[++found] = $0; fcase[found] = ""; next }
  NF { last[++tail] = $0; if (tail > 50) { for (k = 1; k <= 3; k++) last[k] = last[tail - 3 + k]; tail = 3 } }
  END { flush() }
' - "$log"
