// The projector usage answer, read from its layout (see the header).
#include "sim/host/zizazoz_projector_usage.h"

#include <string.h>

#include "sim/host/host_link.h"

namespace sim {

namespace {
// The answer ends at 16 + 4 x 15 = 76 bytes.
constexpr uint32_t kMarkerAt = 12, kCountersAt = 16, kCounters = 15, kAnswerBytes = kCountersAt + 4 * kCounters;
constexpr unsigned kOnFirst = 0, kOnLast = 6, kIdle = 7, kChannel2Sum = 4, kChannel2Mean = 8, kTempMin = 9,
                   kTempMean = 10;
constexpr float kNoReading = -1.0f, kLowC = -50.0f, kHighC = 85.0f;

float as_float(uint32_t w) {
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
}
// A NaN fails both comparisons and so is unreadable.
bool readable(float c) { return c >= kLowC && c <= kHighC; }
}  // namespace

bool decode_projector_usage_answer(uint32_t length, const std::vector<uint32_t>& words,
                                   const ProjectorUsageExpect& want, std::string* line) {
    // The words start at byte 8, so 17 of them are needed (17 x 4 + 8 = 76). The stated length and
    // the words held are tested separately, as either may be short.
    if (length < kAnswerBytes || words.size() * 4 + 8 < kAnswerBytes) {
        *line = host_format("projector usage: answer of %u bytes, %u needed: WRONG", length, kAnswerBytes);
        return false;
    }
    // Byte 16 is words[2]; offsets below 8 would wrap.
    const auto at = [&](uint32_t byte) { return words[(byte - 8) / 4]; };
    const uint32_t marker = at(kMarkerAt) & 0xFFFF;
    uint32_t c[kCounters];
    for (unsigned i = 0; i < kCounters; ++i) c[i] = at(kCountersAt + 4 * i);
    // Seven 32-bit counters can exceed 32 bits together, hence the 64-bit sum.
    uint64_t on = 0;
    for (unsigned i = kOnFirst; i <= kOnLast; ++i) on += c[i];
    const float lowest = as_float(c[kTempMin]), mean = as_float(c[kTempMean]);
    // No reading is the exact pair of lowest -1 and mean 0; either one alone has to pass as a
    // temperature, and -1 can.
    const bool none = lowest == kNoReading && mean == 0.0f;
    const bool temps = none || (readable(lowest) && readable(mean) && lowest <= mean);
    // The on-time has only a lower bound, so extra pulses are not a fault.
    const bool ok = marker == 1 && on >= want.min_on_us && c[kChannel2Mean] <= c[kChannel2Sum] && temps;
    *line = host_format(
        "projector usage: long/short %u/%u %u/%u, channels 2-4 %u %u %u, idle %u, mean %u, "
        "flood %.2f-%.2f C, pauses %u %u %u %u (on %llu us, at least %llu)%s",
        c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[kIdle], c[kChannel2Mean], static_cast<double>(lowest),
        static_cast<double>(mean), c[11], c[12], c[13], c[14], static_cast<unsigned long long>(on),
        static_cast<unsigned long long>(want.min_on_us), ok ? "" : ": WRONG");
    return ok;
}

}  // namespace sim
