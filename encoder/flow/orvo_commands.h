// The encoder driver's wire: commands on "IO" and notifications on
// "IO_T2H". Every offset is a byte position from the start of the command
// (or the notification slot); all fields are little-endian.
#pragma once
#include <stdint.h>
#include <string.h>

enum eCOrvoCmdID : uint16_t {
    CORVO_CMD_NULL = 0,
    CORVO_CMD_CONFIG = 1,
    CORVO_CMD_START = 2,
    CORVO_CMD_RESET = 3,
    CORVO_CMD_AVC_INIT = 4,
    CORVO_CMD_HEVC_INIT = 5,
    CORVO_CMD_AVC_ENCODE = 6,
    CORVO_CMD_HEVC_ENCODE = 7,
    CORVO_CMD_ORVO_FLUSH = 8,
    CORVO_CMD_STOP = 9,
    CORVO_CMD_COMPLETE = 10,
    CORVO_CMD_POWERDOWN = 11,
    CORVO_CMD_CH_FRAMEDONE_TIMEOUT = 0xE00,
    CORVO_CMD_CONFIG_DONE = 0xE01,
    CORVO_CMD_START_DONE = 0xE02,
    CORVO_CMD_RESET_DONE = 0xE03,
    CORVO_CMD_INIT_DONE = 0xE04,
    CORVO_CMD_ENCODE_DONE = 0xE05,
    CORVO_CMD_FLUSH_DONE = 0xE06,
    CORVO_CMD_STOP_DONE = 0xE07,
    CORVO_CMD_COMPLETE_DONE = 0xE08,
    CORVO_CMD_SLICE_DONE = 0xE09,
};

// Status words the host sees.
inline constexpr uint32_t NOTIFY_STATUS_OK = 0xEE0000u;
inline constexpr uint32_t NOTIFY_STATUS_FAILED = 0xEE0001u;
inline constexpr uint32_t NOTIFY_STATUS_NOT_REGISTERED = 0xEE0002u;
inline constexpr uint32_t NOTIFY_STATUS_HEADER_BUFFER_SMALL = 0xEE0003u;
inline constexpr uint32_t NOTIFY_STATUS_OVERFLOW = 0xEE0004u;
inline constexpr uint32_t NOTIFY_STATUS_INIT_REFUSED = 0xEE0005u;

// The acknowledgement's cmdStatus for a command that was refused outright
// (an unknown id, or shorter than its layout).
inline constexpr uint16_t kOrvoCmdStatusRefused = 1;

enum eOrvoCodec : uint32_t { kOrvoCodecAvc = 0, kOrvoCodecHevc = 1 };

namespace orvo_cmd {
// Header of every command.
inline constexpr uint32_t kCmdId = 4, kCmdStatus = 6, kClientId = 8, kCodecType = 12, kPlaneNumber = 16;
inline constexpr uint32_t kHeaderBytes = 24;
// CONFIG.
inline constexpr uint32_t kFastSim = 24, kUseMcpu = 25, kPipeXcodeOverlap = 26, kLrmeOverlap = 27,
                          kClockGatingBase = 28, kIoCadenceUs = 32, kT2hCadenceUs = 36, kOption1 = 40, kOption2 = 41;
inline constexpr uint32_t kConfigBytes = 42;
// INIT: the payload follows the header; client parameters by codec.
inline constexpr uint32_t kPayload = 24;
inline constexpr uint32_t kWidth = 24, kHeight = 28, kLowResPipeSync = 11169, kSliceDoneSwitch = 11360,
                          kXcPipeSync = 11392, kIdrPeriod = 11404, kRcFlag = 11428, kUseCavlcBits = 11441;
inline constexpr uint32_t kAvcClientParams = 15088, kHevcClientParams = 128364;
inline constexpr uint32_t kAvcInitBytes = kAvcClientParams + 8, kHevcInitBytes = kHevcClientParams + 8;
// ENCODE: the command is 24728 bytes; H.264 keeps its first 5512.
inline constexpr uint32_t kEncodeBytes = 24728, kAvcEncodeBytes = 5512;
inline constexpr uint32_t kAvcRcUpdate = 2468, kAvcCodedHdr = 4720, kAvcFrameNumber = 4800, kAvcFrameType = 4804;
inline constexpr uint32_t kHevcRcUpdate = 20868, kHevcLookAheadPass = 22672, kHevcCodedHdr = 23120,
                          kHevcFrameNumber = 23200, kHevcFrameType = 23204;
// The HEVC copy keeps bytes 0..2427 and 20864..24727.
inline constexpr uint32_t kHevcKeepHead = 2428, kHevcKeepTail = 20864;
// FLUSH, COMPLETE.
inline constexpr uint32_t kFlushMode = 24, kFlushBytes = 25;
inline constexpr uint32_t kCompleteFrame = 24, kCompleteQueue = 28, kCompleteBytes = 32;
}  // namespace orvo_cmd

namespace orvo_notify {
inline constexpr uint32_t kSlotBytes = 256, kSlots = 24;
inline constexpr uint32_t kId = 4, kClientId = 8, kPlaneNumber = 16, kStatus = 24, kSliceNumber = 28;
inline constexpr uint32_t kCompleteFrame = 24, kCompleteQueue = 28, kCompleteStatus = 32;
inline constexpr uint32_t kPlainBytes = 28, kSliceBytes = 32, kCompleteBytes = 36;
// The 6144 bytes of slots asked as one whole 16 KiB page: the framework
// wires host blocks page by page, so a smaller block would leave the rest
// of its page, host memory the firmware was never given, mapped.
inline constexpr uint32_t kBlockBytes = 16384;
static_assert(kSlots * kSlotBytes <= kBlockBytes);
}  // namespace orvo_notify

// The frame information and the rate-control update data of an encode
// command (offsets within each record).
namespace orvo_picmgmt {
inline constexpr uint32_t kFiFrameNumber = 0, kFiFrameType = 4, kFiTimeStamp = 8, kFiTimeScale = 24, kFiPoc = 28,
                          kFiNumRects = 680, kFiHierarchicalMode = 684, kFiBytes = 688;
inline constexpr uint32_t kRcBitRate = 0, kRcFrameTypeRequest = 72, kRcMarkNonRefP = 76, kRcHoldQp = 1784,
                          kRcResetRc = 1785, kRcLookAheadPass = 1804, kRcRampBitRate = 1809, kRcBytes = 1824;
}  // namespace orvo_picmgmt

// Frame types in the encode commands.
inline constexpr uint32_t kOrvoFrameP = 1, kOrvoFrameB = 2, kOrvoFrameDecide = 5, kOrvoFrameNonRefB = 11;
inline bool OrvoIsBFrame(uint32_t type) { return type == kOrvoFrameB || type == kOrvoFrameNonRefB; }

inline uint32_t orvoGet32(const void* base, uint32_t offset) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(base) + offset, 4);
    return v;
}
inline uint16_t orvoGet16(const void* base, uint32_t offset) {
    uint16_t v;
    memcpy(&v, static_cast<const uint8_t*>(base) + offset, 2);
    return v;
}
inline uint8_t orvoGet8(const void* base, uint32_t offset) { return static_cast<const uint8_t*>(base)[offset]; }
inline void orvoPut32(void* base, uint32_t offset, uint32_t v) { memcpy(static_cast<uint8_t*>(base) + offset, &v, 4); }
inline void orvoPut16(void* base, uint32_t offset, uint16_t v) { memcpy(static_cast<uint8_t*>(base) + offset, &v, 2); }

// The least length a command of this id must have; 0 for ids that name
// no command.
uint32_t OrvoCommandMinBytes(uint32_t id);
// The name of a command or notification id; null for other ids.
const char* GetString_eCOrvoCmdID(uint32_t id);
