// The frame loop's buffers and the hand-over to the back end: the frame
// records ("ICMeta", port 5) in flight and done, the host metadata and
// statistics results a frame takes, their release after the send, and the
// frame message on "ICOut" (the depth channel's on "ICSink"). No pool get
// here waits: an empty pool leaves the frame without that buffer, and a
// frame without host metadata is counted as dropped at the send.
#include "camera/frame/capture/capture_core.h"

#include <string.h>

#include <initializer_list>

#include "camera/frame/capture/tof_sequence.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/strobe_driver.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/pipes/msg.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/semaphore.h"

namespace {

void Drop(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

uint8_t* Bytes(CBuffer* b) { return b ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr; }

}  // namespace

int CImageCaptureCore::BufferPool(unsigned long index, CBufferPool* pool) {
    static_assert(sizeof(sMetaData) <= kMetaRecordBytes);
    if (index == kPoolMeta && pool && pool->BlockSizeGet(0) < kMetaRecordBytes) {
        if (mDbgLevel >= kDbgLevelError)
            RUZ_ERR("CImageCaptureCore", "%s: frame record pool of %lu-byte buffers refused", Name(),
                    pool->BlockSizeGet(0));
        return -1;
    }
    return CICBase::BufferPool(index, pool);
}

sMetaData* CImageCaptureCore::RecordOf(CBuffer* b) {
    return b && b->BlockCount() && b->BlockSize(0) >= sizeof(sMetaData) ? static_cast<sMetaData*>(b->BlockAddress(0))
                                                                        : nullptr;
}

// The per-frame words of a record the frame loop takes.
void CImageCaptureCore::RecordRefresh(sMetaData* m) const {
    m->channel = mChannel;
    m->sifIndex = mSifIndex;
    m->configIndex = mConfigIndex;
    m->frameRateQ8 = mFrameRateQ8;
    m->width = mOutputWidth;
    m->height = mOutputHeight;
    m->streamingMode = mStreamingMode;
    m->sifBinned[0] = mSifBinned[0];
    m->sifBinned[1] = mSifBinned[1];
    const uint64_t id = mSensor ? mSensor->IDGet() : 0;
    m->sensorId = static_cast<uint16_t>(id <= 0xFFFF ? id : 0);
    const float readout = mSensor ? mSensor->ReadOutTimeGet(static_cast<int32_t>(mConfigIndex)) : 0.0f;
    m->readoutUs = readout > 0.0f && readout < 1e6f ? static_cast<uint32_t>(readout + 0.5f) : 0;
    // What the exposure and white-balance filters take the frame for.
    m->aeFrameType = mFlash ? mFlash->Record().aeFlashState : 1;
    m->aeMainFlashHistory = mFlash && mFlash->MainFlashWithHistory() ? 1 : 0;
    // What the registration filter takes the frame for.
    m->registrationMode = mRegistrationMode[0];
    m->tfFrame = mTfEnable ? 1 : 0;
    // The vision resize makes the registration picture of a frame its
    // request names it for: the temporal filter's (1) while it runs.
    constexpr uint8_t kVisionRegistrationTf = 1;
    m->registrationKind = m->registrationMode == kSecondaryVisionResize && m->tfFrame ? kVisionRegistrationTf : 0;
    // The high-resolution path wants a lens-shading result held; the
    // result's own layout carries no flag for it, so its presence counts.
    m->hrOn = mLscHeld && mSkipRatioHr && mSkipRatioTaken > 0 ? 1 : 0;
    FlashRefresh(m);
}

// A main-flash frame names its LEDs as the strobe drives them: the drive
// level is the main-flash limits' share of full current, the ratio the
// first LED's share of the current its strobe register asks.
void CImageCaptureCore::FlashRefresh(sMetaData* m) const {
    constexpr uint32_t kMainFlashFrame = 6;
    m->flashMode = 0;
    m->flashStrength = m->flashLedRatio = 0;
    m->flashSkip = m->flashCapture = m->ledCalibValid = 0;
    m->linkedChannel = 0xFF;
    memset(m->ledCalib, 0, sizeof m->ledCalib);
    m->flashWord = FlashWord();
    if (!mFlash || !mStrobe || m->aeFrameType != kMainFlashFrame) return;
    m->flashMode = mStrobe->GetLEDType();
    m->flashCapture = mFlash->FlashCapture() ? 1 : 0;
    const float limits = static_cast<float>(mStrobe->MainFlashCurrentLimitGet(0)) +
                         static_cast<float>(mStrobe->MainFlashCurrentLimitGet(1));
    m->flashStrength = limits >= 2.0f * CStrobeDriver::kUnity ? 1.0f : limits / (2.0f * CStrobeDriver::kUnity);
    const uint32_t reg = mStrobe->GetCStrMax();
    uint16_t c1 = 0, c2 = 0;
    mStrobe->LEDConvertStrobeRegisterToCurrents(reg, &c1, &c2);
    if (!c1 && !c2) {
        // A strobe without the conversion: its register's two codes.
        c1 = static_cast<uint16_t>(reg >> 8 & 0xFF);
        c2 = static_cast<uint16_t>(reg & 0xFF);
    }
    m->flashLedRatio = c1 + c2 ? static_cast<float>(c1) / static_cast<float>(c1 + c2) : 0;
    sPerModuleLEDCalibData calib{};
    mStrobe->GetLEDPerModuleCalibData(&calib);
    m->ledCalibValid = calib.header[1];
    memcpy(m->ledCalib, calib.data, sizeof m->ledCalib);
}

// The frame's flash word: its phase in a running flash sequence (2 to 5
// the pre-flash's, 6 the main flash), 0 outside one; and its flash byte, a
// main flash of a flash capture.
uint16_t CImageCaptureCore::FlashWord() const {
    const uint32_t phase = mFlash ? mFlash->Record().aeFlashState : 1;
    return static_cast<uint16_t>(phase > 1 ? phase : 0);
}

uint8_t CImageCaptureCore::FlashByte() const {
    constexpr uint16_t kMainFlashFrame = 6;
    return FlashWord() == kMainFlashFrame && mStrobe && mFlash->FlashCapture() ? 1 : 0;
}

// The record in flight becomes the done frame's; without a raw buffer the
// frame writes nothing, so its record goes back instead.
void CImageCaptureCore::MetaBufferGet() {
    Drop(mMetaBufDone);  // a done frame that never ended keeps no buffer
    if (mMetaBuf && mRawBuffer) {
        mMetaBufDone = mMetaBuf;
    } else {
        Drop(mMetaBuf);
    }
    mMetaBuf = nullptr;
    CBufferPool* pool = Pool(kPoolMeta);
    if (!pool) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Meta data buffer pool unavailable!\n", Name());
        mCurrentMeta = nullptr;
        return;
    }
    const bool fromPool = mMetaBufNext == nullptr;
    CBuffer* b = fromPool ? pool->Get(0) : mMetaBufNext;
    mMetaBufNext = nullptr;
    sMetaData* m = RecordOf(b);
    if (!m) {
        if (b) b->Release(false, false);
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("%s: Meta data buffer unavailable!\n", Name());
        // The done frame's record stays the current one until a buffer comes.
        mCurrentMeta = mMetaBufDone ? RecordOf(mMetaBufDone) : nullptr;
        return;
    }
    b->PayloadSet(b->BlockSize(0));
    if (!mCurrentMeta) {
        // Until the first white-balance result the frames carry the
        // default gains, not zeros that each reader would take for unity.
        memset(m, 0, sizeof *m);
        static constexpr uint16_t kDefaultWb[4] = {7611, 4096, 4096, 9183};
        memcpy(m->awbGains, kDefaultWb, sizeof kDefaultWb);
        m->ownAwb = 1;  // its channel's white balance; the frame history's is for a camera that takes another's
    } else if (fromPool && m != mCurrentMeta) memcpy(m, mCurrentMeta, sizeof *m);
    RecordRefresh(m);
    mCurrentMeta = m;
    mMetaBuf = b;
}

// A host buffer too small for the sections (the host turned one on and
// kept its pool's size) names none, so that no consumer reads the host's
// bytes as offsets; the line comes once for each size.
void CImageCaptureCore::HostMetaTooSmall(CBuffer* b) {
    const size_t size = b->BlockSize(0);
    if (uint8_t* h = Bytes(b); h && size >= hostmeta::kFirstSection) memset(h, 0, hostmeta::kFirstSection);
    if (size == mHostMetaTooSmallLogged) return;
    mHostMetaTooSmallLogged = size;
    CLogger::Print("%s: host metadata buffer of %zu bytes, the sections need %u: none written\n", Name(), size,
                   mHostMetaSize);
}

void CImageCaptureCore::MiscBufferRequest() {
    Drop(mHostMetaBuf);
    Drop(mHostMetaBuf2);
    if (CBufferPool* p = Pool(kPoolHostMeta)) mHostMetaBuf = p->Get(0);
    if (mHostMetaBuf) {
        mHostMetaBuf->PayloadSet(mHostMetaBuf->BlockSize(0));
        if (mHostMetaBuf->BlockSize(0) >= mHostMetaSize)
            hostmeta::SectionOffsetsWrite(Bytes(mHostMetaBuf), mHostMetaBuf->BlockSize(0), mSections,
                                          mSensor != nullptr);
        else HostMetaTooSmall(mHostMetaBuf);
        hostmeta::PerFrameReset(Bytes(mHostMetaBuf), mHostMetaBuf->BlockSize(0), mSections, false);
        UpdateHostMetaData();
    } else if (mDbgLevel >= kDbgLevelWarning) {
        CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "%s: Host metadata unavailable.", Name());
    }
    if (CBufferPool* p = Pool(kPoolHostMeta2); p && mHostMetaBuf) {
        mHostMetaBuf2 = p->Get(0);
        if (mHostMetaBuf2) {
            mHostMetaBuf2->PayloadSet(mHostMetaBuf2->BlockSize(0));
            if (mHostMetaBuf2->BlockSize(0) >= mHostMetaSize)
                hostmeta::SectionOffsetsWrite(Bytes(mHostMetaBuf2), mHostMetaBuf2->BlockSize(0), mSections,
                                              mSensor != nullptr);
            else HostMetaTooSmall(mHostMetaBuf2);
            hostmeta::PerFrameReset(Bytes(mHostMetaBuf2), mHostMetaBuf2->BlockSize(0), mSections, true);
        }
    }
    for (uint32_t i = 0; i < 2; ++i) {
        Drop(mStatBuf[i]);
        if (CBufferPool* p = Pool(i ? kPoolStat1 : kPoolStat0)) mStatBuf[i] = p->Get(0);
    }
}

// The capture part of the frame's host metadata: at its rising sync the
// frame number and start time are the frame's own.
void CImageCaptureCore::UpdateHostMetaData() {
    for (CBuffer* b : {mHostMetaBuf, mHostMetaBuf2}) {
        if (!b) continue;
        HostMetaDataWrite(Bytes(b), b->BlockSize(0));
        b->WriteBack();
    }
}

// The raw DMA's entry in the DMA section, once a frame: at the frame's
// rising sync, when the DMA is armed for it.
void CImageCaptureCore::RawDmaSectionFill() {
    if (!mHostMetaBuf || !mSif || !mOutDma || !mSections[hostmeta::kSectionDmaConfig].enable) return;
    const size_t size = mHostMetaBuf->BlockSize(0);
    if (size >= mHostMetaSize) mOutDma->DMAConfigInfoGet(mChannel, Bytes(mHostMetaBuf), size);
}

void CImageCaptureCore::BuffersRelease() {
    Drop(mRawBuffer);
    Drop(mSifrRawBuffer);
    Drop(mFepBuffer);
    Drop(mFepSplitBuffer);
    Drop(mNonImageBuffer);
    Drop(mStatBuf[0]);
    Drop(mStatBuf[1]);
    Drop(mHostMetaBuf2);
    Drop(mHostMetaBuf);
}

// At a stop: the frame loop keeps nothing of the stream.
void CImageCaptureCore::MetaBufferRelease() {
    FrameBuffersRelease();
    InputBuffersRelease();
}

// The frames' own buffers; what the inputs hold (the shading, the tone
// maps) stays for the frames to come.
void CImageCaptureCore::FrameBuffersRelease() {
    BuffersRelease();
    Drop(mLeftoverRaw);
    Drop(mMetaBufNext);
    Drop(mMetaBufDone);
    Drop(mMetaBuf);
    mCurrentMeta = nullptr;
}

// A frame goes to its consumers unless the stream stops or the interface
// was not armed in time for it.
bool CImageCaptureCore::FrameGoesOn(CBuffer* meta) const {
    const uint32_t state = mFrameState.load();
    if (state == kFrameStopRequested || state == kFrameStopped) return false;
    const sMetaData* m = RecordOf(meta);
    return m && m->frameValid;
}

void CImageCaptureCore::CaptureDataSend(CBuffer* meta) {
    if (mChannel == kDepthChannel) {
        const uint32_t state = mFrameState.load();
        if (state != kFrameStopRequested && state != kFrameStopped) DepthDataSend();
        return;
    }
    if (!FrameGoesOn(meta)) {
        // Taken while streaming but not valid (its arm was missed): the host
        // never gets it.
        const uint32_t state = mFrameState.load();
        const sMetaData* r = RecordOf(meta);
        if (r && !r->frameValid && state != kFrameStopRequested && state != kFrameStopped) ++mDroppedFrames;
        return;
    }
    const sMetaData* m = RecordOf(meta);
    ForwardHeldResults(meta);
    if (!mHostMetaBuf) {
        ++mDroppedFrames;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__,
                           "%s: Cannot get host meta buffer, dropping frame #%d\n", Name(),
                           static_cast<int>(m->frameNumber));
        return;
    }
    CBuffer* entries[kFrameEntries] = {};
    entries[kEntryRaw] = mRawBuffer;
    entries[4] = mLscForwarded ? mLscForwarded : mLscHeld;
    entries[kEntryMeta] = meta;
    entries[kEntryHostMeta] = mHostMetaBuf;
    entries[kEntryHostMeta2] = mHostMetaBuf2;
    entries[6] = mStatBuf[0];
    entries[7] = mStatBuf[1];
    const sMetaData* frame = RecordOf(meta);
    // The second readout of a split frame, else the split phase-detection
    // side band when its packet came for the frame.
    const uint32_t sideBand = kFeatureSideBandData | kFeatureThirdSideBand;
    entries[8] = frame && frame->sifrSplit                ? mSifrRawBuffer
                 : (mFeatureFlags & sideBand) == sideBand ? mNonImageBuffer
                                                          : nullptr;
    entries[10] = mFepBuffer;
    // The frame-request record the statistics get, under the frame's code:
    // the full 160-byte body.
    sStatsExtra request = StatsExtra();
    request.code = static_cast<uint32_t>(kCodeFrame);
    ruzMsg msg;
    if (!msg.SetBuffers(0, kFrameEntries, entries, sizeof request, &request) || Deliver(kOutBackEnd, &msg, 0) != 0) {
        ++mDroppedFrames;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__,
                           "%s: Processing not able to catch up, dropping frame #%d\n", Name(),
                           static_cast<int>(m->frameNumber));
        return;
    }
    ++mFramesSent;
    mExposure.FrameDataSent();
}

// The held tone-map buffer goes on "ICLTMOut" with the frame and is let go.
void CImageCaptureCore::ToneMapForward() {
    if (!mLtmHeld) return;
    CBuffer* ltm[1] = {mLtmHeld};
    const uint64_t code = kCodeToneMap;
    ruzMsg m;
    if (m.SetBuffers(0, 1, ltm, sizeof code, &code)) Deliver(kOutLTM, &m, 0);
    Drop(mLtmHeld);
}

// The depth channel's frame goes to the sink as it came: the buffer its
// side band filled (the sensor's values, then the frame record) and its
// host metadata. A side band the sensor did not mark whole is reported,
// and goes all the same: its record says what it holds.
void CImageCaptureCore::DepthDataSend() {
    if (!OutputPipe(kOutSink)) return;
    const int frame = mFrameCount.load();
    if (!mRawBuffer) {
        ++mDroppedFrames;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "%s: no depth data buffer, dropping frame #%d\n",
                           Name(), frame);
        return;
    }
    const uint8_t* d = Bytes(mRawBuffer);
    constexpr uint32_t kShownWords = 8;
    if (mRawBuffer->BlockSize(0) >= kShownWords * 4 && !TofSideBandWhole(d)) {
        CLogger::Print("ERR: %s %s frm%d: INVALID DT1 data!\n", Name(), "CaptureDataSend", frame);
        uint32_t w[kShownWords];
        memcpy(w, d, sizeof w);
        CLogger::Print("    %08x %08x %08x %08x %08x %08x %08x %08x\n", w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]);
    }
    // The side band and the frame record fill the buffer's layout.
    mRawBuffer->PayloadSet(mRawBuffer->BlockCount() ? mRawBuffer->BlockSize(0) : 0);
    CBuffer* entries[2] = {mRawBuffer, mHostMetaBuf};
    const uint64_t code = kCodeDepth;
    ruzMsg msg;
    if (!msg.SetBuffers(0, 2, entries, sizeof code, &code) || Deliver(kOutSink, &msg, 0) != 0) {
        ++mDroppedFrames;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "%s: sink falls behind\n", Name());
        return;
    }
    ++mFramesSent;
}

// A side band the sensor wrote whole: its time stamp set, its valid byte
// and both of its whole-frame flag bits.
bool CImageCaptureCore::TofSideBandWhole(const uint8_t* d) {
    uint32_t stamp = 0;
    memcpy(&stamp, d, sizeof stamp);
    return stamp != 0 && d[tof_layout::kSideValidAt] != 0 &&
           (d[tof_layout::kSideFlagsAt] & tof_layout::kSideFlagsWhole) == tof_layout::kSideFlagsWhole;
}

// A lens-shading result goes on "ICLSCOut" once, with the first frame
// sent after it arrived; the one sent before it is let go then.
void CImageCaptureCore::ForwardHeldResults(CBuffer* meta) {
    ToneMapForward();
    if (!mLscPending || !mLscHeld) return;
    mLscPending = false;
    Drop(mLscForwarded);
    mLscForwarded = mLscHeld;
    mLscForwarded->Retain(false, false);
    CBuffer* lsc[2] = {meta, mLscForwarded};
    const uint64_t code = kCodeLensShading;
    ruzMsg m;
    if (OutputPipe(kOutLSC) && m.SetBuffers(0, 2, lsc, sizeof code, &code)) Deliver(kOutLSC, &m, 0);
}

// ---- statistics

namespace {
sICFrameHandshake* gHandshake[6];
}

sICFrameHandshake* CImageCaptureCore::Handshake(uint64_t ch) { return ch < 6 ? gHandshake[ch] : nullptr; }

void CImageCaptureCore::HandshakeRelease() {
    if (mChannel < 6 && gHandshake[mChannel] == &mHandshake) gHandshake[mChannel] = nullptr;
}

void CImageCaptureCore::HandshakeRefresh() {
    if (mChannel < 6) gHandshake[mChannel] = &mHandshake;
    mHandshake.frame = static_cast<uint32_t>(mFrameCount.load() + 1);
    mHandshake.width = mOutputWidth;
    mHandshake.height = mOutputHeight;
    mHandshake.ack = mSig[sigEventAck];
    mHandshake.cleared = 0;
    mHandshake.flags &= static_cast<uint8_t>(~(1u << 6));
}

// The statistics message's extra data: the code, the frame's size and
// register bank, and the semaphore the consumer signals once the unit is
// armed for the frame (or the frame is skipped): the acknowledgement the
// capture waits for, at both places.
CImageCaptureCore::sStatsExtra CImageCaptureCore::StatsExtra() const {
    sStatsExtra x = {};
    x.code = static_cast<uint32_t>(kCodeStats);
    x.width = mOutputWidth;
    x.height = mOutputHeight;
    x.bank = mChannel == 0 || mChannel == 3 ? 0 : 1;
    x.armed = x.skipped = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(mHandshake.ack));
    return x;
}

// One statistics output: the frame, then the consumer's acknowledgement,
// 10 ms at most. A consumer that does not answer gets the message again
// without buffers, so that it never works on buffers gone back.
void CImageCaptureCore::StatsPost(unsigned long output, CBuffer* const* entries) {
    constexpr uint32_t kEntries = 8;
    const sStatsExtra extra = StatsExtra();
    ruzMsg msg;
    if (!msg.SetBuffers(0, kEntries, entries, sizeof extra, &extra) || Deliver(output, &msg, 0) != 0) return;
    _ziv_semaphore* ack = mHandshake.ack ? ruzSemaphore(mHandshake.ack) : nullptr;
    const ziv_status_t st = ack ? ZIV_semaphore_wait_timeout(ack, kStatsAckUs) : ZIV_ST_TIMEOUT;
    if (st == ZIV_ST_OK) return;
    ++mStatsTimeouts;
    if (st == ZIV_ST_TIMEOUT && mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s %s ruzSemaWait timeout! %llu\n", Name(), "CaptureDataSend2Stat",
                       static_cast<unsigned long long>(kStatsAckUs));
    CBuffer* none[kEntries] = {};
    if (msg.SetBuffers(0, kEntries, none, sizeof extra, &extra)) Deliver(output, &msg, 0);
}

// ---- the second readout

bool CImageCaptureCore::SifrOn() const { return mSensor && mSensor->IsSifrOnGet(); }

uint32_t CImageCaptureCore::SifrCtrl() const {
    constexpr uint32_t kSifrControlProperty = 0x572;
    return StoredProperty(kSifrControlProperty);
}

// Both readouts in the frame: the stream interleaves them and the sensor
// runs a two-readout configuration (a replay's frames say so themselves).
bool CImageCaptureCore::SifrSplitFrame() const { return !Replaying() && SifrOn() && mSifrEnabled; }

// A split frame's statistics take its second readout at its second go:
// the frame's consumers see the second-go bit while the empty message is
// on its way, each within the statistics' acknowledgement time.
void CImageCaptureCore::TriggerStatsGo2() {
    constexpr uint8_t kSecondGo = 1u << 5;
    constexpr uint64_t kCodeStatsGo2 = 7;
    for (uint32_t i = 0; i < 2; ++i) {
        const unsigned long out = i ? kOutStat1 : kOutStat0;
        if (!OutputPipe(out)) continue;
        if (i == 0 && (mStatsInterval == 0 || static_cast<uint32_t>(mFrameCount.load()) % mStatsInterval)) continue;
        mHandshake.flags |= kSecondGo;
        CBuffer* none[8] = {};
        ruzMsg msg;
        _ziv_semaphore* ack = mHandshake.ack ? ruzSemaphore(mHandshake.ack) : nullptr;
        const bool sent =
            msg.SetBuffers(0, 8, none, sizeof kCodeStatsGo2, &kCodeStatsGo2) && Deliver(out, &msg, 0) == 0;
        if (!sent || !ack || ZIV_semaphore_wait_timeout(ack, kStatsAckUs) != ZIV_ST_OK) {
            ++mStatsTimeouts;
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", "CImageCaptureCore", __LINE__, "Trigger to stats for SIFR split frame failed");
        }
        mHandshake.flags &= static_cast<uint8_t>(~kSecondGo);
    }
}

void CImageCaptureCore::CaptureDataSend2Stat(CBuffer*, CBuffer* fepFrame, CBuffer* fepFrame2) {
    if (!OutputPipe(kOutStat0) || mStatsInterval == 0 || mFrameCount.load() + 1 < 0) return;
    if (static_cast<uint32_t>(mFrameCount.load() + 1) % mStatsInterval) return;
    for (uint32_t i = 0; i < 2; ++i) {
        const unsigned long out = i ? kOutStat1 : kOutStat0;
        if (!OutputPipe(out)) continue;
        CBuffer* entries[8] = {fepFrame, mMetaBuf, mHostMetaBuf, mHRLTM, mLscHeld, fepFrame2, mStatBuf[i], nullptr};
        StatsPost(out, entries);
    }
}

// The AF engine's frame (code 1), acknowledged within 3 ms; an attached AF
// device whose engine index is past 1 has its frames from elsewhere.
void CImageCaptureCore::CaptureDataSend2AFEProc(CBuffer* meta) {
    if (!OutputPipe(kOutAFEProc)) return;
    if (mFocus && CIspRTResourceManager::instance &&
        CIspRTResourceManager::instance->GetAFEProcIndex(static_cast<uint32_t>(mChannel)) > 1)
        return;
    CBuffer* entries[1] = {meta};
    const uint64_t code = kCodeAFEFrame;
    ruzMsg msg;
    if (!msg.SetBuffers(0, 1, entries, sizeof code, &code) || Deliver(kOutAFEProc, &msg, 0) != 0) return;
    _ziv_semaphore* ack = mHandshake.ack ? ruzSemaphore(mHandshake.ack) : nullptr;
    if (ack && ZIV_semaphore_wait_timeout(ack, kAFEAckUs) == ZIV_ST_OK) return;
    ++mStatsTimeouts;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s %s ruzSemaWait timeout! %llu\n", Name(), "CaptureDataSend2AFEProc",
                       static_cast<unsigned long long>(kAFEAckUs));
}

bool CImageCaptureCore::VisionResizeRequested() const {
    const sMetaData* m = RecordOf(mMetaBuf);
    return m && m->registrationMode == kSecondaryVisionResize;
}

// The vision resize's frame: the record, the host record and the raw
// buffer; the filter answers once the frame's registers are programmed,
// and a filter that does not answer in time costs only the wait.
void CImageCaptureCore::VisionResizeSetup() {
    if (!OutputPipe(kOutVisionRes)) return;
    CBuffer* entries[3] = {mMetaBuf, mHostMetaBuf, mRawBuffer};
    const uint64_t code = kCodeVisionResize;
    ruzMsg msg;
    if (!msg.SetBuffers(0, 3, entries, sizeof code, &code) || Deliver(kOutVisionRes, &msg, 0) != 0) return;
    _ziv_semaphore* ack = mHandshake.ack ? ruzSemaphore(mHandshake.ack) : nullptr;
    if (ack && ZIV_semaphore_wait_timeout(ack, kVisionResizeAckUs) == ZIV_ST_OK) return;
    if (mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s %s ruzSemaWait timeout! %llu\n", Name(), "VisionResizeSetup",
                       static_cast<unsigned long long>(kVisionResizeAckUs));
}

// ---- the lens controller: an AF device's channel only (not the depth
// camera's), while streaming a live sensor

bool CImageCaptureCore::LensControlled() const {
    return (mFocus || mLensControllerFocus) && mChannel != 5 && OutputPipe(kOutLC);
}

void CImageCaptureCore::LensFocusStart() {
    if (!LensControlled()) return;
    CBuffer* entries[kLensEntries] = {mMetaBuf};
    const uint64_t code = kCodeLens;
    ruzMsg msg;
    if ((!msg.SetBuffers(0, kLensEntries, entries, sizeof code, &code) || Deliver(kOutLC, &msg, 0) != 0) &&
        mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s: LensController focus start failed\n", Name());
}

// The frame's exposure window, then the frame with its buffers; a frame
// armed late goes without its second record.
void CImageCaptureCore::CaptureDataSend2LC(CBuffer* meta) {
    if (!LensControlled() || !mStreamingStarted || mStreamingMode == kStreamReplay || mStreamingMode == kStreamReplay2)
        return;
    sMetaData* m = RecordOf(meta);
    if (m && mHostMetaBuf) {
        m->exposureStart = mTFrameEndPrev;
        m->exposureEnd = mTFrameEnd;
        if (m->exposureEnd <= m->exposureStart) {
            if (mDbgLevel >= kDbgLevelError)
                CLogger::Print("%s: Bad time range! tS: %llu; tE: %llu; frame: %u\n", Name(),
                               static_cast<unsigned long long>(m->exposureStart),
                               static_cast<unsigned long long>(m->exposureEnd), m->frameNumber);
            m->exposureEnd = m->exposureStart + 1;
        }
    }
    CBuffer* entries[kLensEntries] = {
        meta, m && m->frameValid ? meta : nullptr, mHostMetaBuf, mMetaBuf, mMetaBufNext, mHostMetaBuf2};
    const uint64_t code = kCodeLens;
    ruzMsg msg;
    if ((!msg.SetBuffers(0, kLensEntries, entries, sizeof code, &code) || Deliver(kOutLC, &msg, 0) != 0) &&
        mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s: LensController falls behind\n", Name());
}
