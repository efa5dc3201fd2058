// The sensor recorder's lossless coding (plain code): timestamps as the
// difference of successive differences in 4 bits (or an escape and the
// whole 64-bit time), values as fixed-point deltas in the narrowest of
// eight widths, in a bit stream of about 1000 bytes; full buffers go out as
// chunks.
#pragma once
#include <stddef.h>
#include <stdint.h>

// The largest buffer a frame can leave: a barometer frame begun one byte
// short of its flush mark of 988, with 7 bits pending, an escaped time and
// two 17-bit deltas, then the flush's 7 bits, is 1001 bytes (checked for
// every source beside the codecs).
inline constexpr uint32_t kMtqRecorderBufferBytes = 1001;
inline constexpr uint32_t kMtqRecorderChunkBytes = 218, kMtqRecorderChunkData = 200;
inline constexpr uint8_t kMtqRecorderPacket = 25;

class MtqBitWriter {
public:
    void bit(uint32_t b);
    // The n low bits of v, least significant first.
    void bits(uint64_t v, uint32_t n);
    void timestamp(uint64_t t);
    // Seven zero bits, then the buffer's length; the writer starts over.
    uint32_t flush();
    void reset();

    uint8_t buffer[kMtqRecorderBufferBytes] = {};
    uint32_t count = 0;
    uint16_t accumulator = 1;
    uint64_t previousTime = 0;
    int64_t previousDifference = 0;
};

// One source's coding: its scale, clamp and widths.
struct MtqRecorderCodec {
    float scale;
    int32_t clamp;
    uint8_t widths[8];
    uint32_t flushAt;
};

extern const MtqRecorderCodec kMtqAccelCodec, kMtqGyroCodec, kMtqPressureCodec;

class MtqRecorderSource {
public:
    explicit MtqRecorderSource(const MtqRecorderCodec* codec, uint8_t sourceByte) : source(sourceByte), codec_(codec) {}
    // One kept frame of `n` values; true when the buffer is now full.
    bool frame(uint64_t t, const float* values, uint32_t n);
    // The full buffer: flushed, the stored values zeroed.
    uint32_t take();
    // Keeps every divisor-th sample (0: off).
    bool keep() {
        if (divisor == 0) return false;
        return counter++ % divisor == 0;
    }

    MtqBitWriter writer;
    int32_t stored[4] = {};
    uint8_t divisor = 0;
    uint32_t counter = 0;
    uint64_t firstFrameTime = 0;
    bool empty = true;
    const uint8_t source;

private:
    const MtqRecorderCodec* codec_;
};

// The chunks of a buffer: `send` is called with each 218-byte packet.
void mtq_recorder_chunks(const uint8_t* data, uint32_t length, uint32_t bufferCounter, uint64_t firstTime,
                         uint8_t source, void (*send)(void* context, const uint8_t* packet), void* context);
