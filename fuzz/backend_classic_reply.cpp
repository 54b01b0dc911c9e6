// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Binary replies of classic scanners: the reply header, the properties
// payload with its source and resolution records, and the custom-size
// records, read through every accessor the session uses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/command/CProps.h"
#include "backend/command/CResponse.h"
#include "backend/command/CScanRes.h"
#include "backend/command/CSources.h"

namespace {

// Each accessor is called only to run its parsing over the input; every return value is discarded
// except the counts and pointers that drive the walks.
void readProps(CProps *props)
{
    props->getMajorVersion();
    props->getMinorVersion();
    props->getCodeSet();
    props->getCompressionTech();
    props->getAlignmentColor();
    props->getAlignmentGray();
    props->getDuplexSupport();
    props->ImageProcessingSupport();
    props->OriginalDocumentSupport();
    props->isMirrorImageSupported();
    props->isNegativeImageSupported();
    props->isColorDropoutSupported();
    props->isDescreenSupported();
    props->isTemperatureSupported();
    props->isColorSaturationSupported();
    props->isColorBalanceSupported();
    props->isBackgroundRemovalSupported();
    props->isPSSDBrightnessSupported();
    props->isPSSDContrastSupported();
    props->isISDBrightnessSupported();
    props->isISDContrastSupported();
    std::vector<std::string> names;
    props->GetSupportedOriginalTypes(&names);
    props->getDeclaredNumOfSources();
    const int sources = props->getNumOfSources();
    // Indices from -1 to the count inclusive also test both out-of-range sides. A null for an
    // index inside [0, count) traps, because the reported count promises those sources.
    for (int i = -1; i <= sources; ++i) {
        CSources *source = props->getSource(i);
        if (source == nullptr) {
            if (i >= 0 && i < sources)
                __builtin_trap();
            continue;
        }
        source->getSourceType();
        source->getScanBarId();
        source->getOriginOffset();
        source->getMaxWidth();
        source->getDuplexSupport();
        source->getMaxHeight();
        source->getDeclaredNumOfResolutions();
        const int count = source->getNumOfResolutions();
        // Resolutions are probed over the same range, but a null is accepted at any index.
        for (int r = -1; r <= count; ++r) {
            CScanRes *res = source->getResolution(r);
            if (res == nullptr)
                continue;
            res->getHorizontalRes();
            res->getVerticalRes();
            res->getColorDepth();
            res->isEqual();
        }
    }

    // Custom-size records: [name length 16][name][width 16][length 16][1 byte],
    // walked the way the session walks them, and past the end as well.
    int payloadLength = 0;
    props->getPayload(&payloadLength);
    int declared = props->getNumOfCustomSizes();
    // As an example of the layout, with a name length of 5 at pos 1, the name is at 3, the width
    // at 8, the length at 10, and the next record at 13 (1 + 7 + 5).
    int pos = 1;
    // The 300 cap bounds the work when a payload declares a huge number of custom sizes.
    for (int i = 0; i < declared && i < 300; ++i) {
        int length = props->getPaperNameLength(pos);
        if (length < 0)
            break;
        char *name = props->getPaperName(pos + 2, length);
        // Any name returned must hold a zero byte within its first 1024 bytes, or the run traps.
        if (name != nullptr && std::memchr(name, '\0', 1024) == nullptr)
            __builtin_trap();
        free(name);
        props->customScanSizeWidth(pos + 2 + length);
        props->customScanSizeLength(pos + 4 + length);
        pos += 7 + length;
        // The walk is allowed to run up to 16 bytes past the payload before it stops.
        if (pos > payloadLength + 16)
            break;
    }
    // These calls use a negative offset and a length that reaches far past the payload's end.
    free(props->getPaperName(-5, 10));
    free(props->getPaperName(payloadLength - 1, 4000));
    props->customScanSizeWidth(-1);
    props->customScanSizeLength(payloadLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The data is copied into a vector of exactly its size, so that any read past the reply is
    // caught.
    std::vector<unsigned char> bytes(data, data + size);
    CResponse response;
    // The header accessors and properties are read only when the header is accepted, and the
    // properties only when processProps succeeds and yields an object.
    if (response.setHeader(bytes.data(), static_cast<int>(bytes.size())) == 0) {
        response.getReply();
        response.getStatus();
        response.getADFStatus();
        response.getRecordResponse();
        response.isFlipped();
        int len = 0;
        response.getData(&len);
        if (response.processProps() == 0 && response.getProperties() != nullptr)
            readProps(response.getProperties());
    }
    // The payload alone, as the properties parser gets it.
    CProps props;
    if (props.setData(data, static_cast<int>(size)) == 0)
        readProps(&props);
    CSources source;
    // The result of setData is ignored here, since nothing is read back from this source.
    source.setData(data, static_cast<int>(size));
    CScanRes res;
    if (res.setData(data, static_cast<int>(size)) == 0)
        res.getHorizontalRes();
    return 0;
}
