// The host's reprocess request of a structured-light frame: the frame is
// run again into the host's own depth buffer at the size the request
// names, and the result goes back as the face-detection message does. A
// reprocess is no new projector frame, so it sends no safety notice.
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/platform/managers.h"

namespace {

constexpr uint32_t kFdMessage = 4, kPoolNormDx = 3, kWmaNormDx = 0, kWmaDepth = 1;

// A null processor and a failed read both come back as 0, so callers can't tell a property that is
// unset from one set to 0.
uint32_t Prop(const CPDEProc* p, uint32_t id) {
    uint32_t v = 0;
    return p && p->PropertyRead(id, &v) == 0 ? v : 0;
}

// Null unless block 0 is mapped and large enough for the whole record, so a non-null result can be
// read field by field.
const sMetaData* FrameMeta(CBuffer* b) {
    return b && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<const sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

}  // namespace

// Starts the run and leaves the rest to ZuririHandleReprocessFrameDone. The metadata buffer must
// already hold a full record: ZuririHandleFrame makes that check before it calls. True means the
// engine was started; false means that no run of this request is under way.
bool CPDEFrames::ZuririHandleReprocessFrame(uint16_t width, uint16_t height) {
    sUseCase& u = mUc[kZuririUC];
    const sMetaData* m = FrameMeta(u.in[1]);
    CBuffer* frame = u.in[0];
    CBuffer* depth = u.count > 3 ? u.in[3] : nullptr;
    CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    const uint8_t* calib = z ? z->Calibration() : nullptr;
    CLogger::Print("%s %d w %d h %d, size %zu\n", Name(), 9, width, height,
                   static_cast<size_t>(depth ? depth->BlockSize(0) : 0));
    CLogger::Print("submode %d probe mode %d\n", static_cast<int>(m->projectorSubMode), static_cast<int>(m->probeMode));
    if (!width || !height || !calib || !frame || !frame->BlockAddress(0) || !depth || !depth->BlockAddress(0))
        return false;
    // A buffer that reports no stride is taken as packed with two bytes a pixel, so 640 pixels
    // give 1280 bytes. The product below is formed in 64 bits because stride times height could
    // wrap in 32 and let a short buffer pass.
    const uint32_t stride = frame->BlockStride(0) ? frame->BlockStride(0) : 2u * m->width;
    const uint64_t frameBytes = uint64_t{stride} * m->height;
    if (!frameBytes || frame->BlockSize(0) < frameBytes) return false;
    const uint32_t subMode = m->projectorSubMode;
    // The state has to be set before the register type is asked for: ZuririRegsType answers 2 for
    // sub-modes 1 and 3 while a first refit is wanted or scanned, and a reprocess must not get
    // that set.
    mGmc.SetState(zuriri::kGmcRefitted);
    // Forgetting the current set first means that if PrepareCfg fails below, the next ordinary run
    // sees a different type and programs its registers again.
    mRegsType = kNoRegs;
    const uint32_t type = ZuririRegsType(subMode);
    if (type == kNoRegs) return false;
    CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
    const sRuInputFormat format{m->pixelFormat, m->pixelPacking, stride, 0, 0};
    const sRuParams ru{&format, 0, 0, 0, 0};
    mDrv->SetRuParams(&ru);
    if (mDrv->PrepareCfg(calib, CZuririData::kCalibrationBytes, type, m->engineSetup[0], width, height, false, 0, 0, 0,
                         0, false) != 0)
        return false;
    RegsProgrammed(type);
    mDrv->SetDepthScaleCrop(calib, CZuririData::kCalibrationBytes, type, width, height, false, 0, 0, 0, 0);
    const uint32_t slot = subMode < CZuririData::kSlots ? subMode : 0;
    mRefIndex = z->SelectRef(slot, m->projectorTemperature, Prop(mOwner, 0x400C) == 1);
    const sCPDEProcZuririSingleRef& ref = z->Ref(slot, mRefIndex);
    const uint8_t* refData = nullptr;
    uint32_t refBytes = 0;
    // There is no falling back on the last good reference here, unlike in ZuririHandleFrame: a
    // reference that is invalid, does not decode or is shorter than the frame refuses the request.
    if (!ref.valid || !z->SmartRef(ref, refData, refBytes, Name()) || refBytes < frameBytes) return false;
    ZuririKeepRef(ref.identifier, refData, refBytes);
    mDrv->ResetWMAChannels();
    // The fallback stride follows the requested width, not the frame's, since the depth is written
    // at the size the host named.
    const uint32_t depthStride = depth->BlockStride(0) ? depth->BlockStride(0) : 2u * width;
    if (!mDrv->SetWMAChannelBufferTiled(kWmaDepth, depth->BlockAddress(0), depthStride, depth->BlockSize(0), 0))
        return false;
    if (CBuffer* n = u.out[kPoolNormDx])
        if (!mDrv->SetWMAChannelBufferTiled(kWmaNormDx, n->BlockAddress(0),
                                            n->BlockStride(0) ? n->BlockStride(0) : depthStride, n->BlockSize(0), 0))
            return false;
    // With the pattern detection possible the reference is read first.
    const bool ppd = Prop(mOwner, 0x4011) == 0 && (m->probeMode == 1 || m->probeMode == 2);
    void* first = ppd ? const_cast<uint8_t*>(refData) : frame->BlockAddress(0);
    void* second = ppd ? frame->BlockAddress(0) : const_cast<uint8_t*>(refData);
    // The sizes change places together with the pointers. The strides below need no such swap,
    // because frame and reference are both read with the frame's stride.
    const uint32_t firstBytes = ppd ? refBytes : frame->BlockSize(0),
                   secondBytes = ppd ? frame->BlockSize(0) : refBytes;
    if (!mDrv->SetRMAChannel(0, first, firstBytes) || !mDrv->SetRMAStride(0, stride) ||
        !mDrv->SetRMAChannel(1, second, secondBytes) || !mDrv->SetRMAStride(1, stride))
        return false;
    // These members are written once nothing can refuse the request any more. The done handler
    // sends the size back in its message.
    mReprocessSize[0] = width;
    mReprocessSize[1] = height;
    mSubMode = subMode;
    mFrameType = kFrameReprocess;
    EngineRunStart(kZuririUC);
    return true;
}

void CPDEFrames::ZuririHandleReprocessFrameDone() {
    sUseCase& u = mUc[kZuririUC];
    CLogger::Print("ZuririHandleReprocessFrameDone\n");
    // Cleared before the pipe is looked at, so the early return below also leaves the reprocess
    // mark removed.
    mFrameType = 0;
    const unsigned long pin0 = OutputIndexGet(u.ch, 0, kOutFrame);
    if (!OutputPipe(pin0)) {
        CLogger::Print("No output pipe! skipping post!\n");
        return;
    }
    // Index 3 is the host's depth buffer that the engine has just filled. It exists here because
    // the start refused requests with three inputs or fewer.
    CBuffer* b[4] = {u.in[0], u.in[1], u.in[2], u.in[3]};
    const uint32_t extra[3] = {kFdMessage, mReprocessSize[0], mReprocessSize[1]};
    ruzMsg msg;
    if (msg.SetBuffers(0, 4, b, sizeof extra, extra) && Deliver(pin0, &msg, 0) != 0)
        CLogger::Print("[%s] PDE2Sink full: reprocess dropped\n", Name());
}
