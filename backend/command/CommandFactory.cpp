// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// ICommand's factory lives apart from ICommand itself, so that the base of
// the command sets does not depend on the sets derived from it.

#include "backend/command/Cmd326.h"
#include "backend/command/Cmd401.h"
#include "backend/command/Cmd402.h"
#include "backend/command/Cmd500.h"
#include "backend/command/Cmd600.h"
#include "backend/command/ICommand.h"

ICommand *ICommand::createCmdInstance(int version, int local, int boxKind)
{
    ICommand *command = nullptr;
    switch (version) {
    case 401: command = new Cmd401(); break;
    case 402: command = new Cmd402(); break;
    case 500: command = new Cmd500(); break;
    case 600: command = new Cmd600(); break;
    default: command = new Cmd326(); break;
    }
    command->setLocal(local);
    command->setBoxKind(boxKind);
    CLogger log;
    log.log_debug(CLOG_PREFIX "%s: pCommand->getLocal() = %d", CLOG_ARGS, __func__,
                  command->getLocal());
    return command;
}
