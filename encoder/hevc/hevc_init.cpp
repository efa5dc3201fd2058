// The HEVC controller's encoding-parameter set-up, as far as the stream's
// parameter sets: the header records are copied from the payload, their
// two firmware-writes-the-headers flags must agree, the firmware writes the
// VPS, SPS and PPS units when asked, and the units go to the host's header
// buffer back to back.
#include <string.h>

#include "encoder/bitstream/hevc_headers.h"
#include "encoder/codec/codec_controllers.h"
#include "encoder/codec/init_payload.h"
#include "encoder/flow/orvo_commands.h"
#include "encoder/hevc/hevc_scaling.h"
#include "framework/environment/platform_environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace orvo_init;

namespace {
// The copies live in the framework heap (twelve clients' records do not fit
// the kernel heap).
uint8_t* copyRecord(uint8_t*& keep, const uint8_t* payload, uint32_t at, uint32_t bytes) {
    if (!keep) keep = static_cast<uint8_t*>(_ruzMalloc(bytes));
    if (keep) memcpy(keep, payload + at, bytes);
    return keep;
}
// True when [at, at + bytes) reaches the firmware's own RAM: the pipe
// would write the host's pictures over the heap and the task stacks.
bool inFirmwareRam(uint64_t at, uint64_t bytes) {
    const sRuzPlatformHooks& ram = CPlatformEnvironment::platform;
    if (!ram.ramBytes || !at) return false;
    return at < ram.ramPhys + ram.ramBytes && at + (bytes ? bytes : 1) > ram.ramPhys;
}

// The outputs and the transcoders' temporary buffers, which the pipe
// writes; ORVO ERROR and false for one in the firmware's RAM.
bool outputsInHostMemory(const sHevcProgram& p) {
    for (uint32_t i = 0; i < 5; ++i)
        if (inFirmwareRam(p.outputs[i], p.outputSizes[i])) {
            CLogger::Print("ORVO ERROR: output %u at 0x%x (%u bytes) is firmware memory\n", i, p.outputs[i],
                           p.outputSizes[i]);
            return false;
        }
    for (uint32_t i = 0; i < 2; ++i)
        if (inFirmwareRam(p.tempBuffers[i], p.tempSize)) {
            CLogger::Print("ORVO ERROR: temporary buffer %u at 0x%llx is firmware memory\n", i,
                           static_cast<unsigned long long>(p.tempBuffers[i]));
            return false;
        }
    return true;
}

// A picture the pipe can code: the SPS's sizes of whole minimum coding
// blocks, not 0, at most 2047 blocks of 16 each way (the 11-bit size fields) and at
// most 16384 lines (the slice row map: 256 rows of 32 lines, of 64 above
// 8192 lines).
bool hevcSizeCodeable(const uint8_t* vp, const uint8_t* sps) {
    const uint32_t W = orvoGet32(sps, hevc_sps::kWidth), H = orvoGet32(sps, hevc_sps::kHeight);
    const uint32_t log2 = orvoGet32(sps, hevc_sps::kLog2MinCb) + 3, minCb = log2 < 7 ? 1u << log2 : 0;
    const bool whole = minCb && W % minCb == 0 && H % minCb == 0;
    if (W && H && whole && (W + 15) / 16 <= 2047 && H <= 16384) return true;
    CLogger::Print("ORVO ERROR: HEVC picture %ux%u (coded %ux%u) cannot be coded\n", orvoGet32(vp, 0), orvoGet32(vp, 4),
                   W, H);
    return false;
}

// The pipe codes a picture's coding tree blocks in raster order and its
// registers hold no tile layout: a stream of a tiled PPS would decode
// wrong with every frame answered OK.
bool hevcTilesCodeable(const uint8_t* pps) {
    if (!pps[hevc_pps::kTiles]) return true;
    CLogger::Print("ORVO ERROR: HEVC tiles (%u x %u) cannot be coded: the pipe codes raster order only\n",
                   orvoGet32(pps, hevc_pps::kTileColumns) + 1, orvoGet32(pps, hevc_pps::kTileRows) + 1);
    return false;
}
}  // namespace

void CHEVCController::GenerateScalingListDataPPS() {
    if (mPps) HevcFillScalingListData(mPps + hevc_pps::kScalingData);
}

// Each initialisation starts a new sequence: the pictures of the one
// before (of another size, perhaps) are no references, and a P first
// picture is coded as an IDR. The picture buffers are made again.
void CHEVCController::StartNewSequence() {
    delete mDpb;
    delete mLrmeDpb;
    mDpb = mLrmeDpb = nullptr;
    memset(mPipe.codedPocCount, 0, sizeof mPipe.codedPocCount);
    mPrevFrameType = 13;
    mPrevCodingType = mPrevL0 = 0;
}

uint32_t CHEVCController::InitEncodingParameters(CORVOControllerHevcInitCmd* record) {
    Print(" + CHEVCController::InitEncodingParameters\n");
    StartNewSequence();
    const auto* vp = static_cast<const uint8_t*>(record->videoParams);
    if (!vp || record->payloadBytes < kHevcRps + kHevcRpsBytes) {
        CLogger::Print("NULL video context!!!\n");
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    if (orvoGet32(vp, kNumPps) > kMaxPpsQpOffsets) {
        CLogger::Print("ORVO ERROR: HEVC parameter set refused: numPps %d\n",
                       static_cast<int32_t>(orvoGet32(vp, kNumPps)));
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    mVerbose = orvoGet32(vp, kVerbose);
    mClientId = record->clientId;
    if (!copyRecord(mVps, vp, kHevcVps, kHevcVpsBytes) || !copyRecord(mSps, vp, kHevcSps, kHevcSpsBytes) ||
        !copyRecord(mPps, vp, kHevcPps, kHevcPpsBytes) || !copyRecord(mRps, vp, kHevcRps, kHevcRpsBytes))
        return NOTIFY_STATUS_FAILED;
    const bool spsByFirmware = mSps[kHevcSpsFwHeader] != 0, ppsByFirmware = mPps[kHevcPpsFwHeader] != 0;
    if (spsByFirmware != ppsByFirmware) return NOTIFY_STATUS_INIT_REFUSED;
    if (!hevcSizeCodeable(vp, mSps) || !hevcTilesCodeable(mPps)) return NOTIFY_STATUS_INIT_REFUSED;
    const uint32_t derived = HevcStreamValues(vp, mSps, mPps, mValues);
    if (derived != NOTIFY_STATUS_OK) return derived;
    SetUpPipe(vp, record);
    SetUpProgram(vp);
    if (!outputsInHostMemory(mProg)) return NOTIFY_STATUS_INIT_REFUSED;
    // Each temporary buffer takes half the output: a smaller one would be
    // written past its end.
    for (uint32_t i = 0; i < 5; ++i)
        if (mProg.outputSizes[i] && mProg.tempBuffers[0] && mProg.tempSize < mProg.outputSizes[i] / 2) {
            CLogger::Print("ORVO ERROR: temporary buffers of %u bytes hold less than half output %u (%u bytes)\n",
                           mProg.tempSize, i, mProg.outputSizes[i]);
            return NOTIFY_STATUS_INIT_REFUSED;
        }
    SetUpRateControl(vp);
    SetUpFrameType(vp);
    if (!SetUpReferences(vp) || !SetUpLrme(vp)) {
        CLogger::Print("ORVO ERROR: HEVC reference pictures cannot be set up\n");
        return NOTIFY_STATUS_INIT_REFUSED;
    }
    SetUpStaticAreas(vp);
    if (spsByFirmware) {
        uint32_t ids[kMaxPps] = {};
        const uint32_t count = orvoGet32(vp, kNumPps);
        for (uint32_t i = 0; i < kMaxPps; ++i) ids[i] = orvoGet32(vp, kPpsIds + 4 * i);
        // Only the second and later units carry scaling lists, all the same.
        if (count > 1) GenerateScalingListDataPPS();
        WriteBits* w = new WriteBits(true);
        if (!w) return NOTIFY_STATUS_FAILED;
        const bool written = HevcWriteParameterSets(w, mVps, mSps, mPps, mRps, ids, count);
        delete w;
        if (!written) return NOTIFY_STATUS_INIT_REFUSED;
    }
    const sOrvoHeaderPart parts[] = {
        {mVps + kHevcVpsHeaderData, orvoGet32(mVps, kHevcVpsHeaderLen), kHevcVpsHeaderCap},
        {mSps + kHevcSpsHeaderData, orvoGet32(mSps, kHevcSpsHeaderLen), kHevcSpsHeaderCap},
        {mPps + kHevcPpsHeaderData, orvoGet32(mPps, kHevcPpsHeaderLen), kHevcPpsHeaderCap},
    };
    const uint32_t status =
        OrvoCopyHeaders(orvoGet32(vp, kHeaderBufAddr), orvoGet32(vp, kHeaderBufSize), parts, 3, &mHeaderBits);
    Print(" - CHEVCController::InitEncodingParameters 0x%x\n", status);
    return status;
}
