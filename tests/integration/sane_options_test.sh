#!/bin/bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The options as front ends use them, through the real scanimage (and the
# dlopen checker for two handles at once) against simulated USB scanners:
#  - two scanners of different kinds open at once keep their own options and
#    each scans what it scans alone; closing one leaves the other working;
#  - "resolution" gives PNG and PDF files the right dpi;
#  - a page size set through -x/-y (br-x/br-y) reaches the scan command;
#  - a preview scans at 75 dpi with the geometry it announces;
#  - the Quor profile carries the darkness in the device's range;
#  - "source" offers only the sources the scanner reports.
. "$(dirname "$0")/usb_scan_common.sh"

CHECKER="$TESSEL_BUILD_DIR/tests/sim/sane_frontend/sane-conformance"
[ -x "$CHECKER" ] || { echo "not built: $CHECKER" >&2; exit 1; }
command -v python3 > /dev/null || { echo "python3 is not installed" >&2; exit 1; }

# 1 mx3260 (flatbed only, box kind 1), 2 mx4010 (flatbed only), 3 office4020
# (flatbed and feeder), 4 quor6000. Idle reads fail at once: the drains after
# each scan would otherwise make up most of the run.
sim_config "$WORK/all.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
    '{"model": "office4020", "idle": "empty"}' '{"model": "quor6000", "idle": "empty"}'
MX3260=$(device_name 1)
MX4010=$(device_name 2)
OFFICE=$(device_name 3)
QUOR=$(device_name 4)

# --- two handles at once ----------------------------------------------------
# Two scanners of different kinds, and two of each model (1-2 mx3260, 3-4
# mx4010, 5-6 office4020, 7-8 mx5000, 9-10 quor6000): each page equals the
# one it scans alone, also with the reads of both taken in turn, from a
# thread each, and beside the other's cancel.
sim_config "$WORK/twins.json" '{"model": "mx3260", "idle": "empty"}' '{"model": "mx3260", "idle": "empty"}' \
    '{"model": "mx4010", "idle": "empty"}' '{"model": "mx4010", "idle": "empty"}' \
    '{"model": "office4020", "idle": "empty"}' '{"model": "office4020", "idle": "empty"}' \
    '{"model": "mx5000", "idle": "empty"}' '{"model": "mx5000", "idle": "empty"}' \
    '{"model": "quor6000", "idle": "empty"}' '{"model": "quor6000", "idle": "empty"}'
for pair in "all libusb/001/002 libusb/001/005" "all libusb/001/005 libusb/001/003" \
            "twins libusb/001/002 libusb/001/003" "twins libusb/001/004 libusb/001/005" \
            "twins libusb/001/006 libusb/001/007" "twins libusb/001/008 libusb/001/009" \
            "twins libusb/001/010 libusb/001/011"; do
    set -- $pair
    name="pair-$1-$(basename "$2")-$(basename "$3")"
    mkdir -p "$WORK/$name.dir"
    : > "$WORK/$name.log"
    (cd "$WORK/$name.dir" && exec env TMPDIR="$WORK/scantmp" timeout -k 5 ${PAIR_LIMIT:-120} \
        "$SIM_DIR/run-scanner.sh" "$WORK/$1.json" --log "$WORK/$name.log" -- \
        "$CHECKER" "$BACKEND_LIB" --pair "$2" "$3" > "$WORK/$name.out" 2> "$WORK/$name.err") &
    pid=$!
    RUN_PIDS+=("$pid")
    wait "$pid"
    RC=$?
    grep -q '^2 device(s) checked, 0 fault(s)$' "$WORK/$name.out" && [ "$RC" -eq 0 ] \
        || fail "$name: $(grep '^FAULT' "$WORK/$name.out" | head -4 | tr '\n' ' ') (exit $RC) $(grep -i 'ThreadSanitizer\|AddressSanitizer' "$WORK/$name.err" | head -2 | tr '\n' ' ')"
    # Both scanned alone (2), one after the other (2), in turn (2), beside
    # the cancel (3: the first's cancelled page and its page again), a
    # thread each (2), and the second once more after the first was closed.
    [ "$(grep -c '^scan ' "$WORK/$name.log")" -ge 12 ] || fail "$name: fewer pages than scans"
done

# The ThreadSanitizer pass runs only the checks above (scanimage is not
# built with it).
[ "${TESSEL_PAIRS_ONLY:-0}" = 1 ] && finish

# --- resolution in image files -----------------------------------------------
# dpi_of FILE : the resolution a PNG's pHYs chunk gives, in dots per inch.
dpi_of() {
    python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = data.find(b"pHYs")
if at < 0:
    print("none")
else:
    x, y, unit = struct.unpack(">IIB", data[at + 4:at + 13])
    print(round(x * 0.0254) if unit == 1 else "unit%d" % unit)
PY
}

scan png "$WORK/all.json" 60 -d "$MX4010" --mode "8-bit Grayscale" --scan-resolution 150 \
    --original-size "Business Card" --format=png -o "$WORK/png.png"
[ "$RC" -eq 0 ] || fail "png: exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/png.err" | tail -2 | tr '\n' ' ')"
[ "$(dpi_of "$WORK/png.png")" = 150 ] || fail "png: the file says $(dpi_of "$WORK/png.png") dpi, not 150"

scan pdf "$WORK/all.json" 60 -d "$MX4010" --mode "8-bit Grayscale" --scan-resolution 150 \
    --original-size "Business Card" --format=pdf -o "$WORK/pdf.pdf"
[ "$RC" -eq 0 ] || fail "pdf: exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/pdf.err" | tail -2 | tr '\n' ' ')"
# The page is as large as the image at 150 dpi: pixels x 72 / 150 points.
python3 - "$WORK/pdf.pdf" "$WORK/pdf.log" <<'PY' || fail "pdf: $(cat "$WORK/pdf.check")"
import re, sys
pdf = open(sys.argv[1], "rb").read()
line = [l for l in open(sys.argv[2]) if l.startswith("scan ")][0]
w, h = (int(re.search(r" %s=(\d+)" % k, line).group(1)) for k in ("w", "h"))
box = re.search(rb"/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]", pdf)
ok = pdf.startswith(b"%PDF") and box is not None and pdf.count(b"/Type /Page") >= 1
if ok:
    bw, bh = float(box.group(1)), float(box.group(2))
    ok = abs(bw - w * 72 / 150) < 0.5 and abs(bh - h * 72 / 150) < 0.5
if not ok:
    open(sys.argv[2].replace(".log", ".check"), "w").write(
        "no one-page PDF of %dx%d pixels at 150 dpi: %r" % (w, h, box and box.group(0)))
    sys.exit(1)
PY

# --- page size through the scan area ------------------------------------------
# 100 x 150 mm: the smallest listed size that covers it is 4x6 Photo
# (101.6 x 152.4 mm), 300 x 450 pixels at 75 dpi, which the scanner is asked
# for; the image is the area asked for, 295 x 443 pixels from the page's
# top-left corner.
scan area "$WORK/all.json" 60 -d "$MX4010" --mode "8-bit Grayscale" --resolution 75 \
    -x 100 -y 150 --format=pnm -o "$WORK/area.pnm"
[ "$RC" -eq 0 ] || fail "area: exit $RC"
grep -q '^scan .* w=300 h=450 ' "$WORK/area.log" \
    || fail "area: the scanner was asked for $(grep -m1 '^scan ' "$WORK/area.log")"
header=$(head -c 80 "$WORK/area.pnm" | grep -av '^#' | head -2 | tr '\n' ' ')
[ "$header" = "P5 295 443 " ] || fail "area: the image is $header"
# Line art (plain data on every model): the area is exactly the top-left
# 295 x 443 pixels of the page the scanner sent.
scan area-bw "$WORK/all.json" 60 -d "$MX4010" --mode Lineart --resolution 75 \
    -x 100 -y 150 --format=pnm -o "$WORK/area-bw.pnm"
[ "$RC" -eq 0 ] || fail "area-bw: exit $RC"
line=$(grep -m1 '^scan ' "$WORK/area-bw.log")
# (line art pages are a whole number of bytes wide)
grep -q ' w=30[0-7] h=450 ' <<< "$line" || fail "area-bw: the scanner was asked for $line"
ox=$(sed -n 's/.* ox=\([0-9]*\).*/\1/p' <<< "$line")
oy=$(sed -n 's/.* oy=\([0-9]*\).*/\1/p' <<< "$line")
page=$(sed -n 's/.* page=\([0-9]*\).*/\1/p' <<< "$line")
"$SCANPAGE" check "$WORK/area-bw.pnm" bw 295 443 "$ox" "$oy" "$page" > "$WORK/area-bw.check" 2>&1 \
    || fail "area-bw: $(tail -1 "$WORK/area-bw.check")"

# The same corner on the box-kind-1 flatbed list: 10x15 cm fits exactly.
scan area1 "$WORK/all.json" 60 -d "$MX3260" --mode "8-bit Grayscale" --resolution 75 \
    -x 100 -y 150 --format=pnm -o "$WORK/area1.pnm"
grep -q '^scan .* w=295 h=442 ' "$WORK/area1.log" \
    || fail "area1: the scanner was asked for $(grep -m1 '^scan ' "$WORK/area1.log")"

scan area-list "$WORK/all.json" 30 -d "$MX4010" -x 100 -y 150 -A
# The area goes up to the glass (8.5 x 11.69 in), not to the largest listed
# size, and reads back as asked; the page size is the one that covers it.
for want in "|Card [4x6 Photo]" "-x 0..215.9mm [100]" "-y 0..296.926mm [150]" \
            "-l 0..215.9mm [0]" "-t 0..296.926mm [0]" "--resolution 75|150|200|300|600dpi"; do
    grep -qF -- "$want" "$WORK/area-list.out" \
        || fail "area-list: no \"$want\" in: $(grep -E -- '-x |-y |--original-size|--resolution' "$WORK/area-list.out" | tr -s ' ' | tr '\n' ';')"
done

# --- preview -----------------------------------------------------------------------
# A preview at a chosen 300 dpi scans at 75 dpi, and the image has the size
# the parameters announced (Letter: 825 lines of 637.5 pixels on paper).
scan preview "$WORK/all.json" 60 -d "$MX4010" --mode "8-bit Grayscale" --resolution 300 \
    --original-size Letter --preview=yes --format=pnm -o "$WORK/preview.pnm"
[ "$RC" -eq 0 ] || fail "preview: exit $RC: $(grep -v '^\[usbscanner\]' "$WORK/preview.err" | tail -2 | tr '\n' ' ')"
grep -q '^scan .* w=63[78] h=825 .*dpi=75 ' "$WORK/preview.log" \
    || fail "preview: the scanner was asked for $(grep -m1 '^scan ' "$WORK/preview.log")"
check_image preview "$WORK/preview.pnm" 1

# --- Quor darkness --------------------------------------------------------------
# Brightness 3 of 1..9 is darkness 7 (the device's scale runs the other way).
scan quor-bright "$WORK/all.json" 60 -d "$QUOR" --source Flatbed --mode "8-bit Grayscale" \
    --scan-resolution 75 --brightness 3 --format=pnm -o "$WORK/quor-bright.pnm"
[ "$RC" -eq 0 ] || fail "quor-bright: exit $RC"
grep -q '^profile .*"darkness": 7[,}]' "$WORK/quor-bright.log" \
    || fail "quor-bright: $(grep -o '"darkness": [0-9-]*' "$WORK/quor-bright.log" | head -1)"

# --- sources --------------------------------------------------------------------
for case in "$MX3260=Flatbed [Flatbed]" "$MX4010=Flatbed [Flatbed]" "$OFFICE=Flatbed|ADF [Flatbed]"; do
    dev=${case%%=*}
    want=${case#*=}
    name="sources-${dev##*/}"
    scan "$name" "$WORK/all.json" 30 -d "$dev" -A
    got=$(sed -n 's/^ *--source \(.*\)$/\1/p' "$WORK/$name.out")
    [ "$got" = "$want" ] || fail "$name: --source offers \"$got\", not \"$want\""
done
scan adf-refused "$WORK/all.json" 30 -d "$MX4010" --source ADF --format=pnm -o "$WORK/adf.pnm"
[ "$RC" -ne 0 ] || fail "adf-refused: a flatbed-only scanner took --source ADF"
grep -q '^scan ' "$WORK/adf-refused.log" && fail "adf-refused: the scanner was asked to scan"

finish
