// The host's form of one motion sample (100 bytes, little endian), which
// the lens controller's store and the capture's motion section both write.
#pragma once
#include <math.h>
#include <stddef.h>
#include <stdint.h>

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

// One record the motion capture posts, in the host's form: a decoded
// sample (packet type 2) converted, a raw one (0) carried as it came.
void MotionMetaDataUpdate(const sMotionDataMeta* meta, uint8_t out[kIspMotionSampleBytes]);
