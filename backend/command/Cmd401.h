// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CMD401_H
#define TESSEL_BACKEND_COMMAND_CMD401_H

#include "backend/command/Cmd326.h"

// Adds the source byte to the settings block and the custom-sizes query.
class Cmd401 : public virtual Cmd326 {
public:
    Cmd401();
    virtual ~Cmd401();

    virtual int getCommand(unsigned char **out, int *len);
    virtual int appendData(unsigned char **buf);
};

#endif
