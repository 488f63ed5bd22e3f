#!/bin/bash
# Builds both platforms and runs the whole test suite: POSIX under
# ASan+UBSan, the threaded tests under TSan, POSIX release, and Win32 under
# Wine. Installs what it needs first. Exit status 0 only when every build and
# every test passed.
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh || exit 1
OPENSSL_WIN32=$(bash scripts/build-openssl-win32.sh | tail -1) || exit 1
JOBS=${JOBS:-$(nproc)}
# Sanitizer reports end the test that caused them.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
failed=()

build() {
    local name=$1
    shift
    echo "=== build $name"
    # The main job may have configured posix-release without the tests.
    cmake -S . -B "build/$name" -G Ninja -DSECLAYER_BUILD_TESTS=ON "$@" >"build/$name.configure.log" 2>&1 ||
        { cat "build/$name.configure.log"; return 1; }
    cmake --build "build/$name" -j "$JOBS"
}

run_tests() {
    local name=$1
    shift
    echo "=== test $name"
    # Every log the tests write is kept (tests/support, tests/peers) and
    # searched for the tests' pass phrases afterwards.
    local kept="$PWD/build/$name/kept-logs"
    rm -rf "$kept" && mkdir -p "$kept"
    local status=0
    SECLAYER_KEEP_LOGS="$kept" ctest --test-dir "build/$name" --no-tests=error --output-on-failure \
        -j "$JOBS" "$@" || status=1
    python3 scripts/check-log-secrets.py tests/pass_phrases.txt "$kept" || status=1
    return $status
}

stage() {
    local name=$1
    shift
    local ctest_args=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
    shift
    if build "$name" "$@"; then
        run_tests "$name" "${ctest_args[@]}" || failed+=("$name")
    else
        failed+=("$name (build)")
    fi
}

mkdir -p build
stage posix-asan -- -DCMAKE_BUILD_TYPE=Debug -DSECLAYER_SANITIZE=address,undefined
stage posix-tsan -L threads -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSECLAYER_SANITIZE=thread
stage posix-release -- -DCMAKE_BUILD_TYPE=Release
# The fuzz targets under libFuzzer (clang, ASan+UBSan): each replays its
# corpus, then fuzzes for FUZZ_SECONDS. Only the targets and what they load
# are built here; the other builds replay the corpora too.
CC=clang CXX=clang++ stage posix-fuzz -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSECLAYER_SANITIZE=address,undefined \
    -DSECLAYER_FUZZ=ON -DSECLAYER_BUILD_TESTS=OFF -DSECLAYER_FUZZ_SECONDS="${FUZZ_SECONDS:-20}"
stage win32 -- -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake -DCMAKE_BUILD_TYPE=Release \
    -DSECLAYER_OPENSSL_WIN32="$OPENSSL_WIN32" -DSECLAYER_NATIVE_BIN="$PWD/build/posix-release/bin"

if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "All builds and tests passed."
