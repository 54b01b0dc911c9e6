// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_WRITERSTREAM_H
#define FILTER_PPD_WRITERSTREAM_H

#include <string>

// Where a writer's text goes.
class WriterStream {
public:
    virtual ~WriterStream() {}
    virtual int WriteData(std::string text) = 0;
};

// Standard error, which CUPS reads as filter messages: the text is written as
// exactly one line.
class WriterSTDERR : public WriterStream {
public:
    int WriteData(std::string text) override;
};

#endif
