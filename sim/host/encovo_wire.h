// The video-encoder driver's wire as the host knows it: the command header
// and the payload words it fills, the notification record and its three
// lengths, the status words, the coded-data header words it reads back and
// the 'MISC' block. The host model keeps this table of its own (never the
// firmware's declarations), so that one side's mistake shows against the
// other. Byte offsets count from the command's (or record's) first byte.
#pragma once
#include <cstdint>

namespace sim::encwire {

// Command ids and the notification answering each.
enum : uint16_t {
    kConfig = 1,
    kStart = 2,
    kReset = 3,
    kAvcInit = 4,
    kHevcInit = 5,
    kAvcEncode = 6,
    kHevcEncode = 7,
    kFlush = 8,
    kStop = 9,
    kComplete = 10,
    kPowerdown = 11,
};
enum : uint16_t {
    kFrameDoneTimeout = 0xE00,
    kConfigDone = 0xE01,
    kStartDone = 0xE02,
    kResetDone = 0xE03,
    kInitDone = 0xE04,
    kEncodeDone = 0xE05,
    kFlushDone = 0xE06,
    kStopDone = 0xE07,
    kCompleteDone = 0xE08,
    kSliceDone = 0xE09,
};

// Command header.
inline constexpr uint32_t kId = 4, kStatus = 6, kClient = 8, kCodec = 12, kPlane = 16, kPayload = 24;
inline constexpr uint32_t kCmdHeaderBytes = 24;
inline constexpr uint32_t kLargestCommand = 0x20000;

// CONFIG payload bytes.
inline constexpr uint32_t kCfgFastSim = 24, kCfgUseMcpu = 25, kCfgOverlap = 26, kCfgLrmeOverlap = 27;
inline constexpr uint32_t kConfigLeast = 42;
// FLUSH and COMPLETE.
inline constexpr uint32_t kFlushLeast = 25, kCompleteFrame = 24, kCompleteQueue = 28, kCompleteLeast = 32;

// The init payload: video parameters, the codec's records, client
// parameters (priority, operation mode).
inline constexpr uint32_t kAvcClientParams = 15088, kHevcClientParams = 128364;
inline constexpr uint32_t kAvcInitLeast = kAvcClientParams + 8, kHevcInitLeast = kHevcClientParams + 8;
// Payload offsets (from the payload's first byte) the host fills itself.
inline constexpr uint32_t kHeaderBufAddr = 11120, kHeaderBufSize = 11124;

// Encode commands.
inline constexpr uint32_t kAvcCodedHdr = 4720, kAvcFrame = 4800, kAvcType = 4804, kAvcEncodeLeast = 5512;
// The frame information (at kHevcFrame or kAvcFrame): the time stamp and
// its scale.
inline constexpr uint32_t kFrameInfoStamp = 8, kFrameInfoScale = 24;
inline constexpr uint32_t kHevcSlice = 24, kSliceRowsPerSlice = 1356;
inline constexpr uint32_t kHevcLookAhead = 22672, kHevcCodedHdr = 23120, kHevcFrame = 23200, kHevcType = 23204;
inline constexpr uint32_t kHevcEncodeLeast = 24728;
// The HEVC frame's rate-control update data and its data-rate limit A.
inline constexpr uint32_t kHevcRcUpdate = 20868, kRcLimitASize = 4, kRcLimitADuration = 12;
// The HEVC frame's RPS block: its short-term record's set index.
inline constexpr uint32_t kHevcRpsBlock = 23908, kRpsShortTermIdx = 4;

// The coded-data header of a frame.
inline constexpr uint32_t kCodedHdrBytes = 137464, kHdrFrame = 72, kHdrMarker = 76;
inline constexpr uint32_t kMarkerDropped = 4;
inline constexpr uint32_t kHdrTemporalId = 137452, kHdrNalType = 137456, kHdrPoc = 137460;
// The slice records: from byte 184, 536 bytes each, the slice's size first.
inline constexpr uint32_t kSliceRecords = 184, kSliceRecordBytes = 536;
// Frame types.
inline constexpr uint32_t kTypeI = 0, kTypeP = 1, kTypeB = 2, kTypeIdr = 3, kTypeNonRefB = 11, kTypeByFirmware = 5;
// The encoder's pipe kick: bit 0 starts, bit 1 names the pipe context.
inline constexpr uint64_t kPipeKick = 0x111011C, kContextWord = 0x1110120;

// Notifications: 24 slots of 256 bytes in the 'MISC' block, which the
// firmware asks in whole 16 KiB pages.
inline constexpr uint32_t kMiscTag = 0x4D495343u;
inline constexpr uint32_t kMiscBlockBytes = 16384;
inline constexpr uint32_t kSlots = 24, kSlotBytes = 256;
inline constexpr uint32_t kNoteId = 4, kNoteClient = 8, kNotePlane = 16, kNoteStatus = 24;
inline constexpr uint32_t kNoteBytes = 28;
inline constexpr uint32_t kSliceNoteBytes = 32, kSliceNumber = 28;
inline constexpr uint32_t kCompleteNoteBytes = 36, kNoteFrame = 24, kNoteQueue = 28, kCompleteNoteStatus = 32;

// Status words.
inline constexpr uint32_t kOk = 0xEE0000, kFailed = 0xEE0001, kNotRegistered = 0xEE0002, kHeaderTooSmall = 0xEE0003,
                          kOverflow = 0xEE0004, kInitRefused = 0xEE0005, kTranscodeError = 0xEE0007;

// The encoder's shutdown word in mailbox register 0.
inline constexpr uint32_t kShutdownWord = 0x08042006;

}  // namespace sim::encwire
