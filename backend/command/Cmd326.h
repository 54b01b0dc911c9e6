// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CMD326_H
#define TESSEL_BACKEND_COMMAND_CMD326_H

#include <functional>

#include "backend/command/ICommand.h"

// Base command set: fixed 8-byte headers and a 24-byte scan settings block.
class Cmd326 : public virtual ICommand {
public:
    Cmd326();
    virtual ~Cmd326();

    void setCmdLen(int length);
    int getCmdLen() const { return m_cmdLen; }

    virtual int getCommand(unsigned char **out, int *len);
    virtual int getCommandId();
    virtual int appendData(unsigned char **buf);

protected:
    // Adds the data of the command to *buf (malloc'ed, may be moved with
    // realloc), *len its length; 2 when memory runs out.
    typedef std::function<int(unsigned char **buf, int *len)> DataAppender;

    // Hands "buffer" (length bytes, malloc'ed, consumed) out as the command,
    // NPA-wrapped when NPA is on.
    int finishCommand(unsigned char *buffer, int length, unsigned char **out, int *len);
    // The command of the current id, where id 9 is the 8-byte custom-sizes
    // query and every other id the one of this base set.
    int getCommandOrSizeQuery(unsigned char **out, int *len);
    // The command of the current id (0..9) of a table-driven set: its header
    // of headerLen bytes from headers (headerLen bytes per id), the data the
    // appender adds, and the data length written at byte 4 as a
    // little-endian number of lengthBytes bytes (2 or 4).
    int getTableCommand(const unsigned char *headers, int headerLen, int lengthBytes,
                        const DataAppender &appender, unsigned char **out, int *len);

    int m_cmdLen;
};

#endif
