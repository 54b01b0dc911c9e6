// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/command/Cmd402.h"

#include <cstdlib>
#include <cstring>

#include "backend/command/ByteOrder.h"
#include "backend/config/ConfigReader.h"
#include "backend/config/OptionKeys.h"

Cmd402::Cmd402()
{
    setVersion(402);
    setStripSize(10);
    setStripMin(23);
    setCmdLen(43);
}

Cmd402::~Cmd402() {}

int Cmd402::getCommand(unsigned char **out, int *len)
{
    return getCommandOrSizeQuery(out, len);
}

int Cmd402::appendData(unsigned char **buf)
{
    int ret = Cmd326::appendData(buf);
    if (ret != 0)
        return ret;
    unsigned char *p = *buf;
    log_debug(CLOG_PREFIX "%s -> append selected options", CLOG_ARGS, __func__);
    // Byte 4 is the data length after the 8-byte header. 0x23 is 35, which with the header gives
    // the 43-byte command length. The lock command below shortens it to 26, ending at byte 33.
    p[4] = 0x23;
    // The resolution goes in little-endian order at bytes 30..31, so 300 dpi becomes 0x2C 0x01.
    byteorder::putLE16(p + 30, static_cast<unsigned>(getCurrentDPI()));
    p[32] = static_cast<unsigned char>(getSource());
    p[33] = 0;
    if (getCommandId() == 3) {
        p[4] = 0x1A;  // the lock command ends with the source
        return 0;
    }
    // Bytes 34..42 are only written when the command length reaches 43, so they stay within the
    // command.
    if (getCmdLen() < 43)
        return 0;

    const ScanSettings &s = settings();
    p[34] = s.mirrorImage != 0 ? 3 : 0;
    p[35] = static_cast<unsigned char>(s.negativeImage);
    if (s.colorDepth == 2) {
        memset(p + 36, 0, 5);
    } else {
        // With dropout on, byte 36 is 1. The threshold goes to byte 40 and to the one of bytes
        // 37..39 that the dropout value picks. For example, dropout 2 with threshold 128 gives 1,
        // 0, 128, 0, 128.
        const int dropout = s.colorDropout;
        if (dropout != 0) {
            const unsigned char threshold = static_cast<unsigned char>(s.colorDropoutThreshold);
            p[36] = 1;
            p[37] = (dropout == 1) ? threshold : 0;
            p[38] = (dropout == 2) ? threshold : 0;
            p[39] = (dropout == 3) ? threshold : 0;
            p[40] = threshold;
        } else {
            p[36] = 0;
            p[37] = 0xFF;
            p[38] = 0xFF;
            p[39] = 0xFF;
            p[40] = 0xFE;
        }
    }
    const int bkg = s.backgroundRemoval;
    p[41] = bkg != 0 ? 1 : 0;
    p[42] = static_cast<unsigned char>(bkg);
    return 0;
}
