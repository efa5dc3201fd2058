// The message word of endpoint 32 ("vorio_msg"): every request of the host
// and every reply of the firmware is one little-endian 64-bit word. This
// header fixes the word's fields, the request and reply types and the error
// codes; the builders of replies live with the endpoint (endpoint.h).
#pragma once
#include <stdint.h>

namespace vorio {

struct IoMessage {
    uint8_t endpoint;  // endpoint index 0..219
    uint8_t tag;       // host's request tag, echoed in every reply
    uint8_t type;      // request type, or reply type 101..105
    uint8_t subtype;   // request subtype or flags; error code or result subtype in replies
    uint32_t value;    // argument or result

    static IoMessage fromWord(uint64_t word) {
        return IoMessage{static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word >> 16),
                         static_cast<uint8_t>(word >> 24), static_cast<uint32_t>(word >> 32)};
    }
    uint64_t word() const {
        return uint64_t(endpoint) | (uint64_t(tag) << 8) | (uint64_t(type) << 16) | (uint64_t(subtype) << 24) |
               (uint64_t(value) << 32);
    }
};
static_assert(sizeof(IoMessage) == 8, "the message word is 8 bytes");

// Request types.
enum RequestType : uint8_t {
    kRequestHello = 1,
    kRequestVersion = 2,
    kRequestSetConfig = 3,
    kRequestConfigureChannel = 5,
    kRequestSubmitBuffer = 6,
    kRequestQueryProgress = 7,
    kRequestStop = 8,
    kRequestPause = 9,
    kRequestResume = 10,
    kRequestResetStatistics = 15,
    kRequestSnapshotStatistics = 16,
};

// Reply types.
enum ReplyType : uint8_t {
    kReplyAcknowledge = 101,
    kReplyError = 102,
    kReplyResult = 103,
    kReplyBufferReport = 104,
    kReplyProgress = 105,
};

// Error codes carried in byte 3 of reply 102.
enum ErrorCode : uint8_t {
    kErrorBadEndpoint = 1,    // produced by no request
    kErrorUnsupported = 2,    // request type not supported by this endpoint
    kErrorInvalid = 3,        // invalid argument, unknown or repeated item
    kErrorTagZero = 4,        // buffer submitted with tag 0
    kErrorBadState = 5,       // not allowed in this state; value = state
    kErrorReserved6 = 6,      // produced by no request
    kErrorReserved7 = 7,      // produced by no request
    kErrorNoBuffer = 8,       // no free buffer record, or after an overflow
    kErrorNoSegmentList = 9,  // the segment list is not set up
};
constexpr uint8_t kFirstErrorCode = 1;
constexpr uint8_t kLastErrorCode = 9;

// Reply 104: byte 3 of a completed buffer's report.
constexpr uint8_t kBufferReportCompleted = 0x80;

// The version answered by request 2, subtype 0.
constexpr uint32_t kFirmwareVersion = 9;

// Endpoint 32 of the kernel's table carries all of it.
constexpr uint32_t kMessageEndpoint = 32;

}  // namespace vorio
