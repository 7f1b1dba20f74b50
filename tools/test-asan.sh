#!/usr/bin/env bash
# Builds the unit tests of the toolkit-free library under AddressSanitizer and
# UndefinedBehaviorSanitizer in their own tree and runs them. Any finding stops the run with a
# non-zero status: every check halts on its first error and nothing recovers.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${ASAN_BUILD:-$here/build-asan}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
# -O1 with line tables: quick to build, and the reports name file and line.
flags="-O1 -g1 -Wno-maybe-uninitialized -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

# Warnings are the normal build's business: under the sanitizers GCC reports false
# maybe-uninitialized warnings inside the standard library, so they do not stop this build.
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=None -DOMBRIX_GUI=OFF -DOMBRIX_WERROR=OFF -DOMBRIX_TESTS=ON \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs" --target ombrix_tests

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=24"
export LSAN_OPTIONS="exitcode=25"
# The peak-memory measurements do not hold under the sanitizers' own bookkeeping.
filter="${ASAN_GTEST_FILTER:--*MemoryIs*}"
echo "Sanitized unit tests (ASan + UBSan): $build/tests/ombrix_tests --gtest_filter=$filter"
"$build/tests/ombrix_tests" --gtest_filter="$filter" --gtest_brief=1
