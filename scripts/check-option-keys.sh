#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The backend names the values of its stores only through the constants of
# backend/config/OptionKeys.h, so that a misspelt name fails to compile
# instead of silently reading 0. Fails when
#  - a store accessor is called with a string literal as its key, or
#  - a constant's text differs from its own name.
set -euo pipefail
cd "$(dirname "$0")/.."
header=backend/config/OptionKeys.h
status=0
accessors='\b((Get|Set)[A-Za-z]*(Value|Option|Options)|getOption|optionInt)\(\s*"|\bstore(Slot<[^>]*>|List)\(\s*[A-Za-z_]+\s*,\s*"'
if grep -rnE "$accessors" backend fuzz --include='*.cpp' --include='*.h' | grep -v "^$header:"; then
    echo "check-option-keys: a key above is written as a literal; use key:: from $header" >&2
    status=1
fi
while IFS= read -r line; do
    if [[ $line =~ ^inline\ constexpr\ char\ ([A-Za-z0-9_]+)\[\]\ =\ \"([^\"]*)\"\; ]]; then
        if [ "${BASH_REMATCH[1]}" != "${BASH_REMATCH[2]}" ]; then
            echo "check-option-keys: $header: ${BASH_REMATCH[1]} names \"${BASH_REMATCH[2]}\"" >&2
            status=1
        fi
    elif [[ $line =~ constexpr ]]; then
        echo "check-option-keys: $header: not in the one-line form: $line" >&2
        status=1
    fi
done < "$header"
[ "$status" -eq 0 ] && echo "check-option-keys: every key is named through $header"
exit "$status"
