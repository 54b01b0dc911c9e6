// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CMD600_H
#define TESSEL_BACKEND_COMMAND_CMD600_H

#include "backend/command/Cmd326.h"

// USB command set of Quor scanners: 10-byte ESC 'N' headers, the start
// command carries the JSON scan profile.
class Cmd600 : public virtual Cmd326 {
public:
    // Handlers are static functions that get the command as an argument.
    typedef int (*Handler)(unsigned char **buf, int *len, Cmd600 *command);

    // Ten bytes, unlike the 8 returned by ICommand::getHeaderLen; getCommand passes this value to
    // getTableCommand.
    static const int HEADER_LEN = 10;
    static const int SCAN_PARAM_LEN = 92;

    Cmd600();
    virtual ~Cmd600();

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

    static int appendDataScanLock(unsigned char **buf, int *len, Cmd600 *command);
    static int appendDataGetScanParam(unsigned char **buf, int *len, Cmd600 *command);

private:
    // Indexed by command id; after construction only the start command has an entry.
    Handler m_handlers[10];
    // Copied from the header table in the constructor, one 10-byte row per id.
    unsigned char m_commands[10][HEADER_LEN];
    // Zeroed in the constructor; prepareScanCommand here does not fill it.
    unsigned char m_scanParams[SCAN_PARAM_LEN];
};

#endif
