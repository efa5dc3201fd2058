// The split-PD use case of the depth filter: a sensor frame whose left and
// right phase-detection halves are read separately becomes a horizontal
// disparity map and a score for the phase-detection autofocus. The engine
// is reprogrammed only when the frame's geometry changes.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/front_stereo.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

namespace {

constexpr uint32_t kSplitPdRegs = 10, kFrameSplitPd = 5, kPdafMessage = 3;
constexpr unsigned long kDxPool = 7, kScorePool = 8, kOutPdaf = 5;
constexpr uint32_t kWmaDx = 8, kWmaScore = 10, kLimit = 0xFFF;
// An embedded layout's block goes this far past the disparity.
constexpr uint32_t kEmbeddedBlockGap = 115200;
constexpr uint32_t kEmbeddedModulus = 34, kEmbeddedRemainder = 26;

sMetaData* Record(CBuffer* b) {
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

uint32_t Round64(uint64_t v) { return static_cast<uint32_t>((v + 63) & ~uint64_t{63}); }

}  // namespace

bool CPDEFrames::SplitPDReconfigurePCE() {
    if (mRegsType == kSplitPdRegs) return true;
    mSpdGeometryValid = false;
    CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
    const sRuParams cleared{nullptr, 0, 0, 0, 0};
    mDrv->SetRuParams(&cleared);
    if (mDrv->PrepareCfg(nullptr, 0, kSplitPdRegs, 0, 0, 0, false, 0, 0, 0, 0, false) != 0) {
        mRegsType = kNoRegs;
        return false;
    }
    RegsProgrammed(kSplitPdRegs);
    return true;
}

bool CPDEFrames::SplitPdHandleFrame() {
    sUseCase& u = mUc[kSplitPdUC];
    CBuffer* frame = u.in[0];
    sMetaData* m = Record(u.in[1]);
    if (!frame || !frame->BlockCount() || !frame->BlockAddress(0) || !m) return false;
    sMetaData::sSplitPdDepth& s = m->splitPdDepth;
    // Without a geometry of its own the readout is the split-PD image the
    // capture described (and the SPD filter kept): its width, line pairs
    // and padded line; the region from the origin.
    const sMetaData::sSplitPdImage& image = m->splitPdImage;
    if (!s.width && m->splitPD && image.width && image.height) {
        s.width = image.width, s.height = image.height, s.stride = image.paddedLineSize;
    }
    const bool embedded = m->sensorMode % kEmbeddedModulus == kEmbeddedRemainder;
    // The halves' lines alternate, each half `height` lines: the frame's
    // data as the geometry names it must lie in its buffer.
    const uint64_t data = 2ull * s.stride * s.height;
    if (!s.width || !s.height) {
        CLogger::Print("[%s] split-PD frame %u names no readout\n", Name(), m->frameNumber);
        return false;
    }
    if (s.stride < s.width || data > frame->BlockSize(0)) {
        CLogger::Print("[%s] split-PD frame %u of %u x %u at %u bytes a line does not fit its %zu bytes\n", Name(),
                       m->frameNumber, s.width, s.height, s.stride, static_cast<size_t>(frame->BlockSize(0)));
        return false;
    }
    SplitPdDumpInput(*m, frame);
    if (!mSpdScore) {
        CBufferPool* p = Pool(PoolIndexGet(u.ch, 0, kScorePool));
        mSpdScore = p ? p->Get(0) : nullptr;
    }
    if (!embedded && !mSpdDx) {
        CBufferPool* p = Pool(PoolIndexGet(u.ch, 0, kDxPool));
        mSpdDx = p ? p->Get(0) : nullptr;
    }
    if (!mSpdScore || (!embedded && !mSpdDx)) {
        CLogger::Print("[%s] split-PD frame %u: no %s buffer\n", Name(), m->frameNumber,
                       mSpdScore ? "disparity" : "score");
        return false;
    }
    if (!SplitPDReconfigurePCE()) {
        CLogger::Print("[%s] split-PD frame %u: no register set\n", Name(), m->frameNumber);
        return false;
    }
    const frontstereo::sSplitPdGeometry g{s.width, s.height, s.stride, s.binning,
                                          static_cast<uint8_t>(s.modes[0] || s.modes[1])};
    if (frontstereo::SplitPdGeometryChanged(mSpdGeometry, mSpdGeometryValid, g)) {
        ++mSpdReprograms;
        mDrv->SetSplitPDMode(s.width & ~3u, s.height, s.stride / 32, s.binning != 0, kLimit, kLimit, g.mode != 0);
    }
    uint16_t* r = s.result;
    mDrv->GetSplitPdMetaData(static_cast<uint16_t>(s.roi[0] + s.origin[0]),
                             static_cast<uint16_t>(s.roi[1] + s.origin[1]), &r[0], &r[1], &r[2], &r[3], &r[4], &r[5],
                             &r[6], &r[7], &r[8], &r[9]);
    s.dxOffset = embedded ? frontstereo::EmbeddedOffset(static_cast<uint32_t>(data)) : 0;
    mDrv->ResetWMAChannels();
    uint8_t* base = static_cast<uint8_t*>(frame->BlockAddress(0));
    const uint64_t dxBytes = uint64_t{r[6]} * r[5];
    bool ok;
    if (embedded) {
        ok = uint64_t{s.dxOffset} + dxBytes <= frame->BlockSize(0) &&
             mDrv->SetWMAChannelBuffer(kWmaDx, base, r[6], frame->BlockSize(0), s.dxOffset);
    } else {
        ok = mSpdDx->BlockAddress(0) &&
             mDrv->SetWMAChannelBuffer(kWmaDx, mSpdDx->BlockAddress(0), r[6], mSpdDx->BlockSize(0), 0);
    }
    // The strides are the engine's, as the results name them.
    ok = ok && mSpdScore->BlockAddress(0) &&
         mDrv->SetWMAChannelBuffer(kWmaScore, mSpdScore->BlockAddress(0), r[7], mSpdScore->BlockSize(0), 0);
    // Left half from the frame's start, right half a line later, both
    // with the frame's data size: the right half's rows end with the data
    // (its last line is one stride short of a whole row pair).
    const uint32_t bytes = static_cast<uint32_t>(data);
    ok = ok && mDrv->SetRMAChannel(0, base, bytes) && mDrv->SetRMAChannel(1, base + s.stride, bytes);
    if (!ok) {
        CLogger::Print(
            "[%s] split-PD frame %u: its outputs (%u x %u at %u bytes a line) or halves do not fit their "
            "buffers\n",
            Name(), m->frameNumber, r[4], r[5], r[6]);
        return false;
    }
    mFrameType = kFrameSplitPd;
    EngineRunStart(kSplitPdUC);
    return true;
}

void CPDEFrames::SplitPdHandleFrameDone() {
    sUseCase& u = mUc[kSplitPdUC];
    CBuffer* frame = u.in[0];
    sMetaData* m = Record(u.in[1]);
    if (!frame || !m) return;
    const sMetaData::sSplitPdDepth& s = m->splitPdDepth;
    const bool embedded = s.dxOffset != 0;
    if (embedded) {
        // The block rides in the sensor frame, past the disparity.
        const uint64_t at = Round64(2ull * s.stride * s.height + kEmbeddedBlockGap);
        if (at + sizeof s <= frame->BlockSize(0))
            memcpy(static_cast<uint8_t*>(frame->BlockAddress(0)) + at, &s, sizeof s);
        else CLogger::Print("[%s] split-PD frame %u: no room for its block\n", Name(), m->frameNumber);
    }
    ++mSpdFrames;
    SplitPdDumpOutputs(*m, embedded ? frame : mSpdDx, embedded ? s.dxOffset : 0, mSpdScore);
    SplitPDSendToPDAF(embedded ? frame : mSpdDx);
}

void CPDEFrames::SplitPDSendToPDAF(CBuffer* disparity) {
    sUseCase& u = mUc[kSplitPdUC];
    const unsigned long pin = OutputIndexGet(u.ch, 0, kOutPdaf);
    if (OutputPipe(pin) && disparity) {
        CBuffer* b[3] = {disparity, mSpdScore, u.in[1]};
        ruzMsg msg;
        const uint32_t type = kPdafMessage;
        if (msg.SetBuffers(0, 3, b, sizeof type, &type) && Deliver(pin, &msg, 0) != 0 && DbgLevel() >= kDbgLevelError) {
            // The frame's age tells how far the phase detection lags.
            const sMetaData* m = Record(u.in[1]);
            const unsigned long long ic = m ? m->timeStamp : 0, now = IspTimeCodeGet();
            const uint32_t hz = IspTimestampFrequency();
            const double ageMs = hz && now >= ic ? static_cast<double>(now - ic) * 1000.0 / hz : 0.0;
            CLogger::Print("PDE2PDAF full, ic %llx now %llx %.3fms!\n", ic, now, ageMs);
        }
    }
    ReleaseSplitPdOutputs();  // each frame takes its own
}

void CPDEFrames::ReleaseSplitPdOutputs() {
    if (mSpdDx) mSpdDx->Release(false, false);
    if (mSpdScore) mSpdScore->Release(false, false);
    mSpdDx = mSpdScore = nullptr;
}
