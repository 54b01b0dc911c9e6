#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
# A flood of discovery answers against scanimage -L: many different scanners
# answering at once, and one scanner answering thousands of times. The list
# holds one entry per scanner and 64 at most, the listing keeps its 5 s
# window, and memory stays bounded. Prints entries, time and peak RSS.
. "$(dirname "$0")/net_common.sh"

netns_up 192.0.2.2
sane_config plain mx4010.cfg 401

# name | mode | answers | entries expected
cases=(
  "many_identities|many|200000|64"
  "one_identity|same|20000|1"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name mode count entries <<< "$c"
    ip netns exec "$NS_DEV" "$PY" "$SIM_DIR/mdns_flood.py" 192.0.2.2 "$mode" "$count" 6 \
        > "$WORK/$name.sim" 2>&1 &
    SIM_PID=$!
    for _ in $(seq 100); do
        grep -q '^ready' "$WORK/$name.sim" && break
        sleep 0.05
    done
    run "$name" plain 60 -L
    # The same run again under time(1): seconds and peak RSS of scanimage.
    (cd "$WORK/$name.dir" && exec ip netns exec "$NS_SCAN" env SANE_CONFIG_DIR="$WORK/plain" \
        LD_LIBRARY_PATH="$TESSEL_BUILD_DIR/backend${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        /usr/bin/time -f "%e %M" -o "$WORK/$name.time" timeout -k 5 60 scanimage -L \
        > "$WORK/$name.out2" 2> /dev/null) &
    pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    kill -TERM "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=""
    expect_rc0 "$name"
    listed=$(grep -c '^device ' "$WORK/$name.out")
    distinct=$(grep '^device ' "$WORK/$name.out" | sort -u | wc -l)
    read -r seconds rss < "$WORK/$name.time"
    echo "$name: $(grep '^sent' "$WORK/$name.sim" | tr '\n' ' ')entries=$listed time=${seconds}s peak_rss=${rss}KiB"
    [ "$listed" -eq "$entries" ] || fail "$name: $listed entries, expected $entries"
    [ "$distinct" -eq "$listed" ] || fail "$name: an entry is listed twice"
    # The window is 5 s; what follows it (building the list) must not add
    # seconds, whatever came in.
    awk -v s="$seconds" 'BEGIN { exit !(s < 7.5) }' || fail "$name: the listing took ${seconds}s"
    [ "$rss" -lt 65536 ] || fail "$name: peak RSS ${rss} KiB"
done

finish
