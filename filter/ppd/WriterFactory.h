// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_PPD_WRITERFACTORY_H
#define FILTER_PPD_WRITERFACTORY_H

#include <string>

#include "filter/ppd/Writer.h"

class WriterFactory {
public:
    // A new writer, owned by the caller: a PPDStringModifier writing to
    // standard error. The path is only logged.
    IWriter *createWriter(std::string ppdFilePath);
};

#endif
