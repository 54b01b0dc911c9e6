#include "backend/command/Cmd401.h"

#include <cstdlib>
#include <cstring>

Cmd401::Cmd401() {
    static const unsigned char query[8] = {0x1B, 0x53, 0x0A, 0x00, 0x00, 0x00, 0x80, 0x00};
    memcpy(m_sizeQuery, query, sizeof(m_sizeQuery));
    setVersion(401);
    setStripSize(10);
    setStripMin(2);
    setCmdLen(34);
}

Cmd401::~Cmd401() {}

int Cmd401::getCommand(unsigned char** out, int* len) {
    if (getCommandId() != 9)
        return Cmd326::getCommand(out, len);
    if (out == NULL || len == NULL)
        return 2;
    *out = NULL;
    *len = 0;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(sizeof(m_sizeQuery)));
    if (buffer == NULL)
        return 2;
    memcpy(buffer, m_sizeQuery, sizeof(m_sizeQuery));
    return finishCommand(buffer, sizeof(m_sizeQuery), out, len);
}

int Cmd401::appendData(unsigned char** buf) {
    int ret = Cmd326::appendData(buf);
    if (ret != 0)
        return ret;
    unsigned char* p = *buf;
    log_debug(CLOG_PREFIX "%s -> append selected options", CLOG_ARGS, __func__);
    p[4] = 0x1A;
    p[32] = static_cast<unsigned char>(getSource());
    p[33] = 0;
    return 0;
}
