// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CMD500_H
#define TESSEL_BACKEND_COMMAND_CMD500_H

#include "backend/command/Cmd326.h"

// Table-driven command set whose lock command carries a 47-byte block of
// scan settings; settings chosen at the scanner's panel can override it.
class Cmd500 : public virtual Cmd326 {
public:
    // Handlers are plain function pointers, so they are static members that get the command as an
    // argument.
    typedef int (*Handler)(unsigned char **buf, int *len, Cmd500 *command);

    static const int HEADER_LEN = 8;
    // Number of bytes appendDataScanLock adds after the lock header.
    static const int LOCK_BLOCK_LEN = 47;
    // Upper bound on the device reply that prepareScanCommand keeps, header included.
    static const int SCAN_PARAM_LEN = 92;

    Cmd500();
    virtual ~Cmd500();

    using Cmd326::appendData;
    virtual int getCommand(unsigned char **out, int *len);
    virtual int prepareScanCommand(unsigned char *data, int len, int adfStatus);
    virtual int appendData(unsigned char **buf, int *len);
    virtual int getDocumentSource();
    virtual int getBrightness();
    virtual int getContrast();
    virtual int getSource();
    virtual int getCompression();
    virtual int getCompressionLevel();
    virtual void getBackgroundRemoval(int *flag, int *level);
    virtual int getSharpness();

    static int appendDataScanLock(unsigned char **buf, int *len, Cmd500 *command);
    static int appendDataGetScanParam(unsigned char **buf, int *len, Cmd500 *command);
    static void applyDeviceScanParams(unsigned char *block, Cmd500 *command);
    int getColorDepthFromScanParam();
    int hasScanParams() const { return m_scanParamsPresent; }

    // Shared with the Quor command set.
    static int mapDocumentSource(int value);
    // Static, so the Quor set can compute the flag and level from its own settings and box kind.
    static void backgroundRemoval(const ScanSettings *settings, int boxKind, int *flag, int *level);

private:
    bool isDpiSubjectForCompression();

    // Indexed by command id; a null entry sends the header with no data.
    Handler m_handlers[10];
    unsigned char m_commands[10][HEADER_LEN];
    unsigned char m_scanParams[SCAN_PARAM_LEN];
    // Becomes 1 once prepareScanCommand has run, which lets applyDeviceScanParams override the
    // lock block.
    int m_scanParamsPresent;
};

#endif
