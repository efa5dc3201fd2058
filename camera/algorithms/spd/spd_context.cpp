/*
 * Smooths 12-bit raw lines vertically and in place, driven by a flat byte record. Init has to
 * write the version before Process accepts the record, and Prepare resets the result ahead of a
 * run. Process checks the geometry, then hands filterBlock up to 32 columns of one line parity at
 * a time. The blocks reuse the record's working area, so they must run one after another.
 */
#include "camera/algorithms/spd/spd_context.h"

#include <string.h>

#include "framework/log/logger.h"

namespace SPD {

// Three bytes hold two samples: the high eight bits of the even one, those of the odd one, then a
// byte with the even sample's low nibble below the odd one's. Bytes AB 12 4C give 0xABC for i = 0
// and 0x124 for i = 1.
uint16_t SampleGet(const uint8_t* line, uint32_t i) {
    const uint8_t* p = line + 3 * (i / 2);
    return i & 1 ? static_cast<uint16_t>(p[1] << 4 | p[2] >> 4) : static_cast<uint16_t>(p[0] << 4 | (p[2] & 0xF));
}

void SampleSet(uint8_t* line, uint32_t i, uint16_t v) {
    uint8_t* p = line + 3 * (i / 2);
    if (i & 1) {
        p[1] = static_cast<uint8_t>(v >> 4);
        // The shared byte also holds the neighbour's low nibble, which has to survive the write.
        p[2] = static_cast<uint8_t>((p[2] & 0x0F) | (v & 0xF) << 4);
    } else {
        p[0] = static_cast<uint8_t>(v >> 4);
        p[2] = static_cast<uint8_t>((p[2] & 0xF0) | (v & 0xF));
    }
}

void Init(Context* c) {
    Set<uint32_t>(c, kVersionAt, 1);
    Set<uint32_t>(c, kSecondAt, 1);
    Set<int32_t>(c, kResultAt, -1);
    Set<uint8_t>(c, kZeroAt, 0);
    for (uint32_t i = 0; i < kTunings; ++i) Set<int32_t>(c, kTuningAt + 4 * i, -1);
}

// A result of -1 marks a run that has not finished, so an earlier frame's 0 cannot be taken for
// success.
void Prepare(Context* c) {
    Set<int32_t>(c, kResultAt, -1);
    Set<uint32_t>(c, kRadiusAt, kRadius);
}

namespace {

// One parity of one block of columns: the sums of a column are complete
// before its first sample is written.
void filterBlock(Context* c, uint8_t* image, uint32_t parity, uint32_t first, uint32_t columns, uint32_t height,
                 uint32_t stride, uint32_t radius) {
    auto* sums = reinterpret_cast<uint32_t*>(c->bytes + kWorkAt + parity * 4 * kColumnsPerPass * height);
    auto line = [&](uint32_t pair) { return image + static_cast<uint64_t>(2 * pair + parity) * stride; };
    for (uint32_t p = 0; p + 1 < height; ++p)
        for (uint32_t k = 0; k < columns; ++k)
            sums[p * kColumnsPerPass + k] =
                (p ? sums[(p - 1) * kColumnsPerPass + k] : 0) + SampleGet(line(p), first + k);
    // With radius 8 the first pair filtered is 9 and the last is height - 10. Nine pairs at each
    // end stay as they are, and a height below 19 changes nothing.
    for (uint32_t pair = radius + 1; pair + radius + 2 <= height; ++pair)
        for (uint32_t k = 0; k < columns; ++k) {
            const uint32_t sum =
                sums[(pair + radius) * kColumnsPerPass + k] - sums[(pair - radius - 1) * kColumnsPerPass + k];
            // Seventeen samples of 200 sum to 3400 and give 425; samples of 2000 would give 4250
            // and are capped.
            const uint32_t v = sum >> 3;
            SampleSet(line(pair), first + k, static_cast<uint16_t>(v > kMaxSample ? kMaxSample : v));
        }
}

}  // namespace

void Process(Context* c, uint8_t* image) {
    const uint8_t log = Get<uint8_t>(c, kLogAt);
    const uint32_t version = Get<uint32_t>(c, kVersionAt);
    if (version != 1) {
        Set<int32_t>(c, kResultAt, 1);
        if (log & 1) CLogger::Print("SPD: incompatible context version (expected %d, got %d)\n", 1, version);
        return;
    }
    const uint32_t frame = Get<uint32_t>(c, kFrameAt), width = Get<uint32_t>(c, kWidthAt),
                   height = Get<uint32_t>(c, kHeightAt), stride = Get<uint32_t>(c, kStrideAt),
                   total = Get<uint32_t>(c, kTotalAt), scale = Get<uint32_t>(c, kScaleAt);
    const uint32_t radius = kRadius;
    if (log & 1) {
        CLogger::Print("SPD: #%08d inp: (%4d x %4d) stride = %d, scale = %d x %d, total = %d\n", frame, width, height,
                       stride, scale, 1, total);
        for (uint32_t i = 0; i < kTunings; ++i)
            if (const int32_t t = Get<int32_t>(c, kTuningAt + 4 * i); t != -1)
                CLogger::Print("SPD: tuning[%2zu] = %d\n", static_cast<size_t>(i), t);
        CLogger::Print("SPD: SPD: k=%d, (x y)=(%zu %zu), (w h)=(%zu %zu), strideIn=%zu\n", 2 * radius + 1,
                       static_cast<size_t>(0), static_cast<size_t>(0), static_cast<size_t>(width),
                       static_cast<size_t>(height), static_cast<size_t>(stride));
    }
    const uint64_t lineBytes = (uint64_t{width} * 3 + 1) / 2;
    // The height limit is tested first so that 2 * height - 1 stays within 32 bits. The last line
    // needs only its own bytes, not a whole stride.
    const bool fits = image && height <= kMaxPairs && lineBytes <= stride &&
                      (height == 0 || uint64_t{2 * height - 1} * stride + lineBytes <= total);
    if (!fits && height > 0)
        CLogger::Print("SPD: #%08d image of %u x %u pairs, stride %u does not fit %u bytes: passed on unfiltered\n",
                       frame, width, height, stride, total);
    if (fits)
        for (uint32_t parity = 0; parity < 2; ++parity)
            for (uint32_t first = 0; first < width; first += kColumnsPerPass) {
                const uint32_t n = width - first < kColumnsPerPass ? width - first : kColumnsPerPass;
                filterBlock(c, image, parity, first, n, height, stride, radius);
            }
    // Copies the six 32-bit fields from width to stride, also when the image was passed on
    // unfiltered.
    memmove(c->bytes + kOutputAt, c->bytes + kWidthAt, 24);
    if (log & 1)
        CLogger::Print("SPD: #%08d out: (%4d x %4d) stride = %d, scale = %d x %d, total = %d\n", frame, width, height,
                       stride, scale, 1, total);
    Set<int32_t>(c, kResultAt, 0);
}

}  // namespace SPD
