#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian 12 packages needed to build, test and demonstrate the
# printer filter and the SANE backend. Run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev clang-format
  libcups2-dev libavahi-client-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  libboost-dev libsane-dev libgtest-dev libgmock-dev libjpeg62-turbo-dev
  # Debian packages: build and check
  dpkg-dev debhelper fakeroot lintian man-db groff-base udev
  # real peers used by the tests and the demo
  snmpd snmp cups cups-client cups-ipp-utils sane-utils
  umockdev gir1.2-umockdev-1.0 libusb-1.0-0 avahi-daemon avahi-utils
  dbus-daemon simple-scan xvfb xdotool
  python3 python3-gi python3-sane iproute2 procps openssl libjpeg-turbo-progs netpbm valgrind
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Keep package scripts from starting system daemons: the tests start their own
# private snmpd, cupsd and avahi-daemon on loopback or in private namespaces.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod 755 /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
