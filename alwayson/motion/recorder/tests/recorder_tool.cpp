// Records accelerometer samples as the recorder does: lines "t x y z"
// (µs, g) after a first line "divisor n"; every n-th sample is a frame of
// the accelerometer source, and each full buffer goes out as its chunks,
// printed one a line in hex.
#include <cstdio>

#include "alwayson/motion/recorder/recorder_coding.h"

namespace {
void print(void*, const uint8_t* packet) {
    for (uint32_t i = 0; i < kMtqRecorderChunkBytes; ++i) std::printf("%02x", packet[i]);
    std::printf("\n");
}
}  // namespace

int main() {
    unsigned divisor = 0;
    if (std::scanf(" divisor %u", &divisor) != 1) return 2;
    MtqRecorderSource source(&kMtqAccelCodec, 0);
    source.divisor = static_cast<uint8_t>(divisor);
    unsigned long long t;
    float v[3];
    uint32_t buffers = 0;
    while (std::scanf(" %llu %f %f %f", &t, &v[0], &v[1], &v[2]) == 4) {
        if (!source.keep() || !source.frame(t, v, 3)) continue;
        const uint64_t first = source.firstFrameTime;
        const uint32_t length = source.take();
        mtq_recorder_chunks(source.writer.buffer, length, buffers++, first, source.source, print, nullptr);
    }
    return 0;
}
