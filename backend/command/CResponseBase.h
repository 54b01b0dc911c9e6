// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CRESPONSEBASE_H
#define TESSEL_BACKEND_COMMAND_CRESPONSEBASE_H

// Reply of the scanner to one command, as seen by the session and the
// transports.
class CResponseBase {
public:
    virtual ~CResponseBase() {}
    // Keeps a copy of the reply bytes. 0 ok, 2 no data / no memory, 3 too short.
    virtual int setHeader(unsigned char *bytes, int len) = 0;
    // Command id the reply answers (0 for none / invalid).
    virtual int getReply() = 0;
    virtual unsigned char *getData(int *len) = 0;
    virtual int getStatus() = 0;
    virtual int getADFStatus() = 0;
    virtual int getRecordResponse() = 0;
    virtual int isFlipped() = 0;
};

#endif
