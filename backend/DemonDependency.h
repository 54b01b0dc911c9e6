// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_DEMONDEPENDENCY_H
#define TESSEL_BACKEND_DEMONDEPENDENCY_H

// Hook for running the backend under a daemon that reacts to the scanner:
// when SCAN_ENABLE_DEMON starts with "1", opening a classic scanner fetches
// the scan parameters held by the device and hands them to the command
// object, so that the next lock command carries the device's settings.

#include "backend/config/CLogger.h"

class ICommunication;
class ConfigReader;

class DemonDependency : private CLogger {
public:
    DemonDependency() : m_comm(nullptr), m_store(nullptr) {}
    void init(ICommunication *transport, ConfigReader *store);
    // 0, or -1 when the scan parameters could not be fetched.
    int start();

private:
    ICommunication *m_comm;  // not owned
    ConfigReader *m_store;   // not owned
};

#endif
