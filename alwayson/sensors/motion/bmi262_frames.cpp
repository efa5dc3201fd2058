#include "alwayson/sensors/motion/bmi262_frames.h"

namespace {
int16_t i16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
}  // namespace

Bmi262Frame bmi262_decode_frame(const uint8_t f[kBmi262FrameBytes]) {
    Bmi262Frame d{};
    d.skip = f[0] == 127 && f[1] == 127;
    d.invalidHeader = f[0] == 127;
    uint8_t tag = (f[1] >> 4) & 7;
    d.rateTag = tag < 5 ? tag : 0;
    d.temperatureValid = f[1] & 1;
    d.accelValid = f[1] & 2;
    d.gyroValid = f[1] & 4;
    d.temperature = int32_t(int64_t(i16(f + 6)) * 65536 / 512) + 25 * 65536;
    for (int i = 0; i < 3; ++i) {
        d.accel[i] = i16(f + 8 + 2 * i);
        d.gyro[i] = i16(f + 14 + 2 * i);
    }
    return d;
}

uint64_t bmi262_frame_time(uint64_t completion, uint32_t k, uint32_t n, uint32_t period) {
    if (k >= n) return completion;
    uint64_t back = uint64_t(n - 1 - k) * period;
    return back > completion ? 0 : completion - back;
}

Bmi262Burst bmi262_burst(const uint8_t* frames, uint32_t read, uint32_t counted) {
    uint32_t n = 0;
    while (n < read && !bmi262_decode_frame(frames + n * kBmi262FrameBytes).skip) ++n;
    return {n, counted > n ? counted : n};
}

uint32_t bmi262_watermark(uint32_t chipInterval, uint32_t latency) {
    if (chipInterval == 0 || latency == 0) return 32;
    if (chipInterval > latency) return 1;
    const uint32_t frames = latency / chipInterval;
    return frames < 32 ? frames : 32;
}

uint32_t bmi262_decimation_code(uint32_t factor) {
    uint32_t code = 0;
    for (uint32_t f = 2; f < factor && code < 3; f *= 2) ++code;
    return code;
}
