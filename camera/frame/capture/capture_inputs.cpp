// What the capture filter receives on its inputs: buffers from the 3A
// filters, the lens shading, tone map and depth-histogram producers, and
// data messages from the exposure filter (stream pause and resume, the
// start-up exposure, the proximity value), the depth safety and the
// depth filter's lens-model corrections. Every buffer it does not keep is
// released: a buffer input it has no use for would otherwise never go
// back to its pool.
#include <string.h>

#include "camera/foundation/records/motion_host_form.h"
#include "camera/foundation/records/motion_meta.h"
#include "camera/frame/capture/capture_core.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace {

constexpr unsigned long kInputAE = 0, kInputAF = 1, kInputAWB = 2, kInputRawProcess = 3, kInputLSC = 4, kInputLTM = 5,
                        kInputHeld = 6, kInputMotion = 7, kInputDHP = 11, kInputDepthSafety = 9,
                        kInputStereoAnswer = 10, kDataInputs = 13;
// The projector safety notice is 16 bytes; the same input brings the
// line fit's corrections, told apart by their length.
constexpr unsigned long kSafetyNoticeBytes = 16;
constexpr uint32_t kKindPause = 3, kKindStartExposure = 2, kKindProximity = 1;
constexpr uint16_t kAeFlashRequest = 0x1;

void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

// The held buffer of a slot is replaced: the old one goes back.
void Hold(CBuffer*& slot, CBuffer* b) {
    if (slot) slot->Release(false, false);
    slot = b;
}

// The white-balance summary algorithm control copies into the frame's
// host metadata.
void HostWbSummaryTake(const uint8_t* record, sMetaData* m) {
    sAWBMetaData r;
    memcpy(&r, record, sizeof r);
    sMetaData::sHostCopy& h = m->hostCopy;
    h.wbWords[0] = r.cct, h.wbWords[1] = r.luxLevel, h.wbWords[2] = r.flashLux[0];
    memcpy(h.wbBlocks[1], &r.luxP25, 4), memcpy(h.wbBlocks[1] + 4, &r.luxP75, 4);
    memcpy(h.wbBlocks[2], &r.flashLux[1], 8);
}

// The white-balance result's spatial colour correction, for the tone
// map's driver.
void SpatialCcmTake(const uint8_t* record, sMetaData* m) {
    sAWBMetaData r;
    memcpy(&r, record, sizeof r);
    sMetaData::sSpatialCcm& s = m->spatialCcm;
    s = {};
    s.on = r.altGainValid != 0;
    s.ledFlash = r.flashGainValid != 0;
    s.ambient[0] = r.skinGain[0], s.ambient[1] = r.skinGain[3];
    s.flash[0] = r.flashGain[0], s.flash[1] = r.flashGain[3];
    s.reference[0] = r.gain[0], s.reference[1] = r.gain[3];
    memcpy(s.matrix, r.ccm, sizeof s.matrix);
}

}  // namespace

void CImageCaptureCore::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long, void*) {
    if (!b) return;
    const bool idle = mFrameState.load() == kFrameStopped && !mStreamingStarted;
    switch (input) {
        case kInputAWB:
            if (count > 0 && b[0] && mCurrentMeta && b[0]->BlockCount() && b[0]->BlockSize(0) >= kAwbGainsAt + 8)
                memcpy(mCurrentMeta->awbGains, static_cast<const uint8_t*>(b[0]->BlockAddress(0)) + kAwbGainsAt,
                       sizeof mCurrentMeta->awbGains);
            if (count > 0 && b[0] && mCurrentMeta && b[0]->BlockCount() && b[0]->BlockSize(0) >= kAwbCct16At + 2) {
                const auto* r = static_cast<const uint8_t*>(b[0]->BlockAddress(0));
                memcpy(&mCurrentMeta->awbCct, r + kAwbCctAt, sizeof mCurrentMeta->awbCct);
                memcpy(&mCurrentMeta->awbCct16, r + kAwbCct16At, sizeof mCurrentMeta->awbCct16);
            }
            if (count > 0 && b[0] && mCurrentMeta && b[0]->BlockCount() && b[0]->BlockSize(0) >= sizeof(sAWBMetaData)) {
                HostWbSummaryTake(static_cast<const uint8_t*>(b[0]->BlockAddress(0)), mCurrentMeta);
                SpatialCcmTake(static_cast<const uint8_t*>(b[0]->BlockAddress(0)), mCurrentMeta);
            }
            if (count > 0 && b[0] && b[0]->BlockCount() && b[0]->BlockSize(0) >= kAwbGainsAt + 8)
                HdrWhiteBalanceTell(b[0]);
            if (count > 1 && b[1]) Hold(mHRLTM, b[1]), b[1] = nullptr;
            // A white-balance result while a flash runs is its AWB step,
            // done only when the filter says so: the record's own first
            // byte (its state word) is never 0.
            if (count > 0 && b[0] && b[0]->BlockCount() && b[0]->BlockSize(0) > kAwbFlashAt)
                SignalFlashAWBDone(static_cast<const uint8_t*>(b[0]->BlockAddress(0))[kAwbFlashAt] != 0);
            break;
        case kInputLSC:
        case kInputLTM:
        case kInputHeld:
            if (count > 0 && b[0] && !idle) {
                Hold(input == kInputLSC ? mLscHeld : input == kInputLTM ? mLtmHeld : mInput6Held, b[0]);
                if (input == kInputLSC) mLscPending = true;
                b[0] = nullptr;
            } else if (count > 0 && input == kInputLSC && !idle && mLscHeld) {
                // An answer without a record (the filter had none free): the
                // held result goes out again, or the loop would end here.
                mLscPending = true;
            }
            break;
        case kInputAE:
            if (count > 0 && b[0] && b[0]->BlockCount() && b[0]->BlockSize(0) >= sizeof(sAEMetaData)) {
                // The infrared camera's cycle pattern follows the record
                // when the block holds it.
                sAEMetaDataIR r;
                if (b[0]->BlockSize(0) >= sizeof r) {
                    memcpy(&r, b[0]->BlockAddress(0), sizeof r);
                    AeResultApply(r);
                } else {
                    memcpy(static_cast<sAEMetaData*>(&r), b[0]->BlockAddress(0), sizeof(sAEMetaData));
                    AeResultApply(static_cast<sAEMetaData&>(r));
                }
            }
            break;
        case kInputAF:
            if (count > 0) FocusWindowsKeep(b[0]);
            if (count > 0 && !idle) FocusAfResult(b[0]);
            break;
        case kInputRawProcess:
            // A raw frame to reprocess: the raw data, its host record and
            // the output the host gave, with the frame record in flight.
            if (Pool(kPoolMeta) && count > 0) {
                RawImageProcess(b[0], mMetaBuf, count > 1 ? b[1] : nullptr, count > 2 ? b[2] : nullptr);
                MetaBufferGet();
            }
            break;
        case kInputMotion:
            if (count > 0) MotionSampleTake(b[0]);
            break;
        case kInputDHP:
            if (!idle)
                CLogger::Print("IC %s DHP buffer received: %p\n", Name(), count ? static_cast<void*>(b[0]) : nullptr);
            break;
        default: break;
    }
    ReleaseAll(count, b);
}

// The sensor's HDR readout takes the red and blue gains, unless the frame
// comes from host memory.
void CImageCaptureCore::HdrWhiteBalanceTell(CBuffer* b) {
    if (!mSensor || Replaying()) return;
    uint16_t gains[4];
    memcpy(gains, static_cast<const uint8_t*>(b->BlockAddress(0)) + kAwbGainsAt, sizeof gains);
    mSensor->UpdateHdrWB(gains[0], gains[3]);
}

void CImageCaptureCore::AeResultApply(sAEMetaData& r) {
    if (CICExposurePath::RepeatingKind(r.controlKind)) {
        mExposure.RefuseWithoutPattern(r.controlKind);
        return;
    }
    AeResultApplyAny(r);
}

void CImageCaptureCore::AeResultApply(sAEMetaDataIR& r) {
    mExposure.EntryProjectorModesSet(&r);
    AeResultApplyAny(r);
    mExposure.EntryProjectorModesSet(nullptr);
}

void CImageCaptureCore::AeResultApplyAny(sAEMetaData& r) {
    uint32_t first;
    memcpy(&first, &r, sizeof first);
    if (r.bracketActive) CaptureRequestFromBracket();
    // The exposure filter's flash results: its request bit or byte, read
    // before the exposure path takes the record (a bracket's entries leave
    // their own flags in it, the main flash's without the request bit).
    // The main flash's exposure is its three-frame bracket: a pre-flash
    // result the filter still sends once the pre-flash ended is not it.
    bool flash = r.flashRequest || (r.updateFlags & kAeFlashRequest);
    if (flash && mFlash && mFlash->State() == CCaptureFlash::kMainFlashAE && !r.bracketActive) flash = false;
    mExposure.AeControl(first, &r, false);
    if (flash) FlashEvent(CCaptureFlash::evAEUpdate);
}

void CImageCaptureCore::MotionSampleTake(CBuffer* b) {
    const hostmeta::sSection& s = mSections[hostmeta::kSectionMotion];
    if (!mHostMetaBuf || !s.enable || !b || !b->BlockCount() || !b->BlockAddress(0) ||
        b->BlockPayload(0) < sizeof(sMotionDataMeta))
        return;
    b->Invalidate();
    sMotionDataMeta record;
    memcpy(&record, b->BlockAddress(0), sizeof record);
    uint8_t sample[kIspMotionSampleBytes];
    MotionMetaDataUpdate(&record, sample);
    MotionSampleAppend(mHostMetaBuf, sample);
    MotionSampleAppend(mHostMetaBuf2, sample);
}

void CImageCaptureCore::MotionSampleAppend(CBuffer* host, const uint8_t* sample) {
    const hostmeta::sSection& s = mSections[hostmeta::kSectionMotion];
    uint8_t* base = host ? static_cast<uint8_t*>(host->BlockAddress(0)) : nullptr;
    if (!base || s.size < hostmeta::kMotionSamplesAt || host->BlockSize(0) < size_t{s.offset} + s.size) return;
    uint8_t* at = base + s.offset;
    uint16_t n;
    memcpy(&n, at + hostmeta::kMotionCountAt, sizeof n);
    // The section holds 110 samples: later ones of the frame are dropped.
    const size_t room = (s.size - hostmeta::kMotionSamplesAt) / kIspMotionSampleBytes;
    if (n >= hostmeta::kMotionSamples || n >= room) return;
    uint8_t* slot = at + hostmeta::kMotionSamplesAt + size_t{n} * kIspMotionSampleBytes;
    memcpy(slot, sample, kIspMotionSampleBytes);
    ++n;
    memcpy(at + hostmeta::kMotionCountAt, &n, sizeof n);
    // Only what changed goes out of the cache: a sample comes 200 times a second.
    ZIV_cache_clean(slot, kIspMotionSampleBytes);
    ZIV_cache_clean(at + hostmeta::kMotionCountAt, sizeof n);
}

void CImageCaptureCore::InputBuffersRelease() {
    for (CBuffer** slot : {&mHRLTM, &mLscHeld, &mLscForwarded, &mLtmHeld, &mInput6Held}) Hold(*slot, nullptr);
    mLscPending = false;
}

void CImageCaptureCore::DataProcessor(unsigned long input, unsigned long length, void* data) {
    if (!data) return;
    input %= kDataInputs;
    if (input == kInputDepthSafety) {
        static_assert(sizeof mDepthSafety == kSafetyNoticeBytes);
        if (length == kSafetyNoticeBytes) memcpy(mDepthSafety, data, sizeof mDepthSafety);
        else GmsNoticeTake(gmsnotice::kLineFit, data, length);
        return;
    }
    if (input == kInputStereoAnswer) {
        GmsNoticeTake(gmsnotice::kStereoAnswer, data, length);
        return;
    }
    if (input != kInputAE || length < 8) return;
    uint32_t w[2];
    memcpy(w, data, sizeof w);
    switch (w[0] >> 28) {
        case kKindPause: AePause(w[1]); break;
        case kKindStartExposure:  // for the next stream's start
            mInitialExposureUs = static_cast<int32_t>(w[1] & 0xFFFF);
            mManualRate = w[1] >> 16;
            mStartAnalogGain = static_cast<uint16_t>(w[0]);
            mProjectorSetting = static_cast<int32_t>((w[0] >> 16) & 0xFF);
            mStartExposureIndex = -1;
            if (length >= 12) memcpy(&mStartExposureIndex, static_cast<const uint8_t*>(data) + 8, 4);
            break;
        case kKindProximity: mPendingProximity = w[0] & 0x0FFFFFFFu; break;
        default: break;
    }
}

// A pause is taken while streaming (the rising syncs stop the sensor); a
// resume restarts the sensor once the pause has stopped it, after the
// least pause the stop left.
void CImageCaptureCore::AePause(uint32_t value) {
    if (!mStreamingStarted) return;
    if (value == 0) {
        if (mStreamPauseState == 0) {
            mStreamPauseState = kPauseRequested;
            if (mLogControl & kLogStreamPause)
                CLogger::Print("%s AE pause stream @ %llu\n", Name(), static_cast<unsigned long long>(NowUs()));
        }
        return;
    }
    if (mStreamPauseState != kPauseStandby) return;
    const bool enforced = mMinPause != kNoMinPause && NowUs() < mPauseStartUs + uint64_t{mMinPause} * 100;
    StreamPauseMinimumWait(nullptr);
    StartDeviceStreaming();
    UpdateCoolDownState();
    if ((mLogControl & kLogStreamPause) || enforced)
        CLogger::Print("%s AE stream restarted @ %llu\n", Name(), static_cast<unsigned long long>(NowUs()));
    mPauseStartUs = 0;
    mMinPause = kNoMinPause;
    mStreamPauseState = 0;
}
