#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the libFuzzer targets of fuzz/ with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-fuzz), then runs
# each one for SECONDS (60 unless given) on a fresh copy of its seed corpus, so
# the repository's corpus stays as it is. Prints per target the executions per
# second, how its corpus grew and whether it found anything. What a run makes
# goes to a folder of its own under $ORVU_FUZZ_DIR (/tmp/orvu-fuzz unless set):
# corpus/, logs/ and found/, where any crashing, leaking or slow input is kept.
# Exits non-zero when any target found something.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: $0 [SECONDS]" >&2
    exit 2
fi
"$root/scripts/install-deps.sh"

build=$root/build-fuzz
"$root/scripts/configure.sh" "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVU_FUZZ=ON -DORVU_BUILD_APP=OFF -DORVU_BUILD_TESTS=OFF -DORVU_BUILD_DEMO=OFF
cmake --build "$build" --parallel 2

run_dir=${ORVU_FUZZ_DIR:-/tmp/orvu-fuzz}/$(date +%Y%m%d-%H%M%S)
mkdir -p "$run_dir"
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1

# fuzz_one TARGET: one run; prints its line and fails when it found something.
fuzz_one() {
    local target=$1
    local corpus=$run_dir/corpus/$target found=$run_dir/found/$target log=$run_dir/logs/$target.log
    mkdir -p "$corpus" "$found" "$run_dir/logs"
    cp "$root/fuzz/corpus/$target/"* "$corpus/"
    local seeds dictionary=()
    seeds=$(find "$corpus" -type f | wc -l)
    case $target in
        fuzz_regex_matcher | fuzz_fill_lists) dictionary=(-dict="$root/fuzz/site_patterns.dict") ;;
    esac
    local status=0
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$found/" "${dictionary[@]}" "$corpus" >"$log" 2>&1 || status=$?

    local rate inputs
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    inputs=$(find "$corpus" -type f | wc -l)
    local found_files
    found_files=$(find "$found" -type f | sort)
    if [ "$status" -eq 0 ] && [ -z "$found_files" ]; then
        printf '%-20s %8s execs/s  corpus %3d -> %4d inputs  nothing found\n' \
            "$target" "${rate:-?}" "$seeds" "$inputs"
        return 0
    fi
    printf '%-20s %8s execs/s  corpus %3d -> %4d inputs  FOUND (exit %d), log %s\n' \
        "$target" "${rate:-?}" "$seeds" "$inputs" "$status" "$log"
    [ -n "$found_files" ] && printf '    %s\n' $found_files
    grep -m 3 -E 'property broken|ERROR: |runtime error' "$log" | sed 's/^/    /' || true
    return 1
}

echo "Fuzzing each target for $seconds s; runs in $run_dir"
failed=0
for source in "$root"/fuzz/fuzz_*.cpp; do
    fuzz_one "$(basename "$source" .cpp)" || failed=1
done
exit $failed
