// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// JSON replies of Quor scanners (10-byte header + document, or header and
// document in two reads) and the capability document filling the option
// store, read through every accessor.
//
// Input: [split flag], then the reply bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "backend/command/CResponseQuor.h"
#include "backend/config/FlatFileReader.h"
#include "fuzz/FuzzInput.h"

namespace {
// Dotted lookup paths handed to every JSON accessor below; the last four (a five-level path, an
// empty one and bare dots) drive the path handling on odd shapes.
const char *const kPaths[] = {
    "status.ready",
    "status.busy",
    "adfStatus.installed",
    "adfStatus.adfPaperLoaded",
    "supportedResolutions",
    "supportedContentTypes",
    "supportedDarknessInfo.start",
    "customScanSizeNames",
    "supportedMediaSizes.adf",
    "advancedImagingFeatures.DocumentSource",
    "a.b.c.d.e",
    "",
    ".",
    "..",
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const unsigned flags = in.byte();
    std::vector<unsigned char> bytes = in.rest();

    CResponseQuor reply;
    reply.setDeviceTypeNetwork(flags & 1);
    int rc;
    // Split only when flag bit 1 is set and the 10 header bytes exist; for example, 25 bytes give
    // a 10-byte header and a 15-byte payload. Otherwise all bytes go to one setHeader call, so
    // short input is covered too.
    if ((flags & 2) && bytes.size() >= 10) {
        rc = reply.setHeader(bytes.data(), 10);
        int expected = 0;
        reply.getPayloadLength(&expected);
        // The payload is offered only after its header was accepted.
        if (rc == 0)
            rc = reply.setPayload(bytes.data() + 10, static_cast<int>(bytes.size()) - 10);
    } else {
        rc = reply.setHeader(bytes.data(), static_cast<int>(bytes.size()));
    }
    // The accessors run only on a reply that was accepted.
    if (rc != 0)
        return 0;
    reply.getReply();
    reply.getStatus();
    reply.getADFStatus();
    reply.getRecordResponse();
    reply.isFlipped();
    reply.getHeaderResponse();
    reply.getScannerStatus();
    reply.getJSONPostResponse();
    int len = 0;
    reply.getData(&len);
    // Each accessor gets fresh output variables for each path, so no round sees the last one's
    // results.
    for (const char *path : kPaths) {
        int value = 0;
        reply.getJsonBool(path, &value);
        reply.getJsonInt(path, &value);
        reply.getJsonBoolDefault(path, 1, &value);
        std::string text;
        reply.getJsonString(path, &text);
        std::vector<int> list;
        reply.getJsonIntArray(path, &list);
        std::vector<std::string> keys;
        reply.getJsonKeys(path, &keys);
    }
    // The capability document fills an empty store.
    FlatFileReader store;
    reply.processProps(&store);
    return 0;
}
