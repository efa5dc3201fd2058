// The messages on the rings between the camera and the always-on
// processor, as the camera writes and reads them. Every ring message is one
// packet: a 16-byte packet header (byte 0 = 2 in what the camera builds), a
// 24-byte record header (payload length, category nibble, type, sequence,
// time stamp, routing word) and the payload. The older motion format of
// version-6 rings keeps type and sequence in bytes 3 and 7, the payload from
// byte 8 and a CRC-16/MODBUS trailer.
//
// The peer's bytes are parsed here and nowhere else: a parsed packet's
// payload always lies inside the bytes that were read.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/foundation/device/le_bytes.h"

namespace radez {

inline constexpr uint32_t kPacketHeaderBytes = 16;
inline constexpr uint32_t kRecordAt = 16;
inline constexpr uint32_t kCategoryAt = 21;
inline constexpr uint32_t kTypeAt = 22;
inline constexpr uint32_t kSequenceAt = 24;
inline constexpr uint32_t kTimeAt = 26;
inline constexpr uint32_t kRoutingAt = 36;
inline constexpr uint32_t kPayloadAt = 40;
inline constexpr uint32_t kRoutingRequest = 256;
inline constexpr uint8_t kPacketMark = 2;

inline constexpr uint32_t kOldTypeAt = 3, kOldSequenceAt = 7, kOldPayloadAt = 8, kCrcBytes = 2;
inline constexpr uint32_t kRingVersionOld = 6;

// The category nibble (bits 4-7 of byte 21).
enum eCategory : uint8_t { kNotification = 0, kRequest = 1, kReply = 2 };

enum eMsgType : uint16_t {
    kPing = 0,
    kRateSet = 4,
    kRateGet = 10,
    kI2CRead = 32,
    kI2CWrite = 33,
    kZuririCmd = 32,  // + command on endpoint 2
    kPingReply = 128,
    kRateSetReply = 132,
    kRateGetReply = 138,
    kI2CReadReply = 160,
    kI2CWriteReply = 161,
    kZuririReply = 160,  // + command on endpoint 2
    kProjectorSignal = 196,
    kMotionSample = 200,
    kZovaroReport = 234,
};

inline constexpr uint32_t kRateProperty = 213;
inline constexpr uint32_t kRateMessageBytes = 52;
inline constexpr uint32_t kI2CHeadBytes = 13;
inline constexpr uint32_t kI2CWriteDataBytes = 128;
inline constexpr uint32_t kI2CReadMessageBytes = kPayloadAt + kI2CHeadBytes;                        // 53
inline constexpr uint32_t kI2CWriteMessageBytes = kPayloadAt + kI2CHeadBytes + kI2CWriteDataBytes;  // 181
inline constexpr uint32_t kZuririMessageBytes = kPayloadAt + 4;                                     // 44
inline constexpr uint32_t kProjectorPayloadBytes = 16;
inline constexpr uint32_t kProjectorMessageBytes = kPayloadAt + kProjectorPayloadBytes;  // 56
inline constexpr uint32_t kI2CSelectorMask = 0x303;
// A relayed read's data in a 256-byte message: less the headers and the status.
inline constexpr uint32_t kI2CReadDataMax = 256 - kPayloadAt - 4;  // 212

// One packet as read: where its payload lies in the bytes given.
struct sPacket {
    uint16_t type;
    uint16_t sequence;  // 8 bits in the older format
    uint8_t category;
    bool old;  // the older format
    const uint8_t* payload;
    uint32_t payloadLength;
};

enum eParse : int { kParsed = 0, kTooShort = -1, kBadLength = -2, kBadCrc = -3 };

// Parses `length` bytes read from a ring of `ringVersion` (6 or 7). In the
// newer format the payload is the record's length, refused when it reaches
// past the bytes read; in the older one it runs to the CRC trailer, which
// must match.
eParse PacketParse(const uint8_t* bytes, uint32_t length, uint32_t ringVersion, sPacket* out);

// CRC-16/MODBUS: reflected 0xA001, initial 0xFFFF, no final inversion.
uint16_t Crc16Modbus(const uint8_t* bytes, size_t length);

// Writes a packet's headers into `out` (at least kPayloadAt bytes): the
// packet mark, the payload length, category, type, sequence, time and
// routing word; every other header byte zero.
void HeaderBuild(uint8_t* out, uint32_t payloadLength, uint8_t category, uint16_t type, uint16_t sequence,
                 uint64_t timeUs, uint32_t routing);

// Turns a received ping into its reply in place: type 128, category 2 (the
// low nibble kept), the time stamp now. Only for newer-format packets.
void PingReplyMake(uint8_t* bytes, uint32_t length, uint64_t nowUs);

// The motion sample (type 200) payload, decoded.
struct sMotionSample {
    uint8_t type;
    uint8_t size;
    uint64_t timeUs;
    float quat[4];      // a, b, c, d
    float predQuat[4];  // a, b, c, d
    float gravity[3];
    uint8_t leadTime;
    bool hasAccel;  // size 82 or more
    bool hasRates;  // size 94 or more
    uint8_t flags;
    uint64_t accelTime;
    float accel[3];
    float biasErrEst;
    float rotateRates[3];
};
inline constexpr uint32_t kSampleMinBytes = 55;  // through the lead time
inline constexpr uint32_t kSampleAccelBytes = 82;
inline constexpr uint32_t kSampleRatesBytes = 94;

// False when the payload is too short for the fixed fields. The blocks the
// size byte announces are read only as far as the payload holds them.
bool MotionSampleDecode(const uint8_t* payload, uint32_t length, sMotionSample* out);

// Whether `sequence` follows `previous` (mod 256 in the older format, mod
// 65536 in the newer).
inline bool SequenceInOrder(uint16_t previous, uint16_t sequence, bool old) {
    const uint16_t mask = old ? 0xFF : 0xFFFF;
    return static_cast<uint16_t>((previous + 1) & mask) == (sequence & mask);
}

// Samples come 100 to 500 times a second: an interval outside 2001..9999
// microseconds is a slip.
inline bool IntervalRegular(float us) { return us >= 2001.0f && us <= 9999.0f; }

using camera_bytes::get16;
using camera_bytes::get32;
using camera_bytes::get64;
using camera_bytes::put16;
using camera_bytes::put32;
using camera_bytes::put64;

}  // namespace radez
