#include "camera/control/algo/algo_ridez.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/parammaths/scaler_taps.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/recon_range_setups.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/frame/jobflow/flow_base.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/jobflow/video_flow.h"
#include "camera/frame/lsc/adaptive_ls2.h"
#include "camera/frame/lsc/lens_shading.h"
#include "camera/algorithms/lens/stabilization/vis_ctrl_drv.h"
#include "framework/buffers/buffer.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {
// A request slot taken without a register configuration still holds the
// pass: the descriptor's resource must not be null.
int gNoConfig;
}  // namespace

CAlgoControlRidez::CAlgoControlRidez(const char* name, CObject* parent, int priority, uint32_t depth, uint32_t channels)
    : CAlgoControl(name, parent, priority, depth, channels) {
    for (uint32_t& i : mDmaIndex) i = kNone;
    const uint32_t n = Channels() ? Channels() : 1;
    mGen = static_cast<ridez::sGenState*>(_ruzCalloc(n, sizeof(ridez::sGenState)));
    mRidez = static_cast<ridez::sChannel*>(_ruzCalloc(n, sizeof(ridez::sChannel)));
    mBlocks = static_cast<ridez::sBlockState*>(_ruzCalloc(n, sizeof(ridez::sBlockState)));
    if (!mGen || !mRidez || !mBlocks) {
        // Without the state no channel can be set up: every hook sees none.
        _ruzFree(mGen), _ruzFree(mRidez), _ruzFree(mBlocks);
        mGen = nullptr, mRidez = nullptr, mBlocks = nullptr;
        CLogger::Print("ALGO ERR: %s: no memory for the channels' state\n", Name());
        return;
    }
    for (uint32_t c = 0; c < n; ++c) ridez::BlockStateInit(mBlocks[c]);
    for (uint32_t c = 0; c < n; ++c) ridez::ConstructorDefaults(mRidez[c]);
}

// The DMA managers went back at the channels' stops; the clients may be
// gone by now.
CAlgoControlRidez::~CAlgoControlRidez() {
    if (mBlocks)
        for (uint32_t c = 0; c < Channels(); ++c)
            HeldRelease(c), ridez::PdeMeshRelease(mBlocks[c].pdeMesh), ridez::DestroyDrivers(mBlocks[c].drv);
    SlaveGroupRelease();
    for (uint64_t c = 0; c < kMaxChannels; ++c) EarlySlaveRelease(c);
    for (lsc::CAdaptiveLS2*& als : mAls) delete als, als = nullptr;
    for (CVisCtrlDrv*& vis : mVis) delete vis, vis = nullptr;
    _ruzFree(mBlocks);
    _ruzFree(mGen);
    _ruzFree(mRidez);
}

// The units' block set-ups fill the filter's own headers in place.
static_assert(CAlgoControl::kStatHeaderBytes >= CISPFEStatsDrvRidez::kStatsHeaderBytes);

void CAlgoControlRidez::CreateHWDriver(uint64_t channel) {
    CIspEngineClientRidez* client = Client(channel);
    if (!mGen || channel >= Channels()) return;
    mGen[channel].regConfig = client ? client->RegConfig() : nullptr;
    mGen[channel].fdRegConfig = client ? client->SecondRegConfig() : nullptr;
    const CSystemConfigurator* sys = CSystemConfigurator::instance;
    uint8_t* const headers[2] = {StatHeader(channel, 0), StatHeader(channel, 1)};
    ridez::CreateDrivers(mBlocks[channel].drv, this, channel, mGen[channel].regConfig,
                         !sys || sys->IsHWBlockSupported(0), headers);
    // Null when the heap has no room: the lens-shading commands are then
    // refused with a line.
    if (channel < kMaxChannels && !mAls[channel]) mAls[channel] = new lsc::CAdaptiveLS2();
    if (channel < kMaxChannels && !mVis[channel]) {
        char name[16];
        snprintf(name, sizeof name, "VisCtrl%u", static_cast<unsigned>(channel));
        mVis[channel] = new CVisCtrlDrv(name, this, static_cast<uint32_t>(channel));
    }
}

// The colour block's histogram enables (components 42 and 41) and the
// thumbnail (40) and local-tone-map (29) regions' sizes; no command sets
// the thumbnail down-sampling or the configuration words here.
void CAlgoControlRidez::HithComponents(uint64_t channel, algoctl::sHithSummary& h) const {
    constexpr uint32_t kLtmRegion = 29, kThumbnailRegion = 40;
    if (!mRidez || channel >= Channels()) return;
    const ridez::sComponentState& s = mRidez[channel].components;
    if (s.hithGlobalHistEnable) h.flags |= 1u << 6;
    if (s.hithLocalHistEnable) h.flags |= 1u << 7;
    ridez::sCorners k{};
    if (ridez::GetComponentRegion(s, kThumbnailRegion, k))
        h.thumbnailWidth = static_cast<uint16_t>(k.x1 - k.x0), h.thumbnailHeight = static_cast<uint16_t>(k.y1 - k.y0);
    if (ridez::GetComponentRegion(s, kLtmRegion, k))
        h.ltmWidth = static_cast<uint16_t>(k.x1 - k.x0), h.ltmHeight = static_cast<uint16_t>(k.y1 - k.y0);
    // The statistics geometry the local tone map's set-up last computed
    // programs the thumbnails: their region and down-sampling, the
    // statistics sizes of this frame (0 without statistics) and the
    // thumbnail in bins.
    if (!mBlocks || !mBlocks[channel].ltmStats.geometry) return;
    const ridez::sLtmStats& t = mBlocks[channel].ltmStats;
    const sLTMSizeConfig& c = t.size;
    h.thumbnailWidth = static_cast<uint16_t>(c.hithEndX - c.hithX);
    h.thumbnailHeight = static_cast<uint16_t>(c.hithEndY - c.hithY);
    h.downX = static_cast<uint8_t>(c.binWidth), h.downY = static_cast<uint8_t>(c.binHeight);
    h.config = t.thumbStatSize | uint64_t{t.histStatSize} << 32;
    h.values[0] = c.hithBinsX, h.values[1] = c.hithBinsY;
}

const sLTMSizeConfig* CAlgoControlRidez::LtmGeometry(uint64_t channel) const {
    const ridez::sBlockState* b = Blocks(channel);
    return b && b->ltmStats.geometry ? &b->ltmStats.size : nullptr;
}

bool CAlgoControlRidez::AppliedColourRange(uint64_t channel, int16_t* forward, uint32_t* offsets) const {
    const ridez::sBlockState* b = Blocks(channel);
    return b && ridez::AppliedColourRangeGet(b->colourRange, forward, offsets);
}

// Read back from the colour block's registers as the frame's set-ups left
// them; the balance as its set-up applied it (never 0).
void CAlgoControlRidez::AppliedBlocks(uint64_t channel, sAppliedBlocks* out) const {
    const ridez::sBlockState* b = Blocks(channel);
    if (!b || !out) return;
    if (b->drv.wbg && b->wb.last[0]) out->wbSet = true, memcpy(out->wb, b->wb.last, sizeof out->wb);
    if (const CISPCLRProcDrvRidez* clr = b->drv.clrProc) {
        static constexpr int16_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
        out->ccmSet = true;
        if (clr->IsFamilyBypass(CISPCLRProcDrvRidez::kCCM)) memcpy(out->ccm, kIdentity, sizeof kIdentity);
        else clr->CCMCoefficientsGet(out->ccm);
        out->colourSet = true;
        out->ltmBypass = clr->IsLTMBypass(), out->ltcEnable = clr->IsLTCEnable(), out->clutBypass = clr->IsCLUTBypass();
    }
}

// The units' output-enable groups and the optional DMA entries as last
// given to the flow; the third flow has none here.
int CAlgoControlRidez::ResetDMAEnableState(uint64_t channel, uint32_t flow) {
    if (CAlgoControl::ResetDMAEnableState(channel, flow) != 0) return -1;
    ridez::sBlockState* b = Blocks(channel);
    constexpr uint32_t kShadowFlows = 2;
    if (!b || flow >= kShadowFlows) return 0;
    memset(b->statsDmaShadow[flow], 0, sizeof b->statsDmaShadow[flow]);
    memset(b->dmaShadow[flow], 0, sizeof b->dmaShadow[flow]);
    return 0;
}

void CAlgoControlRidez::PropertyToDrivers(uint64_t channel, uint32_t id, uint32_t value) {
    constexpr uint32_t kVisionControl = 0x802, kBackEndOption = 0x80b;
    if (id == kVisionControl) {
        if (CVisCtrlDrv* vis = VisCtrl(channel)) vis->PropertySet(value);
    } else if (id == kBackEndOption) {
        if (ridez::sBlockState* b = Blocks(channel))
            if (b->drv.besProc) b->drv.besProc->OptionSet(value);
    }
}

void CAlgoControlRidez::GdcStrengthLimit(uint64_t channel, sGdcCfg* cfg, sGdcMetaInfo* info, float* max) {
    if (CISPBESProcDrvRidez* bes = mBlocks && channel < Channels() ? mBlocks[channel].drv.besProc : nullptr)
        bes->GetMaxGDCStrength(cfg, info, channel, max);
    else CAlgoControl::GdcStrengthLimit(channel, cfg, info, max);
}

void CAlgoControlRidez::HostMetaSetup(uint64_t channel, const sEntry& entry, const sMetaData* meta, bool still) {
    constexpr uint32_t kHostBuffer = 2;
    GenerateLuxAdaptiveParams(channel, meta);
    // The distortion geometry of output 0 and its strength limit, which the
    // host metadata reports.
    if (const sBackEndOutputState* o = BackEndOutput(channel))
        UpdateGDCMetaInfo(channel, meta, sBTRect{0, 0, o->size0[0], o->size0[1]}, 0, 0, still);
    if (!still) VisFrame(channel, entry, meta);
    CBuffer* b = entry.count > kHostBuffer ? entry.ref.buffers[kHostBuffer] : nullptr;
    if (!b || !b->BlockCount()) return;
    // The frame's group bits: its sync tag's count of the cameras that
    // issued the group frame.
    constexpr uint32_t kGroupCountShift = 24, kGroupCountMask = 0xF;
    UpdateHostMetaData(channel, static_cast<uint8_t*>(b->BlockAddress(0)), b->BlockSize(0), meta, still ? 1 : 0,
                       meta ? static_cast<uint8_t>(meta->syncTag >> kGroupCountShift & kGroupCountMask) : 0);
    // After the frame's own sections: a slave's slot copies what the
    // master's colour section holds.
    SlaveGroup(channel, b, meta);
}

// The group's size is the sync word's count of cameras (two or more make
// a group); the slot is the slave's arrival order. A slave frame of
// another group frame than the held one (the master's came late or was
// dropped) fills nothing: its summary would be another moment's.
void CAlgoControlRidez::SlaveGroup(uint64_t channel, CBuffer* host, const sMetaData* meta) {
    constexpr uint32_t kCountShift = 24, kCountMask = 0xF, kMembers = 0xE, kTagMask = 0xFFFFFF, kHalf = 0x800000;
    if (!meta || !host || channel >= kMaxChannels) return;
    const uint32_t size = meta->syncTag >> kCountShift & kCountMask;
    const uint32_t bit = 1u << channel, tag = meta->syncTag & kTagMask;
    if (meta->aeMaster) {
        // Without a section for the summaries there is nothing to hold the
        // buffer for, and a held buffer is one fewer for the capture.
        constexpr uint32_t kSlaves = 0x9C;
        uint32_t at = 0;
        const uint8_t* header = static_cast<const uint8_t*>(host->BlockAddress(0));
        if (header && host->BlockSize(0) >= kSlaves + sizeof at) memcpy(&at, header + kSlaves, sizeof at);
        mSlotsOf[channel] = at && at < host->BlockSize(0);
        // A master's next frame ends the wait for its last one's slaves.
        if (mGroup.held && mGroup.master == channel) SlaveGroupRelease();
    }
    // A frame of the channel outside a group: a slave's wait is over.
    if (!(size & kMembers)) {
        EarlySlaveRelease(channel);
        return;
    }
    const auto fill = [&](CBuffer* slave, uint64_t ch) {
        FillSlaveMetaData(static_cast<uint8_t*>(mGroup.held->BlockAddress(0)), mGroup.held->BlockSize(0),
                          static_cast<uint8_t*>(slave->BlockAddress(0)), slave->BlockSize(0), ch, mGroup.count - 1);
        mGroup.seen |= 1u << ch;
        ++mGroup.count;
    };
    if (meta->aeMaster) {
        SlaveGroupRelease();
        mMasterTag = {tag, true};
        const bool room = mSlotsOf[channel];
        if (room) mGroup = {host, channel, tag, bit, 1, size};
        // The slaves whose frame of this tag came first fill now; those of
        // an older one are another moment's, a newer one waits on.
        for (uint64_t ch = 0; ch < kMaxChannels; ++ch) {
            sEarlySlave& e = mEarly[ch];
            if (!e.host || ch == channel) continue;
            const uint32_t ahead = (e.tag - tag) & kTagMask;
            if (ahead && ahead < kHalf) continue;
            if (room && !ahead && mGroup.count < mGroup.size && e.host->BlockCount()) fill(e.host, ch);
            EarlySlaveRelease(ch);
        }
        if (!room || mGroup.count >= mGroup.size) mGroup = {};
        else host->Retain(false, false);
        return;
    }
    sSlaveGroup& g = mGroup;
    if (g.held && g.tag == tag) {
        if ((g.seen & bit) || !g.held->BlockCount()) return;
        fill(host, channel);
        if (g.count >= g.size) SlaveGroupRelease();
        return;
    }
    // The master's frame of this tag is still to come (or was dropped): the
    // slave's buffer waits for it, one a channel, while a master's frames
    // have room for its summary (a held buffer reaches the host later).
    EarlySlaveRelease(channel);
    // A master's frame of this tag or a later one came already: none to wait for.
    if (mMasterTag.seen && ((mMasterTag.tag - tag) & kTagMask) < kHalf) return;
    bool slots = false;
    for (bool s : mSlotsOf) slots = slots || s;
    if (!slots) return;
    host->Retain(false, false);
    mEarly[channel] = {host, tag};
}

void CAlgoControlRidez::SlaveGroupRelease() {
    if (mGroup.held) mGroup.held->Release(false, false);
    mGroup = {};
}

void CAlgoControlRidez::EarlySlaveRelease(uint64_t channel) {
    if (channel >= kMaxChannels || !mEarly[channel].host) return;
    mEarly[channel].host->Release(false, false);
    mEarly[channel] = {};
}

// The frame's facts as the capture's record gives them: it carries no mode
// word (a preview frame is taken as a six-row frame). The stabilised
// output window is the input less the default 5 % margins.
void CAlgoControlRidez::VisFrame(uint64_t channel, const sEntry& entry, const sMetaData* meta) {
    constexpr uint32_t kHostBuffer = 2, kPreviewMode = 0x7200;
    CVisCtrlDrv* vis = VisCtrl(channel);
    if (!vis || !meta) return;
    if (const sProperties* p = Properties(channel)) vis->PropertySet(p->visionFlags);
    CBuffer* b = entry.count > kHostBuffer ? entry.ref.buffers[kHostBuffer] : nullptr;
    uint8_t* host = b && b->BlockCount() ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr;
    const size_t hostBytes = host ? b->BlockSize(0) : 0;
    const uint32_t hz = IspTimestampFrequency();
    sVisFrameFacts f{};
    f.timeStamp = meta->timeStamp;
    // The sensor's readout, or without one the frame's interval.
    const uint64_t span = meta->exposureEnd > meta->exposureStart ? meta->exposureEnd - meta->exposureStart : 0;
    f.readoutUs = meta->readoutUs ? meta->readoutUs : hz ? static_cast<uint32_t>(span * 1000000ull / hz) : 0;
    if (f.readoutUs > 1000000) f.readoutUs = 0;
    f.outputRows = meta->height;
    f.modeWord = kPreviewMode;
    f.exposureUs = meta->exposureUs;
    f.lensPosition = static_cast<uint16_t>(meta->lensPosition < 0 ? 0 : meta->lensPosition);
    f.sensorRows = meta->height;
    const uint16_t w = meta->width, h = meta->height;
    CVisCtrlDrv::sVisProcessFrameInfo info = {
        w, h, static_cast<uint16_t>(w * 10 / 11 / 16 * 16), static_cast<uint16_t>(h * 10 / 11 / 8 * 8), 0, 0};
    info.destWidth = info.outWidth, info.destHeight = info.outHeight;
    uint32_t result = 0;
    vis->Process(host, hostBytes, f, mBlocks ? mBlocks[channel].drv.besProc : nullptr, &info, &result, nullptr, nullptr,
                 nullptr);
}

lsc::CLensShading* CAlgoControlRidez::LensShadingObject(uint64_t channel) const {
    return mBlocks && channel < Channels() ? mBlocks[channel].drv.lensShading : nullptr;
}

void CAlgoControlRidez::ProcessingPipeInit(uint64_t channel) {
    if (!mBlocks || channel >= Channels()) return;
    ridez::sBlockState& b = mBlocks[channel];
    for (uint32_t u = 0; u < 2; ++u) {
        if (const CISPFEStatsDrvRidez* s = b.drv.feStats[u]) {
            s->csc2CoefficientsGet(b.unit[u].csc2);
            s->CCMCoefficientsGet(b.unit[u].ccm);
            s->AFbayerYCSCCoeffGet(b.unit[u].afBayerY);
            s->AFHorzFiltCoefGet(b.unit[u].afHorz);
            memcpy(b.stat[u].statsCcm, b.unit[u].ccm, sizeof b.unit[u].ccm);
        }
    }
}

void CAlgoControlRidez::ChannelInit(uint64_t channel) {
    if (!mGen || channel >= Channels()) return;
    if (CIspHWRegConfigRidez* config = mGen[channel].regConfig) ridez::WriteDefaultTables(*config);
    ridez::sChannel& ch = mRidez[channel];
    if (CVisCtrlDrv* vis = VisCtrl(channel)) vis->ChannelStart();
    if (CISPBESProcDrvRidez* bes = mBlocks[channel].drv.besProc) {
        bes->EnableScaler(true, 0), bes->EnableScalerOutput(true, 0);
        bes->EnableScaler(true, 1), bes->EnableScalerOutput(true, 1);
    }
    if (CISPRawProcDrvRidez* raw = mBlocks[channel].drv.rawProc) raw->HRBlockInit();
    ComputeRNFRadialGain(channel);
    // What the first frame's flow set-up needs that no frame decides, made
    // now: after that frame it would fill the sensor's blanking, and the
    // next frame's arm would come too late. The first frame takes this
    // control's manager and then the video flow's.
    if (CIspEngineClientRidez* client = Client(channel)) client->PrepareManagers(1 + jobflow::kSlots);
    scalertaps::BuildBanks();
    // Slot 16 of the pipeline decimation: every other frame while the PDE
    // output runs.
    if (CPipelineDecimationService* dec = CPipelineDecimationService::instance) {
        int row = -1, table = 0;
        dec->AddOrModifyOneConfig(16, static_cast<uint32_t>(channel), 1, ch.pdeOutputEnabled ? 2 : 1, row, table);
    }
    ridez::ChannelDefaults(channel, ch);
    CTuningParamService* tuning = CTuningParamService::instance;
    CSensorTuningParam* sensor = tuning ? tuning->ChannelParam(static_cast<uint32_t>(channel)) : nullptr;
    // The sensor's tuning says whether its lens is corrected as an
    // ultra-wide one (both configurations, half strength).
    ch.ultraWideGdc = sensor && sensor->EnableUltraWideGDC();
    StaticDistortionInit(channel);
    if (sensor) ch.carCalAvailable = static_cast<uint8_t>(sensor->GetCARCalibData(nullptr, nullptr, nullptr, nullptr));
    if (CProcWindowService* win = CProcWindowService::instance)
        win->GdcCfgSet(static_cast<uint32_t>(channel), &ch.gdcConfig[0], 0, false, ch.tileGdcPreview, ch.tileGdcStill,
                       ch.gdcStrengthPreview, ch.gdcStrengthStill);
}

// The host's radial gains (1.0 until it sets them) take effect when the
// channel is set up.
void CAlgoControlRidez::ComputeRNFRadialGain(uint64_t channel) {
    CISPRawProcDrvRidez* raw = mBlocks && channel < Channels() ? mBlocks[channel].drv.rawProc : nullptr;
    const sBayerSettings* bayer = Bayer(channel);
    if (raw && bayer) raw->RNFRadialGainsInit(bayer->radialGains);
}

CIspEngineClientRidez* CAlgoControlRidez::Client(uint64_t channel) const {
    return static_cast<CIspEngineClientRidez*>(EngineClient(channel));
}

void CAlgoControlRidez::EnableComponent(uint64_t channel, uint32_t id, bool enable) {
    if (!mRidez || channel >= Channels()) return;
    ridez::EnableComponent(mRidez[channel].components, id, enable);
    ridez::ApplyComponent(mBlocks[channel].drv, mRidez[channel].components, id, enable);
}

void CAlgoControlRidez::SetComponentRegion(uint64_t channel, uint32_t id, const uint32_t* rect) {
    if (!mRidez || channel >= Channels() || !rect) return;
    ridez::SetComponentRegion(mRidez[channel].components, id, {rect[0], rect[1], rect[2], rect[3]});
    ridez::ApplyComponentRegion(mBlocks[channel].drv, mRidez[channel].components, id);
}

// Answers the stored corners; an id without a region leaves the rectangle.
void CAlgoControlRidez::GetComponentRegion(uint64_t channel, uint32_t id, uint32_t* rect) {
    ridez::sCorners k{};
    if (!mRidez || channel >= Channels() || !rect || !ridez::GetComponentRegion(mRidez[channel].components, id, k))
        return;
    rect[0] = k.x0, rect[1] = k.y0, rect[2] = k.x1, rect[3] = k.y1;
}

void CAlgoControlRidez::GetResource(uint64_t channel) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    CIspEngineClientRidez* client = Client(channel);
    if (!d) return;
    d->resource = nullptr;
    d->requestIndex = -1;
    if (!client) return;
    CIspHWRegConfigRidez* config = nullptr;
    const uint32_t slot = client->AllocateReqIndex(&config);
    if (slot == kNone) return;
    d->resource = config ? static_cast<void*>(config) : &gNoConfig;
    d->requestIndex = d->requestCopy = static_cast<int32_t>(slot);
    if (mRidez && channel < Channels()) mRidez[channel].previewRequest = mRidez[channel].stillRequest = {slot, config};
}

void CAlgoControlRidez::ChannelProcess(uint64_t channel, sEntry* entry) { Pass(channel, entry, false); }

// A multi-pass frame without steps runs each pass as a single pass.
void CAlgoControlRidez::ChannelMultiStepProcess(uint64_t channel, sEntry* entry) {
    const algoctl::sAlgoControlChDescr* d = Desc(channel);
    Pass(channel, entry, d && d->msActive);
}

void CAlgoControlRidez::Pass(uint64_t channel, sEntry* entry, bool step) {
    algoctl::sAlgoControlChDescr* d = Desc(channel);
    CIspEngineClientRidez* client = Client(channel);
    if (!d || !client || !entry || d->requestIndex < 0 || channel >= kMaxChannels) return;
    if (mDmaClient[channel] != client) {
        DmaReturn(channel);
        mDmaIndex[channel] = client->AllocateLogicalDMAManager(&mDma[channel]);
        mDmaClient[channel] = client;
    }
    CBuffer* raw = entry->count ? entry->ref.buffers[0] : nullptr;
    CISPLogicalDMARidez* dma = mDma[channel] ? mDma[channel]->GetDma(kRawDma, false) : nullptr;
    if (!dma || !raw || !raw->BlockCount()) {
        CLogger::Print("ALGO ERR: ch %llu: frame without a raw buffer or DMA\n",
                       static_cast<unsigned long long>(channel));
        return;
    }
    if (step) RunStepSetups(channel, *entry);
    else RunSetups(channel, *entry);
    CopyToRequest(channel);
    if (VideoFlow(channel)) return;  // the flow runs the request when its frame arrives
    dma->address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(raw->BlockAddress(0)));
    dma->SetEnable(true);
    const auto slot = static_cast<uint32_t>(d->requestIndex);
    if (client->SourceGo(kSource, slot, mDmaIndex[channel], slot + 1ul, 0, 1, false) == 0) ++mSubmitted[channel];
}

void CAlgoControlRidez::ReturnIspClientReq(uint64_t channel, int32_t request) {
    if (CIspEngineClientRidez* client = Client(channel); client && request >= 0)
        client->ReturnReqIndex(static_cast<uint32_t>(request));
}

void CAlgoControlRidez::ChannelStopped(unsigned long channel) {
    CAlgoControl::ChannelStopped(channel);
    DmaReturn(channel);
    HeldRelease(channel);
    if (mGroup.held && mGroup.master == channel) SlaveGroupRelease();
    EarlySlaveRelease(channel);
    // The mesh buffer goes back with the stream; the next frame makes one.
    if (ridez::sBlockState* b = Blocks(channel)) ridez::PdeMeshRelease(b->pdeMesh);
    if (channel >= kMaxChannels) return;
    FlowEnd(VideoFlow(channel), channel, mFlowStarted[channel]);
    FlowEnd(StillFlow(channel), channel, mStillFlowStarted[channel]);
}

// The next start sets the flow up again for its stream.
void CAlgoControlRidez::FlowEnd(CFlowBase* flow, uint64_t channel, bool& started) {
    if (!started) return;
    started = false;
    if (flow) flow->StopFlow(channel), flow->ExitFlow(channel, false);
}

void CAlgoControlRidez::DmaReturn(uint64_t channel) {
    if (channel >= kMaxChannels) return;
    if (mDmaClient[channel] && mDmaIndex[channel] != kNone)
        mDmaClient[channel]->ReturnLogicalDMAManager(mDmaIndex[channel]);
    mDmaIndex[channel] = kNone;
    mDma[channel] = nullptr;
    mDmaClient[channel] = nullptr;
}
