// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_SNMP_SNMPPARSERFACTORY_H
#define FILTER_SNMP_SNMPPARSERFACTORY_H

#include "filter/Types.h"

class SNMPParser;
class SNMPParserBase;

class SNMPParserFactory {
public:
    // A new table parser for the table of `id`, owned by the caller; null
    // for an ID without table parser.
    static SNMPParserBase *createParser(CommandID id, SNMPParser *owner);
};

#endif
