// Re-wiring of a set-up channel's graph: the statistics source of its 3A
// filters (the statistics filter or algorithm control), the dual-camera
// sharing with the partner channel (0 with 1, any other with 0) and the
// face-detection network chain.
//
// What is bound to the partner's filters from this channel's pipes is
// undone by the restore and, whatever the host did, by the channel's
// Unbind: no filter keeps a pipe its channel's tear-down deletes.
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "framework/pipes/pipe.h"

namespace {

enum : uint32_t {
    kICStatOut0 = 1,
    kICStatOut1 = 2,
    kIC2AE = 14,
    kIC2AF = 15,  // FILTER_IC
    kFrameVaultOut = 0,
    kFrameVault2FDDcn = 6,  // FILTER_FRAMEVAULT
    kStat2AE = 0,
    kStat2AF = 1,
    kStat2AWB = 2,
    kStat2HDR = 3,
    kStatLTM = 4,
    kStat2LSC = 5,  // FILTER_FESTAT
    kPDEDepth = 2,  // FILTER_PDEPROC
    kAlgo2AE = 5,
    kAlgo2AF = 6,
    kAlgo2AWB = 8,
    kAlgo2LSC = 9,
    kAlgo2FDDCN = 15,  // FILTER_ALGOCONTROL
    kFDDCN = 0,
    kFDDCN_D = 1,        // FILTER_FDDCN
    kADDCN_AE = 1,       // FILTER_ADDCN
    kTAVIDCN = 0,        // FILTER_TAVIDCN
    kPointCloud2AF = 1,  // FILTER_DEPTHPROC
};
constexpr uint32_t kStatsPool = 0, kVFlowStatsPool = 12;
constexpr uint32_t kConnectionHdr = 1, kConnectionAwb = 2;

uint64_t partnerOf(uint64_t ch) { return ch == 0 ? 1 : 0; }

}  // namespace

CPipe* CImageFlowRidez::PipeOf(uint64_t ch, uint32_t group, uint32_t entry) const {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->pipe || group >= FILTER_COUNT || !r->pipe[group] || entry >= kFlowPipeGroupSize[group])
        return nullptr;
    return r->pipe[group][entry];
}

CBufferPool* CImageFlowRidez::PoolOf(uint64_t ch, uint32_t group, uint32_t entry) const {
    const sImageFlowChDescr* r = Ch(ch);
    if (!r || !r->pool || group >= FILTER_COUNT || !r->pool[group] || entry >= kFlowPoolGroupSize[group])
        return nullptr;
    return r->pool[group][entry];
}

int CImageFlowRidez::MakeStatsConnection(uint64_t ch, bool fromAlgoControl) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pipe) return -1;
    auto stats = [&](uint32_t algo, uint32_t stat) {
        return fromAlgoControl ? PipeOf(ch, FILTER_ALGOCONTROL, algo) : PipeOf(ch, FILTER_FESTAT, stat);
    };
    CBufferPool* statsAll = PoolOf(ch, FILTER_FESTAT, kStatsPool);
    if (d->feStat) {
        d->feStat->BindInput(0, fromAlgoControl ? nullptr : PipeOf(ch, FILTER_IC, kICStatOut0));
        d->feStat->BindBufferPool(kStatsPool, fromAlgoControl ? nullptr : statsAll);
    }
    if (mVideoFlow) mVideoFlow->BindBufferPool(ch, 0, kVFlowStatsPool, fromAlgoControl ? statsAll : nullptr);
    if (r->hAE) {
        r->hAE->BindInput(ch, 0, 0, stats(kAlgo2AE, kStat2AE));
        r->hAE->BindInput(ch, 0, 4, PipeOf(ch, FILTER_IC, kIC2AE));
    }
    if (r->hAF) {
        r->hAF->BindInput(ch, 0, 0, stats(kAlgo2AF, kStat2AF));
        r->hAF->BindInput(ch, 0, 5, PipeOf(ch, FILTER_IC, kIC2AF));
        r->hAF->BindInput(ch, 0, 6, PipeOf(ch, FILTER_DEPTHPROC, kPointCloud2AF));
    }
    if (r->hAWB) r->hAWB->BindInput(ch, 0, 0, stats(kAlgo2AWB, kStat2AWB));
    if (r->hLSC) r->hLSC->BindInput(lscf::CLSC::kInStats, stats(kAlgo2LSC, kStat2LSC));
    if (fromAlgoControl) return 0;
    CICBase* ic = r->hIC;
    const uint64_t p = partnerOf(ch);
    sFlowChannelDescrRidez* pd = ChRidez(p);
    if (d->dualStat && pd && pd->feStat) {
        if (ic) ic->BindOutput(0, 0, kICStatOut1, PipeOf(ch, FILTER_IC, kICStatOut1));
        pd->feStat->BindInput(0, PipeOf(ch, FILTER_IC, kICStatOut1));
    } else if (ic) {
        ic->BindOutput(0, 0, kICStatOut1, nullptr);
    }
    return 0;
}

int CImageFlowRidez::MakeFlowConnection(uint64_t ch, uint32_t type, bool, bool fromAlgoControl) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d || !r->pipe) return -1;
    const uint64_t p = partnerOf(ch);
    sImageFlowChDescr* pr = Ch(p);
    sFlowChannelDescrRidez* pd = ChRidez(p);
    const bool partner = pr && pr->pipe;
    if (type == kConnectionAwb && partner) {
        if (pr->hAWB) pr->hAWB->BindInput(p, 0, 0, nullptr);
        if (r->hAWB) r->hAWB->BindInput(ch, 0, 1, PipeOf(p, FILTER_FESTAT, kStat2AWB));
    } else if (type == kConnectionHdr && partner) {
        if (d->feStat) d->feStat->BindOutput(kStatLTM, nullptr);
        if (pd->feStat) pd->feStat->BindOutput(kStatLTM, PipeOf(ch, FILTER_FESTAT, kStatLTM));
        if (d->feStat) d->feStat->BindOutput(kStat2HDR, nullptr);
        if (pd->feStat) pd->feStat->BindOutput(kStat2HDR, PipeOf(ch, FILTER_FESTAT, kStat2HDR));
    }
    if (mAlgoControl) mAlgoControl->BindInput(ch, 1, 6, PipeOf(ch, FILTER_FRAMEVAULT, kFrameVaultOut));
    if (fromAlgoControl) MakeStatsConnection(ch, true);
    CPipe* frames = fromAlgoControl ? PipeOf(ch, FILTER_ALGOCONTROL, kAlgo2FDDCN)
                                    : PipeOf(ch, FILTER_FRAMEVAULT, kFrameVault2FDDcn);
    BindFaceNetworks(ch, frames);
    r->connectionType = type;
    return 0;
}

// The face-detection network chain: frames (and depth) in, the detector's
// frames to the attention network, its exposure hints to the AE filter.
void CImageFlowRidez::BindFaceNetworks(uint64_t ch, CPipe* frames) {
    sImageFlowChDescr* r = Ch(ch);
    const bool bind = frames != nullptr;
    if (mFdDcn) {
        mFdDcn->BindInput(ch, 0, 0, frames);
        mFdDcn->BindInput(ch, 0, 1, bind ? PipeOf(ch, FILTER_PDEPROC, kPDEDepth) : nullptr);
        mFdDcn->BindOutput(ch, 0, 0, bind && mAdDcn ? PipeOf(ch, FILTER_FDDCN, kFDDCN) : nullptr);
        mFdDcn->BindOutput(ch, 0, 1, bind && mAdDcn ? PipeOf(ch, FILTER_FDDCN, kFDDCN_D) : nullptr);
    }
    if (mFdDcn && mAdDcn) {
        mAdDcn->BindInput(ch, 0, 0, bind ? PipeOf(ch, FILTER_FDDCN, kFDDCN) : nullptr);
        mAdDcn->BindInput(ch, 0, 1, bind ? PipeOf(ch, FILTER_FDDCN, kFDDCN_D) : nullptr);
        mAdDcn->BindOutput(ch, 0, 1, bind ? PipeOf(ch, FILTER_ADDCN, kADDCN_AE) : nullptr);
        if (r->hAE) r->hAE->BindInput(ch, 0, 3, bind ? PipeOf(ch, FILTER_ADDCN, kADDCN_AE) : nullptr);
        if (mPde) mPde->BindInput(ch, 0, 2, bind ? PipeOf(ch, FILTER_TAVIDCN, kTAVIDCN) : nullptr);
    }
    r->faceNetworksBound = bind;
}

void CImageFlowRidez::FaceChainForInjection(void* flow, unsigned long ch) {
    auto* f = static_cast<CImageFlowRidez*>(flow);
    sImageFlowChDescr* r = f ? f->Ch(ch) : nullptr;
    if (!f || !f->mFdDcn || !f->mAdDcn || (r && r->faceNetworksBound)) return;
    // A channel that was never set up has no pipes: the flow's own pair.
    static const char* const kNames[2] = {"FDDCN", "FDDCN_D"};
    for (uint32_t i = 0; i < 2; ++i) {
        CPipe* p = f->PipeOf(ch, FILTER_FDDCN, i == 0 ? kFDDCN : kFDDCN_D);
        if (!p && !f->mInjectedFace[i]) f->mInjectedFace[i] = new CPipe(kNames[i], f, 3);
        if (!p) p = f->mInjectedFace[i];
        f->mFdDcn->BindOutput(ch, 0, i, p);
        f->mAdDcn->BindInput(ch, 0, i, p);
    }
    if (r && r->hAE) {
        f->mAdDcn->BindOutput(ch, 0, 1, f->PipeOf(ch, FILTER_ADDCN, kADDCN_AE));
        r->hAE->BindInput(ch, 0, 3, f->PipeOf(ch, FILTER_ADDCN, kADDCN_AE));
    }
    if (!f->mAdDcn->ChannelActive(ch)) f->mAdDcn->ChannelStart(ch);
}

int CImageFlowRidez::RestoreDefautFlowConnection(uint64_t ch, uint32_t type) {
    sImageFlowChDescr* r = Ch(ch);
    sFlowChannelDescrRidez* d = ChRidez(ch);
    if (!r || !d) return -1;
    const uint64_t p = partnerOf(ch);
    sImageFlowChDescr* pr = Ch(p);
    sFlowChannelDescrRidez* pd = ChRidez(p);
    if (type == kConnectionAwb) {
        if (pr && pr->hAWB) pr->hAWB->BindInput(p, 0, 0, PipeOf(p, FILTER_FESTAT, kStat2AWB));
        if (r->hAWB) {
            r->hAWB->BindInput(ch, 0, 0, PipeOf(ch, FILTER_FESTAT, kStat2AWB));
            r->hAWB->BindInput(ch, 0, 1, nullptr);
        }
    } else if (type == kConnectionHdr) {
        if (pd && pd->feStat) pd->feStat->BindOutput(kStatLTM, nullptr);
        if (d->feStat) d->feStat->BindOutput(kStatLTM, PipeOf(ch, FILTER_FESTAT, kStatLTM));
        if (pd && pd->feStat) pd->feStat->BindOutput(kStat2HDR, nullptr);
        if (d->feStat) d->feStat->BindOutput(kStat2HDR, PipeOf(ch, FILTER_FESTAT, kStat2HDR));
    }
    r->connectionType = 0;
    return 0;
}

// Before the channel's pipes go: the partner gives back what it took of
// them, and the face networks let go of the channel.
void CImageFlowRidez::UnbindConnections(uint64_t ch) {
    sImageFlowChDescr* r = Ch(ch);
    if (!r) return;
    if (r->connectionType) RestoreDefautFlowConnection(ch, r->connectionType);
    if (r->faceNetworksBound) BindFaceNetworks(ch, nullptr);
    // Dual statistics either way: this channel's capture lets go of the
    // partner's pool, and a channel measured through this one's statistics
    // filter lets go of this channel's pool and input.
    if (ChRidez(ch) && ChRidez(ch)->dualStat) BindFEStatSecondary(ch, false, false);
    for (uint64_t q = 0; q < mChannels; ++q)
        if (q != ch && partnerOf(q) == ch && ChRidez(q) && ChRidez(q)->dualStat) BindFEStatSecondary(q, false, false);
}
