// The lens drivers' per-command operations, their per-frame metadata and
// the AF assist, in their least form.
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/host_metadata.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kSectionInput = hostmeta::kSectionCapture, kSectionAf = 3;

// The byte offset of field `at` (of `bytes` bytes) of a section of the
// record, or 0 when the section is absent or the field lies outside it or
// outside the record. The offsets are the record's own: they are checked,
// not believed.
size_t FieldAt(const uint8_t* record, size_t size, uint32_t section, size_t at, size_t bytes) {
    if (!record || size < hostmeta::kFirstSection || at + bytes > hostmeta::DefaultSize(section, 0)) return 0;
    uint32_t offset;
    memcpy(&offset, record + hostmeta::kOffsetsAt + 4 * section, sizeof offset);
    if (offset < hostmeta::kFirstSection || offset + at + bytes > size) return 0;
    return offset + at;
}

template <typename T>
void Put(uint8_t* record, size_t size, uint32_t section, size_t at, T value) {
    if (const size_t p = FieldAt(record, size, section, at, sizeof value)) memcpy(record + p, &value, sizeof value);
}

void Copy(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes, uint32_t section, size_t at,
          size_t bytes) {
    const size_t d = FieldAt(to, toBytes, section, at, bytes), s = FieldAt(from, fromBytes, section, at, bytes);
    if (d && s) memcpy(to + d, from + s, bytes);
}

}  // namespace

// ---- the AF driver's host fields ----

namespace {

// The AF section's lens fields the AF driver writes, in the section's
// reserved words: the statistics' AF windows fill 2844-3099 and 3104-3359,
// the lens controller's lens byte is at 3392.
constexpr size_t kAfLensPositionAt = 3390, kAfCompletedRequestAt = 2724, kAfOpenLoopPositionAt = 2774,
                 kAfLensMovingAt = 2790;

}  // namespace

int CLensCtrlAfDrv::UpdateHostMetaData(uint8_t* host, size_t bytes, uint64_t frameEnd) {
    if (!host || !FieldAt(host, bytes, kSectionAf, kAfLensPositionAt, 2)) return 0;
    if (!mHaveMeta) {
        if (DbgLevel() >= kDbgLevelError)
            CLogger::Print("%s: %s: Current metadata setting not available.\n", Name(), "UpdateHostMetaData");
        return 0;
    }
    // A target set after the frame's exposure ended did not move it.
    const bool after = frameEnd && mTargetSetAt > frameEnd;
    const uint16_t stood = after ? mPositionBeforeTarget : mBlock.lensPosition;
    uint16_t position = stood, openLoop = stood;
    if (mLens && mLens->ApsGetModeType() == 2 && CLensService::instance) {
        openLoop = CLensService::instance->GetLogicalOLPosFromDAC(mChannel);
        if (mReportOpenLoop) position = openLoop;
    }
    Put(host, bytes, kSectionAf, kAfLensPositionAt, position);
    Put(host, bytes, kSectionAf, kAfOpenLoopPositionAt, openLoop);
    Put(host, bytes, kSectionAf, kAfLensMovingAt, static_cast<uint16_t>(after ? 0 : mBlock.lensMoving));
    Put(host, bytes, kSectionAf, kAfCompletedRequestAt, mCompletedRequestId);
    return 0;
}

int CLensCtrlAfDrv::CopyHostMetaData(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes) const {
    Copy(to, toBytes, from, fromBytes, kSectionAf, kAfLensPositionAt, 2);
    Copy(to, toBytes, from, fromBytes, kSectionAf, kAfCompletedRequestAt, 4);
    Copy(to, toBytes, from, fromBytes, kSectionAf, kAfOpenLoopPositionAt, 2);
    Copy(to, toBytes, from, fromBytes, kSectionAf, kAfLensMovingAt, 2);
    return 0;
}

// ---- the lens-control driver ----

// The APS mode's getters answer the loop's modes (requested, in use).
void CLensCtrlDrv::OpGet(uint32_t op, uint64_t* a, uint64_t* b) const {
    if (op >= kOps) return;
    if (op == 10 || op == 12 || op == 16) {
        // The stabiliser's mode, its measured position and boost mode.
        if (a) *a = op == 10 ? mOisMode : op == 16 ? mBoostMode : static_cast<uint32_t>(mOisMeasured[0]);
        if (b) *b = op == 12 ? static_cast<uint32_t>(mOisMeasured[1]) : 0;
        return;
    }
    if (a) *a = op == 23 ? mApsRequestedMode : op == 25 ? mApsMode : mOps[op][0];
    if (b) *b = op == 23 || op == 25 ? 0 : mOps[op][1];
}

int CLensCtrlDrv::ApsDistanceGet(int32_t* distance, int32_t* optical) const {
    if (!mFocus) return 1;
    if (distance) *distance = mApsObjectDistance;
    if (optical) *optical = mApsOpticalFocusPos;
    return 0;
}

int CLensCtrlDrv::UpdateInternalMetaData(sMetaData* meta) {
    if (!meta) return 1;
    if (mMoved) meta->lensPosition = static_cast<int16_t>(mLastMove);
    // A move asked since the previous frame applies to this one.
    meta->lensUpdate = mMoves != mMovesSeen ? 1 : 0;
    mMovesSeen = mMoves;
    return 0;
}

// A frame for which no motion sample came since the last is flagged 1.
int CLensCtrlDrv::UpdateHostMetaData(const sLCFrameInfo* frame, const CLCMotionDataRing* ring, uint8_t* host,
                                     size_t bytes) {
    if (!frame || !host) return 1;
    const uint32_t seen = ring ? ring->Count() : 0;
    uint32_t motionStatus = seen == mRingSeen ? 1 : 0;
    mRingSeen = seen;
    if (UpdateHostLensSections(frame, ring, host, bytes)) motionStatus = mMotionFrameStatus;
    Put(host, bytes, kSectionInput, kInTemperatureAt, static_cast<int16_t>(LensTemperature()));
    Put(host, bytes, kSectionInput, kInMotionStatusAt, motionStatus);
    Put(host, bytes, kSectionInput, kInOisStatusAt, uint32_t{mOisFrameStatus});
    Put(host, bytes, kSectionInput, kInZeroAt, uint32_t{0});
    Put(host, bytes, kSectionInput, kInShortStatusAt, mShortFrameStatus);
    Put(host, bytes, kSectionAf, kAfLensByteAt, uint8_t{0});
    return 0;
}

int CLensCtrlDrv::CopyHostMetaData(uint8_t* to, size_t toBytes, const uint8_t* from, size_t fromBytes) const {
    if (!to || !from) return 1;
    static constexpr struct {
        uint32_t section;
        size_t at, bytes;
    } kFields[] = {{kSectionInput, kInTemperatureAt, 2}, {kSectionInput, kInMotionStatusAt, 4},
                   {kSectionInput, kInOisStatusAt, 4},   {kSectionInput, kInZeroAt, 4},
                   {kSectionInput, kInShortStatusAt, 1}, {kSectionAf, kAfLensByteAt, 1}};
    for (const auto& f : kFields) Copy(to, toBytes, from, fromBytes, f.section, f.at, f.bytes);
    CopyHostLensSections(to, toBytes, from, fromBytes);
    return 0;
}
