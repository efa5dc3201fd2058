// CAlgoControlRidez's statistics post-processing: a completion's kinds by
// its pass and step, the front-end units laid out and posted to the 3A
// filters, the defect-pixel and face-detection outputs, each refused with a
// line when its buffer cannot hold what goes in it.
#include <stddef.h>
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/blocksetup/af_roi.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/frame/blocksetup/stats_output.h"
#include "camera/frame/blocksetup/hith_header.h"
#include "camera/frame/blocksetup/algo_frame_geometry.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/frame/blocksetup/detector_setup.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "camera/hardware/engine/engine_client.h"
#include "camera/hardware/engine/reg_config.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kFrameUs = 33334;    // the bound of a waiting post
constexpr uint32_t kAfTileRegion = 15;  // the AF tiles' component
constexpr uint32_t kDpcData = 16384, kDpcTrailerEnd = 0x4040, kFdHeader = 192, kFdTmeMap = 0x6000;

int FrameWait() {
    const uint32_t unit = kRuzBuild.timeoutUnitUs ? kRuzBuild.timeoutUnitUs : 1;
    return static_cast<int>(kFrameUs / unit ? kFrameUs / unit : 1);
}

uint32_t U32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

ridez::sFrameInfo InfoOf(const CMsgQueue::sEntry& e) {
    ridez::sFrameInfo f{};
    const uint8_t* r = e.ref.extra;
    memcpy(&f.frame, r + 4, 4);
    memcpy(&f.width, r + 8, 2);
    memcpy(&f.height, r + 10, 2);
    f.route = r[38] >> 3 & 7;
    return f;
}

// The frame's own buffers come before the two statistics headers.
CBuffer* FrameBuffer(const CMsgQueue::sEntry& e, uint32_t i) {
    return e.count >= 2 && i < e.count - 2 ? e.ref.buffers[i] : nullptr;
}

uint8_t* DataOf(CBuffer* b, uint32_t& bytes) {
    bytes = b && b->BlockCount() ? b->BlockSize(0) : 0;
    return bytes ? static_cast<uint8_t*>(b->BlockAddress(0)) : nullptr;
}

// FOD takes the units of channels 0, 1 and 4 while they run in multi-sensor
// sync, on frames that ask for it.
bool FodWanted(uint64_t channel, CBuffer* meta) {
    if (channel != 0 && channel != 1 && channel != 4) return false;
    const CSystemConfigurator* s = CSystemConfigurator::instance;
    if (!s || !s->MSSyncGet(static_cast<uint32_t>(channel))) return false;
    uint32_t bytes = 0;
    const uint8_t* m = DataOf(meta, bytes);
    return m && bytes >= sizeof(sMetaData) && (m[offsetof(sMetaData, fodRequest)] & 0xE);
}

// The flow's completion carries the bundle in one buffer: its data are the
// job's eleven statistics references (the flow's algorithm-data record).
CBuffer** BundleOf(CBuffer** buffers, unsigned long count) {
    CBuffer* r = buffers && count ? buffers[0] : nullptr;
    if (!r || !r->BlockCount() || !r->BlockAddress(0) || r->BlockSize(0) < ridez::kBundle * sizeof(CBuffer*))
        return nullptr;
    return static_cast<CBuffer**>(r->BlockAddress(0));
}

}  // namespace

void CAlgoControlRidez::StatsBuffFree(CBuffer** buffers, unsigned long count) {
    CBuffer** bundle = BundleOf(buffers, count);
    for (uint32_t i = 0; bundle && i < ridez::kBundle; ++i)
        if (bundle[i]) {
            bundle[i]->Release(false, false);
            bundle[i] = nullptr;
        }
}

void CAlgoControlRidez::ChannelStatProcess(uint64_t channel, CBuffer** buffers, unsigned long count, sEntry* entry,
                                           const uint8_t* done) {
    ridez::sBlockState* b = Blocks(channel);
    CBuffer** bundle = BundleOf(buffers, count);
    if (!b || !entry || !bundle || !done) return;
    const uint32_t m = U32(done + kStatStepModeAt), k = done[kStatStepAt];
    CBuffer* held = bundle[ridez::kBundleHeld];
    const algoctl::sAlgoControlChDescr* d = Desc(channel);
    const uint32_t plan = ridez::PreviewStatPlan(m, k, held, d && d->tfEnabled, b->tnrAverage);
    if (plan & ridez::kHold) {
        HeldRelease(channel);
        held->Retain(false, false);
        b->heldStats = held;
        return;
    }
    StatKinds(channel, plan, bundle, ridez::kBundle, *entry);
}

void CAlgoControlRidez::ChannelStatStillProcess(uint64_t channel, CBuffer** buffers, unsigned long count, sEntry* entry,
                                                const uint8_t* done) {
    CBuffer** bundle = BundleOf(buffers, count);
    if (!Blocks(channel) || !entry || !bundle || !done) return;
    const uint32_t plan =
        ridez::StillStatPlan(U32(done + kStatPassModeAt), done[kStatPassAt], U32(done + kStatStepModeAt),
                             done[kStatStepAt], algoctl::kPassCount, algoctl::kStepCount);
    StatKinds(channel, plan, bundle, ridez::kBundle, *entry);
}

// The main section's 24 bytes at 0x1090, for a frame with host metadata
// whose section holds them.
void CAlgoControlRidez::CompressedSizeProcess(uint64_t, sEntry* entry) {
    constexpr uint32_t kAt = 0x1090, kBytes = 24;
    uint32_t bytes = 0;
    uint8_t* host = entry ? DataOf(FrameBuffer(*entry, 2), bytes) : nullptr;
    const uint32_t main = host && bytes >= 0x1C ? U32(host + 0x18) : 0;
    if (!main || main > bytes || bytes - main < kAt + kBytes) return;
    memset(host + main + kAt, 0, kBytes);
}

void CAlgoControlRidez::StatKinds(uint64_t channel, uint32_t plan, CBuffer** bundle, unsigned long count,
                                  sEntry& entry) {
    ridez::sBlockState& b = *Blocks(channel);
    auto at = [&](uint32_t i) { return i < count ? bundle[i] : nullptr; };
    const ridez::sFrameInfo info = InfoOf(entry);
    if ((plan & ridez::kHith) && at(ridez::kBundleHith)) HithPost(channel, at(ridez::kBundleHith), entry, info);
    CBuffer* dpc[2] = {at(ridez::kBundleDpc), at(ridez::kBundleDpc + 1)};
    if ((plan & ridez::kDpc) && (dpc[0] || dpc[1])) DPCStatProcess(channel, dpc, entry);
    if ((plan & ridez::kTnr) && ++b.tnrCount && FrameBuffer(entry, 2)) {
        uint32_t bytes = 0;
        uint8_t* host = DataOf(FrameBuffer(entry, 2), bytes);
        const uint32_t main = bytes >= 0x1C ? U32(host + 0x18) : 0;
        if (main && main <= bytes && bytes - main >= 0x1016) {
            uint16_t word;
            memcpy(&word, host + main + 0x1014, 2);
            word = ridez::TnrAverageMark(word, b.tnrCount, b.tnrFrames);
            memcpy(host + main + 0x1014, &word, 2);
        }
    }
    // A frame with host metadata gets its histograms there and still asks
    // the tone curve, whose curve it needs as much as a frame without.
    if ((plan & ridez::kRgbHist) && (entry.ref.extra[39] >> 6 & 1)) {
        if (FrameBuffer(entry, 2)) RgbHistToHost(channel, entry);
        RgbHistOut(channel, entry, info);
    }
    CBuffer* units[2] = {at(ridez::kBundleFe), at(ridez::kBundleFe + 1)};
    if ((plan & ridez::kFeStats) && (units[0] || units[1])) FEStatProcess(channel, units, entry);
    if ((plan & ridez::kFd) && at(ridez::kBundleFd)) FDProcess(channel, at(ridez::kBundleFd), entry);
    if (plan & ridez::kBHist) BHistToHost(channel, entry);
    if (plan & ridez::kRegSum)
        if (CIspHWRegConfigRidez* r = RequestConfig(entry)) {
            static constexpr uint32_t kCounters[] = {0x240138, 0x24013C, 0x240140};
            uint32_t sum = 0;
            for (uint32_t reg : kCounters) sum += r->ReadRawReg(reg);
            b.regCounterSum = sum;
        }
    if (at(ridez::kBundleKey)) KeypointPost(channel, at(ridez::kBundleKey), entry);
}

// The record goes with the frame's metadata and host metadata; a frame the
// set-up gave no configuration (the output just switched on, or the frame
// no longer known) has none the filter could check, and is not posted.
void CAlgoControlRidez::KeypointPost(uint64_t channel, CBuffer* record, const sEntry& entry) {
    ridez::sBlockState& b = *Blocks(channel);
    CPipe* pipe = StatPipe(channel, kOutKey);
    uint32_t sequence = 0, bytes = 0, metaBytes = 0;
    const uint8_t* meta = DataOf(FrameBuffer(entry, 1), metaBytes);
    if (!pipe || !meta || metaBytes < sizeof(sMetaData)) return;
    uint32_t frame;
    memcpy(&frame, meta + offsetof(sMetaData, frameNumber), sizeof frame);
    if (!b.keySequences.Get(frame, &sequence)) return;
    record->Invalidate();
    uint8_t* data = DataOf(record, bytes);
    if (!keypoint::StampSequence(data, bytes, sequence)) return;
    // The pipe holds each buffer for the filter.
    CBuffer* m[4] = {nullptr, FrameBuffer(entry, 1), FrameBuffer(entry, 2), record};
    ridez::StatPost(b.posts, pipe, kOutKey, 0, 4, m, nullptr, 0);
}

CIspHWRegConfigRidez* CAlgoControlRidez::RequestConfig(const sEntry& entry) {
    uint16_t index;
    memcpy(&index, entry.ref.extra, 2);
    CIspHWRegConfigRidez** list = CIspEngineClientRidez::ppReqList;
    return list && index < CIspEngineClientRidez::nbrOfReq ? list[index] : nullptr;
}

// The header from the frame's summary, the sections where the buffer's
// fixed layout puts them (the completion record carries no offsets of its
// own here), then the global histograms from the request's table 99. A
// buffer short of the layout is not posted.
bool CAlgoControlRidez::HithHeaderWrite(uint64_t channel, CBuffer* hith, const sEntry& entry) {
    constexpr uint32_t kGlobalTable = 99;
    const algoctl::sHithLayout l = algoctl::GetHITHStatSize();
    uint32_t bytes = 0;
    uint8_t* data = DataOf(hith, bytes);
    const ridez::sHithHeader h = ridez::HithHeaderOf(
        entry.ref.extra + ridez::kHithSummaryAt, reinterpret_cast<uintptr_t>(data), l.thumbnailOffset, l.localOffset);
    if (!data || bytes < h.tableOffset + ridez::kHithTableBytes) {
        CLogger::Print("ALGO ERR: ch %llu: HITH buffer of %lu bytes\n", static_cast<unsigned long long>(channel),
                       static_cast<unsigned long>(bytes));
        return false;
    }
    memcpy(data, &h, sizeof h);
    if (h.tableOn)
        if (CIspHWRegConfigRidez* r = RequestConfig(entry))
            r->AccessTable(kGlobalTable, reinterpret_cast<uint32_t*>(data + h.tableOffset), ridez::kHithTableBytes / 4,
                           0, 0, false);
    return true;
}

// The local tone map wants the newest statistics: on a full pipe the
// oldest message gives way, unless the last post went out on route 2.
void CAlgoControlRidez::HithPost(uint64_t channel, CBuffer* hith, const sEntry& entry, const ridez::sFrameInfo& info) {
    ridez::sBlockState& b = *Blocks(channel);
    CPipe* pipe = StatPipe(channel, kOutLTM);
    if (!pipe || !HithHeaderWrite(channel, hith, entry)) return;
    CBuffer* msg[2] = {hith, FrameBuffer(entry, 1)};
    ruzMsg m;
    if (!m.SetBuffers(b.posts.sequence++, 2, msg, sizeof info, &info)) return;
    bool posted = pipe->Post(&m, 0) == 0;
    if (!posted && !b.hithLastRoute2) {
        ruzMsg old;
        if (pipe->Pend(&old, 0) == 0 && old.Kind() == eRuzMsgBuffers) {
            const uint64_t n = old.BufferCount() < CMsgQueue::kBuffers ? old.BufferCount() : CMsgQueue::kBuffers;
            for (uint64_t i = 0; i < n; ++i)
                if (CBuffer* x = old.Buffers()[i]) x->Release(false, false);
        }
        posted = pipe->Post(&m, 0) == 0;
    }
    if (!posted) {
        ++b.posts.lost[kOutLTM];
        return;
    }
    b.hithLastRoute2 = info.route == 2;
}

// The scene value and the contrasts the shadow rules read are values of
// the frame's metadata that no field of this system's frame record holds:
// 0. A channel whose sensor has no shadow tuning says so once, not every
// frame.
float CAlgoControlRidez::ShadowScore(uint64_t channel, const uint32_t hist[4][256]) const {
    CTuningParamService* tuning = CTuningParamService::instance;
    CSensorTuningParam* sensor = tuning ? tuning->ChannelParam(static_cast<uint32_t>(channel)) : nullptr;
    if (!sensor || channel == 3 || channel == 5) return 0.0f;
    sHDRShadowTuning t{};
    sensor->getHDRShadowTuning(&t);
    ridez::sBlockState& b = *Blocks(channel);
    if (!t.filled) {
        if (!b.shadowUntunedSaid)
            CLogger::Print("ch=%lu, sensor=0x%x, no tuning defined\n", static_cast<unsigned long>(channel),
                           sensor->IDGet());
        b.shadowUntunedSaid = true;
        return 0.0f;
    }
    b.shadowUntunedSaid = false;
    return ridez::HdrShadowScore(channel, t, hist, 0.0f, 0.0f, 0.0f);
}

// The histograms go out on their own, in a buffer of the channel's first
// pool, with the frame's information (no host record: the host's sections
// are algorithm control's to fill); a frame without one, or with route 3,
// has none.
void CAlgoControlRidez::RgbHistOut(uint64_t channel, const sEntry& entry, const ridez::sFrameInfo& info) {
    constexpr uint32_t kBytes = 4096;
    CPipe* pipe = StatPipe(channel, kOutRGBHist);
    CIspHWRegConfigRidez* r = RequestConfig(entry);
    CBufferPool* pool = Pool(PoolIndexGet(channel, 0, 0));
    if (!pipe || !r || !pool || info.route == 3) return;
    CBuffer* hist = pool->Get(0);
    if (!hist) return;
    if (!hist->BlockCount() || hist->BlockSize(0) < kBytes) {
        CLogger::Print("ALGO ERR: ch %llu: RGB histogram buffer of %lu bytes\n",
                       static_cast<unsigned long long>(channel),
                       hist->BlockCount() ? static_cast<unsigned long>(hist->BlockSize(0)) : 0ul);
        hist->Release(false, false);
        return;
    }
    r->AccessTable(103, static_cast<uint32_t*>(hist->BlockAddress(0)), kBytes / 4, 0, 0, false);
    hist->PayloadSet(kBytes);
    CBuffer* msg[3] = {hist, nullptr, FrameBuffer(entry, 1)};
    const tonecurve::sToneCurveRequest t = ToneRequestOf(channel, msg[2]);
    ridez::StatPost(Blocks(channel)->posts, pipe, kOutRGBHist, 0, 3, msg, &t, sizeof t);
    hist->Release(false, false);
}

// The tone curve answers the sequence its last result named; the lux is
// the frame's, in whole lux.
tonecurve::sToneCurveRequest CAlgoControlRidez::ToneRequestOf(uint64_t channel, CBuffer* meta) const {
    tonecurve::sToneCurveRequest t{};
    t.sequence = ToneSequence(channel);
    uint32_t bytes = 0;
    if (const uint8_t* m = DataOf(meta, bytes); m && bytes >= sizeof(sMetaData)) {
        float lux;
        memcpy(&lux, m + offsetof(sMetaData, lux), sizeof lux);
        t.lux = lux >= 65535.0f ? 65535 : lux > 0.0f ? static_cast<uint16_t>(lux) : 0;
    }
    return t;
}

// The host's B-histogram section (its offset at 0xA8) says "none" unless
// the host asked for the section (kind 37 of its metadata mask, route 2's
// own for a frame on route 2) and the block's component (38) is on; then
// the histogram's corners and its 256 bins (table 118), both from the
// frame's own request: the working registers belong to a later frame. A
// section too short for the bins says "none" as well.
void CAlgoControlRidez::BHistToHost(uint64_t channel, const sEntry& entry) const {
    uint32_t bytes = 0;
    uint8_t* host = DataOf(FrameBuffer(entry, 2), bytes);
    const uint32_t section = host && bytes >= 0xAC ? U32(host + 0xA8) : 0;
    if (!section || section > bytes || bytes - section < 2) return;
    constexpr uint64_t kSectionKind = 1ull << 37;
    constexpr uint32_t kWords = 256, kEnd = 12 + 4 * kWords, kRegion = 0x250580, kCoord = 0x1FFF;
    const bool wanted = (MetaDataRequired(channel, InfoOf(entry).route == 2 ? 1 : 0) & kSectionKind) && mRidez &&
                        channel < Channels() && mRidez[channel].components.bhistEnabled;
    CIspHWRegConfigRidez* r = RequestConfig(entry);
    uint8_t* out = host + section;
    if (!wanted || !r || bytes - section < kEnd) {
        memset(out, 0, 2);
        return;
    }
    const uint32_t start = r->ReadRawReg(kRegion), end = r->ReadRawReg(kRegion + 4);
    const uint32_t kind = 0x01000001;
    const uint16_t corners[4] = {static_cast<uint16_t>(start & kCoord), static_cast<uint16_t>(start >> 16 & kCoord),
                                 static_cast<uint16_t>(end & kCoord), static_cast<uint16_t>(end >> 16 & kCoord)};
    memcpy(out, &kind, 4);
    memcpy(out + 4, corners, sizeof corners);
    uint32_t bins[kWords];
    r->AccessTable(118, bins, kWords, 0, 0, false);
    memcpy(out + 12, bins, sizeof bins);
}

// The request's RGB histograms (table 103: four of 256 bins) into the host's
// main section, when the section holds them.
void CAlgoControlRidez::RgbHistToHost(uint64_t channel, const sEntry& entry) const {
    uint32_t bytes = 0;
    uint8_t* host = DataOf(FrameBuffer(entry, 2), bytes);
    CIspHWRegConfigRidez* r = RequestConfig(entry);
    const uint32_t main = host && bytes >= 0x1C ? U32(host + 0x18) : 0;
    constexpr uint32_t kWords = 1024, kEnd = 12 + 4 * kWords, kScore = 0x10AC, kShadow = 0x10B0, kAnalysis = 0x10FD;
    if (!r || !main || main > bytes || bytes - main < kEnd) return;
    uint32_t hist[4][256];
    r->AccessTable(103, &hist[0][0], kWords, 0, 0, false);
    memcpy(host + main + 12, hist, sizeof hist);
    const uint32_t kind = 0x01000101;
    memcpy(host + main + 8, &kind, 4);
    // The scores only where the section holds them.
    if (bytes - main <= kAnalysis || !mRidez || channel >= Channels()) return;
    const float score = ridez::HdrScore(channel, mRidez[channel].hdrScore, hist);
    const float shadow = ShadowScore(channel, hist);
    memcpy(host + main + kScore, &score, 4);
    memcpy(host + main + kShadow, &shadow, 4);
    host[main + kAnalysis] = 0;
}

// The AF statistics window of a unit: the AF tiles' region (the one the
// dense grid was laid over) from the statistics window's origin, limited
// by its size and decimated with the unit. A channel without algorithm
// control's unit takes the whole statistics frame of its last set-up.
ridez::sAfStatWindow CAlgoControlRidez::AfWindow(uint64_t channel, uint32_t unit) const {
    ridez::sAfStatWindow w{};
    const uint32_t u = unit < 2 ? unit : 0;
    auto i32 = [](uint32_t v) { return static_cast<int32_t>(v & 0x7FFFFFFF); };
    if (const sAlgoControlStatUnit* a = StatUnit(channel, u)) {
        const sBTRect& r = a->region[kAfTileRegion];
        w.x = i32(r.x), w.y = i32(r.y), w.width = i32(r.width), w.height = i32(r.height);
        w.originX = i32(a->crop.x), w.originY = i32(a->crop.y);
        w.statWidth = a->crop.width, w.statHeight = a->crop.height;
        w.shiftX = a->shiftX, w.shiftY = a->shiftY;
        return w;
    }
    const ridez::sStatUnit& s = Blocks(channel)->stat[u];
    w.width = i32(s.statWidth), w.height = i32(s.statHeight);
    w.statWidth = s.statWidth, w.statHeight = s.statHeight;
    return w;
}

// The host's colour-histogram capture (command 141) waits for a unit
// whose header carries the histogram; a copy, or a destination the copy
// refuses, ends it and answers its held sender.
void CAlgoControlRidez::ColorHistServe(uint64_t channel, uint32_t u, const uint8_t* unit, uint32_t bytes) {
    sAlgoControlStatUnit* state = StatUnitState(channel, u);
    if (!state || !state->colorHistCapture) return;
    if (ridez::ColorHistCopy(unit, bytes, state->colorHistDestination) == ridez::eHistCopy::kPending) return;
    state->colorHistCapture = 0;
    if (ColorHistHeld(channel, u)) ColorHistRelease();
}

void CAlgoControlRidez::FEStatProcess(uint64_t channel, CBuffer* const units[2], sEntry& entry) {
    ridez::sBlockState& b = *Blocks(channel);
    if (entry.count < 2) return;
    // The units' result getters read this request's results.
    if (CIspHWRegConfigRidez* request = RequestConfig(entry))
        for (CISPFEStatsDrvRidez* d : b.drv.feStats)
            if (d) d->SetReadRegConfig(request);
    const ridez::sFrameInfo info = InfoOf(entry);
    const uint8_t want = entry.ref.extra[39];
    for (uint32_t u = 0; u < 2; ++u) {
        uint32_t unitBytes = 0, headerBytes = 0;
        uint8_t* unit = DataOf(units[u], unitBytes);
        const uint8_t* header = DataOf(entry.ref.buffers[entry.count - 2 + u], headerBytes);
        if (!unit || !header) continue;
        if (unitBytes < ridez::kStatsHeader || headerBytes < ridez::kStatsHeader) {
            CLogger::Print("ALGO ERR: ch %llu unit %u: statistics buffers of %u and %u bytes, not used\n",
                           static_cast<unsigned long long>(channel), u, unitBytes, headerBytes);
            ++b.statsSkipped;
            continue;
        }
        memcpy(unit, header, ridez::kStatsHeader);
        if (!ridez::StatsRelayout(unit, unitBytes).done) {
            ++b.statsSkipped;
            continue;
        }
        ColorHistServe(channel, u, unit, unitBytes);
        CBuffer* meta = FrameBuffer(entry, 1);
        CBuffer* host = FrameBuffer(entry, 2);
        CBuffer* side = FrameBuffer(entry, 4);
        const int wait = FrameWait();
        if (want & 1) {
            CBuffer* m[5] = {units[u], meta, host, side, nullptr};
            ridez::StatPost(b.posts, StatPipe(channel, kOutAE), kOutAE, wait, 5, m, &info);
        }
        if (want & 2) {
            CBuffer* m[4] = {units[u], meta, nullptr, side};
            ridez::StatPost(b.posts, StatPipe(channel, kOutAWB), kOutAWB, 0, 4, m, &info);
        }
        if (want & 4) {
            sAlgoControlStatUnit* state = StatUnitState(channel, u);
            if ((b.denseAfChanged || (state && state->denseAfChanged)) && !b.denseAfOverride && channel < 2) {
                b.denseAfChanged = false;
                if (state) state->denseAfChanged = 0;
                ridez::AfRoiUpdate(unit, unitBytes, AfWindow(channel, u), channel, DbgLevel(), state);
            }
            CBuffer* m[4] = {units[u], meta, host, side};
            ridez::StatPost(b.posts, StatPipe(channel, kOutAFStat0), kOutAFStat0, wait, 4, m, &info);
        }
        if (want & 8) {
            CBuffer* m[3] = {units[u], meta, nullptr};
            ridez::StatPost(b.posts, StatPipe(channel, kOutLSC), kOutLSC, 0, 3, m, &info);
        }
        if (FodWanted(channel, meta)) {
            CBuffer* m[2] = {units[u], meta};
            ridez::StatPost(b.posts, StatPipe(channel, kOutFOD), kOutFOD, 0, 2, m, &info);
        }
    }
}

// The frame's rate, sensor mode and sensor id, the fields the defect
// filter works its settings from (the lux, exposure, four gains, white
// balance and first pixel, at the places it reads them), and the defects
// the scaler found, no more than its static list holds.
void CAlgoControlRidez::DpcTrailerFill(uint64_t channel, uint8_t* data, uint32_t scaler, const sEntry& entry) {
    constexpr uint32_t kDefectsReg = 0x1A0910;
    uint32_t bytes = 0;
    const uint8_t* m = DataOf(FrameBuffer(entry, 1), bytes);
    if (m && bytes >= sizeof(sMetaData)) {
        sMetaData meta;
        memcpy(&meta, m, sizeof meta);
        const int16_t lux = static_cast<int16_t>(meta.lux >= 32767.0f ? 32767 : meta.lux > 0 ? meta.lux : 0);
        const uint64_t exposure = meta.exposureUs;
        const uint16_t gains[4] = {meta.analogGain, meta.digitalGain, meta.sensorDigitalGain, meta.ispGain};
        const uint32_t first = meta.firstPixel;
        memcpy(data + 0x4004, &lux, 2);
        memcpy(data + 0x4010, &exposure, 8);
        memcpy(data + 0x4018, gains, sizeof gains);
        memcpy(data + 0x4028, meta.awbGains, 8);
        memcpy(data + 0x403C, &first, 4);
        uint32_t mode32;
        uint16_t id16;
        memcpy(&mode32, m + offsetof(sMetaData, sensorMode), 4);
        memcpy(&id16, m + offsetof(sMetaData, sensorId), 2);
        const uint16_t mode = static_cast<uint16_t>(mode32);
        const uint32_t id = id16;
        memcpy(data + 0x4008, m + offsetof(sMetaData, frameRateQ8), 4);
        memcpy(data + 0x4036, &mode, 2);
        memcpy(data + 0x4038, &id, 4);
    }
    if (CIspHWRegConfigRidez* r = RequestConfig(entry)) {
        const uint32_t found = r->ReadRawReg(kDefectsReg), held = Blocks(channel)->drv.staticDpc.count[scaler & 1];
        const uint32_t count = found < held ? found : held;
        memcpy(data + 0x4024, &count, 4);
    }
}

void CAlgoControlRidez::DPCStatProcess(uint64_t channel, CBuffer* const pair[2], sEntry& entry) {
    ridez::sBlockState& b = *Blocks(channel);
    CBuffer* msg[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t bytes = 0;
        uint8_t* data = DataOf(pair[i], bytes);
        if (!data) continue;
        if (bytes < kDpcTrailerEnd) {
            CLogger::Print("ALGO ERR: ch %llu: DPC statistics buffer of %u bytes has no room for its trailer\n",
                           static_cast<unsigned long long>(channel), bytes);
            ++b.statsSkipped;
            continue;
        }
        memset(data + kDpcData, 0, kDpcTrailerEnd - kDpcData);
        memcpy(data + 0x4000, entry.ref.extra + 8, 4);  // the request's width and height
        DpcTrailerFill(channel, data, i, entry);
        pair[i]->PayloadSet(kDpcData);
        msg[i] = pair[i];
    }
    if (msg[0] || msg[1]) ridez::StatPost(b.posts, StatPipe(channel, kOutDPCStat), kOutDPCStat, 0, 2, msg, nullptr);
}

void CAlgoControlRidez::FDProcess(uint64_t channel, CBuffer* fd, sEntry& entry) {
    ridez::sBlockState& b = *Blocks(channel);
    const uint32_t period = ridez::FdPeriod(b.fdSkip, b.fdThreshold, b.fdPeriod, b.fdFaces);
    uint32_t bytes = 0;
    uint8_t* data = DataOf(fd, bytes);
    const uint64_t payload = uint64_t{b.fdOutputSize} + kFdTmeMap + kFdHeader;
    if (data && payload > bytes) {
        CLogger::Print("ALGO ERR: ch %llu: face-detection buffer of %u bytes, %llu needed\n",
                       static_cast<unsigned long long>(channel), bytes, static_cast<unsigned long long>(payload));
        ++b.statsSkipped;
    } else if (data) {
        fd->PayloadSet(static_cast<unsigned long>(payload));
        memset(data, 0, kFdHeader);
        const uint32_t ch = static_cast<uint32_t>(channel);
        memcpy(data, &ch, 4);
        memcpy(data + 4, entry.ref.extra + 4, 4);
        // A synchronised pair's faces come from its master.
        const algoctl::sAlgoControlChDescr* d = Desc(channel);
        if (b.fdCounter == 0 && (!d || d->primaryRole)) {
            const ridez::sFrameInfo info = InfoOf(entry);
            ridez::StatPost(b.posts, StatPipe(channel, kOutTME), kOutTME, 0, 1, &fd, &info);
        }
    }
    b.fdCounter = static_cast<uint8_t>(b.fdCounter + 1u < period ? b.fdCounter + 1u : 0);
}

void CAlgoControlRidez::HeldRelease(uint64_t channel) {
    ridez::sBlockState* b = Blocks(channel);
    if (!b || !b->heldStats) return;
    b->heldStats->Release(false, false);
    b->heldStats = nullptr;
}

void CAlgoControlRidez::Info() const {
    CAlgoControl::Info();
    RuzOutputter out = Out();
    if (!out || !mBlocks) return;
    for (uint32_t c = 0; c < Channels(); ++c) {
        const ridez::sStatPosts& p = mBlocks[c].posts;
        if (!ridez::LostTotal(p) && !mBlocks[c].statsSkipped) continue;
        out("  CH %u lost posts: LTM=%u DPC=%u RGB=%u AE=%u AF=%u AWB=%u LSC=%u TME=%u FOD=%u, skipped=%u\n", c,
            p.lost[kOutLTM], p.lost[kOutDPCStat], p.lost[kOutRGBHist], p.lost[kOutAE], p.lost[kOutAFStat0],
            p.lost[kOutAWB], p.lost[kOutLSC], p.lost[kOutTME], p.lost[kOutFOD], mBlocks[c].statsSkipped);
    }
}
