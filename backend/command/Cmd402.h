// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CMD402_H
#define TESSEL_BACKEND_COMMAND_CMD402_H

#include "backend/command/Cmd326.h"

// Adds the imaging options (mirror, negative, colour dropout, background
// removal) to the start command and the custom-sizes query.
class Cmd402 : public virtual Cmd326 {
public:
    Cmd402();
    virtual ~Cmd402();

    virtual int getCommand(unsigned char **out, int *len);
    virtual int appendData(unsigned char **buf);
};

#endif
