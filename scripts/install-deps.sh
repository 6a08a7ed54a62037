#!/usr/bin/env bash
# install-deps.sh [PACKAGE...]: installs every Debian package that the build
# and the tests need, and the packages named. Idempotent: when everything is
# there it only looks, which takes a moment.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config  # the tool chain
    libicu-dev                                    # code pages
    libcurl4-openssl-dev zlib1g-dev               # the web client
    libpcre2-dev                                  # the pattern matcher
    curl gzip python3                             # what the benchmarks measure against
    libssl-dev openssl                            # the tests' HTTPS servers and their CA
    libgtest-dev googletest                       # the tests
    clang libclang-rt-14-dev llvm                 # the fuzz targets: libFuzzer, symbolized traces
    qt6-base-dev qt6-webengine-dev libgl-dev      # the windows and the hidden browser
    qt6-translations-l10n                         # Qt's own buttons and dialogs in Chinese
    fonts-wqy-microhei                            # Chinese text on screen
    xvfb libxcb1-dev                              # the captions as an X server receives them
    dbus-daemon                                   # the window tests' own session bus
    util-linux                                    # unshare: a small disk in a private mount namespace
    openbox                                       # a window manager there: windows really activated
    at-spi2-core gir1.2-atspi-2.0 python3-gi      # the windows as a screen reader reads them (AT-SPI)
    libxcb-xtest0-dev                             # keys typed through that server (XTEST)
    dpkg-dev desktop-file-utils appstream         # the Debian package and its checks
    devscripts                                    # hardening-check
    "$@"
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
