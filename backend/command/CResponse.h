// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CRESPONSE_H
#define TESSEL_BACKEND_COMMAND_CRESPONSE_H

#include <memory>

#include "backend/command/CResponseBase.h"
#include "backend/config/CLogger.h"

class CProps;

// Binary ESC 'S' reply of a classic scanner.
class CResponse : public CResponseBase, private CLogger {
public:
    CResponse();
    virtual ~CResponse();

    virtual int setHeader(unsigned char *bytes, int len);
    virtual int getReply();
    virtual unsigned char *getData(int *len);
    virtual int getStatus();
    virtual int getADFStatus();
    virtual int getRecordResponse();
    virtual int isFlipped();

    // Parses the payload of a properties / custom-sizes reply into a CProps.
    int processProps();
    CProps *getProperties();  // owned by the response; NULL when none

private:
    CResponse(const CResponse &);
    CResponse &operator=(const CResponse &);

    std::unique_ptr<unsigned char[]> m_reply;
    CProps *m_props;
    int m_len;
};

#endif
