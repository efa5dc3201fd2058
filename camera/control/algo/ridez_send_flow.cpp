// The hand-over of a pass to its flow, the video flow or, for a still,
// the still flow: the channel's first frame of the kind sets the flow up
// for its stream (the frame's input, one 4:2:0 picture to the sink, the
// back end's scaler path) and starts it with the pass's engine request;
// later frames update the request. The flow then runs the request when the
// frame itself arrives on its pipe. The input's size is the frame's own
// (its metadata record), its format the capture's raw output: 14-bit
// pixels packed 16 in 28 bytes.
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/control/algo/ridez_flow_setup.h"
#include "camera/frame/blocksetup/algo_channel.h"
#include "camera/frame/blocksetup/colour_setups.h"
#include "camera/frame/blocksetup/main_dest.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/jobflow/video_flow.h"
#include "framework/buffers/buffer.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kNv12Selector = 4, kRaw14 = 3, kPacked = 0;
constexpr unsigned long kMetaAt = 1;  // the frame's metadata record among its buffers

// The frame's size from its metadata record; false without one.
bool FrameSize(const CMsgQueue::sEntry& e, uint16_t* w, uint16_t* h) {
    CBuffer* b = e.count > kMetaAt ? e.ref.buffers[kMetaAt] : nullptr;
    if (!b || !b->BlockCount() || !b->BlockAddress(0) || b->BlockSize(0) < sizeof(sMetaData)) return false;
    sMetaData m;
    memcpy(&m, b->BlockAddress(0), sizeof m);
    *w = m.width, *h = m.height;
    return true;
}

// Each unit set up for the pass tells the flow where its kinds go.
void StatsBuffersConfig(CVideoFlowRidez& flow, uint64_t channel, const ridez::sBlockState& b) {
    if (!b.feStatSetDone) return;
    for (uint32_t u = 0; u < 2; ++u) {
        if (!b.stat[u].active || !b.drv.statsHeader[u]) continue;
        const jobflow::sFlowBaseStatsBufferInfo info = ridez::StatsBufferInfo(b.drv.statsHeader[u]);
        flow.StatsBufferConfig(&info, channel, u);
    }
}

// The units' statistics DMA entries that changed since this flow last had
// them switch their bits of mask word 2.
void StatsDmaChannels(CVideoFlowRidez& flow, uint64_t channel, ridez::sBlockState& b, bool still) {
    for (uint32_t u = 0; u < 2; ++u)
        for (uint32_t k = 0; k < ridez::kStatsDmaEntries; ++k) {
            uint8_t& shadow = b.statsDmaShadow[still][u][k];
            const uint8_t on = b.feStatSetDone && b.stat[u].active && b.statsDmaEnable[u][k];
            if (on == shadow) continue;
            shadow = on;
            const uint32_t bits = ridez::StatsDmaBits(u, k);
            for (uint32_t bit = 0; bit < 32; ++bit)
                if (bits >> bit & 1) flow.EnableDma(2, bit, on != 0, channel);
        }
}

// The vision entries (8, 9, 13, 15) and the pyramid's (25-36) follow the
// state their own set-ups keep (KeypointsToFlow, PyramidToFlow).
bool OwnSetUpSwitches(uint32_t entry) {
    return entry == 8 || entry == 9 || entry == 13 || entry == 15 || (entry >= 25 && entry <= 36);
}

// The optional DMA entries that changed since this flow last had them
// switch their bits.
void OptionalDmaChannels(CVideoFlowRidez& flow, uint64_t channel, ridez::sBlockState& b, bool still) {
    for (uint32_t k = 0; k < ridez::kOptionalDmas; ++k) {
        uint8_t& shadow = b.dmaShadow[still][k];
        const uint8_t on = b.dmaEnable[k] != 0;
        if (on == shadow || OwnSetUpSwitches(k)) continue;
        shadow = on;
        const ridez::sOptionalDma d = ridez::OptionalDmaBits(k);
        if (d.word) flow.EnableDma(d.word, d.bit, on != 0, channel);
    }
}

void DmaChannels(CVideoFlowRidez& flow, uint64_t channel, ridez::sBlockState& b, bool still) {
    StatsDmaChannels(flow, channel, b, still);
    OptionalDmaChannels(flow, channel, b, still);
}

// The frame's lens-shading table for the flow's raw stage: the channel's
// table the block fetches, with the result record it was copied from (held
// by each job that reads it); none while no result reached the block.
jobflow::sFlowBaseAlgDataInfo LscAlgData(const ridez::sBlockState& b) {
    jobflow::sFlowBaseAlgDataInfo a{};
    const ridez::sLscDma& d = b.lsc.dma;
    auto* buffer = static_cast<CBuffer*>(const_cast<void*>(d.buffer));
    if (!b.lsc.applied || !buffer || !d.address || d.address > 0xFFFFFFFFu) return a;
    jobflow::sFlowBaseAlgBuffer& t = a.buffer[jobflow::kAlgLscTable];
    t.buffer = buffer;
    t.x = static_cast<uint16_t>(d.address), t.y = static_cast<uint16_t>(d.address >> 16);
    t.sizeWord = d.countX | static_cast<uint32_t>(d.countY) << 16;
    t.stride = static_cast<uint16_t>(d.rowBytes);
    t.length = d.size;
    return a;
}

// The auxiliary pyramid's group-7 bits: a luma slot a level, and the
// chroma from level 1 (the chroma buffers' first plane is a placeholder).
constexpr uint32_t kPyrGroup = 7, kPyrLevels = 5;
constexpr uint32_t kPyrLumaBits[kPyrLevels] = {3, 5, 7, 9, 11}, kPyrChromaBits[kPyrLevels] = {4, 6, 8, 10, 12};

}  // namespace

// The host's pyramid (its auxiliary-scaler command) to the preview flow
// when it changed: the picture the flow writes halved for level 0, the
// levels' slots switched to match.
void CAlgoControlRidez::PyramidToFlow(CVideoFlowRidez& flow, uint64_t channel) {
    ridez::sBlockState& b = mBlocks[channel];
    const sBackEndOutputState* o = BackEndOutput(channel);
    jobflow::sFlowBasePyramidConfig p{};
    if (o && o->pyrA) {
        p.width = b.previewSize[0], p.height = b.previewSize[1];
        p.enable = 1, p.chromaEnable = o->pyrB, p.levels = o->pyrValue;
        p.fmt = o->pyrDmaFormat, p.packType = o->pyrPackType;
    }
    static_assert(sizeof p == sizeof b.lastPyramid);
    if (!memcmp(&p, b.lastPyramid, sizeof p)) return;
    memcpy(b.lastPyramid, &p, sizeof p);
    const uint32_t levels = p.levels < 1 ? 1u : p.levels > kPyrLevels ? kPyrLevels : p.levels;
    for (uint32_t k = 0; k < kPyrLevels; ++k) {
        flow.EnableDma(kPyrGroup, kPyrLumaBits[k], p.enable && k < levels, channel);
        flow.EnableDma(kPyrGroup, kPyrChromaBits[k], p.enable && p.chromaEnable && k && k < levels, channel);
    }
    flow.SetPyramidConfig(reinterpret_cast<const uint8_t*>(&p), channel);
}

// The vision destinations the preview flow writes: the keypoint list and
// the depth engine's vision picture (luma in 16-bit samples at the vision
// size, into pool 15: from a back-end scaler when made directly, else
// vision pipe 0), given when either changes. 16 bits because the depth
// engine's stereo register sets read their pictures as 16-bit samples
// (pool 15's 1408-byte lines are 680 of them).
void CAlgoControlRidez::KeypointsToFlow(CVideoFlowRidez& flow, uint64_t channel) {
    // The list: up to 4096 key words on one line.
    constexpr uint32_t kVisGroup = 8, kPipe0DmaBit = 8, kKeyDmaBit = 11, kKeyListSize = 4096 | 1u << 16;
    constexpr uint32_t kBesGroup = 6, kDirectDmaBit = 7, kLuma16 = 4;
    ridez::sBlockState& b = mBlocks[channel];
    const sGeneral* g = General(channel);
    const bool on = g && g->keyPointEnable;
    const ridez::sVisionPipe0 p = b.visionPipe0, last = b.visionPipe0Sent;
    if (on == b.keyFlowOn && p == last) return;
    jobflow::sFlowBaseVisProcDmaDstConfigInfo v{};
    v.visKeySize = kKeyListSize;
    if (p.on) {
        v.visFmt = kLuma16, v.visSize = p.SizeWord();
        v.visProcEnable = p.direct, v.visAuxScaler = p.fromScaler1;
    }
    flow.SetVisProcDmaDstConfig(&v, channel);
    if (on != b.keyFlowOn) flow.EnableDma(kVisGroup, kKeyDmaBit, on, channel);
    const bool pipe0 = p.on && !p.direct, direct = p.on && p.direct;
    if (pipe0 != (last.on && !last.direct)) flow.EnableDma(kVisGroup, kPipe0DmaBit, pipe0, channel);
    if (direct != (last.on && last.direct)) flow.EnableDma(kBesGroup, kDirectDmaBit, direct, channel);
    b.keyFlowOn = on;
    b.visionPipe0Sent = p;
}

// A still's depth-engine picture to the still flow: the same record
// without a keypoint list (stills have none), always through vision pipe
// 0, given when it changes and again to a flow set up anew.
void CAlgoControlRidez::StillVisionToFlow(CVideoFlowRidez& flow, uint64_t channel) {
    constexpr uint32_t kVisGroup = 8, kPipe0DmaBit = 8,
                       kLuma16 = 4;  // as the preview's: the same register sets read it
    ridez::sBlockState& b = mBlocks[channel];
    const ridez::sVisionPipe0 p = b.stillVisionPipe0, last = b.stillVisionPipe0Sent;
    if (p == last) return;
    jobflow::sFlowBaseVisProcDmaDstConfigInfo v{};
    if (p.on) v.visFmt = kLuma16, v.visSize = p.SizeWord();
    flow.SetVisProcDmaDstConfig(&v, channel);
    if (p.on != last.on) flow.EnableDma(kVisGroup, kPipe0DmaBit, p.on, channel);
    b.stillVisionPipe0Sent = p;
}

uint32_t CAlgoControlRidez::PathWord(uint64_t channel, bool still) const {
    const ridez::sBlockState& b = mBlocks[channel];
    const bool stats = b.feStatSetDone;
    return ridez::ProcessingPathWord(still ? b.stillOutputFlags : b.outputFlags, stats && b.stat[0].active,
                                     stats && b.stat[1].active);
}

// Destinations going to or from none set the flow up anew (its processing
// order changes); other changes of the path reach the running flow.
void CAlgoControlRidez::SendReqToFlow(uint64_t channel, sEntry* entry) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    auto* flow = static_cast<CVideoFlowRidez*>(VideoFlow(channel));
    if (!d || !flow || !entry || !mBlocks || channel >= kMaxChannels || d->requestIndex < 0) return;
    ridez::sBlockState& b = mBlocks[channel];
    bool mstf = false;
    const ridez::sRestart r =
        ridez::PreviewRestart(mFlowStarted[channel], 0, b.outputFlags, b.lastOutputFlags, mstf, false);
    if (r.stop) {
        FlowEnd(flow, channel, mFlowStarted[channel]);
        FlushSentQueue(channel);
    }
    if (mFlowStarted[channel]) {
        const jobflow::sFlowBaseAlgDataInfo lsc = LscAlgData(b);
        flow->UpdateAlgData(static_cast<int16_t>(d->requestIndex), 0, &lsc, nullptr, channel);
        StatsBuffersConfig(*flow, channel, b);
        PreviewInputToFlow(*flow, channel, *entry);
        const uint32_t word = PathWord(channel, false);
        if (word != b.lastPathWord) {
            b.lastPathWord = word;
            flow->EnableOptionalPipeDst(channel, word);
        }
        DmaChannels(*flow, channel, b, false);
        PyramidToFlow(*flow, channel);
        KeypointsToFlow(*flow, channel);
        SyncOutputToFlow(*flow, channel, false, false);
        return;
    }
    // A flow set up anew has no temporal filter started.
    b.mstf = {};
    mFlowStarted[channel] = FlowSetup(flow, channel, *entry, false);
    b.lastOutputFlags = b.outputFlags;
    b.lastPathWord = PathWord(channel, false);
    if (mFlowStarted[channel]) DmaChannels(*flow, channel, b, false);
    // A flow set up anew has no pyramid.
    memset(b.lastPyramid, 0, sizeof b.lastPyramid);
    if (mFlowStarted[channel]) PyramidToFlow(*flow, channel);
    // Nor a keypoint output or vision picture.
    b.keyFlowOn = false;
    b.visionPipe0Sent = {};
    if (mFlowStarted[channel]) KeypointsToFlow(*flow, channel);
    if (mFlowStarted[channel]) SyncOutputToFlow(*flow, channel, true, false);
}

// A zoom's raw crop changes the frame the capture writes: the flow reads
// the new size from the next frame on (a multi-step frame's steps set
// their own input).
void CAlgoControlRidez::PreviewInputToFlow(CVideoFlowRidez& flow, uint64_t channel, const sEntry& entry) {
    ridez::sBlockState& b = mBlocks[channel];
    uint16_t w = 0, h = 0;
    if (Desc(channel)->msActive || !FrameSize(entry, &w, &h) || !w || !h) return;
    if (w == b.previewInput[0] && h == b.previewInput[1]) return;
    b.previewInput[0] = w, b.previewInput[1] = h;
    const jobflow::sFlowBaseSetupInfo s = SetupRecord(channel, w, h, false);
    flow.UpdateInputConfig(&s.input, channel, 0);
}

// The capture's record marks no frame no-synchronisation.
void CAlgoControlRidez::SyncOutputToFlow(CVideoFlowRidez& flow, uint64_t channel, bool anew, bool still) {
    const algoctl::sSyncSwitch s = SyncOutputSwitch(channel, false);
    const bool want = still ? s.still : s.preview;
    if (want == mSyncOutputCopy && !(anew && want)) return;
    flow.EnableSyncOutput(want, channel);
    mSyncOutputCopy = want;
}

// Set up once; later stills give the flow their request, a changed path,
// and a size of their own as its input and output stream.
void CAlgoControlRidez::SendReqToStillFlow(uint64_t channel, sEntry* entry) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    auto* flow = static_cast<CVideoFlowRidez*>(StillFlow(channel));
    if (!d || !flow || !entry || !mBlocks || channel >= kMaxChannels || d->requestIndex < 0) return;
    ridez::sBlockState& b = mBlocks[channel];
    uint16_t w = 0, h = 0;
    const bool sized = FrameSize(*entry, &w, &h) && w && h;
    // The flow's job of a pass takes the request given for its pass index.
    const uint16_t pass = d->mpActive ? d->passIndex : 0;
    if (!mStillFlowStarted[channel]) {
        mStillFlowStarted[channel] = FlowSetup(flow, channel, *entry, true);
        if (mStillFlowStarted[channel] && pass) {
            const jobflow::sFlowBaseAlgDataInfo lsc = LscAlgData(b);
            flow->UpdateAlgData(static_cast<int16_t>(d->requestIndex), pass, &lsc, nullptr, channel);
        }
        b.lastStillPathWord = PathWord(channel, true);
        b.lastStillSize[0] = w, b.lastStillSize[1] = h;
        if (mStillFlowStarted[channel]) DmaChannels(*flow, channel, b, true);
        // Nor a vision picture.
        b.stillVisionPipe0Sent = {};
        if (mStillFlowStarted[channel]) StillVisionToFlow(*flow, channel);
        if (mStillFlowStarted[channel]) SyncOutputToFlow(*flow, channel, true, true);
        // A flow set up anew runs one pass of no steps.
        b.stillPassMode = b.stillStepMode = 0;
        if (mStillFlowStarted[channel]) StillPassSelect(*flow, channel, w, h);
        return;
    }
    // Each still its own lens-shading table, as each preview.
    const jobflow::sFlowBaseAlgDataInfo lsc = LscAlgData(b);
    flow->UpdateAlgData(static_cast<int16_t>(d->requestIndex), pass, &lsc, nullptr, channel);
    StatsBuffersConfig(*flow, channel, b);
    const uint32_t word = PathWord(channel, true);
    if (word != b.lastStillPathWord) {
        b.lastStillPathWord = word;
        flow->EnableOptionalPipeDst(channel, word);
    }
    if (sized && (w != b.lastStillSize[0] || h != b.lastStillSize[1])) {
        b.lastStillSize[0] = w, b.lastStillSize[1] = h;
        const jobflow::sFlowBaseSetupInfo s = SetupRecord(channel, w, h, true);
        flow->UpdateInputConfig(&s.input, channel, 0);
        flow->ConfigOutStream(0, s.outStrm, 1, channel);
    }
    StillPassSelect(*flow, channel, sized ? w : 0, sized ? h : 0);
    DmaChannels(*flow, channel, b, true);
    StillVisionToFlow(*flow, channel);
    SyncOutputToFlow(*flow, channel, false, true);
}

namespace {

// The pass index a multi-pass mode's outputs are written at.
uint32_t OutputPassIndex(uint32_t passMode) {
    switch (passMode) {
        case 1:
        case 3: return 1;
        case 2: return 4;
        case 4: return 3;
        default: return 0;
    }
}

}  // namespace

// A change of the frame's modes sets the flow's passes and steps again (a
// frame of no steps then takes its whole input again). A multi-pass
// frame, or the last step of a multi-step one, selects the main stream at
// its pass's index; the other steps write none.
void CAlgoControlRidez::StillPassSelect(CVideoFlowRidez& flow, uint64_t channel, uint16_t w, uint16_t h) {
    constexpr uint32_t kAuxStream = 1, kMainStream = 0, kPassThroughStream = 4, kDirectStreams = 4, kSplitStepMode = 5;
    const algoctl::sAlgoControlChDescr* d = Desc(channel);
    ridez::sBlockState& b = mBlocks[channel];
    const uint32_t p = d->mpActive ? d->mpMode : 0, s = d->msActive ? d->msMode : 0;
    if (p >= algoctl::kPassModes || s >= algoctl::kStepModes) return;
    if (p != b.stillPassMode || s != b.stillStepMode) {
        b.stillPassMode = p, b.stillStepMode = s;
        flow.ConfigureMultiPassMultiStep(p, algoctl::kPassCount[p], s, algoctl::kStepCount[s], channel);
        if (s == 0 && w && h) {
            const jobflow::sFlowBaseSetupInfo r = SetupRecord(channel, w, h, true);
            flow.UpdateInputConfig(&r.input, channel, 0);
            b.lastStillSize[0] = w, b.lastStillSize[1] = h;
        }
    }
    const uint32_t index = OutputPassIndex(p);
    const bool lastStep = d->stepIndex + 1u == algoctl::kStepCount[s] || (s == kSplitStepMode && d->stepIndex == 1);
    if (d->msActive && !lastStep) {
        const uint32_t at = d->mpActive ? d->passIndex : 0;
        for (uint32_t k = 0; k <= kDirectStreams; ++k) flow.ConfigOutStreamSelect(k, at, channel, false, true);
        return;
    }
    if (p == 0 && !d->msActive) return;
    // The auxiliary stream has no rectangle of its own configured here, so
    // it is not selected (its DMA would write an unconfigured buffer); no
    // stage passes the still through, so stream 4 stays off.
    flow.ConfigOutStreamSelect(kAuxStream, 0, channel, false, true);
    flow.ConfigOutStreamSelect(kMainStream, index, channel, true, true);
    flow.ConfigOutStreamSelect(kPassThroughStream, index, channel, false, true);
}

jobflow::sFlowBaseSetupInfo CAlgoControlRidez::SetupRecord(uint64_t channel, uint16_t w, uint16_t h, bool still) {
    ridez::sPreviewSetupFrame f{};
    f.channel = channel;
    f.sensorType = 1;  // each channel has its own sensor source
    f.engineClient = Client(channel);
    f.input.width = w, f.input.height = h;
    f.input.dmaFmt = kRaw14;
    f.input.packType = kPacked;
    const ridez::sBlockState& b = mBlocks[channel];
    f.outputFlags = still ? b.stillOutputFlags : b.outputFlags;
    // The preview stream's corners are kept at twice the picture's scale.
    f.stream[0] = {true, false, 0, 0, static_cast<uint16_t>(2 * w), static_cast<uint16_t>(2 * h), 0, kNv12Selector, 0};
    f.pathWord = PathWord(channel, still);
    f.passes = 1;
    jobflow::sFlowBaseSetupInfo s = ridez::PreviewSetup(f);
    // The still's output rectangle is the frame's own, to the sink.
    if (still) s.outStrm[0] = {0, 0, w, h, ridez::StreamFormat(kNv12Selector), 0, 1, jobflow::kStrmToSink, {}};
    return s;
}

bool CAlgoControlRidez::FlowSetup(CFlowBase* base, uint64_t channel, const sEntry& entry, bool still) {
    auto* flow = static_cast<CVideoFlowRidez*>(base);
    const char* which = still ? "still" : "video";
    uint16_t w = 0, h = 0;
    if (entry.kind != eCListMsgBuffRef || !mBlocks) return false;
    if (!FrameSize(entry, &w, &h) || !w || !h) {
        CLogger::Print("ALGO ERR: ch %llu: frame of %ux%u, the %s flow is not set up\n",
                       static_cast<unsigned long long>(channel), w, h, which);
        return false;
    }
    jobflow::sFlowBaseSetupInfo s = SetupRecord(channel, w, h, still);
    if (!still) {
        mBlocks[channel].previewSize[0] = mBlocks[channel].previewInput[0] = w;
        mBlocks[channel].previewSize[1] = mBlocks[channel].previewInput[1] = h;
    }
    s.acceptSem = FlowHandshake();
    if (flow->SetupFlow(&s, channel) != 0) {
        CLogger::Print("ALGO ERR: ch %llu: the %s flow refused its set-up\n", static_cast<unsigned long long>(channel),
                       which);
        return false;
    }
    flow->ConfigOutStreamSelect(0, 0, channel, true, true);
    // A flow set up anew has none of the statistics DMAs on.
    ResetDMAEnableState(channel, still ? 1 : 0);
    StatsBuffersConfig(*flow, channel, mBlocks[channel]);
    const jobflow::sFlowBaseAlgDataInfo lsc = LscAlgData(mBlocks[channel]);
    return flow->StartFlow(static_cast<int16_t>(Desc(channel)->requestIndex), 0, &lsc, channel) == 0;
}

void CAlgoControlRidez::MsTfStop(uint64_t channel, bool second) {
    if (auto* flow = static_cast<CVideoFlowRidez*>(VideoFlow(channel))) flow->StopMSTF(channel, second);
}

void CAlgoControlRidez::MstfApply(uint64_t channel, uint32_t actions, const uint8_t config[64]) {
    auto* flow = static_cast<CVideoFlowRidez*>(VideoFlow(channel));
    if (actions & ridez::kMstfStop) {
        if (flow) flow->StopMSTF(channel, (actions & ridez::kMstfStopActive) != 0);
        MstfActiveSet(channel, false);
    }
    if (actions & ridez::kMstfStart) {
        if (flow) flow->StartMSTF(config, channel);
        MstfActiveSet(channel, true);
    }
}
