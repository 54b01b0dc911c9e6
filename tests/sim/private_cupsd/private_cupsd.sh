#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A private CUPS scheduler for tests and the demo: its own ServerRoot, spool,
# logs and a loopback port; nothing under /etc is read or changed. Needs root
# (cupsd drops to user lp for filters and back ends).
#
# Source it, then:
#   private_cupsd_start DIR PORT FILTER [BACKEND...]
#       builds the tree under DIR, installs FILTER (the command filter) into
#       ServerBin/filter and each BACKEND file into ServerBin/backend (root,
#       mode 755), writes ServerRoot/snmp.conf with the community "gazebo",
#       starts cupsd and returns once it answers. Exports CUPS_SERVER.
#       Lines in PRIVATE_CUPSD_FILES_CONF (e.g. "SetEnv NAME VALUE" for the
#       back ends) are added to cups-files.conf.
#   private_cupsd_conf DIR PORT
#       writes DIR/etc/cupsd.conf alone: loopback PORT and DIR/cups.sock,
#       no browsing, jobs kept, a failed job aborted (no retries)
#   private_cupsd_stop DIR     stops cupsd by its PID and reaps it
#   private_cupsd_wait_job DIR JOB-ID [SECONDS]
#       waits until the job has left the queue; prints its final state
#       (completed, aborted, canceled, or "timeout")
#   private_cupsd_log DIR      the scheduler's error log (for failure reports)

PRIVATE_CUPSD_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

private_cupsd_conf() {
    local dir=$1 port=$2
    cat > "$dir/etc/cupsd.conf" <<CONF
LogLevel debug
MaxLogSize 0
Listen 127.0.0.1:$port
Listen $dir/cups.sock
Browsing No
BrowseLocalProtocols none
WebInterface No
PreserveJobHistory Yes
ErrorPolicy abort-job
JobRetryLimit 0
<Location />
  Order allow,deny
  Allow 127.0.0.1
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
}

private_cupsd_start() {
    local dir=$1 port=$2 filter=$3
    shift 3
    local d b pid
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/log" "$dir/cache" "$dir/state" \
        "$dir/lib/filter" "$dir/lib/backend" "$dir/home"
    # Filters and back ends run as lp: every directory on the way to them
    # must be searchable, and nothing in ServerBin may be writable by others.
    chmod 755 "$dir" "$dir/lib" "$dir/lib/filter" "$dir/lib/backend"
    d=$(dirname "$dir")
    while [ "$d" != / ]; do
        if ! su -s /bin/sh lp -c "test -x '$d'" 2>/dev/null; then
            echo "private_cupsd: user lp cannot reach $d; use a directory under /tmp" >&2
            return 1
        fi
        d=$(dirname "$d")
    done
    for d in cgi-bin daemon driver monitor notifier; do
        ln -sfn "/usr/lib/cups/$d" "$dir/lib/$d"
    done
    ln -sf /usr/lib/cups/backend/socket "$dir/lib/backend/socket"
    install -o root -g root -m 755 "$filter" "$dir/lib/filter/$(basename "$filter")"
    for b in "$@"; do
        install -o root -g root -m 755 "$b" "$dir/lib/backend/$(basename "$b")"
    done

    private_cupsd_conf "$dir" "$port"
    cat > "$dir/etc/cups-files.conf" <<CONF
ServerRoot $dir/etc
ServerBin $dir/lib
DataDir /usr/share/cups
DocumentRoot /usr/share/cups/doc-root
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
User lp
Group lp
SystemGroup root
FileDevice No
Printcap $dir/state/printcap
${PRIVATE_CUPSD_FILES_CONF:-}
CONF
    # The command filter reads the SNMP read community from here.
    echo "Community gazebo" > "$dir/etc/snmp.conf"
    chmod 644 "$dir/etc/snmp.conf"

    cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" \
        > "$dir/log/cupsd.out" 2>&1 < /dev/null &
    pid=$!
    echo "$pid" > "$dir/cupsd.bgpid"
    export CUPS_SERVER=127.0.0.1:$port
    export HOME=$dir/home
    for _ in $(seq 1 250); do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "cupsd exited:" >&2
            cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null
            return 1
        fi
        lpstat -r 2>/dev/null | grep -q 'is running' && return 0
        sleep 0.04
    done
    echo "cupsd did not answer in time" >&2
    private_cupsd_stop "$dir"
    return 1
}

private_cupsd_stop() {
    local dir=$1 pid
    [ -f "$dir/cupsd.bgpid" ] || return 0
    pid=$(cat "$dir/cupsd.bgpid")
    kill -TERM "$pid" 2>/dev/null
    if ! wait "$pid" 2>/dev/null; then
        for _ in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
    fi
    rm -f "$dir/cupsd.bgpid"
    return 0
}

private_cupsd_wait_job() {
    local dir=$1 job=$2 limit=${3:-60} state i
    for i in $(seq 1 $((limit * 10))); do
        state=$(ipptool -c "ipp://$CUPS_SERVER/jobs/$job" "$PRIVATE_CUPSD_DIR/job-state.test" 2>/dev/null | tail -n 1)
        case $state in
            completed|aborted|canceled) echo "$state"; return 0 ;;
        esac
        sleep 0.1
    done
    echo timeout
}

private_cupsd_log() {
    cat "$1/log/error_log" 2>/dev/null
}
