/*
 * Converts what remains of the longest settle time into a frame count, capped at 32 bits.
 */
#include "alwayson/audio/nodes/pdm_settle.h"

namespace af {

uint32_t pdmSettleDiscard(const PdmSettleTable& table, uint64_t elapsedUs, uint32_t sampleRate) {
    uint32_t count = table.count < 5 ? table.count : 5;
    uint64_t settleUs = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (uint64_t(table.ms[i]) * 1000 > settleUs) settleUs = uint64_t(table.ms[i]) * 1000;
    if (settleUs <= elapsedUs) return 0;
    // Split at whole seconds so that no product passes 64 bits.
    uint64_t waitUs = settleUs - elapsedUs;
    // With 50 ms to settle, 20 ms elapsed and 16000 Hz, 30000 us remain, giving 480 frames.
    uint64_t frames = waitUs / 1000000 * sampleRate + waitUs % 1000000 * sampleRate / 1000000;
    return frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(frames);
}

}  // namespace af
