// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include "backend/image/StandardImagePipeline.h"

void StandardImagePipeline::BeginScan(ConfigReader *model, const ScanSettings &scan)
{
    m_raw.Reset();
    m_decompression.Initialize(model, scan);
}

void StandardImagePipeline::Process()
{
    // Decode every complete chunk that has arrived (one per call of the
    // stage), then move finished lines to the output buffer.
    while (m_raw.GetRawDataSize() > 0) {
        const int before = m_raw.GetRawDataSize();
        if (m_decompression.Decompress(&m_raw, &m_image) != 1)
            break;
        if (m_raw.GetRawDataSize() >= before)
            break;
    }
    m_interleave.DoInterleave(&m_raw, &m_image);
}

void StandardImagePipeline::Perform()
{
    // Data delivered together with the end of the page has not been through
    // the stages yet.
    Process();
    m_manipulations.Perform(&m_image);
}

ImagePipeline *CreateStandardImagePipeline()
{
    return new StandardImagePipeline();
}
