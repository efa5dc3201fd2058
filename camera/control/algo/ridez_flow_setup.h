// The preview flow's set-up record, built from what the frame asks for:
// the input (kind, window, source pipe), the channel's engine client, the
// colour-processing output streams (or the fixed output), the processing
// path and the multi-pass mode. Algorithm control sends it to the flow when
// the flow must be set up anew.
#pragma once
#include <stdint.h>

#include "camera/frame/jobflow/flow_records.h"

namespace ridez {

struct sOutRect {
    uint16_t x, y, width, height;
};

// One colour-processing output stream as the channel keeps it.
struct sClrOutStream {
    bool enabled, align32;
    uint16_t startX, startY, endX, endY, offsetY;
    uint32_t formatSelector, plane;
};

struct sPreviewSetupFrame {
    uint64_t channel;
    uint32_t sensorType;
    void* engineClient;
    jobflow::sFlowBaseInputConfig input;  // the main input; its window is the input size
    uint32_t outputFlags;                 // the frame's destinations
    uint32_t outputMode;                  // 2: the fixed colour-processing output alone
    bool replayFrame;
    uint32_t dataSource;
    sOutRect replaySize;     // width and height used
    sOutRect replayOutRect;  // the host's output rectangle of a replayed frame (empty: none)
    bool yuvReplay;
    bool streamCrop;  // the frame gives stream 0's crop
    sOutRect streamCropRect;
    sClrOutStream stream[2];
    sOutRect clrOutRect;
    uint32_t clrOutFormat;
    uint8_t clrOutFlag;
    uint32_t pathWord;
    uint32_t mpMode;
    uint8_t passes;
};

// Format code of an output stream's format selector; all bits set: none.
uint32_t StreamFormat(uint32_t selector);
// Format code of the fixed output, and whether it has a companion plane.
uint32_t FixedFormat(uint32_t clrOutFormat, bool* companion = nullptr);

jobflow::sFlowBaseSetupInfo PreviewSetup(const sPreviewSetupFrame& f);

}  // namespace ridez
