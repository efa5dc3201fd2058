// The general channel commands: component enables and regions of the
// hardware generation, the vision-resize outputs, keypoints, depth-engine
// and focus-pixel flags, face-detection and white-balance suspension, the
// processing modes and the manual overrides. Almost every handler only
// stores into the channel's settings, which the per-frame code applies from
// the next frame on. A command of a channel that does not exist, a short
// payload or an index past its table changes nothing and logs why.
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/services/decimation_service.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace algoctl;
using sGeneral = CAlgoControl::sGeneral;

namespace {

enum : uint32_t {
    kOpComponentEnable = 3,
    kOpComponentRegion = 4,
    kOpComponentRegionToo = 5,
    kOpCtf = 73,
    kOpFdSuspend = 184,
    kOpVisionEnable = 185,
    kOpVisionCrop = 186,
    kOpVisionSize = 187,
    kOpPde = 188,
    kOpGdr = 189,
    kOpSuspendAwb = 190,
    kOpSlaveCam = 192,
    kOpCamProc = 193,
    kOpFocusPixel = 198,
    kOpRawPdp = 199,
    kOpKeyConfigSet = 200,
    kOpKeyEnableSet = 201,
    kOpKeyConfigGet = 202,
    kOpKeyEnableGet = 203,
    kOpManualEnable = 206,
    kOpManualWb = 207,
    kOpManualCcm = 208,
    kOpManualGtc = 209,
    kOpManualLtm = 210,
    kOpManualLtmGtc = 211,
    kOpBracketSet = 212,
    kOpBracketGet = 213,
    kOpAeRatio = 216,
    kOpReset = 217,
    kOpVio = 218,
};

// Each command's fields after the channel head, in bytes, as its facade
// packs them.
struct sShape {
    uint32_t op, bytes;
};
constexpr sShape kShapes[] = {
    {kOpComponentEnable, 5},
    {kOpComponentRegion, 20},
    {kOpComponentRegionToo, 20},
    {kOpCtf, 64},
    {kOpVisionEnable, 5},
    {kOpVisionCrop, 20},
    {kOpVisionSize, 8},
    {kOpPde, 2},
    {kOpGdr, 1},
    {kOpSuspendAwb, 1},
    {kOpSlaveCam, 4},
    {kOpCamProc, 4},
    {kOpFocusPixel, 7},
    {kOpRawPdp, 1},
    {kOpKeyConfigSet, 8},
    {kOpKeyEnableSet, 1},
    {kOpKeyConfigGet, 8},
    {kOpKeyEnableGet, 1},
    {kOpManualEnable, 8},
    {kOpManualWb, 7},
    {kOpManualCcm, 18},
    {kOpManualGtc, 8},
    {kOpManualLtm, 11},
    {kOpManualLtmGtc, 8},
    {kOpBracketSet, 8},
    {kOpBracketGet, 8},
    {kOpAeRatio, 4},
    {kOpVio, 1},
};

const sShape* ShapeOf(uint32_t op) { return algocmd::FindShape(kShapes, op); }

constexpr uint32_t kPdeDecimationSlot = 16;
constexpr float kCtfOne = 65536.0f;

using algocmd::sArgs;

// Why a command's fields are refused; null when they are in range.
const char* BadField(uint32_t op, const sArgs& a) {
    switch (op) {
        case kOpVisionEnable: return a.at<uint32_t>(1) >= sGeneral::kVisionOutputs ? "vision output" : nullptr;
        case kOpVisionCrop: return a.at<uint32_t>(16) >= sGeneral::kVisionOutputs ? "vision output" : nullptr;
        case kOpVisionSize: return a.at<uint32_t>(4) >= sGeneral::kVisionOutputs ? "vision output" : nullptr;
        case kOpManualEnable: return a.at<uint32_t>(0) >= sGeneral::kControlTypes ? "control type" : nullptr;
        case kOpManualGtc:
        case kOpManualLtmGtc:
        case kOpBracketSet:
        case kOpBracketGet: return a.at<uint64_t>(0) ? nullptr : "no table";
        case kOpManualLtm: return a.at<uint16_t>(1) && !a.at<uint64_t>(3) ? "no table" : nullptr;
        default: return nullptr;
    }
}

// Replaces the manual local-tone-map table. A larger buffer is taken
// before the old one goes: when the heap cannot give it, the old table,
// its enable and the update flag stay as they were.
bool LtmTableSet(sGeneral& g, bool enable, uint16_t count, const void* entries) {
    const uint32_t bytes = uint32_t{count} * sGeneral::kLtmEntryBytes;
    if (bytes > g.ltmCapacity) {
        auto* larger = static_cast<uint16_t*>(_ruzMalloc(bytes));
        if (!larger) return false;
        _ruzFree(g.ltmData);
        g.ltmData = larger, g.ltmCapacity = bytes;
    }
    if (g.ltmData && bytes) memcpy(g.ltmData, entries, bytes);
    g.ltmEnable = enable, g.ltmCount = count, g.ltmUpdated = true;
    return true;
}

// The handlers that only store the channel's settings; false for another.
bool Store(sGeneral& g, uint32_t op, const sArgs& a) {
    switch (op) {
        case kOpCtf:
            g.ctfUpdated = true;
            for (uint32_t i = 0; i < 16; ++i) g.ctf[i] = static_cast<float>(a.at<uint32_t>(4 * i)) / kCtfOne;
            return true;
        case kOpVisionEnable: g.vision[a.at<uint32_t>(1)].enable = a.p[0]; return true;
        case kOpVisionCrop: g.vision[a.at<uint32_t>(16)].crop = a.at<sBTRect>(0); return true;
        case kOpVisionSize: {
            CAlgoControl::sVisionRes& v = g.vision[a.at<uint32_t>(4)];
            v.width = a.at<uint16_t>(0), v.height = a.at<uint16_t>(2), g.visionSizeChanged = true;
            return true;
        }
        case kOpGdr: g.gdrEnable = a.flag(0); return true;
        case kOpSuspendAwb: g.awbSuspend = a.p[0]; return true;
        case kOpSlaveCam: g.slaveCamMode = a.at<uint32_t>(0); return true;
        case kOpCamProc: g.camMode = a.at<uint32_t>(0); return true;
        case kOpFocusPixel:
            g.focusPixel = g.focusPixelCopy = a.flag(0);
            for (uint32_t i = 0; i < 6; ++i) g.focusPixelFlags[i] = a.flag(1 + i);
            return true;
        case kOpRawPdp: g.rawPdpEnable = a.p[0] != 0; return true;
        case kOpKeyConfigSet:
            for (uint32_t i = 0; i < 4; ++i) g.keyPoint[i] = a.at<uint16_t>(2 * i);
            return true;
        case kOpKeyEnableSet: g.keyPointEnable = a.flag(0); return true;
        case kOpManualEnable: g.manualMode[a.at<uint32_t>(0)] = a.at<uint32_t>(4); return true;
        case kOpManualWb: {
            uint16_t* set = g.manualWb[a.flag(6) ? 0 : 1];
            set[0] = a.at<uint16_t>(0), set[1] = set[2] = a.at<uint16_t>(2), set[3] = a.at<uint16_t>(4);
            return true;
        }
        case kOpManualCcm: memcpy(g.manualCcm, a.p, sizeof g.manualCcm); return true;
        case kOpManualGtc: memcpy(g.manualGtc, a.address(0), sizeof g.manualGtc); return true;
        case kOpManualLtmGtc: memcpy(g.manualLtmGtc, a.address(0), sizeof g.manualLtmGtc); return true;
        case kOpBracketSet: memcpy(g.bracketing, a.address(0), sizeof g.bracketing); return true;
        case kOpAeRatio: g.aeMasterSlaveRatio = a.at<float>(0); return true;
        case kOpVio: g.vioEnable = a.flag(0); return true;
        default: return false;
    }
}

// The queries: their answers go into the payload (or, for the bracketing
// block, to the address the facade gave); false for another.
bool Answer(const sGeneral& g, uint32_t op, sArgs& a) {
    switch (op) {
        case kOpKeyConfigGet:
            for (uint32_t i = 0; i < 4; ++i) a.put<uint16_t>(2 * i, g.keyPoint[i]);
            return true;
        case kOpKeyEnableGet: a.p[0] = g.keyPointEnable; return true;
        case kOpBracketGet:
            memcpy(reinterpret_cast<void*>(a.at<uint64_t>(0)), g.bracketing, sizeof g.bracketing);
            return true;
        default: return false;
    }
}

}  // namespace

void GeneralRelease(sGeneral& g) {
    _ruzFree(g.ltmData);
    g.ltmData = nullptr, g.ltmCapacity = 0, g.ltmCount = 0, g.ltmEnable = false;
}

bool CAlgoControl::CmdGeneral(uint32_t op, unsigned long length, uint8_t* p) {
    if (op == kOpFdSuspend) {
        // Filter-wide: no channel head, the flag alone.
        if (!p || length < 1) {
            CLogger::Print("ALGO ERR: general command %u refused (short payload; %lu bytes)\n", op, length);
            return true;
        }
        for (uint32_t i = 0; i < mChannels; ++i) mCh[i].general.fdSuspend = p[0] != 0;
        return true;
    }
    if (op == kOpReset) {
        // The channel's reset returns these settings to their defaults too,
        // then goes on to the descriptor's own reset.
        uint64_t channel = ~0ull;
        if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
        if (sChannelData* c = Ch(channel)) GeneralRelease(c->general), c->general = sGeneral{};
        return false;
    }
    const sShape* shape = ShapeOf(op);
    if (!shape) return false;
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    sArgs a{p ? p + kChannelHead : nullptr};
    const char* why = !p || length < kChannelHead + shape->bytes ? "short payload"
                      : !c                                       ? "no channel"
                                                                 : BadField(op, a);
    if (why) {
        CLogger::Print("ALGO ERR: general command %u refused (%s; ch %llu, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), length);
        return true;
    }
    sGeneral& g = c->general;
    if (Store(g, op, a) || Answer(g, op, a)) return true;
    switch (op) {
        case kOpComponentEnable: EnableComponent(channel, a.at<uint32_t>(0), a.flag(4)); break;
        case kOpComponentRegion:
        case kOpComponentRegionToo: {
            const sBTRect r = a.at<sBTRect>(4);
            const uint32_t words[4] = {r.x, r.y, r.width, r.height};
            SetComponentRegion(channel, a.at<uint32_t>(0), words);
            break;
        }
        case kOpPde: {
            g.pdeEnable = a.flag(0), g.pdeSecond = a.flag(1);
            c->syncDelivery = g.pdeEnable;
            int unused = -1, table = 0;
            if (CPipelineDecimationService* d = CPipelineDecimationService::instance)
                d->AddOrModifyOneConfig(kPdeDecimationSlot, static_cast<uint32_t>(channel), 1, g.pdeEnable ? 2 : 1,
                                        unused, table);
            break;
        }
        case kOpManualLtm:
            if (!LtmTableSet(g, a.flag(0), a.at<uint16_t>(1), a.address(3)))
                CLogger::Print("ALGO ERR: manual local tone map of ch %llu: no memory for %u entries\n",
                               static_cast<unsigned long long>(channel), a.at<uint16_t>(1));
            break;
        default: break;
    }
    return true;
}

const sGeneral* CAlgoControl::General(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->general : nullptr;
}

algoctl::sSyncSwitch CAlgoControl::SyncOutputSwitch(uint64_t channel, bool noSync) const {
    constexpr uint64_t kFlagChannels = 5;
    bool preview[kFlagChannels] = {}, still[kFlagChannels] = {};
    for (uint64_t k = 0; k < kFlagChannels; ++k)
        if (const sGeneral* g = General(k)) preview[k] = g->pdeEnable, still[k] = g->pdeSecond;
    const sChannelData* c = Ch(channel);
    if (!c) return {};
    return algoctl::SyncOutputSwitch(channel, c->syncDelivery, noSync, preview, still);
}

// Facades.
namespace {

// The channel head and the command's fields in their order.
using algocmd::sPack;

}  // namespace

int CAlgoControl::ComponentEnable(uint64_t ch, uint32_t component, bool enable, bool apply) {
    const sPack p = sPack(ch, apply).v(component).v(enable);
    return Request(kOpComponentEnable, p.bytes, p.length);
}
int CAlgoControl::ComponentRegionSet(uint64_t ch, uint32_t component, const sBTRect* region, bool apply) {
    const sPack p = sPack(ch, apply).v(component).raw(region, sizeof(sBTRect));
    return Request(kOpComponentRegion, p.bytes, p.length);
}
int CAlgoControl::CTFParamSet(uint64_t ch, const uint32_t a[5], const uint32_t b[5], const uint32_t c[3],
                              const uint32_t d[3]) {
    const sPack p = sPack(ch).raw(a, 20).raw(b, 20).raw(c, 12).raw(d, 12);
    return Request(kOpCtf, p.bytes, p.length);
}
int CAlgoControl::FDSuspend(bool suspend) {
    const uint8_t flag = suspend;
    return Request(kOpFdSuspend, &flag, sizeof flag);
}
int CAlgoControl::VisionResEnable(uint64_t ch, bool enable, uint32_t id) {
    const sPack p = sPack(ch).v(enable).v(id);
    return Request(kOpVisionEnable, p.bytes, p.length);
}
int CAlgoControl::VisionResCropSet(uint64_t ch, const sBTRect* crop, uint32_t id) {
    const sPack p = sPack(ch).raw(crop, sizeof(sBTRect)).v(id);
    return Request(kOpVisionCrop, p.bytes, p.length);
}
int CAlgoControl::VisionResSizeSet(uint64_t ch, uint16_t width, uint16_t height, uint32_t id) {
    const sPack p = sPack(ch).v(width).v(height).v(id);
    return Request(kOpVisionSize, p.bytes, p.length);
}
int CAlgoControl::PDEEnable(uint64_t ch, bool enable, bool second) {
    const sPack p = sPack(ch, second).v(enable).v(second);
    return Request(kOpPde, p.bytes, p.length);
}
int CAlgoControl::GDREnable(uint64_t ch, bool on) {
    const sPack p = sPack(ch, on).v(on);
    return Request(kOpGdr, p.bytes, p.length);
}
int CAlgoControl::SuspendAWB(uint64_t ch, bool on) {
    const sPack p = sPack(ch, on).v(on);
    return Request(kOpSuspendAwb, p.bytes, p.length);
}
int CAlgoControl::SlaveCameraProcessingConfig(uint64_t ch, uint32_t mode) {
    const sPack p = sPack(ch).v(mode);
    return Request(kOpSlaveCam, p.bytes, p.length);
}
int CAlgoControl::CameraProcessingConfig(uint64_t ch, uint32_t mode) {
    const sPack p = sPack(ch).v(mode);
    return Request(kOpCamProc, p.bytes, p.length);
}
int CAlgoControl::FocusPixelEnable(uint64_t ch, bool main, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6) {
    const sPack p = sPack(ch, f6).v(main).v(f1).v(f2).v(f3).v(f4).v(f5).v(f6);
    return Request(kOpFocusPixel, p.bytes, p.length);
}
int CAlgoControl::RawPDPEnable(uint64_t ch, uint8_t value) {
    const sPack p = sPack(ch).v(value);
    return Request(kOpRawPdp, p.bytes, p.length);
}
int CAlgoControl::KeyPointConfigSet(uint64_t ch, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    const sPack p = sPack(ch).v(a).v(b).v(c).v(d);
    return Request(kOpKeyConfigSet, p.bytes, p.length);
}
int CAlgoControl::KeyPointEnableSet(uint64_t ch, bool on) {
    const sPack p = sPack(ch, on).v(on);
    return Request(kOpKeyEnableSet, p.bytes, p.length);
}
int CAlgoControl::KeyPointConfigGet(uint64_t ch, uint16_t* a, uint16_t* b, uint16_t* c, uint16_t* d) {
    const sPack p = sPack(ch).raw(nullptr, 8);
    uint16_t v[4] = {};
    const int result = Request(kOpKeyConfigGet, p.bytes, p.length, v, kChannelHead, sizeof v);
    if (result) return result;
    uint16_t* out[4] = {a, b, c, d};
    for (uint32_t i = 0; i < 4; ++i)
        if (out[i]) *out[i] = v[i];
    return 0;
}
int CAlgoControl::KeyPointEnableGet(uint64_t ch, bool* on) {
    const sPack p = sPack(ch).raw(nullptr, 1);
    uint8_t v = 0;
    const int result = Request(kOpKeyEnableGet, p.bytes, p.length, &v, kChannelHead, sizeof v);
    if (!result && on) *on = v != 0;
    return result;
}
int CAlgoControl::ManualControlEnable(uint64_t ch, uint32_t type, uint32_t mode) {
    const sPack p = sPack(ch).v(type).v(mode);
    return Request(kOpManualEnable, p.bytes, p.length);
}
int CAlgoControl::ManualControlConfigWB(uint64_t ch, const uint16_t* gains, bool firstSet) {
    if (!gains) return -1;
    const sPack p = sPack(ch, firstSet).raw(gains, 6).v(firstSet);
    return Request(kOpManualWb, p.bytes, p.length);
}
int CAlgoControl::ManualControlConfigCCM(uint64_t ch, const int16_t* coefficients) {
    if (!coefficients) return -1;
    const sPack p = sPack(ch).raw(coefficients, 18);
    return Request(kOpManualCcm, p.bytes, p.length);
}
int CAlgoControl::ManualControlConfigGTC(uint64_t ch, const uint16_t* entries) {
    const sPack p = sPack(ch).address(entries);
    return Request(kOpManualGtc, p.bytes, p.length);
}
int CAlgoControl::ManualControlConfigLTM(uint64_t ch, bool enable, uint16_t count, const uint16_t* entries) {
    const sPack p = sPack(ch).v(enable).v(count).address(entries);
    return Request(kOpManualLtm, p.bytes, p.length);
}
int CAlgoControl::ManualControlConfigLTMGTC(uint64_t ch, const uint16_t* entries) {
    const sPack p = sPack(ch).address(entries);
    return Request(kOpManualLtmGtc, p.bytes, p.length);
}
int CAlgoControl::BracketingTuningSet(uint64_t ch, const void* info) {
    const sPack p = sPack(ch).address(info);
    return Request(kOpBracketSet, p.bytes, p.length);
}
int CAlgoControl::BracketingTuningGet(uint64_t ch, void* info) {
    const sPack p = sPack(ch).address(info);
    return Request(kOpBracketGet, p.bytes, p.length);
}
int CAlgoControl::AEMasterSlaveRatioSet(uint64_t ch, float ratio) {
    const sPack p = sPack(ch).v(ratio);
    return Request(kOpAeRatio, p.bytes, p.length);
}
int CAlgoControl::VIOEnable(uint64_t ch, bool on) {
    const sPack p = sPack(ch, on).v(on);
    return Request(kOpVio, p.bytes, p.length);
}
