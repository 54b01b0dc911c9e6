// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_WRITER_H
#define FILTER_PPD_WRITER_H

#include <map>
#include <string>

#include "filter/Types.h"
#include "filter/ppd/Parser.h"

class WriterStream;

// A writer turns the facts of a Parser into text for CUPS and writes it to its
// output stream.
class IWriter {
public:
    virtual ~IWriter() {}
    virtual int writeData(RequestType type, Parser *parser) = 0;
    virtual int setOutputMode(WriterStream *stream) = 0;
    virtual std::string formatData(RequestType type, std::map<std::string, std::string> table) = 0;
};

#endif
