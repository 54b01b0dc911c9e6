// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/Cmd401.h"

#include <cstdlib>
#include <cstring>

Cmd401::Cmd401()
{
    setVersion(401);
    setStripSize(10);
    setStripMin(2);
    setCmdLen(34);
}

Cmd401::~Cmd401() {}

int Cmd401::getCommand(unsigned char **out, int *len)
{
    return getCommandOrSizeQuery(out, len);
}

int Cmd401::appendData(unsigned char **buf)
{
    int ret = Cmd326::appendData(buf);
    if (ret != 0)
        return ret;
    unsigned char *p = *buf;
    log_debug(CLOG_PREFIX "%s -> append selected options", CLOG_ARGS, __func__);
    // Byte 4 is the data length that getESCDataSize reads back. 0x1A is 26: the 34-byte command
    // length less the 8-byte header. So the data ends with the source byte at 32 and byte 33.
    p[4] = 0x1A;
    p[32] = static_cast<unsigned char>(getSource());
    p[33] = 0;
    return 0;
}
