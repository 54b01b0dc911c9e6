// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_NPA_ROCPARSER_H
#define FILTER_NPA_ROCPARSER_H

#include <list>
#include <map>
#include <string>

#include "filter/npa/NPABaseParser.h"

// Installed options, from the reply to the ROC query.
//
// Reply layout (at least 7 bytes):
//   0-4      NPA header (A5, length = size - 3, flags, command)
//   6        number N of option texts announced
//   7        length L of the option text
//   8..8+L-1 option text: pairs NAME:VALUE separated by ";", VALUE decimal;
//            white space may follow ":" and ";", NULs may pad the text,
//            e.g. "FLASH:1;" or "FLASH: 0; DISK:2;"
// Every one of the N announced texts is read from bytes 7 and 8 (the layout
// of further texts is not known). A text that does not fit in the reply is
// rejected with INSUFFICIENT_NPA_DATA_ERROR.
class ROCParser : public NPABaseParser {
public:
    ROCParser();
    ~ROCParser() override;

    int parseData(Data *reply, CommandID id) override;
    int getFLash(int &out) override;
    virtual int clearData();

    // Parses one option text of `length` bytes into `option`.
    static void parseOptionText(const unsigned char *text, int length,
                                std::map<std::string, long> &option);

    const std::list<std::map<std::string, long>> &getOptions() const { return options; }

private:
    std::list<std::map<std::string, long>> options;
};

#endif
