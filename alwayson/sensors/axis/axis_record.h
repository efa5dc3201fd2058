// The three-axis sensors' calibration and record (plain code).
//
// Calibration: a 3 x 3 matrix (row-major) and an offset; in mode 2 each
// output axis is the plain 32-bit sum m[r][0] dx + m[r][1] dy + m[r][2] dz
// of d = input - offset (no shift, wrapping), so matrices are given in
// output units per chip count; in any other mode the input passes.
//
// Record payload (22 bytes, packed): u16 sequence, u32 index (0 sample,
// 1 event sample), i32 x, y, z (16.16 in the sensor's unit), u32 extra
// (temperature for the motion sensors).
#pragma once
#include <stdint.h>

inline constexpr uint32_t kAxisRecordBytes = 22;
inline constexpr uint16_t kGyroRecordType = 193, kAccelRecordType = 194, kCompassRecordType = 195;

struct AxisCalibration {
    int32_t m[9];
    int32_t offset[3];
    uint32_t mode;

    static AxisCalibration diagonal(int32_t d);
    void apply(int32_t* x, int32_t* y, int32_t* z) const;
};

void axis_record_payload(uint16_t sequence, uint32_t index, int32_t x, int32_t y, int32_t z, uint32_t extra,
                         uint8_t out[kAxisRecordBytes]);
