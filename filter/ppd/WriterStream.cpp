// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/WriterStream.h"

#include <cstdio>

#include "filter/log/Logger.h"

int WriterSTDERR::WriteData(std::string text)
{
    Logger logger("WriterSTDERR", "WriteData");
    try {
        // cupsd treats every line on standard error as a command. Control
        // characters (a line feed above all) must never reach it from the
        // text, or a second message could be slipped into the stream.
        std::string line;
        line.reserve(text.size());
        for (std::string::size_type i = 0; i < text.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != 0x7f)
                line += static_cast<char>(c);
        }
        if (line.empty())
            return -1;

        int written = fprintf(stderr, "%s\n", line.c_str());
        logger.Log("Bystes Requested =%d, Bytes Written =%d", static_cast<int>(text.size()),
                   written);
        int flushed = fflush(stderr);
        logger.Log("fflush return =%d", flushed);
        return flushed == 0 ? 0 : -1;
    } catch (...) {
        return -1;
    }
}
