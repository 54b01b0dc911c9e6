// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/Data.h"

#include <cstring>

// Keeps a heap copy of the given bytes along with their protocol annotations, and every
// constructor starts from this empty default before copying through assign. Copy construction and
// assignment carry over the header size and error-checking byte. The error code is not carried: it
// ends up zero either way. The copy constructor leaves the command data type raw, and assignment
// keeps the target's own type.
Data::Data()
    : buffer_(nullptr), size_(0), errorCode_(0), headerSize_(0), errorCheckingByte_(0),
      commandDataType_(CMD_DATA_RAW)
{}

Data::Data(const unsigned char *bytes, int length) : Data()
{
    assign(bytes, length);
}

Data::Data(std::string text) : Data()
{
    assign(reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
}

Data::Data(const Data &other) : Data()
{
    assign(other.buffer_, other.size_);
    headerSize_ = other.headerSize_;
    errorCheckingByte_ = other.errorCheckingByte_;
}

Data &Data::operator=(const Data &other)
{
    if (this == &other) {
        return *this;
    }
    // assign ignores empty input, so an empty source is handled here by freeing the buffer;
    // otherwise the old bytes would survive the assignment.
    if (other.buffer_ != nullptr && other.size_ > 0) {
        assign(other.buffer_, other.size_);
    } else {
        delete[] buffer_;
        buffer_ = nullptr;
        size_ = 0;
    }
    errorCode_ = 0;
    headerSize_ = other.headerSize_;
    errorCheckingByte_ = other.errorCheckingByte_;
    return *this;
}

Data::~Data()
{
    delete[] buffer_;
}

void Data::assign(const unsigned char *bytes, int length)
{
    // A null pointer or a non-positive length leaves the current bytes untouched rather than
    // clearing them.
    if (bytes == nullptr || length <= 0) {
        return;
    }
    // Copy first: the source may lie inside the current buffer.
    unsigned char *copy = new unsigned char[length];
    std::memcpy(copy, bytes, static_cast<size_t>(length));
    delete[] buffer_;
    buffer_ = copy;
    size_ = length;
}

void Data::append(const unsigned char *bytes, int length)
{
    if (bytes == nullptr || length <= 0) {
        return;
    }
    unsigned char *grown =
        new unsigned char[static_cast<size_t>(size_) + static_cast<size_t>(length)];
    if (size_ > 0) {
        std::memcpy(grown, buffer_, static_cast<size_t>(size_));
    }
    // Example: with 5 bytes held, appending 3 allocates 8, copies the old 5 first, then writes the
    // new 3 at offset 5.
    std::memcpy(grown + size_, bytes, static_cast<size_t>(length));
    delete[] buffer_;
    buffer_ = grown;
    size_ += length;
}
