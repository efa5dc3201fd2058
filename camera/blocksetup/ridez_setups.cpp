// CAlgoControlRidez's per-frame step: the frame's groups, its set-ups in
// order, and the copy of what they wrote into the pass's request.
#include "camera/algo/algo_ridez.h"

#include <string.h>

#include "camera/algo/algo_stat_windows.h"
#include "camera/algo/ridez_stat_decimation.h"
#include "camera/blocksetup/be_drivers.h"
#include "camera/blocksetup/main_dest.h"
#include "camera/blocksetup/stats_output.h"
#include "camera/capture/frame_meta.h"
#include "camera/device/image_sensor.h"
#include "camera/device/tuning_params.h"
#include "camera/engine/reg_config.h"
#include "camera/flow/services/tuning_service.h"
#include "camera/lsc/lsc_filter.h"
#include "camera/stats/stats_header.h"
#include "framework/buffers/buffer.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"

namespace {

constexpr uint32_t kNv12Format = 4;  // two planes, 4:2:0
constexpr uint32_t kLscEntry = 4;    // the capture's lens-shading result
constexpr uint32_t kLscTableTag = 0x4C534354;  // "LSCT"

const sMetaData* MetaOf(const CMsgQueue::sEntry& e) {
    if (e.count < 2 || !e.ref.buffers[1] || !e.ref.buffers[1]->BlockCount()) return nullptr;
    const CBuffer* b = e.ref.buffers[1];
    return b->BlockSize(0) >= sizeof(sMetaData) ? static_cast<const sMetaData*>(b->BlockAddress(0)) : nullptr;
}

}  // namespace

class CAlgoControlRidez::cSetups : public ridez::ISetupSink {
public:
    cSetups(CAlgoControlRidez& a, uint64_t ch, const CMsgQueue::sEntry& e, const sMetaData* m, bool still)
        : mA(a), mCh(ch), mEntry(e), mMeta(m), mStill(still), mB(a.mBlocks[ch]) {}

    void Run(ridez::eSetup s) override {
        ++mB.setupsRun;
        switch (s) {
            case ridez::eSetup::FEStat: FeStat(); break;
            case ridez::eSetup::ImageSize: ImageSize(); break;
            case ridez::eSetup::RsclCropMerge: RsclCropMerge(); break;
            case ridez::eSetup::BLC:
                ridez::FPNRSetup(mB.drv.rawScale, mA.mRidez[mCh].components.dualRawScaler);
                Blc();
                break;
            case ridez::eSetup::FHS:
                if (mB.drv.rawProc) ridez::FHSSetup(*mB.drv.rawProc, false, mMeta->width);
                break;
            case ridez::eSetup::RNF: Rnf(); break;
            case ridez::eSetup::HRD: Hrd(); break;
            case ridez::eSetup::LSC: Lsc(); break;
            case ridez::eSetup::WBG: Wbg(); break;
            case ridez::eSetup::BES: Bes(); break;
            case ridez::eSetup::LTM: Ltm(); break;
            case ridez::eSetup::CCM: Ccm(); break;
            case ridez::eSetup::LCE: Lce(); break;
            case ridez::eSetup::YSH: Ysh(); break;
            case ridez::eSetup::ToneCurve: mA.ToneCurveSetup(mCh, mEntry); break;
            case ridez::eSetup::MainDest: MainDest(); break;
            case ridez::eSetup::HostMeta: mA.HostMetaSetup(mCh, mEntry, mMeta, mStill); break;
            default: break;  // the block keeps its defaults
        }
    }

private:
    // Statistics are due on every processed frame. Each active unit in
    // turn: its decimation and window, its floating and face windows, the
    // frame size, its registers; its header taken from them and laid out
    // anew, its floating windows kept in the frame. The AF part of both
    // units' headers after both.
    void FeStat() {
        mB.feStatSetDone = true;
        for (uint32_t u = 0; u < 2; ++u) {
            ridez::sStatUnit& s = mB.stat[u];
            s.enabled = mA.StatUnitEnabled(mCh, u);
            s.active = s.enabled && mB.drv.feStats[u] && mB.drv.statsHeader[u];
            if (s.active) FeStatUnit(u, s);
        }
        for (uint32_t u = 0; u < 2; ++u) {
            if (mB.drv.feStats[u]) mB.drv.feStats[u]->StatsAFHdrUpdate(mB.drv.statsHeader[u]);
            UpdateMiscStatDMASize(u);
        }
    }

    void FeStatUnit(uint32_t u, ridez::sStatUnit& s) {
        sAlgoControlStatUnit* a = mA.StatUnitState(mCh, u);
        CISPFEStatsDrvRidez& drv = *mB.drv.feStats[u];
        ridez::sStatUnitFrame f = UnitFrame();
        if (a) {
            statwin::sUnit t = Target(*a, u);
            statdec::StatDecimationProcess(t, DecimationFrame(f));
            // No frame carries a host floating rectangle or bracket windows
            // yet, and no face tracking places the face windows: the unit's
            // own floating rectangle, and AWB windows 2 and 3 as without a face.
            statwin::ConfigAF4Floating(t, a->floating);
            statwin::ConfigAWBWindow4FD(t);
            a->afTileGrid = t.h->u16(stathdr::kDenseAFTiles) && t.h->u16(stathdr::kDenseAFTiles + 2);
            a->statFrameWidth = f.width, a->statFrameHeight = f.height;
            f.srcShiftX = a->decimOn ? a->shiftX : 0, f.srcShiftY = a->decimOn ? a->shiftY : 0;
            BlackOffsets(*a, s);
        }
        ridez::FEStatUnitSetup(drv, s, f);
        drv.StatsHdrGet(mB.drv.statsHeader[u]);
        s.statsBufferSize = ridez::StatHdrBufferFill(mB.drv.statsHeader[u], mCh);
        if (!a) return;
        statwin::sUnit t = Target(*a, u);
        statdec::ValidateFloatingWindow(t);
    }

    statwin::sUnit Target(sAlgoControlStatUnit& a, uint32_t u) const {
        return {mCh, a, mB.drv.feStats[u], reinterpret_cast<_FE_3A_Stats_Ridez*>(mB.drv.statsHeader[u])};
    }

    // The tuning's decimation for the frame's configuration and rate; the
    // window the statistics see is the frame's crop origin in the readout
    // and its statistics frame size. No channel binning mode reaches the
    // set-up: the frame is taken unbinned.
    statdec::sDecimationFrame DecimationFrame(const ridez::sStatUnitFrame& f) const {
        statdec::sDecimationFrame d{};
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh))) {
                sensor->StatDecimationGet(static_cast<uint16_t>(mMeta->configIndex),
                                          static_cast<uint16_t>(mMeta->frameRateQ8 >> 8), &d.dx, &d.dy, true);
                d.tuned = true;
            }
        d.originX = int32_t{mMeta->readoutOrigin[0]} + mMeta->crop[0];
        d.originY = int32_t{mMeta->readoutOrigin[1]} + mMeta->crop[1];
        d.width = f.width, d.height = f.height;
        return d;
    }

    // The statistics path's black offsets are the levels algorithm
    // control's black-level command keeps for the unit (at 16 bits).
    static void BlackOffsets(const sAlgoControlStatUnit& a, ridez::sStatUnit& s) {
        for (uint32_t c = 0; c < 4; ++c) {
            s.blackOffsetIn[c] = static_cast<int32_t>(a.blcBlack[c]);
            s.blackOffsetOut[c] = static_cast<int32_t>(a.blcBlack2[c]);
        }
    }

    // The AF windows may have changed the misc area: its size again from
    // the header's enables, and the unit's DMA entries from its sections.
    void UpdateMiscStatDMASize(uint32_t u) {
        uint8_t* h = mB.stat[u].active ? mB.drv.statsHeader[u] : nullptr;
        if (h) StatsMiscSizeUpdate(*reinterpret_cast<_FE_3A_Stats_Ridez*>(h));
        ridez::StatsDmaEnables(h, mB.statsDmaEnable[u]);
    }

    // The frame record carries its size, first pixel, black level and
    // white balance; the exposure gain factors, the statistics gains and
    // the colour matrix do not reach it yet (1.0), and the capture's raw
    // output has 14 bits.
    ridez::sStatUnitFrame UnitFrame() const {
        ridez::sStatUnitFrame f{};
        f.requestWidth = mMeta->width, f.requestHeight = mMeta->height;
        f.firstPixel = mMeta->firstPixel & 3;
        const bool crop = mStill && mMeta->crop[2] && mMeta->crop[3];
        f.width = crop ? mMeta->crop[2] : mMeta->width;
        f.height = crop ? mMeta->crop[3] : mMeta->height;
        for (int16_t& b : f.black) b = mMeta->blackLevel;
        f.gain3 = f.gain4 = 256;
        auto wb = [](uint16_t g) { return g ? g : static_cast<uint16_t>(ridez::kUnityQ12); };
        f.wbR = wb(mMeta->awbGains[0]), f.wbGr = wb(mMeta->awbGains[1]), f.wbB = wb(mMeta->awbGains[3]);
        f.statsR = f.statsB = 16384, f.statsGainWord = 8192, f.statsGreen = 256;
        f.ccm[0] = f.ccm[4] = f.ccm[8] = 4096;
        f.rawBits = 14;
        return f;
    }

    // Of algorithm control's own image sizes, the back-end scaler's source:
    // both scalers take the colour size, here the frame's own (no raw
    // scaling, FSCL output size or high-resolution capture yet).
    void ImageSize() {
        if (!mB.drv.besProc) return;
        for (uint32_t s = 0; s < 2; ++s) mB.drv.besProc->SetSrcSize(mMeta->width, mMeta->height, s);
    }

    // The lens-shading filter's result that came with the frame (the
    // capture's entry 4): its adjusted configuration and second table, the
    // one its strength and adaptation made, copied into the channel's
    // host-shared table the block fetches (the filter's pool is the
    // firmware's own memory, which no DMA reaches). The host's switch for the block
    // is its calibration (a result exists only once it came): the Bayer
    // processor that would carry the component switch here is a stand-in.
    void Lsc() {
        if (!mB.drv.lsc) return;
        CBuffer* buffer = mEntry.count > kLscEntry ? mEntry.ref.buffers[kLscEntry] : nullptr;
        const lscf::sLensShadingMeta* r =
            buffer && buffer->BlockCount() && buffer->BlockSize(0) >= sizeof(lscf::sLensShadingMeta)
                ? static_cast<const lscf::sLensShadingMeta*>(buffer->BlockAddress(0))
                : nullptr;
        const lsc::uLensShadingConfiguration& g = r ? r->adjustedConfig : lsc::uLensShadingConfiguration{};
        const uint64_t rowBytes = 2ull * g.strideBytes, bytes = rowBytes * g.countY;
        if (r && !mB.drv.lscTable && CSharedMemory::instance)
            mB.drv.lscTable = static_cast<uint16_t*>(
                CSharedMemory::instance->Malloc(lscf::kTableBytes, kLscTableTag, nullptr, nullptr, 0, "LSCSetup", __LINE__));
        if (!r || !mMeta || !mB.drv.lscTable || !g.countX || !g.countY || bytes > lscf::kTableBytes || rowBytes > 0xFFFF) {
            mB.lsc = ridez::LSCSetup(*mB.drv.lsc, nullptr, nullptr, false, 0, 0);
            return;
        }
        memcpy(mB.drv.lscTable, r->table[1], bytes);
        ZIV_cache_clean(mB.drv.lscTable, bytes);
        ridez::sLensShadingOutput o{};
        o.firstPixel = mMeta->firstPixel & 3;
        o.stepXm1 = g.pitchX1, o.stepYm1 = g.pitchY1;
        o.offsetX = g.startX, o.offsetY = static_cast<uint16_t>(g.startY);
        o.table = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mB.drv.lscTable));
        o.tableSize = static_cast<uint32_t>(bytes);
        o.strength = static_cast<uint16_t>(r->state.strength > 0xFFFF ? 0xFFFF : r->state.strength);
        o.countX = g.countX, o.countY = g.countY, o.rowBytes = static_cast<uint32_t>(rowBytes);
        mB.lsc = ridez::LSCSetup(*mB.drv.lsc, &o, buffer, true, uint32_t{mMeta->crop[0]} + mMeta->readoutOrigin[0],
                                 uint32_t{mMeta->crop[1]} + mMeta->readoutOrigin[1]);
    }

    // The frame as the raw scalers take it: each scaler the frame's own
    // size (no raw scaling yet); with both, the second scaler's part merges
    // at the frame's middle. The FHS stage is not in use.
    void RsclCropMerge() {
        if (!mB.drv.rawProc) return;
        ridez::sRsclFrame f{};
        f.rawWidth = mMeta->width, f.rawHeight = mMeta->height;
        f.scalerWidth = mMeta->width, f.scalerHeight = mMeta->height;
        f.dual = mA.mRidez[mCh].components.dualRawScaler;
        f.mergeColumn = mMeta->width / 2;
        mB.scalerRects = ridez::RsclCropMergeSetup(*mB.drv.rawProc, f);
    }

    // The raw noise filter: with the channel's filter on, its switches
    // (none set by a host command yet), the radius scale and the frame's
    // noise processing at the tuning's strength; bypassed unless the tuning
    // allows it; then its tables, at the neutral strengths (128) while no
    // tuning overrides them. No frame names its sensor's noise model yet:
    // the frame is sensor 0's.
    void Rnf() {
        if (!mB.drv.rawProc) return;
        CISPRawProcDrvRidez& raw = *mB.drv.rawProc;
        const bool enabled = mA.mRidez[mCh].components.rnfEnabled != 0;
        if (enabled) {
            raw.RNFConfig(false, false, false, false);
            raw.RNFRadiusScaleSet(0);
            CISPRawProcDrvRidez::sRNFFrame f{};
            f.strength = mB.rnfTuned;
            f.gain1 = static_cast<uint16_t>((uint32_t{mMeta->analogGain} * mMeta->digitalGain) >> 8);
            f.gain2 = mMeta->analogGain;
            f.gainScale = 256;
            f.wbGains[0] = mMeta->awbGains[0], f.wbGains[1] = mMeta->awbGains[1], f.wbGains[2] = mMeta->awbGains[3];
            raw.RNFProcess(f);
        }
        raw.RNFBypass(!(enabled && mB.rnfTuned));
        constexpr uint8_t kNeutral = 128;
        raw.RNFApply(false, kNeutral, kNeutral, kNeutral);
    }

    // HRD from the tuning's setting and the gains the white-balance stage
    // holds (no frame carries a highlight-recovery or sensor-mode flag
    // yet: no tap or kernel load), on as the host's switch says; its
    // noise table at the channel's strength (none set: 0).
    void Hrd() {
        if (!mB.drv.rawProc || !mB.drv.wbg) return;
        CISPRawProcDrvRidez& raw = *mB.drv.rawProc;
        uint16_t gains[4];
        mB.drv.wbg->GainGet(gains);
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh)))
                if (const sTuningBlock* b = sensor->HRDSetting(true)) {
                    raw.HRDConfig(reinterpret_cast<const uint8_t*>(b->words), mMeta->firstPixel & 3, false, false, false,
                                  gains);
                    mB.hrdConfigured = true;
                }
        raw.HRDBypass(!mA.mRidez[mCh].components.hrdEnabled);
        CISPRawProcDrvRidez::sHRDFrame f{};
        f.gain1 = mMeta->analogGain, f.gain2 = mMeta->digitalGain;
        raw.HRDProcess(f, mB.hrdStrength);
    }

    // The frame's black levels are its averaged optical black at the
    // capture's 11-bit scale, taken to the stage's 16 bits; 0 while the
    // sensor clamps. A clamped sensor still sends its pedestal: then the
    // channel's black-level state carries it, the level the channel's
    // black-level command keeps (statistics unit 0's, at 16 bits), and a
    // measured black (which holds the pedestal) takes none. The state is
    // on unless the host turned the block off.
    void Blc() {
        if (!mB.drv.blc[0]) return;
        constexpr int32_t kTo16Bits = 32;  // 11 to 16 bits
        ridez::sBlcFrame f{};
        f.rawBits = UnitFrame().rawBits;
        // A reading past the 16-bit range is held there before it is scaled.
        constexpr int32_t kLimit = 0xFFFF / kTo16Bits + 1;
        for (uint32_t c = 0; c < 4; ++c) {
            const int32_t b = mMeta->blackLevels[0][c];
            f.black[c] = (b > kLimit ? kLimit : b < -kLimit ? -kLimit : b) * kTo16Bits;
        }
        ridez::sBlcState state{};
        if (const sAlgoControlStatUnit* a = mA.StatUnitState(mCh, 0))
            for (uint32_t c = 0; c < 4; ++c)
                if (!f.black[c]) state.black[c] = static_cast<uint16_t>(a->blcBlack[c] > 0xFFFF ? 0xFFFF : a->blcBlack[c]);
        const ridez::sComponentState& k = mA.mRidez[mCh].components;
        constexpr uint32_t kBlcComponent = 4, kOff = 1;
        state.enable = k.applied[kBlcComponent][0] != kOff;
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh))) {
                const sMetaDataGains g{mMeta->analogGain, mMeta->gainFactor};
                f.adjust = static_cast<int16_t>(sensor->BLCOffsetAdjustmentGet(&g));
            }
        mB.blcAdjust = ridez::BLCSetup(mB.drv.blc, mB.drv.rawScale, k.dualRawScaler, state, f, mB.slinGainTable).adjust;
    }

    void Wbg() {
        if (!mB.drv.wbg || !mMeta) return;
        uint16_t gains[4];
        // The host's manual white balance: type 0 for normal frames, type 5
        // for flash ones, each with its gain set.
        if (const CAlgoControl::sGeneral* g = mA.General(mCh)) {
            mB.wb.mode[0] = g->manualMode[0], mB.wb.mode[1] = g->manualMode[5];
            memcpy(mB.wb.manual, g->manualWb, sizeof mB.wb.manual);
        }
        ridez::WbgChoose(mB.wb, false, mMeta->awbGains, gains);
        ridez::WBGSetup(*mB.drv.wbg, false, gains, mB.wbLsGain);
    }

    void Ltm() {
        if (!mB.drv.clrProc) return;
        const ridez::sComponentState& k = mA.mRidez[mCh].components;
        const uint16_t none[6] = {};
        mB.ltm = ridez::LTMSetupWithoutResult(*mB.drv.clrProc, none, k.hithLocalHistEnable, k.hithGlobalHistEnable,
                                              false);
    }

    // The host's manual matrix (colour-matrix control mode 2) is the only
    // one a frame can take yet (frames carry no matrix of their own): with
    // it the stage runs unclipped and without offsets, else it stays
    // bypassed.
    void Ccm() {
        if (!mB.drv.clrProc) return;
        CISPCLRProcDrvRidez& clr = *mB.drv.clrProc;
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        if (!g || g->manualMode[1] != 2) {
            clr.CCMBypass(true);
            return;
        }
        static constexpr int32_t kNone[3] = {};
        static constexpr uint32_t kTop[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        clr.CCMCoefficientsSet(g->manualCcm);
        clr.CCMOffsetSet(kNone, kNone);
        clr.CCMClipSet(kNone, kTop);
        clr.CCMBypass(false);
    }

    // No sharpening or contrast tuning reaches the frame yet: unit scale,
    // level and strength, at the frame's gain factor (8.8).
    uint32_t FrameGain() const { return mMeta && mMeta->gainFactor ? mMeta->gainFactor : 256; }
    void Ysh() {
        if (mB.drv.clrProc) mB.drv.clrProc->YSHProcess(0, 128, FrameGain(), 256, 0.0f, false, false, false, false);
    }
    void Lce() {
        if (mB.drv.clrProc) mB.drv.clrProc->LCEProcess(128, FrameGain());
    }

    // Single-pass frames; the multi-pass and multi-step rules come with
    // their passes' set-ups.
    void MainDest() {
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        if (!d || d->mpActive || d->msActive) return;
        ridez::sDestFrame f{};
        f.still = mStill;
        f.hasStillFlow = mA.StillFlow(mCh) != nullptr;
        f.dualRawScaler = mA.mRidez[mCh].components.dualRawScaler;
        if (const CAlgoControl::sGeneral* g = mA.General(mCh)) f.cameraMode = g->camMode;
        uint32_t& word = f.still && f.hasStillFlow ? mB.stillOutputFlags : mB.outputFlags;
        word = ridez::SinglePassDestinations(f, word);
    }

    void Bes() {
        if (!mB.drv.besProc) return;
        // The frame's output is the picture its flow writes (a preview the
        // size the stream was set up with, a still its own), scaled from the
        // frame's crop (the whole frame unless a zoom cut it), in 4:2:0 two
        // planes.
        ridez::sBesOutput& o = mB.bes.out[mStill ? 2 : 0];
        mB.bes.inputWidth = mMeta->width, mB.bes.inputHeight = mMeta->height;
        o.enable = 1;
        // A preview frame's crop is the one its zoom placed.
        const uint16_t none[4] = {};
        ridez::InputCrop(mMeta->width, mMeta->height, mStill ? none : mMeta->backEndCrop[0], mMeta->backEndFrame,
                         o.crop);
        const bool streamSized = !mStill && mB.previewSize[0] && mB.previewSize[1];
        o.width = streamSized ? mB.previewSize[0] : mMeta->width;
        o.height = streamSized ? mB.previewSize[1] : mMeta->height;
        o.format = kNv12Format;
        ridez::sBesFrame f{};
        f.channel = mCh, f.still = mStill;
        f.replayFromMemory = false;
        mB.besResult = ridez::BESSetup(*mB.drv.besProc, mB.drv.clrProc, mB.bes, f, mA.mGen[mCh].regConfig);
    }

    CAlgoControlRidez& mA;
    uint64_t mCh;
    const CMsgQueue::sEntry& mEntry;
    const sMetaData* mMeta;
    bool mStill;
    ridez::sBlockState& mB;
};

void CAlgoControlRidez::RunSetups(uint64_t channel, sEntry& entry) {
    const algoctl::sAlgoControlChDescr* d = Desc(channel);
    if (!mBlocks || !mGen || !d || channel >= Channels()) return;
    ridez::sBlockState& b = mBlocks[channel];
    const sMetaData* meta = MetaOf(entry);
    ridez::sStepFrame f{};
    f.still = entry.ref.extra[kFrameKindAt] == kFrameStill;
    f.multiPass = d->mpActive;
    f.passMode = d->mpMode;
    f.passIndex = d->passIndex;
    f.projectorSelect = -1;
    f.stillCaptureMode = 255;
    f.temporal = entry.ref.extra[kFrameFlagsAt] >> 3 & 1;
    b.setupsRun = 0;
    b.feStatSetDone = false;
    for (ridez::sStatUnit& u : b.stat) u.active = false;  // until this pass's statistics set-up
    b.still = f.still;
    b.stepMode = b.stepIndex = 0;
    b.groups = ridez::DecideGroups(f);
    if (!meta) return;  // nothing to set up from
    cSetups sink(*this, channel, entry, meta, f.still);
    ridez::RunChannelProcess(f, b.groups, ridez::PassCompletesFrame(f.multiPass, f.passMode, f.passIndex,
                                                                    algoctl::kPassCount),
                             sink);
}

void CAlgoControlRidez::RunStepSetups(uint64_t channel, sEntry& entry) {
    const algoctl::sAlgoControlChDescr* d = Desc(channel);
    if (!mBlocks || !mGen || !d || channel >= Channels()) return;
    ridez::sBlockState& b = mBlocks[channel];
    const sMetaData* meta = MetaOf(entry);
    b.still = entry.ref.extra[kFrameKindAt] == kFrameStill;
    b.stepMode = d->msMode, b.stepIndex = d->stepIndex;
    const ridez::sStepPlan plan = ridez::MultiStepPlan(b.stepMode, b.stepIndex);
    b.setupsRun = 0;
    b.feStatSetDone = plan.feStat;
    for (ridez::sStatUnit& u : b.stat) u.active = false;
    b.groups = {};
    b.groups.vision = plan.vision;
    // The right strip runs on one raw scaler until the host asks for both again.
    if (plan.lastStripStep && mRidez) mRidez[channel].components.dualRawScaler = false;
    if (!meta) return;
    const bool completes = b.stepMode < algoctl::kStepModes && b.stepIndex + 1u == algoctl::kStepCount[b.stepMode];
    cSetups sink(*this, channel, entry, meta, b.still);
    ridez::RunMultiStep(plan, completes, sink);
}

void CAlgoControlRidez::CopyToRequest(uint64_t channel) {
    if (!mGen || !mRidez || !mBlocks || channel >= Channels()) return;
    CIspHWRegConfigRidez* work = mGen[channel].regConfig;
    CIspHWRegConfigRidez* req = mRidez[channel].previewRequest.config;
    if (!work || !req || req == work) return;
    const ridez::sBlockState& b = mBlocks[channel];
    ridez::sRequestFrame f{};
    f.channel = channel;
    f.feStatSetDone = b.feStatSetDone;
    f.unitActive[0] = b.stat[0].active, f.unitActive[1] = b.stat[1].active;
    f.vision = b.groups.vision;
    f.dualRawScaler = mRidez[channel].components.dualRawScaler;
    f.stepMode = b.stepMode, f.stepIndex = b.stepIndex;
    f.outputFlags = b.still && StillFlow(channel) ? b.stillOutputFlags : b.outputFlags;
    ridez::ApplySections(b.still ? ridez::StillSections(f) : ridez::PreviewSections(f), *work, *req);
}
