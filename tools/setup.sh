#!/usr/bin/env bash
# Set-up for a Debian 12 machine.
#   tools/setup.sh run    install what is missing, build, run the main job
#   tools/setup.sh test   install what is missing, build, run every test
#   tools/setup.sh build  install what is missing and build
# BUILD_DIR (default build/) and JOBS (default: all cores) may be set.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
mode=${1:-build}
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

install_packages() {
  local wanted=() missing=()
  local f line p
  for f in tools/packages/*.txt; do
    while IFS= read -r line; do
      line=${line%%#*}; line=${line//[[:space:]]/}
      [ -n "$line" ] && wanted+=("$line")
    done < "$f"
  done
  # One query for every package: those not installed are missing (one whose
  # triggers wait for another installation to finish is installed).
  local installed
  # dpkg-query fails when a package is unknown to it (never installed): its
  # list of the others still counts.
  installed=$({ dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null || true; } |
    awk '/install ok (installed|triggers-pending|triggers-awaited)$/ {print $1}')
  for p in "${wanted[@]}"; do
    grep -qxF "$p" <<<"$installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  # apt-get waits for another installation (a fresh machine's automatic
  # updates) instead of failing on its lock.
  local wait=(-o DPkg::Lock::Timeout=900)
  $sudo apt-get "${wait[@]}" update -qq
  $sudo apt-get "${wait[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}

# Every build of this script compiles the libraries, tools and test programs
# as unity builds (a few sources per compiler run: the headers, GoogleTest's
# among them, are read once per batch, which halves the build). ZK_UNITY=OFF
# turns it off; ZK_UNITY_TESTS=OFF compiles only the test files one by one.
unity=${ZK_UNITY:-ON}
unity_tests=${ZK_UNITY_TESTS:-$unity}
unity_args=(-DCMAKE_UNITY_BUILD="$unity" -DZK_UNITY_TESTS="$unity_tests")
# ZK_UNITY_BATCH: files per batch, of the libraries and of the test files
# (CMake's default and the build's are 8). Batches of 16 compile the
# application library in a sixth less processor time (the headers its files
# share are read half as often) but rebuild twice as much after an edit.
unity_batch=${ZK_UNITY_BATCH:-8}
unity_args+=(-DCMAKE_UNITY_BUILD_BATCH_SIZE="$unity_batch" -DZK_UNITY_TESTS_BATCH="$unity_batch")
# Programs link with lld (tools/packages/build.txt) where it is installed.
linker=
if command -v ld.lld >/dev/null; then linker=-DZK_LINKER=lld; fi

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${unity_args[@]}" $linker "$@" >/dev/null &&
    cmake --build "$dir" -j "$jobs"
}

# Configures a build without benchmarks and builds only the given targets.
configure_and_build_targets() {
  local dir=$1; shift
  local targets=$1; shift
  cmake -S . -B "$dir" -G Ninja "${unity_args[@]}" $linker -DZK_BUILD_BENCH=OFF "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target $targets
}

# Prints the reports the sanitizers left in a folder; fails if there is one.
no_sanitizer_reports() {
  local dir=$1 found=1 f
  for f in "$dir"/*; do
    [ -e "$f" ] || continue
    found=0
    echo "setup: sanitizer report $f:" >&2
    cat "$f" >&2
  done
  return $((1 - found))
}

# Each step of the test command reports its time, wall-clock and CPU (user
# and system time of every process it ran, compilers and tests): on a
# machine of N cores the parallel parts take about CPU / N.
ticks=$(getconf CLK_TCK)
# Sets cpu to the CPU time, in clock ticks, of this shell's finished children.
children_cpu() {
  local stat fields
  read -r stat < /proc/$BASHPID/stat
  read -r -a fields <<<"${stat##*) }"
  cpu=$(( fields[13] + fields[14] ))
}
lap_start() {
  children_cpu
  lap_wall=$SECONDS lap_cpu=$cpu
}
lap_end() {
  children_cpu
  echo "setup: $1 took $((SECONDS - lap_wall)) s ($(( (cpu - lap_cpu) / ticks )) CPU-s)"
  lap_start
}

install_packages
# The builds, tests and oracles use the Debian programs installed above
# (python3, TeX Live, ...), also where another copy comes first in PATH (a
# python3 version manager's shim costs seconds of start-up on every call).
export PATH=/usr/bin:/bin:$PATH
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
# Paths inside the checkout are hashed relative to it, so that checkouts in
# other folders share the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

case "$mode" in
  build)
    configure_and_build "$build"
    ;;
  run)
    configure_and_build "$build" -DZK_BUILD_BENCH=OFF
    # The main job: the sample article typeset to PDF by the built-in engine
    # (twice, for its cross references).
    out=$(cd "$build" && pwd)/article
    if [ ! -f "$build/formats/latex.dgst" ]; then
      echo "setup: the engine's LaTeX format was not built" >&2; exit 1
    fi
    mkdir -p "$out"
    cp samples/article/article.tex samples/article/chart.pdf "$out/"
    (cd "$out" && "../tools/zktex/zktex" --format latex --pdf article.pdf article.tex >/dev/null 2>&1 || true)
    (cd "$out" && "../tools/zktex/zktex" --format latex --pdf article.pdf article.tex >/dev/null) || true
    [ -s "$out/article.pdf" ] || { echo "setup: no PDF was written; see $out/article.log" >&2; exit 1; }
    echo "The sample article is typeset: $out/article.pdf"
    # A Unicode LaTeX document (Latin, Greek, Chinese in system fonts), in
    # the engine's Unicode mode.
    uni=$(cd "$build" && pwd)/unicode
    mkdir -p "$uni"
    cp samples/unicode/unicode.tex "$uni/"
    (cd "$uni" && "../tools/zktex/zktex" --format latex --unicode --pdf unicode.pdf unicode.tex >/dev/null) || true
    [ -s "$uni/unicode.pdf" ] || { echo "setup: no PDF was written; see $uni/unicode.log" >&2; exit 1; }
    echo "The Unicode sample is typeset: $uni/unicode.pdf"
    ;;
  test)
    # On CI every outside oracle (TeX Live, python3, ...) is installed, so a
    # test that misses one fails instead of being skipped, and the build is
    # made only to run the tests: the builds, sanitized ones too, without
    # debug information, which takes a fifth of the compile time (crash
    # backtraces and sanitizer reports name their frames from the dynamic
    # symbols). Elsewhere they keep it, for the debugger and report lines.
    debug_info=-DZK_DEBUG_INFO=ON
    if [ "${CI:-}" = true ]; then
      export ZK_REQUIRE_ORACLES=${ZK_REQUIRE_ORACLES:-1}
      debug_info=-DZK_DEBUG_INFO=OFF
    fi
    status=0
    # TEST_PARTS picks the parts to run: "normal asan tsan" by default: every
    # test on the normal build, then the core, the engine and the parser again
    # under the sanitizers, then the threading tests under ThreadSanitizer.
    # "asan-all tsan" makes two builds instead of three: every test once, on
    # the one build under the sanitizers (some application tests are still
    # too slow there), then ThreadSanitizer.
    default_parts="normal asan tsan"
    parts=" ${TEST_PARTS:-$default_parts} "
    # Each test program runs in one process (a process per test pays its
    # start-up a thousand times); a failure names the failed tests in the
    # program's output.
    per_program=-DZK_TESTS_PER_PROGRAM=ON
    children_cpu
    run_wall=$SECONDS run_cpu=$cpu
    lap_start
    if [[ $parts == *" normal "* ]]; then
      configure_and_build "$build" $per_program -DZK_BUILD_BENCH=OFF $debug_info
      lap_end "the build"
      ctest --test-dir "$build" -j "$jobs" --output-on-failure || status=1
      lap_end "the tests"
    fi
    # Under AddressSanitizer and UndefinedBehaviorSanitizer, on one build
    # (build-asan): "asan" runs the core library, the engine, BibTeX and
    # makeindex (their test programs, the command-line tools end to end, the
    # engine over the corpus of documents compared with etex), the LaTeX
    # parser over every TeX source of the installed TeX Live and the project
    # file systems; "asan-all" runs every test (the test programs, the oracle
    # scripts, the tools, the corpora, the formats the build dumps). Any
    # process that trips a sanitizer, in the build's own runs of its tools
    # too, leaves its report in a folder that must stay empty.
    if [[ $parts == *" asan "* || $parts == *" asan-all "* ]]; then
      asan=$build-asan
      mkdir -p "$asan"
      reports=$(cd "$asan" && pwd)/sanitizer-reports
      rm -rf "$reports" && mkdir -p "$reports"
      (
        export LSAN_OPTIONS=suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0
        export ASAN_OPTIONS=detect_leaks=1:log_path=$reports/asan
        export UBSAN_OPTIONS=print_stacktrace=1:log_path=$reports/ubsan
        lap_start
        if [[ $parts == *" asan-all "* ]]; then
          configure_and_build "$asan" -DZK_BUILD_BENCH=OFF -DZK_SANITIZE=address $per_program $debug_info \
            -DZK_TEST_FILES_MATCHING_qd_app= || exit 1
          lap_end "the sanitized build"
          ctest --test-dir "$asan" -j "$jobs" --output-on-failure; tested=$?
        else
          # Of the application's tests, those of the parser and the file
          # systems; only their files are compiled.
          app_suites="LatexParser ParserBase ParserTokens Virtualised FileSystemManager TypesetAdapter AdapterOracle FileIcons Shared"
          app_files="-DZK_TEST_FILES_MATCHING_qd_app=$(echo $app_suites | tr ' ' '|')"
          cmake -S . -B "$asan" -G Ninja "${unity_args[@]}" $linker -DZK_BUILD_BENCH=OFF \
            -DZK_SANITIZE=address $per_program $debug_info "$app_files" >/dev/null || exit 1
          programs=$(ninja -C "$asan" -t targets all | sed -n 's/^\(zk[ct]_[a-z_]*_tests\): .*/\1/p' | sort -u | tr '\n' ' ')
          configure_and_build_targets "$asan" "$programs zktex zkbibtex zkmakeindex qd_app_tests qd_app_oracle_tests" \
            -DZK_SANITIZE=address $per_program $debug_info "$app_files" || exit 1
          lap_end "the sanitized build"
          # The live-typesetting comparison needs the build's LaTeX format and
          # pack of TeX inputs, which this build does not make.
          GTEST_FILTER='-LiveTypesetOracle.*' ctest --test-dir "$asan" -j "$jobs" --output-on-failure \
            -R "^(($(echo $programs | tr ' ' '|'))(\.shard[0-9]+)?|bibliography\.tools\..*|tex\.compare\.corpus|tex\.zktex\.runs)\$"
          tested=$?
          GTEST_FILTER="$(echo $app_suites | sed 's/\([^ ]*\)/\1*/g; s/ /:/g')" \
            ctest --test-dir "$asan" -j "$jobs" -R '^qd_app_(oracle_)?tests(\.shard[0-9]+)?$' --output-on-failure || tested=1
        fi
        lap_end "its tests"
        exit $tested
      ) || status=1
      no_sanitizer_reports "$reports" || status=1
    fi
    # Threads, queues, channels, pools and observables under ThreadSanitizer,
    # on a build of only the test files that hold such tests (with the
    # libraries they test; every test program that has one). The tests run
    # again and again, up to TSAN_ROUNDS times or until TSAN_SECONDS have gone
    # by (at least twice), and stop at the first failure.
    if [[ $parts == *" tsan "* ]]; then
      tsan=$build-tsan
      # The tests whose suite or name holds one of these words; only the test
      # files that have such a test are compiled (TSAN_TESTS, a GoogleTest
      # filter, picks others, and then every test file is compiled).
      tsan_words="Queue Thread Channel Semaphore Observ Pool Ticker JsonFile Concurrent Simultaneous BackgroundParse"
      if [ -n "${TSAN_TESTS:-}" ]; then
        tsan_filter=$TSAN_TESTS tsan_files=
      else
        tsan_filter="*$(echo $tsan_words | sed 's/ /*:*/g')*" tsan_files="$(echo $tsan_words | tr ' ' '|')"
      fi
      lap_start
      cmake -S . -B "$tsan" -G Ninja "${unity_args[@]}" $linker -DZK_BUILD_BENCH=OFF -DZK_BUILD_TOOLS=OFF \
        -DZK_SANITIZE=thread $per_program $debug_info "-DZK_TEST_FILES_MATCHING=$tsan_files" >/dev/null
      tsan_programs=$(ninja -C "$tsan" -t targets all | sed -n 's/^\([a-z]*_[a-z_]*_tests\): .*/\1/p' | grep -v "^cmake_" | sort -u | tr '\n' ' ')
      cmake --build "$tsan" -j "$jobs" --target $tsan_programs || status=1
      lap_end "the ThreadSanitizer build"
      export GTEST_FILTER=$tsan_filter
      rounds=${TSAN_ROUNDS:-20} budget=${TSAN_SECONDS:-120} round=0 started=$SECONDS
      while [ $round -lt "$rounds" ] && { [ $round -lt 2 ] || [ $((SECONDS - started)) -lt "$budget" ]; }; do
        round=$((round + 1))
        ctest --test-dir "$tsan" -j "$jobs" -R "^($(echo $tsan_programs | tr ' ' '|'))(\.shard[0-9]+)?\$" --output-on-failure || { status=1; break; }
      done
      unset GTEST_FILTER
      lap_end "$round rounds of the ThreadSanitizer tests"
    fi
    lap_wall=$run_wall lap_cpu=$run_cpu
    lap_end "the whole test command"
    exit $status
    ;;
  *)
    echo "usage: tools/setup.sh run|test|build" >&2; exit 2
    ;;
esac
