// The structured-light calibration refit: after a run that captured for
// it, the matched points, a copy of the calibration and the parameter
// block go to the host's procedure on the back channel; its answer comes
// back on the filter's task through the refit semaphore.
#include <math.h>
#include <string.h>

#include "camera/foundation/backchannel/rpc_client.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/rpc_runs.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "camera/frame/roi/roi_service.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/cache.h"
#include "ziv/timer.h"

namespace {

constexpr uint32_t kProcedure = 13, kBlockVersion = 4, kCalBytes = 13128, kBlockBytes = 696;
constexpr uint32_t kPointsBytes = 64064, kPointHeader = 64, kMaxPoints = 8000, kPointWma = 5;
constexpr uint32_t kSlotAt = 4, kConfigAt = 8, kConfigBytes = 40, kKindAt = 68, kStepAt = 72, kShiftAt = 76;
constexpr uint32_t kControllerStatusAt = 480, kFaceValidAt = 48, kFaceAt = 52;
constexpr uint32_t kPropFaceAge = 0x4010, kTestFace = 0xDEAD, kFaceScoreAt = 52, kColourFaceWidth = 400;
constexpr uint32_t kPropGmcOptions = 0x400F, kPropFrontOptions = 0x4016;
constexpr int32_t kStatusNotPossible = -102;
// The run's side outputs (pools 0 and 1, write channels 8 and 9), the
// point list (pool 2, channel 5), the third side output (channel 10) and
// the tiled intermediate (channel 3); a list this short sends the side
// outputs with the refit.
constexpr uint32_t kSideBytes = 797696, kSideStride = 1216, kThirdBytes = 236544, kThirdStride = 448,
                   kTiledBytes = 797696, kTiledStride = 896, kSideWma[2] = {8, 9}, kThirdWma = 10, kTiledWma = 3,
                   kPointsPool = 2, kFewPoints = 701;

uint32_t Prop(const CPDEProc* p, uint32_t id) {
    uint32_t v = 0;
    return p && p->PropertyRead(id, &v) == 0 ? v : 0;
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

uint64_t NowUs() { return ZIV_timebase_get_time(ZIV_DEV_TIMEBASE); }

// On the back channel's task: only the status is kept and the filter's
// task woken. The request names its run by token: an answer after the
// filter is gone touches nothing.
void RpcDone(const CRPCClient::_sRPCUserRequestCmd* r, eCIspCmdBackChannelGenericRemoteProcedureExeStatus status) {
    if (!r) return;
    const rpc_runs::cHeld held;
    if (auto* f = static_cast<CPDEFrames*>(rpc_runs::Take(static_cast<uint32_t>(r->reserved2), held)))
        f->ZuririGMCAnswered(status);
}

}  // namespace

void CPDEFrames::ZuririGMCNotice() {
    // The infrared exposure is told the refit ended (an empty notice).
    const unsigned long out = OutputIndexGet(kZuririChannel, 0, kOutAeir);
    const uint32_t type = 1;
    ruzMsg msg;
    if (OutputPipe(out) && msg.SetData(0, sizeof type, &type) && Deliver(out, &msg, 0) != 0)
        CLogger::Print("[%s] PDE2AEIR full: refit notice dropped\n", Name());
}

bool CPDEFrames::GmcPossible() const {
    return (mRegsType == 0 || mRegsType == 2 || mRegsType == 3 || mRegsType == 9) && !mGmcInFlight;
}

bool CPDEFrames::GmcBuffersMade() {
    if (!mGmcShared) mGmcShared = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kCalBytes + kBlockBytes, 64));
    if (!mPoints) mPoints = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kPointsBytes, 64));
    for (uint32_t i = 0; i < 3; ++i)
        if (!mGmcSide[i])
            mGmcSide[i] = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(i < 2 ? kSideBytes : kThirdBytes, 128));
    if (!mGmcTiled) mGmcTiled = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kTiledBytes, 128));
    return mGmcShared && mPoints && mGmcSide[0] && mGmcSide[1] && mGmcSide[2] && mGmcTiled;
}

// The run's side outputs and point list go where the pools put them; a
// run the refit wants also fills the filter's own for what the pools did
// not give, the third side output and (outside a scan) the intermediate.
// A channel that does not take its buffer is left off, with a line.
void CPDEFrames::GmcCapture() {
    sUseCase& u = mUc[kZuririUC];
    const uint32_t g = mGmc.State();
    const bool capture = (g == zuriri::kGmcWanted || g == zuriri::kGmcScan) && GmcPossible() && GmcBuffersMade();
    auto pool = [&](uint32_t wma, CBuffer* b, uint32_t offset) {
        if (b && b->BlockAddress(0) &&
            !mDrv->SetWMAChannelBuffer(wma, b->BlockAddress(0), b->BlockStride(0), b->BlockSize(0), offset))
            CLogger::Print("[%s] write channel %u: the pool's buffer does not fit, left off\n", Name(), wma);
    };
    auto own = [&](uint32_t wma, void* at, uint32_t stride, uint32_t bytes, uint32_t offset) {
        if (!mDrv->SetWMAChannelBuffer(wma, at, stride, bytes, offset))
            CLogger::Print("[%s] write channel %u: the refit's buffer does not fit, left off\n", Name(), wma);
    };
    for (uint32_t i = 0; i < 2; ++i) {
        mGmcSideOwn[i] = capture && !u.out[i];
        if (mGmcSideOwn[i]) own(kSideWma[i], mGmcSide[i], kSideStride, kSideBytes, 0);
        else pool(kSideWma[i], u.out[i], 0);
    }
    CBuffer* list = u.out[kPointsPool];
    mGmcPointsOwn = capture && !list;
    if (mGmcPointsOwn) own(kPointWma, mPoints, 0, kPointsBytes, kPointHeader);
    else pool(kPointWma, list, kPointHeader);
    if (!capture) return;
    own(kThirdWma, mGmcSide[2], kThirdStride, kThirdBytes, 0);
    if (!mGmc.Scanning() && !mDrv->SetWMAChannelBufferTiled(kTiledWma, mGmcTiled, kTiledStride, kTiledBytes, 0))
        CLogger::Print("[%s] write channel %u: the refit's buffer does not fit, left off\n", Name(), kTiledWma);
    CLogger::Print("GMC Frame Processing Start! SM: %d G: %d\n", static_cast<int>(mSubMode), static_cast<int>(g));
}

void CPDEFrames::ZuririGMCRun(float temperature) {
    CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    const bool possible = GmcPossible() && GmcBuffersMade();
    CRPCClient* rpc = CRPCClient::instance;
    if (!possible || !rpc || !z || !z->Calibration()) {
        if (!mGmc.Scanning()) mGmc.SetState(zuriri::kGmcWanted);
        (void)kStatusNotPossible;  // the result state stays as it was
        ZuririGMCNotice();
        return;
    }
    if (!mGmc.Scanning()) mGmc.SetTemperature(temperature);
    uint8_t* block = mGmcShared + kCalBytes;
    memset(block, 0, kBlockBytes);
    memcpy(block, &kBlockVersion, 4);
    const uint32_t slot = z->LastSlot(), kind = 0, step = mGmc.ScanStep();
    memcpy(block + kSlotAt, &slot, 4);
    if (!mGmc.Scanning()) mFace = ZuririGetLastFace();
    block[kFaceValidAt] = mFace.valid;
    const uint32_t face[4] = {mFace.x, mFace.y, mFace.width, mFace.height};
    memcpy(block + kFaceAt, face, sizeof face);
    PCEDepthConfig config{};
    mDrv->FillDepthConfig(config);
    memcpy(block + kConfigAt, &config, sizeof config < kConfigBytes ? sizeof config : kConfigBytes);
    memcpy(block + kKindAt, &kind, 4);
    memcpy(block + kStepAt, &step, 4);
    memcpy(block + kShiftAt, mDrv->GetShiftParams(), 28);
    {
        CScopedLock lock(mOwner->CalibrationLock());
        memcpy(mGmcShared, z->Calibration(), kCalBytes);
    }
    // The point list where the engine wrote it, into the filter's list.
    uint32_t points = mDrv->GetWMADataCounter(kPointWma) / 8;
    if (points > kMaxPoints) points = kMaxPoints;
    sUseCase& u = mUc[kZuririUC];
    CBuffer* list = u.out[kPointsPool];
    if (!mGmcPointsOwn) {
        const uint32_t held = list && list->BlockAddress(0) && list->BlockSize(0) > kPointHeader
                                  ? (list->BlockSize(0) - kPointHeader) / 8
                                  : 0;
        if (points > held) points = held;
        if (points)
            memcpy(mPoints + kPointHeader, static_cast<uint8_t*>(list->BlockAddress(0)) + kPointHeader, points * 8);
    }
    memset(mPoints, 0, kPointHeader);
    memcpy(mPoints, &points, 2);
    // A short list goes with the side outputs, in the filter's buffers.
    const bool sides = points < kFewPoints;
    if (sides)
        for (uint32_t i = 0; i < 2; ++i) {
            CBuffer* b = u.out[i];
            if (mGmcSideOwn[i] || !b || !b->BlockAddress(0)) continue;
            memcpy(mGmcSide[i], b->BlockAddress(0), b->BlockSize(0) < kSideBytes ? b->BlockSize(0) : kSideBytes);
        }
    ZIV_cache_clean(mGmcShared, kCalBytes + kBlockBytes);
    ZIV_cache_clean(mPoints, kPointHeader + points * 8);
    if (sides) {
        ZIV_cache_clean(mGmcSide[0], kSideBytes);
        ZIV_cache_clean(mGmcSide[1], kSideBytes);
        ZIV_cache_clean(mGmcSide[2], kThirdBytes);
    }
    CRPCClient::_sRPCUserRequestCmd r{};
    r.async = 1;
    r.procedure = kProcedure;
    const uint64_t keepCalibration = (Prop(mOwner, kPropGmcOptions) >> 1) & 1;
    r.descriptors[0] = {Address(mPoints), uint64_t{kPointHeader + points * 8} | uint64_t{1} << 32};
    r.descriptors[1] = {Address(mGmcShared), uint64_t{kCalBytes} | keepCalibration << 32};
    r.descriptors[2] = {Address(block), uint64_t{kBlockBytes} | uint64_t{1} << 32};
    r.count = 3;
    if (sides) {
        r.descriptors[3] = {Address(mGmcSide[0]), uint64_t{kSideBytes} | uint64_t{1} << 32};
        r.descriptors[4] = {Address(mGmcSide[1]), uint64_t{kSideBytes} | uint64_t{1} << 32};
        r.descriptors[5] = {Address(mGmcSide[2]), uint64_t{kThirdBytes} | uint64_t{1} << 32};
        r.count = 6;
    }
    r.callback = &RpcDone;
    const uint32_t token = rpc_runs::Enter(this);
    r.reserved2 = token;
    if (!token || rpc->SendUserRequest(&r) != 0) {
        rpc_runs::Forget(this);
        if (!mGmc.Scanning()) mGmc.SetState(zuriri::kGmcWanted);
        ZuririGMCNotice();
        return;
    }
    mGmcInFlight = true;
    mGmcSentAt = NowUs();
    ++mGmcSent;
    if (!mGmc.Scanning()) mGmc.SetState(zuriri::kGmcInFlight);
    CLogger::Print("GMC RPC v%d Sent! Face=%d(V:%d,C:%d, x:%d, y:%d, w:%d, h:%d) Temp=%f (%d uSec), T:%d\n",
                   static_cast<int>(kBlockVersion), mFace.valid ? 1 : 0, mFace.valid,
                   static_cast<int>(mFace.confidence), static_cast<int>(mFace.x), static_cast<int>(mFace.y),
                   static_cast<int>(mFace.width), static_cast<int>(mFace.height), static_cast<double>(temperature), 0,
                   static_cast<int>(points));
}

void CPDEFrames::ZuririGMCAnswered(uint32_t status) {
    mGmcRpcStatus = status;
    ruzPooledSemaphoreSignal(mGmcSem);
}

void CPDEFrames::ZuririGMCProcessResults() {
    if (!mGmcInFlight) return;
    mGmcInFlight = false;
    const uint8_t* block = mGmcShared + kCalBytes;
    ZIV_dcache_invalidate(mGmcShared, kCalBytes + kBlockBytes);
    double controller = 0;
    memcpy(&controller, block + kControllerStatusAt, 8);
    const bool ok = mGmcRpcStatus == 0;
    CLogger::Print("Got GMC Results: RPCStatus=%d controllerStatus=%f (%d uSec)! T:%d UC:%u\n",
                   static_cast<int>(mGmcRpcStatus), controller, static_cast<int>(NowUs() - mGmcSentAt), 0, 0u);
    const uint32_t options = Prop(mOwner, kPropGmcOptions);
    // A failed fit around a face turns the active calibration's rotation
    // one scan step.
    CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    uint8_t* calibration = mFace.valid && z ? z->WritableCalibration() : nullptr;
    if (mGmc.Result(ok, controller, false, mFace.valid != 0, calibration, options, Prop(mOwner, kPropFrontOptions)))
        ForceReprogram();
    // A refit the host made becomes the active calibration, unless the
    // options keep the loaded one.
    if (ok && controller == 0 && !(options & 2) && z) {
        CScopedLock lock(mOwner->CalibrationLock());
        z->SetCalibCopy(mGmcShared);
    }
    ZuririGMCNotice();
}

// Property 0x4010 at 0xDEAD gives the fixed test face. Otherwise the
// newest face list of the region-of-interest service: the colour camera's
// (channel 2, kind 1) for a frame with the colour value, else the frame's
// own (kind 2); a list older than the property's microseconds before the
// frame is empty. The first face, its normalised box turned into pixels
// of the infrared frame (clamped to it), with its score; a colour face
// narrower than 400 pixels does not count.
zuriri::sFace CPDEFrames::ZuririGetLastFace() const {
    const uint32_t age = Prop(mOwner, kPropFaceAge);
    if (age == kTestFace) return {1, 424, 528, 256, 256, 400, 0};
    const sUseCase& u = mUc[kZuririUC];
    CBuffer* mb = u.in[1];
    if (!CROIService::instance || !mb || !mb->BlockAddress(0) || mb->BlockSize(0) < sizeof(sMetaData)) return {};
    const auto* m = static_cast<const sMetaData*>(mb->BlockAddress(0));
    const bool colour = m->colourValue != 0;
    const uint32_t kind = colour ? 1 : 2, channel = colour ? 2 : static_cast<uint32_t>(u.ch);
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    _sROIInfoNode& node = mFaceNode;
    if (CROIService::instance->GetIndexByTs(kind, 0, lo, hi, extrapolate, channel) != 0 ||
        CROIService::instance->GetByIndex(kind, lo, &node, channel, false) != 0)
        return {};
    uint64_t stamp;
    uint32_t faces;
    memcpy(&stamp, node.bytes + _sROIInfoNode::kTimestampAt, 8);
    memcpy(&faces, node.bytes + _sROIInfoNode::kList1CountAt, 4);
    if (!faces || stamp > m->timeStamp || m->timeStamp - stamp > age) return {};
    float box[4], score;
    memcpy(box, node.bytes + _sROIInfoNode::kList1At, sizeof box);
    memcpy(&score, node.bytes + _sROIInfoNode::kList1At + kFaceScoreAt, 4);
    auto pixels = [](float v, uint32_t size) {
        const float p = v * static_cast<float>(size);
        return isfinite(p) && p > 0 ? static_cast<uint32_t>(p < size ? p : size) : 0u;
    };
    zuriri::sFace f{1,
                    pixels(box[0], m->width),
                    pixels(box[1], m->height),
                    pixels(box[2], m->width),
                    pixels(box[3], m->height),
                    isfinite(score) && score > 0 ? static_cast<uint32_t>(score) : 0,
                    static_cast<uint8_t>(colour)};
    if (colour && f.width < kColourFaceWidth) return {};
    return f;
}
