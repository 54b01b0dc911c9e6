#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The main job for a newcomer on a fresh Debian 12 machine (root or sudo):
# installs the packages, builds both deliverables, then shows them working
# against the built-in simulated devices:
#   1. printer-autoconfig under a private CUPS scheduler, asking a simulated
#      printer (real snmpd + NPA simulator) for its options and supplies;
#   2. libsane-tessel through scanimage, scanning a page from a simulated USB
#      scanner into an image file you can open.
# Everything it starts is private (own ports, own directories) and stopped
# at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${SKIP_DEPS:-0}" != 1 ]; then
  ./scripts/install-deps.sh
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"

echo
echo "=== printer-autoconfig: a simulated printer configured through CUPS ==="
./scripts/demo-printer.sh build

echo
echo "=== libsane-tessel: a page from a simulated USB scanner with scanimage ==="
out="${DEMO_OUTPUT:-$PWD/demo-scan.pnm}"
./tests/sim/usb_scanner/demo-scan.sh build "$out"
if command -v pnmtopng >/dev/null 2>&1 && pnmtopng "$out" > "${out%.pnm}.png" 2>/dev/null; then
  echo "Scanned page saved as: $out and ${out%.pnm}.png"
else
  echo "Scanned page saved as: $out"
fi
