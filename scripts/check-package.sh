#!/usr/bin/env bash
# Builds the Debian package (scripts/package.sh) and checks it as a user's
# machine would see it: the files a desktop install needs, the desktop entry
# and the AppStream metadata by their validators, the installed programs
# starting, lintian (an error fails, the rest is listed) and a build without
# -Werror. Called by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

DEB=$(scripts/package.sh | tail -n 1)
echo "package: $DEB"
fail=0
problem() { echo "check-package: $*" >&2; fail=1; }

APP=org.kpxtool.kpxtool
listing=$(dpkg-deb -c "$DEB")
for path in usr/bin/kpxtool usr/bin/kpx-sim \
            usr/share/applications/$APP.desktop \
            usr/share/icons/hicolor/scalable/apps/$APP.svg \
            usr/share/metainfo/$APP.metainfo.xml \
            usr/share/doc/kpxtool/copyright usr/share/doc/kpxtool/changelog.gz \
            usr/share/man/man1/kpxtool.1.gz usr/share/man/man1/kpx-sim.1.gz; do
    line=$(grep -E " \./$path\$" <<<"$listing" || true)
    if [ -z "$line" ]; then
        problem "missing from the package: /$path"
    elif [[ $path == usr/bin/* && $line != -rwxr-xr-x* ]]; then
        problem "not executable: /$path"
    fi
done

ROOT=$(mktemp -d)
trap 'rm -rf "$ROOT"' EXIT
dpkg-deb -x "$DEB" "$ROOT"

# The menu entry must start a program and show an icon that the package holds.
desktop="$ROOT/usr/share/applications/$APP.desktop"
if [ -f "$desktop" ]; then
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon_name=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$ROOT/usr/bin/$exec_name" ] || problem "Exec=$exec_name is not in /usr/bin"
    [ -f "$ROOT/usr/share/icons/hicolor/scalable/apps/$icon_name.svg" ] ||
        problem "Icon=$icon_name is not in the hicolor theme"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || problem "desktop-file-validate failed"
    else
        echo "desktop-file-validate not installed: skipped"
    fi
fi
metainfo="$ROOT/usr/share/metainfo/$APP.metainfo.xml"
if [ -f "$metainfo" ]; then
    if command -v appstreamcli >/dev/null; then
        appstreamcli validate --no-net "$metainfo" || problem "appstreamcli validate failed"
    else
        echo "appstreamcli not installed: skipped"
    fi
fi

# The installed programs run against the system's libraries.
QT_QPA_PLATFORM=offscreen "$ROOT/usr/bin/kpxtool" --version >/dev/null ||
    problem "the installed kpxtool does not start"
"$ROOT/usr/bin/kpx-sim" --print-default-bus >/dev/null ||
    problem "the installed kpx-sim does not start"

# A user's newer compiler must not fail the package build on a new warning.
if grep -q -- '-Werror' build-package/compile_commands.json; then
    problem "the package build treats warnings as errors"
fi

if command -v lintian >/dev/null; then
    status=0
    report=$(lintian --tag-display-limit 0 --fail-on error "$DEB" 2>&1) || status=$?
    grep -v 'running with root privileges' <<<"$report" || true
    [ $status -eq 0 ] || problem "lintian reports errors"
else
    echo "lintian not installed: skipped"
fi

[ $fail -eq 0 ] || exit 1
echo "check-package: the package holds what a desktop install needs"
