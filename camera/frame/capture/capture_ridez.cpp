/*
 * Binds one capture channel to its front-end hardware: it finds the channel's devices, registers
 * their interrupts, arms frames and drives replays from memory. The interrupt handlers do little
 * more than record a time or status in members and raise a semaphore; SignalProcessor then does
 * the longer work. A frame's DMAs are tracked by two masks, the expected set in mIntCollectDMA and
 * the arrived set in mIntCollectedDMA, and whichever event comes last raises sigDmaDone.
 * SensorInterfaceGo arms a sensor frame or triggers a replay frame, which then produces the same
 * sync, frame-done and DMA-done signals. Commands go to the wrapper when the core is a member of
 * one.
 */
#include "camera/frame/capture/capture_ridez.h"
#include "camera/frame/capture/strobe_kinds.h"

#include "camera/frame/capture/multi_cam_wrapper.h"
#include "camera/foundation/device/camera_link.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/strobe_driver.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "framework/log/logger.h"
#include "framework/platform/managers.h"
#include "framework/pools/rtos_pool.h"
#include "ziv/device.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kPlatformLine81 = 81, kPlatformLineStrobe = 14;
using capture_strobe::kKindProjector, capture_strobe::kKindProjector2;
constexpr uint32_t kPollPauseUs = 1000;
// Bits of the expected and arrived masks. A frame that expects 0x201 is collected once the
// interface's DMA has set 0x1 and the FEP's has set 0x200, in either order.
constexpr uint32_t kCollectSifDma = 0x1, kCollectNonImage = 0x2, kCollectFepDma = 0x200;

CConfigDrv* Cfg() { return CConfigDrv::Instance(nullptr); }

// What the handlers below use to hand work on: members are written before the raise, so the woken
// side finds the values of this event.
void Raise(volatile unsigned long* s) { ruzPooledSemaphoreSignal(s); }

}  // namespace

// The base is passed false and Run is left to this body: by then mWrapper is set and virtual calls
// reach this class's overrides, which they would not do from the base's constructor.
CImageCaptureCoreRidez::CImageCaptureCoreRidez(const char* name, CObject* parent, int priority, unsigned long channel,
                                               CImageCaptureMultiCamWrapper* wrapper, bool runNow)
    : CImageCaptureCore(name, parent, priority, channel, false), mWrapper(wrapper) {
    if (runNow) Run();
}

// Interrupts are withdrawn first, since the handlers hold this object as their user pointer and
// touch its buffers, devices and semaphores.
CImageCaptureCoreRidez::~CImageCaptureCoreRidez() {
    InterruptsUnregister();
    // The views go back to their proxies before the proxies go.
    if (mSifrRawBuffer) mSifrRawBuffer->Release(false, false);
    if (mFepSplitBuffer) mFepSplitBuffer->Release(false, false);
    mSifrRawBuffer = mFepSplitBuffer = nullptr;
    delete mRawProxy;
    delete mFepProxy;
    // The interface is deleted only where InstallDevices created it; one that was already set
    // belongs to someone else.
    if (mOwnSif) delete mSif;
}

// ---- the wrapper's task

bool CImageCaptureCoreRidez::FrameIssued() { return !mWrapper || mWrapper->MemberIssues(this); }
// Without a wrapper the mark is -1.
int CImageCaptureCoreRidez::FrameMasterMark() const { return mWrapper ? mWrapper->MemberFrameMaster(this) : -1; }

// A member's command goes to the wrapper with the member named. Deferral and acknowledgement below
// must choose by the same test, so that they reach the object that took the command.
int CImageCaptureCoreRidez::Cmd(sCIOObjectCmd* cmd, int timeout) {
    if (!mWrapper) return CImageCaptureCore::Cmd(cmd, timeout);
    return mWrapper->MemberCmd(this, cmd, timeout);
}

void CImageCaptureCoreRidez::CmdDeferringRequest() {
    if (mWrapper) mWrapper->CmdDeferringRequest();
    else CImageCaptureCore::CmdDeferringRequest();
}

void CImageCaptureCoreRidez::CmdAcknowledge() {
    if (mWrapper) mWrapper->CmdAcknowledge();
    else CImageCaptureCore::CmdAcknowledge();
}

// ---- devices

void CImageCaptureCoreRidez::InstallDevices() {
    // Each device is looked up only while its member is still empty, so one set earlier is kept.
    // Without a configurator or a connectivity entry nothing is installed.
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    const sConnectivity* c = Connectivity();
    if (!sc || !c) return;
    // A negative bus number means the sensor has no bus of its own, and the dummy controller
    // stands in for it.
    if (!mSmb)
        mSmb = c->sensorBus < 0 ? sc->DummyInstanceGet() : sc->SMBInstanceGet(static_cast<uint32_t>(c->sensorBus));
    const int32_t s = c->sif;
    if (!mSif && s >= 0 && s <= 4) {
        // Interface s has its window at the base plus s strides, and its second bank one bank
        // stride above. Channels 0 and 3 take the lower bank as their first, the others the upper
        // one; SensorInterfaceGo picks its bank by the same channel test, and the two must agree.
        const uint64_t a = CSensorInterfaceRidez::kSifBase + CSensorInterfaceRidez::kWindowStride * s;
        const uint64_t b = a + CSensorInterfaceRidez::kBankStride;
        const bool firstBank0 = mChannel == 0 || mChannel == 3;
        char n[kObjectNameBytes];
        mSif = new CSensorInterfaceRidez(NameAppend(n, "SensorCtrl"), this, reinterpret_cast<void*>(firstBank0 ? a : b),
                                         reinterpret_cast<void*>(firstBank0 ? b : a));
        mOwnSif = true;
        mSifIndex = s;
    }
    // Comes after the interface is created, as the output DMA is obtained from it.
    if (s != -1 && !mOutDma && mSif) mOutDma = mSif->OutputDMAGet();
    mLpdp = sc->LPDPInstanceGet();
}

// ---- interrupts

uint32_t CImageCaptureCoreRidez::FepIndex() const {
    // The index selects both the interrupt source that is registered and masked and the status bit
    // FepDMAISR tests, so these places must all take it from here. It is 0 without a resource
    // manager.
    return CIspRTResourceManager::instance
               ? CIspRTResourceManager::instance->GetFEPIndex(static_cast<uint32_t>(mChannel))
               : 0;
}

void CImageCaptureCoreRidez::InterruptsRegister() {
    CConfigDrv* cfg = Cfg();
    if (!cfg) return;
    InterruptsRegisterFrontEnd(cfg);
    StrobeInterruptRegister();
    EmitterInterruptRegister();
}

void CImageCaptureCoreRidez::InterruptsRegisterFrontEnd(CConfigDrv* cfg) {
    mHandleAxi = cfg->InterruptRegister(kSourceAxi, &AxiErrorISR, this);
    SideBandInterruptsRegister(cfg);
    // Cleared first, so that a channel without an interface in 0 to 4 holds no old handle that the
    // unregistering would withdraw.
    mHandleSif = mHandleSifDma = mHandleFepDma = 0;
    if (mSifIndex >= 0 && mSifIndex <= 4) {
        const auto s = static_cast<uint32_t>(mSifIndex);
        mHandleSif = cfg->InterruptRegister(kSourceSif0 + s, &SensorInterfaceISR, this);
        // The DMA sources step by two per interface: interface 2 registers kSourceSif0 + 2 but
        // kSourceSifDma0 + 4. InterruptsControl repeats this arithmetic and must match it.
        mHandleSifDma = cfg->InterruptRegister(kSourceSifDma0 + 2 * s, &SifDMAISR, this);
        mHandleFepDma = cfg->InterruptRegister(kSourceFepDma0 + FepIndex(), &FepDMAISR, this);
    }
    mHandleSrcDone = cfg->InterruptRegister(kSourceSrcDone, &SrcDoneISR, this);
    mHandleDmaChain = cfg->InterruptRegister(kSourceDmaChain, &DmaChainOverFlowISR, this);
    if (mMipi) mMipi->InstallCallback(&MIPIInterruptCallback, this);
}

// The line is enabled at the configurator only once its handler is in:
// a refused registration would leave it enabled with nothing to withdraw it.
void CImageCaptureCoreRidez::StrobeInterruptRegister() {
    // A handle already held ends the call here, so a repeated registration neither adds a second
    // handler nor enables the line twice.
    if (mRtosStrobeHandle || !mStrobe || !CISRManager::instance) return;
    const uint32_t kind = mStrobe->GetLEDType();
    if ((kind != kKindProjector && kind != kKindProjector2) || !mStrobe->ISRReady()) return;
    mRtosStrobeHandle = CISRManager::instance->Register(kPlatformLineStrobe, &RtosStrobeISR, this);
    if (mRtosStrobeHandle && CSystemConfigurator::instance)
        CSystemConfigurator::instance->ZuririInterruptCtrl(true, mSig[sigZuririInterrupt]);
}

void CImageCaptureCoreRidez::StrobeInterruptUnregister() {
    if (!mRtosStrobeHandle) return;
    // The reverse of the registration: the line is disabled while its handler is still in, then
    // the handler goes. The zeroed handle makes a second call do nothing and lets a later
    // registration proceed.
    if (CSystemConfigurator::instance)
        CSystemConfigurator::instance->ZuririInterruptCtrl(false, mSig[sigZuririInterrupt]);
    if (CISRManager::instance) CISRManager::instance->Unregister(mRtosStrobeHandle);
    mRtosStrobeHandle = 0;
}

int CImageCaptureCoreRidez::RtosStrobeISR(void* user) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    ic->mZuririIntTime = ic->NowUs();
    Raise(ic->mSig[sigZuririInterrupt]);
    return 1;
}

void CImageCaptureCoreRidez::StrobeInterruptServe() {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    // Replaces the time the handler noted with the configurator's own time stamp, or 0 without a
    // configurator.
    mZuririIntTime = sc ? sc->ZuririIntTimeStamp() : 0;
    // The ISP's clock is the only microsecond count this side keeps.
    const uint64_t now = NowUs();
    CLogger::Print("Strobe ERROR Triggerred %llu (%llu, %zu %f)\n", static_cast<unsigned long long>(mZuririIntTime),
                   static_cast<unsigned long long>(now), static_cast<size_t>(now),
                   static_cast<double>(now) / 1000000.0);
    // The handler counts frames as they start and SignalProcessor counts the syncs it has served;
    // a difference here means that a sync is still waiting behind this strobe event.
    const int32_t frames = mFrameCount.load();
    if (mRVSyncProcessed != frames && mDbgLevel >= kDbgLevelError)
        CLogger::Print("%s RVsync(%d) skipped! last %d\n", Name(), 0, static_cast<int>(mRVSyncProcessed));
    if (!mRtosStrobeHandle || !mStrobe) return;
    // The driver's interrupt state is read and passed to the projector's filter before the event
    // is cleared below.
    mProjector.Safety().ProjectorErrorFilter(mStrobe->InterruptCheck());
    if (sc) sc->ZuririIntEventClear();
}

// Masks count per source at the configuration driver: every unmask here
// has its mask on the other path.
void CImageCaptureCoreRidez::InterruptsControl(bool mask, int sif) {
    // An interface number of 0 to 4 controls that interface's own sources and the DMA chain; -1
    // controls the AXI, source-done and strobe lines; other numbers are only logged.
    CConfigDrv* cfg = Cfg();
    if (!cfg) return;
    if (sif >= 0 && sif <= 4) {
        const auto s = static_cast<uint32_t>(sif);
        const uint32_t sources[] = {kSourceSif0 + s, kSourceSifDma0 + 2 * s, kSourceFepDma0 + FepIndex()};
        if (!mask) {
            // Events left from before are cleared while the sources are still masked, or they
            // would fire as soon as these are unmasked. The other path masks first and clears last
            // for the same reason.
            cfg->IRQClearAll(kSourceSif0 + s);
            for (uint32_t src : sources) cfg->Unmask(src);
            cfg->Unmask(kSourceDmaChain);
        } else {
            for (uint32_t src : sources) cfg->Mask(src);
            if (CISRManager::instance) CISRManager::instance->Unmask(kPlatformLine81);
            cfg->Mask(kSourceDmaChain);
            cfg->IRQClearAll(kSourceSif0 + s);
        }
        return;
    }
    if (sif == -1) {
        CISRManager* isr = CISRManager::instance;
        if (mask) {
            cfg->Mask(kSourceAxi);
            cfg->Mask(kSourceSrcDone);
            if (mRtosStrobeHandle && isr) isr->Mask(kPlatformLineStrobe);
        } else {
            cfg->Unmask(kSourceAxi);
            cfg->Unmask(kSourceSrcDone);
            if (mRtosStrobeHandle && isr && mStrobe && mStrobe->ISRReady()) isr->Unmask(kPlatformLineStrobe);
        }
        return;
    }
    if (mDbgLevel >= kDbgLevelError) CLogger::Print("unsupported sensorInterface!!!\n");
}

void CImageCaptureCoreRidez::InterruptsUnregister() {
    // Reads the existing instance without asking for one. If the driver is already gone, the front
    // end's handles are passed over, but the strobe and emitter handlers are still withdrawn.
    CConfigDrv* cfg = CConfigDrv::instance;
    if (cfg) InterruptsUnregisterFrontEnd(cfg);
    StrobeInterruptUnregister();
    EmitterInterruptUnregister();
}

void CImageCaptureCoreRidez::InterruptsUnregisterFrontEnd(CConfigDrv* cfg) {
    // Zeroing each handle as it is withdrawn makes a repeated call harmless to a handle number
    // that has since been given to another user.
    for (uint32_t* h : {&mHandleFepDma, &mHandleSrcDone, &mHandleAxi, &mHandleDmaChain, &mHandleSif, &mHandleSifDma}) {
        if (*h) cfg->InterruptUnregister(*h);
        *h = 0;
    }
    InterruptsUnregisterSideband();
}

void CImageCaptureCoreRidez::AxiErrorISR(void* user, uint32_t status, uint32_t) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    // A status with none of the error bits set belongs to no error this handler reports, and
    // raises nothing.
    if (!(status & kAxiErrorBits)) return;
    CConfigDrv* cfg = CConfigDrv::instance;
    ic->mAxiErrorStatus.store(status);
    if (cfg) {
        // The order is the index in mAxiErrorDetail: the four read errors at 0 to 3, the four
        // write errors at 4 to 7. A reader of the array depends on it.
        const uint32_t words[8] = {cfg->AXIRFEError(), cfg->AXIRFEError2(), cfg->AXIRBEError(), cfg->AXIRBEError2(),
                                   cfg->AXIWFEError(), cfg->AXIWFEError2(), cfg->AXIWBEError(), cfg->AXIWBEError2()};
        for (uint32_t i = 0; i < 8; ++i) ic->mAxiErrorDetail[i].store(words[i]);
    }
    Raise(ic->mSig[sigAxiError]);
}

// Each bit on its own, in this order: a frame's start and end in one call
// count the rising sync first, then end the frame.
void CImageCaptureCoreRidez::SensorInterfaceISR(void* user, uint32_t status, uint32_t) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    if (status & kSifFrameStart) {
        ic->mIsrFrameEnd = 0;
        ic->mTRVSyncPrev = ic->mTRVSync;
        uint32_t low = 0, high = 0;
        if (ic->mSif) ic->mSif->TimeCodeGet(&low, &high);
        const uint64_t latched = uint64_t{high} << 32 | low;
        // A latched code of zero, or one equal to the last, is no new latch; the ISP's present
        // time then serves as the sync time. mTSifTimeCode keeps the last real latch, so a code
        // that stays stuck is recognised at each following frame too.
        if (latched == 0 || latched == ic->mTSifTimeCode) {
            ic->mTRVSync = IspTimeCodeGet();
        } else {
            ic->mTSifTimeCode = latched;
            ic->mTRVSync = latched;
        }
        ic->mExposure.FrameStartSeen(ic->mTRVSync);
        // Counted before the semaphore is raised: SignalProcessor compares its own count with this
        // one when it wakes.
        ic->mFrameCount.fetch_add(1);
        Raise(ic->mSig[sigRVSync]);
    }
    if (status & kSifBit4) ic->mTSifBit4 = IspTimeCodeGet();
    if (status & kSifFrameEnd) {
        ic->mIsrFrameEnd = 1;
        ic->mTFrameEndPrev = ic->mTFrameEnd;
        ic->mTFrameEnd = IspTimeCodeGet();
        ic->mExposure.FrameEndSeen(ic->mTFrameEnd);
        // Must be set before the completion test below, since Complete turns a two-readout frame
        // away until it is.
        ic->mFvsyncSeen = 1;
        Raise(ic->mSig[sigFrameDone]);
        // A two-readout frame whose DMAs all finished first completes here.
        const uint32_t want = ic->mIntCollectDMA.load();
        // A zero expected set means the frame is already completed or collects nothing, so it is
        // not completed again here.
        if (ic->mSifrEnabled && want && ic->mIntCollectedDMA.load() == want) ic->Complete();
    }
    if (status & kSifUnarmed) {
        ic->mMissedArmCount.fetch_add(1);
        Raise(ic->mSig[sigMissedArm]);
    }
    if (status & kSifGo2) Raise(ic->mSig[sigSifGo2]);
    if (status & kSifErrorBits) {
        ic->mSifErrorStatus.store(status);
        Raise(ic->mSig[sigSifError]);
    }
}

// Ends the collection of a frame. For a two-readout frame whose DMAs finish before the frame end
// it returns early, and SensorInterfaceISR calls it again at the frame end. Clearing the expected
// set closes the frame: a later source-done then finds 0 and neither completes nor stays pending.
void CImageCaptureCoreRidez::Complete() {
    mSrcDonePending.store(0);
    if (mSifrEnabled && !mFvsyncSeen) return;
    mIntCollectDMA.store(0);
    Raise(mSig[sigDmaDone]);
}

// The replay's memory input read its frame (the source's done bit, only
// while a trigger of it is out: the back end's flows report the same
// sources done). The frame ends now; without the interface's DMA no DMA
// done follows, so it is raised here too.
bool CImageCaptureCoreRidez::ReplayInputDone(uint32_t status) {
    // True means the done bit was the replay's, and SrcDoneISR goes no further with it.
    if (!mReplayInputPending.load() || !mReplay) return false;
    if (!(status & (1u << (CReplayControl::kSourceOfDma + mReplay->inputDmaIndex)))) return false;
    // In a two-readout replay the first done only asks for the second read and leaves the trigger
    // pending. ReplayTriggerSIFRFrame sets sifrTriggered, so the second done passes this test and
    // ends the frame.
    if (mSifrEnabled && !mReplay->sifrTriggered) {
        Raise(mSig[sigReplaySifr]);
        return true;
    }
    mReplayInputPending.store(0);
    mTFrameEndPrev = mTFrameEnd;
    mTFrameEnd = IspTimeCodeGet();
    mFvsyncSeen = 1;
    Raise(mSig[sigFrameDone]);
    if (!mReplay->sifDmaEnable) {
        mIntCollectDMA.store(0);
        Raise(mSig[sigDmaDone]);
    }
    return true;
}

void CImageCaptureCoreRidez::SifDMAISR(void* user, uint32_t status, uint32_t) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    if (ic->mSifIndex < 0 || !(status & (1u << ic->mSifIndex))) return;
    ic->mTDmaDone = IspTimeCodeGet();
    // fetch_or returns the mask as it was before, so the bit is added once more to get the mask as
    // it is now.
    const uint32_t collected = ic->mIntCollectedDMA.fetch_or(kCollectSifDma) | kCollectSifDma;
    // DMA done and source done may come in either order. With 0x1 expected, a DMA that comes first
    // finds nothing pending, and SrcDoneISR completes on finding the sets equal. A source that
    // comes first leaves mSrcDonePending set, and the DMA completes here.
    if (ic->mSrcDonePending.load() && collected == ic->mIntCollectDMA.load()) ic->Complete();
}

void CImageCaptureCoreRidez::FepDMAISR(void* user, uint32_t status, uint32_t) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    // A done the frame does not expect is dropped before it is recorded: with 0x1 expected, a
    // stray 0x200 would make the arrived set 0x201, which no longer equals the expected one.
    if (!(status & (1u << (5 + ic->FepIndex()))) || !(ic->mIntCollectDMA.load() & kCollectFepDma)) return;
    const uint32_t collected = ic->mIntCollectedDMA.fetch_or(kCollectFepDma) | kCollectFepDma;
    if (collected == ic->mIntCollectDMA.load() && ic->mSrcDonePending.load()) ic->Complete();
}

// Shared by all channels: the channel's own source is bit sifIndex.
void CImageCaptureCoreRidez::SrcDoneISR(void* user, uint32_t status, uint32_t) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    if (ic->ReplayInputDone(status)) return;
    if (ic->mSifIndex < 0 || !(status & (1u << ic->mSifIndex))) return;
    ic->mTSourceDone = IspTimeCodeGet();
    const uint32_t expected = ic->mIntCollectDMA.load(), collected = ic->mIntCollectedDMA.load();
    if (expected && expected == collected) ic->Complete();
    else if (expected) ic->mSrcDonePending.store(1);
    Raise(ic->mSig[sigSourceDone]);
}

void CImageCaptureCoreRidez::DmaChainOverFlowISR(void* user, uint32_t status, uint32_t source) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    // Only the low eight status bits count as an overflow, and only from the chain's own source.
    if (source != kSourceDmaChain || !(status & 0xFF)) return;
    ic->mDmaChainOverflowStatus.store(status);
    Raise(ic->mSig[sigDmaChainOverflow]);
}

void CImageCaptureCoreRidez::MIPIInterruptCallback(void* user, uint32_t, uint32_t status) {
    auto* ic = static_cast<CImageCaptureCoreRidez*>(user);
    // An error takes precedence: when bit 0 is set, bit 13 of the same status is not looked at.
    if (status & 1) {
        Raise(ic->mSig[sigMipiError]);
        return;
    }
    if (status & (1u << 13)) {
        Raise(ic->mSig[sigNonImageData]);
        const uint32_t collected = ic->mIntCollectedDMA.fetch_or(kCollectNonImage) | kCollectNonImage;
        // Completes on the masks alone, without waiting for the source done or going through
        // Complete. The arrived set holds at least 0x2 here, so an expected set of 0 cannot match.
        if (collected == ic->mIntCollectDMA.load()) {
            ic->mIntCollectDMA.store(0);
            Raise(ic->mSig[sigDmaDone]);
        }
    }
}

int CImageCaptureCoreRidez::SignalProcessor(volatile unsigned long* sem) {
    if (!sem) return -1;
    // Does not return: the written raw frame is marked first, then the signal goes on to the base
    // at the end.
    if (sem == mSig[sigDmaDone]) RawWrittenMark();
    if (sem == mSig[sigRVSync]) {
        mTRVSyncUs = CConfigDrv::ClockToMicroSecondConvertHz(mTRVSync);
        ++mRVSyncProcessed;
        const int32_t fc = mFrameCount.load();
        // Several frames may start before this signal is served. With 4 syncs processed and a
        // frame count of 7, the count goes to 5, 2 are reported as skipped, and it is then set to
        // 7 so that the gap is not reported again at the next sync. Channels without the image
        // feature are not checked.
        if (mRVSyncProcessed != fc && (mFeatureFlags & kFeatureImage)) {
            if (mDbgLevel >= kDbgLevelError)
                CLogger::Print("%s RVsync not match! %d skipped, last %d\n", Name(), fc - mRVSyncProcessed, fc);
            mRVSyncProcessed = fc;
        }
        // Over the link's first frame the receiver's equalisers have
        // settled: it may now hold them.
        if (fc == 1 && mLpdp) mLpdp->PHYCheckEqualizationBypass(static_cast<int>(mChannel));
        // The projector's frame runs at its rising sync: the next pulse's
        // configuration goes in well before that pulse starts.
        mProjector.Frame();
        return CImageCaptureCore::SignalProcessor(sem);
    }
    if (sem == mSig[sigSdpData]) {
        SdpDataProcess();
        return 0;
    }
    if (sem == mSig[sigSifGo2]) {
        // The second go belongs only to a split frame whose first go was accepted;
        // SensorInterfaceGo sets the mark and SensorInterfaceGo2 clears it.
        if (!mSifrSplitGoPending) return 0;
        // The statistics' second go precedes the interface's, so that it is in place when the
        // second readout begins.
        if (mStreamingMode != kStreamSifDma && mDmaChainId >= 0 && mFepBuffer && mFepSifrSplit) TriggerStatsGo2();
        SensorInterfaceGo2(mSifIndex);
        return 0;
    }
    if (sem == mSig[sigSideBandError]) {
        SideBandErrorReport();
        TofSideBandError();
        return 0;
    }
    if (sem == mSig[sigTofFakeFSync]) {
        TofFakeSync();
        return 0;
    }
    if (sem == mSig[sigNonImageData]) {
        if (mDbgLevel >= kDbgLevelError) CLogger::Print("IC: pSensorNonImageData has been repurposed for HR\n");
        return 0;
    }
    if (sem == mSig[sigThumbnailRelease]) {
        if (mThumbBuffer) mThumbBuffer->Release(false, false);
        // Cleared after the release, so that a repeated signal does not release the same buffer
        // twice.
        mThumbBuffer = nullptr;
        return 0;
    }
    if (sem == mSig[sigZuririInterrupt]) {
        StrobeInterruptServe();
        return 0;
    }
    if (sem == mSig[sigVavevoInterrupt]) {
        EmitterFaultServe();
        return 0;
    }
    return CImageCaptureCore::SignalProcessor(sem);
}

// ---- arming

void CImageCaptureCoreRidez::BandwidthUpdate() {
    if (!mSif || mSifIndex == -1 || !CSystemConfigurator::instance) return;
    uint32_t read = 0, write = 0;
    CSystemConfigurator::instance->RTBWRGet(static_cast<uint32_t>(mChannel), read, write);
    mSif->UpdateBandwidth(read, write);
}

// Arms the next frame and returns whether it was taken. An active replay triggers its memory
// input, a replay mode whose replay has ended arms nothing, and otherwise the sensor interface is
// started.
bool CImageCaptureCoreRidez::SensorInterfaceGo(int sif) {
    BandwidthUpdate();
    if (ReplayActive()) {
        if (CConfigDrv* cfg = Cfg()) {
            // The bandwidth and latency overrides hold for replay frames; the sensor path below
            // withdraws them at each arm, so switching modes needs no step of its own.
            cfg->SispBWROverride(true, 0x7F, true, 0x7F);
            cfg->SispLTROverride(true, 0x7F, true, 0x7F);
        }
        if (sif != -1 && mSif) mSif->FEPEnable(true);
        mArmedPreviously = 1;
        // Set before the trigger, because the source's done may arrive at once and ReplayInputDone
        // ignores it unless this is pending.
        mReplayInputPending.store(1);
        const bool accepted = ReplayFrameTrigger();
        if (!accepted) {
            // The source's run of the last frame ends this one, as missed.
            mArmValid = 0;
            mMissedArmCount.fetch_add(1);
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "%s: missed arm %d\n", Name(),
                               mMissedArmCount.load());
        }
        return accepted;
    }
    // The replay modes have no sensor frames: a replay that ended (a file
    // that could not be read) arms nothing.
    if (Replaying()) return false;
    if (CConfigDrv* cfg = Cfg()) {
        cfg->SispBWROverride(false, 0, false, 0);
        cfg->SispLTROverride(false, 0x7F, false, 0x7F);
    }
    if (!(mFeatureFlags & kFeatureImage)) {
        // A time-of-flight channel's frame is its side band's packet.
        if (mDebugControl & 1)
            CLogger::Print("%s SensorInterfaceGo sdp @ %llu\n", Name(), static_cast<unsigned long long>(NowUs()));
        return false;
    }
    mArmedPreviously = 1;
    // The interface is enabled before its source is started, so that it is ready for the frame the
    // go lets through.
    if (mSif) mSif->Enable(true, true);
    uint32_t busy = 0;
    if (sif >= 0 && sif <= 4) {
        const uint32_t bank = mChannel == 0 || mChannel == 3 ? 0 : 1;
        // A nonzero result means the source did not take the go, and the frame counts as a missed
        // arm. A channel with no interface in 0 to 4 leaves busy at 0 and reports success.
        if (CConfigDrv* cfg = Cfg()) busy = cfg->SourceGo(static_cast<uint32_t>(sif), bank, 255);
    }
    mTSifGo = IspTimeCodeGet();
    if (busy) {
        mMissedArmCount.fetch_add(1);
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", "CImageCaptureCoreRidez", __LINE__, "%s: missed arm %d\n", Name(),
                           mMissedArmCount.load());
    } else if (mSifrEnabled && mCurrentMeta && mCurrentMeta->sifrSplit) {
        // Only an accepted go of a split frame leaves a second go to be made; SignalProcessor
        // makes it at sigSifGo2.
        mSifrSplitGoPending = 1;
    }
    if (mSensor) mSensor->EventLog(3, mTSifGo, static_cast<uint32_t>(mFrameCount.load()), 0, 0);
    return busy == 0;
}

bool CImageCaptureCoreRidez::SensorInterfaceGo2(int sif) {
    uint32_t busy = 0;
    if (sif >= 0 && sif <= 4) {
        const bool bankZero = mChannel == 0 || mChannel == 3;
        if (CConfigDrv* cfg = Cfg())
            busy = cfg->SourceGo(static_cast<uint32_t>(sif), bankZero ? 0 : 1, bankZero ? 1 : 0);
    }
    mTSifGo = IspTimeCodeGet();
    if (busy) mMissedArmCount.fetch_add(1);
    // Cleared also when the source was busy: a refused second go counts as a missed arm and is not
    // tried again at the next signal.
    mSifrSplitGoPending = 0;
    return busy == 0;
}

void CImageCaptureCoreRidez::SensorInterfaceUnArm(bool keep) {
    if (mSifIndex == -1) return;
    // The enable is left alone while the source is still running; its destination is cleared below
    // in either case.
    if (!CheckBusySource() && mSif) mSif->Enable(keep, true);
    if (mSifIndex >= 0 && mSifIndex <= 4)
        if (CConfigDrv* cfg = Cfg()) cfg->DataDestinationConfig(static_cast<uint32_t>(mSifIndex), 0, 0);
}

uint32_t CImageCaptureCoreRidez::CheckBusySource() {
    const sConnectivity* c = Connectivity();
    const int32_t s = c ? c->sif : mSifIndex;
    // The register holds one bit for each of 24 sources, so the range check keeps the shift within
    // them; a number outside it reads as not busy.
    if (s < 0 || s > 23) return 0;
    // The shift binds before the final mask: a reading of 0x14 gives 1 for source 2 (0x14 >> 2 is
    // 5) and 0 for source 3 (0x14 >> 3 is 2).
    return (ZIV_reg_read32(kBusyRegister) & 0xFFFFFF) >> s & 1;
}

uint32_t CImageCaptureCoreRidez::CheckDestinations(uint32_t polls) {
    // Returns 0 as soon as the register reads zero and 1 when the polls run out. Each failed read
    // costs a pause of 1 ms, so 3 polls block the caller for about 3 ms at most; 0 polls return 0
    // without a read.
    for (uint32_t i = 0; i < polls; ++i) {
        if (ZIV_reg_read32(kDestinationRegister) == 0) return 0;
        ZIV_scheduler_pause(kPollPauseUs);
    }
    return polls ? 1 : 0;
}

// ---- the interface's other outputs and the projector's start

CDMADrv* CImageCaptureCoreRidez::GetThumbOutputDMA() {
    // Fetched on first use and kept; while there is no interface it stays null and the next call
    // tries again.
    if (!mThumbDma && mSif) mThumbDma = mSif->ThumbOutputDMAGet();
    return mThumbDma;
}

CDMADrv* CImageCaptureCoreRidez::GetFEPOutputDMA() {
    if (!mFepDma && mSif) mFepDma = mSif->FEPOutputDMAGet();
    return mFepDma;
}

uint64_t CImageCaptureCoreRidez::CheckProjectorInitTime(uint64_t nowUs) {
    constexpr int64_t kInitMs = 40;
    // Whole milliseconds, rounded down, so that the wait can come out longer than needed but not
    // shorter. A time before the initialisation mark counts as no time elapsed.
    const int64_t elapsed = nowUs > mProjectorInitUs ? static_cast<int64_t>((nowUs - mProjectorInitUs) / 1000) : 0;
    // One frame time is taken off the 40 ms. A rate of 7680 (30 in Q8) gives 256000 / 7680 = 33 ms
    // and leaves 7 required; with 3 elapsed the call sleeps 4 ms and returns 4000. At 2560 the
    // frame lasts 100 ms, the requirement is negative and there is no wait.
    const int64_t required = kInitMs - static_cast<int64_t>(256000u / TimingRateQ8());
    if (elapsed >= required) return 0;
    const int64_t sleep = required - elapsed;
    if (mDbgLevel >= kDbgLevelWarning)
        CLogger::Print("%s:%s delta %lld, reqTm %d, sleepTm %d, Vozidi init time is abnormally short\n", Name(),
                       "CheckProjectorInitTime", static_cast<long long>(elapsed), static_cast<int>(required),
                       static_cast<int>(sleep));
    ZIV_scheduler_pause(static_cast<uint64_t>(sleep) * 1000);
    return static_cast<uint64_t>(sleep) * 1000;
}

// The forced split's second readout goes into a buffer of its own, taken
// once and kept for the replay's frames.
CBuffer* CImageCaptureCoreRidez::ReplaySplitBuffer() {
    if (!mSifrRawBuffer && mRawBuffer) SetupSifrRawBuffer();
    return mSifrRawBuffer;
}

void CImageCaptureCoreRidez::ReplayTriggerSIFRFrame() {
    if (!mReplay || !mReplay->Active() || !mReplayInputPending.load() || mReplay->sifrTriggered) return;
    // Set before the go, so that the done of this second read ends the frame in ReplayInputDone
    // instead of asking for yet another; it also turns away a repeated call.
    mReplay->sifrTriggered = 1;
    if (mSifDmaIn) {
        // Bank 1 is selected only for this enable and bank 0 restored at once, as the selection
        // stays in force for whatever is written next.
        mSifDmaIn->RegisterBankSelect(1);
        mSifDmaIn->Enable(true);
        mSifDmaIn->RegisterBankSelect(0);
    }
    const uint32_t source = mReplay->inputDmaIndex + CReplayControl::kSourceOfDma;
    // The opposite bank to the first go's: channels 0 and 3 start on bank 0 in ReplayFrameTrigger
    // and read the second time from bank 1.
    if (CConfigDrv* cfg = Cfg()) cfg->SourceGo(source, mChannel == 0 || mChannel == 3 ? 1 : 0, 255);
}

bool CImageCaptureCoreRidez::ReplayFrameTrigger() {
    if (!mReplay || !mReplay->Active()) return false;
    // The pace is waited out here, before the go, so the calling thread is held for that long.
    const uint64_t pace = CReplayControl::PaceUs(mReplay->frameRateOverride, mFrameTimeUs, 1.0);
    if (pace) ZIV_scheduler_pause(pace);
    if (mSifDmaIn) mSifDmaIn->Enable(true);
    // A single-readout frame starts with the frame end counted as seen, so Complete does not hold
    // it back; a two-readout frame must wait for ReplayInputDone to set it. Both marks are reset
    // before the go, as the done may follow at once.
    mFvsyncSeen = !mSifrEnabled;
    mReplay->sifrTriggered = 0;
    const auto ch = static_cast<uint32_t>(mChannel);
    const uint32_t source = mReplay->InputDmaIndexTake(mChannel) + CReplayControl::kSourceOfDma;
    // The go word keeps bit 0 while the source runs: a source still running
    // the last frame misses this one; one that runs after the go took it.
    const uint64_t goWord = kFrontEndBase + kGoRegister0 + 4ull * source;
    uint32_t busy = ZIV_reg_read32(goWord) & 1;
    // A source still running keeps its routing untouched, since changing it would disturb the
    // frame being read. Otherwise inputs and destinations are all set before the go; the sensor
    // interface joins the FEP only when the channel has one.
    if (CConfigDrv* cfg = Cfg(); cfg && !busy) {
        const uint32_t fep = CIspRTResourceManager::instance ? CIspRTResourceManager::instance->GetFEPIndex(ch) : 0;
        const bool sif = mSifIndex >= 0 && mSifIndex <= 4;
        cfg->InSel(source, kDestinationFep0 + fep);
        if (sif) cfg->InSel(source, static_cast<uint32_t>(mSifIndex) + kDestinationSif0);
        cfg->DataDestinationConfig(source, kDestinationFep0 + fep, 0);
        if (sif) cfg->DataDestinationConfig(source, static_cast<uint32_t>(mSifIndex) + kDestinationSif0, 0);
        cfg->SourceGo(source, ch == 0 || ch == 3 ? 0 : 1, 255);
    }
    mTSifGo = IspTimeCodeGet();
    // A replay arms no frame-done watchdog: its stop says so at the
    // warning level, naming the thread that triggered.
    const char* thread = nullptr;
    ZIV_thread_get_attribute(nullptr, ZIV_THREAD_ATTR_NAME, &thread);
    WatchdogStop(thread ? thread : "?");
    // No sensor reports a frame start in a replay, so the sync time is taken and the sync signal
    // raised here, for a missed frame as well, which keeps the per-frame work in SignalProcessor
    // running.
    mTRVSync = IspTimeCodeGet();
    ruzPooledSemaphoreSignal(mSig[sigRVSync]);
    return busy == 0;
}
