// The serial link's side bands of a channel on this generation: the
// interrupts of its side-band inputs and outputs (a data packet, a
// vertical sync, an error), the task's work on a packet and on an error,
// and each frame's side-band DMA.
#include "camera/frame/capture/capture_ridez.h"

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/frontend/side_band.h"

#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/split_pd_config.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/noise_model.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/device.h"

namespace {

constexpr uint64_t kInStatus0 = 0x22B8007FCull, kOutStatus0 = 0x22B800824ull, kStatusStride = 8;
constexpr uint64_t kPacketHigh0 = 0x22B8D002Cull, kPacketLow0 = 0x22B8D0030ull, kEngineStride = 0x10000;
constexpr uint32_t kOutSync = 1u << 0, kOutPacket = 1u << 1, kOutErrorBits = 0x1C, kInQuiet = 0x382;
constexpr uint32_t kCollectSideBand = 0x8, kFeatureFirstSideBand = 1u << 0;

template <uint32_t K>
void OutIsr(void* user, uint32_t status, uint32_t) {
    CImageCaptureCoreRidez::SideBandOutISR(user, K, status);
}
template <uint32_t K>
void InIsr(void* user, uint32_t status, uint32_t) {
    CImageCaptureCoreRidez::SideBandInISR(user, K, status);
}
constexpr ConfigDrvCallback kOutIsr[CImageCaptureCoreRidez::kSideBands] = {&OutIsr<0>, &OutIsr<1>, &OutIsr<2>,
                                                                           &OutIsr<3>, &OutIsr<4>};
constexpr ConfigDrvCallback kInIsr[CImageCaptureCoreRidez::kSideBands] = {&InIsr<0>, &InIsr<1>, &InIsr<2>, &InIsr<3>,
                                                                          &InIsr<4>};

bool Engine(int32_t k) { return k >= 0 && k < static_cast<int32_t>(CImageCaptureCoreRidez::kSideBands); }

}  // namespace

// The record's two outputs, then its input; a number outside 0-4 is none.
void CImageCaptureCoreRidez::SideBandInterruptsRegister(CConfigDrv* cfg) {
    for (uint32_t k = 0; k < kSideBands; ++k) {
        mHandleSideBandIn[k] = mHandleSideBandOut[k] = 0;
        mSideBandInStatus[k].store(0);
        mSideBandOutStatus[k].store(0);
        mSideBandInTime[k] = 0;
        mSideBandOutTime[k] = 0;
    }
    const sConnectivity* c = Connectivity();
    if (!cfg || !c) return;
    for (const int32_t k : {c->sideBand, c->sideBandAlt}) {
        if (!Engine(k) || mHandleSideBandOut[k]) continue;
        mHandleSideBandOut[k] =
            cfg->InterruptRegister(kSourceSideBandOut0 + 2 * static_cast<uint32_t>(k), kOutIsr[k], this);
    }
    if (Engine(c->sideBandIn))
        mHandleSideBandIn[c->sideBandIn] = cfg->InterruptRegister(
            kSourceSideBandIn0 + 2 * static_cast<uint32_t>(c->sideBandIn), kInIsr[c->sideBandIn], this);
}

void CImageCaptureCoreRidez::InterruptsUnregisterSideband() {
    CConfigDrv* cfg = CConfigDrv::instance;
    if (!cfg) return;
    for (uint32_t k = 0; k < kSideBands; ++k)
        for (uint32_t* h : {&mHandleSideBandIn[k], &mHandleSideBandOut[k]}) {
            if (*h) cfg->InterruptUnregister(*h);
            *h = 0;  // a second unregistration (the stop's, after the start's) finds nothing
        }
}

// A data packet, else a vertical sync, else an error: one of them per
// interrupt, the status cleared after.
void CImageCaptureCoreRidez::SideBandOutISR(void* user, uint32_t k, uint32_t status) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    if (!ic || k >= kSideBands) return;
    ic->mSideBandOutStatus[k].store(status);
    if (status & kOutPacket) {
        ic->mSdpTime = IspTimeCodeGet();
        ic->mSdpTimeUs = ic->NowUs();
        (void)ZIV_reg_read32(kInStatus0 + kStatusStride * k);
        ic->mSdpIntStatus = ZIV_reg_read32(kOutStatus0 + kStatusStride * k);
        ic->mSdpData = uint64_t{ZIV_reg_read32(kPacketHigh0 + kEngineStride * k)} << 32 |
                       ZIV_reg_read32(kPacketLow0 + kEngineStride * k);
        // Only a frame waiting for its side band counts it: an image
        // channel's split-PD packet does not end its frame.
        if (ic->mIntCollectDMA.load() & kCollectSideBand) ic->mIntCollectedDMA.fetch_or(kCollectSideBand);
        ruzPooledSemaphoreSignal(ic->mSig[sigSdpData]);
    } else if (status & kOutSync) {
        // Frames of image channels start at the sensor interface: a side
        // band's sync is only counted there. A time-of-flight frame starts
        // at it.
        ic->mSideBandSyncCount.fetch_add(1);
        if (!(ic->mFeatureFlags & kFeatureImage) && ic->TofSequenceActive()) {
            ic->mTRVSyncPrev = ic->mTRVSync;
            const uint64_t start = CSideBandOutDrvRidez::TimeCodeGet(k);
            ic->mTSifTimeCode = start;
            ic->mTRVSync = start;
            ruzPooledSemaphoreSignal(ic->mSig[sigRVSync]);
        }
    } else {
        ic->mSideBandOutTime[k] = ic->NowUs();
        ruzPooledSemaphoreSignal(ic->mSig[sigSideBandError]);
    }
    ZIV_reg_write32(kOutStatus0 + kStatusStride * k, status);
}

void CImageCaptureCoreRidez::SideBandInISR(void* user, uint32_t k, uint32_t status) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    if (!ic || k >= kSideBands) return;
    if (!(status & kInQuiet)) {
        ic->mSideBandInTime[k] = ic->NowUs();
        ic->mSideBandInStatus[k].store(status);
        ruzPooledSemaphoreSignal(ic->mSig[sigSideBandError]);
    }
    ZIV_reg_write32(kInStatus0 + kStatusStride * k, status);
}

// The frame's packet: the frame carries side-band data when its low word
// does; with every awaited DMA in, the frame ends.
void CImageCaptureCoreRidez::SdpDataProcess() {
    const uint64_t data = mSdpData;
    if (static_cast<uint32_t>(data)) {
        mFeatureFlags |= kFeatureSideBandData;
    } else {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("%s frm %d has no SDP data: %016llx int %016llx @ %llu", Name(), mFrameCount.load(),
                           static_cast<unsigned long long>(data), static_cast<unsigned long long>(mSdpIntStatus),
                           static_cast<unsigned long long>(mSdpTimeUs));
        mFeatureFlags &= ~kFeatureSideBandData;
    }
    // A time-of-flight frame is done with its packet: the sequencer takes
    // what the sensor reported with it.
    const bool tof = !(mFeatureFlags & kFeatureImage);
    if (tof) {
        if (mFrameState.load() != kFrameStopRequested) mFrameState.store(kFrameReadout);
        mFrameDoneHandled = 0;
        uint8_t* record = TofRecordPlace();
        // The frame's flag byte, where a frame of modes is marked.
        uint8_t* flags = TofSideBandValues()
                             ? static_cast<uint8_t*>(mRawBuffer->BlockAddress(0)) + tof_layout::kSideFlagsAt
                             : nullptr;
        TofFrameDone(TofSideBandValues(), record, flags);
        if (record || flags) mRawBuffer->WriteBack();
    }
    const uint32_t expected = mIntCollectDMA.load();
    if ((expected & kCollectSideBand) && mIntCollectedDMA.load() == expected) {
        mIntCollectDMA.store(0);
        if (tof) {
            mFrameCount.store(static_cast<int32_t>(mSideBandSyncCount.load()));
            mTFrameEndPrev = mTFrameEnd;
            mTFrameEnd = mSdpTime;
        }
        ruzPooledSemaphoreSignal(mSig[sigFrameDone]);
    }
}

// The sensor's values head the frame's side band, in the raw buffer the
// packet filled (its low word the bytes written).
const uint8_t* CImageCaptureCoreRidez::TofSideBandValues() const {
    if (!mTofSideBandArmed || !mRawBuffer || static_cast<uint32_t>(mSdpData) < tof_layout::kSidebandBytes)
        return nullptr;
    return static_cast<const uint8_t*>(mRawBuffer->BlockAddress(0));
}

// The frame record goes at the stream's metadata offset of the buffer the
// side band filled, when that buffer holds it whole.
uint8_t* CImageCaptureCoreRidez::TofRecordPlace() const {
    if (!TofSideBandValues() || !mSensor) return nullptr;
    const sSensorStreamInfo* info = mSensor->StreamInfoGet();
    uint8_t* r = TofRecordAt(mRawBuffer, info);
    if (!r && mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s: frm#%d no room for the frame record (%u)\n", Name(), mFrameCount.load(),
                       info ? info->metadataOffset : 0u);
    return r;
}

uint8_t* CImageCaptureCoreRidez::TofRecordAt(CBuffer* b, const sSensorStreamInfo* info) {
    const uint64_t at = info ? info->metadataOffset : 0;
    if (!b || !b->BlockCount() || at < tof_layout::kSidebandBytes || b->BlockSize(0) < at + tof_layout::kRecordBytes)
        return nullptr;
    return static_cast<uint8_t*>(b->BlockAddress(0)) + at;
}

// A time-of-flight frame is its side band: its first side-band stream
// goes into the raw buffer when one is held and large enough; the side
// band goes each frame, with its DMA or without.
void CImageCaptureCoreRidez::TofSideBandArm() {
    mTofSideBandArmed = false;
    if ((mFeatureFlags & kFeatureImage) || !(mFeatureFlags & ~kFeatureImage) || !mLpdp || !mSensor) return;
    mIntCollectDMA.store(kCollectSideBand);
    mFeatureFlags &= ~kFeatureSideBandData;
    const int ch = static_cast<int>(mChannel);
    const sSensorStreamInfo* info = mSensor->StreamInfoGet();
    const uint32_t size = info ? info->type[1].size : 0;
    CBuffer* source = (mFeatureFlags & kFeatureFirstSideBand) ? mRawBuffer : nullptr;
    if (source && (size == 0 || source->BlockCount() == 0 || source->BlockSize(0) < size)) {
        // A DMA past the buffer's end would write over what follows it.
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("%s: frm#%d raw buffer too small for the side band (%u)\n", Name(), mFrameCount.load(),
                           size);
        source = nullptr;
    }
    if (mLpdp->SidebandBusy(ch)) {
        mLpdp->SidebandDMAEnable(ch, eSideBandPrimary, false);
        CLogger::Print("%s %s: frm#%d sideband GO skipped.\n", Name(), "TofSideBandArm", mFrameCount.load());
        if (source) SideBandArmNote(source->BlockAddress(0));
        return;
    }
    if (source) {
        mLpdp->SidebandDMAConfig(ch, eSideBandPrimary, size, source->BlockAddress(0));
        mLpdp->SidebandDMAEnable(ch, eSideBandPrimary, true);
        mTofSideBandArmed = true;
    } else {
        mSensor->SplitPDLumiOutEnable(false);
        mLpdp->SidebandDMAEnable(ch, eSideBandPrimary, false);
    }
    mLpdp->SidebandDataGo(ch);
    if (source) SideBandArmNote(source->BlockAddress(0));
}

// Each report taken whole, so that one arriving meanwhile is kept for the
// next signal.
void CImageCaptureCoreRidez::SideBandErrorReport() {
    if (mFeatureFlags & kFeatureSplitPD) {
        mFeatureFlags &= ~kFeatureSplitPD;
        return;
    }
    for (uint32_t k = 0; k < kSideBands; ++k) {
        if (const uint32_t in = mSideBandInStatus[k].exchange(0); in && mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("%s: Sideband%d irq in %x {%x %x} @%llu\n", Name(), static_cast<int>(k), in,
                           mIntCollectedDMA.load(), mIntCollectDMA.load(),
                           static_cast<unsigned long long>(mSideBandInTime[k]));
        uint32_t out = mSideBandOutStatus[k].load();
        if (!(out & kOutErrorBits)) continue;
        mSideBandOutStatus[k].compare_exchange_strong(out, 0);  // a newer status stays
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print("%s: Sideband%d irq out %x {%x %x} @%llu\n", Name(), static_cast<int>(k), out,
                           mIntCollectedDMA.load(), mIntCollectDMA.load(),
                           static_cast<unsigned long long>(mSideBandOutTime[k]));
    }
}

// An image channel's side band carries the split phase-detection readout
// while it is on: each frame takes a buffer for it (the host's pool, else
// the flow's) and arms the side band's DMA into it; otherwise the DMA stays
// off. The frame does not wait for the side band: a frame whose packet has
// not come by its end goes without it, rather than never ending.
void CImageCaptureCoreRidez::SideBandFrameArm() {
    if (mNonImageBuffer) mNonImageBuffer->Release(false, false);
    mNonImageBuffer = nullptr;
    if (!(mFeatureFlags & ~kFeatureImage) || !mLpdp || !(mFeatureFlags & kFeatureImage)) return;
    mFeatureFlags &= ~kFeatureSideBandData;
    const int ch = static_cast<int>(mChannel);
    SplitPdFrameRecord(mCurrentMeta);
    const sSensorStreamInfo* info = mSensor ? mSensor->StreamInfoGet() : nullptr;
    const uint32_t size = info ? info->type[3].size : 0;
    if (!(mFeatureFlags & kFeatureThirdSideBand) || !mSplitPDActive || !size || SplitPdDecimated() ||
        !NonImageBufferRequest(size)) {
        mLpdp->SidebandDMAEnable(ch, eSideBandPrimary, false);
        return;
    }
    if (mLpdp->SidebandBusy(ch)) {
        // Not written this frame: it must not go on as the frame's image.
        mLpdp->SidebandDMAEnable(ch, eSideBandPrimary, false);
        CLogger::Print("%s %s: frm#%d sideband GO skipped.\n", Name(), "SideBandFrameArm", mFrameCount.load());
        SideBandArmNote(mNonImageBuffer->BlockAddress(0));
        mNonImageBuffer->Release(false, false);
        mNonImageBuffer = nullptr;
        return;
    }
    mLpdp->SidebandDMAConfig(ch, eSideBandPrimary, size, mNonImageBuffer->BlockAddress(0));
    mLpdp->SidebandDMAEnable(ch, eSideBandPrimary, true);
    mLpdp->SidebandDataGo(ch);
    SideBandArmNote(mNonImageBuffer->BlockAddress(0));
    if (mDebugControl & 1)
        CLogger::Print("%s SideBand BufferReq %p %d, %x @%llu\n", Name(), mNonImageBuffer->BlockAddress(0),
                       static_cast<int>(size), mFeatureFlags, static_cast<unsigned long long>(NowUs()));
}

// The sensor's event log names the side band's buffer. Armed within the
// first 3 ms of a frame whose sync came after the last frame's end, the
// packet may already be on the link before the DMA is armed.
void CImageCaptureCoreRidez::SideBandArmNote(const void* buffer) {
    constexpr uint64_t kLateArmUs = 3000;
    const int32_t fc = mFrameCount.load();
    if (mSensor)
        mSensor->EventLog(7, IspTimeCodeGet(), static_cast<uint32_t>(fc), reinterpret_cast<uintptr_t>(buffer), 0);
    const uint64_t now = NowUs(), fv = CConfigDrv::ClockToMicroSecondConvertHz(mTFrameEnd), rv = mTRVSyncUs;
    if (fv < rv && now >= rv && now - rv < kLateArmUs && mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s: [%d] Sideband may not ARMed. fv %llu rv %llu now %llu\n", Name(), fc,
                       static_cast<unsigned long long>(fv), static_cast<unsigned long long>(rv),
                       static_cast<unsigned long long>(now));
}

// The side band's DMA is one bit of the frame's awaited set here: its pair
// is that bit of the two words.
void CImageCaptureCoreRidez::Info() const {
    CImageCaptureCore::Info();
    const uint32_t collect = mIntCollectDMA.load(), collected = mIntCollectedDMA.load();
    CLogger::Print("  intCollectDMA = 0x%x, intCollectedDMA = 0x%x\n", collect, collected);
    CLogger::Print("  intCollectDMASideBand = 0x%x, intCollectedDMASideBand = 0x%x\n", collect & kCollectSideBand,
                   collected & kCollectSideBand);
}

// The split-PD readout runs on the frames its decimation slot names: 28
// for a frame whose gain (its four gain words against the noise model's
// sensor gain, 0.125 without one) is above 12.5, else 27.
bool CImageCaptureCoreRidez::SplitPdDecimated() const {
    constexpr uint32_t kSlotLowGain = 27, kSlotHighGain = 28;
    constexpr float kHighGain = 12.5f, kDefaultSensorGain = 0.125f;
    CPipelineDecimationService* dec = CPipelineDecimationService::instance;
    const sMetaData* m = mCurrentMeta;
    if (!dec || !m) return false;
    float base = kDefaultSensorGain;
    const CNoiseModel* nm = CNoiseModel::instance;
    if (const sNoiseModelSlot* slot =
            nm && mChannel < CNoiseModel::kSlots ? nm->SensorNoiseModelGet(static_cast<uint8_t>(mChannel)) : nullptr;
        slot && slot->model[0].words[1] != 0)
        base = static_cast<float>(slot->model[0].words[1]) / 65536.0f;
    const float f = m->sensorDigitalGain && m->ispGain
                        ? static_cast<float>(m->sensorDigitalGain) * static_cast<float>(m->ispGain) / 65536.0f
                        : 1.0f;
    const float g =
        f * base * (static_cast<float>(m->analogGain) / 256.0f) * (static_cast<float>(m->digitalGain) / 256.0f);
    float rate = 0;
    int unused = 0;
    return !dec->IsSlotReadyToRun(g > kHighGain ? kSlotHighGain : kSlotLowGain, static_cast<uint32_t>(mChannel),
                                  m->frameNumber, rate, unused, static_cast<float>(m->frameRateQ8) / 256.0f);
}

// The frame's split-PD buffer: the host's pool first, then the flow's. A
// buffer too small for the side band is not armed: its DMA would write
// past the buffer's end.
bool CImageCaptureCoreRidez::NonImageBufferRequest(uint32_t size) {
    for (const unsigned long port : {kPoolNonImage, kPoolNonImageFallback}) {
        CBufferPool* pool = Pool(port);
        if (!pool || !pool->BufferInPoolGet()) continue;
        mNonImageBuffer = pool->Get(0);
        break;
    }
    if (!mNonImageBuffer) {
        if (mDbgLevel >= kDbgLevelWarning) CLogger::Print("NonImageBufferRequest %s buffer not available\n", Name());
        return false;
    }
    if (mNonImageBuffer->BlockCount() == 0 || mNonImageBuffer->BlockSize(0) < size) {
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Print(
                "%s: frm#%d split-PD buffer of %lu bytes too small for the side band (%u)\n", Name(),
                mFrameCount.load(),
                static_cast<unsigned long>(mNonImageBuffer->BlockCount() ? mNonImageBuffer->BlockSize(0) : 0), size);
        mNonImageBuffer->Release(false, false);
        mNonImageBuffer = nullptr;
        return false;
    }
    return true;
}

// The frame's split-PD state: on while the readout is settled on (else the
// sensor's), and, with the sensor's record valid, the image the side band
// lays: line pairs of a left and a right line of luminance samples.
void CImageCaptureCoreRidez::SplitPdFrameRecord(sMetaData* m) const {
    if (!m || !mSensor) return;
    m->splitPD = static_cast<uint8_t>(mSplitPDRequest == kSplitPDOn ? mSplitPDActive : mSensor->SplitPDOnGet() != 0);
    m->splitPdImage = {};
    sSplitPDConfig c{};
    if (!m->splitPD || mSensor->GetSplitPDConfig(&c) != 0 || !c.configured) return;
    sMetaData::sSplitPdImage& d = m->splitPdImage;
    d.totalSize = c.packedSize ? c.packedSize : c.size;  // this region's bytes, not the sensor's capacity
    d.width = c.lumaWidth;
    d.byteLineSize = c.lumaWidthBytes;
    d.paddedLineSize = c.lumaWidthPadded;
    d.height = c.lumaHeight;
    d.sizePacket = c.packetSize;
    d.intRate = c.lumaWidthPaddedCopy;
    d.scale = static_cast<uint8_t>(1u << (c.lumaScale2 & 7));
    d.diffLR = 0;
}
