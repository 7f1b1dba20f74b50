#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang and the sanitizers, and runs each one:
#   tools/fuzz.sh smoke   a few seconds each (FUZZ_SMOKE_SECONDS, default 4), for `make test`
#   tools/fuzz.sh full    FUZZ_SECONDS each (default 30), for `make fuzz`
# Each target first replays its kept regression inputs (fuzz/regressions/<target>/), then fuzzes
# from its corpus in build-fuzz/corpus/<target>/, which it seeds itself on the first run.
# A crash, leak, timeout or sanitizer finding fails the run; the input is kept in
# build-fuzz/artifacts/. A table of the run goes to build-fuzz/results.md.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-smoke}"
build="${FUZZ_BUILD:-$here/build-fuzz}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
case "$mode" in
    smoke) seconds="${FUZZ_SMOKE_SECONDS:-4}" ;;
    full) seconds="${FUZZ_SECONDS:-30}" ;;
    *) echo "usage: $0 smoke|full" >&2; exit 2 ;;
esac

# A tree configured from another source folder (fuzz/ had a project of its own once) starts anew.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$here" "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_FUZZ=ON -DOMBRIX_GUI=OFF \
    -DOMBRIX_WERROR=OFF -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1:symbolize=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
if [[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ]]; then
    export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer
fi
mkdir -p "$build/artifacts" "$build/logs"
results="$build/results.md"
{
    echo "| Target | Seconds | Executions | Corpus | Regression inputs | Outcome |"
    echo "|---|---|---|---|---|---|"
} >"$results"

failed=0
for exe in "$build"/fuzz/fuzz_*; do
    [[ -x "$exe" && -f "$exe" ]] || continue
    name="$(basename "$exe")"
    corpus="$build/corpus/$name"
    log="$build/logs/$name.log"
    if [[ ! -d "$corpus" ]] || [[ -z "$(ls -A "$corpus")" ]]; then
        OMBRIX_FUZZ_SEEDS="$corpus" "$exe" >/dev/null 2>&1
    fi
    outcome="ok"
    regressions=0
    regdir="$here/fuzz/regressions/$name"
    if [[ -d "$regdir" ]] && [[ -n "$(ls -A "$regdir")" ]]; then
        regressions=$(find "$regdir" -type f | wc -l)
        if ! "$exe" -timeout=20 -rss_limit_mb=2560 "$regdir"/* >"$log.regressions" 2>&1; then
            outcome="REGRESSION FAILED (see $log.regressions)"
            failed=1
        fi
    fi
    if "$exe" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=2560 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
        "$corpus" >"$log" 2>&1; then
        :
    else
        outcome="FAILED (see $log)"
        failed=1
    fi
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    size=$(ls "$corpus" | wc -l)
    printf '%-22s %4ss %10s runs  corpus %5s  regressions %3s  %s\n' "$name" "$seconds" "${execs:-?}" \
        "$size" "$regressions" "$outcome"
    echo "| \`$name\` | $seconds | ${execs:-?} | $size | $regressions | $outcome |" >>"$results"
    if [[ "$outcome" != ok ]]; then
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" "$log.regressions" 2>/dev/null | head -20 || true
    fi
done
exit "$failed"
