// The base switch's image-quality rows beyond the adaptive lens shading:
// the tone curve's histogram output and HDR-ratio properties, the
// full-resolution lens-shading table words, the lens-shading table's
// source, algorithm control's square-root curve, HDR compression, the
// noise reduction (enable, levels, strengths) and the bracketing tuning.
// The tone-curve rows on a channel without the filter are refused with
// the line the common handling prints, nothing forwarded.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/foundation/device/ic_base.h"
#include "camera/control/flow/image_flow.h"
#include "camera/frame/framevault/frame_vault.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

CAlgoControl* algoOf(CDSControllerBase& s) { return s.ImageFlow() ? s.ImageFlow()->AlgoControlGet() : nullptr; }

tonecurve::CToneCurve* toneOf(CDSControllerBase& s, const sDSCChannelInfo& r, const sDSCCmd& c) {
    tonecurve::CToneCurve* t = s.ImageFlow() ? s.ImageFlow()->ToneCurveGet(r.channel) : nullptr;
    if (!t) CLogger::Print("Cmd %hu is not valid for channel %zu\n", c.Id(), static_cast<size_t>(r.channel));
    return t;
}

int histogramOutput(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    tonecurve::CToneCurve* t = toneOf(s, r, c);
    return t ? t->HistogramOutputEnable(c.U8(12) != 0) : -1;
}

int hdrRatioProperty(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    static constexpr unsigned kProperties[] = {0xA41, 0xA42, 0xA51};
    tonecurve::CToneCurve* t = toneOf(s, r, c);
    return t ? t->PropertyWrite(kProperties[c.Id() - 0xC306], c.U32(12), -1) : -1;
}

// The record keeps the words in its own order: 16, 18, 12, 14.
int fullResLscTable(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t at[4] = {16, 18, 12, 14};
    for (uint32_t i = 0; i < 4; ++i) r.fullResLscTable[i] = c.U16(at[i]);
    r.fullResLsc = 1;
    return 0;
}

int lscTableSource(CDSControllerBase&, sDSCChannelInfo& r, sDSCCmd& c) {
    return r.hIC && r.hIC->LSCTableSourceSet(r.channel, c.U8(12)) == 0 ? 0 : -1;
}

int algoSwitch(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    if (!a) return -1;
    const bool on = c.U8(12) != 0;
    return c.Id() == 0xA39 ? a->SqrtToneCurveEnable(r.channel, on) : a->HDRCEnable(r.channel, on);
}

// Mode 1 needs the flow's noise-reduction buffers of the back end's input
// (the front end's output) first; a refusal ends the row.
int mbnrEnable(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t useCase = c.U32(12), mode = c.U32(16);
    const uint8_t chroma = c.U8(20);
    CLogger::Print("[%s] CH = %ld, mbnrMode = %d,useCase = %d, enableChroma = %d\n", s.Name(),
                   static_cast<long>(r.channel), static_cast<int>(mode), static_cast<int>(useCase), chroma);
    if (mode == 1 && s.ImageFlow())
        if (const int rc = s.ImageFlow()->RequestMBNRBuffers(r.channel, r.fesOutputWidth, r.fesOutputHeight)) return rc;
    CAlgoControl* a = algoOf(s);
    return a ? a->MBNREnable(r.channel, mode, chroma != 0, useCase) : -1;
}

// Each of the five levels whose enable byte (26 + k) is set, its pair at
// 16 + 2k; the last call's result, 0 for none.
int mbnrConfig(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    constexpr uint8_t kLevels = 5;
    CAlgoControl* a = algoOf(s);
    const uint32_t useCase = c.U32(12);
    int res = 0;
    for (uint8_t k = 0; k < kLevels; ++k) {
        if (!c.U8(26 + k)) continue;
        res = a ? a->MBNRConfig(r.channel, c.U8(16 + 2 * k), c.U8(17 + 2 * k), k, useCase) : -1;
    }
    return res;
}

int mbnrConfigGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    if (!a) return -1;
    int res = 0;
    for (uint32_t useCase = 0; useCase < 3; ++useCase) {
        CAlgoControl::sIspMBNRConfigInfo info{};
        res = a->MBNRConfigGet(r.channel, useCase, &info);
        c.PutBytes(12 + 16 * useCase, &info, sizeof info);
    }
    return res;
}

int rnfStrength(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CAlgoControl* a = algoOf(s);
    if (!a) return -1;
    const uint32_t useCase = c.U32(12);
    if (c.Id() == 0xA3D) return a->RNFStrengthSet(r.channel, c.U8(16), useCase);
    uint8_t strength = 0;
    const int res = a->RNFStrengthGet(r.channel, &strength, useCase);
    c.Put<uint8_t>(16, strength);
    return res;
}

// The count (u8 at 12) names the entries the log shows, at most the 21
// the message holds (more refused); all 21 entries (bytes 16-1359) and the
// pool type (u32 at 1360) go to the frame history and algorithm control.
constexpr uint32_t kTuningEntriesAt = 16, kTuningEntryBytes = 64, kTuningPoolAt = 1360;

int bracketingTuning(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint8_t count = c.U8(12);
    const uint32_t pool = c.U32(kTuningPoolAt);
    if (count > framevault::kMaxTuning) {
        CLogger::Print("[%s] CH = 0x%x bracketing tuning of %u entries (at most %u) refused\n", s.Name(), c.Word(),
                       count, framevault::kMaxTuning);
        return -1;
    }
    CLogger::Print("PreBracketing buffer pool type %u bracketCount %u\n", pool, count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = c.m + kTuningEntriesAt + k * kTuningEntryBytes;
        uint32_t t = 0, m0 = 0, m1 = 0, ltm = 0;
        memcpy(&t, e + 4, 4);
        memcpy(&m0, e + 20, 4);
        memcpy(&m1, e + 24, 4);
        memcpy(&ltm, e + 48, 4);
        CLogger::Print(
            "tuning sh %d rnf %d lce %d hr %d t %d pdc %d fpc %d mbnr %d %d %d %d %d %d %d %d %d %d %d %d "
            "%d bl %d ltm %d %d car %d\n",
            e[0], e[1], e[2], e[3], static_cast<int>(t), e[42], e[43], static_cast<int>(m0), static_cast<int>(m1),
            e[28], e[32], e[33], e[34], e[35], e[36], e[37], e[38], e[39], e[40], e[41], e[44], static_cast<int>(ltm),
            e[45], e[52]);
    }
    framevault::sCIspBracketingTuningInfo info{};
    info.count = count;
    memcpy(info.entry, c.m + kTuningEntriesAt, sizeof info.entry);
    info.poolType = pool;
    if (CFrameVault* v = s.ImageFlow() ? s.ImageFlow()->FrameVaultGet() : nullptr)
        v->BracketingTuningSet(r.channel, &info);
    CAlgoControl* a = algoOf(s);
    return a ? a->BracketingTuningSet(r.channel, &info) : -1;
}

constexpr R::sRow kQualityRows[] = {
    {0xA0F, 13, histogramOutput},   {0xA10, 20, fullResLscTable},
    {0xA2A, 13, lscTableSource},    {0xA39, 13, algoSwitch},
    {0xA3A, 21, mbnrEnable},        {0xA3B, 31, mbnrConfig},
    {0xA3C, 60, mbnrConfigGet},     {0xA3D, 17, rnfStrength},
    {0xA3E, 17, rnfStrength},       {0xA3F, kTuningPoolAt + 4, bracketingTuning},
    {0xA48, 13, algoSwitch},        {0xC306, 16, hdrRatioProperty},
    {0xC307, 16, hdrRatioProperty}, {0xC308, 16, hdrRatioProperty},
};

}  // namespace

const R::sRow* R::FindQualityRow(uint16_t id) {
    for (const sRow& r : kQualityRows)
        if (r.id == id) return &r;
    return nullptr;
}
