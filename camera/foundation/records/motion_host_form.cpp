#include "camera/foundation/records/motion_host_form.h"

#include <string.h>

#include "camera/foundation/records/motion_meta.h"

namespace {

void put(uint8_t* out, size_t at, const void* v, size_t n) { memcpy(out + at, v, n); }

}  // namespace

void MotionMetaDataUpdate(const sMotionDataMeta* m, uint8_t out[kIspMotionSampleBytes]) {
    constexpr uint32_t kDecoded = 2, kRaw = 0;
    constexpr size_t kRawFrom = 24, kRawAt = 20, kRawBytes = 64;
    memset(out, 0, kIspMotionSampleBytes);
    if (!m) return;
    put(out, 0, &m->receivedTime, 8);
    put(out, 8, &m->radezTime, 8);
    const uint16_t packetType = static_cast<uint16_t>(m->packetType);
    put(out, 16, &packetType, 2);
    if (m->packetType == kRaw) {
        put(out, kRawAt, reinterpret_cast<const uint8_t*>(m) + kRawFrom, kRawBytes);
        return;
    }
    if (m->packetType != kDecoded) return;
    put(out, 20, &m->temperature, 2);
    put(out, 22, &m->type, 2);
    MotionFormPutAttitude(out, *m);
    const uint16_t flags = m->flags & 1;
    put(out, 80, &flags, 2);
    const int32_t bias = MotionFixed(m->biasErrEst, 16);
    put(out, 84, &bias, 4);
}
