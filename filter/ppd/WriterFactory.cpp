// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/WriterFactory.h"

#include "filter/log/Logger.h"
#include "filter/ppd/PPDStringModifier.h"
#include "filter/ppd/WriterStream.h"

IWriter *WriterFactory::createWriter(std::string ppdFilePath)
{
    Logger logger("WriterFactory", "createWriter");
    logger.Log("PPD file Path =%s", ppdFilePath.c_str());
    PPDStringModifier *writer = new PPDStringModifier();
    logger.Log("Writer Type =%s", "PPDStringModifier");
    // The writer gets a new WriterSTDERR as its stream; the path only reaches the log, so every
    // call yields the same kind of writer.
    writer->setOutputMode(new WriterSTDERR());
    return writer;
}
