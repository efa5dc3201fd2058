/*
 * Packs device motion's values into fixed byte layouts for the host and into records for internal
 * subscribers. The functions keep no state and trust the caller for buffers of the declared size;
 * the two host records share one 40-byte attitude block.
 */
#include "alwayson/motion/devicemotion/dm_records.h"

#include <string.h>

#include "alwayson/motion/core/little_endian.h"

namespace mtqdm {

namespace {

void putAttitude(uint8_t* p, const MtqDMAttitude& a) {
    memcpy(p, &a.attitude, 16);
    memcpy(p + 16, &a.rate, 12);
    memcpy(p + 28, &a.userAcceleration, 12);
}

}  // namespace

// The block at 28 ends at 68, and the offset ends exactly at 88. Bytes 4 to 11 stay zero from the
// memset, which must come first.
void record2(uint16_t status, const MtqDMAttitude& a, const MtqDMNorth& n, uint8_t out[kMtqDMRecord2Bytes]) {
    memset(out, 0, kMtqDMRecord2Bytes);
    out[0] = 2;
    out[1] = n.calibrationKind;
    mtq::put_le<uint16_t>(out + 2, status);
    mtq::put_le<float>(out + 12, n.calibrationQuality);
    memcpy(out + 16, &n.field, 12);
    putAttitude(out + 28, a);
    mtq::put_le<float>(out + 68, n.heading);
    mtq::put_le<float>(out + 72, n.accuracy);
    memcpy(out + 76, &n.offset, 12);
}

void record3(uint16_t status, const MtqDMAttitude& a, uint8_t out[kMtqDMRecord3Bytes]) {
    memset(out, 0, kMtqDMRecord3Bytes);
    out[0] = 3;
    // The status sits at offset 1 here, but at 2 in the type-2 record.
    mtq::put_le<uint16_t>(out + 1, status);
    putAttitude(out + 12, a);
}

MtqAttitudeRecord accelRateRecord(const MtqDMAttitude& a, uint64_t t, bool awaitingGyro, bool moving) {
    return {a.attitude, a.rate, a.userAcceleration, t, uint8_t(awaitingGyro), uint8_t(moving)};
}

MtqGyroAttitudeRecord gyroRateRecord(const MtqDMAttitude& a, uint64_t t) {
    return {a.attitude, a.rate, a.userAcceleration, {}, t};
}

void statusString(uint16_t status, uint8_t fastPath, char out[kMtqDMStatusStringBytes]) {
    out[0] = 2;
    // The lowest bit comes first: status 0x0101 begins with 1, has the next 1 in ninth place and
    // zeros elsewhere.
    for (int i = 0; i < 16; ++i) out[1 + i] = (status >> i) & 1 ? '1' : '0';
    out[17] = '-';
    out[18] = char('0' + (fastPath / 10) % 10);
    out[19] = char('0' + fastPath % 10);
    out[20] = 0;
}

void descriptor(uint8_t instance, uint8_t out[kMtqDMDescriptorBytes]) {
    const uint8_t d[kMtqDMDescriptorBytes] = {0x06, 0x0C, 0xFF, 0x09, instance, 0xA1, 0x01, 0x85, 0x00, 0x15, 0x00,
                                              0x26, 0xFF, 0x00, 0x75, 0x08,     0x95, 0x58, 0x81, 0x02, 0xC0};
    memcpy(out, d, sizeof d);
}

// Division rounds down, so 12000 gives 2 and records go out faster than asked, while 0 gives 1.
uint32_t decimation(uint32_t intervalUs) { return intervalUs >= 5000 ? intervalUs / 5000 : 1; }

}  // namespace mtqdm
