/*
 * FdPlaneCheck has to accept the plane before FdConvertNetworkImage reads it, because the
 * conversion does no bounds checks; FdFakeBoxResult stands apart and fills a result without any
 * image.
 */
#include "camera/algorithms/neural_vision/DCN/fd_frame.h"

#include <string.h>

eFdPlane FdPlaneCheck(uint64_t planeBytes, uint32_t strideBytes) {
    if (planeBytes > kFdMaxPlaneBytes) return kFdPlaneTooLarge;
    constexpr uint32_t kRowBytes = 2 * kFdNetColumns;
    // The last row needs only its 432 pixel bytes, not its padding: a stride of 448 needs 255 *
    // 448 + 432 = 114672 bytes.
    if (strideBytes < kRowBytes || planeBytes < uint64_t{kFdNetRows - 1} * strideBytes + kRowBytes)
        return kFdPlaneTooSmall;
    return kFdPlaneUsable;
}

void FdConvertNetworkImage(const uint8_t* plane, uint32_t strideBytes, uint8_t* out) {
    for (uint32_t y = 0; y < kFdNetRows; ++y) {
        const uint8_t* row = plane + uint64_t{y} * strideBytes;
        for (uint32_t x = 0; x < kFdNetColumns; ++x) {
            const uint16_t p = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
            // 8191 >> 5 is 255, but 8192 >> 5 is 256 and would wrap to 0, so brighter pixels
            // saturate.
            out[y * kFdNetRowBytes + x] = p >= 8192 ? 255 : static_cast<uint8_t>(p >> 5);
        }
    }
}

void FdFakeBoxResult(uint32_t v, sCIspFwDetectorFDResults& results) {
    results.faceCount = 1;
    results.eligibleCount = 1;
    sCIspFwDetectorFace f{};
    f.selected = 1;
    // 0x40 gives 64 / 256 * 1104 = 276.
    f.x = static_cast<float>(v >> 24) / 256.0f * kFdImageWidth;
    f.y = static_cast<float>((v >> 16) & 0xFF) / 256.0f * kFdImageHeight;
    f.width = static_cast<float>((v >> 8) & 0xFF) / 256.0f * kFdImageWidth;
    f.height = static_cast<float>(v & 0xFF) / 256.0f * kFdImageHeight;
    f.score = 0.995f;
    f.orientation = kFaceOrientationUpright;
    f.distance = 300.0f;
    f.newTrack = 1;
    results.faces[0] = f;
}
