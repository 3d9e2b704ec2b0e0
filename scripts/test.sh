#!/usr/bin/env bash
# Builds everything and runs the whole test suite (GUI tests under a virtual X server). Then, each in its own
# build directory and building only what it runs: every plug-in test again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the concurrency test under ThreadSanitizer. Any sanitizer report fails.
#
#   BUILD_DIR, ASAN_BUILD_DIR, TSAN_BUILD_DIR   build directories (build, build-asan, build-tsan)
#   JOBS                                        parallel jobs (all cores)
#   SANITIZERS=0                                the main build and its tests only
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
asan_dir=${ASAN_BUILD_DIR:-build-asan}
tsan_dir=${TSAN_BUILD_DIR:-build-tsan}
jobs=${JOBS:-$(nproc)}

# Each stage's time goes into a summary printed at the end.
timings=()
current=""
stage_start=$SECONDS
stage() {
    if [ -n "$current" ]; then
        timings+=("$(printf '%6d s  %s' $((SECONDS - stage_start)) "$current")")
    fi
    current=$1
    stage_start=$SECONDS
    if [ -n "$current" ]; then
        echo "== $current"
    else
        printf '== stage times\n'
        printf '%s\n' "${timings[@]}"
    fi
}

with_display() { xvfb-run -a -s "-screen 0 1920x1080x24" "$@"; }

# Sanitizer runtimes can fail on kernels with wide address-space randomisation: run without it where
# allowed, and list the tests at test time (under that setting) rather than at build time.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then
    no_aslr=(setarch "$(uname -m)" -R)
fi

stage "main build"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$build_dir" -j "$jobs"
stage "main tests"
with_display ctest --test-dir "$build_dir" --output-on-failure -j "$jobs"

if [ "${SANITIZERS:-1}" = 0 ]; then
    stage ""
    exit 0
fi

# Configures a sanitizer build and builds only the given target in it.
sanitized_build() { # dir mode target
    cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHARDVEIL_TESTS=ON -DSHARDVEIL_SANITIZE="$2" \
        -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST
    cmake --build "$1" --target "$3" -j "$jobs"
}

stage "AddressSanitizer + UndefinedBehaviorSanitizer build"
sanitized_build "$asan_dir" ON shardveil_plugin_tests
stage "AddressSanitizer + UndefinedBehaviorSanitizer tests"
ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    with_display "${no_aslr[@]}" ctest --test-dir "$asan_dir" -L plugin --output-on-failure -j "$jobs"

stage "ThreadSanitizer build"
sanitized_build "$tsan_dir" thread shardveil_concurrency_tests
stage "ThreadSanitizer concurrency test"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    with_display "${no_aslr[@]}" "$tsan_dir/tests/shardveil_concurrency_tests"

stage ""
