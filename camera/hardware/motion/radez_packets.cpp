/*
 * Turns ring bytes into packets and motion samples, and writes the headers of outgoing packets,
 * with no state kept between calls. PacketParse picks the layout by ring version and returns a
 * payload pointer into the caller's bytes, so these must outlive the sPacket. MotionSampleDecode
 * takes such a payload and copies its values out. HeaderBuild and PingReplyMake touch header bytes
 * only, never the payload.
 */
#include "camera/hardware/motion/radez_packets.h"

#include <string.h>

namespace radez {

namespace {

float getFloat(const uint8_t* p) {
    const uint32_t bits = get32(p);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

void getFloats(const uint8_t* p, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = getFloat(p + 4 * i);
}

}  // namespace

uint16_t Crc16Modbus(const uint8_t* bytes, size_t length) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

eParse PacketParse(const uint8_t* bytes, uint32_t length, uint32_t ringVersion, sPacket* out) {
    *out = {};
    if (!bytes) return kTooShort;
    if (ringVersion == kRingVersionOld) {
        // At least 10 bytes, so neither subtraction below can wrap: 104 bytes give a body of 102
        // and a payload of 94.
        if (length < kOldPayloadAt + kCrcBytes) return kTooShort;
        const uint32_t body = length - kCrcBytes;
        if (Crc16Modbus(bytes, body) != get16(bytes + body)) return kBadCrc;
        *out = {bytes[kOldTypeAt], bytes[kOldSequenceAt], 0, true, bytes + kOldPayloadAt, body - kOldPayloadAt};
        return kParsed;
    }
    if (length < kPayloadAt) return kTooShort;
    const uint32_t payload = get32(bytes + kRecordAt);
    // Compared by subtraction because a sum could wrap: 0xFFFFFFF0 + 40 would come out as 24 and
    // pass. Bytes left over after the payload are accepted.
    if (payload > length - kPayloadAt) return kBadLength;
    *out = {get16(bytes + kTypeAt),
            get16(bytes + kSequenceAt),
            static_cast<uint8_t>(bytes[kCategoryAt] >> 4),
            false,
            bytes + kPayloadAt,
            payload};
    return kParsed;
}

void HeaderBuild(uint8_t* out, uint32_t payloadLength, uint8_t category, uint16_t type, uint16_t sequence,
                 uint64_t timeUs, uint32_t routing) {
    memset(out, 0, kPayloadAt);
    out[0] = kPacketMark;
    put32(out + kRecordAt, payloadLength);
    out[kCategoryAt] = static_cast<uint8_t>(category << 4);
    put16(out + kTypeAt, type);
    put16(out + kSequenceAt, sequence);
    put64(out + kTimeAt, timeUs);
    put32(out + kRoutingAt, routing);
}

void PingReplyMake(uint8_t* bytes, uint32_t length, uint64_t nowUs) {
    if (length < kPayloadAt) return;
    put16(bytes + kTypeAt, kPingReply);
    // The shift binds before the OR, so 0x15 becomes 0x25.
    bytes[kCategoryAt] = static_cast<uint8_t>((bytes[kCategoryAt] & 0x0F) | kReply << 4);
    put64(bytes + kTimeAt, nowUs);
}

bool MotionSampleDecode(const uint8_t* p, uint32_t length, sMotionSample* out) {
    *out = {};
    if (!p || length < kSampleMinBytes) return false;
    out->type = p[0];
    out->size = p[1];
    out->timeUs = get64(p + 2);
    getFloats(p + 10, out->quat, 4);
    getFloats(p + 26, out->predQuat, 4);
    getFloats(p + 42, out->gravity, 3);
    out->leadTime = p[54];
    // The smaller of the announced and the actual size decides: a size byte of 200 in 82 bytes
    // gives 82, so acceleration is read and rates stay zero.
    const uint32_t size = out->size < length ? out->size : length;
    out->hasAccel = size >= kSampleAccelBytes;
    out->hasRates = size >= kSampleRatesBytes;
    if (out->hasAccel) {
        out->flags = p[57];
        out->accelTime = get64(p + 58);
        getFloats(p + 66, out->accel, 3);
        out->biasErrEst = getFloat(p + 78);
    }
    if (out->hasRates) getFloats(p + 82, out->rotateRates, 3);
    return true;
}

}  // namespace radez
