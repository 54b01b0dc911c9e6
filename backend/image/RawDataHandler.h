// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_RAWDATAHANDLER_H
#define BACKEND_IMAGE_RAWDATAHANDLER_H

#include "backend/config/CLogger.h"

#include <string>
#include <vector>

class ConfigReader;
class ImageData;

// One in-place manipulation of whole lines of the image's raw bytes.
class IManipulation {
public:
    virtual ~IManipulation() {}
    virtual int Perform(ImageData *image, int length) = 0;
};

class IMBGRtoRGB : public IManipulation {
public:
    int Perform(ImageData *image, int length) override;
};

class IMSideFlip : public IManipulation {
public:
    int Perform(ImageData *image, int length) override;
};

// Colour correction through an outside library: its function is called as
//   int fn(unsigned char *data, int width, int lines, int stride, int colour,
//          unsigned char *table, int tableLength)
// and corrects the lines in place (0 on success).
class IMColorCorrect : public IManipulation, private CLogger {
public:
    typedef int (*CorrectFunc)(unsigned char *, int, int, int, int, unsigned char *, int);

    IMColorCorrect(const char *library, const char *function, const char *colorLut,
                   const char *grayLut);
    ~IMColorCorrect() override;
    IMColorCorrect(const IMColorCorrect &) = delete;
    IMColorCorrect &operator=(const IMColorCorrect &) = delete;

    int Perform(ImageData *image, int length) override;

private:
    static bool ReadTable(const char *path, std::vector<unsigned char> &table);

    void *m_library;
    CorrectFunc m_function;
    std::vector<unsigned char> m_colorLut;
    bool m_haveColorLut;
    std::vector<unsigned char> m_grayLut;
    bool m_haveGrayLut;
};

// The manipulation chain: BGR to RGB, side flip, colour correction.
class RawDataHandler : private CLogger {
public:
    RawDataHandler() {}
    ~RawDataHandler();
    RawDataHandler(const RawDataHandler &) = delete;
    RawDataHandler &operator=(const RawDataHandler &) = delete;

    int SetUp(ConfigReader *options);
    int Perform(ImageData *image);
    size_t ChainLength() const { return m_chain.size(); }

    static void CheckForMultipleScanbars(ConfigReader *options);

private:
    void Clear();
    std::vector<IManipulation *> m_chain;  // owned
};

#endif
