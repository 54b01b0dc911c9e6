// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/PPDWriter.h"

#include "filter/log/Logger.h"

// Starts with no output stream, so writeToFile returns -1 until setOutputMode is called; the
// parser made here is deleted by the destructor.
PPDWriter::PPDWriter() : separator(), outputStream(nullptr), ppdParser(new PPDParser()) {}

PPDWriter::~PPDWriter()
{
    delete outputStream;
    delete ppdParser;
}

int PPDWriter::setOutputMode(WriterStream *stream)
{
    outputStream = stream;
    return 0;
}

std::string PPDWriter::formatData(RequestType /*type*/,
                                  std::map<std::string, std::string> /*table*/)
{
    return std::string();
}

std::vector<std::string> PPDWriter::formatStates(RequestType /*type*/,
                                                 const std::vector<std::string> & /*states*/)
{
    return std::vector<std::string>();
}

int PPDWriter::writeData(RequestType type, Parser *parser)
{
    Logger logger("PPDWriter", "writeData");
    try {
        std::map<std::string, std::string> table;
        if (ppdParser != nullptr)
            ppdParser->createData(type, parser, table);
        // The formatData of this class returns "", so unless a subclass overrides it, writeToFile
        // gets empty text and writeData returns -1 with no state lines.
        std::string text = formatData(type, table);
        int result = writeToFile(text);
        // State lines go out only after the report itself was written, and their own results do
        // not change the status returned.
        if (result == 0 && ppdParser != nullptr) {
            for (const std::string &line : formatStates(type, ppdParser->getSupplyStates()))
                writeToFile(line);
        }
        return result;
    } catch (...) {
        return -1;
    }
}

int PPDWriter::writeToFile(std::string text)
{
    if (outputStream == nullptr || text.empty())
        return -1;
    return outputStream->WriteData(text);
}
