// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CPROPS_H
#define TESSEL_BACKEND_COMMAND_CPROPS_H

#include <memory>
#include <string>
#include <vector>

#include "backend/config/CLogger.h"

class CSources;

// Payload of the properties reply (and of the custom-sizes reply, read
// through the custom-size accessors). Every accessor stays inside the bytes
// that were given.
class CProps : private CLogger {
public:
    static const int NUM_ORIGINAL_TYPES = 9;

    CProps();
    ~CProps();

    // Copies the payload and parses the source records it holds. A payload
    // naming more sources than it holds keeps the complete ones.
    // 0 ok, 2 for no data.
    int setData(const unsigned char *bytes, int len);

    int getMajorVersion();
    int getMinorVersion();
    int getCodeSet();
    int getCompressionTech();
    int getAlignmentColor();
    int getAlignmentGray();
    int getDuplexSupport();
    int getNumOfSources();           // sources held
    int getDeclaredNumOfSources();   // sources named by the payload
    CSources *getSource(int index);  // NULL when out of range
    int getHeaderExtension() const { return m_extension; }

    // Version-5 capabilities (-1 / 0 for older payloads).
    int ImageProcessingSupport();
    int OriginalDocumentSupport();
    int isMirrorImageSupported();
    int isNegativeImageSupported();
    int isColorDropoutSupported();
    int isDescreenSupported();
    int isTemperatureSupported();
    int isColorSaturationSupported();
    int isColorBalanceSupported();
    int isBackgroundRemovalSupported();
    int isPSSDBrightnessSupported();
    int isPSSDContrastSupported();
    int isISDBrightnessSupported();
    int isISDContrastSupported();

    // Names of the supported original-document types (bit 0 upward),
    // appended to *names; returns how many were appended. The caller puts
    // them into its content-source list.
    int GetSupportedOriginalTypes(std::vector<std::string> *names);
    static const char *originalTypeName(int bit);

    // Custom-sizes payload; positions are payload offsets. Reads past the end
    // give 0 (and an empty name).
    int getNumOfCustomSizes();
    int getPaperNameLength(int pos);
    char *getPaperName(int pos, int len);  // 1024-byte heap text, free()
    double customScanSizeWidth(int pos);
    double customScanSizeLength(int pos);

    const unsigned char *getPayload(int *len) const;

private:
    CProps(const CProps &);
    CProps &operator=(const CProps &);

    int byteAt(int pos);    // -1 when outside the payload
    int word16At(int pos);  // -1 when outside the payload
    int capabilityBit(int bit);

    std::unique_ptr<unsigned char[]> m_data;
    int m_length;
    std::vector<CSources *> m_sources;
    int m_extension;
    int m_declaredSources;
};

#endif
