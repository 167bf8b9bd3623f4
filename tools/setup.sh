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
  local f line
  for f in tools/packages/*.txt; do
    while IFS= read -r line; do
      line=${line%%#*}; line=${line//[[:space:]]/}
      [ -n "$line" ] && wanted+=("$line")
    done < "$f"
  done
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "setup: installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

# Configures a build and builds only the core library's test programs (the
# core itself and its Qt bridges).
configure_and_build_core_tests() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DZK_BUILD_BENCH=OFF -DZK_BUILD_TOOLS=OFF "$@" >/dev/null
  local targets
  targets=$(ninja -C "$dir" -t targets all | sed -n 's/^\(zkc_[a-z_]*_tests\): .*/\1/p' | sort -u)
  cmake --build "$dir" -j "$jobs" --target $targets
}

install_packages
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}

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
    cp samples/article/article.tex "$out/"
    (cd "$out" && "../tools/zktex/zktex" --format latex --pdf article.pdf article.tex >/dev/null 2>&1 || true)
    (cd "$out" && "../tools/zktex/zktex" --format latex --pdf article.pdf article.tex >/dev/null) || true
    [ -s "$out/article.pdf" ] || { echo "setup: no PDF was written; see $out/article.log" >&2; exit 1; }
    echo "The sample article is typeset: $out/article.pdf"
    ;;
  test)
    configure_and_build "$build"
    status=0
    ctest --test-dir "$build" -j "$jobs" --output-on-failure || status=1
    # The core library again under AddressSanitizer and UndefinedBehaviorSanitizer.
    configure_and_build_core_tests "$build-asan" -DZK_SANITIZE=address
    ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$build-asan" -j "$jobs" -L core --output-on-failure || status=1
    # Threads, queues, channels and observables under ThreadSanitizer, repeated.
    configure_and_build_core_tests "$build-tsan" -DZK_SANITIZE=thread
    ctest --test-dir "$build-tsan" -j "$jobs" -L core -R "${TSAN_TESTS:-Queue|Thread|Channel|Semaphore|Observ|Pool|Ticker|JsonFile}" \
      --repeat until-fail:20 --output-on-failure || status=1
    exit $status
    ;;
  *)
    echo "usage: tools/setup.sh run|test|build" >&2; exit 2
    ;;
esac
