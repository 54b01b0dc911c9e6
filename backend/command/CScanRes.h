// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CSCANRES_H
#define TESSEL_BACKEND_COMMAND_CSCANRES_H

#include <memory>

#include "backend/config/CLogger.h"

// One 9-byte resolution record of a source.
class CScanRes : private CLogger {
public:
    static const int RECORD_SIZE = 9;

    CScanRes();
    ~CScanRes();

    // Copies the record; 0 ok, 2 when fewer than RECORD_SIZE bytes are given.
    int setData(const unsigned char *bytes, int len);
    int getHorizontalRes();
    int getVerticalRes();
    int getColorDepth();
    int isEqual();

private:
    std::unique_ptr<unsigned char[]> m_data;
};

#endif
