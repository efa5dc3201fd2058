// The front pair of the depth filter: the infrared frame (channel 3) runs
// the structured-light pass and keeps its outputs, the colour frame
// (channel 2) then runs two stereo passes against it (the colour frame
// into a tiled intermediate, then the infrared frame against that into
// the stereo normalised disparity); the result is fused with the
// structured-light disparity when the system configuration asks.
#include <string.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/front_stereo.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/algorithms/depth/zuriri_meta.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"

namespace {

constexpr unsigned long kColourChannel = 2;
constexpr uint32_t kRegsColour = 7, kRegsStereo = 8;
constexpr uint32_t kFrameFirstPass = 3, kFrameSecondPass = 4;
constexpr uint32_t kTiledBytes = 301056, kPceAreaAt = 148, kPointHeader = 64;
constexpr uint32_t kWmaNormDx = 0, kWmaTiled = 4, kWmaPoints = 5, kWmaSideA = 8, kWmaSideB = 9;
constexpr uint32_t kNoStereo = 1u << 4, kFuse = 2;
constexpr uint32_t kFusedMessage = 6, kBothMessage = 7;
// Dump flags A: bit 21 the infrared frame, 22 the colour frame, 23 the
// calibration used with the infrared frame; flags B: bit 3 the
// structured-light disparity, 13 the stereo one.
constexpr uint32_t kDumpIrBit = 21, kDumpColourBit = 22, kDumpIrCalBit = 23, kDumpSlDxBit = 3, kDumpStereoDxBit = 13;
// Output slots: side outputs 0 and 1, points 2, structured-light
// normalised disparity 3, depth 4, stereo normalised disparity 6.
constexpr uint32_t kSlotPoints = 2, kSlotSlDx = 3, kSlotDepth = 4, kSlotStereoDx = 6;

const sMetaData* Record(CBuffer* b) {
    return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<const sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

bool Readable(CBuffer* b) { return b && b->BlockCount() && b->BlockAddress(0) && b->BlockSize(0); }

uint32_t StrideOf(CBuffer* frame, const sMetaData* m) {
    return frame->BlockStride(0) ? frame->BlockStride(0) : 2u * m->width;
}

}  // namespace

bool CPDEFrames::FrontStereoHandleFrame() {
    return mUc[kFrontPortraitUC].ch == kZuririChannel ? FrontStereoHandleFrameIr() : FrontStereoHandleFrameRGB();
}

bool CPDEFrames::FrontStereoHandleFrameIr() {
    sUseCase& u = mUc[kFrontPortraitUC];
    // A pair whose colour frame never came gives way to the new one.
    ReleaseAdjacent(kFrontPortraitUC);
    if (!Readable(u.in[0]) || !Record(u.in[1])) return false;
    mFrontState = 1;
    // Flags A bit 21 the infrared frame, bit 23 the calibration used with it.
    const uint32_t a = DueFlagsA(), tag = Record(u.in[1])->syncTag;
    if (a >> kDumpIrBit & 1) SaveDump("IR", tag, ".raw", u.in[0]->BlockAddress(0), u.in[0]->BlockSize(0));
    if (CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr; (a >> kDumpIrCalBit & 1) && z && z->Calibration())
        SaveOwnDump("IR", tag, "PCECalib-RGB_IR.raw", z->Calibration(), CZuririData::kCalibrationBytes);
    mSlUc = kFrontPortraitUC;
    const bool started = ZuririHandleFrame();
    mSlUc = kZuririUC;
    if (!started) mFrontState = 0;
    return started;
}

bool CPDEFrames::FrontStereoPassDone() {
    sUseCase& u = mUc[kFrontPortraitUC];
    if (mFrameType == 0 && mFrontState == 1) {
        mSlUc = kFrontPortraitUC;
        ZuririHandleFrameDone();
        mSlUc = kZuririUC;
        mFrontBin0 = mDrv->GetPSBDepthBin0();
        // The infrared frame waits for its colour partner with the outputs.
        for (uint32_t i = 0; i < sPDEQueueEntry::kMaxBuffers; ++i) u.adj[i] = u.in[i], u.in[i] = nullptr;
        u.count = 0;
        mBusy = HoldsEngine();
        Next();
        return true;
    }
    if (mFrameType == kFrameFirstPass && mFrontState == 2) return FrontStereoHandleFrameFirstPassDone();
    if (mFrameType == kFrameSecondPass && mFrontState == 2) FrontStereoHandleFrameSecondPassDone();
    return false;
}

bool CPDEFrames::FronStereoReconfigurePDE(uint32_t type, bool option) {
    CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    const uint8_t* calib = z ? z->Calibration() : nullptr;
    if (!calib) return false;
    if (type == mRegsType) return true;
    const sOutputConfig& c = mConfig[kZuririChannel];
    CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
    if (mDrv->PrepareCfg(calib, CZuririData::kCalibrationBytes, type, 0, c.width, c.height, false, 0, 0, 0, 0,
                         option) != 0) {
        mRegsType = kNoRegs;
        return false;
    }
    RegsProgrammed(type);
    return true;
}

bool CPDEFrames::FrontStereoHandleFrameRGB() {
    sUseCase& u = mUc[kFrontPortraitUC];
    CBuffer* colour = u.in[0];
    const sMetaData* m = Record(u.in[1]);
    if (mFrontState != 1 || !Readable(u.adj[0])) {
        CLogger::Print("[%s] front colour frame without its infrared frame: declined\n", Name());
        return false;
    }
    if (!Readable(colour) || !m || !Readable(u.in[2])) return false;
    mFrontState = 2;
    if (DueFlagsA() >> kDumpColourBit & 1)
        SaveDump("FRONT_RGB", m->syncTag, ".raw", colour->BlockAddress(0), colour->BlockSize(0));
    const sOutputConfig& c = mConfig[kZuririChannel];
    if (c.flags & kNoStereo) {
        // The stereo passes are off: the structured-light result goes out.
        FrontStereoHandleFrameSecondPassDone();
        ReleaseOutputs(kFrontPortraitUC);
        ReleaseInputs(kFrontPortraitUC);
        ReleaseAdjacent(kFrontPortraitUC);
        mBusy = HoldsEngine();
        return true;
    }
    const uint32_t stride = StrideOf(colour, m);
    if (!c.enabled || !u.out[kSlotStereoDx] || !frontstereo::ColourFrameFits(m->width, m->height) ||
        uint64_t{stride} * m->height > colour->BlockSize(0)) {
        CLogger::Print("[%s] front colour frame %u (%u x %u): declined\n", Name(), m->frameNumber, m->width, m->height);
        return false;
    }
    // Not LSB-aligned; the board's Kqn flag goes where the register update
    // reads it, the distortion switch.
    const sRuInputFormat format{1, 1, stride, 0, 0};
    const sRuParams ru{&format, 0, 0, 0, static_cast<uint8_t>(mDrv->IsKqnPlatform())};
    if (!mDrv->SetRuParams(&ru) || !FronStereoReconfigurePDE(kRegsColour, mRearFrames == 0)) return false;
    if (!mFrontTiled) mFrontTiled = static_cast<uint8_t*>(CPDEDrv::allocateAligneddMem(kTiledBytes, 128));
    mDrv->ResetWMAChannels();
    if (!mFrontTiled || !mDrv->SetWMAChannelBufferTiled(kWmaTiled, mFrontTiled, 0, kTiledBytes, 0) ||
        !mDrv->SetRMAChannel(1, colour->BlockAddress(0), colour->BlockSize(0)) || !mDrv->SetRMAStride(1, stride))
        return false;
    // The colour picture into the front host metadata's engine input area.
    CBuffer* host = u.in[2];
    uint32_t at = 0;
    if (host->BlockSize(0) >= kPceAreaAt + 4) {
        auto* h = static_cast<uint8_t*>(host->BlockAddress(0));
        memcpy(&at, h + kPceAreaAt, 4);
        if (at >= kPceAreaAt + 4 && uint64_t{at} + 4 + colour->BlockSize(0) <= host->BlockSize(0))
            memcpy(h + at + 4, colour->BlockAddress(0), colour->BlockSize(0));
    }
    mFrameType = kFrameFirstPass;
    EngineRunStart(kFrontPortraitUC);
    return true;
}

bool CPDEFrames::FrontStereoHandleFrameFirstPassDone() {
    sUseCase& u = mUc[kFrontPortraitUC];
    CBuffer* ir = u.adj[0];
    const sMetaData* m = Record(u.adj[1]);
    if (!Readable(ir) || !m) return false;
    const uint32_t stride = StrideOf(ir, m);
    const sRuInputFormat format{3, 1, stride, 0, 0};
    const sRuParams ru{&format, 0, 0, 0, 0};
    // The pair runs no refit, so never the refit's stereo set.
    if (!mDrv->SetRuParams(&ru) || !FronStereoReconfigurePDE(kRegsStereo, false)) return false;
    mDrv->SetShiftParams();
    mDrv->ResetWMAChannels();
    auto out = [&](uint32_t slot, uint32_t wma, uint32_t offset) {
        return !u.out[slot] || mDrv->SetWMAChannel(wma, u.out[slot], offset);
    };
    if (!mDrv->SetRMAChannel(0, ir->BlockAddress(0), ir->BlockSize(0)) || !mDrv->SetRMAStride(0, stride) ||
        !mDrv->SetRMAChannel(1, mFrontTiled, kTiledBytes) || !out(kSlotPoints, kWmaPoints, kPointHeader) ||
        !out(0, kWmaSideA, 0) || !out(1, kWmaSideB, 0) || !out(kSlotStereoDx, kWmaNormDx, 0))
        return false;
    mFrameType = kFrameSecondPass;
    EngineRunStart(kFrontPortraitUC);
    return true;
}

void CPDEFrames::FrontStereoFuseDXBuffers() {
    sUseCase& u = mUc[kFrontPortraitUC];
    CBuffer* sl = u.out[kSlotSlDx];
    CBuffer* st = u.out[kSlotStereoDx];
    const sOutputConfig& c = mConfig[kZuririChannel];
    if (!Readable(sl) || !Readable(st)) return;
    const size_t slStride = sl->BlockStride(0) ? sl->BlockStride(0) : 2u * c.width;
    const size_t stStride = st->BlockStride(0) ? st->BlockStride(0) : 2u * c.width;
    // Only the rows both buffers hold are fused.
    const uint64_t rowBytes = 2ull * c.width;
    if (rowBytes > (slStride & ~size_t{1}) || rowBytes > stStride || !c.height) return;
    uint32_t rows = c.height;
    auto fits = [&](CBuffer* b, size_t s) { return uint64_t{s} * (rows - 1) + rowBytes <= b->BlockSize(0); };
    while (rows && (!fits(sl, slStride & ~size_t{1}) || !fits(st, stStride))) --rows;
    frontstereo::FuseDx(static_cast<uint16_t*>(sl->BlockAddress(0)), slStride,
                        static_cast<const uint16_t*>(st->BlockAddress(0)), stStride, c.width, rows);
}

void CPDEFrames::FrontStereoHandleFrameDoneMetaData(uint32_t bin0) {
    const sUseCase& u = mUc[kFrontPortraitUC];
    CBuffer* host = u.in[2];
    if (!Readable(host)) return;
    uint8_t* s = zuriri::DepthSection(static_cast<uint8_t*>(host->BlockAddress(0)), host->BlockSize(0));
    if (!s) return;
    // The infrared pass's section becomes the front metadata's.
    CBuffer* ir = u.adj[2];
    const uint8_t* from =
        Readable(ir) ? zuriri::DepthSection(static_cast<uint8_t*>(ir->BlockAddress(0)), ir->BlockSize(0)) : nullptr;
    if (from && from != s) memcpy(s, from, zuriri::kDepthSectionBytes);
    frontstereo::sFrontSection v{};
    v.bin0 = bin0;
    v.gmcState = static_cast<uint16_t>(mGmc.ResultState());
    v.reportWord = mGmc.ReportWord();
    memcpy(v.shift, mDrv->GetShiftParams(), sizeof v.shift);
    frontstereo::WriteFrontSection(s, v);
}

void CPDEFrames::FrontStereoHandleFrameSecondPassDone() {
    sUseCase& u = mUc[kFrontPortraitUC];
    const bool stereo = mFrameType == kFrameSecondPass;
    FrontStereoHandleFrameDoneMetaData(mFrontBin0);
    uint32_t mode = 0;
    if (CSystemConfigurator* sc = CSystemConfigurator::instance) mode = sc->IRRGBMode();
    const bool fuse = stereo && mode == kFuse;
    if (fuse) FrontStereoFuseDXBuffers();
    const unsigned long pin0 = OutputIndexGet(kColourChannel, 0, kOutFrame);
    if (OutputPipe(pin0)) {
        // The front metadata is the colour frame's host metadata.
        CBuffer* b[7] = {u.in[2], u.out[0], u.out[1], u.out[2], u.out[3], u.out[kSlotDepth], u.out[kSlotStereoDx]};
        const uint32_t type = stereo && !fuse ? kBothMessage : kFusedMessage;
        const uint32_t n = type == kBothMessage ? 7 : 6;
        ruzMsg msg;
        if (msg.SetBuffers(0, n, b, sizeof type, &type) && Deliver(pin0, &msg, 0) != 0)
            CLogger::Print("[%s] PDE2Sink full: front pair dropped\n", Name());
    }
    // Flags B bit 3 the structured-light disparity, bit 13 the stereo one.
    const uint32_t dumps = SDoFDueFlagsB(), tag = Record(u.in[1]) ? Record(u.in[1])->syncTag : 0;
    auto dump = [&](const char* what, CBuffer* b) {
        if (b && b->BlockCount()) SaveDump("SDOF", tag, what, b->BlockAddress(0), b->BlockSize(0));
    };
    if (dumps >> kDumpSlDxBit & 1) dump("NormDx.raw", u.out[kSlotSlDx]);
    if (dumps >> kDumpStereoDxBit & 1) dump("NormDx2.raw", u.out[kSlotStereoDx]);
    ++mRearDumpCounter;  // the pair counts for the dump periods
    ++mFrontFrames;
}
