// The face filter's per-frame pieces that stand on their own: the check of
// the network image's plane, its conversion into the network's 8-bit input
// and the fixed face of the `fakeBox` property.
#pragma once
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_records.h"

inline constexpr uint32_t kFdNetRows = 256, kFdNetColumns = 216, kFdNetRowBytes = 256;
inline constexpr uint32_t kFdNetInputBytes = kFdNetRows * kFdNetRowBytes;  // 64 KiB
inline constexpr uint64_t kFdMaxPlaneBytes = 0x1C000;
inline constexpr uint32_t kFdImageWidth = 1104, kFdImageHeight = 1312;

enum eFdPlane { kFdPlaneUsable, kFdPlaneTooLarge, kFdPlaneTooSmall };
// A plane of 16-bit pixels the conversion may read: 216 pixels (432 bytes)
// of each of 256 rows. Larger than 0x1C000 bytes is no network input.
eFdPlane FdPlaneCheck(uint64_t planeBytes, uint32_t strideBytes);
// out[y 256 + x] for x < 216: 255 from 8192 up, else the pixel >> 5; bytes
// 216 to 255 of each row are left as they are.
void FdConvertNetworkImage(const uint8_t* plane, uint32_t strideBytes, uint8_t* out);
// The one face `fakeBox` packs: bytes 3..0 = x, y, width, height in 1/256
// of the face image (1104 x 1312).
void FdFakeBoxResult(uint32_t v, sCIspFwDetectorFDResults& results);
