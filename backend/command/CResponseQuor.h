// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_COMMAND_CRESPONSEQUOR_H
#define TESSEL_BACKEND_COMMAND_CRESPONSEQUOR_H

#include <memory>
#include <string>
#include <vector>

#include "backend/command/CResponseBase.h"
#include "backend/command/Json.h"
#include "backend/config/CLogger.h"

class ConfigReader;

// Status codes of the non-throwing JSON accessors.
enum QuorJsonResult {
    QJ_OK = 0,
    QJ_MISSING = -1,     // key absent, or value of the wrong type
    QJ_NO_DOCUMENT = -2  // no JSON document held
};

// ESC 'N' reply of a Quor scanner (10-byte header + JSON document), also used
// for the JSON answers of the network protocol.
class CResponseQuor : public CResponseBase, private CLogger {
public:
    static const int HEADER_LEN = 10;

    CResponseQuor();
    virtual ~CResponseQuor();

    virtual int setHeader(unsigned char *bytes, int len);
    virtual int getReply();
    virtual unsigned char *getData(int *len);
    virtual int getStatus();
    virtual int getADFStatus();
    virtual int getRecordResponse();
    virtual int isFlipped();

    int setPayload(unsigned char *bytes, int len);  // 0 ok, 3 for NULL
    // JSON payload length named by the header (0 when no header is held).
    int getPayloadLength(int *len);
    int getHeaderResponse();
    int getScannerStatus();
    int getJSONPostResponse();
    // Fills the value lists of the store from the capability document.
    // 0 ok (also for a NULL store), QJ_MISSING when a required key is absent
    // or malformed, QJ_NO_DOCUMENT without a document.
    int processProps(ConfigReader *store);
    void setDeviceTypeNetwork(int network);
    int isDeviceNetwork();

    // Non-throwing access to the document: QJ_OK and the value, or an error
    // status (and *out untouched).
    int getJsonBool(const char *path, int *out);
    int getJsonInt(const char *path, int *out);
    int getJsonString(const char *path, std::string *out);
    int getJsonIntArray(const char *path, std::vector<int> *out);
    int getJsonKeys(const char *path, std::vector<std::string> *out);
    // Boolean with a default for an absent key; a present value that is not
    // boolean gives QJ_MISSING.
    int getJsonBoolDefault(const char *path, int defaultValue, int *out);

    Json &getJson() { return m_json; }

private:
    CResponseQuor(const CResponseQuor &);
    CResponseQuor &operator=(const CResponseQuor &);

    void parsePayload();

    Json m_json;
    std::unique_ptr<unsigned char[]> m_header;
    std::unique_ptr<unsigned char[]> m_payload;
    int m_len;
    int m_payloadLen;
    int m_network;
};

#endif
