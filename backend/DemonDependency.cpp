// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/DemonDependency.h"

#include <cstdlib>

#include "backend/command/CResponse.h"
#include "backend/command/ICommand.h"
#include "backend/transport/ICommunication.h"

// Both pointers are kept without taking ownership. start() needs the transport set here, or it
// returns -1 once daemon operation is enabled.
void DemonDependency::init(ICommunication *transport, ConfigReader *store)
{
    m_comm = transport;
    m_store = store;
}

int DemonDependency::start()
{
    const char *enabled = getenv("SCAN_ENABLE_DEMON");
    // Only a first character of '1' enables it, so "1" and "10" do. An unset variable, "" or "0"
    // make start() do nothing and return 0.
    if (enabled == nullptr || enabled[0] != '1')
        return 0;
    log_debug(CLOG_PREFIX "demon operation enabled", CLOG_ARGS);
    if (m_comm == nullptr)
        return -1;

    // The transport reports success with 0 once the scan-parameters reply
    // has arrived.
    CResponse parameters;
    int ret = m_comm->writeCommand(CMD_SCAN_PARAMS, &parameters);
    if (ret != 0 || parameters.getReply() != CMD_SCAN_PARAMS) {
        log_debug(CLOG_PREFIX "failed to fetch scan parameters", CLOG_ARGS);
        return -1;
    }
    CResponse status;
    m_comm->writeCommand(CMD_STATUS, &status);
    int adf = status.getADFStatus();

    int length = 0;
    unsigned char *bytes = parameters.getData(&length);
    ICommand *command = m_comm->getCommand();
    // With no command object or no reply data nothing is prepared, and start() still reports 0.
    if (command != nullptr && bytes != nullptr)
        command->prepareScanCommand(bytes, length, adf);
    return 0;
}
