// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#ifndef BACKEND_IMAGE_STANDARDIMAGEPIPELINE_H
#define BACKEND_IMAGE_STANDARDIMAGEPIPELINE_H

#include "backend/ImagePipeline.h"
#include "backend/image/DataBuffer.h"
#include "backend/image/DeCompHandler.h"
#include "backend/image/ImageData.h"
#include "backend/image/RawDataHandler.h"

// The session's image stages: raw input buffer, decompression, interleave,
// the image's output buffer and the post-processing chain.
class StandardImagePipeline : public ImagePipeline {
public:
    // Process decodes from this buffer into m_image, and the interleave stage reads it too.
    DataBuffer *RawBuffer() override { return &m_raw; }
    ImageData *Image() override { return &m_image; }

    // Sets up the post-processing chain that Perform later runs on the image.
    void SetUp(ConfigReader *store) override { m_manipulations.SetUp(store); }
    void BeginScan(ConfigReader *model, const ScanSettings &scan) override;
    int SetAttributes(ConfigReader *model, const ScanSettings &scan, int feeder) override
    {
        return m_image.SetAttributes(model, scan, feeder);
    }

    int GetStride() override { return m_image.GetStride(); }
    // Both counts come from the image's own output buffer, not from m_raw.
    int GetProcessedBytes() override { return m_image.m_buffer.GetProcessedDataSize(); }
    int GetRawBytes() override { return m_image.m_buffer.GetRawDataSize(); }

    void Process() override;
    void Perform() override;
    // Copies at most max processed bytes from the image's output buffer into buf.
    int GetProcessedData(unsigned char *buf, int max) override
    {
        return m_image.m_buffer.GetProcessedData(buf, max);
    }

private:
    // The members are fixed parts of the pipeline; callers reach the buffer and image only through
    // the pointers above.
    DataBuffer m_raw;
    ImageData m_image;
    DeCompHandler m_decompression;
    InterleaveHandler m_interleave;
    RawDataHandler m_manipulations;
};

ImagePipeline *CreateStandardImagePipeline();

#endif
