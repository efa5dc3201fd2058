/*
 * Small helpers for a stereo depth pass, none of which touches the engine. One group prepares
 * data: it detects a changed split-PD geometry, fills holes in one disparity image from another
 * and writes a section at fixed offsets. The other vets a request and then steps through its
 * outputs, with the position kept in the request's own struct.
 */
#include "camera/algorithms/depth/front_stereo.h"

#include <string.h>

namespace frontstereo {

bool SplitPdGeometryChanged(sSplitPdGeometry& kept, bool& valid, sSplitPdGeometry frame) {
    // Widths 640 to 643 all become 640, so they compare equal; the kept copy holds the masked
    // width too.
    frame.width &= ~3u;
    if (valid && frame == kept) return false;
    kept = frame;
    valid = true;
    return true;
}

void FuseDx(uint16_t* sl, size_t slStride, const uint16_t* stereo, size_t stereoStride, uint32_t width,
            uint32_t height) {
    for (uint32_t y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(sl) + y * (slStride & ~size_t{1}));
        const auto* other =
            reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(stereo) + y * stereoStride);
        for (uint32_t x = 0; x < width; ++x)
            if (row[x] == kNoStructuredLight) row[x] = other[x];
    }
}

// Writes within bytes 364 to 447, leaving 422 and 423 as they were.
void WriteFrontSection(uint8_t* s, const sFrontSection& v) {
    const uint32_t pair = 1;
    memcpy(s + 364, &pair, 4);
    memcpy(s + 368, &v.bin0, 4);
    memcpy(s + 372, &v.gmcState, 2);
    memcpy(s + 374, &v.reportWord, 2);
    memset(s + 376, 0, 42);  // the refit's results: 376-417
    memcpy(s + 418, v.shift, 4);
    memcpy(s + 424, v.shift + 4, 24);
}

// Returns the first broken condition in this order, as static text.
const char* CheckGpStereo(const sGpStereoRequest& r) {
    if (r.buffers != kGpBuffers) return "pIn->inputNumRefs == 5";
    if (!r.image0) return "pIn->inputRefs[0] != NULL";
    if (!r.image1) return "pIn->inputRefs[1] != NULL";
    if (!r.params) return "pInputParamBuf != NULL";
    if (!r.descriptor) return "pIODesrBuf != NULL";
    if (!r.output) return "pIn->inputRefs[4] != NULL";
    if (!r.configOffset) return "pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CONFIG] != 0";
    if (!r.calibrationOffset) return "pGPParam->offsets[CISP_GENERAL_PROCESS_PARAM_DEPTH_CAL_DATA] != 0";
    if (!r.outputRecord) return "pGeneralProcessOut != NULL";
    return nullptr;
}

int sGpOutputs::NextRun() {
    const uint32_t n = count < kMaxGpOutputs ? count : kMaxGpOutputs;
    while (next < n) {
        // Stepping first keeps an output from being returned twice: types 3, 1, 4 give 0, 2, then
        // -1.
        const uint32_t i = next++;
        if (type[i] == 3 || type[i] == 4) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace frontstereo
