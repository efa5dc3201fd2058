/*
 * Corrects an axis triple in place with a matrix and offset, and packs a triple into the byte
 * record that the axis sensors publish.
 */
#include "alwayson/sensors/axis/axis_record.h"

#include <string.h>

// Sets mode 2 so that apply() takes effect at once; diagonal(3) turns an input of 5 into 15.
AxisCalibration AxisCalibration::diagonal(int32_t d) {
    AxisCalibration c{};
    c.m[0] = c.m[4] = c.m[8] = d;
    c.mode = 2;
    return c;
}

void AxisCalibration::apply(int32_t* x, int32_t* y, int32_t* z) const {
    if (mode != 2) return;
    // Unsigned arithmetic: the sums wrap as the chip's integer unit does.
    uint32_t d[3] = {uint32_t(*x) - uint32_t(offset[0]), uint32_t(*y) - uint32_t(offset[1]),
                     uint32_t(*z) - uint32_t(offset[2])};
    uint32_t out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = uint32_t(m[3 * r]) * d[0] + uint32_t(m[3 * r + 1]) * d[1] + uint32_t(m[3 * r + 2]) * d[2];
    *x = int32_t(out[0]);
    *y = int32_t(out[1]);
    *z = int32_t(out[2]);
}

void axis_record_payload(uint16_t sequence, uint32_t index, int32_t x, int32_t y, int32_t z, uint32_t extra,
                         uint8_t out[kAxisRecordBytes]) {
    // Copied bytewise because the 32-bit fields start at offset 2 and are not aligned.
    memcpy(out, &sequence, 2);
    memcpy(out + 2, &index, 4);
    memcpy(out + 6, &x, 4);
    memcpy(out + 10, &y, 4);
    memcpy(out + 14, &z, 4);
    memcpy(out + 18, &extra, 4);
}
