// The structured-light run of the depth filter: an infrared frame against
// the reference of its projector sub-mode and temperature, the depth in
// the host's depth buffer, the depth section of the host metadata and the
// projector safety notice at every end of a run.
#include <string.h>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/algorithms/depth/pde_frames.h"
#include "camera/algorithms/depth/pde_proc.h"
#include "camera/algorithms/depth/zuriri_meta.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/ru_records.h"
#include "framework/buffers/buffer.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/platform/managers.h"

namespace {

// Sub-mode value that ZuririHandleFrame treats like 0, followed by the two frame kinds that its
// safety-frame test compares with.
constexpr uint32_t kFlood = 4096, kSafetyFrameKind = 13, kBracketSafetyKind = 11;
constexpr uint32_t kPropContinue = 0x400D, kPropVariant = 0x400E, kPropNoShortcut = 0x4017;
constexpr uint32_t kPropSafetyMode = 0x401B, kPropGmcOptions = 0x400F;
// The colour run's calibration fields: the focal length it rewrites, the
// reference value, base and slope it takes.
constexpr uint32_t kCalFocalA = 4296, kCalColourRef = 8720, kCalColourBase = 8728, kCalColourSlope = 8736;
constexpr double kDefaultColourSlope = 1.54e-4;
constexpr uint32_t kFrameMessage = 6, kFdMessage = 4;
// Output pools as the run uses them: side outputs 0 and 1, points 2,
// normalised disparity 3, depth 4.
constexpr uint32_t kPoolNormDx = 3, kPoolDepth = 4;
constexpr uint32_t kWmaNormDx = 0, kWmaDepth = 1;

uint32_t Prop(const CPDEProc* p, uint32_t id) {
    uint32_t v = 0;
    return p && p->PropertyRead(id, &v) == 0 ? v : 0;
}

const sMetaData* FrameMeta(CBuffer* b) {
    return b && b->BlockAddress(0) && b->BlockSize(0) >= sizeof(sMetaData)
               ? static_cast<const sMetaData*>(b->BlockAddress(0))
               : nullptr;
}

// The slot a projector-off frame takes from its sensor mode.
uint32_t SlotOfSensorMode(uint32_t mode) {
    // Modes 4 and 5 map crosswise, to slots 2 and 1, while 6 and 7 go to 3 and 4. A mode outside 4
    // to 7 shares slot 1 with mode 5.
    switch (mode) {
        case 4: return 2;
        case 5: return 1;
        case 6: return 3;
        case 7: return 4;
        default: return 1;
    }
}

}  // namespace

// Sub-modes 2 and 4 choose among types 4, 5 and 6, sub-modes 1 and 3 among 0, 1, 2 and 3, and the
// rest get kNoRegs. Type 0 is a real answer, so callers must compare with kNoRegs and not test for
// zero. The probe mode comes from the metadata of use case mSlUc, which therefore has to be
// current before the call.
uint32_t CPDEFrames::ZuririRegsType(uint32_t subMode) const {
    const bool alternative = mConfig[kZuririChannel].flags & 1;
    const bool ppd = Prop(mOwner, 0x4011) == 0;
    const sMetaData* m = FrameMeta(mUc[mSlUc].in[1]);
    const bool probe = m && (m->probeMode == 1 || m->probeMode == 2);
    if (subMode == 2 || subMode == 4) return ppd && probe ? 5 : alternative ? 6 : 4;
    if (subMode == 1 || subMode == 3) {
        if (ppd && probe) return 1;
        // Type 2 needs both a refit that is wanted or scanning and no refit temperature on record.
        // Once a temperature is stored, later refits use type 3 or 0 like ordinary frames.
        const uint32_t g = mGmc.State();
        if ((g == zuriri::kGmcWanted || g == zuriri::kGmcScan) && mGmc.Temperature() == zuriri::kNoGmcTemperature)
            return 2;
        return alternative ? 3 : 0;
    }
    return kNoRegs;
}

// The notice is computed before the pipe is looked at, so mSafety hears of the frame even when
// nothing can be sent. The counter and the last notice change after a successful delivery, and so
// describe what really went out.
void CPDEFrames::ZuririNotifySafety(bool hazard, uint32_t subMode, uint32_t frame, uint64_t timestamp) {
    const zuriri::sSafetyNotice n = mSafety.Notify(hazard, subMode, Prop(mOwner, kPropSafetyMode), frame, timestamp);
    const unsigned long out = OutputIndexGet(kZuririChannel, 0, kOutIC);
    ruzMsg msg;
    if (!OutputPipe(out) || !msg.SetData(0, sizeof n, &n)) return;
    if (Deliver(out, &msg, 0) != 0) {
        CLogger::Print("[%s] PDE2IC full: safety notice of frame %u dropped\n", Name(), frame);
        return;
    }
    ++mNotices;
    mLastNotice = n;
}

// An unfinished run counts as a hazard without its depth bin being read, because the engine has no
// complete result for it. A finished one is judged by the same test as in ZuririHandleFrameDone.
void CPDEFrames::ZuririStopNotice(bool finished) {
    const sMetaData* m = FrameMeta(mUc[kZuririUC].in[1]);
    const bool hazard = !finished || zuriri::FpdResult(mSubMode, mDrv->GetPSBDepthBin0());
    ZuririNotifySafety(hazard, mSubMode, m ? m->frameNumber : 0, m ? m->timeStamp : 0);
}

// Runs in two forms: the short one before a run or on a frame that is turned away, the full one
// after the engine has finished. Without a mapped host buffer it does nothing.
void CPDEFrames::ZuririMetadata(bool full, uint32_t bin0, uint16_t fpd) {
    sUseCase& u = mUc[mSlUc];
    CBuffer* host = u.in[2];
    if (!host || !host->BlockAddress(0)) return;
    const CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    // Value-initialised, so that in the short form the result fields stay zero instead of carrying
    // stack contents to the writer.
    zuriri::sDepthSectionValues v{};
    v.refIndex = mRefIndex;
    v.fixedRefMode = Prop(mOwner, 0x400C);
    v.refIdentifier = mRefId;
    v.regsType = mRegsType;
    v.regsVariant = Prop(mOwner, kPropVariant);
    v.calibration = z ? z->Calibration() : nullptr;
    if (full) {
        mDrv->GetRGSize(&v.rgWidth, &v.rgHeight);
        v.bin0 = bin0;
        v.gmcResultState = mGmc.ResultState();
        v.reportWord = mGmc.ReportWord();
        v.fpd = fpd;
        v.face = ZuririGetLastFace();
        double offset = 0, slope = 0;
        mDrv->GetNormalizedDxToCanoncialDisparity(&offset, &slope);
        v.dispFactors[0] = offset;
        v.dispFactors[1] = slope;
    }
    zuriri::WriteDepthSection(static_cast<uint8_t*>(host->BlockAddress(0)), host->BlockSize(0), v, full);
}

// Rewrites the focal length in the shared calibration in place, so the caller must hold the
// calibration lock, as ZuririHandleFrame does. The result is worked out from the stored base and
// not from the previous focal length, so repeating a value gives the same answer and nothing
// accumulates.
void CPDEFrames::ZuririGMCColorRun(uint16_t value) {
    CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    uint8_t* c = z ? z->WritableCalibration() : nullptr;
    if (!c) return;
    double ref, base, slope;
    // Copied byte by byte because the calibration is a plain byte block, which a double pointer
    // could not portably read.
    memcpy(&ref, c + kCalColourRef, 8);
    memcpy(&base, c + kCalColourBase, 8);
    memcpy(&slope, c + kCalColourSlope, 8);
    // A negative slope is replaced in the calibration too, so later calls read the default. A
    // slope of 0 is kept and makes the focal length equal to the base.
    if (slope < 0) {
        slope = kDefaultColourSlope;
        memcpy(c + kCalColourSlope, &slope, 8);
    }
    // With the default slope, a value 100 above the reference adds 100 * 0.000154 = 0.0154 to the
    // base.
    const double focal = base + slope * (value - ref);
    memcpy(c + kCalFocalA, &focal, 8);
}

// Checks the frame, brings registers, calibration and reference up to date, sets the channels and
// starts the engine. True means a run was started, which ZuririHandleFrameDone or the reprocess
// handler will finish. False means there is none, and past the reprocess branch the notice for the
// frame has then already been sent.
bool CPDEFrames::ZuririHandleFrame() {
    sUseCase& u = mUc[mSlUc];
    const bool front = mSlUc == kFrontPortraitUC;
    const sMetaData* m = FrameMeta(u.in[1]);
    if (!m || !u.in[2]) {
        CLogger::Print("No Metadata(%p) or HostMetaData(%p)! Skiping!\n", static_cast<void*>(u.in[1]),
                       static_cast<void*>(u.in[2]));
        return false;
    }
    CZuririData* z = mOwner ? mOwner->Zuriri() : nullptr;
    // The exchange takes and resets the request in one step, so one that arrives just afterwards
    // is kept for the next frame.
    if (mGmcClearAsked.exchange(false)) mGmc.Clear();
    ZuririSubCase(m->bracketIndex, m->depthFrameKind);
    zuriri::sReprocess again{};
    if (!front && u.in[2]->BlockAddress(0) &&
        zuriri::ReprocessAsked(static_cast<const uint8_t*>(u.in[2]->BlockAddress(0)), u.in[2]->BlockSize(0), &again))
        return ZuririHandleReprocessFrame(again.width, again.height);
    mFrameType = 0;
    uint32_t subMode = m->projectorSubMode;
    const bool goOn = Prop(mOwner, kPropContinue) != 0;
    // Every way out of the run tells the projector's budget of the frame.
    auto decline = [&](bool hazard) {
        // subMode is captured by reference, so the notice carries its value at that moment. A
        // frame of sub-mode 0 in sensor mode 4 reports 0 when turned away in the next branch, but
        // 2 when a later check refuses it.
        ZuririNotifySafety(hazard, subMode, m->frameNumber, m->timeStamp);
        return false;
    };
    if (subMode == 0 || subMode == kFlood) {
        const uint32_t slot = SlotOfSensorMode(m->sensorMode);
        if (z) mRefIndex = z->SelectRef(slot, m->projectorTemperature, Prop(mOwner, 0x400C) == 1);
        // Written even though the frame may go no further, so the host still learns which
        // reference would have applied.
        ZuririMetadata(false, 0, 0);
        if (!goOn) return decline(mSafety.Hazard());
        // Reached when kPropContinue is set: the projector-off frame is then run as if its slot
        // were its sub-mode.
        subMode = slot;
    }
    bool outputs = false;
    // A single buffer in any of the five pools is enough to go on; with none the engine would have
    // nowhere to write.
    for (uint32_t i = 0; i <= kPoolDepth; ++i) outputs |= u.out[i] != nullptr;
    const uint8_t* calib = z ? z->Calibration() : nullptr;
    CBuffer* frame = u.in[0];
    if (!mConfig[kZuririChannel].enabled || !calib || !frame || !frame->BlockAddress(0) || !outputs)
        return decline(mSafety.Hazard());
    if ((m->depthFrameKind == 13 || m->depthFrameKind == 18) && !mGmc.Scanning()) mGmc.SetState(zuriri::kGmcWanted);
    // Index 0 counts for every kind except 13, and index 3 for kind 11 alone. So index 0 with kind
    // 18 is a safety frame, while index 3 with kind 18 runs normally.
    const bool safetyFrame = (m->bracketIndex == 0 && m->depthFrameKind != kSafetyFrameKind) ||
                             (m->bracketIndex == 3 && m->depthFrameKind == kBracketSafetyKind);
    if (!Prop(mOwner, kPropNoShortcut) && safetyFrame) {
        // z needs no test here, since a null z leaves calib null and was turned away above.
        mRefIndex = z->SelectRef(subMode < CZuririData::kSlots ? subMode : 0, m->projectorTemperature,
                                 Prop(mOwner, 0x400C) == 1);
        ZuririMetadata(false, 0, 0);
        // The hazard is reported as true whatever mSafety holds, because no depth is computed that
        // could clear it.
        if (!goOn) return decline(true);
    }
    // The register set for the sub-mode, programmed when it changes.
    const uint32_t type = ZuririRegsType(subMode);
    if (type == kNoRegs) return decline(mSafety.Hazard());
    const sOutputConfig& c = mConfig[kZuririChannel];
    const uint32_t stride = frame->BlockStride(0) ? frame->BlockStride(0) : 2u * m->width;
    // The engine reads the frame and its reference at the frame's size.
    const uint64_t frameBytes = uint64_t{stride} * m->height;
    if (!frameBytes || frame->BlockSize(0) < frameBytes) return decline(mSafety.Hazard());
    // Taken before the calibration is used for the registers and held until the function returns.
    // It covers the rewrite by ZuririGMCColorRun, and any decline below sends its notice with the
    // lock still held.
    CScopedLock lock(mOwner ? mOwner->CalibrationLock() : nullptr);
    if (type != mRegsType) {
        const sRuInputFormat format{m->pixelFormat, m->pixelPacking, stride, 0, 0};
        const sRuParams ru{&format, 0, 0, 0, 0};
        mDrv->SetRuParams(&ru);
        if (mDrv->PrepareCfg(calib, CZuririData::kCalibrationBytes, type, m->engineSetup[0], c.width, c.height, false,
                             0, 0, 0, 0, false) != 0) {
            // After a failed preparation the engine's set is unknown. Forgetting the type makes
            // the next frame program it again even if it asks for the same one.
            mRegsType = kNoRegs;
            return decline(mSafety.Hazard());
        }
        RegsProgrammed(type);
    }
    // A colour value of 0 skips this step, and so does bit 2 of the options property. The
    // calibration is fetched again so that the scale and crop below work from the rewritten focal
    // length.
    if (m->colourValue && !(Prop(mOwner, kPropGmcOptions) & 4)) {
        ZuririGMCColorRun(m->colourValue);
        calib = z->Calibration();
    }
    mDrv->SetDepthScaleCrop(calib, CZuririData::kCalibrationBytes, type, c.width, c.height, false, 0, 0, 0, 0);
    // The reference: a new one that does not decode leaves the last good
    // one in use. It is set on the read channel at every run, since a new
    // register set resets the channel.
    const uint32_t slot = subMode < CZuririData::kSlots ? subMode : 0;
    mRefIndex = z->SelectRef(slot, m->projectorTemperature, Prop(mOwner, 0x400C) == 1);
    const sCPDEProcZuririSingleRef& ref = z->Ref(slot, mRefIndex);
    const uint8_t* refData = nullptr;
    uint32_t refBytes = 0;
    // The order matters: SmartRef runs on valid entries alone, and it fills refBytes before that
    // is compared with the frame.
    const bool usable = ref.valid && z->SmartRef(ref, refData, refBytes, Name()) && refBytes >= frameBytes;
    if (ref.valid && refData && refBytes < frameBytes)
        CLogger::Print("[%s] reference type %u: %u bytes, the frame needs %llu: not used\n", Name(), ref.identifier,
                       refBytes, static_cast<unsigned long long>(frameBytes));
    if (usable) ZuririKeepRef(ref.identifier, refData, refBytes);
    // The kept reference is measured against this frame too, since it may date from a smaller one.
    // A frame of 480 lines with a stride of 1280 needs 614400 bytes, and anything shorter would be
    // read past its end. An identifier of 0 means that nothing has been kept yet.
    if (!mRefId || mRefBytes < frameBytes || !mDrv->SetRMAChannel(1, const_cast<uint8_t*>(mRefData), mRefBytes) ||
        !mDrv->SetRMAStride(1, stride))
        return decline(mSafety.Hazard());
    // Outputs, then the frame.
    mDrv->ResetWMAChannels();
    // A pool without a buffer counts as success and leaves its channel unset, so a run may produce
    // depth without disparity or the reverse. The frame's stride stands in for a buffer that
    // reports none.
    auto out = [&](uint32_t pool, uint32_t wma) {
        CBuffer* b = u.out[pool == kPoolDepth ? 4 : pool];
        return !b || mDrv->SetWMAChannelBufferTiled(wma, b->BlockAddress(0),
                                                    b->BlockStride(0) ? b->BlockStride(0) : stride, b->BlockSize(0), 0);
    };
    if (!out(kPoolDepth, kWmaDepth) || !out(kPoolNormDx, kWmaNormDx) ||
        !mDrv->SetRMAChannel(0, frame->BlockAddress(0), frame->BlockSize(0)) || !mDrv->SetRMAStride(0, stride))
        return decline(mSafety.Hazard());
    // Recorded after the last refusal, so that the done handler and the stop notice judge the run
    // by the sub-mode it was started with.
    mSubMode = subMode;
    // A face found while its countdown runs asks for the refit again.
    if (m->bracketIndex == -1 && mGmc.FaceCountdown()) mGmc.FaceCountdownFrame(ZuririGetLastFace().valid != 0);
    if (!front) GmcCapture();
    // The short form has to be written before the start. Afterwards it could land on top of the
    // full form that ZuririHandleFrameDone writes.
    ZuririMetadata(false, 0, 0);
    EngineRunStart(mSlUc);
    return true;
}

// Handles the refit first, then sends the notice, writes the full metadata and finally delivers
// the buffers. The metadata follows the refit so that it reports the state the refit left behind.
void CPDEFrames::ZuririHandleFrameDone() {
    sUseCase& u = mUc[mSlUc];
    const bool front = mSlUc == kFrontPortraitUC;
    const sMetaData* m = FrameMeta(u.in[1]);
    mDrv->SetShiftParams();
    // Read once, so the safety notice and the metadata are based on the same value.
    const uint32_t bin0 = mDrv->GetPSBDepthBin0();
    // The refit when it is wanted; a drift of more than 8 degrees since
    // the last one asks for the next.
    const float t = m ? m->projectorTemperature : 0;
    const uint32_t g = mGmc.State();
    if (front) {
        // The pair's refit is not run here: the front pair keeps its
        // outputs for the colour step.
    } else if (g == zuriri::kGmcWanted || g == zuriri::kGmcScan) {
        ZuririGMCRun(t);
    } else if (g != zuriri::kGmcFrontPair && g != zuriri::kGmcInFlight &&
               mGmc.Temperature() != zuriri::kNoGmcTemperature &&
               (t - mGmc.Temperature() > 8 || mGmc.Temperature() - t > 8)) {
        // The limit is strict: after a refit at 30 degrees, 38 changes nothing and 38.5 asks for a
        // new one. That refit is not run now but at the end of a later frame, when the state read
        // above is kGmcWanted.
        mGmc.SetState(zuriri::kGmcWanted);
    }
    const bool fpd = zuriri::FpdResult(mSubMode, bin0);
    ZuririNotifySafety(fpd, mSubMode, m ? m->frameNumber : 0, m ? m->timeStamp : 0);
    ZuririMetadata(true, bin0, fpd);
    CBuffer* depth = u.out[4];
    if (!front) ZuririDumpOutput(m ? m->syncTag : 0, u.out[kPoolNormDx], depth);
    // A bracket's frame the refit holds goes out after the refit; the
    // front pair's outputs wait for its colour step.
    if (front || HoldsEngine()) return;
    // The engine's two write channels filled these: each leaves holding it.
    for (CBuffer* written : {u.out[kPoolNormDx], depth})
        if (written && written->BlockCount()) written->PayloadSet(written->BlockSize(0));
    // The notice and the metadata have gone out by this point, so a frame that is held back delays
    // nothing but its buffer messages.
    const unsigned long pin0 = OutputIndexGet(u.ch, 0, kOutFrame);
    if (OutputPipe(pin0)) {
        CBuffer* b[6] = {u.in[2], u.out[0], u.out[1], u.out[2], u.out[3], depth};
        const uint32_t type = kFrameMessage;
        ruzMsg msg;
        if (msg.SetBuffers(0, 6, b, sizeof type, &type) && Deliver(pin0, &msg, 0) != 0)
            CLogger::Print("[%s] PDE2Sink full: frame %u dropped\n", Name(), m ? m->frameNumber : 0);
    }
    const unsigned long pin2 = OutputIndexGet(u.ch, 0, kOutDepth);
    if (OutputPipe(pin2) && depth && mSubMode != kFlood) {
        CBuffer* b[4] = {u.in[0], u.in[1], u.in[2], depth};
        // The configured output size, where the reprocess message carries the size the host
        // requested.
        const uint32_t extra[3] = {kFdMessage, mConfig[kZuririChannel].width, mConfig[kZuririChannel].height};
        ruzMsg msg;
        if (msg.SetBuffers(0, 4, b, sizeof extra, extra) && Deliver(pin2, &msg, 0) != 0) {
            const unsigned long long ic = m ? m->timeStamp : 0, now = IspTimeCodeGet();
            const uint32_t hz = IspTimestampFrequency();
            // Ticks turned into milliseconds: 960000 ticks at 19200000 Hz are 50 ms. An unknown
            // frequency or a frame stamped later than now gives 0 instead of a division by zero or
            // a wrapped difference.
            const double ageMs = hz && now >= ic ? static_cast<double>(now - ic) * 1000.0 / hz : 0.0;
            CLogger::Print("PDE2FDDcn full, ic %llx now %llx %.3fms!\n", ic, now, ageMs);
        }
    }
}
