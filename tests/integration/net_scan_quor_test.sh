#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Scanners of the Quor generation on the network, through the real scanimage:
# status and capabilities come from the scanners' web services over HTTP or
# HTTPS (a self-signed certificate made here), which answer 401 until the
# Basic credentials that the imgfetch stand-in prints are sent; the scan
# itself runs the stand-in with a JSON scan profile. The network placeholder
# device is pointed at a scanner with the "ip-address" option.
. "$(dirname "$0")/net_common.sh"

netns_up 192.0.2.2 192.0.2.3 192.0.2.4 192.0.2.5
make_cert
CLASSIC="tessel:libnet/$(mac_of 0123456789AB)"
Q_TLS="tessel:libnet/$(mac_of 00A1B2C3D4E5)"
Q_PLAIN="tessel:libnet/$(mac_of 00A1B2C3D4E6)"
Q_OPEN="tessel:libnet/$(mac_of 00A1B2C3D4E7)"
STATUS='{"status": {"ready": true, "busy": false, "warming": false, "powersaver": false,
                    "irPresent": false, "flatbedCoverOpen": false},
         "adfStatus": {"installed": true, "adfCoverOpen": false, "jamPresent": false,
                       "adfPaperLoaded": true}}'
SUPPORT=$(cat "$SIM_DIR/quor_support.json")
quor_txt() {
    printf '{"IPADDRESS": "%s", "MACUAA": "%s", "ADAPTERNAME": "Norvale Quor 6000", "PRINTERVIDPID": "043D0600", "NPA_FAMILYID": "1 170", "OEMBYTE": "0"}' "$1" "$2"
}
cat > "$WORK/sim.json" <<JSON
{"log": "$WORK/sim.log", "cert": "$WORK/cert.pem", "key": "$WORK/key.pem",
 "scanners": [
  {"ip": "192.0.2.2",
   "txt": {"IPADDRESS": "192.0.2.2", "MACUAA": "0123456789AB", "ADAPTERNAME": "Norvale MX4010",
           "NPA_FAMILYID": "1 107", "OEMBYTE": "0"}},
  {"ip": "192.0.2.3", "txt": $(quor_txt 192.0.2.3 00A1B2C3D4E5),
   "web": {"http": true, "https": true, "http_user": "webuser:plainpw", "https_user": "secuser:secpw",
           "status": $STATUS, "support": $SUPPORT}},
  {"ip": "192.0.2.4", "txt": $(quor_txt 192.0.2.4 00A1B2C3D4E6),
   "web": {"http": true, "http_user": "webuser:plainpw", "status": $STATUS, "support": $SUPPORT}},
  {"ip": "192.0.2.5", "txt": $(quor_txt 192.0.2.5 00A1B2C3D4E7),
   "web": {"http": true, "status": $STATUS, "support": $SUPPORT}}
 ]}
JSON
sim_start "$WORK/sim.json"
sane_config conf quor6000.cfg 600 SHOW_PSEUDO_NETWORK_FLAG=1

# plan IP PAGE-JSON... : the next job of the scanner at IP; the tool's
# credentials are the same for every scanner, after two lines of chatter.
plan() {
    local ip=$1
    shift
    local IFS=,
    printf '{"%s": {"runs": 1, "pages": [%s]}, "*": {"credentials": "webuser:plainpw", "credentials_secure": "secuser:secpw", "noise": ["connecting", "user:wrong"]}}\n' \
        "$ip" "$*" > "$WORK/plan.json"
    rm -f "$WORK/imgfetch.log"
    : > "$WORK/sim.log"
}

# requests PATTERN : the web-service lines of the simulator log matching.
requests() { grep -E "^https? " "$WORK/sim.log" | grep -E "$1"; }

# --- HTTPS with credentials ---------------------------------------------------
plan 192.0.2.3 '{"width": 64, "height": 48}' '{"width": 64, "height": 48, "rotate": 90}'
run tls conf 120 -d "$Q_TLS" --format=pnm --batch="$WORK/tls-%d.pnm" --mode "24-bit Color" \
    --scan-resolution 300
grep -q "Batch terminated, 2 pages scanned" "$WORK/tls.err" \
    || fail "tls: expected 2 pages: $(tail -3 "$WORK/tls.err" | tr '\n' ' ')"
check_page tls "$WORK/tls-1.pnm" 0 0 --dpi 300
check_page tls "$WORK/tls-2.pnm" 0 1 --dpi 300
requests "scannersupport auth=secuser status=200" > /dev/null \
    || fail "tls: capabilities not read over HTTPS with the secure credentials: $(requests .)"
requests "^http .*auth=webuser" > /dev/null \
    && fail "tls: credentials sent over plain HTTP although HTTPS was offered"
requests "auth=(user|bad)" > /dev/null && fail "tls: a wrong line of the tool's output was taken as credentials"
grep -q '"--AuthorizationSecure"' "$WORK/imgfetch.log" || fail "tls: the tool was not asked for secure credentials"
args=$(tool_args 0)
grep -qx -- "--ip-address=192.0.2.3" <<< "$args" || fail "tls: wrong scanner address: $(echo $args)"
profile=$(tool_arg 0 json-profile)
if [ -z "$profile" ]; then
    fail "tls: no JSON profile in the tool arguments: $(echo $args)"
elif ! "$PY" -c 'import json, sys; json.loads(sys.argv[1])' "$profile" 2> "$WORK/profile.err"; then
    fail "tls: the JSON profile does not parse: $(cat "$WORK/profile.err" | tail -1)"
fi
[ "$(tool_arg 0 -2)" = "--debug" ] || fail "tls: --debug does not precede the profile: $(tool_arg 0 -2)"

# --- plain HTTP with credentials (no HTTPS service) ----------------------------
plan 192.0.2.4 '{"width": 48, "height": 32, "dpi": 150}'
run plain conf 120 -d "$Q_PLAIN" --format=pnm --batch="$WORK/plain-%d.pnm" --mode "8-bit Grayscale" \
    --scan-resolution 300
grep -q "Batch terminated, 1 page scanned" "$WORK/plain.err" \
    || fail "plain: expected 1 page: $(tail -3 "$WORK/plain.err" | tr '\n' ' ')"
check_page plain "$WORK/plain-1.pnm" 0 0 --dpi 300
requests "^http .*scannersupport auth=none status=401" > /dev/null \
    || fail "plain: the first request was not refused: $(requests .)"
requests "^http .*scannersupport auth=webuser status=200" > /dev/null \
    || fail "plain: capabilities not read with the credentials: $(requests .)"
grep -q '"--Authorization"' "$WORK/imgfetch.log" || fail "plain: the tool was not asked for credentials"

# --- no authentication ----------------------------------------------------
plan 192.0.2.5 '{"width": 100, "height": 44, "store": "dozezo", "quality": 80, "band": 16}'
run open conf 120 -d "$Q_OPEN" --format=pnm --batch="$WORK/open-%d.pnm" --mode "24-bit Color" \
    --scan-resolution 1200
check_page open "$WORK/open-1.pnm" 0 0 --dpi 1200
requests "auth=none status=200" > /dev/null || fail "open: no unauthenticated answer: $(requests .)"
grep -q 'Authorization' "$WORK/imgfetch.log" && fail "open: credentials asked although none were wanted"

# --- the page size reaches the profile as the scanner's own key --------------
# The scanner lists its sizes by key ("letter", "a4") with display names
# ("Letter", "A4"); the profile must name the key, for either source.
for source in ADF Flatbed; do
    for size in Letter A4; do
        name="media-$source-$size"
        plan 192.0.2.5 '{"width": 64, "height": 48}'
        run "$name" conf 120 -d "$Q_OPEN" --format=pnm --batch="$WORK/$name-%d.pnm" \
            --mode "8-bit Grayscale" --scan-resolution 300 --source "$source" --original-size "$size"
        profile=$(tool_arg 0 json-profile)
        got=$("$PY" -c 'import json, sys
p = json.loads(sys.argv[1])
print("%s %s" % (p.get("mediaSize"), p.get("scanSource")))' "$profile" 2>&1)
        want_size=$(tr 'A-Z' 'a-z' <<< "$size")
        want_source=$([ "$source" = ADF ] && echo 0 || echo 1)
        [ "$got" = "$want_size $want_source" ] \
            || fail "$name: profile carries mediaSize/scanSource \"$got\", expected \"$want_size $want_source\""
    done
done

# --- the placeholder device, pointed at a scanner by address ----------------
plan 192.0.2.5 '{"width": 64, "height": 48}'
run pseudo-quor conf 120 -d "tessel:libnet/SPECIFY_DEVICE" --ip-address 192.0.2.5 --format=pnm \
    --batch="$WORK/pseudo-quor-%d.pnm" --mode "8-bit Grayscale" --scan-resolution 300
check_page pseudo-quor "$WORK/pseudo-quor-1.pnm" 0 0 --dpi 300
grep -q "query 192.0.2.1 kind=unicast" "$WORK/sim.log" \
    || fail "pseudo-quor: the address was not asked for its scanner: $(head -3 "$WORK/sim.log")"
grep -qx -- "--ip-address=192.0.2.5" <<< "$(tool_args 0)" || fail "pseudo-quor: wrong address given to the tool"
grep -q -- "--json-profile" <<< "$(tool_args 0)" || fail "pseudo-quor: a Quor scanner was scanned as a classic one"

plan 192.0.2.2 '{"width": 64, "height": 48}'
run pseudo-classic conf 120 -d "tessel:libnet/SPECIFY_DEVICE" --ip-address 192.0.2.2 --format=pnm \
    -o "$WORK/pseudo-classic.pnm" --mode "8-bit Grayscale" --scan-resolution 300
expect_rc0 pseudo-classic && check_page pseudo-classic "$WORK/pseudo-classic.pnm" 0 0 --dpi 300
grep -qx -- "--ip-address=192.0.2.2" <<< "$(tool_args 0)" || fail "pseudo-classic: wrong address given to the tool"
grep -q -- "--json-profile" <<< "$(tool_args 0)" && fail "pseudo-classic: a classic scanner got a JSON profile"
requests . > /dev/null && fail "pseudo-classic: web services asked for a classic scanner"

finish
