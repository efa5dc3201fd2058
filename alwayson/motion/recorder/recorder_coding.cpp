#include "alwayson/motion/recorder/recorder_coding.h"

#include <math.h>
#include <string.h>

#include "alwayson/motion/core/little_endian.h"

constexpr MtqRecorderCodec kMtqAccelCodec = {4096.0f, 8388607, {5, 6, 7, 8, 9, 10, 13, 24}, 982};
constexpr MtqRecorderCodec kMtqGyroCodec = {16.0f, 524287, {4, 5, 6, 7, 8, 9, 11, 20}, 981};
constexpr MtqRecorderCodec kMtqPressureCodec = {4096.0f, 65535, {4, 5, 6, 7, 8, 10, 13, 17}, 988};

namespace {

// The bytes a buffer can reach: one byte short of the mark with 7 bits
// pending, the widest frame of `values` (an escaped time, the width code)
// and the flush.
constexpr uint32_t largest_buffer(const MtqRecorderCodec& c, uint32_t values) {
    return ((c.flushAt - 1) * 8 + 7 + 4 + 64 + 3 + values * c.widths[7] + 7) / 8;
}
static_assert(largest_buffer(kMtqAccelCodec, 3) <= kMtqRecorderBufferBytes);
static_assert(largest_buffer(kMtqGyroCodec, 4) <= kMtqRecorderBufferBytes);
static_assert(largest_buffer(kMtqPressureCodec, 2) <= kMtqRecorderBufferBytes);

}  // namespace

void MtqBitWriter::bit(uint32_t b) {
    accumulator = uint16_t((accumulator << 1) | (b & 1));
    if (accumulator < 0x100) return;
    if (count < kMtqRecorderBufferBytes) buffer[count++] = uint8_t(accumulator);
    accumulator = 1;
}

void MtqBitWriter::bits(uint64_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) bit(uint32_t(v >> i) & 1);
}

void MtqBitWriter::timestamp(uint64_t t) {
    const int64_t difference = int64_t(t - previousTime);
    const int64_t dod = difference - previousDifference;
    if (dod >= -7 && dod < 8) {
        bits(uint64_t(dod), 4);
    } else {
        bits(uint64_t(-8), 4);
        bits(t, 64);
    }
    previousTime = t;
    previousDifference = difference;
}

uint32_t MtqBitWriter::flush() {
    bits(0, 7);
    const uint32_t n = count;
    accumulator = 1;
    previousTime = 0;
    previousDifference = 0;
    count = 0;
    return n;
}

void MtqBitWriter::reset() {
    count = 0;
    accumulator = 1;
    previousTime = 0;
    previousDifference = 0;
}

bool MtqRecorderSource::frame(uint64_t t, const float* values, uint32_t n) {
    if (empty) {
        firstFrameTime = t;
        empty = false;
    }
    writer.timestamp(t);
    int32_t deltas[4];
    int32_t largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double scaled = double(values[i]) * codec_->scale;
        const int64_t v = isfinite(scaled) ? int64_t(fmax(fmin(scaled, 2147483647.0), -2147483648.0)) : 0;
        int64_t d = v - stored[i];
        if (d > codec_->clamp) d = codec_->clamp;
        if (d < -codec_->clamp) d = -codec_->clamp;
        deltas[i] = int32_t(d);
        stored[i] += deltas[i];
        largest =
            deltas[i] < 0 ? (-deltas[i] > largest ? -deltas[i] : largest) : (deltas[i] > largest ? deltas[i] : largest);
    }
    uint32_t w = 7;
    for (uint32_t k = 0; k < 8; ++k) {
        if (int64_t(largest) < (int64_t(1) << (codec_->widths[k] - 1))) {
            w = k;
            break;
        }
    }
    writer.bits(w, 3);
    for (uint32_t i = 0; i < n; ++i) writer.bits(uint64_t(int64_t(deltas[i])), codec_->widths[w]);
    return writer.count >= codec_->flushAt;
}

uint32_t MtqRecorderSource::take() {
    const uint32_t n = writer.flush();
    memset(stored, 0, sizeof stored);
    empty = true;
    return n;
}

void mtq_recorder_chunks(const uint8_t* data, uint32_t length, uint32_t bufferCounter, uint64_t firstTime,
                         uint8_t source, void (*send)(void* context, const uint8_t* packet), void* context) {
    uint32_t at = 0;
    for (uint8_t index = 0;; ++index) {
        const uint32_t left = length - at, n = left < kMtqRecorderChunkData ? left : kMtqRecorderChunkData;
        uint8_t p[kMtqRecorderChunkBytes] = {kMtqRecorderPacket, index};
        mtq::put_le<uint32_t>(p + 2, bufferCounter);
        mtq::put_le<uint16_t>(p + 6, uint16_t(n));
        mtq::put_le<uint64_t>(p + 8, firstTime);
        p[16] = source;
        p[17] = left <= kMtqRecorderChunkData;
        memcpy(p + 18, data + at, n);
        send(context, p);
        at += n;
        if (left <= kMtqRecorderChunkData) return;
    }
}
