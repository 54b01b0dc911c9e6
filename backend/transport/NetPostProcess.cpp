// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
// Post-processing of one page: its description decides the decoder and the
// turn; the decoded page is turned and, when its file resolution is below
// the asked one, enlarged, and becomes the image ReadImage hands out. What
// the page turned out to be is the transport's last page (NetPageResult).
#include "backend/transport/NetComm.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "backend/image/Image.h"
#include "backend/transport/NetPageResult.h"

// Turns the page file the transport opened into the image that is handed out. postProcess reads
// the page's description for its turn and family, decodes the page through dozezo_decompress or
// readPxmPage, and turns it by writing the decoded bytes to a scratch file beside the page and
// reading them back rotated. It then enlarges the page from the file's resolution to the asked one
// by nearest-neighbour resizing. Each new buffer is passed to adoptImage. m_page is set, and the
// page file unlinked, only once every stage has succeeded. writeDataToFile returns the written
// stream rewound to its first byte, or null when the path is null or a step fails, and the caller
// closes it.
FILE *NetComm::writeDataToFile(const unsigned char *data, size_t length, const char *path)
{
    FILE *f = path != nullptr ? fopen(path, "wb+") : nullptr;
    if (f == nullptr) {
        perror("writeDataToFile::Cannot open pxm file.");
        return nullptr;
    }
    // A length of 0 writes nothing and still yields an open, empty file; a short write closes the
    // file and returns null.
    if (length > 0 && fwrite(data, 1, length, f) != length) {
        perror("writeDataToFile::Error writing image data to file");
        fclose(f);
        return nullptr;
    }
    // fflush reports a buffered write error here, and the rewind lets the caller read back from
    // the first byte.
    if (fflush(f) != 0 || fseek(f, 0, SEEK_SET) != 0) {
        perror("writeDataToFile:: Error in fseek");
        fclose(f);
        return nullptr;
    }
    return f;
}

// Takes height before width, matching the call that passes img.getHeight() then img.getWidth().
void NetComm::updateImageDimension(int height, int width)
{
    m_imageWidth = width;
    m_imageHeight = height;
    log_debug(CLOG_PREFIX "New width after rotate is %d", CLOG_ARGS, width);
    log_debug(CLOG_PREFIX "New height after rotate is %d", CLOG_ARGS, height);
}

// Only families 14 and 15 at 1200 dpi or more, and never line art (depth 0). For example, family
// 14 in grey (1) at 1200 gives true, and the same page at 600 gives false.
bool NetComm::isDozezoPage(int familyId, int colorDepth, int dpi)
{
    return (familyId == 14 || familyId == 15) && dpi >= 1200 && colorDepth != 0;
}

// Only 1 to 359 is a turn: 0, negatives and 360 or more leave the page as decoded, so 90 turns it
// and 360 does not.
bool NetComm::isTurn(int rotation)
{
    return rotation > 0 && rotation <= 359;
}

int NetComm::postProcess()
{
    if (m_options == nullptr || m_pageFile == nullptr)
        return 1;
    const int depth = jobSettings().colorDepth;
    const int dpi = jobSettings().dpi;
    // The previous image and result are dropped first, so a failure below leaves no stale page
    // behind.
    releaseImage();
    m_page.reset();

    // Both start at 0, so an unreadable description means no turn and family 0, which is never
    // Dozezo.
    int rotation = 0;
    int familyId = 0;
    readPageDescription(&rotation, &familyId);
    const bool dozezo = isDozezoPage(familyId, depth, dpi);
    if (decodePageData(familyId, depth, dpi) != 0)
        return 1;
    log_debug(CLOG_PREFIX "color depth index: %d (IMPT: if 0, other post processing will be "
                          "performed)",
              CLOG_ARGS, depth);
    if (isTurn(rotation) && turnPage(rotation, depth) != 0)
        return 1;
    NetPageResult page;
    page.dozezo = dozezo;
    // For a Dozezo page m_fileDpi is disregarded, so page.dpi below falls back to the asked
    // resolution.
    page.fileDpi = dozezo ? 0 : m_fileDpi;  // Dozezo bands name no resolution
    page.decodedWidth = m_imageWidth;
    page.decodedHeight = m_imageHeight;
    page.pixelsPerLine = m_imageWidth;
    page.lines = m_imageHeight;
    log_debug(CLOG_PREFIX "Interpolation flag: %d", CLOG_ARGS, m_interpolate);
    // Line art is never enlarged, and a Dozezo page is not either because decodePageData set
    // m_interpolate to 0.
    if (depth != 0 && m_interpolate == 1 && m_fileDpi > 0) {
        if (enlargePage(depth, dpi, &page.pixelsPerLine, &page.lines) != 0)
            return 1;
        page.enlarged = true;
    }
    page.bitsPerPixel = netPageBitsPerPixel(depth);
    // For example, line art 1001 pixels wide gives (1001 + 7) / 8 = 126 bytes, and colour 1000
    // wide gives 3000 bytes.
    page.bytesPerLine = netPageBytesPerLine(page.pixelsPerLine, depth);
    // For a file at 300 dpi and a scan at 600: enlarged gives 600, not enlarged gives 300, and a
    // file naming no resolution gives 600.
    page.dpi = !page.enlarged && page.fileDpi > 0 ? page.fileDpi : dpi;
    // The page file is removed only after a full success; on failure it stays on disk.
    unlink(m_currentPage.c_str());
    m_page = page;
    return 0;
}

void NetComm::readPageDescription(int *rotation, int *familyId)
{
    const std::string conf = confPathFor(m_currentPage);
    log_debug(CLOG_PREFIX "opening config file: %s", CLOG_ARGS, conf.c_str());
    // A missing description is only logged, and the page goes on with whatever the outputs hold.
    if (readPageConf(conf.c_str(), rotation, familyId) != 0) {
        log_debug(CLOG_PREFIX "Could not open %s.", CLOG_ARGS, conf.c_str());
        log_debug(CLOG_PREFIX "Assuming in good faith that a config file was opened for the first "
                              "page",
                  CLOG_ARGS);
    }
    log_debug(CLOG_PREFIX "Family ID: %d", CLOG_ARGS, *familyId);
    log_debug(CLOG_PREFIX "Rotation value: %d", CLOG_ARGS, *rotation);
}

int NetComm::decodePageData(int familyId, int depth, int dpi)
{
    if (!isDozezoPage(familyId, depth, dpi))
        return readPxmPage(depth, dpi);
    log_debug(CLOG_PREFIX "performing dozezo decompression...", CLOG_ARGS);
    int bpl = 0;
    if (dozezo_decompress(&bpl) != 0) {
        log_debug(CLOG_PREFIX "dozezo decompression error!", CLOG_ARGS);
        return 1;
    }
    // Turns off enlargement for this page.
    m_interpolate = 0;
    return 0;
}

int NetComm::turnPage(int rotation, int depth)
{
    // beside the page, in the job's private directory
    const std::size_t slash = m_currentPage.rfind('/');
    // The scratch file sits in the page's own directory, or in the current directory when the path
    // has no slash.
    const std::string unrotated =
        (slash == std::string::npos ? std::string(".") : m_currentPage.substr(0, slash)) +
        "/unrotated.pxm";
    FILE *f = writeDataToFile(m_image, static_cast<size_t>(m_imageSize), unrotated.c_str());
    if (f == nullptr)
        return 1;
    Image img(m_imageWidth, m_imageHeight, depth, jobSettings().orientation,
              jobSettings().mirrorImage);
    unsigned char *rotated = img.rotateImageFromFile(f, rotation);
    fclose(f);
    unlink(unrotated.c_str());
    // A failed turn is not an error: the page stays unturned, with its decoded size.
    if (rotated == nullptr || img.getSize() == 0) {
        log_debug(CLOG_PREFIX "rotation by %d not done", CLOG_ARGS, rotation);
        return 0;
    }
    // The Image keeps its buffer: the page gets a malloc'ed copy, which
    // releaseImage frees.
    unsigned char *copy = static_cast<unsigned char *>(malloc(img.getSize()));
    // When the copy cannot be allocated, the page fails and the Image keeps its buffer.
    if (copy == nullptr)
        return 1;
    memcpy(copy, rotated, img.getSize());
    adoptImage(copy, img.getSize());
    updateImageDimension(img.getHeight(), img.getWidth());
    log_debug(CLOG_PREFIX "rotation done", CLOG_ARGS);
    return 0;
}

int NetComm::enlargePage(int depth, int dpi, int *width, int *height)
{
    // 1 byte per pixel for grey and 3 for colour; line art never reaches here.
    const unsigned char bpp = depth == 1 ? 1 : 3;
    unsigned char *out = nullptr;
    unsigned outWidth = 0, outHeight = 0;
    ImageUtil::resizeNearest(m_image, static_cast<unsigned>(m_imageWidth),
                             static_cast<unsigned>(m_imageHeight), &out, &outWidth, &outHeight,
                             static_cast<unsigned short>(m_fileDpi),
                             static_cast<unsigned short>(dpi), bpp);
    if (out == nullptr) {
        log_error(CLOG_PREFIX "[ERROR] page could not be enlarged", CLOG_ARGS);
        return 1;
    }
    // resizeNearest mallocs the enlarged page; releaseImage frees it.
    adoptImage(out, static_cast<unsigned long long>(outWidth) * outHeight * bpp);
    *width = static_cast<int>(outWidth);
    *height = static_cast<int>(outHeight);
    log_debug(CLOG_PREFIX "resized width: %d, resized height: %d", CLOG_ARGS,
              static_cast<int>(outWidth), static_cast<int>(outHeight));
    return 0;
}
