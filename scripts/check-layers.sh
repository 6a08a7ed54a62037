#!/usr/bin/env bash
# check-layers.sh [ROOT]: fails, naming each offending line, when the layering
# of the sources under ROOT (default: this repository) is broken:
#   - a folder of src/ includes a header of a folder above it: text ← web and
#     pattern ← sites ← app (web and pattern do not include each other), and
#     cpu_time, which includes no other folder, ← pattern;
#   - Qt is used in src/ outside src/app/;
#   - a C library's header is included outside its one wrapper file;
#   - the ICU wrapper is reached past the code-page conversions.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
status=0

complain() {
    echo "layering: $1" >&2
    status=1
}

# The folders of src/ each folder may include.
declare -A allowed=(
    [cpu_time]="cpu_time"
    [text]="text"
    [web]="text web"
    [pattern]="cpu_time text pattern"
    [sites]="text web pattern sites"
    [app]="text web pattern sites app"
)

# Every #include "folder/..." of a source, as FILE:LINE:FOLDER.
project_includes() {
    grep -rnoE '^#include "[a-z_]+/' "$1" --include='*.hpp' --include='*.cpp' --include='*.in' |
        sed -E 's/#include "([a-z_]+)\/$/\1/' || true
}

for folder in "${!allowed[@]}"; do
    [ -d "src/$folder" ] || continue
    while IFS=: read -r file line included; do
        [ -n "$file" ] || continue
        [ -d "src/$included" ] || continue  # generated headers and the like
        if ! grep -qw "$included" <<<"${allowed[$folder]}"; then
            complain "$file:$line: src/$folder includes src/$included, a folder above it"
        fi
    done < <(project_includes "src/$folder")
    if [ "$folder" != app ]; then
        while IFS= read -r hit; do
            [ -n "$hit" ] && complain "$hit: Qt outside src/app"
        done < <(grep -rnE '^#include <Q' "src/$folder" || true)
    fi
done

# Each C library, the pattern of its headers, and the one file that may include them.
libraries=(
    "curl|<curl/|src/web/curl_client.cpp"
    "zlib|<zlib\.h>|src/web/zlib_codec.cpp"
    "PCRE2|<pcre2\.h>|src/pattern/pcre2_regex.cpp"
    "ICU|<unicode/|src/text/icu_converter.cpp"
    "OpenSSL|<openssl/|loopback/tls_stream.cpp"
    "xcb|<xcb/|tests/app/x11_server.cpp"
)
for entry in "${libraries[@]}"; do
    IFS='|' read -r name pattern wrapper <<<"$entry"
    while IFS=: read -r file line _; do
        [ -n "$file" ] || continue
        [ "$file" = "$wrapper" ] && continue
        complain "$file:$line: includes $name, which only $wrapper may"
    done < <(grep -rnE "^#include $pattern" src loopback tests tools bench demo fuzz \
        --include='*.hpp' --include='*.cpp' --include='*.h' 2>/dev/null || true)
done

# GBK, UTF-8 and UTF-16 are crossed in codepage.cpp; nothing else goes to ICU's wrapper.
while IFS=: read -r file line _; do
    [ -n "$file" ] || continue
    case $file in src/text/codepage.cpp | src/text/icu_converter.cpp) continue ;; esac
    complain "$file:$line: reaches the ICU wrapper, which only src/text/codepage.cpp may"
done < <(grep -rnE '^#include "text/icu_converter\.hpp"' src loopback tests tools bench demo fuzz \
    --include='*.hpp' --include='*.cpp' 2>/dev/null || true)

exit $status
