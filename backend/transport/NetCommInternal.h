// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Pieces shared by the source files of NetComm (discovery, scan jobs, page
// files, post-processing and web services); not for other code.
#ifndef TESSEL_BACKEND_TRANSPORT_NETCOMMINTERNAL_H
#define TESSEL_BACKEND_TRANSPORT_NETCOMMINTERNAL_H

#include <time.h>

namespace netcomm {

// Discovery queries go to, and are answered from, the mDNS port.
const unsigned short kMdnsPort = 5353;

// Milliseconds of the monotonic clock; discovery windows and web-service
// deadlines are measured with it.
inline long long monotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace netcomm

#endif
