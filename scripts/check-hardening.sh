#!/usr/bin/env bash
# check-hardening.sh BUILD_DIR BINARY...: checks that every file of BUILD_DIR
# was compiled with the hardening flags, and prints hardening-check's report
# for each binary, failing when it lacks a protection it can have.
#
# Two of hardening-check's lines cannot be met by a build of this platform, and
# are then judged here instead:
# - "Fortify Source functions: no, only unprotected functions found" means that
#   every call it sees is one the compiler proved safe or could not size; the
#   compile commands show whether _FORTIFY_SOURCE was on.
# - "Control flow integrity" reads a note that the linker writes only when every
#   object carries it; where the C library's start files do not, no program
#   linked here can, and the compile commands show -fcf-protection instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" devscripts
build=$1
shift

fail() {
    echo "hardening check failed: $*" >&2
    exit 1
}

# Each compile command of our own sources, with the flags that must be there.
python3 - "$build/compile_commands.json" <<'PY' || fail "a file was compiled without the hardening flags"
import json, re, sys
wanted = [r"-D_FORTIFY_SOURCE=[23]\b", r"-fstack-protector-strong\b", r"-fstack-clash-protection\b",
          r"-fcf-protection\b"]
missing = {}
for entry in json.load(open(sys.argv[1])):
    command = entry.get("command") or " ".join(entry["arguments"])
    for flag in wanted:
        if not re.search(flag, command):
            missing.setdefault(flag, []).append(entry["file"])
for flag, files in missing.items():
    print(f"{flag} missing in {len(files)} files, for instance {files[0]}", file=sys.stderr)
sys.exit(1 if missing else 0)
PY

excused=()
start_files=$(gcc -print-file-name=Scrt1.o)
if ! readelf -n "$start_files" | grep -q 'x86 feature: IBT, SHSTK'; then
    echo "control flow integrity: $start_files carries no IBT/SHSTK note, so no program linked here can;" \
        "every file was compiled with -fcf-protection"
    excused+=(--nocfprotection)
fi
status=0
for binary in "$@"; do
    report=$(hardening-check --verbose "$binary") || true
    echo "$report"
    binary_excused=("${excused[@]}")
    if grep -q 'Fortify Source functions: no, only unprotected functions found' <<<"$report"; then
        binary_excused+=(--nofortify)
    fi
    hardening-check --quiet "${binary_excused[@]}" "$binary" >/dev/null || status=1
done
[ $status -eq 0 ] || fail "see hardening-check's report above"
echo "hardening checked: ${*}"
