#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in the normal
# build with the demo sites' build values, once more in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer and the default build values,
# as a build for the real sites has: no test may lean on the values. The
# windows' tests run on Qt's offscreen platform and on an X server of their
# own, so no display is needed; the sanitizer build leaves the windows out,
# since Qt and its browser engine are not built for the sanitizers. Then the
# Debian package is built and checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

# run_tests [--default-values] DIR [cmake options...]
run_tests() {
    local dir=$1
    [ "$dir" != --default-values ] || dir=$2
    "$root/scripts/configure.sh" "$@"
    cmake --build "$dir" --parallel 2
    ctest --test-dir "$dir" --output-on-failure --parallel 2 --timeout 300
}

echo "== tests"
run_tests "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== the hardening of what the normal build makes"
"$root/scripts/check-hardening.sh" "$root/build" "$root/build/src/app/orvu" "$root/build/tools/sitecheck" \
    "$root/build/demo/orvu_demo_sites"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer, with the default build values"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1
run_tests --default-values "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DORVU_SANITIZE=ON \
    -DORVU_BUILD_APP=OFF

unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== the Debian package"
"$root/scripts/package.sh" --check

echo "== the fuzz targets, briefly"
"$root/scripts/fuzz.sh" 15
