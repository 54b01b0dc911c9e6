// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// The backend configuration file (supported models, global settings) and a
// model's feature file, read from disk and then queried the way the session
// queries them.
//
// Input: [reader selector], then the file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "backend/config/FlatFileReader.h"
#include "backend/config/SaneConfReader.h"
#include "fuzz/FuzzInput.h"
#include "backend/config/OptionKeys.h"

namespace {
// "NOSUCHLIST" is not a known list, so the lookup of a missing key is exercised together with the
// real ones.
const char *const kLists[] = {key::SCANRESOLUTION, key::BRIGHTNESS,  key::CONTRAST,
                              "SCANSOURCE",        "SCANMODE",       key::COLORDROPOUT,
                              "PAPERSIZE",         key::CONTENTTYPE, "NOSUCHLIST"};
}

// Only the low bit of the first byte selects the reader; the remaining bytes become the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The file is static, so one private directory serves every input of the process and is
    // removed at exit.
    static FuzzTempFile file;
    // An empty input returns at once, because data[0] would otherwise be read out of range.
    if (size == 0)
        return 0;
    const char *path = file.write(data + 1, size - 1);
    if (data[0] & 1) {
        SaneConfReader conf;
        conf.LoadConf(path);
        // Each scanner the configuration lists is looked up again by its own vendor and product
        // IDs.
        for (const ScannerInfo &s : conf.Scanners()) {
            conf.isFound(s.vid, s.pid);
            conf.GetFeatureFile(s.vid, s.pid);
            conf.GetQuorDevice(s.vid, s.pid);
        }
        conf.GetManufacturer();
        conf.GetOemByte();
        conf.getConfigValue("VENDOR_NAMES");
        conf.getConfigValue("NET_TLS_VERIFY");
    } else {
        FlatFileReader features;
        features.LoadConfig(path);
        features.SetUpOperands();
        // Every list name is queried after SetUpOperands has run on the loaded file.
        for (const char *name : kLists)
            features.GetListOptions(name);
        features.GetIntOption(key::CURRENTDPI);
        features.GetIntOption(key::COLORDEPTH);
        features.GetComputedOption(key::PIXELS_PER_LINE);
        features.GetComputedOption(key::BYTES_PER_LINE);
        features.GetComputedOption(key::LINES);
        features.GetStringOption(key::USERNAME);
        std::map<std::string, int> ints;
        // The resolution list is read once more, this time as name-to-integer pairs.
        features.GetIntListOption(key::SCANRESOLUTION, ints);
    }
    return 0;
}
