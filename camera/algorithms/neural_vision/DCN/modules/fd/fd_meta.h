// The face detector's share of a frame's host metadata: the view of the
// sections it writes (each taken only when it lies wholly inside the
// buffer the host gave, at a word-aligned offset), the face section's
// preparation and write, and the check values of section 47.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/algorithms/neural_vision/DCN/modules/fd/fd_records.h"

class CBuffer;

namespace fdmeta {

inline constexpr uint32_t kSectionFrame = 0, kSectionExposure = 2, kSectionProjector = 28, kSectionFd = 35,
                          kSectionFdDebug = 38, kSectionAttn = 40, kSectionAttnAux = 41, kSectionDepth = 44,
                          kSectionCrc = 47;
inline constexpr uint32_t kFrameBytes = 780, kExposureBytes = 5208, kProjectorBytes = 116, kFdBytes = 10032,
                          kFdDebugBytes = 148024, kAttnBytes = 1788, kAttnAuxBytes = 2, kDepthBytes = 450,
                          kCrcBytes = 256;
inline constexpr uint32_t kHostFrameAt = 12, kHostTableAt = 20, kHostSections = 64;
inline constexpr uint32_t kHostHeaderBytes = kHostTableAt + 4 * kHostSections;
// Frame metadata (sMetaData) fields, by byte offset.
inline constexpr uint32_t kMetaTimeStampAt = 8, kMetaBracketAt = 332, kMetaLogByteAt = 335, kMetaStrobeAt = 1564,
                          kMetaLogWordAt = 1576, kMetaFlowTypeAt = 1580, kMetaPdeValidAt = 9340,
                          kMetaProjectorAt = 11668, kMetaBytes = 11672;
// Face section fields.
inline constexpr uint32_t kFdHeaderAt = 0, kFdPassedAt = 4, kFdFacesAt = 8, kFdFaceBytes = 44, kFdDetailsAt = 712,
                          kFdDetailBytes = 516, kFdConfigVersionAt = 8968, kFdModuleVersionAt = 8988,
                          kFdResultsTailAt = 9008, kFdResultsTailFrom = 1368, kFdResultsTailBytes = 116,
                          kFdCheckpointAt = 9028, kFdRecordedTimeAt = 9252, kFdFaceCountAt = 9260,
                          kFdFrameFlagsAt = 9264, kFdSystemTimeAt = 9272, kFdPathIdAt = 9280, kFdFovAt = 9288,
                          kFdDetectStartAt = 9300, kFdDetectDoneAt = 9308, kFdNetTimeAt = 9316, kFdClearedBytes = 9008;
// Two words another writer fills; the per-frame line shows (u64 at 9332 x
// u32 at 9324) / 55296.
inline constexpr uint32_t kFdMmsWordAt = 9324, kFdMmsValueAt = 9332;
inline constexpr uint32_t kFdHeaderWord = 16, kFdHeaderPresent = 1u << 16, kFdHeaderCopy = 1u << 17;
inline constexpr uint32_t kReplayAt = 648, kReplayRecorded = 2, kDetectRequestAt = 5204, kDepthValidAt = 448,
                          kFpdPassAt = 76;

// One frame's metadata as the detector reads and writes it; null where a
// buffer, a section or its room is missing.
struct FdMetaView {
    CBuffer* frameMetaBuffer = nullptr;
    CBuffer* hostMetaBuffer = nullptr;
    uint8_t* meta = nullptr;  // sMetaData, at least kMetaBytes
    uint8_t* host = nullptr;  // sCIspMetaDataShared, at least its header
    uint8_t* frame = nullptr;
    uint8_t* exposure = nullptr;
    uint8_t* projector = nullptr;
    uint8_t* fd = nullptr;
    uint8_t* fdDebug = nullptr;
    uint8_t* attn = nullptr;
    uint8_t* attnAux = nullptr;
    uint8_t* depth = nullptr;
    uint8_t* crc = nullptr;
};

// Over plain memory (the tests) or the buffers' first planes.
FdMetaView ViewOf(uint8_t* meta, uint64_t metaBytes, uint8_t* host, uint64_t hostBytes);
FdMetaView ViewOf(CBuffer* frameMeta, CBuffer* hostMeta);

uint32_t U32(const uint8_t* p, uint32_t at);
uint64_t U64(const uint8_t* p, uint32_t at);
void Put32(uint8_t* p, uint32_t at, uint32_t v);
void Put64(uint8_t* p, uint32_t at, uint64_t v);

// The face and debug sections at the start of a frame: a recorded result
// (replay mode 2) keeps its fields but loses its present bit.
void Prepare(const FdMetaView& v);
// Node `section` of the check-value section: CRC16Truncated over the first
// min(size, 512) bytes and that count.
void UpdateCrcNode(const FdMetaView& v, uint8_t* section, uint32_t index, uint32_t size);
// One frame's result into the face section, then the check values of
// sections 28, 0 and 35.
void fdMetaWrite(const FdMetaView& v, const sCIspFwDetectorFDResults& results, uint64_t frameFlags);
// One face's box, score and pose: printed with mode 1, logged with mode 0,
// nothing with any other mode (callers pass their debug level).
void LogFDResult(const sCIspFwDetectorFace& face, uint32_t mode);

}  // namespace fdmeta
