// The face-detection and vision set-ups' arithmetic: the face-detection
// input window, the vision picture's source and height, the resizer's
// pre-halvings, and the raw projector frame's resize.
#pragma once
#include <stdint.h>

namespace ridez {

struct sVisRect {
    int32_t x, y;
    uint32_t w, h;
};

// At half horizontal resolution the window's x and width are halved and
// rounded down to even.
sVisRect FdInputWindow(const sVisRect& r, bool halfWidth);

// Where a streaming frame's vision picture comes from: the back-end output
// in use (its crop a quarter down), and whether a back-end scaler makes it
// directly. Both outputs on is not a configuration the path can take: the
// frame's vision path is skipped, with a line.
struct sVisionOutputs {
    bool output[2];  // back-end outputs 0 and 1
    uint32_t cropWidth[2], cropHeight[2];
    uint32_t otherWidth, otherHeight;  // the colour crop or the mapped ROI, when neither is on
    uint32_t visionWidth;
    bool gdcOn;
};
struct sVisionSource {
    bool skip, direct, fromScaler1;
    uint32_t width, height;
};
sVisionSource VisionSource(const sVisionOutputs& o);

// The depth engine's vision picture of a preview frame the host asked
// depth for, at the vision size: made directly by a back-end scaler
// (scaler 1 when chosen), or by vision pipe 0's resizer. Its size word has
// the width in the low half.
struct sVisionPipe0 {
    bool on, direct, fromScaler1;
    uint32_t width, height;
    uint32_t SizeWord() const { return (width & 0xFFFF) | height << 16; }
    bool operator==(const sVisionPipe0&) const = default;
};
sVisionPipe0 VisionPipe0(const sVisionSource& s, bool depthAsked, uint32_t width, uint32_t height);

// A still's picture for the depth engine (its own enable): always through
// vision pipe 0's resizer, from the still's whole input; the vision width
// is 672 on channel 0 (its pictures off the stream), the height by the
// input's aspect.
sVisionPipe0 StillVisionPipe0(uint64_t channel, bool depthAsked, uint32_t inputWidth, uint32_t inputHeight,
                              const uint32_t visionSize[3]);

// The vision height for a source of w x h: the first up to a ratio of 1.4,
// else the second.
uint32_t VisionHeight(uint32_t w, uint32_t h, const uint32_t visionSize[3]);

// The resizer path's pre-halvings of a width x height source for a W x H
// picture: n horizontal (the source's 2048-column blocks first), m vertical.
struct sHalvings {
    uint32_t n, m;
};
sHalvings ResizerHalvings(uint32_t width, uint32_t height, uint32_t W, uint32_t H);

// A raw projector frame e x d resized straight to l x m.
uint32_t RawShiftCode(float ratio, bool alternative);
struct sRawResize {
    uint32_t hCode, vCode, halve;    // halve: the input is pre-halved (wider than 4096)
    uint32_t cropWidth, cropHeight;  // even
    uint32_t srcWidth, srcHeight;
    float x, y, w, h;
};
sRawResize VisionRawResize(uint32_t e, uint32_t d, uint32_t l, uint32_t m, bool alternative);

}  // namespace ridez
