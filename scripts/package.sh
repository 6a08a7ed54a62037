#!/usr/bin/env bash
# package.sh [--check] [VALUES_FILE]: builds the Debian package of
# Orvu小说下载器 in build-package/ and prints its path (orvu_<version>_<arch>.deb).
#
# VALUES_FILE is a CMake file of build values, written like
# cmake/endpoints/demo.cmake, that names the real sites' hosts: the package
# carries them. Without it the package carries the defaults, reserved .example
# hosts that lead nowhere.
#
# A values file that names an EXTRA_CA_FILE has it installed with the package
# (/usr/share/orvu/extra-ca.pem), where the program then reads it. The package
# build takes the test CA of the developer build (build/certs), so that a
# package made with cmake/endpoints/demo.cmake trusts the demo sites that
# build/demo/orvu_demo_sites serves.
#
# --check then looks at the package: lintian, with no error and no warning; the
# files it installs and nothing else; no path of this machine's build in any of
# them; the extra CA as the values file named it; its dependencies as
# dpkg-shlibdeps found them, the desktop entry and the AppStream metainfo
# through their validators, the icon's size, whether apt would install it on
# this machine, and the program's hardening (hardening-check). Last it builds the
# package once more from a copy of the sources in another folder, and fails
# unless the two .deb files are byte for byte the same.
#
# Every time stamp in the package is SOURCE_DATE_EPOCH: the time of the last
# commit, or of the changelog's newest entry outside a git checkout.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-package
check=false
values=()
for arg in "$@"; do
    case $arg in
        --check) check=true ;;
        -*) echo "usage: $0 [--check] [VALUES_FILE]" >&2; exit 2 ;;
        *) values=(-C "$(realpath "$arg")") ;;
    esac
done

check_tools=()
$check && check_tools=(lintian devscripts)
"$root/scripts/install-deps.sh" "${check_tools[@]}"
# The developer build's test CA, made there first if it is not yet; the
# certificate script then keeps this copy as it is.
"$root/scripts/make-test-certs.sh" "$root/build/certs"
mkdir -p "$build/certs"
cp -p "$root/build/certs/"{ca,ca-key,server,server-key}.pem "$build/certs/"
# Debian's hardening flags, as dpkg-buildpackage gives them, without -g: the
# program is stripped. Run from the checkout, whose path they map to ".".
buildflags() {
    (cd "$root" && DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CXXFLAGS_MAINT_STRIP=-g dpkg-buildflags --get "$1")
}
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null ||
        dpkg-parsechangelog -l "$root/packaging/changelog" -S Timestamp)
fi
export SOURCE_DATE_EPOCH
# A fresh cache, so that no build value of an earlier package stays behind.
rm -f "$build/CMakeCache.txt"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVU_BUILD_TESTS=OFF -DORVU_BUILD_DEMO=OFF \
    -DCMAKE_CXX_FLAGS="$(buildflags CPPFLAGS) $(buildflags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(buildflags LDFLAGS)" \
    -DORVU_PACKAGE_BUILD=ON -DCMAKE_INSTALL_PREFIX=/usr "${values[@]}" >/dev/null
cmake --build "$build" --parallel 2
rm -f "$build"/orvu_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvu_*.deb)
echo "$deb"
$check || exit 0

fail() {
    echo "package check failed: $*" >&2
    exit 1
}

lintian_report=$(lintian --fail-on none "$deb" 2>&1) || fail "lintian did not run: $lintian_report"
! grep -E '^[EW]: ' <<<"$lintian_report" || fail "lintian has errors or warnings"

extra_ca=$(sed -n 's/^EXTRA_CA_FILE:FILEPATH=//p' "$build/CMakeCache.txt")
expected_files="./usr/bin/orvu
./usr/share/applications/io.github.orvu.Orvu.desktop
./usr/share/doc/orvu/changelog.Debian.gz
./usr/share/doc/orvu/copyright
./usr/share/icons/hicolor/128x128/apps/orvu.png
./usr/share/lintian/overrides/orvu
./usr/share/man/man1/orvu.1.gz
./usr/share/metainfo/io.github.orvu.Orvu.metainfo.xml"
[ -z "$extra_ca" ] || expected_files+="
./usr/share/orvu/extra-ca.pem"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
[ "$files" = "$(LC_ALL=C sort <<<"$expected_files")" ] || fail "it installs:
$files"

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6webenginewidgets6 libqt6widgets6 libcurl4 libpcre2-16-0 libicu72 \
    zlib1g libqt6webenginecore6-bin qt6-translations-l10n; do
    grep -q "\b$package\b" <<<"$depends" || fail "no dependency on $package: $depends"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
# A path of this machine names nothing on the user's.
leaks=$(grep -rlaF -e "$root" -e "$build" -e build-package "$unpacked" || true)
[ -z "$leaks" ] || fail "a path of the build machine is in: $leaks"
if [ -n "$extra_ca" ]; then
    cmp -s "$extra_ca" "$unpacked/usr/share/orvu/extra-ca.pem" || fail "the installed CA is not $extra_ca"
    grep -qaF /usr/share/orvu/extra-ca.pem "$unpacked/usr/bin/orvu" ||
        fail "the program does not read the installed CA"
fi
desktop-file-validate "$unpacked/usr/share/applications/io.github.orvu.Orvu.desktop" ||
    fail "desktop-file-validate"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/io.github.orvu.Orvu.metainfo.xml" \
    >/dev/null || fail "appstreamcli validate"
size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print(*struct.unpack(">II", d[16:24]))' \
    "$unpacked/usr/share/icons/hicolor/128x128/apps/orvu.png")
[ "$size" = "128 128" ] || fail "the icon is $size"
apt-get install --simulate "$deb" 2>/dev/null | grep -q '^Inst orvu' ||
    fail "apt would not install it: $(apt-get install --simulate "$deb" 2>&1 | tail -3)"
"$root/scripts/check-hardening.sh" "$build" "$unpacked/usr/bin/orvu"

# The same sources in another folder, built later, give the same package.
copy=$(mktemp -d /tmp/orvu-package-copy.XXXXXX)
trap 'rm -rf "$unpacked" "$copy"' EXIT
git -C "$root" ls-files -z | (cd "$root" && tar --null -T - -cf -) | tar -xf - -C "$copy"
mkdir -p "$copy/build/certs"
cp -p "$root/build/certs/"{ca,ca-key,server,server-key}.pem "$copy/build/certs/"
copy_values=()
[ ${#values[@]} -eq 0 ] || copy_values=("${values[1]}")
copy_deb=$("$copy/scripts/package.sh" "${copy_values[@]}" | tail -1)
sha256sum "$deb" "$copy_deb"
cmp "$deb" "$copy_deb" || fail "a second build in $copy gave another package"
echo "package checked: lintian, files, no build paths, extra CA, dependencies, desktop entry, metainfo, icon, apt, hardening, the same package from another folder"
