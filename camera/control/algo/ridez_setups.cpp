// CAlgoControlRidez's per-frame step: the frame's groups, its set-ups in
// order, and the copy of what they wrote into the pass's request.
#include "camera/control/algo/algo_ridez.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "camera/frame/blocksetup/algo_channel.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/frame/blocksetup/ridez_stat_decimation.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/colour_setups.h"
#include "camera/frame/blocksetup/dpc_setup.h"
#include "camera/frame/blocksetup/frame_adjust.h"
#include "camera/frame/blocksetup/pde_setup.h"
#include "camera/frame/blocksetup/vision_setups.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/control/algo/ridez_proc_window.h"
#include "camera/frame/blocksetup/main_dest.h"
#include "camera/frame/blocksetup/mbnr_fuse_setup.h"
#include "camera/frame/blocksetup/pdp_setup.h"
#include "camera/frame/blocksetup/recon_range_setups.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/image_sensor.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/hardware/engine/driver/Ridez/pdp_drv.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/hardware/engine/reg_layout.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/jobflow/flow_base.h"
#include "camera/frame/blocksetup/detector_setup.h"
#include "camera/algorithms/dpc/dpc_filter.h"
#include "camera/algorithms/keypoint/keypoint_filter.h"
#include "camera/frame/lsc/lsc_filter.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/foundation/services/decimation_service.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/foundation/services/noise_model.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"
#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"
#include "framework/sharedmem/shared_memory.h"
#include "ziv/cache.h"

namespace {

constexpr uint32_t kNv12Format = 4;            // two planes, 4:2:0
constexpr uint32_t kLscEntry = 4;              // the capture's lens-shading result
constexpr unsigned long kCarPool = 5;          // the channel's CAR grid buffers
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
            case ridez::eSetup::PDP: Pdp(); break;
            case ridez::eSetup::PDC:
                Pdc();
                PdcPhase();
                break;
            case ridez::eSetup::RNF: Rnf(); break;
            case ridez::eSetup::HR: Hr(); break;
            case ridez::eSetup::Demosaic: Demosaic(); break;
            case ridez::eSetup::FSCL: Fscl(); break;
            case ridez::eSetup::GOC: Goc(); break;
            case ridez::eSetup::SBM: Sbm(); break;
            case ridez::eSetup::CAR: Car(); break;
            case ridez::eSetup::Vision: Vision(); break;
            case ridez::eSetup::HRD: Hrd(); break;
            case ridez::eSetup::RVF: Rvf(); break;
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
            case ridez::eSetup::ProcWindow: ProcWindow(); break;
            case ridez::eSetup::MBNR: Mbnr(); break;
            case ridez::eSetup::MSTF: Mstf(); break;
            case ridez::eSetup::Fuse: Fuse(); break;
            case ridez::eSetup::HueMap: HueMap(); break;
            case ridez::eSetup::ColorRange: ColourRange(); break;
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
            if (s.active) FeStatUnit(u, s), StatsPdp(u);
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
            // AWB windows 2 and 3 follow the main face of the channel's own
            // detections. No frame carries a host floating rectangle or
            // bracket windows yet: the unit's own floating rectangle. The
            // face AF window follows the main face of its source's
            // detections.
            statwin::ProcessAWBFDInput(t, festat::FaceFrameOf(mCh, mCh, mMeta->frameNumber), mA.DbgLevel());
            statwin::ConfigAF4Floating(t, a->floating);
            statwin::UpdateAFFD(t, FaceFrame(*a));
            statwin::ConfigAFWindow4FD(t);
            statwin::ConfigAWBWindow4FD(t);
            a->afTileGrid = t.h->u16(stathdr::kDenseAFTiles) && t.h->u16(stathdr::kDenseAFTiles + 2);
            a->statFrameWidth = f.width, a->statFrameHeight = f.height;
            f.srcShiftX = a->decimOn ? a->shiftX : 0, f.srcShiftY = a->decimOn ? a->shiftY : 0;
            BlackOffsets(*a, s);
        }
        ridez::sStatsLscGrid grid{};
        if (StatsLscGrid(grid)) {
            f.lsc = &grid, f.lscBuffer = mEntry.ref.buffers[kLscEntry];
            const statdec::sDecimationFrame d = DecimationFrame(f);
            f.lscOriginX = d.originX, f.lscOriginY = d.originY;
            if (a) f.lscShiftX = a->shiftX, f.lscShiftY = a->shiftY;
        }
        ridez::FEStatUnitSetup(drv, s, f);
        if (a && f.lsc) {
            const uint16_t g[sAlgoControlStatUnit::kLscGrid] = {grid.stepXm1, grid.stepYm1,  grid.offsetX,
                                                                grid.offsetY, grid.spacingX, grid.spacingY};
            memcpy(a->lscGrid, g, sizeof g);
        }
        drv.StatsHdrGet(mB.drv.statsHeader[u]);
        s.statsBufferSize = ridez::StatHdrBufferFill(mB.drv.statsHeader[u], mCh);
        if (!a) return;
        statwin::sUnit t = Target(*a, u);
        statdec::ValidateFloatingWindow(t);
    }

    // The front-end grid of the lens-shading filter's result that came with
    // the frame: its base configuration, the unmodulated table's. The
    // generator writes no spacing code (the word there is reserved, 0); the
    // first pixel is the frame's, as the unit's size takes it. A result
    // whose table would pass its slot is none.
    bool StatsLscGrid(ridez::sStatsLscGrid& out) const {
        CBuffer* buffer = mEntry.count > kLscEntry ? mEntry.ref.buffers[kLscEntry] : nullptr;
        if (!buffer || !buffer->BlockCount() || !buffer->BlockAddress(0) ||
            buffer->BlockSize(0) < sizeof(lscf::sLensShadingMeta))
            return false;
        const auto* r = static_cast<const lscf::sLensShadingMeta*>(buffer->BlockAddress(0));
        const lsc::uLensShadingConfiguration& g = r->baseConfig;
        const uint64_t bytes = 2ull * g.strideBytes * g.countY;
        if (!g.countX || !g.countY || !bytes || bytes > lscf::kTableBytes) return false;
        out.firstPixel = mMeta->firstPixel & 3;
        out.stepXm1 = g.pitchX1, out.stepYm1 = g.pitchY1;
        out.offsetX = g.startX, out.offsetY = static_cast<uint16_t>(g.startY);
        out.spacingX = out.spacingY = 0;
        out.table = reinterpret_cast<uintptr_t>(g.table);
        out.tableSize = static_cast<uint32_t>(bytes);
        return true;
    }

    // The record has no high-frame-rate AF flag and asks for no tile check.
    festat::sFaceFrame FaceFrame(const sAlgoControlStatUnit& a) const {
        return festat::FaceFrameOf(festat::FaceAFSourceChannel(a.faceAfSource, a.faceAfSourceChannel, mCh), mCh,
                                   mMeta->frameNumber);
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

    // The frame record carries its size, first pixel, black-level deltas and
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
        // The unit's offsets hold the pedestal already: the frame adds only
        // its per-colour deltas (the measured black, at 11 bits, would take
        // it off a second time).
        for (uint32_t c = 0; c < 4; ++c) f.black[c] = mMeta->stat.blackLevelDelta[c];
        f.gain3 = f.gain4 = 256;
        auto wb = [](uint16_t g) { return g ? g : static_cast<uint16_t>(ridez::kUnityQ12); };
        f.wbR = wb(mMeta->awbGains[0]), f.wbGr = wb(mMeta->awbGains[1]), f.wbB = wb(mMeta->awbGains[3]);
        f.statsR = f.statsB = 16384, f.statsGainWord = 8192, f.statsGreen = 256;
        f.ccm[0] = f.ccm[4] = f.ccm[8] = 4096;
        f.rawBits = 14;
        return f;
    }

    // The pass's sizes from algorithm control's own: the raw block takes
    // the front width and outputs the raw-scaled size (the side-by-side
    // binning halves the width there), at which the demosaic works; the
    // full-resolution scaler makes the processing size of it (no
    // high-resolution colour shift reaches a frame yet, so the colour size
    // is the processing one), and both back-end scalers take the back
    // end's source. The raw section takes the frame's Bayer
    // phase (the raw scalers' own split follows in the front group). The
    // optical centres are the raw-scaled frame's middle. The colour block
    // takes the colour size in and its shifted-back size out, its tone map
    // over the colour size and both histograms over theirs, narrowed to the
    // sensor's high-quality raw region when its tuning gives one.
    void ImageSize() {
        mA.CascadeOutputLines(mCh);
        const algoctl::sImageSizes s = mA.ImageSizesOf(mCh, mMeta, mStill);
        if (CISPRawProcDrvRidez* raw = mB.drv.rawProc) {
            raw->SetFirstPixel(mMeta->firstPixel);
            const uint16_t cx = U16(s.rawScaled[0] / 2), cy = U16(s.rawScaled[1] / 2);
            raw->DemosaicOptCenterSet(cx, cy);
            raw->CCFOptCenterSet(cx, cy);
            raw->SrcFrameSizeSet(s.front, mMeta->height, s.rawScaled[0], s.rawScaled[1], 0);
            // Two-pipe mode: the second pipe takes its half the same way.
            if (s.front != s.half) raw->SrcFrameSizeSet(s.front, mMeta->height, s.rawScaled[0], s.rawScaled[1], 1);
        }
        constexpr uint32_t kDomainOutput = 0, kDomainHist = 4, kDomainBrightHist = 5;
        const sBTRect hist = HistRegion(s.hist, kDomainOutput, kDomainHist);
        const sBTRect bright = HistRegion(s.brightHist, kDomainOutput, kDomainBrightHist);
        // The frame's record takes the pixel counts its histograms are read
        // against: the colour block's output and half the histogram region.
        auto* record = const_cast<sMetaData*>(mMeta);
        record->colourPixelCount = Pixels(s.colourBack[0], s.colourBack[1]);
        record->histPixelCount = Pixels(hist.width, hist.height) / 2;
        if (CISPCLRProcDrvRidez* clr = mB.drv.clrProc) {
            clr->IOConfigSBM(U16(s.colour[0]), U16(s.colour[1]), U16(s.colourBack[0]), U16(s.colourBack[1]));
            clr->LTMRegionSet(0, 0, U16(s.colour[0]), U16(s.colour[1]));
            clr->HistRegionSet(U16(hist.x), U16(hist.y), U16(hist.x + hist.width), U16(hist.y + hist.height));
            clr->BHistRegionSet(U16(bright.x), U16(bright.y), U16(bright.x + bright.width),
                                U16(bright.y + bright.height));
        }
        if (!mB.drv.besProc) return;
        for (uint32_t k = 0; k < 2; ++k) mB.drv.besProc->SetSrcSize(s.besSource[0], s.besSource[1], k);
    }

    static uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v); }
    static uint32_t Pixels(uint32_t w, uint32_t h) {
        const uint64_t n = uint64_t{w} * h;
        return static_cast<uint32_t>(n > UINT32_MAX ? UINT32_MAX : n);
    }

    // A histogram's region over (0, 0, end), inside the high-quality raw
    // region mapped into the histogram's domain: the start rounded up and
    // the end down to multiples of 4. A region that misses the frame
    // leaves nothing rather than wrapping.
    sBTRect HistRegion(const uint32_t end[2], uint32_t from, uint32_t to) const {
        uint32_t x0 = 0, y0 = 0, x1 = end[0], y1 = end[1];
        sBTRect hq{};
        if (HighQualityRegion(&hq)) {
            const CProcWindowService::sRect in{hq.x, hq.y, hq.width, hq.height};
            CProcWindowService::sRect m = in;
            CProcWindowService* pw = CProcWindowService::instance;
            if (pw && pw->MapAbsoluteRect(static_cast<uint32_t>(mCh), from, to, &in, &m, mMeta->frameNumber, mStill,
                                          true, true) != 0)
                m = in;
            x0 = (m.x + 3u) & ~3u, y0 = (m.y + 3u) & ~3u;
            x1 = static_cast<uint32_t>(std::min<uint64_t>(x1, uint64_t{m.x} + m.width)) & ~3u;
            y1 = static_cast<uint32_t>(std::min<uint64_t>(y1, uint64_t{m.y} + m.height)) & ~3u;
            x1 = std::max(x0, x1), y1 = std::max(y0, y1);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }

    // The lens-shading filter's result that came with the frame (the
    // capture's entry 4): its adjusted configuration and second table, the
    // one its strength and adaptation made, copied into the channel's
    // host-shared table the block fetches (the filter's pool is the
    // firmware's own memory, which no DMA reaches). The block runs on the
    // host's lens-shading switch (component 11: the stream controller sets
    // it at the channel's reset from whether the host gave a calibration,
    // the host's lens-shading start and stop change it); switched off, the
    // grid and the fetch are still set up.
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
            mB.drv.lscTable = static_cast<uint16_t*>(CSharedMemory::instance->Malloc(
                lscf::kTableBytes, kLscTableTag, nullptr, nullptr, 0, "LSCSetup", __LINE__));
        if (!r || !mMeta || !mB.drv.lscTable || !g.countX || !g.countY || bytes > lscf::kTableBytes ||
            rowBytes > 0xFFFF) {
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
        const algoctl::sImageSizes s = mA.ImageSizesOf(mCh, mMeta, mStill);
        const uint32_t shift = s.rawScaled[0] && s.rawScaled[0] < mMeta->width ? 1 : 0;
        const bool enabled = mA.mRidez[mCh].components.lscEnabled != 0;
        mB.lsc = ridez::LSCSetup(*mB.drv.lsc, &o, buffer, enabled, uint32_t{mMeta->crop[0]} + mMeta->readoutOrigin[0],
                                 uint32_t{mMeta->crop[1]} + mMeta->readoutOrigin[1], shift);
        // The noise filter's radial gains follow the shading's strength.
        if (mB.drv.rawProc) mB.drv.rawProc->RNFRadialGainsModulation(o.strength);
        mB.lsStrength = mB.lsc.strength;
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

    // The temporal filter takes this streaming frame.
    bool TfThisStep() const {
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        return d && d->tfEnabled && !mStill;
    }

    // The channel's sensor tuning of noise reduction and sharpening for
    // the frame, over the callers' preset (all of it without a tuning). No
    // frame carries sensor-mode flags, and the tuning key is 1.0.
    void NrTuning(sIspNrSharpeningTuning& t) const {
        t.Preset();
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh)))
                sensor->IspNrSharpeningGet(&t, mStill, !TfThisStep(), 0, 0, 1.0f);
    }

    // The raw noise filter: the tuning's switch (kept while a frame's
    // tuning gives none) and override bytes (else 128), the second raised
    // on two sensors' temporal streaming frames to make up for a weakened
    // lens shading (the strength the last lens-shading result applied: the
    // set-up runs before this frame's); with the channel's filter on and
    // the filter due, its switches (none set by a host command yet), the
    // host's radius scale and the frame's noise processing at the tuning's
    // strength; bypassed unless the tuning allows it; then its tables at
    // the override strengths. No frame carries sensor-mode flags.
    void Rnf() {
        if (!mB.drv.rawProc) return;
        CISPRawProcDrvRidez& raw = *mB.drv.rawProc;
        using T = sIspNrSharpeningTuning;
        T t;
        NrTuning(t);
        mB.rnfTuned = static_cast<uint8_t>(t.Or(T::kRnfSwitch, mB.rnfTuned));
        uint8_t overrides[T::kOverrides];
        for (uint32_t i = 0; i < T::kOverrides; ++i)
            overrides[i] = static_cast<uint8_t>(t.Or(T::kRnfOverride + i, T::kPreset));
        if (TfThisStep())
            overrides[1] = ridez::RnfLensShadingOverride(mMeta->sensorId, mB.lsStrength, false, overrides[1]);
        const bool enabled = mA.mRidez[mCh].components.rnfEnabled != 0;
        // Due on a still and on the frame after one (no frame is a replay
        // or carries bracket AF windows here).
        constexpr uint32_t kRnfSlot = 3;
        const bool due = mStill || mB.rnfLastStill || SlotDue(kRnfSlot);
        mB.rnfLastStill = mStill;
        if (enabled && due) {
            raw.RNFConfig(false, false, false, false);
            const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh);
            raw.RNFRadiusScaleSet(bayer ? bayer->rnfRadiusScale : 0);
            CISPRawProcDrvRidez::sRNFFrame f{};
            f.strength = mB.rnfTuned;
            f.gain1 = static_cast<uint16_t>((uint32_t{mMeta->analogGain} * mMeta->digitalGain) >> 8);
            f.gain2 = mMeta->analogGain;
            f.gainScale = 256;
            f.wbGains[0] = mMeta->awbGains[0], f.wbGains[1] = mMeta->awbGains[1], f.wbGains[2] = mMeta->awbGains[3];
            raw.RNFProcess(f);
        }
        // A frame that keeps its pedestal bypasses it (no frame here is a
        // reprocessing, which would run it).
        raw.RNFBypass(ridez::RnfBypass(false, mMeta->pedestalPreserving != 0, enabled, mB.rnfTuned != 0));
        raw.RNFApply(TfThisStep(), overrides[0], overrides[1], overrides[2]);
    }

    // The vertical filter's setting from the tuning, once per channel;
    // the stage stays bypassed.
    void Rvf() {
        if (!mB.drv.rawProc) return;
        CISPRawProcDrvRidez::sRVFConfig c{};
        const CISPRawProcDrvRidez::sRVFConfig* setting = nullptr;
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh)))
                if (const sTuningBlock* b = sensor->RVFSetting()) {
                    static_assert(sizeof c <= sizeof b->words, "the setting holds the record");
                    memcpy(&c, b->words, sizeof c);
                    setting = &c;
                }
        ridez::RVFSetup(*mB.drv.rawProc, setting, mB.rvfConfigured);
    }

    // The hue map runs with highlight recovery, which no frame asks for
    // yet (the frame record carries no recovery flag or record, and no
    // entry an auxiliary map): off.
    void HueMap() {
        if (!mB.drv.visStats || !mB.drv.visStats->GetHueMapDrv()) return;
        ridez::sHueMapFrame f{};
        f.rawWidth = mMeta->width, f.rawHeight = mMeta->height;
        mB.hueMapApplied = ridez::HueMapSetup(*mB.drv.visStats->GetHueMapDrv(), f);
    }

    // The output range from the host's colour-space conversions (flow 0
    // preview, 1 still), once it gave one; no frame is a reprocessing or
    // names a sensor type past a colour sensor's yet.
    void ColourRange() {
        const CAlgoControl::sNoiseColour* n = mA.NoiseColour(mCh);
        if (!mB.drv.clrProc || !n) return;
        ridez::sColourRangeChannel c{};
        c.on = n->cscGiven;
        algoctl::sCLRProcColorRangeSetting* flows[2] = {&c.preview, &c.still};
        for (uint32_t k = 0; k < 2; ++k) {
            memcpy(flows[k]->forward, n->csc[k], sizeof flows[k]->forward);
            memcpy(flows[k]->inverse, n->invCsc[k], sizeof flows[k]->inverse);
            uint32_t w[12];  // input and output offsets, minimums, maximums
            static_assert(sizeof n->cscSettings[k] == sizeof w, "three words each");
            memcpy(w, n->cscSettings[k], sizeof w);
            memcpy(flows[k]->inputOffset, w, 12), memcpy(flows[k]->outputOffset, w + 3, 12);
            memcpy(flows[k]->lowerClip, w + 6, 12), memcpy(flows[k]->upperClip, w + 9, 12);
        }
        ridez::ColorRangeSetup(*mB.drv.clrProc, c, mStill ? ridez::kStillRequest : 0, nullptr, 0, mB.colourRange);
    }

    // HRD from the tuning's setting, the frame's highlight-recovery flag
    // and the gains the white-balance stage holds (no frame carries a
    // sensor-mode flag), on as the host's switch says or under highlight
    // recovery; its noise table at the channel's strength (none set: 0).
    void Hrd() {
        if (!mB.drv.rawProc || !mB.drv.wbg) return;
        CISPRawProcDrvRidez& raw = *mB.drv.rawProc;
        uint16_t gains[4];
        mB.drv.wbg->GainGet(gains);
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh)))
                if (const sTuningBlock* b = sensor->HRDSetting(true)) {
                    raw.HRDConfig(reinterpret_cast<const uint8_t*>(b->words), mMeta->firstPixel & 3, mMeta->hrFlag != 0,
                                  false, false, gains);
                    mB.hrdConfigured = true;
                }
        // A frame under highlight recovery runs the stage whatever the
        // channel's switch (no frame carries sensor-mode flags).
        raw.HRDBypass(!mMeta->hrFlag && !mA.mRidez[mCh].components.hrdEnabled);
        CISPRawProcDrvRidez::sHRDFrame f{};
        f.gain1 = mMeta->analogGain, f.gain2 = mMeta->digitalGain;
        raw.HRDProcess(f, mB.hrdStrength);
    }

    // The frame's black levels are its averaged optical black at the
    // capture's 11-bit scale, taken to the stage's 16 bits; 0 while the
    // sensor clamps. A clamped sensor still sends its pedestal: then the
    // channel's black-level state carries it, the level and output offset
    // the channel's own black-level command keeps (at 16 bits: the
    // controller gives it the sensor mode's black level at the pipe's set-up
    // and again on the host's black-level property), and a measured black
    // (which holds the pedestal) takes none. The state is on unless the
    // host turned the block off.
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
        if (const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh))
            for (uint32_t c = 0; c < 4; ++c) {
                if (!f.black[c]) state.black[c] = bayer->blcOffset[c][0];
                state.out[c] = bayer->blcOffset[c][1];
            }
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
        // The host's manual white balance: type 0 for normal frames with
        // the set given with the flag clear, type 5 for flash ones with the
        // set given with it set.
        if (const CAlgoControl::sGeneral* g = mA.General(mCh)) {
            mB.wb.mode[0] = g->manualMode[0], mB.wb.mode[1] = g->manualMode[5];
            memcpy(mB.wb.manual[0], g->manualWb[1], sizeof mB.wb.manual[0]);
            memcpy(mB.wb.manual[1], g->manualWb[0], sizeof mB.wb.manual[1]);
        }
        ridez::WbgChoose(mB.wb, false, mMeta->awbGains, gains);
        ridez::WBGSetup(*mB.drv.wbg, mMeta->pedestalPreserving != 0, gains, mB.wbLsGain);
    }

    void Ltm() {
        if (!mB.drv.clrProc) return;
        const ridez::sComponentState& k = mA.mRidez[mCh].components;
        const ridez::sLtmStatsFrame f = LtmStatsFrame(k);
        mB.ltmStats = ridez::LTMStatsSetup(*mB.drv.clrProc, f, AlgoMisc::mpInstance, mB.ltmStats);
        ridez::LtmStatsRecord(mB.ltmStats, mStill, LtmRegionOut(ridez::LtmGrid(mB.ltmStats.size)),
                              const_cast<sMetaData*>(mMeta));
        uint16_t thumbnails[6] = {};
        for (uint32_t i = 0; i < 6; ++i) thumbnails[i] = mB.ltmStats.run && f.thumbnails[i];
        mB.ltm = ridez::LTMSetupWithoutResult(*mB.drv.clrProc, thumbnails, mB.ltmStats.run && f.localHist,
                                              mB.ltmStats.run && f.globalHist, false);
    }

    // Statistics by the decision (ltm_stats_setup.h) on what the frame and
    // channel carry: no record carries bracketing, skip, hold or exposure
    // test fields, or the set's force-full switch, so those stay off, and
    // a record without its exposure (capture fills none yet) is not held
    // back by the exposure test. The window is the whole output (the
    // record carries no statistics window), inside the sensor's
    // high-quality raw region when its tuning gives one, mapped into the
    // HITH input's domain, the frame's processing size.
    ridez::sLtmStatsFrame LtmStatsFrame(const ridez::sComponentState& k) const {
        constexpr uint32_t kDomainOutput = 0, kDomainHith = 4;
        ridez::sLtmStatsFrame f{};
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        f.run = d && ridez::LtmStatsDue(LtmDecision(*d));
        if (const CAlgoControl::sNoiseColour* n = mA.NoiseColour(mCh))
            for (uint32_t i = 0; i < 6; ++i) f.thumbnails[i] = n->thumbnailEnable[i];
        f.localHist = k.hithLocalHistEnable != 0, f.globalHist = k.hithGlobalHistEnable != 0;
        CProcWindowService::sSize out{mMeta->width, mMeta->height};
        CProcWindowService* pw = CProcWindowService::instance;
        if (pw) pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(mCh), kDomainOutput, &out, mMeta->frameNumber);
        CProcWindowService::sRect w{0, 0, out.width, out.height};
        sBTRect hq{};
        if (HighQualityRegion(&hq)) {
            const sBTRect in = ridez::LtmWindowInRegion({w.x, w.y, w.width, w.height}, hq);
            w = {in.x, in.y, in.width, in.height};
            const CProcWindowService::sRect r{hq.x, hq.y, hq.width, hq.height};
            CProcWindowService::sRect m = r;
            if (pw && pw->MapAbsoluteRect(static_cast<uint32_t>(mCh), kDomainOutput, kDomainHith, &r, &m,
                                          mMeta->frameNumber, mStill, true, true) != 0)
                m = r;
            f.hqRegion = true, f.hqMapped = {m.x, m.y, m.width, m.height};
        }
        const CProcWindowService::sRect in = w;
        if (pw && pw->MapAbsoluteRect(static_cast<uint32_t>(mCh), kDomainOutput, kDomainHith, &in, &w,
                                      mMeta->frameNumber, mStill, true, true) != 0)
            w = in;
        f.window = {w.x, w.y, w.width, w.height};
        f.hithRegion[2] = mMeta->width, f.hithRegion[3] = mMeta->height;
        return f;
    }

    // The LTM grid from the HITH input's domain into the output's.
    sBTRect LtmRegionOut(const sBTRect& grid) const {
        constexpr uint32_t kDomainOutput = 0, kDomainHith = 4;
        const CProcWindowService::sRect in{grid.x, grid.y, grid.width, grid.height};
        CProcWindowService::sRect out = in;
        CProcWindowService* pw = CProcWindowService::instance;
        if (pw && pw->MapAbsoluteRect(static_cast<uint32_t>(mCh), kDomainHith, kDomainOutput, &in, &out,
                                      mMeta->frameNumber, mStill, true, true) != 0)
            out = in;
        return {out.x, out.y, out.width, out.height};
    }

    ridez::sLtmStatsDecision LtmDecision(const algoctl::sAlgoControlChDescr& d) const {
        constexpr uint32_t kLtmStatsSlot = 8;
        ridez::sLtmStatsDecision t{};
        t.slotReady = SlotDue(kLtmStatsSlot);
        t.still = t.stillFrame = mStill;
        t.streaming = !mStill;
        t.frameNumber = mMeta->frameNumber;
        t.msControl = mA.MsMask() != 0;
        const sGainStagesMeta& g = mMeta->gainStages;
        t.exposureKnown = g.applied.time != 0;
        t.exposureChanges = AlgoMisc::mpInstance && AlgoMisc::mpInstance->AEWillChange(const_cast<sMetaData*>(mMeta));
        t.multiPass = d.mpActive;
        t.lastStep =
            !d.msActive || d.msMode >= algoctl::kStepModes || d.stepIndex + 1u == algoctl::kStepCount[d.msMode];
        t.passMode = d.mpMode, t.passIndex = d.passIndex;
        return t;
    }

    // The sensor's high-quality raw region for the frame's mode, when its
    // tuning gives one.
    bool HighQualityRegion(sBTRect* r) const {
        CTuningParamService* tuning = CTuningParamService::instance;
        CSensorTuningParam* sensor = tuning && mCh < 6 ? tuning->ChannelParam(static_cast<uint32_t>(mCh)) : nullptr;
        return sensor && sensor->GetHighQualitySensorRawRegion(static_cast<uint16_t>(mMeta->configIndex), r) != 0 &&
               r->width && r->height;
    }

    // The matrix by the host's colour-matrix mode: 2 its manual matrix
    // (kept), 0 the frame's (frames carry none yet: the stage stays
    // bypassed), any other the one kept, while one is. The stage runs
    // unclipped and without offsets.
    void Ccm() {
        if (!mB.drv.clrProc) return;
        CISPCLRProcDrvRidez& clr = *mB.drv.clrProc;
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        const uint32_t mode = g ? g->manualMode[1] : 0;
        if (mode == 0 || (mode != 2 && !mB.ccmHeldSet)) {
            clr.CCMBypass(true);
            return;
        }
        int16_t m[9];
        static constexpr int16_t kNoFrameMatrix[9] = {};
        ridez::CcmChoose(mode, kNoFrameMatrix, g->manualCcm, mB.ccmHeld, false, m);
        mB.ccmHeldSet = true;
        static constexpr int32_t kNone[3] = {};
        static constexpr uint32_t kTop[3] = {0xFFFF, 0xFFFF, 0xFFFF};
        clr.CCMCoefficientsSet(m);
        clr.CCMOffsetSet(kNone, kNone);
        clr.CCMClipSet(kNone, kTop);
        clr.CCMBypass(false);
    }

    // The frame's gain factor (8.8) is the sharpening's and the local
    // contrast's tuning gain.
    uint32_t FrameGain() const { return mMeta && mMeta->gainFactor ? mMeta->gainFactor : 256; }
    // Sharpening at the channel's strength, which the tuning's sharpening
    // strength replaces from this frame on (a strength of 0 bypasses the
    // stage from the next), its strength curve the frame's sensor's; no
    // frame names its sensor-mode flags or FHS. Its level gain over the
    // range above the frame's black level.
    void Ysh() {
        if (!mB.drv.clrProc) return;
        CISPCLRProcDrvRidez& clr = *mB.drv.clrProc;
        const bool lastStill = mB.yshLastStill;
        mB.yshLastStill = mStill;
        clr.YSHBypass(mB.yshStrength == 0);
        if (!mB.yshStrength) return;
        // Due on a still, the frame after one and those its decimation slot
        // gives (none without the service); any other keeps the stage's.
        constexpr uint32_t kYshSlot = 12;
        if (!mStill && !lastStill && !SlotDue(kYshSlot, false)) return;
        sIspNrSharpeningTuning t;
        NrTuning(t);
        mB.yshStrength = static_cast<uint8_t>(t.Or(sIspNrSharpeningTuning::kSharpening, mB.yshStrength));
        const ridez::sYshFrame f{TfThisStep(), {false, false}, false, mB.yshStrength};
        constexpr int32_t kTo16Bits = 32;
        const float level = ridez::YshLevelGain(0, mMeta->blackLevels[0][0] * kTo16Bits, mB.blcAdjust, 256) * 256;
        clr.YSHProcess(mMeta->sensorId, ridez::YshStrength(f), FrameGain(),
                       static_cast<uint16_t>(level >= 65535 ? 65535 : level), 0.0f, false, false, false, false);
    }

    // The channel's phase-pixel description as the Bayer processor keeps
    // it (all zero for a sensor without phase pixels).
    bool PdafSensor(PDAF::Sensor& out) const {
        const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh);
        static_assert(sizeof out == sizeof bayer->pdafSensor);
        if (!bayer) return false;
        memcpy(&out, bayer->pdafSensor, sizeof out);
        return out.descr != nullptr;
    }

    // What the phase-pixel set-ups read of the frame, for a sensor (null:
    // none); the lens and focus distance only where a block is generated.
    ridez::sPdpFrame PdpFrame(const PDAF::Sensor* sensor) {
        ridez::sPdpFrame f{};
        f.sensor = sensor;
        f.enable = mA.mRidez[mCh].components.pdpComponentEnabled != 0;
        if (f.enable && f.sensor && !mB.drv.pdp) mB.drv.pdp = ridez::PdpRecordsNew();
        f.still = mStill;
        memcpy(f.scaler, mB.scalerRects.rect, sizeof f.scaler);
        f.readout[0] = mMeta->readoutOrigin[0], f.readout[1] = mMeta->readoutOrigin[1];
        f.crop[0] = mMeta->crop[0], f.crop[1] = mMeta->crop[1];
        f.firstPixel = mMeta->firstPixel;
        f.black = mMeta->blackLevel;
        if (f.enable && f.sensor) PdpLens(*f.sensor, f);
        return f;
    }

    // PDP from the sensor's layout over each raw scaler's window (no frame
    // carries a block the phase-detection filter generated).
    void Pdp() {
        PDAF::Sensor sensor;
        const ridez::sPdpFrame f = PdpFrame(PdafSensor(sensor) ? &sensor : nullptr);
        mB.pdpRect = ridez::PDPSetup(mB.drv.rawScale, f, mB.drv.pdp);
    }

    // A statistics unit's PDP from the description the unit was given.
    void StatsPdp(uint32_t u) {
        const sAlgoControlStatUnit* a = mA.StatUnitState(mCh, u);
        PDAF::Sensor sensor{};
        static_assert(sizeof sensor == sizeof a->pdp);
        if (a) memcpy(&sensor, a->pdp, sizeof sensor);
        const ridez::sPdpFrame f = PdpFrame(sensor.descr ? &sensor : nullptr);
        const uint32_t w = mStill ? mMeta->crop[2] : mMeta->width, h = mStill ? mMeta->crop[3] : mMeta->height;
        ridez::StatsPDPSetup(mB.drv.statsPdp[u], u, f, w, h, mB.drv.pdp);
    }

    // The stabiliser's average over the exposure (the newest sample when
    // it has none), the focus position likewise (else the frame's), and
    // the focus distance by the lens's run mode from gravity's z angle.
    void PdpLens(const PDAF::Sensor& sensor, ridez::sPdpFrame& f) const {
        CLensService* ls = CLensService::instance;
        if (!ls) return;
        const uint64_t t0 = mMeta->exposureStart, t1 = mMeta->exposureEnd;
        float x = 0, y = 0;
        if (ls->GetAvgXYPos(mCh, t0, t1, x, y) != 0) {
            _sLenPositionXY last;
            const uint64_t n = ls->XYCount(mCh);
            if (n && ls->GetLenXYByIndex(mCh, n - 1, &last) == 0) x = last.x, y = last.y;
            else x = y = 0;
        }
        f.lens[0] = ridez::LensPosition128(x), f.lens[1] = ridez::LensPosition128(y);
        _sVector3d g;
        if (!CMotionService::instance || CMotionService::instance->GetGravityByTs(0, &g, false) != 0) return;
        // The service keeps m/s^2: the angles are the unit vector's.
        const float raw[3] = {static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.z)};
        float v[3];
        if (!ridez::GravityUnit(raw, v)) return;
        uint16_t angles[3];
        ridez::GravityAngles(v, angles);
        float zf = 0;
        int16_t z = mMeta->lensPosition;
        if (ls->GetAvgZPos(t0, t1, mCh, &zf) == 0 && zf == zf)
            z = static_cast<int16_t>(zf >= 32767.0f ? 32767 : zf <= -32768.0f ? -32768 : floorf(zf + 0.5f));
        const int model = ridez::FocusModelOfRunMode(ls->GetApsRunMode(mCh));
        if (model >= 0)
            f.focusDistance = static_cast<uint16_t>(
                sensor.descr->focusDistance[model].PositionToDistance(static_cast<int16_t>(angles[2]), z));
    }

    // The focus-pixel correction over the PDP windows: the crosstalk and
    // correction switches are the host's focus-pixel flags; the noise
    // model's terms where it has them; the frame's black level and
    // white-balance gains.
    void PdcPhase() {
        CISPRawProcDrvRidez* raw = mB.drv.rawProc;
        if (!raw) return;
        ridez::sPdcFrame f{};
        PDAF::Sensor sensor;
        f.sensor = PdafSensor(sensor) ? &sensor : nullptr;
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        f.correctA = g && g->focusPixelFlags[0];
        f.correctB = g && g->focusPixelFlags[1];
        if ((f.correctA || f.correctB) && f.sensor && !mB.drv.pdp) mB.drv.pdp = ridez::PdpRecordsNew();
        f.firstPixel = mMeta->firstPixel;
        if (const CNoiseModel* nm = CNoiseModel::instance)
            if (const sNoiseModelSlot* slot =
                    mCh < CNoiseModel::kSlots ? nm->SensorNoiseModelGet(static_cast<uint8_t>(mCh)) : nullptr) {
                const uint32_t* w = slot->model[0].words;
                f.noise[0] = w[2], f.noise[1] = w[3], f.noise[2] = w[1];
            }
        f.black = mMeta->blackLevel;
        constexpr uint16_t kUnityStep = 256 * 16;  // no frame carries a decompanding gain
        f.step = kUnityStep;
        // A frame before the white balance's first result carries no gains:
        // unity (4096) then.
        constexpr uint16_t kUnityGain = 4096;
        auto gain = [](uint32_t v) { return static_cast<uint16_t>(v ? v : kUnityGain); };
        f.red = gain(mMeta->awbGains[0]);
        f.green = gain((uint32_t{mMeta->awbGains[1]} + mMeta->awbGains[2]) / 2);
        f.blue = gain(mMeta->awbGains[3]);
        ridez::PDCPhaseSetup(mB.drv.rawScale, raw->IsPDCBypass(), raw->IsPDPBypass(0), f, mB.pdpRect, mB.drv.pdp);
    }

    // The channel's defect-pixel correction: on as the host's switch says,
    // with the static table of the host's list (the first one; a
    // reprocessing's does not reach the set-up) cut to each scaler's part
    // of the frame's readout.
    void Pdc() {
        if (!mB.drv.rawProc) return;
        const bool dual = mA.mRidez[mCh].components.dualRawScaler;
        const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh);
        const bool on = bayer && bayer->dpcEnable;
        for (uint32_t k = 0; k < (dual ? 2u : 1u); ++k)
            if (mB.drv.rawScale[k]) mB.drv.rawScale[k]->PDCBypass(!on);
        mB.drv.staticDpc.loaded[0] = mB.drv.staticDpc.loaded[1] = false;
        if (!on) return;
        ridez::sStaticDpcFrame f{};
        const uint32_t x = uint32_t{mMeta->crop[0]} + (mStill ? 0 : mMeta->readoutOrigin[0]);
        const uint32_t y = uint32_t{mMeta->crop[1]} + (mStill ? 0 : mMeta->readoutOrigin[1]);
        f.window[0] = {x, y, mMeta->width, mMeta->height};
        if (dual)
            for (uint32_t k = 0; k < 2; ++k) {
                const uint32_t* r = mB.scalerRects.rect[k];
                f.window[k] = {x + r[0], y + r[1], r[2], r[3]};
            }
        f.dual = dual;
        f.rebase = x || y || dual;
        // The host's length is bounded by the table it was copied into.
        const uint32_t bytes =
            bayer->dpcLength[0] < sizeof bayer->dpcTable[0] ? bayer->dpcLength[0] : sizeof bayer->dpcTable[0];
        const uint8_t* table = bayer->dpcTable[0];
        const bool aligned = reinterpret_cast<uintptr_t>(table) % alignof(uint32_t) == 0;
        f.list = aligned && bytes >= sizeof(uint32_t) ? reinterpret_cast<const uint32_t*>(table) : nullptr;
        f.count = bytes / sizeof(uint32_t);
        // The filter's latest settings on a preview, else the frame's own;
        // a control word without the static correction takes no table.
        sRawProcDPCRiloSettings settings;
        uint32_t control = 0;
        const CBuffer* held = mStill ? nullptr : mA.DpcSettingsHeld(mCh);
        if (CDPCCorvaneRilo::BlockSettings(mCh, held, *mMeta, f.count, &settings, &control)) {
            ridez::DpcSettingsWrite(mB.drv.rawScale, dual, settings, control);
            if (!(control & ridez::kDpcControlStatic)) f.list = nullptr, f.count = 0;
        }
        // The dynamic-defect output at unity gain.
        constexpr uint32_t kDpcOutputGain = 4096;
        for (uint32_t k = 0; k < (dual ? 2u : 1u); ++k)
            if (mB.drv.rawScale[k]) mB.drv.rawScale[k]->DynamicDPCOutputConfig(true, kDpcOutputGain);
        ridez::PrepareStaticDPCBuffer(mB.drv.staticDpc, StaticDpcPool(), mB.drv.rawScale, f);
    }

    // Two buffers of a table's size in host-shared memory, which the raw
    // scalers fetch.
    CBufferPool* StaticDpcPool() {
        ridez::sDrivers& d = mB.drv;
        if (d.staticDpcPool || !CSharedMemory::instance) return d.staticDpcPool;
        constexpr uint32_t kStaticDpcTag = 0x53445043;  // "SDPC"
        const unsigned long size = sizeof CAlgoControl::sBayerSettings{}.dpcTable[0] + sizeof(uint32_t), align = 64,
                            stride = 0, count = 2;
        const unsigned long bytes = CBufferPoolStatic::PoolSizeGet(count, 1, &size, &align);
        d.staticDpcMemory =
            CSharedMemory::instance->Malloc(bytes, kStaticDpcTag, nullptr, nullptr, 0, "PDCSetup", __LINE__);
        if (d.staticDpcMemory)
            d.staticDpcPool = new CBufferPoolStatic("AlgoCtrlStaticDPC", nullptr, d.staticDpcMemory, bytes, count, 1,
                                                    &size, &align, &stride);
        return d.staticDpcPool;
    }

    // A slot of the pipeline decimation: frame 0 always; without the
    // service every frame (none decimates then) unless the caller says not.
    bool SlotDue(uint32_t slot, bool withoutService = true) const {
        CPipelineDecimationService* d = CPipelineDecimationService::instance;
        if (!mMeta->frameNumber) return true;
        if (!d) return withoutService;
        float rate = mMeta->frameRateQ8 / 256.0f;
        int unused = 0;
        return d->IsSlotReadyToRun(slot, static_cast<uint32_t>(mCh), mMeta->frameNumber, rate, unused, 1.0f);
    }

    // Highlight recovery runs on a frame that carries its flag and does
    // not keep its pedestal: the channel's record with the frame's size,
    // the three curves at the frame's recovery parameter, the parameters.
    void Hr() {
        if (!mB.drv.rawProc) return;
        CISPRawProcDrvRidez& raw = *mB.drv.rawProc;
        const sMetaData::sHighlightRecovery& h = mMeta->hr;
        if (!mMeta->hrFlag || mMeta->pedestalPreserving) {
            raw.HRBypass(true);
            mB.hrApplied = false, mB.hrState = 0;
            return;
        }
        CISPRawProcDrvRidez::sHRout out = mB.hrTemplate;
        out.enable = 1, out.width = mMeta->width, out.height = mMeta->height;
        if (AlgoMisc* misc = AlgoMisc::mpInstance) {
            uint16_t rcv[CISPRawProcDrvRidez::kHrRcvEntries] = {}, blend[CISPRawProcDrvRidez::kHrInBlendEntries] = {};
            uint16_t clip[CISPRawProcDrvRidez::kSoftClipCurves * CISPRawProcDrvRidez::kSoftClipEntries] = {};
            misc->CalcHRrcvLUT(rcv, h.recovery), misc->CalcHRInBlendLUT(blend, h.recovery);
            misc->CalcHRSoftClipLUT(clip, h.recovery);
            raw.HRrcvLUTSet(rcv), raw.HRInBlendLUTSet(blend), raw.HRSoftClipLUTSet(clip);
        }
        // A frame no lens-shading result normalised runs at 1.0.
        constexpr uint32_t kNormOne = 8192;
        const uint32_t norm = mMeta->lsNormGain ? mMeta->lsNormGain : kNormOne;
        // The white balance the frame was taken with: R, G, B.
        constexpr float kGainOne = 4096.0f;
        const float gains[3] = {mMeta->awbGains[0] / kGainOne, mMeta->awbGains[1] / kGainOne,
                                mMeta->awbGains[3] / kGainOne};
        raw.HRParamSet(&out, h.strength, gains, static_cast<float>(norm) / kNormOne, h.driverValue, h.recovery,
                       h.downScale[0], h.downScale[1]);
        mB.hrApplied = true;
    }

    void Demosaic() {
        if (!mB.drv.rawProc) return;
        mB.drv.rawProc->DemosaicBypass(false);
        if (mB.demosaicInitDone) return;
        mB.drv.rawProc->DemosaicInit();
        // The host's radius scale as it stands at the channel's first frame.
        const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh);
        mB.drv.rawProc->DemosaicRadiusScaleSet(bayer ? bayer->rnfRadiusScale : 0);
        mB.drv.rawProc->DemosaicGainAdaptiveSet();
        mB.demosaicInitDone = true;
    }

    // The full-resolution scaler takes the raw-scaled frame. Once the host
    // gave it an output size it scales the host's crop to that size (a crop
    // never given is the whole frame); a still keeps the frame's size. Then
    // its gain processing when its slot is due, and the raw-scaled output's
    // tone curve once a still wrote it.
    void Fscl() {
        if (!mB.drv.rawProc) return;
        CISPRawProcDrvRidez& raw = *mB.drv.rawProc;
        const algoctl::sImageSizes s = mA.ImageSizesOf(mCh, mMeta, mStill);
        const uint16_t size[2] = {U16(s.rawScaled[0]), U16(s.rawScaled[1])};
        const ridez::sFsclGeometry g = ridez::FsclGeometry(mStill, size, FsclCrop(size), size);
        raw.SetPictureSize(g.x, g.y, static_cast<uint16_t>(g.cropWidth), static_cast<uint16_t>(g.cropHeight),
                           static_cast<uint16_t>(g.outWidth), static_cast<uint16_t>(g.outHeight), g.cropOnly);
        constexpr uint32_t kFsclSlot = 14;
        if (SlotDue(kFsclSlot)) {
            // The channel's sensor names the tuning; the frame's gain picks
            // its level (the record carries no statistics gain of its own).
            const CTuningParamService* tuning = CTuningParamService::instance;
            const CSensorTuningParam* sensor = tuning ? tuning->ChannelParam(static_cast<uint32_t>(mCh)) : nullptr;
            const uint32_t gain = ridez::FsclGain(mMeta->analogGain, mMeta->digitalGain);
            raw.FsclProcess(sensor ? sensor->IDGet() : 0, mMeta->configIndex, mMeta->analogGain, mMeta->digitalGain, 0,
                            static_cast<uint16_t>(gain), gain);
            raw.FsclApply(mB.sbmActive);
        }
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        const bool multiPass = d && d->mpActive;
        raw.FSCLChromaSuppressEnable(!FsclChromaOff(d));
        raw.FSCLDotFixEnable(true);
        // The scaler's two pipe selections, whatever the tone curve does.
        constexpr uint32_t kFsclPipes[2][2] = {{15, 19}, {16, 21}};
        if (CIspHWRegConfigRidez* c = mA.mGen[mCh].regConfig)
            for (const auto& [index, code] : kFsclPipes) c->WriteRegValue(ispreg::kPipeSelFirst[index], code);
        if (!mB.rsmToneCurveSet && !(multiPass && mStill)) return;
        if (mStill && multiPass) {
            if (d->mpMode >= algoctl::kPassModes) {
                CLogger::Print("ALGO ERR: ch %llu: FSCL: pass mode %u outside the pass table\n",
                               static_cast<unsigned long long>(mCh), d->mpMode);
                return;
            }
            if (d->passIndex + 1u != algoctl::kPassCount[d->mpMode]) mB.rsmToneCurve = 2;
        }
        mB.rsmToneCurve = ridez::RsmToneCurve(mB.rsmToneCurve, mB.rsmCurve);
        if (CIspHWRegConfigRidez* c = mA.mGen[mCh].regConfig)
            c->AccessTable(73, mB.rsmCurve, ridez::kCurveEntries, 0, 0, true);
        mB.rsmToneCurveSet = mStill;
    }

    // A multi-pass frame of type 0, or type 4's pass 3, runs the scaler
    // without its chroma suppression.
    static bool FsclChromaOff(const algoctl::sAlgoControlChDescr* d) {
        constexpr uint32_t kLatePassMode = 4, kLatePass = 3;
        if (!d || !d->mpActive) return false;
        return d->mpMode == 0 || (d->mpMode == kLatePassMode && d->passIndex == kLatePass);
    }

    // The host's crop and output size as the scaler may take them: a crop
    // that leaves the frame, or a size its registers cannot hold, is
    // refused with a line (once for the same request) and the whole frame
    // scaled, or nothing scaled when the output size itself is unusable.
    ridez::sFsclCrop FsclCrop(const uint16_t size[2]) {
        const CAlgoControl::sBayerSettings* b = mA.Bayer(mCh);
        if (!b || !b->fsclSizeSet) return {};
        const sBTRect& r = b->fsclCrop;
        ridez::sFsclCrop c{true, r.x, r.y, r.width, r.height, b->fsclWidth, b->fsclHeight};
        const bool given = r.x || r.y || r.width || r.height;
        constexpr uint32_t kSizeMax = 0x1FFF, kOriginMax = 0x3FFF;
        const bool cropFits = c.width && c.height && c.x <= kOriginMax && c.y <= kOriginMax &&
                              uint64_t{c.x} + c.width <= size[0] && uint64_t{c.y} + c.height <= size[1];
        const bool outFits = c.outWidth && c.outHeight && c.outWidth <= kSizeMax && c.outHeight <= kSizeMax;
        const bool refused = (given && !cropFits) || !outFits;
        const uint32_t asked[5] = {r.x, r.y, r.width, r.height, c.outWidth | uint32_t{c.outHeight} << 16};
        if (refused && (!mB.fsclRefusedSaid || memcmp(asked, mB.fsclRefused, sizeof asked) != 0))
            CLogger::Print(
                "ALGO ERR: ch %llu: FSCL: crop [%u, %u][%u, %u] to [%u, %u] does not fit the frame [%u, %u]\n",
                static_cast<unsigned long long>(mCh), r.x, r.y, r.width, r.height, c.outWidth, c.outHeight, size[0],
                size[1]);
        mB.fsclRefusedSaid = refused;
        memcpy(mB.fsclRefused, asked, sizeof asked);
        if (!outFits) return {};
        if (!given || !cropFits) c.x = c.y = 0, c.width = size[0], c.height = size[1];
        return c;
    }

    // The full-resolution scaler's crop over output per axis, as the
    // noise reducer takes it (63 is 1:1, a still's and the uncropped).
    void FsclScale(uint16_t scale[2]) {
        const algoctl::sImageSizes s = mA.ImageSizesOf(mCh, mMeta, mStill);
        const uint16_t size[2] = {U16(s.rawScaled[0]), U16(s.rawScaled[1])};
        const ridez::sFsclCrop c = FsclCrop(size);
        const uint16_t crop[2] = {U16(c.width), U16(c.height)}, out[2] = {c.outWidth, c.outHeight};
        ridez::MbnrScale(mStill, c.on, crop, out, scale);
    }

    // The first gain stage at the channel's gain (no frame carries the LTM
    // bypass compensation yet).
    void Goc() {
        if (!mB.drv.clrProc) return;
        const uint32_t g = ridez::Goc1Gain(mB.goc1GainQ8, false, 0, false, &mB.gocOutputGain);
        const uint32_t gains[3] = {g, g, g};
        mB.drv.clrProc->GOC1GainsSet(gains);
    }

    // The CAR stage on the host's switch (its CAR command or component 20),
    // over the frame's raw window, with the offset grid the parameter maths
    // made for the frame's sensor mode; without a grid it stays bypassed.
    void Car() {
        CISPRawScaleDrvRidez* const* r = mB.drv.rawScale;
        const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh);
        const ridez::sComponentState& comp = mA.mRidez[mCh].components;
        const bool on = comp.carEnabled || (bayer && bayer->carEnable);
        const bool runs = on && CarGrid();
        if (algoctl::sAlgoControlChDescr* d = mA.Desc(mCh)) d->carThisFrame = runs;
        if (!runs) {
            for (uint32_t s = 0; s < 2; ++s)
                if (r[s]) r[s]->CARBypass(true);
            return;
        }
        const bool dual = comp.dualRawScaler;
        const ridez::sCarWindows w =
            ridez::CarWindows(int32_t{mMeta->crop[0]} + mMeta->readoutOrigin[0],
                              int32_t{mMeta->crop[1]} + mMeta->readoutOrigin[1], mMeta->width, mMeta->height, dual);
        for (uint32_t s = 0; s < 2; ++s) {
            if (!r[s]) continue;
            if (s == 1 && !dual) {
                r[s]->CARBypass(true);
                continue;
            }
            const uint32_t rect[4] = {static_cast<uint32_t>(w.w[s].x), static_cast<uint32_t>(w.w[s].y), w.w[s].w,
                                      w.w[s].h};
            r[s]->CARBypass(false);
            r[s]->SetCARConfig(rect, mMeta->width, mMeta->height, &mB.carResult[0][s], &mB.carResult[1][s],
                               &mB.carResult[2][s], &mB.carResult[3][s]);
        }
    }

    // The grid is made again when the sensor mode changes (the frame record
    // carries its configuration and sensor-mode words, no mode flags): over
    // the frame at full scale about its centre, with the sensor's
    // calibration when its tuning has one (else the zero grid), into the
    // channel's buffer from the CAR pool. False while there is none.
    bool CarGrid() {
        const bool flags[2] = {false, false};
        const bool changed = ridez::CarRebuild(mB.carMode, mMeta->configIndex, mMeta->sensorMode, flags);
        if (!changed && mB.carTable) return mB.carTableBytes != 0;
        mB.carTableBytes = 0;
        if (!mB.carTable)
            if (CBufferPool* pool = mA.Pool(mA.PoolIndexGet(mCh, 0, kCarPool))) mB.carTable = pool->Get(0);
        AlgoMisc* maths = AlgoMisc::mpInstance;
        CBuffer* b = mB.carTable;
        if (!b || !b->BlockCount() || !maths) {
            if (!mB.carMissingSaid)
                CLogger::Print("ALGO ERR: ch %llu: CAR: %s\n", static_cast<unsigned long long>(mCh),
                               maths ? "no grid buffer" : "no parameter maths");
            mB.carMissingSaid = true;
            mB.carMode.built = false;  // try again next frame
            return false;
        }
        mB.carMissingSaid = false;
        sCARGridCalcConfig g{};
        g.width = static_cast<uint16_t>(mMeta->width), g.height = static_cast<uint16_t>(mMeta->height);
        uint8_t order[8] = {};
        if (CTuningParamService* tuning = CTuningParamService::instance)
            if (CSensorTuningParam* sensor = tuning->ChannelParam(static_cast<uint32_t>(mCh)))
                sensor->GetCARCalibData(g.polyA, g.polyB, order, &g.pixelSize);
        const size_t bytes = maths->GetCAROffsetGridTable(&g, b->BlockAddress(0), b->BlockSize(0), mB.carPitch);
        if (!bytes) {
            CLogger::Print("ALGO ERR: ch %llu: CAR: no grid for %u x %u in %lu bytes\n",
                           static_cast<unsigned long long>(mCh), mMeta->width, mMeta->height,
                           static_cast<unsigned long>(b->BlockSize(0)));
            return false;
        }
        ZIV_cache_clean(b->BlockAddress(0), bytes);
        mB.carTableBytes = static_cast<uint32_t>(bytes);
        return true;
    }

    // A streaming frame's vision picture: from the back-end output in use,
    // a quarter of its crop; both outputs on is refused for the frame (its
    // vision sections stay out of the request), the channel runs on.
    void Vision() {
        Keypoints();
        if (mStill) {
            StillVision();
            return;
        }
        mB.visionPipe0 = {};
        if (mB.drv.besProc) FrameOutput();
        ridez::sVisionOutputs o{};
        for (uint32_t k = 0; k < 2; ++k) {
            const ridez::sBesOutput& out = mB.bes.out[k];
            o.output[k] = out.enable != 0;
            o.cropWidth[k] = out.crop[2] ? out.crop[2] : mMeta->width;
            o.cropHeight[k] = out.crop[3] ? out.crop[3] : mMeta->height;
        }
        o.otherWidth = mMeta->width, o.otherHeight = mMeta->height;
        o.visionWidth = mB.visionSize[0];
        const ridez::sVisionSource v = ridez::VisionSource(o);
        if (v.skip) {
            mB.groups.vision = false;
            return;
        }
        mB.visionSource = v;
        mB.visionHeight = ridez::VisionHeight(v.width, v.height, mB.visionSize);
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        mB.visionPipe0 = ridez::VisionPipe0(v, g && g->pdeEnable, mB.visionSize[0], mB.visionHeight);
        PdeInput(o);
    }

    // A still's picture for the depth engine: its whole input through the
    // resizer, asked by the still's own depth enable. The preview's
    // record stays as its frames left it.
    void StillVision() {
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        const algoctl::sImageSizes s = mA.ImageSizesOf(mCh, mMeta, true);
        mB.stillVisionPipe0 =
            ridez::StillVisionPipe0(mCh, g && g->pdeSecond, s.besSource[0], s.besSource[1], mB.visionSize);
    }

    static bool PdeTable(void* ctx, uint32_t w, uint32_t h, uint32_t, uint32_t, float* x, float* y) {
        auto* self = static_cast<cSetups*>(ctx);
        return self->mA.PdeGdcTable(self->mCh, w, h, x, y);
    }

    // The depth engine's input of a streaming frame the host asked depth
    // for: its crop, ROI and (rear pair cameras) GDC tables published.
    void PdeInput(const ridez::sVisionOutputs& o) {
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        CBuffer* rec = mEntry.count > 1 ? mEntry.ref.buffers[1] : nullptr;
        if (!g || !g->pdeEnable || !rec || !rec->BlockCount() || rec->BlockSize(0) < sizeof(sMetaData)) return;
        ridez::sPdeFrame f{};
        f.channel = mCh, f.streaming = true;
        for (uint32_t k = 0; k < 2; ++k) {
            f.output[k] = o.output[k];
            const uint32_t* c = mB.bes.out[k].crop;
            f.outputCrop[k][0] = c[0], f.outputCrop[k][1] = c[1];
            f.outputCrop[k][2] = o.cropWidth[k], f.outputCrop[k][3] = o.cropHeight[k];
        }
        f.colourCrop[2] = mMeta->width, f.colourCrop[3] = mMeta->height;
        const bool cropped = mMeta->crop[2] && mMeta->crop[3];
        for (int i = 0; i < 4; ++i) f.roi[i] = cropped ? mMeta->crop[i] : static_cast<uint16_t>(f.colourCrop[i]);
        f.visionWidth = mB.visionSize[0], f.visionHeight = mB.visionHeight;
        constexpr uint32_t kHostBuffer = 2;
        CBuffer* h = mEntry.count > kHostBuffer ? mEntry.ref.buffers[kHostBuffer] : nullptr;
        uint8_t* host = h && h->BlockCount() ? static_cast<uint8_t*>(h->BlockAddress(0)) : nullptr;
        sMetaData& meta = *static_cast<sMetaData*>(rec->BlockAddress(0));
        const ridez::sChannel& gen = mA.mRidez[mCh];
        memcpy(mB.pdeGdc.scalar, gen.distortionScalar, sizeof mB.pdeGdc.scalar);
        if (!ridez::PdeSetup(f, mB.pdeGdc, meta, host, host ? h->BlockSize(0) : 0, &cSetups::PdeTable, this) &&
            mA.DbgLevel() >= kDbgLevelError)
            CLogger::Print("ALGO ERR: ch=%ld, Distortion calibration Static unvailable. Cannot update GDC table!\n",
                           static_cast<long>(mCh));
        if (!mB.visionSource.direct) ResizerWindows(f);
        else if (mCh == 0) DirectMesh(f);
    }

    // Channel 0's direct picture: the wide lens's correction table from
    // the frame's pair model, made a mesh only once the picture may be
    // corrected (channel 0 corrects its frames off the stream only). The
    // centre is the lens model's principal point (the frame's middle
    // without one) and the picture's source the vision ROI, both on the
    // back end's input.
    void DirectMesh(const ridez::sPdeFrame& f) {
        constexpr uint32_t kDomainFrame = 0, kDomainBackEnd = 5, kSizeSensor = 0, kSizeInput = 1;
        CISPBESProcDrvRidez* bes = mB.drv.besProc;
        if (!bes) return;
        ridez::sPdeMeshFrame m{};
        m.streaming = f.streaming;
        m.meshOn = !f.streaming;
        memcpy(m.roi, f.roi, sizeof m.roi);
        const uint32_t ch = static_cast<uint32_t>(mCh), frame = mMeta->frameNumber;
        // The model's centre as a pixel of a 16-bit frame (a NaN is 0).
        auto pixel = [](float v) { return static_cast<uint32_t>(lroundf(fminf(fmaxf(v, 0.0f), 65535.0f))); };
        const bool lens = mMeta->distortion.valid != 0;
        CProcWindowService::sRect c{lens ? pixel(mMeta->distortion.principal[0]) : mMeta->width / 2u,
                                    lens ? pixel(mMeta->distortion.principal[1]) : mMeta->height / 2u, 0, 0};
        const CProcWindowService::sRect roi{f.roi[0], f.roi[1], f.roi[2], f.roi[3]}, centre = c;
        CProcWindowService::sRect r = roi;
        CProcWindowService::sSize a{}, b{};
        if (CProcWindowService* pw = CProcWindowService::instance) {
            if (pw->MapAbsoluteRect(ch, kDomainFrame, kDomainBackEnd, &centre, &c, frame, mStill, false, true) != 0)
                c = centre;
            if (pw->MapAbsoluteRect(ch, kDomainFrame, kDomainBackEnd, &roi, &r, frame, mStill, false, true) != 0)
                r = roi;
            pw->ProcWindowOutputSizeGet(ch, kSizeSensor, &a, frame);
            pw->ProcWindowOutputSizeGet(ch, kSizeInput, &b, frame);
        }
        m.centre[0] = static_cast<int32_t>(c.x), m.centre[1] = static_cast<int32_t>(c.y);
        m.window[0] = static_cast<int32_t>(r.x), m.window[1] = static_cast<int32_t>(r.y);
        m.window[2] = static_cast<int32_t>(r.width), m.window[3] = static_cast<int32_t>(r.height);
        m.sensorWidth = a.width, m.inputWidth = b.width;
        m.visionWidth = f.visionWidth, m.visionHeight = f.visionHeight;
        ridez::PdeMesh(m, mB.pdeMesh, CDistMultiDrv::ms_distMultiDrv, *bes, mA.WarperPool(),
                       mA.TraceLevel(CAlgoControl::kTraceDepth));
    }

    // The resizer path: vision pipe 0 programmed for the source, and its
    // windows into the frame's record of the window service: the
    // pre-halved source (13), the picture (size 12, window 14) and the
    // keypoint input (size 13, which the host metadata's keypoint counts
    // read). No keypoint input size is kept, so the keypoint input is the
    // picture itself.
    void ResizerWindows(const ridez::sPdeFrame& f) {
        const uint32_t width = mB.visionSource.width, height = mB.visionSource.height;
        if (!width || !height || !f.visionWidth || !f.visionHeight) return;
        const int32_t r[4] = {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height)};
        const ridez::sPdeResizerWindows w =
            ridez::PdeResizerWindows(r, width, height, f.visionWidth, f.visionHeight, 0);
        if (mB.drv.visStats) ridez::PdeResizerProgram(*mB.drv.visStats, w, width, height);
        CProcWindowService* pw = CProcWindowService::instance;
        if (!pw) return;
        constexpr uint32_t kSource = 13, kPicture = 14, kPictureSize = 12, kKeySize = 13;
        CProcWindowService::sWindowSet set{};
        set.frame = mMeta->frameNumber;
        set.rects[kSource] = {static_cast<uint32_t>(w.source[0]), static_cast<uint32_t>(w.source[1]),
                              static_cast<uint32_t>(w.source[2]), static_cast<uint32_t>(w.source[3])};
        set.rects[kPicture] = {0, 0, w.picture[0], w.picture[1]};
        set.sizes[kPictureSize] = {w.picture[0], w.picture[1]};
        set.sizes[kKeySize] = {w.keypoint[0], w.keypoint[1]};
        set.rectMask = 1u << kSource | 1u << kPicture;
        set.sizeMask = 1u << kPictureSize | 1u << kKeySize;
        set.valid = set.record = true;
        ridez::KeepFramePath(*pw, static_cast<uint32_t>(mCh), set);
        pw->ProcWindowSet(static_cast<uint32_t>(mCh), set);
    }

    // The keypoint detector on a preview frame's picture while the host has
    // the keypoint output on; the configuration's sequence goes with the
    // frame, for its record.
    void Keypoints() {
        CISPVisionDetKeyDrvRidez* k = mB.drv.visStats ? mB.drv.visStats->GetDetKeyDrv() : nullptr;
        const CAlgoControl::sGeneral* g = mA.General(mCh);
        const uint32_t w = mB.previewSize[0] ? mB.previewSize[0] : mMeta->width,
                       h = mB.previewSize[1] ? mB.previewSize[1] : mMeta->height;
        uint32_t sequence = 0;
        uint16_t thresholds[keypoint::kGrid * keypoint::kGrid];
        uint8_t shifts[2];
        const bool given = mA.KeypointConfig(mCh, &sequence, thresholds, shifts);
        const keypoint::sDetectorSetup d =
            keypoint::DetectorSetup(w, h, given ? thresholds : nullptr, given ? shifts : nullptr);
        const bool on = k && !mStill && g && g->keyPointEnable && d.valid;
        if (k) k->Enable(on);
        if (!on) return;
        k->KeyDetectionConfig(0, 1, d.responseShift);
        k->SetSubSample(d.subsample);
        k->SrcFrameSet(d.width, d.height);
        k->DetectRegionSet(d.startX, d.startY, d.blockW, d.blockH);
        k->DetectThresholdSet(d.thresholds);
        k->KeyOutShiftSet(d.keyOutShift);
        k->KeyOutMaxSet(keypoint::kMaxKeys);
        mB.keySequences.Set(mMeta->frameNumber, sequence);
    }

    // No frame runs SBM yet: its HPP path off.
    // What the noise model is asked for the frame: its sensor (whose model
    // the service finds in any slot, else slot 0's), gain stages and
    // readout binning.
    CISPMSProcDrvRidez::sNoiseFrame NoiseFrame() const {
        CISPMSProcDrvRidez::sNoiseFrame n{};
        n.sensorId = mMeta->sensorId;
        n.binned = mMeta->sifBinned[0] || mMeta->sifBinned[1];
        n.gains[0] = mMeta->analogGain, n.gains[1] = mMeta->digitalGain;
        n.gains[2] = mMeta->sensorDigitalGain, n.gains[3] = mMeta->ispGain;
        return n;
    }

    // The host's MBNR record of the frame's use case (0 streaming, 1 still):
    // its mode switches the reducer, its five level pairs are the strength
    // record (the first pair the strength and second strength, the other
    // four the bands'); a record the host changed takes the full path once.
    // On the full path the sensor's tuning stands for the strength, the
    // band sets and the level; its strength stays the use case's in place
    // of the record's until the host sends a new record. The reducer's
    // scale is the full-resolution scaler's; no frame feeds SBM yet.
    void Mbnr() {
        if (!mB.drv.msProc) return;
        const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh);
        const uint32_t u = mStill ? 1 : 0;
        ridez::sMbnrFrame f{};
        f.on = bayer && bayer->mbnrActive[u];
        f.still = mStill;
        bool changed = false;
        if (bayer) {
            static_assert(sizeof f.strength == sizeof bayer->mbnr[u].pair);
            memcpy(f.strength, bayer->mbnr[u].pair, sizeof f.strength);
            changed = memcmp(&bayer->mbnr[u], mB.mbnrSeen[u], sizeof mB.mbnrSeen[u]) != 0;
            f.radius = static_cast<uint8_t>(bayer->rnfRadiusScale);
        }
        constexpr uint32_t kMbnrSlot = 15;
        f.processing = mStill || !mMeta->frameNumber || changed || SlotDue(kMbnrSlot);
        if (changed) mB.mbnrTuned[u] = false;
        if (mB.mbnrTuned[u]) f.strength[0] = mB.mbnrTunedStrength[u];
        NrTuning(f.tuning);
        if (f.on && f.processing && f.tuning.Valid(sIspNrSharpeningTuning::kMbnrStrength))
            mB.mbnrTuned[u] = true, mB.mbnrTunedStrength[u] = ridez::MbnrStrength(f);
        f.gainWord = f.demosaicWord = 256;
        f.tuningGain = f.nrScale = 1.0f;
        FsclScale(f.scale);
        f.noise = NoiseFrame();
        uint16_t wb[4] = {4096, 4096, 4096, 4096};
        if (mB.drv.wbg) mB.drv.wbg->GainGet(wb);
        PyramidFrame(f);
        ridez::sMbnrPyramidOut out{};
        out.rast = mB.drv.rastProc;
        out.regs = mA.mGen[mCh].regConfig;
        ridez::MbnrSetup(*mB.drv.msProc, mB.drv.rawProc, mB.drv.clrProc, wb, f, &out);
        if (f.on && bayer) memcpy(mB.mbnrSeen[u], &bayer->mbnr[u], sizeof mB.mbnrSeen[u]);
        if (out.dmaFilled) SendPyramid(out);
    }

    // The pyramid is built on the frame's size (the full-size scaler's
    // output); the temporal filter's level count is 1 (no command gives
    // it) and no option limits the levels.
    void PyramidFrame(ridez::sMbnrFrame& f) const {
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        f.temporalOutput = mB.groups.temporal;
        f.pyramidSize[0] = mMeta->width, f.pyramidSize[1] = mMeta->height;
        f.tfThisStep = d && d->tfEnabled && !mStill;
        f.tfLevelCount = 1;
        f.tfFrameCount = mB.mstf.frameCount;
        f.stepMode = mB.stepMode, f.stepIndex = mB.stepIndex;
    }

    // Group 0 to the still flow on a still that has one, else to the
    // preview flow, group 1 likewise; group 1 is what the temporal filter
    // starts with.
    void SendPyramid(const ridez::sMbnrPyramidOut& out) {
        CFlowBase* flow = mStill && mA.StillFlow(mCh) ? mA.StillFlow(mCh) : mA.VideoFlow(mCh);
        for (uint32_t g = 0; g < 2; ++g)
            if (flow) flow->SetMultiScaleDmaConfig(out.dma[g], g, mCh);
        memcpy(mB.mstfDmaConfig, out.dma[1], sizeof mB.mstfDmaConfig);
    }

    // The preview flow's temporal filter on the frames the host's
    // temporal filter takes (streaming ones): started once, again on a new
    // size, stopped after a multi-step sequence's last step; while it runs
    // the tile stage takes its levels and pipe selection 29 is 55. The
    // size is the frame's; no command gives the filter's level count (1)
    // and none asks for a restart.
    void Mstf() {
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        const uint16_t size[2] = {mMeta->width, mMeta->height};
        const uint32_t a =
            ridez::MstfStep(mB.mstf, d && d->tfEnabled && !mStill, mStill, false, size, mB.stepMode, mB.stepIndex);
        if (a & (ridez::kMstfStart | ridez::kMstfStop)) mA.MstfApply(mCh, a, mB.mstfDmaConfig);
        if (!(a & ridez::kMstfTiles)) return;
        constexpr uint32_t kLevelsAt = 16, kZeroAt = 17, kGroupAt = 18, kLevelCount = 1, kTfPipe = 29, kTfCode = 55;
        const uint8_t* c = mB.mstfDmaConfig;
        const uint8_t tiles[5] = {c[kLevelsAt], static_cast<uint8_t>(c[kLevelsAt] + kLevelCount - 1), c[kZeroAt], 1,
                                  static_cast<uint8_t>(!c[kGroupAt])};
        if (mB.drv.tileProc) mB.drv.tileProc->SetTileProcConfig(tiles);
        if (CIspHWRegConfigRidez* r = mA.mGen[mCh].regConfig) r->WriteRegValue(ispreg::kPipeSelFirst[kTfPipe], kTfCode);
    }

    // Fusion from the host's temporal-filter enable (its fusion type) on a
    // streaming frame; the frame's exposure, white balance and picture, and
    // the sensor's tuning of its strength and level.
    void Fuse() {
        if (!mB.drv.msProc) return;
        ridez::sFuseSetupFrame f{};
        const CAlgoControl::sNoiseColour* n = mA.NoiseColour(mCh);
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        f.fuseEnabled = n ? n->fusionType : 0;
        f.tfThisStep = d && d->tfEnabled && !mStill;
        f.still = mStill;
        f.stepMode = mB.stepMode, f.stepIndex = mB.stepIndex;
        f.size[0] = mMeta->width, f.size[1] = mMeta->height;
        if (const CAlgoControl::sBayerSettings* bayer = mA.Bayer(mCh))
            f.radius = static_cast<uint8_t>(bayer->rnfRadiusScale);
        f.fuseStrength = 1.0f, f.nrScale = 1.0f;
        f.gainWord = 256;
        f.frame.noise = NoiseFrame();
        f.frame.exposure[0] = f.frame.exposure[1] = mMeta->exposureUs;
        memcpy(f.frame.wbGains, mMeta->awbGains, sizeof f.frame.wbGains);
        NrTuning(f.tuning);
        ridez::FuseSetup(*mB.drv.msProc, mB.drv.rawProc, mB.fuse, f);
    }

    void Sbm() {
        mB.sbmActive = false;
        if (mB.drv.clrProc) mB.drv.clrProc->HPPBypass(true);
    }
    // Local contrast on the frames that feed the temporal output, at the
    // channel's strength, which the tuning's replaces from this frame on;
    // bypassed on the others.
    void Lce() {
        if (!mB.drv.clrProc) return;
        mB.drv.clrProc->LCEBypass(!mB.groups.temporal);
        if (!mB.groups.temporal) return;
        sIspNrSharpeningTuning t;
        NrTuning(t);
        mB.lceStrength = static_cast<uint8_t>(t.Or(sIspNrSharpeningTuning::kLceStrength, mB.lceStrength));
        mB.drv.clrProc->LCEProcess(mB.lceStrength, FrameGain());
    }

    // Single-pass, multi-pass and multi-step frames.
    void MainDest() {
        const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh);
        if (!d) return;
        ridez::sDestFrame f{};
        f.still = mStill;
        f.hasStillFlow = mA.StillFlow(mCh) != nullptr;
        f.dualRawScaler = mA.mRidez[mCh].components.dualRawScaler;
        if (const CAlgoControl::sGeneral* g = mA.General(mCh)) {
            f.cameraMode = g->camMode;
            // The keypoint output is the vision output a preview frame asks for.
            f.vision = f.visionPipe1 = g->keyPointEnable && !mStill;
        }
        // A still's own picture goes only to a still flow, which alone is
        // given its record.
        const ridez::sVisionPipe0 pipe0 = !mStill          ? mB.visionPipe0
                                          : f.hasStillFlow ? mB.stillVisionPipe0
                                                           : ridez::sVisionPipe0{};
        f.vision = f.vision || (pipe0.on && !pipe0.direct);
        f.tfThisStep = d->tfEnabled && !mStill;
        f.temporalOutput = mB.groups.temporal;
        for (uint32_t u = 0; u < 2; ++u) f.unitActive[u] = mB.stat[u].active;
        uint32_t& word = f.still && f.hasStillFlow ? mB.stillOutputFlags : mB.outputFlags;
        if (d->msActive) {
            word = ridez::MultiStepDestinations(f, d->msMode, d->stepIndex, word, mB.dmaEnable);
            return;
        }
        word = d->mpActive ? ridez::MultiPassDestinations(f, d->mpMode, d->passIndex, word)
                           : ridez::SinglePassDestinations(f, word);
        ridez::DestinationDmas(f, d->mpActive, d->mpMode, d->passIndex, mB.dmaEnable);
        if (d->mpActive && ridez::PassKeepsPedestal(d->mpMode, d->passIndex)) PedestalKept(f);
    }

    // The bracket's picture pass keeps the black pedestal: its tone stage
    // is routed past (pipe selection 20), into the temporal output when
    // the frame feeds it.
    void PedestalKept(const ridez::sDestFrame& f) {
        constexpr uint32_t kTonePipe = 20, kToTemporal = 65590, kPastTone = 24;
        if (CIspHWRegConfigRidez* r = mA.mGen[mCh].regConfig)
            r->WriteRegValue(ispreg::kPipeSelFirst[kTonePipe], f.temporalOutput ? kToTemporal : kPastTone);
    }

    // The frame's output is the picture its flow writes (a preview the
    // size the stream was set up with, a still its own), scaled from the
    // frame's crop (the whole frame unless a zoom cut it), in 4:2:0 two
    // planes. Laid before the vision set-up too, which must see this
    // frame's output and crop, not the frame before's.
    void FrameOutput() {
        ridez::sBesOutput& o = mB.bes.out[mStill ? 2 : 0];
        const algoctl::sImageSizes s = mA.ImageSizesOf(mCh, mMeta, mStill);
        mB.bes.inputWidth = s.besSource[0], mB.bes.inputHeight = s.besSource[1];
        o.enable = 1;
        // A preview frame's crop is the one its zoom placed, from the front
        // end's output onto the back end's source (the same size unless a
        // frame's record and the channel's binning disagree).
        const uint16_t none[4] = {};
        ridez::InputCrop(s.besSource[0], s.besSource[1], mStill ? none : mMeta->backEndCrop[0], mMeta->backEndFrame,
                         o.crop);
        const bool streamSized = !mStill && mB.previewSize[0] && mB.previewSize[1];
        o.width = streamSized ? mB.previewSize[0] : mMeta->width;
        o.height = streamSized ? mB.previewSize[1] : mMeta->height;
        o.format = kNv12Format;
    }

    // A video frame's pyramid window and the back end's virtual-crop switch
    // into the frame's record; the pyramid's source size is the host's VIO
    // size when it gave one, else output 0's picture.
    void ProcWindow() {
        CProcWindowService* pw = CProcWindowService::instance;
        if (mStill || !pw || !mMeta) return;
        const auto rect = [](const uint32_t c[4]) { return CProcWindowService::sRect{c[0], c[1], c[2], c[3]}; };
        ridez::sPyramidWindowFrame f{};
        f.frame = mMeta->frameNumber;
        f.output0 = mB.bes.out[0].enable, f.output1 = mB.bes.out[1].enable;
        f.output0Crop = rect(mB.bes.out[0].crop), f.output1Crop = rect(mB.bes.out[1].crop);
        f.pyramidSize = {mB.bes.out[0].width, mB.bes.out[0].height};
        if (const CAlgoControl::sBackEndOutputState* o = mA.BackEndOutput(mCh)) {
            f.virtualCrop = o->virtualCropEnable;
            const sBTRect v = mA.VirtualCropInProcessing(mCh, mMeta);
            f.virtualRect = {v.x, v.y, v.width, v.height};
            if (o->vioWidth && o->vioHeight) f.pyramidSize = {o->vioWidth, o->vioHeight};
        }
        if (const algoctl::sAlgoControlChDescr* d = mA.Desc(mCh)) f.colourOutput = d->clrEnable;
        if (const CAlgoControl::sNoiseColour* n = mA.NoiseColour(mCh)) {
            const sBTRect& c = n->clrCrop[2];
            f.colourCrop = {c.x, c.y, c.width, c.height};
        }
        f.warpMode = mB.drv.besProc ? mB.drv.besProc->WarpMode() : 0;
        ridez::UpdateProcWindow(*pw, static_cast<uint32_t>(mCh), f);
    }

    void Bes() {
        if (!mB.drv.besProc) return;
        FrameOutput();
        ridez::sBesFrame f{};
        f.channel = mCh, f.still = mStill;
        f.replayFromMemory = false;
        if (const CAlgoControl::sBackEndOutputState* o = mA.BackEndOutput(mCh)) {
            mB.bes.auxCascade = o->auxCascade;
            f.flowTileGdc = o->tileGdc[mStill ? 1 : 0];
        }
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
    ridez::RunChannelProcess(
        f, b.groups, ridez::PassCompletesFrame(f.multiPass, f.passMode, f.passIndex, algoctl::kPassCount), sink);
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
    // A step feeds the temporal output as its frame does, but for the
    // hue-map and last strip steps and a raw-only or unprocessed channel.
    const CAlgoControl::sGeneral* g = General(channel);
    const bool processed = !g || (g->camMode != 1 && g->camMode != 2);
    b.groups.temporal = (entry.ref.extra[kFrameFlagsAt] >> 3 & 1) && processed && !plan.hueMap && !plan.lastStripStep;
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
