#!/usr/bin/env bash
# The layering check finds nothing in the repository, and catches each kind of
# break in a small tree made here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=$root/scripts/check-layers.sh

bash "$check" "$root"

broken=$(mktemp -d)
trap 'rm -rf "$broken"' EXIT
mkdir -p "$broken"/src/{cpu_time,text,web,pattern,sites,app}
echo '#include "sites/catalogue.hpp"' >"$broken/src/text/up.hpp"
echo '#include "pattern/regex_matcher.hpp"' >"$broken/src/web/sideways.cpp"
echo '#include <QString>' >"$broken/src/sites/qt.cpp"
echo '#include <curl/curl.h>' >"$broken/src/sites/curl.cpp"
echo '#include "text/icu_converter.hpp"' >"$broken/src/sites/past.cpp"
echo '#include "text/text.hpp"' >"$broken/src/cpu_time/clock.cpp"
echo '#include "cpu_time/cpu_time.hpp"' >"$broken/src/web/clock.cpp"
echo '#include "sites/flows.hpp"' >"$broken/src/app/down.cpp"  # downwards is fine
echo '#include "cpu_time/cpu_time.hpp"' >"$broken/src/pattern/down.cpp"

if found=$(bash "$check" "$broken" 2>&1); then
    echo "the check passed a broken tree" >&2
    exit 1
fi
expected=(
    "src/text/up.hpp:1: src/text includes src/sites"
    "src/web/sideways.cpp:1: src/web includes src/pattern"
    "src/sites/qt.cpp:1:#include <QString>: Qt outside src/app"
    "src/sites/curl.cpp:1: includes curl"
    "src/sites/past.cpp:1: reaches the ICU wrapper"
    "src/cpu_time/clock.cpp:1: src/cpu_time includes src/text"
    "src/web/clock.cpp:1: src/web includes src/cpu_time"
)
for line in "${expected[@]}"; do
    grep -qF "$line" <<<"$found" || {
        echo "missed: $line; it said:" >&2
        echo "$found" >&2
        exit 1
    }
done
[ "$(grep -c . <<<"$found")" -eq ${#expected[@]} ] || {
    echo "more than the breaks made: $found" >&2
    exit 1
}
