// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/config/FlatFileReader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <sys/stat.h>

#include "backend/config/ConfLines.h"
#include "backend/config/OptionKeys.h"

namespace {

enum class Section { None, Integers, Doubles, Strings };

// Leading decimal integer of the text ("8.5" gives 8); false when the text
// does not start with a number or the number does not fit an int.
bool parseInt(const std::string &text, int &out)
{
    // The failure test covers three cases. No digits were consumed (end == s). The value
    // overflowed long, which strtol reports as ERANGE. Or the value fits long but not int, as
    // 3000000000 does where long has 64 bits.
    const char *s = text.c_str();
    char *end = nullptr;
    // errno is cleared first because strtol sets it only on overflow, and a stale ERANGE from an
    // earlier call would reject a good number.
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Reads the leading number of the text, as strtod does. "1e400" overflows and is refused. "inf"
// and "nan" parse, but the isfinite test refuses them.
bool parseDouble(const std::string &text, double &out)
{
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    double v = strtod(s, &end);
    if (end == s || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

}  // namespace

int FlatFileReader::LoadConfig(const char *path)
{
    log_debug(CLOG_PREFIX "LoadConfig file is %s", CLOG_ARGS, path ? path : "(null)");
    struct stat st;
    // A missing path and a file that stat cannot find both return 0 before any open is tried.
    if (!path || stat(path, &st) != 0) {
        log_debug(CLOG_PREFIX "%s: The file %s does not exist.", CLOG_ARGS, __func__,
                  path ? path : "(null)");
        return 0;
    }
    // fclose is the deleter, so the file is closed on every return path. A null result from
    // OpenRegular ends the load with 0.
    std::unique_ptr<FILE, int (*)(FILE *)> file(conflines::OpenRegular(path, *this), fclose);
    if (!file) {
        log_debug(CLOG_PREFIX "Error opening %s file.", CLOG_ARGS, path);
        return 0;
    }

    // Lines before the first header stay in Section::None and are skipped. A header is recognised
    // only when the whole line matches exactly, so "[integers]" is read as a key line of the
    // current section.
    Section section = Section::None;
    // The file's numbers are kept here apart from the store. checkModelValues then judges what the
    // file said, not what GetIntOption would answer, since GetIntOption prefers a non-zero
    // computed value.
    std::map<std::string, int> ints;  // the numbers as the file gives them
    std::map<std::string, double> doubles;
    for (const std::string &line : conflines::ReadLines(file.get(), *this)) {
        if (line == "[INTEGERS]") {
            section = Section::Integers;
            continue;
        }
        if (line == "[DOUBLES]") {
            section = Section::Doubles;
            continue;
        }
        if (line == "[STRINGS]") {
            section = Section::Strings;
            continue;
        }
        if (section == Section::None)
            continue;

        const std::vector<std::string> pieces = conflines::SplitAtEquals(line);
        // Pieces are taken two at a time as key and value. A trailing odd piece is dropped, so
        // pieces {A, 1, B} store only A=1.
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
            const std::string &key = pieces[i];
            const std::string &value = pieces[i + 1];
            log_debug(CLOG_PREFIX "szCurrentKey = %s", CLOG_ARGS, key.c_str());
            if (section == Section::Integers) {
                int v = 0;
                if (!parseInt(value, v)) {
                    log_debug(CLOG_PREFIX "malformed integer value \"%s\" for %s ignored",
                              CLOG_ARGS, value.c_str(), key.c_str());
                    // A malformed value is skipped. The key keeps any earlier value in the store
                    // and is absent from ints, so it escapes the range check.
                    continue;
                }
                log_debug(CLOG_PREFIX "iKeyValue = %d", CLOG_ARGS, v);
                SetIntOption(key, v);
                // A repeated key replaces the earlier value in both the store and this map, so the
                // last line wins.
                ints[key] = v;
            } else if (section == Section::Doubles) {
                double v = 0.0;
                if (!parseDouble(value, v)) {
                    log_debug(CLOG_PREFIX "malformed double value \"%s\" for %s ignored", CLOG_ARGS,
                              value.c_str(), key.c_str());
                    continue;
                }
                log_debug(CLOG_PREFIX "iKeyValue = %.3f", CLOG_ARGS, v);
                SetDoubleOption(key, v);
                doubles[key] = v;
            } else {
                log_debug(CLOG_PREFIX "szKeyValue = %s", CLOG_ARGS, value.c_str());
                // Strings are not collected locally; checkModelValues reads them back from the
                // store.
                SetStringOption(key, value);
            }
        }
    }
    // Every value is already stored when the check runs. A refused file therefore leaves its
    // settings in the store even though LoadConfig returns 0.
    return checkModelValues(path, ints, doubles) ? 1 : 0;
}

namespace {

// What the backend can work with, for the settings of a model file that
// size buffers and pages: a value outside makes the model unusable.
struct IntRange {
    const char *key;
    long long min, max;
};
// Example: CURRENTDPI=1200 passes and CURRENTDPI=2400 refuses the model. Keys the file does not
// give are not checked.
const IntRange kIntRanges[] = {
    {"CURRENTDPI", 75, 1200},     {"ADFDPILIMIT", 75, 1200}, {"COLORDEPTH", 0, 2},
    {"COMPRESSIONLEVEL", 0, 100}, {"BRIGHTNESS", -2, 9},     {"CONTRAST", -2, 5},
};
// Inches of the largest sheet (12 x 17 in) and millimetres of its corner.
struct DoubleRange {
    const char *key;
    double min, max;
};
// 17 in × 25.4 mm per inch gives the 431.8 mm bound.
const DoubleRange kDoubleRanges[] = {
    {"FLATBEDWIDTHLIMIT", 0.5, 17.0}, {"FLATBEDHEIGHTLIMIT", 0.5, 17.0},
    {"ADFWIDTHLIMIT", 0.5, 17.0},     {"ADFHEIGHTLIMIT", 0.5, 17.0},
    {"CURRENTTLX", 0.0, 431.8},       {"CURRENTTLY", 0.0, 431.8},
    {"CURRENTBRX", 0.0, 431.8},       {"CURRENTBRY", 0.0, 431.8},
};
// COMMANDVERSION must equal one of these exactly; 400 is refused even though it lies between 326
// and 401.
const int kCommandVersions[] = {326, 401, 402, 500, 600};
// The names sent with a job are option texts (49 bytes at most).
const char *const kShortStrings[] = {key::USERNAME, key::PROFILENAME};
const std::size_t kMaxNameLength = 49;
const std::size_t kMaxPathLength = 4095;

}  // namespace

bool FlatFileReader::checkModelValues(const char *path, const std::map<std::string, int> &ints,
                                      const std::map<std::string, double> &doubles)
{
    bool ok = true;
    // refuse logs and clears ok without stopping, so every bad value in one file gets its own log
    // line.
    auto refuse = [&](const char *key, const std::string &value, const std::string &allowed) {
        log_error(CLOG_PREFIX "[ERROR] %s: %s=%s is outside %s; this model cannot be used",
                  CLOG_ARGS, path, key, value.c_str(), allowed.c_str());
        ok = false;
    };
    for (const IntRange &r : kIntRanges) {
        auto it = ints.find(r.key);
        if (it == ints.end())
            continue;
        const int v = it->second;
        if (v < r.min || v > r.max)
            refuse(r.key, std::to_string(v), std::to_string(r.min) + ".." + std::to_string(r.max));
    }
    for (const DoubleRange &r : kDoubleRanges) {
        auto it = doubles.find(r.key);
        if (it == doubles.end())
            continue;
        const double v = it->second;
        // The test is written as a negated in-range check, so a NaN would also be refused.
        if (!(v >= r.min && v <= r.max))
            refuse(r.key, std::to_string(v), std::to_string(r.min) + ".." + std::to_string(r.max));
    }
    auto version = ints.find("COMMANDVERSION");
    if (version != ints.end()) {
        const int v = version->second;
        bool known = false;
        for (int c : kCommandVersions)
            known = known || c == v;
        if (!known)
            refuse("COMMANDVERSION", std::to_string(v), "326, 401, 402, 500, 600");
    }
    for (const char *key : kShortStrings) {
        // These strings are read from the store, so a value set on this store before the load is
        // checked too.
        const char *v = GetStringOption(key);
        // A 49-byte name passes and a 50-byte name refuses the model.
        if (v != nullptr && strlen(v) > kMaxNameLength)
            refuse(key, "(" + std::to_string(strlen(v)) + " bytes)", "49 bytes");
    }
    const char *dir = GetStringOption(key::TEMPDIRECTORY);
    // A path of exactly 4095 bytes passes.
    if (dir != nullptr && strlen(dir) > kMaxPathLength)
        refuse(key::TEMPDIRECTORY, "(" + std::to_string(strlen(dir)) + " bytes)", "4095 bytes");
    return ok;
}
