#include "backend/config/FlatFileReader.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

#include "backend/config/ConfLines.h"

namespace {

enum class Section { None, Integers, Doubles, Strings };

// Leading decimal integer of the text ("8.5" gives 8); false when the text
// does not start with a number or the number does not fit an int.
bool parseInt(const std::string &text, int &out)
{
    const char *s = text.c_str();
    char *end = nullptr;
    errno = 0;
    long v = strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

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
    if (!path || stat(path, &st) != 0) {
        log_debug(CLOG_PREFIX "%s: The file %s does not exist.", CLOG_ARGS, __func__,
                  path ? path : "(null)");
        return 0;
    }
    std::unique_ptr<FILE, int (*)(FILE *)> file(fopen(path, "r"), fclose);
    if (!file || S_ISDIR(st.st_mode)) {
        log_debug(CLOG_PREFIX "Error opening %s file.", CLOG_ARGS, path);
        return 0;
    }

    Section section = Section::None;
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
        for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
            const std::string &key = pieces[i];
            const std::string &value = pieces[i + 1];
            log_debug(CLOG_PREFIX "szCurrentKey = %s", CLOG_ARGS, key.c_str());
            if (section == Section::Integers) {
                int v = 0;
                if (!parseInt(value, v)) {
                    log_debug(CLOG_PREFIX "malformed integer value \"%s\" for %s ignored",
                              CLOG_ARGS, value.c_str(), key.c_str());
                    continue;
                }
                log_debug(CLOG_PREFIX "iKeyValue = %d", CLOG_ARGS, v);
                SetIntOption(key, v);
            } else if (section == Section::Doubles) {
                double v = 0.0;
                if (!parseDouble(value, v)) {
                    log_debug(CLOG_PREFIX "malformed double value \"%s\" for %s ignored", CLOG_ARGS,
                              value.c_str(), key.c_str());
                    continue;
                }
                log_debug(CLOG_PREFIX "iKeyValue = %.3f", CLOG_ARGS, v);
                SetDoubleOption(key, v);
            } else {
                log_debug(CLOG_PREFIX "szKeyValue = %s", CLOG_ARGS, value.c_str());
                SetStringOption(key, value);
            }
        }
    }
    return 1;
}
