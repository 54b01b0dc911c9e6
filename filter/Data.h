// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef FILTER_DATA_H
#define FILTER_DATA_H

#include <string>

#include "filter/Types.h"

// Heap byte buffer of every request and reply, with the protocol annotations
// that the joiners and the SNMP handler read.
class Data {
public:
    // Declares the owning byte buffer: get and size expose the raw bytes without copying, assign
    // replaces them, and append grows them. The header size, the error-checking byte index and the
    // command data type travel with the bytes for the code that reads them. The error code is set
    // and read separately.
    Data();
    Data(const unsigned char *bytes, int length);
    explicit Data(std::string text);
    Data(const Data &other);
    Data &operator=(const Data &other);
    virtual ~Data();

    // The pointer stays owned by this object and is invalid after assign, append, assignment or
    // destruction.
    unsigned char *get() const { return buffer_; }
    int size() const { return size_; }

    void assign(const unsigned char *bytes, int length);
    void append(const unsigned char *bytes, int length);

    int getErrorCode() { return errorCode_; }
    void setErrorCode(int code) { errorCode_ = code; }
    int getHeaderSize() const { return headerSize_; }
    void setHeaderSize(int size) { headerSize_ = size; }
    int getErrorCheckingByte() const { return errorCheckingByte_; }
    void setErrorCheckingByte(int index) { errorCheckingByte_ = index; }
    CmdDataType getCommandDataType() const { return commandDataType_; }
    void setCommandDataType(CmdDataType type) { commandDataType_ = type; }

private:
    unsigned char *buffer_;
    int size_;
    int errorCode_;
    int headerSize_;
    int errorCheckingByte_;
    CmdDataType commandDataType_;
};

#endif
