// The depth engine's input set-up of a streaming frame: the crop it
// publishes (the back-end output in use, output 0 first), the vision ROI,
// and for the cameras of a rear pair (channel 4, channel 0 streaming) the
// vision picture's radial GDC tables, recomputed only when the geometry
// they were made for changes; all of it into the frame's record and the
// host metadata's depth-engine record.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sMetaData;
class CISPVisionStatsDrvRidez;

namespace ridez {

inline constexpr uint32_t kPdeGdcEntries = 256;

struct sPdeFrame {
    uint64_t channel;
    bool streaming;
    bool output[2];                // back-end outputs 0 and 1
    uint32_t outputCrop[2][4];     // their crops, x, y, w, h
    uint32_t colourCrop[4];        // the colour-processing crop
    uint16_t roi[4];               // the vision ROI
    uint32_t visionWidth, visionHeight;
};

// What the tables were last computed for, and the tables.
struct sPdeGdcState {
    bool made;
    uint16_t roi[4];
    uint32_t cropWidth, cropHeight;
    uint32_t visionWidth, visionHeight;
    float tableX[kPdeGdcEntries], tableY[kPdeGdcEntries];
    float scalar[2];
};

// The table maker: fills both tables for a crop of w x h seen as a
// W x H vision picture; false when it cannot (no static distortion).
using PdeGdcTableFn = bool (*)(void* ctx, uint32_t w, uint32_t h, uint32_t W, uint32_t H, float* x, float* y);

// The crop published for the frame.
void PdeCrop(const sPdeFrame& f, uint16_t out[4]);

// Whether the frame's channel is a rear pair's camera.
bool PdePairChannel(const sPdeFrame& f);

// The set-up: publishes into the record (and, when the host metadata is
// given, into its depth-engine record). Returns false when the tables
// were due but could not be made (the old ones are published).
bool PdeSetup(const sPdeFrame& f, sPdeGdcState& s, sMetaData& meta, uint8_t* host, size_t hostBytes,
              PdeGdcTableFn table, void* ctx);

// The resizer path's processing windows of a width x height source made a
// W x H vision picture: the source rectangle r after the pre-halvings (n
// horizontal, m vertical), the picture, and the keypoint input (the
// picture subsampled by 2^keyShift).
struct sPdeResizerWindows {
    int32_t source[4];      // x, y, w, h
    uint32_t picture[2];
    uint32_t keypoint[2];
    uint32_t halvings[2];   // n, m
};
sPdeResizerWindows PdeResizerWindows(const int32_t r[4], uint32_t width, uint32_t height, uint32_t W, uint32_t H,
                                     uint32_t keyShift);

// The resizer path's programming of vision pipe 0 for that source: the
// statistics block's input and pre-halvings (its phase-pixel, table and
// decimation stages as the depth picture needs them), then the resizer
// from the pre-halved source's window `w.source` onto the W x H picture.
void PdeResizerProgram(CISPVisionStatsDrvRidez& vis, const sPdeResizerWindows& w, uint32_t width, uint32_t height);

}  // namespace ridez
