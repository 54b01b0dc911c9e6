// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CSOURCES_H
#define TESSEL_BACKEND_COMMAND_CSOURCES_H

#include <memory>
#include <vector>

#include "backend/config/CLogger.h"

class CScanRes;

// One source record of the properties reply (15 bytes + 9 per resolution).
class CSources : private CLogger {
public:
    static const int HEADER_SIZE = 15;

    CSources();
    ~CSources();

    // Parses a source record from at most len bytes. A record that names more
    // resolutions than the bytes hold keeps only the complete ones.
    // 0 ok, 2 when not even the fixed part is present.
    int setData(const unsigned char *bytes, int len);
    // Bytes this record occupies (fixed part + kept resolution records).
    int getRecordSize() const { return m_recordSize; }

    int getSourceType();  // 1 flatbed, 2 ADF edge-fed, 3 ADF centre-fed
    int getScanBarId();
    int getOriginOffset();
    int getMaxWidth();  // 1/1200 inch
    int getDuplexSupport();
    int getMaxHeight();  // 1/1200 inch
    // Number of resolution records held (may be less than the count named).
    int getNumOfResolutions();
    int getDeclaredNumOfResolutions();
    CScanRes *getResolution(int index);  // NULL when out of range

private:
    CSources(const CSources &);
    CSources &operator=(const CSources &);

    std::unique_ptr<unsigned char[]> m_data;
    std::vector<CScanRes *> m_resolutions;
    int m_recordSize;
};

#endif
