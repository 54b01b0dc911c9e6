// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef TESSEL_BACKEND_IMAGEPIPELINE_H
#define TESSEL_BACKEND_IMAGEPIPELINE_H

// The image stages a scan session drives, seen from the session.
//
// A session reads image data through its transport into a raw data buffer,
// decompresses and interleaves it into the output buffer of its image data,
// runs the post-processing chain over whole lines and hands the processed
// bytes to the front end. The stages themselves (DataBuffer, ImageData,
// DeCompHandler, InterleaveHandler, RawDataHandler) live in backend/image;
// this interface is the one place where the session touches them, so that a
// session can run with the standard stages or, in tests, with stages that
// replay known data.

class ConfigReader;
struct ScanSettings;
class DataBuffer;
class ImageData;

class ImagePipeline {
public:
    virtual ~ImagePipeline() {}

    // The buffers handed to the transport's readBand.
    virtual DataBuffer *RawBuffer() = 0;
    virtual ImageData *Image() = 0;

    // Post-processing set-up after the device properties are known.
    virtual void SetUp(ConfigReader *store) = 0;
    // Start of a page: empty the raw buffer, prepare the decompressor for
    // the scan's settings (their geometry: the page's) and the model.
    virtual void BeginScan(ConfigReader *model, const ScanSettings &scan) = 0;
    // Fix the image attributes for the coming scan (feeder flag as given).
    virtual int SetAttributes(ConfigReader *model, const ScanSettings &scan, int feeder) = 0;

    // Geometry and fill state of the image data's output buffer.
    virtual int GetStride() = 0;
    virtual int GetProcessedBytes() = 0;
    virtual int GetRawBytes() = 0;

    // Decompress and interleave what the last readBand delivered.
    virtual void Process() = 0;
    // Run the post-processing chain over the output buffer.
    virtual void Perform() = 0;
    // Move at most max processed bytes into buf; returns the count.
    virtual int GetProcessedData(unsigned char *buf, int max) = 0;
};

#endif
