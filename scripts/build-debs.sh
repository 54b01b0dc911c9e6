#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the two Debian packages from this tree with one command:
#   scripts/build-debs.sh [OUTDIR]                (default: build-deb/)
#   scripts/build-debs.sh --arch ARCH [OUTDIR]    (default: build-deb-ARCH/)
# --arch cross-builds for another Debian architecture (arm64, i386) with
# Debian's cross toolchain (dpkg-buildpackage -aARCH); it needs the packages
# of scripts/install-cross-deps.sh.
# printer-driver-tessel (CUPS filter, PPD) and libsane-tessel (SANE backend,
# configuration, model files, udev rules), plus their -dbgsym packages, end
# up in OUTDIR, and lintian checks both. The tree is copied first, so the
# build leaves nothing in the sources. Needs the packages of
# scripts/install-deps.sh (dpkg-dev, debhelper, lintian and the build
# dependencies of debian/control).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
arch=""
if [ "${1:-}" = "--arch" ]; then
    arch=${2:?--arch needs an architecture}
    shift 2
fi
out=${1:-$src/build-deb${arch:+-$arch}}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage/tessel-host-software-$version"
# What git knows of (tracked and new, not ignored) or, outside a git tree,
# everything but build directories.
if git -C "$src" rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && xargs -0 -r cp --parents -a -t "$stage/tessel-host-software-$version" 2>/dev/null || true)
else
    tar -C "$src" --exclude='./build*' -cf - . | tar -C "$stage/tessel-host-software-$version" -xf -
fi
extra=""
if command -v ccache > /dev/null && ccache --show-config > /dev/null 2>&1; then
    extra="-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi
(
    cd "$stage/tessel-host-software-$version"
    TESSEL_CMAKE_EXTRA="$extra" dpkg-buildpackage ${arch:+-a"$arch"} -b -us -uc \
        -j"$(nproc 2>/dev/null || echo 2)"
) > "$out/dpkg-buildpackage.log" 2>&1 || {
    tail -n 60 "$out/dpkg-buildpackage.log" >&2
    echo "dpkg-buildpackage failed; full log: $out/dpkg-buildpackage.log" >&2
    exit 1
}
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mv "$stage"/*.deb "$stage"/*.changes "$stage"/*.buildinfo "$out"/
mv "$stage"/*.ddeb "$out"/ 2>/dev/null || true
rm -rf "$stage"

echo "Packages in $out:"
for deb in "$out"/*.deb; do
    echo "  $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

# lintian: errors fail the build; the warnings kept are listed in README.md.
if command -v lintian > /dev/null; then
    lintian --fail-on error --tag-display-limit 0 "$out"/*.changes | tee "$out/lintian.txt"
    echo "lintian: no errors"
else
    echo "lintian is not installed; packages not checked" >&2
fi
