#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what the arm64 and i386 builds need on a Debian 12 amd64 machine:
# Debian's cross toolchains, the -dev packages of the foreign architectures
# (multiarch, next to the amd64 ones) and qemu-user-static, which runs the
# foreign programs of the tests. Run as root (or through sudo).
#   scripts/install-cross-deps.sh [ARCH...]     (default: arm64 i386)
set -euo pipefail
ARCHES=("$@")
[ "${#ARCHES[@]}" -gt 0 ] || ARCHES=(arm64 i386)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

packages=(qemu-user-static file)
for a in "${ARCHES[@]}"; do
  # The build dependencies of debian/control, the test suites' libraries
  # (GoogleTest, libjpeg) and libusb, which the backend loads at run time.
  packages+=(crossbuild-essential-"$a"
             libcups2-dev:"$a" libavahi-client-dev:"$a" libcurl4-openssl-dev:"$a"
             libssl-dev:"$a" zlib1g-dev:"$a" libboost-dev:"$a" libsane-dev:"$a"
             libgtest-dev:"$a" libgmock-dev:"$a" libjpeg62-turbo-dev:"$a"
             libusb-1.0-0:"$a")
  dpkg --print-foreign-architectures | grep -qx "$a" || $SUDO dpkg --add-architecture "$a"
done
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update
# Without --no-install-recommends apt wants to replace the amd64 SANE
# packages by foreign ones.
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
