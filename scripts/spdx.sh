#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The licence line of every file of the tree.
#   scripts/spdx.sh apply   adds an SPDX-License-Identifier line, in a comment
#                           of the file's own syntax, to every file that has
#                           none (files that have one are left as they are)
#   scripts/spdx.sh check   lists the files without one, or with the wrong
#                           one, and fails if there are any
# The files are those git knows of (tracked, and new ones that are not
# ignored), in a fixed order. The licence follows from the path:
#   - the SANE backend (backend/, its unit tests and fuzz targets, its man
#     page and its Debian package files):
#       GPL-2.0-or-later WITH SANE-exception
#   - the filter (filter/, its unit tests and fuzz targets, its Debian
#     package files): GPL-2.0-or-later
#   - everything else (shared scripts, integration tests, simulators,
#     benchmarks, build files): GPL-2.0-or-later; check accepts either
#     line there, as a test of the backend may carry the backend's.
# Files that cannot carry a comment (licence texts, JSON, fuzz inputs,
# debian/changelog ...) are named in debian/copyright instead; check
# makes sure that a Files: paragraph there other than "*" covers each.
set -euo pipefail
cd "$(dirname "$0")/.."

PLAIN="GPL-2.0-or-later"
SANE="GPL-2.0-or-later WITH SANE-exception"
TAG="SPDX-License-Identifier:"
# Lines at the top of a file searched for the tag.
HEAD_LINES=10

# Which licence a path must carry: "sane", "plain" or "either".
licence_zone() {
    case $1 in
        backend/* | tests/backend/* | fuzz/backend_* | fuzz/corpus/backend_* | \
            fuzz/regressions/backend_* | doc/sane-tessel.* | debian/libsane-tessel.*)
            echo sane ;;
        filter/* | tests/filter/* | fuzz/filter_* | fuzz/corpus/filter_* | \
            fuzz/regressions/filter_* | doc/printer-autoconfig.* | debian/printer-driver-tessel.*)
            echo plain ;;
        *) echo either ;;
    esac
}

# The comment form of a file, from its name or its first line:
#   slashes   // at the top            (C++)
#   block     /* */ at the top         (C, linker version scripts)
#   hash      # at the top, or after a "#!" line
#   roff      .\" at the top, or after a '\" preprocessor line
#   ppd       *% after the *PPD-Adobe line
#   html      <!-- --> at the top      (Markdown)
#   none      no comment possible: covered by debian/copyright
comment_style() {
    local f=$1
    case $f in
        COPYING | LICENSES/* | debian/changelog | debian/copyright | debian/source/format | \
            fuzz/corpus/* | fuzz/regressions/* | *.json)
            echo none; return ;;
        *.cpp | *.cc | *.h | *.hpp) echo slashes; return ;;
        *.c | *.map) echo block; return ;;
        *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | *.conf | *.conf.in | \
            *.cfg | *.test | *.supp | .gitignore | .editorconfig | .clang-format | \
            */dll.d-* | debian/rules | debian/control | debian/*.install | .ci/*)
            echo hash; return ;;
        *.[1-8]) echo roff; return ;;
        *.ppd) echo ppd; return ;;
        *.md) echo html; return ;;
    esac
    # Scripts without an extension.
    if head -c 2 "$f" 2> /dev/null | grep -q '^#!'; then
        echo hash
        return
    fi
    echo unknown
}

files() {
    git ls-files -z --cached --others --exclude-standard | tr '\0' '\n' | LC_ALL=C sort -u |
        while IFS= read -r f; do
            [ -f "$f" ] && [ ! -L "$f" ] && printf '%s\n' "$f"
        done
}

licence_for() {
    if [ "$(licence_zone "$1")" = sane ]; then echo "$SANE"; else echo "$PLAIN"; fi
}

# The identifier on the file's tag line, empty if it has none.
found_licence() {
    head -n "$HEAD_LINES" "$1" | grep -m1 -o "$TAG.*" |
        sed -e "s/^$TAG[[:space:]]*//" -e 's/[[:space:]]*\(\*\/\|-->\)\{0,1\}[[:space:]]*$//' || true
}

# Writes the tag line of licence $2 into file $1 in comment form $3.
add_line() {
    local f=$1 licence=$2 style=$3 line first tmp
    case $style in
        slashes) line="// $TAG $licence" ;;
        block) line="/* $TAG $licence */" ;;
        hash) line="# $TAG $licence" ;;
        roff) line=".\\\" $TAG $licence" ;;
        ppd) line="*% $TAG $licence" ;;
        html) line="<!-- $TAG $licence -->" ;;
    esac
    first=$(head -n 1 "$f")
    local after_first=0
    case $style in
        hash) [[ $first == '#!'* ]] && after_first=1 ;;
        roff) [[ $first == "'\\\""* ]] && after_first=1 ;;
        ppd) [[ $first == '*PPD-Adobe:'* ]] && after_first=1 ;;
    esac
    tmp=$(mktemp "$f.spdx.XXXXXX")
    if [ "$after_first" = 1 ]; then
        { printf '%s\n' "$first"; printf '%s\n' "$line"; tail -n +2 "$f"; } > "$tmp"
    else
        { printf '%s\n' "$line"; cat "$f"; } > "$tmp"
    fi
    # The file keeps its mode (scripts stay executable).
    chmod --reference="$f" "$tmp"
    mv "$tmp" "$f"
}

# The Files: globs of debian/copyright's paragraphs, "*" left out.
copyright_globs() {
    awk '
        /^Files:/ { infiles = 1; sub(/^Files:[ \t]*/, ""); print_globs(); next }
        infiles && /^[ \t]/ { print_globs(); next }
        { infiles = 0 }
        function print_globs(  i) { for (i = 1; i <= NF; i++) if ($i != "*") print $i }
    ' debian/copyright
}

covered_by_copyright() {
    local f=$1 g
    for g in "${GLOBS[@]}"; do
        # A DEP-5 "*" matches "/" as well, as [[ == ]] does.
        # shellcheck disable=SC2053
        [[ $f == $g ]] && return 0
    done
    return 1
}

cmd=${1:-}
case $cmd in
    apply)
        unknown=0
        while IFS= read -r f; do
            style=$(comment_style "$f")
            [ "$style" = none ] && continue
            if [ "$style" = unknown ]; then
                echo "spdx: no comment syntax known for $f" >&2
                unknown=1
                continue
            fi
            [ -n "$(found_licence "$f")" ] && continue
            add_line "$f" "$(licence_for "$f")" "$style"
            echo "added: $f"
        done < <(files)
        exit $unknown
        ;;
    check)
        mapfile -t GLOBS < <(copyright_globs)
        bad=0
        while IFS= read -r f; do
            style=$(comment_style "$f")
            if [ "$style" = none ]; then
                covered_by_copyright "$f" || {
                    echo "not covered by a Files: paragraph of debian/copyright: $f"
                    bad=1
                }
                continue
            fi
            got=$(found_licence "$f")
            if [ -z "$got" ]; then
                echo "no SPDX line: $f"
                bad=1
                continue
            fi
            case $(licence_zone "$f") in
                sane) want=$SANE ;;
                plain) want=$PLAIN ;;
                either) [ "$got" = "$SANE" ] && want=$SANE || want=$PLAIN ;;
            esac
            if [ "$got" != "$want" ]; then
                echo "wrong licence in $f: \"$got\", should be \"$want\""
                bad=1
            fi
        done < <(files)
        if [ "$bad" != 0 ]; then
            echo "spdx: files above lack the right licence line (scripts/spdx.sh apply adds missing ones)" >&2
            exit 1
        fi
        echo "spdx: every file carries its licence"
        ;;
    *)
        echo "usage: $0 apply|check" >&2
        exit 2
        ;;
esac
