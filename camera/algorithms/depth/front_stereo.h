// Rules of the depth engine's smaller use cases that stand alone: the
// split-PD geometry that reprograms the engine only when it changes, the
// front colour frame's size limit and the fusion of the structured-light
// disparity with the stereo one, and the host's general-process stereo
// request: its conditions checked (a request that breaks one is refused
// with the condition's text and its buffers released, not an assertion),
// and its depth outputs run one after another on the engine's completion.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace frontstereo {

// ---- split PD ----
struct sSplitPdGeometry {
    uint32_t width, height, stride;
    uint8_t binning, mode;
    bool operator==(const sSplitPdGeometry&) const = default;
};
// True (and `kept` updated) when the frame's geometry differs from the
// kept one: only then is SetSplitPDMode called. The width's low two bits
// are not part of it.
bool SplitPdGeometryChanged(sSplitPdGeometry& kept, bool& valid, sSplitPdGeometry frame);
// The embedded layout's disparity offset: the data size rounded up to 64.
inline uint32_t EmbeddedOffset(uint32_t dataSize) { return (dataSize + 63) & ~63u; }

// ---- front pair ----
inline constexpr uint32_t kMaxColourPixels = 602112;
inline bool ColourFrameFits(uint32_t width, uint32_t height) { return uint64_t{width} * height <= kMaxColourPixels; }
inline constexpr uint16_t kNoStructuredLight = 8191;
// Each structured-light value of 8191 takes the stereo value at its place;
// `slStrideBytes` even, each row `width` 16-bit values.
void FuseDx(uint16_t* sl, size_t slStrideBytes, const uint16_t* stereo, size_t stereoStrideBytes, uint32_t width,
            uint32_t height);

// The front pair's part of the depth section: the pair flag, the
// infrared pass's depth bin 0, the refit's state and report word, the
// refit results (zero while the pair runs no refit) and the engine's
// shift parameters (two 16-bit values, then three 64-bit words).
struct sFrontSection {
    uint32_t bin0;
    uint16_t gmcState, reportWord;
    uint8_t shift[28];
};
void WriteFrontSection(uint8_t* section, const sFrontSection& v);

// ---- general-process stereo ----
inline constexpr uint32_t kGpBuffers = 5, kMaxGpOutputs = 6;
// The request's buffers and offsets: null when the request may run, else
// the condition it breaks.
struct sGpStereoRequest {
    uint32_t buffers;
    const void* image0;
    const void* image1;
    const void* params;
    const void* descriptor;
    const void* output;  // buffer 4
    uint32_t configOffset, calibrationOffset;
    const void* outputRecord;
};
const char* CheckGpStereo(const sGpStereoRequest& r);
// The outputs a request runs, in order: types 3 and 4 only, one engine
// run each, the next on the completion of the one before.
struct sGpOutputs {
    uint16_t type[kMaxGpOutputs];
    uint32_t count;
    uint32_t next = 0;
    // The index of the next depth output, or -1 when none is left.
    int NextRun();
};
// The messages a request's results go in: outputs 1 to 4 in the first,
// 5 and 6 in a second.
inline uint32_t ResultMessages(uint32_t outputs) { return outputs > 4 ? 2 : 1; }

}  // namespace frontstereo
