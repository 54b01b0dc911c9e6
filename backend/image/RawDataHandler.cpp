// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/RawDataHandler.h"

#include "backend/config/ConfigReader.h"
#include "backend/image/ImageData.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "backend/config/OptionKeys.h"

// Swaps the first and third byte of each pixel in every stride-long line, touching only the line's
// pixel bytes so padding stays. For example, stride 32 with 10 colour pixels swaps within 30 bytes
// and skips 2. A trailing partial line is handled up to its whole pixels. Returns 0 when the page
// is not BGR.
int IMBGRtoRGB::Perform(ImageData *image, int length)
{
    if (image->GetTripletType() != TRIPLET_BGR || length < 1)
        return 0;
    unsigned char *data = image->m_buffer.GetRawDataPtr();
    const int stride = image->GetStride();
    const int lineBytes = image->GetScanWidth() * image->GetNumOfChannels();
    if (!data || stride <= 0)
        return 0;
    const int n = std::min(length, image->m_buffer.GetRawDataSize());
    for (int start = 0; start < n; start += stride) {
        const int avail = std::min(stride, n - start);
        const int bytes = std::min(lineBytes, avail) / 3 * 3;
        unsigned char *p = data + start;
        for (int i = 0; i < bytes; i += 3)
            std::swap(p[i], p[i + 2]);
    }
    return 1;
}

// Mirrors each whole line from left to right. A colour line reverses its pixels but keeps the byte
// order inside each pixel; other lines reverse their bytes. A final partial line is left as it is.
int IMSideFlip::Perform(ImageData *image, int length)
{
    if (image->GetSideFlip() != FLIP_MIRROR || length <= 0)
        return 0;
    unsigned char *data = image->m_buffer.GetRawDataPtr();
    const int stride = image->GetStride();
    const int channels = image->GetNumOfChannels();
    const int width = image->GetScanWidth();
    if (!data || stride <= 0)
        return 0;
    const int n = std::min(length, image->m_buffer.GetRawDataSize());
    for (int start = 0; start + stride <= n; start += stride) {
        unsigned char *line = data + start;
        if (channels == 3) {
            int pixels = std::min(width, stride / 3);
            for (int i = 0, j = pixels - 1; i < j; ++i, --j)
                for (int c = 0; c < 3; ++c)
                    std::swap(line[i * 3 + c], line[j * 3 + c]);
        } else {
            int bytes = std::min(width * channels, stride);
            std::reverse(line, line + bytes);
        }
    }
    return 1;
}

IMColorCorrect::IMColorCorrect(const char *library, const char *function, const char *colorLut,
                               const char *grayLut)
    : m_library(nullptr), m_function(nullptr), m_haveColorLut(false), m_haveGrayLut(false)
{
    // Any missing or empty argument leaves the object without a library or tables, so its Perform
    // returns 0.
    if (!library || !function || !colorLut || !grayLut || !*library || !*function || !*colorLut ||
        !*grayLut)
        return;
    // If the library fails to open or lacks the function, the tables are still read, but Perform
    // then refuses.
    m_library = dlopen(library, RTLD_LAZY);
    if (m_library)
        m_function = reinterpret_cast<CorrectFunc>(dlsym(m_library, function));
    m_haveColorLut = ReadTable(colorLut, m_colorLut);
    m_haveGrayLut = ReadTable(grayLut, m_grayLut);
}

IMColorCorrect::~IMColorCorrect()
{
    log_debug(CLOG_PREFIX "ColorCorrect object destroyed.", CLOG_ARGS);
    if (m_library)
        dlclose(m_library);
}

// Reads the whole file as the table. An empty file, a failed seek or a short read gives false, and
// a short read also clears the table.
bool IMColorCorrect::ReadTable(const char *path, std::vector<unsigned char> &table)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
            table.resize(static_cast<size_t>(size));
            ok = fread(table.data(), 1, table.size(), f) == table.size();
            if (!ok)
                table.clear();
        }
    }
    fclose(f);
    return ok;
}

int IMColorCorrect::Perform(ImageData *image, int length)
{
    unsigned char *data = image->m_buffer.GetRawDataPtr();
    if (!m_library || !m_function || !m_haveColorLut || !m_haveGrayLut || !data ||
        image->GetStride() <= 0) {
        log_debug(CLOG_PREFIX "Scan Correct failed.", CLOG_ARGS);
        return 0;
    }
    const bool colour = image->GetNumOfChannels() == 3;
    std::vector<unsigned char> &table = colour ? m_colorLut : m_grayLut;
    // Only whole lines of the data given are passed on: 1000 bytes with stride 300 give 3 lines.
    const int lines = std::min(length, image->m_buffer.GetRawDataSize()) / image->GetStride();
    // The function gets a colour flag of 1 or 0 and the matching table. Its error code is only
    // logged, and the result is 1 regardless.
    int rc = m_function(data, image->GetScanWidth(), lines, image->GetStride(), colour ? 1 : 0,
                        table.data(), static_cast<int>(table.size()));
    if (rc != 0)
        log_debug(CLOG_PREFIX "Scan Correct error = %d.", CLOG_ARGS, rc);
    else
        log_debug(CLOG_PREFIX "Scan Correct successful.", CLOG_ARGS);
    return 1;
}

RawDataHandler::~RawDataHandler()
{
    Clear();
}

// The chain owns its manipulations, and Clear deletes them, so SetUp can run again without leaking
// the earlier chain.
void RawDataHandler::Clear()
{
    for (IManipulation *m : m_chain)
        delete m;
    m_chain.clear();
}

void RawDataHandler::CheckForMultipleScanbars(ConfigReader *options)
{
    CLogger log;
    const int id = options->GetIntOption(key::SCANBARID);
    if (id == 0)
        return;
    // Only the first digit of the id is used: id 12 gives '1'.
    const char digit = std::to_string(id)[0];
    log.log_debug(CLOG_PREFIX "ScanBarNum = %c", CLOG_ARGS, digit);
    for (const char *key : {key::COLORLUT, key::GRAYLUT}) {
        const char *value = options->GetStringOption(key);
        std::string name = value ? value : "";
        // The fifth character from the end of each table's file name becomes that digit, so
        // table0.dat with id 2 becomes table2.dat. Shorter names are stored back unchanged, and a
        // missing one is stored back as an empty string.
        if (name.size() >= 5)
            name[name.size() - 5] = digit;
        options->SetStringOption(key, name);
        log.log_debug(CLOG_PREFIX "%s = %s", CLOG_ARGS, key[0] == 'C' ? "Color" : "Gray",
                      name.c_str());
    }
}

int RawDataHandler::SetUp(ConfigReader *options)
{
    log_debug(CLOG_PREFIX "RawDataHandler Constructor", CLOG_ARGS);
    // The chain order is BGR swap, side flip, then colour correction, so correction sees flipped
    // data in RGB order. Each stage also checks the page's attributes, so a stage added here may
    // still do nothing for a given page.
    Clear();
    if (options->GetIntOption(key::BGRTORGB) != 0) {
        m_chain.push_back(new IMBGRtoRGB());
        log_debug(CLOG_PREFIX "BGR to RGB object created.", CLOG_ARGS);
    }
    if (options->GetIntOption(key::FLATBEDSIDEFLIP) != 0 ||
        options->GetIntOption(key::ADFSIDEFLIP) != 0) {
        m_chain.push_back(new IMSideFlip());
        log_debug(CLOG_PREFIX "SideFlip object created.", CLOG_ARGS);
    }
    if (options->GetIntOption(key::COLORCORRECT) != 0) {
        // The scanbar digit has to go into the table names before they are read below.
        CheckForMultipleScanbars(options);
        std::string lib =
            options->GetStringOption(key::SCLIB) ? options->GetStringOption(key::SCLIB) : "";
        std::string fn =
            options->GetStringOption(key::SCFUNC) ? options->GetStringOption(key::SCFUNC) : "";
        std::string clut =
            options->GetStringOption(key::COLORLUT) ? options->GetStringOption(key::COLORLUT) : "";
        std::string glut =
            options->GetStringOption(key::GRAYLUT) ? options->GetStringOption(key::GRAYLUT) : "";
        log_debug(CLOG_PREFIX "SCLib = %s\n", CLOG_ARGS, lib.c_str());
        log_debug(CLOG_PREFIX "SCFunc = %s\n", CLOG_ARGS, fn.c_str());
        log_debug(CLOG_PREFIX "ColorLUT = %s\n", CLOG_ARGS, clut.c_str());
        log_debug(CLOG_PREFIX "GrayLUT = %s\n", CLOG_ARGS, glut.c_str());
        m_chain.push_back(new IMColorCorrect(lib.c_str(), fn.c_str(), clut.c_str(), glut.c_str()));
        log_debug(CLOG_PREFIX "Color Correct object created.", CLOG_ARGS);
    }
    return 1;
}

int RawDataHandler::Perform(ImageData *image)
{
    const int n = image->m_buffer.GetRawDataSize();
    // With no stages, every received byte counts as processed, a partial line included.
    if (m_chain.empty()) {
        image->m_buffer.SetProcessedDataSize(n);
        return 1;
    }
    const int stride = image->GetStride();
    // If less than one line has arrived, nothing is processed and 0 is returned.
    if (stride <= 0 || n < stride)
        return 0;
    // Stages see only whole lines, and the processed size stops there: 1000 bytes with stride 300
    // mark 900. Stage results are ignored.
    const int whole = n / stride * stride;
    for (IManipulation *m : m_chain)
        m->Perform(image, whole);
    image->m_buffer.SetProcessedDataSize(whole);
    return 1;
}
