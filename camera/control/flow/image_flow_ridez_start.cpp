// A channel's start and stop: its filters in a fixed order (the capture
// filter's streaming last at start), the AF-engine and statistics stop, the
// release of its working buffers, general processing without capture, and
// the capture filter's statistics source.
//
// A channel counts once among the started channels: a second start of a
// started channel neither counts again nor makes a later stop skip the
// release of the flow-wide buffers.
#include <stdio.h>

#include <initializer_list>

#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/device/resource_manager.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/frame/roi/roi_service.h"
#include "framework/log/logger.h"

namespace {

constexpr int kStopTimeoutMs = 1500, kNoTimeout = -1;
constexpr uint32_t kFlowStreamingStats = 3;  // the flow's streaming mode whose statistics pass algorithm control
constexpr eStreamingMode kCaptureStatsMode = 7, kCaptureDirect = 4;
constexpr eStreamingMode kFlowDirect = 2;
constexpr uint32_t kStatsModeM2M = 1, kStatsModeKeep = 2;
constexpr uint32_t kPdafSensorBytes = 40;
constexpr uint64_t kIRChannel = 3;

uint64_t partnerOf(uint64_t ch) { return ch == 0 ? 1 : 0; }

// A timed step: its start text, then its done text with the milliseconds
// the ISP time code counted meanwhile.
class cTimedStep {
public:
    cTimedStep(const CObject* flow, const char* what, bool start)
        : mFlow(flow), mWhat(what), mStart(start), mBegin(IspTimeCodeGet()) {
        CLogger::Print(start ? "[%s]Start %s...\n" : "[%s]Stop %s...\n", mFlow->Name(), mWhat);
    }
    ~cTimedStep() {
        const uint32_t hz = IspTimestampFrequency();
        const double ms = hz ? static_cast<double>(IspTimeCodeGet() - mBegin) * 1000.0 / hz : 0.0;
        CLogger::Print(mStart ? "[%s]%s start done! total %.2f ms\n" : "[%s]%s Stop done! total %.2f ms\n",
                       mFlow->Name(), mWhat, ms);
    }
    cTimedStep(const cTimedStep&) = delete;
    cTimedStep& operator=(const cTimedStep&) = delete;

private:
    const CObject* mFlow;
    const char* mWhat;
    bool mStart;
    unsigned long long mBegin;
};

template <typename F>
void start(F* f) {
    if (f) f->Start();
}
template <typename F>
void stop(F* f) {
    if (f) f->Stop();
}
template <typename F>
void channelStart(F* f, uint64_t ch) {
    if (f) f->ChannelStart(ch);
}
template <typename F>
void channelStop(F* f, uint64_t ch, int timeoutMs = kStopTimeoutMs) {
    if (f) f->ChannelStop(ch, timeoutMs);
}
// The sink's stop does not wait for a time-out.
void channelStop(CSyncSink* f, uint64_t ch, int = kStopTimeoutMs) {
    if (f) f->ChannelStop(ch);
}

}  // namespace

bool CImageFlowRidez::ChannelCounted(uint64_t ch) const { return ch < 64 && (mStartedMask >> ch & 1); }

int CImageFlowRidez::ChannelStart(uint64_t ch, eStreamingMode mode) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d) return -1;
    if (!ChannelCounted(ch)) {
        mStartedMask |= 1ull << ch;
        ++mStartedChannels;
    }
    if (CROIService* roi = CROIService::instance) roi->ResetROIByChannel(static_cast<uint32_t>(ch));
    if (!r->bGeneralProcess && mSink) mSink->ChannelStart(ch);
    CispTracePoint(ktrace::kChFestatStart);
    ImageCaptureNonImageEnable(ch);
    AFEBufferMalloc(ch);
    StatsBufferMalloc(ch);
    HITHBufferMalloc(ch);
    channelStart(r->hAF, ch);
    start(d->feStat);
    if (d->afeProc) {
        cTimedStep step(this, "AFEProc", true);
        alignas(8) uint8_t sensor[kPdafSensorBytes] = {};
        if (r->hIC) r->hIC->PDAFInfoGet(ch, -1, reinterpret_cast<PDAF::Sensor*>(sensor));
        d->afeProc->ConfigSensorSet(*reinterpret_cast<const PDAF::Sensor*>(sensor));
        d->afeProc->Start();
    }
    if (d->dualStat) {
        const uint64_t p = partnerOf(ch);
        StatsBufferMalloc(p);
        if (ChRidez(p)) start(ChRidez(p)->feStat);
        if (d->partnerAF && Ch(p)) channelStart(Ch(p)->hAF, p);
    }
    CispTracePoint(ktrace::kChFestatStarted);
    {
        cTimedStep step(this, "VisionRes", true);
        start(d->visionResize);
    }
    start(d->blurM);
    start(d->spd);
    start(r->hDPC);
    start(r->hToneCurve);
    if (!r->bGeneralProcess) {
        channelStart(mFrameVault, ch);
        channelStart(mGdr, ch);
        channelStart(mPceAlgo, ch);
        channelStart(mPde, ch);
        channelStart(mKey, ch);
        channelStart(mFdDcn, ch);
        channelStart(mAdDcn, ch);
        {
            cTimedStep step(this, "DADivProc", true);
            channelStart(mDaDiv, ch);
        }
        channelStart(mVio, ch);
        channelStart(mUserAgent, ch);
    }
    CispTracePoint(ktrace::kChAlgoCtrlStart);
    if (mAlgoControl && !mAlgoControl->IsChannelStarted(ch)) {
        cTimedStep step(this, "AlgoControl", true);
        mAlgoControl->ChannelStart(ch);
    }
    {
        cTimedStep step(this, "VideoFlow", true);
        channelStart(mVideoFlow, ch);
        channelStart(mStillFlow, ch);
    }
    CispTracePoint(ktrace::kChAlogCtrlStarted);
    {
        cTimedStep step(this, "NccProc", true);
        if (r->registrationMode) channelStart(mNcc, ch);
    }
    {
        cTimedStep step(this, "LSC", true);
        start(r->hLSC);
    }
    channelStart(mPdaf, ch);
    channelStart(mFod, ch);
    if (r->hDepthHist) {
        start(r->hDepthHist);
        r->hDepthHist->EnableSet(true, true);
    }
    CispTracePoint(ktrace::kChIcStart);
    int result = -1;
    {
        cTimedStep step(this, "IC", true);
        const bool statsThroughAlgo = r->streamingMode == kFlowStreamingStats;
        const eStreamingMode m = statsThroughAlgo ? kCaptureStatsMode : mode == kFlowDirect ? kCaptureDirect : mode;
        if (r->hIC) result = static_cast<int>(r->hIC->StreamingModeSet(ch, m, true));
        StatAlgoControlEnable(ch, statsThroughAlgo ? true : r->bStatAlgoControl != 0);
        // A capture that cannot stream (its sensor refused its
        // configuration) refuses the start rather than leave it waiting for
        // frames that never come; its own line says why.
        if (r->hIC && r->hIC->StreamingStart(ch) != 0) {
            CLogger::Print("[%s] ch %llu: the capture refused to stream\n", Name(),
                           static_cast<unsigned long long>(ch));
            result = -1;
        } else if (r->hIC) {
            r->hIC->PostStreamingStart(ch);
        }
    }
    r->bStreaming = 1;
    CispTracePoint(ktrace::kChStarted);
    return result;
}

int CImageFlowRidez::ChannelStop(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !ChannelCounted(ch)) return 0;
    mStartedMask &= ~(1ull << ch);
    --mStartedChannels;
    if (mAlgoControl) mAlgoControl->FDSuspend(true);
    stop(r->hDepthHist);
    channelStop(mPdaf, ch);
    channelStop(mFod, ch);
    {
        cTimedStep step(this, "LSC", false);
        stop(r->hLSC);
    }
    channelStop(r->hAE, ch);
    channelStop(r->hAWB, ch);
    channelStop(r->hAF, ch);
    stop(r->hToneCurve);
    stop(r->hDPC);
    if (r->hLTM) r->hLTM->ChannelStop(ch, kNoTimeout);
    {
        cTimedStep step(this, "VisionRes", false);
        stop(d->visionResize);
    }
    stop(d->blurM);
    stop(d->spd);
    FrameVaultStop(ch, r->bGeneralProcess != 0);
    {
        cTimedStep step(this, "AlgoControl", false);
        channelStop(mAlgoControl, ch);
    }
    channelStop(mVideoFlow, ch);
    channelStop(mStillFlow, ch);
    channelStop(mFdDcn, ch);
    channelStop(mAdDcn, ch);
    if (!r->bGeneralProcess) channelStop(mKey, ch);
    {
        cTimedStep step(this, "DADivProc", false);
        channelStop(mDaDiv, ch);
    }
    {
        cTimedStep step(this, "NccProc", false);
        if (r->registrationMode) channelStop(mNcc, ch);
    }
    if (!r->bGeneralProcess) {
        {
            cTimedStep step(this, "PDEProc", false);
            channelStop(mPde, ch);
        }
        channelStop(mPceAlgo, ch);
        channelStop(mGdr, ch);
        channelStop(mVio, ch);
        channelStop(mUserAgent, ch);
        cTimedStep step(this, "Sink", false);
        channelStop(mSink, ch);
    }
    ImageCaptureNonImageDisable(ch);
    if (mAlgoControl) mAlgoControl->FDSuspend(false);
    r->bStreaming = 0;
    CLogger::Print("[%s]CH: %zu STOP done ...\n", Name(), static_cast<size_t>(ch));
    return 0;
}

// The stream's captured frames go back in every case; a general-processing
// run keeps the frame history running, so its synchronisation frames and
// the channel's kept buffers go back in place of the channel's stop.
void CImageFlowRidez::FrameVaultStop(uint64_t ch, bool generalProcess) {
    if (!mFrameVault) return;
    mFrameVault->FlushCapturedFrames(ch);
    if (!generalProcess) {
        channelStop(mFrameVault, ch);
        return;
    }
    // This generation's flow makes its frame history as the Sarn kind.
    static_cast<CFrameVaultSarn*>(mFrameVault)->FlushMasterSlaveSyncFrames(ch);
    mFrameVault->CmdReleaseInternalBuffers(ch);
}

void CImageFlowRidez::StopAFEStats(uint64_t ch) {
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!d) return;
    if (d->afeProc) {
        cTimedStep step(this, "AFEProc", false);
        d->afeProc->Stop();
    }
    cTimedStep step(this, "Stats", false);
    stop(d->feStat);
    if (!d->dualStat) return;
    const uint64_t p = partnerOf(ch);
    if (ChRidez(p)) stop(ChRidez(p)->feStat);
    if (d->partnerAF && Ch(p)) channelStop(Ch(p)->hAF, p, kNoTimeout);
}

int CImageFlowRidez::GeneralProcessStart(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    if (!r->bStreaming && !r->bGeneralProcess) {
        channelStart(mSink, ch);
        if (mAlgoControl && !mAlgoControl->IsChannelStarted(ch)) mAlgoControl->ChannelStart(ch);
        channelStart(mVideoFlow, ch);
        channelStart(mStillFlow, ch);
        channelStart(mKey, ch);
        channelStart(mFdDcn, ch);
        channelStart(mAdDcn, ch);
        channelStart(mFrameVault, ch);
        for (CBoundFilter* f : std::initializer_list<CBoundFilter*>{mUserAgent, mPde}) channelStart(f, ch);
    }
    r->bGeneralProcess = 1;
    return 0;
}

int CImageFlowRidez::GeneralProcessStop(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return -1;
    if (!r->bStreaming) {
        channelStop(mPde, ch);
        channelStop(mPceAlgo, ch);
        channelStop(mGdr, ch);
        channelStop(mFrameVault, ch);
        // What the start started for the sessions stops with them, giving
        // back the frames a session left queued.
        if (mAlgoControl && mAlgoControl->ChannelRunning(ch)) channelStop(mAlgoControl, ch);
        channelStop(mVideoFlow, ch);
        channelStop(mStillFlow, ch);
        channelStop(mFdDcn, ch);
        channelStop(mAdDcn, ch);
        for (CBoundFilter* f : std::initializer_list<CBoundFilter*>{mUserAgent}) channelStop(f, ch);
        channelStop(mKey, ch);
        channelStop(mSink, ch);
    }
    r->bGeneralProcess = 0;
    return 0;
}

void CImageFlowRidez::ReleaseAllBuf(uint64_t ch) {
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!d) return;
    CLogger::Print("[%s]Free AFEBuffer...\n", Name());
    AFEBufferFree(ch);
    CLogger::Print("[%s]Free HITHBuffer...\n", Name());
    HITHBufferFree(ch);
    CLogger::Print("[%s]Free StatsBuffer...\n", Name());
    StatsBufferFree(ch);
    if (d->dualStat) StatsBufferFree(partnerOf(ch));
    if (mStartedChannels == 0 && descrCommon && descrCommon->mbnrCount) ReleaseMBNRBuffers();
    if (mStartedChannels == 0 && descrCommon &&
        (descrCommon->pyrYCount || descrCommon->pyrUVCount || descrCommon->pyrScale0Count))
        ReleaseAuxsclPYRBuffers();
    if (mStartedChannels == 0 && descrCommon && descrCommon->registrationCount) ReleaseFusionRegistrationBuffers();
    if (ch < 64) mClrBeTileUsers &= ~(1ull << ch);
    if (mClrBeTileUsers == 0 && descrCommon && descrCommon->tileCount) ReleaseClrBeTileBuffers();
    CLogger::Print("[%s]Free vHDRStillBuffer...\n", Name());
    vHDRStillBufferFree(ch);
    ReleaseBufForSplitPD(ch);
    ReleaseBufForSifr(ch);
    ReleaseBufForFEP(ch, false);
    if (ch == kIRChannel) ReleaseBufForIR();
    CLogger::Print("[%s]CH: %zu Release all buffers done!\n", Name(), static_cast<size_t>(ch));
}

// The statistics source: through algorithm control (memory-to-memory
// statistics) or the statistics filter, by the configuration's mode.
int CImageFlowRidez::StatAlgoControlEnable(uint64_t ch, bool) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->hIC) return 0;
    uint32_t config = 0;
    r->hIC->ConfigurationCurrentGet(ch, &config);
    CIspRTResourceManager* rm = CIspRTResourceManager::instance;
    // The mode first: choosing memory-to-memory statistics may move the
    // channel to another unit, and the configuration must reach that one.
    uint32_t m = rm ? rm->GenerateStatsModeForConfigIndex(static_cast<uint32_t>(ch), config) : 0;
    const uint32_t unit = rm ? rm->GetStatsIndex(static_cast<uint32_t>(ch)) : 0;
    if (m == kStatsModeKeep) return 0;
    if (d->feStat) d->feStat->AssignStatDrv(ch);
    // A channel whose capture streams its statistics through memory (the
    // direct flow) posts none to the statistics filter: algorithm control
    // is its only source, whatever mode the configuration asked for.
    if (r->streamingMode == kFlowStreamingStats) m = kStatsModeM2M;
    if (!d->algoFEStat) return 0;
    if (m == kStatsModeM2M) {
        r->hIC->StreamingModeSet(ch, kCaptureStatsMode, true);
        MakeStatsConnection(ch, true);
        d->algoFEStat->InitHandle(mAlgoControl, nullptr, nullptr, ch, unit);
    } else {
        MakeStatsConnection(ch, false);
        d->algoFEStat->InitHandle(nullptr, nullptr, d->feStat, ch, unit);
    }
    // Algorithm control measures through the unit only in memory-to-memory
    // mode; the other unit (both past unit 1) is off either way.
    if (mAlgoControl) {
        mAlgoControl->StatEnable(ch, static_cast<uint8_t>(unit), m == kStatsModeM2M);
        for (uint32_t other = 0; other < 2; ++other)
            if (other != unit) mAlgoControl->StatEnable(ch, static_cast<uint8_t>(other), false);
    }
    return 0;
}
