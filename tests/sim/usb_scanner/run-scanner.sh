#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs PROGRAM with the simulated USB scanners of CONFIG in front of it:
#   run-scanner.sh CONFIG.json [--log FILE] -- PROGRAM ARGS...
# umockdev keeps its test bed under $SIM_TMPDIR (default: a new private
# directory, removed afterwards); PROGRAM keeps the caller's TMPDIR.
here=$(cd "$(dirname "$0")" && pwd)
own_tmp=
if [ -z "${SIM_TMPDIR:-}" ]; then
    SIM_TMPDIR=$(mktemp -d "${TMPDIR:-/tmp}/usbscanner.XXXXXX") || exit 2
    own_tmp=$SIM_TMPDIR
fi
args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
[ "${1:-}" = "--" ] || { echo "usage: $0 CONFIG.json [--log FILE] -- PROGRAM ARGS..." >&2; exit 2; }
shift
TMPDIR=$SIM_TMPDIR umockdev-wrapper /usr/bin/python3 "$here/usbscanner.py" "${args[@]}" -- \
    env TMPDIR="${TMPDIR:-/tmp}" "$@"
rc=$?
[ -n "$own_tmp" ] && rm -rf "$own_tmp"
exit $rc
