// This generation's exposure and depth-engine rows: the master/slave
// exposure ratio (the sensor's own ratio wins within 20 % of the host's),
// face authentication's start and stop with its frame rate, and the depth
// engine's calibration data and output configuration.
#include <string.h>

#include "camera/algorithms/ae/ae_base.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/control/controller/ds_controller_ridez.h"
#include "camera/control/controller/ds_controller_ridez_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow_ridez.h"
#include "camera/control/flow/flow_filters.h"
#include "framework/log/logger.h"
#include "framework/pools/dynamic_pool.h"

namespace {

using Ridez = CDSControllerRidez;
using ridezrows::sRow;

// The hardware information's master/slave mode (u32) and the sensor's
// own exposure ratio (f32).
constexpr uint32_t kHwBytes = 256, kHwMasterSlaveAt = 212, kHwRatioAt = 224;
constexpr uint32_t kIcRatioProperty = 0x534, kAeRatioProperty = 0x10F;
constexpr double kRatioBand = 0.2;
constexpr uint8_t kTaviKinds = 4, kTaviEnrollment = 1;
constexpr uint32_t kEnrollmentRate = 5120;  // 20 frames a second, 24.8
constexpr uint32_t kFaceKind = 0x180C, kFaceStop = 0x180D, kAttnKind = 0x190C, kAttnSession = 0x190A,
                   kAttnStop = 0x190D;
constexpr uint32_t kNoConfig = 0xFFFF;
constexpr uint32_t kGdrOptionBit = 1u << 3;

const char* Failed(int r) { return sDSCChannelCmdRows::Failed(r); }
sDSCChannelInfo& recordOf(Ridez& s, sDSCCmd& c) { return *s.Channel(c.Channel()); }
CAEBase* aeOf(Ridez& s, uint64_t ch) { return s.ImageFlow() ? s.ImageFlow()->AEGet(ch) : nullptr; }
CFDDcnProcRidez* faceOf(Ridez& s) { return s.Flow() ? s.Flow()->FaceNetworkGet() : nullptr; }
CDcnAttnRidez* attnOf(Ridez& s) { return s.Flow() ? s.Flow()->AttentionGet() : nullptr; }
CPDEProc* pdeOf(Ridez& s) { return s.Flow() ? s.Flow()->DepthProcGet() : nullptr; }

// The sensor's ratio (its inverse below 1) when its master/slave mode is
// on and the host's lies within 20 % of it; else the host's.
float sensorRatio(const sDSCChannelInfo& r, float host) {
    alignas(8) uint8_t hw[kHwBytes] = {};
    if (!r.hIC || r.hIC->HwInfoGet(r.channel, reinterpret_cast<sCICHwInfo*>(hw), false) != 0) return host;
    uint32_t mode;
    float s;
    memcpy(&mode, hw + kHwMasterSlaveAt, 4);
    memcpy(&s, hw + kHwRatioAt, 4);
    if (mode == 0 || !(host > 0.0f)) return host;
    if (s > 0.0f && s < 1.0f) s = 1.0f / s;
    const double q = static_cast<double>(s) / host;
    return q > 1.0 - kRatioBand && q < 1.0 + kRatioBand ? s : host;
}

int aeMsRatio(Ridez& s, sDSCCmd& c) {
    sDSCChannelInfo& r = recordOf(s, c);
    const float host = static_cast<float>(c.U32(12)) / 256.0f, ratio = sensorRatio(r, host);
    const uint32_t v = static_cast<uint32_t>(ratio * 256.0f + 0.5f);
    if (r.hIC) r.hIC->PropertyWrite(r.channel, kIcRatioProperty, v);
    CAEBase* ae = aeOf(s, r.channel);
    const int res = ae ? ae->PropertyWrite(r.channel, kAeRatioProperty, v, -1) : -1;
    if (CAlgoControl* a = s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr)
        a->AEMasterSlaveRatioSet(r.channel, ratio);
    if (FOD* fod = s.Flow() ? s.Flow()->FingerOcclusionGet() : nullptr) fod->SetSyncExposureRatio(ratio);
    s.Print("[%s] CH = 0x%x   AE M/S ratio [%6.4f]->[%6.4f] %s\n", s.Name(), c.Word(), static_cast<double>(host),
            static_cast<double>(ratio), Failed(res));
    return res;
}

// A refused frame rate leaves the channel's rate as it was and does not
// change the answer.
void taviFrameRate(Ridez& s, sDSCChannelInfo& r, uint32_t rate) {
    if (rate == 0 || r.configIndex == kNoConfig) return;
    int e = s.AEMinMaxFrameRateSet(&r, rate, false) | s.AEMinMaxFrameRateSet(&r, rate, true);
    e |= r.hIC ? static_cast<int>(r.hIC->InitFrameRateSet(r.channel, rate)) : -1;
    if (e != 0) return;
    r.frameRate = rate;
    s.SlaveCameraFrameSkippingControl(&r);
    s.PipelineFrequencyRequest(&r);
}

int taviStart(Ridez& s, sDSCCmd& c) {
    static const char* const kKinds[] = {"AUTHENTICATION", "ENROLLMENT", "ATTENTION", "AUTH_W_COACHING_3DOD"};
    sDSCChannelInfo& r = recordOf(s, c);
    const uint8_t kind = c.U8(12);
    if (kind == kTaviEnrollment) c.Put<uint32_t>(16, kEnrollmentRate);
    const uint32_t rate = c.U32(16), session = c.U32(20), retry = c.U32(24);
    taviFrameRate(s, r, rate);
    CAEBase* ae = aeOf(s, r.channel);
    const int res = kind >= kTaviKinds ? -1 : ae ? ae->TAVIStart(r.channel, kind, rate, session, retry) : -1;
    if (CFDDcnProcRidez* f = faceOf(s)) f->PropertyWrite(r.channel, kFaceKind, kind);
    if (CDcnAttnRidez* a = attnOf(s)) {
        a->PropertyWrite(r.channel, kAttnKind, kind);
        a->PropertyWrite(r.channel, kAttnSession, retry);
    }
    CLogger::Log("[%s] CH = 0x%zx  TAVI (%s), fps %.3f, sessionID %u, reTry %u %s\n", s.Name(),
                 static_cast<size_t>(c.Word()), kind < kTaviKinds ? kKinds[kind] : "INVALID", rate / 256.0, session,
                 retry, Failed(res));
    return res;
}

int taviStop(Ridez& s, sDSCCmd& c) {
    const uint64_t ch = c.Channel();
    CAEBase* ae = aeOf(s, ch);
    const int res = ae ? ae->TAVIStop(ch) : -1;
    if (CFDDcnProcRidez* f = faceOf(s)) f->PropertyWrite(ch, kFaceStop, 0);
    if (CDcnAttnRidez* a = attnOf(s)) a->PropertyWrite(ch, kAttnStop, 0);
    s.Print("[%s] CH = 0x%zx TAVIStop\n", s.Name(), static_cast<size_t>(c.Word()));
    return res;
}

// The engine writes the calibration within the message, and reads it
// within the request. The get's answer starts with its validity byte at
// 12: the row reaches it, so even an engine with no calibration answers
// it (13 bytes).
constexpr uint32_t kCalDataGetBytes = 13;

int pdeCalData(Ridez& s, sDSCCmd& c) {
    CPDEProc* pde = pdeOf(s);
    if (!pde) return -1;
    const int res =
        c.Id() == 0x6001 ? pde->CalDataGet(c.Channel(), c.m, c.extent) : pde->CalDataSet(c.Channel(), c.m, c.length);
    return res;
}

// The output's pool by type ("PDEShifts" 12-17), one plane of stride x height.
uint32_t pdePoolOf(uint16_t type) {
    constexpr uint32_t kPools[] = {12, 13, 14, 15, 17, 16};
    return type < sizeof kPools / sizeof kPools[0] ? kPools[type] : kPools[0];
}

int pdeOutputConfig(Ridez& s, sDSCCmd& c) {
    sDSCChannelInfo& r = recordOf(s, c);
    const uint16_t type = c.U16(12), height = c.U16(16), stride = c.U16(18);
    const uint32_t options = c.U32(20);
    CAlgoControl* algo = s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr;
    CPDEProc* pde = pdeOf(s);
    if (!algo || !pde) return -1;
    if (CBufferPoolDynamic* pool = r.bufferPools ? r.bufferPools[pdePoolOf(type)] : nullptr) {
        const unsigned long bytes = static_cast<unsigned long>(stride) * height, alignment = s.kOutputAlignment,
                            line = stride;
        pool->Configure(1, &bytes, &alignment, &line);
    }
    pde->OutputConfig(r.channel, sPDEOutputConfig{type, c.U16(14), height, options});
    if (CGDRProc* gdr = s.Flow()->GdrGet()) gdr->OutputConfig(r.channel, c.U16(14), height, options);
    const int res = algo->GDREnable(r.channel, (options & kGdrOptionBit) != 0);
    s.Print("[%s] CH = 0x%x options=%#x\n", s.Name(), c.Word(), options);
    return res;
}

FOD* fodOf(Ridez& s) { return s.Flow() ? s.Flow()->FingerOcclusionGet() : nullptr; }

int fodEnable(Ridez& s, sDSCCmd& c) {
    FOD* fod = fodOf(s);
    return fod ? fod->Enable(c.U8(12) != 0) : -1;
}

int fodEnableGet(Ridez& s, sDSCCmd& c) {
    FOD* fod = fodOf(s);
    bool on = false;
    if (!fod) return -1;
    const int res = fod->EnableGet(&on);
    c.Put<uint8_t>(12, on ? 1 : 0);
    return res;
}

constexpr sRow kRows[] = {
    {0x245, 16, aeMsRatio},        {0x3000, 28, taviStart},    {0x3001, 12, taviStop},
    {0x6900, 13, fodEnable},       {0x6901, 13, fodEnableGet}, {0x6001, kCalDataGetBytes, pdeCalData},
    {0x6002, 24, pdeOutputConfig}, {0x6005, 12, pdeCalData},
};

}  // namespace

const sRow* ridezrows::FindExposureDepth(uint16_t id) {
    for (const sRow& r : kRows)
        if (r.id == id) return &r;
    return nullptr;
}
