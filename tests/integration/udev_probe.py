#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs "udevadm test" for simulated USB devices (run under umockdev-wrapper).
#   udev_probe.py VID:PID:DEVTYPE...
# Prints one line per device: "VID:PID:DEVTYPE matched=yes|no uaccess=yes|no
# acl=yes|no" (acl: libsane1's rule runs setfacl for the group scanner),
# and copies every line of udevadm's output that names a rules file together
# with a complaint to standard error, prefixed "udevadm: ".
import os
import re
import subprocess
import sys

import gi
gi.require_version('UMockdev', '1.0')
from gi.repository import UMockdev

COMPLAINT = re.compile(r'\.rules:\d+.*(invalid|unknown|error|ignor|fail|unexpected|unterminated)',
                       re.IGNORECASE)

tb = UMockdev.Testbed.new()
env = dict(os.environ, UMOCKDEV_DIR=tb.get_root_dir())
for n, spec in enumerate(sys.argv[1:], start=2):
    vid, pid, devtype = spec.split(':')
    name = '1-%d' % n if devtype == 'usb_device' else '1-%d:1.0' % n
    path = tb.add_device('usb', 'usb1/' + name, None,
                         ['idVendor', vid, 'idProduct', pid, 'busnum', '1', 'devnum', str(n)],
                         ['DEVTYPE', devtype, 'DEVNAME', '/dev/bus/usb/001/%03d' % n,
                          'MAJOR', '189', 'MINOR', str(n - 1)])
    run = subprocess.run(['udevadm', 'test', '--action=add', path], env=env,
                         capture_output=True, text=True, timeout=60)
    out = run.stdout + run.stderr
    matched = 'yes' if re.search(r'^libsane_matched=yes$', out, re.M) else 'no'
    uaccess = 'yes' if re.search(r'^(CURRENT_)?TAGS=.*:uaccess:', out, re.M) else 'no'
    acl = 'yes' if re.search(r"^run: '/bin/setfacl -m g:scanner:rw ", out, re.M) else 'no'
    print('%s matched=%s uaccess=%s acl=%s' % (spec, matched, uaccess, acl), flush=True)
    for line in out.splitlines():
        if COMPLAINT.search(line) and 'Failed to run builtin' not in line:
            print('udevadm: ' + line, file=sys.stderr, flush=True)
del tb
