// The host's form of one motion sample (100 bytes, little endian), which
// the lens controller's store and the capture's motion section both write.
#pragma once
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct sMotionDataMeta;

inline constexpr size_t kIspMotionSampleBytes = 100;

// value x 2^bits truncated toward zero, saturated at 64 bits, its low 32.
inline int32_t MotionFixed(double value, int bits) {
    const double scaled = ldexp(value, bits);
    int64_t v;
    if (!(scaled == scaled)) v = 0;
    else if (scaled >= 9.2233720368547758e18) v = INT64_MAX;
    else if (scaled <= -9.2233720368547758e18) v = INT64_MIN;
    else v = static_cast<int64_t>(scaled);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// The decoded sample's attitude, gravity, acceleration and rates at their
// places of the form, from any sample that names them so (the capture's
// record or the lens controller's store).
template <typename Sample>
void MotionFormPutAttitude(uint8_t* out, const Sample& s) {
    for (int i = 0; i < 4; ++i) {
        const int32_t q = MotionFixed(s.quat[i], 30), p = MotionFixed(s.predQuat[i], 30);
        memcpy(out + 24 + 4 * i, &q, 4);
        memcpy(out + 52 + 4 * i, &p, 4);
    }
    for (int i = 0; i < 3; ++i) {
        const int32_t g = MotionFixed(s.gravity[i], 16), a = MotionFixed(s.accel[i], 16),
                      w = MotionFixed(s.rotateRates[i], 16);
        memcpy(out + 40 + 4 * i, &g, 4);
        memcpy(out + 68 + 4 * i, &a, 4);
        memcpy(out + 88 + 4 * i, &w, 4);
    }
}

// One record the motion capture posts, in the host's form: a decoded
// sample (packet type 2) converted, a raw one (0) carried as it came.
void MotionMetaDataUpdate(const sMotionDataMeta* meta, uint8_t out[kIspMotionSampleBytes]);
