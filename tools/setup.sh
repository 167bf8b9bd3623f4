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
# ctest counts two slots per core a test keeps busy and one for a test that
# mostly waits (tests/CMakeLists.txt), so it runs twice as many slots.
test_slots=$((2 * jobs))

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
# ZK_UNITY_BATCH: files per batch of the libraries and tools (32; 16 under
# AddressSanitizer, where larger batches compile slower); ZK_UNITY_TESTS_BATCH:
# test files per batch (16). docs/building.md has the measurements.
unity_batch=${ZK_UNITY_BATCH:-32}
unity_tests_batch=${ZK_UNITY_TESTS_BATCH:-16}
unity_args+=(-DCMAKE_UNITY_BUILD_BATCH_SIZE="$unity_batch" -DZK_UNITY_TESTS_BATCH="$unity_tests_batch")
asan_batch=-DCMAKE_UNITY_BUILD_BATCH_SIZE=${ZK_UNITY_BATCH:-16}
# Programs link with lld (tools/packages/build.txt) where it is installed.
linker=
if command -v ld.lld >/dev/null; then linker=-DZK_LINKER=lld; fi
# The builds under AddressSanitizer and ThreadSanitizer compile with clang 16
# (tools/packages/build.txt; the first to take C++20's aggregates made with
# parentheses) where it is installed: the same checks in less processor time
# than GCC (docs/building.md). The normal build, the one a user makes, stays
# with the system's compiler, as clang is no faster there.
# ZK_SANITIZER_CLANG=0 keeps GCC for both (a build folder made with one
# compiler is configured anew with the other).
sanitizer_compilers=()
if [ "${ZK_SANITIZER_CLANG:-1}" != 0 ] && command -v clang-16 >/dev/null && command -v clang++-16 >/dev/null; then
  sanitizer_compilers=(-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16)
fi

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "${unity_args[@]}" $linker -DZK_TEST_FILES_MATCHING_zkt_engine= \
    -DZK_TEST_FILES_EXCEPT_qd_app= "$@" >/dev/null &&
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
# A report that only says the leak checker could not stop threads (a child a
# test forked from a process with threads, exiting through exit(): its thread
# list is the parent's) holds no finding: it is named but does not fail.
no_sanitizer_reports() {
  local dir=$1 found=1 f
  for f in "$dir"/*; do
    [ -e "$f" ] || continue
    if ! grep -qv '^==[0-9]*==Running thread [0-9]* was not suspended\. False leaks are possible\.$' "$f"; then
      echo "setup: $f only warns that a forked child's leak check ran beside its parent's threads" >&2
      continue
    fi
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
# ccache names an object by the compiler's own list of the files it read
# (-MD) rather than by running the preprocessor first on every miss, which on
# an empty cache cost a tenth of each compile.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}

case "$mode" in
  build)
    configure_and_build "$build"
    ;;
  run)
    # The application and what its built-in engine reads: its formats, its
    # pack of TeX inputs, the list of bundles of further inputs and its
    # resources.
    configure_and_build_targets "$build" "marqel zktex_formats zktex_pack zktex_bundles qd_resources"
    out=$(cd "$build" && pwd)/article
    if [ ! -f "$build/formats/latex.dgst" ]; then
      echo "setup: the engine's LaTeX format was not built" >&2; exit 1
    fi
    # The main job: the sample article opened in Marqel's project window and
    # typeset by the window's Typeset command (the built-in engine); without
    # a display Marqel quits once the PDF is written, with one its window
    # stays open until you quit it.
    rm -rf "$out"
    mkdir -p "$out"
    cp samples/article/article.tex samples/article/chart.pdf "$out/"
    set +e
    "$build/bin/marqel" --typeset "$out/article.tex" 2>&1 | tee "$out/marqel.log" |
      grep --line-buffered -E "^The PDF is at |^marqel: "
    status=${PIPESTATUS[0]}
    set -e
    pdf=$(sed -n 's/^The PDF is at //p' "$out/marqel.log" | tail -n 1)
    if [ "$status" -ne 0 ] || [ -z "$pdf" ] || [ ! -s "$pdf" ]; then
      echo "setup: Marqel wrote no PDF (status $status); see $out/marqel.log and $out/article.log" >&2; exit 1
    fi
    echo "The sample article is typeset: $pdf"
    # A Unicode LaTeX document (Latin, Greek, Chinese in system fonts), in
    # the engine's Unicode mode.
    uni=$(cd "$build" && pwd)/unicode
    mkdir -p "$uni"
    cp samples/unicode/unicode.tex "$uni/"
    (cd "$uni" && "../bin/zktex" --format latex --unicode --pdf unicode.pdf unicode.tex >/dev/null) || true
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
    # On CI a warning in the project's own code fails the build too.
    debug_info=-DZK_DEBUG_INFO=ON
    if [ "${CI:-}" = true ]; then
      export ZK_REQUIRE_ORACLES=${ZK_REQUIRE_ORACLES:-1}
      debug_info="-DZK_DEBUG_INFO=OFF -DZK_WERROR=ON"
    fi
    status=0
    # TEST_PARTS picks the parts to run, each on a build of its own:
    #   normal     every test on the normal build (build/);
    #   rest       the normal build without what "asan" runs: it compiles the
    #              libraries, the tools and the other test programs, and runs
    #              every other test;
    #   asan       under AddressSanitizer and UndefinedBehaviorSanitizer
    #              (build-asan/), the core library, the engine, BibTeX and
    #              makeindex, the LaTeX parser and the project file systems;
    #   asan-all   every test under those sanitizers (build-asan/);
    #   tsan       the threading tests under ThreadSanitizer (build-tsan/).
    # By default "rest asan tsan": every test runs once, the core library's,
    # the engine's and the parser's under the sanitizers, the others on the
    # normal build (of which the sanitized build would run several times
    # slower: "asan-all" costs more in tests than it saves in builds), and
    # the threading tests under ThreadSanitizer too.
    default_parts="rest asan tsan"
    parts=" ${TEST_PARTS:-$default_parts} "
    # Each test program runs in one process (a process per test pays its
    # start-up a thousand times); a failure names the failed tests in the
    # program's output.
    per_program=-DZK_TESTS_PER_PROGRAM=ON
    # What "asan" runs: the test programs of the core library and the engine
    # (zkc_*, zkt_*: BibTeX and makeindex are the engine's), the command-line
    # tools end to end, the engine over the corpus of documents compared with
    # etex, and of the application's tests those of the parser (over every
    # TeX source of the installed TeX Live too), of the file systems, and of
    # the readers of SyncTeX files and of the support folder's state files
    # (oversized, damaged and special ones), and the document's text storage
    # (blocks shared between copies and read in borrowed bytes).
    # "rest" runs everything else, so that each test runs once.
    sanitized_programs() {
      ninja -C "$1" -t targets all | sed -n 's/^\(zk[ct]_[a-z_]*_tests\): .*/\1/p' | sort -u | tr '\n' ' '
    }
    # The engine writes pages there too: records of the corpus against etex's
    # DVI, the plain TeX documents' PDF against pdftex's, and the drivers'
    # links, images and colours in one run writing PDF and records (none of
    # them needs the LaTeX format, which "asan" does not make).
    # The leak test (sanitizers.leak-plants) checks that the leak checker's
    # suppressions leave our own leaks through fontconfig and libsynctex seen.
    sanitized_scripts='bibliography\.tools\..*|tex\.compare\.corpus|tex\.zktex\.runs|tex\.records\.corpus|output\.pdf\.[a-z-]+|output\.drivers\.plain|sanitizers\.leak-plants'
    app_suites="LatexParser ParserBase ParserTokens Virtualised FileSystemManager TypesetAdapter AdapterOracle FileIcons Shared SyncTexBudget StateFileLimits WorkspaceStateFile SpecialFileReaders ChunkedBuffer ChunkedStorage CodepointBuffer HighlightRuns"
    app_filter=$(echo $app_suites | sed 's/\([^ ]*\)/\1*/g; s/ /:/g')
    app_programs='qd_app_(oracle_)?tests(\.shard[0-9]+)?'
    # The live-typesetting comparison needs the build's LaTeX format and pack
    # of TeX inputs, which "asan" does not make: "rest" runs it.
    live_filter='LiveTypesetOracle.*'
    # Each part runs its tests in one ctest call, so that its programs share
    # the cores to the end; the programs that run only some of their tests
    # there get their filters through ZK_GTEST_FILTER_<program>, which
    # tests/tools/gtest-share.sh reads (these programs run in shares).
    # The threading tests, as GoogleTest patterns Suite.Name (* and ?
    # match within a name), by library. A new test that starts threads or
    # posts work to another thread joins them here: its suite with ".*"
    # where the whole suite is about threads, else its own Suite.Name (a
    # pattern that no test file defines, after a rename, stops the build).
    # Tests of queues', pools' or observers' bookkeeping on one thread need
    # not: under ThreadSanitizer they check nothing more, and would bring in
    # their file, their program and the libraries it links.
    # TSAN_TESTS, a GoogleTest filter, picks other tests instead: only the
    # test files that define them are compiled (every test file where the
    # filter has a negative part, after "-").
    tsan_tests="
      QueueTest.* ThreadPoolTest.* MainQueueTest.* QueueTickerTest.* ChannelTest.* CounterSemaphoreTest.*
      PlatformThreadTest.* BackgroundThreadTest.* RunLoopThreadTest.* JsonFileTest.* ObservedItemWatcher.*
      StringThreadSharing.* ObservableTest.ManyThreadsRegisterReleaseAndNotify
      ObservableTest.ReleasingATokenDoesNotWaitForACallInProgress ObservableDeferredTest.LastReleaseOnAnyThreadRunsIt
      SharedPtrPool.UnlimitedPoolKeepsEveryObjectAcrossThreads LogTest.LogCentreThreadsWriteWholeMessages
      LogTest.InterfaceMessagesCarryDateAndThreadMarker ProcessExit.DetachedThreadsMayUseProcessWideObjectsDuringExit
      CharacterSet.PredefinedSetsAreSharedFromEveryThread SqliteBlobDB.ReadyIsAnnouncedOnTheMainQueue
      RegexSearch.LongLineOnSmallThreadStack
      HTTPClientServerTest.HandlersRunOffTheMainThreadAndOffTheClientsQueue QtBridgeStrings.ThreadsReadOneStorageAtOnce
      RawFilesystemProxyProvider.PathObservablesFollowChangesOnDisk
      BibtexRun.JobsInSeveralThreadsAtOnceKeepToTheirFolders BibtexStop.* PdfPageDrawingOracleTest.*
      PdfFileWriterTest.WritesTheDocumentQpdfsWriterWrites
      CoreGraphicsOutputContextTest.ARunBegunAgainOrLetGoOfDrawsNothingOfTheRunBefore
      FileIdManager.ThreadsRegisteringAtOnceGetDistinctIds PoolTest.TwoThreadsGetTwoCopies
      QtMainLoop.TasksFromOtherThreadsRunOnTheMainThreadInOrder
      ConnectorFramingTest.ClosingFromAnotherThreadEndsABlockedListen SessionPoolTest.*
      SessionCommitTest.AnOwnCommitTypedOnAnAnswerReachesTheDiskAfterIt
      CollabSessionServerTest.AnEditAfterAPauseIsOnDiskBeforeItCanBeShown
      OfflineManagerTest.ManyThreadsOpenMoveAndCloseDocuments ConnectOpenConcurrent.*
      CloudFileRecord.OriginalIdsStrictlyIncreaseAcrossThreads AssetManagerServerTest.ManyThreadsCallBackOnceEach
      ProjectCacheServerTest.QueuedChangesReachTheServiceInOrderAndTheTreesAgree
      ProjectCacheServerTest.ChangesQueuedOfflineSurviveARestartAndASignOut
      AccountManagerConcurrentTest.*
      AccountManagerKeyringTest.ChangesQueuedBeforeSignoutReachTheServiceAfterTheNextSignin
      BackgroundParseTest.* SubfilePoolTest.* TypesetJobThreads.* VirtualisedFileStateThreads.*
      ProjectSearchQueueTest.* GlobalSearchResultsQueueTest.* SearchReplaceQueueTest.* SearchOracleQueueTest.*
      IncludedResults.ConcurrentReadersSeePublishedResultsUnchangedWhileIncludedFilesChange
      LatexParserMarkers.CursorHandlersRunOnTheMainQueue ImageCache.ThreadsAskingAtOnceShareOneImage
      Style.FirstCallsFromManyThreadsShareOneStyle Localisation.FirstCallsFromManyThreadsShareOneManager
      Localisation.SuppressionFlipsWhileOtherThreadsLookUp WorkspaceStateFile.ProjectsOnSeveralThreadsKeepTheirOwnFiles
      AlertsTest.BurstFromAThreadIsShownInOrderOneAtATime ExpiryTimerTest.PrivateQueueBurstFromThreadsGivesOneCallback
      SettingsTest.ConcurrentSettersAndReadersEndWithTheLastValuesInTheFile
      UserPermissionManagerTest.ConcurrentRequestsShareOneQuestionAndTheAnswerIsStored
      FileSystemItem.TextFormFollowsChangesAndIsSafeAcrossThreads FileSystemManagerTest.ThreadsSignInAndOutWhileOthersLookUp
      LocalFileSystemTest.CachedFoldersAreOnePerFolderAcrossThreads LocalFileSystemTest.WatchersAnnounceChangesOnTheMainThread
      VirtualisedFileSystemTest.ReadsUseAHeldSessionAtOnceOrQueueForTheirOwn
      AdapterOracle.RewrittenImageIsAnnouncedOnTheMainThread
      WorkspaceSync.RefusedSyncDataIsSaidByEachJump
      AppControllerTest.TerminationStepsThatHangAreLeftBehindByNameAtTheirLimit
      AppControllerTest.EndingTheQueuesBehindAStuckJobIsLeftBehindToo
      SystemTaskTest.CancelEndsAProgramThatIgnoresTheStopSignals
      CrashRescueTest.EveryStartedThreadHasASignalStack"
    tsan_filter=${TSAN_TESTS:-$(printf %s "$tsan_tests" | tr -s ' \n' : | sed 's/^://; s/:$//')}
    tsan_files=$tsan_filter
    [[ $tsan_filter == *-* ]] && tsan_files=

    # Each part's build and its tests, in functions that run in subshells
    # and report their own times.
    # The normal build: every test, and the benchmarks, which ctest runs
    # once each on their smallest input (label "bench": a broken benchmark
    # or a missing peer shows; they time nothing).
    normal_build() {
      configure_and_build "$build" $per_program -DZK_BUILD_BENCH=ON $debug_info
    }
    normal_tests() {
      ctest --test-dir "$build" -j $test_slots --output-on-failure
    }
    # The normal build without what "asan" runs. Of the engine's test files
    # only the live comparison's are compiled, and of the application's none
    # that holds only tests "asan" runs. The benchmarks are built, and their
    # smoke runs (label "bench") run with the other tests.
    rest_configure() {
      cmake -S . -B "$build" -G Ninja "${unity_args[@]}" $linker -DZK_BUILD_BENCH=ON $per_program $debug_info \
        -DZK_TEST_FILES_MATCHING_zkt_engine=LiveTypesetOracle \
        "-DZK_TEST_FILES_EXCEPT_qd_app=$(echo $app_suites | tr ' ' '|')" >/dev/null
    }
    rest_build() {
      rest_configure || return 1
      local programs skipped targets
      programs=$(sanitized_programs "$build")
      # Every target of the build but those test programs (the live
      # comparison's excepted).
      skipped="tests/($(echo $programs | sed 's/zkt_engine_oracle_tests//' | tr -s ' ' '\n' | grep . | paste -sd '|'))"
      targets=$(ninja -C "$build" -t query all | awk '/^  input:/ {on=1; next} /^  outputs:/ {on=0} on {print $1}' |
        while read -r t; do
          if [ "$t" = tests/all ]; then
            ninja -C "$build" -t query tests/all | awk '/^  input:/ {on=1; next} /^  outputs:/ {on=0} on {print $1}' |
              grep -vxE "$skipped"
          else
            echo "$t"
          fi
        done | tr '\n' ' ')
      cmake --build "$build" -j "$jobs" --target $targets
    }
    rest_tests() {
      local programs skipped_tests
      programs=$(sanitized_programs "$build")
      skipped_tests="($(echo $programs | sed 's/zkt_engine_oracle_tests//' | tr -s ' ' '\n' | grep . | paste -sd '|'))(\.shard[0-9]+)?|$sanitized_scripts"
      ZK_GTEST_FILTER_qd_app_tests="-$app_filter" ZK_GTEST_FILTER_qd_app_oracle_tests="-$app_filter" \
        ctest --test-dir "$build" -j $test_slots --output-on-failure -E "^($skipped_tests)\$"
    }
    # Under AddressSanitizer and UndefinedBehaviorSanitizer any process that
    # trips one, in the build's own runs of its tools too, leaves its report
    # in a folder that must stay empty.
    asan=$build-asan
    reports=$PWD/$asan/sanitizer-reports
    [[ $asan == /* ]] && reports=$asan/sanitizer-reports
    asan_environment() {
      export LSAN_OPTIONS=suppressions=$PWD/tools/sanitizers/lsan.supp:print_suppressions=0
      # The allocator keeps the memory it freed instead of handing it back
      # to the system every few seconds (every check stays: quarantine,
      # redzones, leaks): the parser's TeX Live share spent a quarter of its
      # time in the kernel unmapping and faulting those pages in again, and
      # took 23% less processor time without it.
      # Locals stay on the thread's stack (clang's run-time library would
      # otherwise move them to a heap of its own to find uses after return,
      # GCC's does not): the engine measures its recursion by their
      # addresses against the stack's bounds.
      export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0:allocator_release_to_os_interval_ms=-1:log_path=$reports/asan
      export UBSAN_OPTIONS=print_stacktrace=1:log_path=$reports/ubsan
      # clang's run-time library names the frames of its reports, and so
      # matches the leak suppressions by function, through llvm-symbolizer
      # (tools/packages/build.txt): without it every frame is an address.
      if [ ${#sanitizer_compilers[@]} -gt 0 ] && [ -x /usr/lib/llvm-16/bin/llvm-symbolizer ]; then
        export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
      fi
    }
    # Of the application's test files, only the parser's and the file
    # systems' are compiled: those with a suite whose name holds one of
    # app_suites (the name must come before the comma that ends the suite's:
    # a file whose tests' own names alone hold one, as
    # Colours.SharedColoursAreMadeOnce, would be compiled for tests the
    # filter does not run).
    app_files="-DZK_TEST_FILES_MATCHING_qd_app=($(echo $app_suites | tr ' ' '|'))[A-Za-z0-9_]*[^A-Za-z0-9_,)]*,"
    asan_build() {
      asan_environment
      if [[ $parts == *" asan-all "* ]]; then
        configure_and_build "$asan" "${sanitizer_compilers[@]}" -DZK_BUILD_BENCH=OFF -DZK_SANITIZE=address \
          $per_program $debug_info -DZK_TEST_FILES_MATCHING_qd_app= $asan_batch
      else
        cmake -S . -B "$asan" -G Ninja "${unity_args[@]}" $linker "${sanitizer_compilers[@]}" -DZK_BUILD_BENCH=OFF \
          -DZK_SANITIZE=address $per_program $debug_info "$app_files" $asan_batch >/dev/null || return 1
        configure_and_build_targets "$asan" "$(sanitized_programs "$asan") zktex zkbibtex zkmakeindex leak_plants qd_app_tests qd_app_oracle_tests" \
          "${sanitizer_compilers[@]}" -DZK_SANITIZE=address $per_program $debug_info "$app_files" $asan_batch
      fi
    }
    asan_tests() {
      asan_environment
      local programs tested=0
      if [[ $parts == *" asan-all "* ]]; then
        ctest --test-dir "$asan" -j $test_slots --output-on-failure || tested=1
      else
        programs=$(sanitized_programs "$asan")
        ZK_GTEST_FILTER_zkt_engine_oracle_tests="-$live_filter" ZK_GTEST_FILTER_qd_app_tests="$app_filter" \
          ZK_GTEST_FILTER_qd_app_oracle_tests="$app_filter" \
          ctest --test-dir "$asan" -j $test_slots --output-on-failure \
          -R "^(($(echo $programs | tr ' ' '|'))(\.shard[0-9]+)?|$sanitized_scripts|$app_programs)\$" || tested=1
      fi
      no_sanitizer_reports "$reports" || tested=1
      return $tested
    }
    # The threading tests under ThreadSanitizer, on a build of only the test
    # files that hold them, the programs that have one and the libraries
    # those link.
    tsan=$build-tsan
    tsan_filter=${TSAN_TESTS:-$(printf %s "$tsan_tests" | tr -s ' \n' : | sed 's/^://; s/:$//')}
    tsan_files=$tsan_filter
    [[ $tsan_filter == *-* ]] && tsan_files=
    tsan_programs() {
      ninja -C "$tsan" -t targets all | sed -n 's/^\([a-z]*_[a-z_]*_tests\): .*/\1/p' | grep -v "^cmake_" | sort -u | tr '\n' ' '
    }
    tsan_build() {
      cmake -S . -B "$tsan" -G Ninja "${unity_args[@]}" $linker "${sanitizer_compilers[@]}" -DZK_BUILD_BENCH=OFF -DZK_BUILD_TOOLS=OFF \
        -DZK_SANITIZE=thread $per_program $debug_info -DZK_TEST_FILES_MATCHING= "-DZK_TEST_FILTER=$tsan_files" >/dev/null || return 1
      cmake --build "$tsan" -j "$jobs" --target $(tsan_programs)
    }
    # They run again and again, up to TSAN_ROUNDS times and as often as fits
    # in TSAN_SECONDS (at least twice), and stop at the first failure. A round
    # starts only while the rounds so far, with one more of their average
    # length, fit in TSAN_SECONDS (the first two always run). The bound is
    # ours to choose: a round takes about 35 s on CI's two cores, where 75 s
    # keeps to the two rounds (a third would start only were a round under
    # 25 s); a machine of more cores runs more rounds in it.
    tsan_tests() {
      local programs rounds=${TSAN_ROUNDS:-20} budget=${TSAN_SECONDS:-75} started=$SECONDS
      programs=$(tsan_programs)
      round=0
      export GTEST_FILTER=$tsan_filter
      while [ $round -lt "$rounds" ] &&
        { [ $round -lt 2 ] || [ $(((SECONDS - started) * (round + 1) / round)) -le "$budget" ]; }; do
        round=$((round + 1))
        ctest --test-dir "$tsan" -j $test_slots -R "^($(echo $programs | tr ' ' '|'))(\.shard[0-9]+)?\$" \
          --output-on-failure || return 1
      done
    }
    declare -A build_name=([normal]="the build" [rest]="the build" [asan]="the sanitized build"
      [asan-all]="the sanitized build" [tsan]="the ThreadSanitizer build")
    declare -A tests_name=([normal]="the tests" [rest]="the tests" [asan]="the sanitized tests"
      [asan-all]="the sanitized tests" [tsan]="the ThreadSanitizer tests")
    # Runs a part's build or tests in a subshell that reports its time.
    # A third argument, "low", runs it at the lowest priority (its
    # compilers and linkers inherit it).
    run_step() {
      local part=$1 step=$2 name result
      (
        [ "${3:-}" = low ] && renice -n 19 -p $BASHPID >/dev/null
        lap_start
        round=
        if "${part%-all}_$step"; then result=0; else result=$?; fi
        if [ "$step" = build ]; then name=${build_name[$part]}; else name=${tests_name[$part]}; fi
        [ -n "$round" ] && name="$round rounds of $name"
        [ $result -ne 0 ] && name="$name (failed)"
        [ "${3:-}" = low ] && name="$name, beside the tests before it at low priority"
        lap_end "$name"
        exit $result
      )
    }
    # The parts in order. Each part's build compiles beside the tests of the
    # part before, at the lowest priority: the tests keep the cores they
    # ask for, and the build takes what they leave while they wait on
    # servers, outside programs or their longest share. Its output is kept
    # apart and shown after theirs.
    sequence=()
    for part in normal rest asan asan-all tsan; do
      [[ $parts == *" $part "* ]] || continue
      [ "$part" = rest ] && [[ $parts == *" normal "* ]] && continue
      [ "$part" = asan ] && [[ $parts == *" asan-all "* ]] && continue
      sequence+=("$part")
    done
    [[ " ${sequence[*]} " == *" asan "* || " ${sequence[*]} " == *" asan-all "* ]] &&
      { mkdir -p "$asan"; rm -rf "$reports"; mkdir -p "$reports"; }
    children_cpu
    run_wall=$SECONDS run_cpu=$cpu
    started_mark=$(mktemp)
    built=1 previous=
    for part in "${sequence[@]}"; do
      if [ -z "$previous" ]; then
        run_step "$part" build || { status=1; built=0; }
      else
        build_log=$(mktemp)
        run_step "$part" build low > "$build_log" 2>&1 &
        builder=$!
        if [ $built -eq 1 ]; then run_step "$previous" tests || status=1; fi
        built=1
        wait "$builder" || { status=1; built=0; }
        cat "$build_log"
        rm -f "$build_log"
      fi
      previous=$part
    done
    if [ -n "$previous" ] && [ $built -eq 1 ]; then run_step "$previous" tests || status=1; fi
    # A failed run ends with its failed checks, so that the end of the
    # output, which is what a CI page keeps, names them: each failed test,
    # and under it its first failures a line each (a GoogleTest program's
    # failed cases with where and what, a script's FAIL: lines), just
    # before the last timing line.
    # ctest writes its list of failed tests only when some failed, and
    # leaves an earlier run's list in place when all pass: a build is named
    # only where this run's tests wrote one.
    if [ $status -ne 0 ]; then
      for dir in "$build" "$asan" "$tsan"; do
        failed=$dir/Testing/Temporary/LastTestsFailed.log
        [ -s "$failed" ] && [ "$failed" -nt "$started_mark" ] || continue
        echo "setup: failed in $dir:" $(cut -d: -f2- "$failed")
        bash tools/failed-tests-summary.sh "$dir" 30
      done
    fi
    rm -f "$started_mark"
    lap_wall=$run_wall lap_cpu=$run_cpu
    lap_end "the whole test command"
    exit $status
    ;;
  *)
    echo "usage: tools/setup.sh run|test|build" >&2; exit 2
    ;;
esac
