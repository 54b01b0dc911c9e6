#include "backend/config/ConfLines.h"

#include <cctype>
#include <cstring>

namespace conflines {

std::vector<std::string> ReadLines(FILE *file, CLogger &log)
{
    std::vector<std::string> lines;
    char buf[kMaxLine + 2];  // line, newline, terminator
    int lineNo = 0;
    while (fgets(buf, sizeof buf, file)) {
        ++lineNo;
        std::size_t len = strlen(buf);
        const bool complete = (len > 0 && buf[len - 1] == '\n') || feof(file);
        if (!complete) {
            // Overlong: drop the rest of it and the line itself.
            int c;
            while ((c = fgetc(file)) != EOF && c != '\n') {
            }
            log.log_debug(CLOG_PREFIX "line %d longer than %zu characters ignored", CLOG_ARGS,
                          lineNo, kMaxLine);
            continue;
        }
        while (len > 0 && isspace(static_cast<unsigned char>(buf[len - 1])))
            buf[--len] = '\0';
        const char *start = buf;
        while (*start && isspace(static_cast<unsigned char>(*start)))
            ++start;
        if (*start == '\0' || *start == '#')
            continue;
        lines.emplace_back(start);
    }
    return lines;
}

std::vector<std::string> SplitAtEquals(const std::string &line)
{
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    while (pos <= line.size()) {
        std::size_t next = line.find('=', pos);
        if (next == std::string::npos)
            next = line.size();
        if (next > pos)
            pieces.emplace_back(line.substr(pos, next - pos));
        pos = next + 1;
    }
    return pieces;
}

}  // namespace conflines
