// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_PPDWRITER_H
#define FILTER_PPD_PPDWRITER_H

#include <map>
#include <string>
#include <vector>

#include "filter/ppd/PPDParser.h"
#include "filter/ppd/Writer.h"
#include "filter/ppd/WriterStream.h"

// Writer over a PPDParser: builds the name/value table of a request, formats
// it (formatData of the subclass) and writes it to the owned output stream.
class PPDWriter : public IWriter {
public:
    PPDWriter();
    ~PPDWriter() override;

    PPDWriter(const PPDWriter &) = delete;
    PPDWriter &operator=(const PPDWriter &) = delete;

    int writeData(RequestType type, Parser *parser) override;
    // Takes ownership of the stream.
    int setOutputMode(WriterStream *stream) override;
    std::string formatData(RequestType type, std::map<std::string, std::string> table) override;

    int writeToFile(std::string text);

    // The lines that follow the report: printer state changes (supply
    // warnings). None from this class.
    virtual std::vector<std::string> formatStates(RequestType type,
                                                  const std::vector<std::string> &states);

protected:
    std::string separator;
    WriterStream *outputStream;
    PPDParser *ppdParser;
};

#endif
