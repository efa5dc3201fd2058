// Answers of the motion sensors' get-properties: one word, or a list of
// ranges or bandwidths (at most 58 words).
#pragma once
#include <stdint.h>
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/sensors/motion/bmi262.h"

inline uint32_t motion_put_u32(void* out, QelAnswerLength* length, uint32_t value) {
    if (!out || length->capacity < 4) return QEL_REPORT(kQelBadArgument);
    memcpy(out, &value, 4);
    length->produced = 4;
    return 0;
}

inline uint32_t motion_put_list(void* out, QelAnswerLength* length, const MotionRange* table, uint32_t count) {
    if (count > 58) count = 58;
    if (!out || length->capacity < 4ull * count) return QEL_REPORT(kQelBadArgument);
    for (uint32_t i = 0; i < count; ++i) memcpy(static_cast<uint8_t*>(out) + 4 * i, &table[i].range, 4);
    length->produced = 4ull * count;
    return 0;
}
