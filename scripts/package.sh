#!/usr/bin/env bash
# Installs what is missing and builds the Debian package in build-package/:
# a Release build with Debian's hardening flags, no sanitizers, no tests and
# no -Werror (a user's newer compiler must not fail on a new warning). Prints
# the path of the .deb as its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

BUILD=build-package
# Debian's hardening flags, less the one that turns a warning into an error
# and the debugging information that the package strips anyway.
export DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow
flags() { dpkg-buildflags --get "$1" | sed -e 's/-Werror=[^ ]*//g' -e 's/\(^\| \)-g\( \|$\)/ /'; }
CXXFLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)"
LDFLAGS="$(flags LDFLAGS)"
rm -f "$BUILD"/*.deb
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKPX_TESTS=OFF -DKPX_SANITIZE=OFF \
      -DKPX_FUZZ=OFF -DKPX_BENCH=OFF -DKPX_WERROR=OFF \
      -DCMAKE_CXX_FLAGS="$CXXFLAGS" -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
(cd "$BUILD" && cpack -G DEB >/dev/null)
ls "$PWD/$BUILD"/*.deb
