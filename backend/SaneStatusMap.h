// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The one place where a session result (SLStatus) becomes the SANE_Status a
// front end gets.
#ifndef TESSEL_BACKEND_SANESTATUSMAP_H
#define TESSEL_BACKEND_SANESTATUSMAP_H

#include <sane/sane.h>

// Maps a session result (an SLStatus value, as ScanLib's calls return it) to
// the SANE_Status of the entry point. Results: the matching SANE_Status;
// SANE_STATUS_IO_ERROR for a value that is no SLStatus (a lower layer's code
// that leaked up must not reach the front end as some other status).
SANE_Status toSaneStatus(int sessionStatus);

#endif
