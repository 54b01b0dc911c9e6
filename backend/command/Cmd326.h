#ifndef TESSEL_BACKEND_COMMAND_CMD326_H
#define TESSEL_BACKEND_COMMAND_CMD326_H

#include "backend/command/ICommand.h"

// Base command set: fixed 8-byte headers and a 24-byte scan settings block.
class Cmd326 : public virtual ICommand {
public:
    Cmd326();
    virtual ~Cmd326();

    void setCmdLen(int length);
    int getCmdLen() const { return m_iCmdLen; }

    virtual int getCommand(unsigned char** out, int* len);
    virtual int getCommandId();
    virtual int appendData(unsigned char** buf);

protected:
    // Hands "buffer" (length bytes, malloc'ed, consumed) out as the command,
    // NPA-wrapped when NPA is on.
    int finishCommand(unsigned char* buffer, int length, unsigned char** out, int* len);

    int m_iCmdLen;
};

#endif
