// The lens-shading, adaptive-lens-shading, local tone-mapping and
// tone-curve rows of the base channel-command switch (blocks 0x0A00,
// 0x2000 and 0xC300). Each forwards to the channel's lens-shading,
// tone-map or tone-curve filter; a channel without the filter answers 0 and
// does nothing.
#include <string.h>

#include "camera/control/controller/ds_channel_cmd_rows.h"
#include "camera/algorithms/depthhist/depth_hist_proc.h"
#include "camera/control/flow/image_flow.h"
#include "camera/algorithms/tone/tone_curve_filter.h"
#include "framework/log/logger.h"

namespace {

using R = sDSCChannelCmdRows;

lscf::CLSC2* lscOf(CDSControllerBase& s, uint64_t ch) { return s.ImageFlow() ? s.ImageFlow()->LSCGet(ch) : nullptr; }
ltm::CLTMRidez* ltmOf(CDSControllerBase& s, uint64_t ch) {
    sImageFlowChDescr* d = s.ImageFlow() ? s.ImageFlow()->Ch(ch) : nullptr;
    return d ? d->hLTM : nullptr;
}

constexpr uint32_t kPolyCoeffsAt = 24, kMaxCoeffs = 4;

}  // namespace

// ---- block 0x0A00: lens shading ----

int R::AlsRow(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    lscf::CLSC2* l = lscOf(s, r.channel);
    if (!l) return 0;
    switch (c.Id()) {
        case 0xA1C: return l->ALSEnableSet(true, c.U32(12), true);
        case 0xA1D: return l->ALSEnableSet(false, 1, true);
        case 0xA1E: {
            const uint8_t m = c.U8(12);
            return l->ALSCOperationModeSet(m == 2 ? 2 : m == 1 ? 1 : 0, true);
        }
        case 0xA1F: return l->ALSManualCCTSet(c.U32(12), c.U32(16), true);
        // As sent: a pattern past 1 is the filter's to leave alone, as the
        // generation's row leaves it to algorithm control.
        case 0xA23: return l->ALSTestPatternSet(c.U8(12), true);
        case 0xA27: return l->ALSCCTLimitSet(c.U32(12), c.U32(16), true);
        case 0xA2B: return l->ALSSuspend(true);
        case 0xA2C: return l->ALSResume(true);
        case 0xA31: return l->LSCModulationEnableSet(c.U8(12) != 0, true);
        case 0xA32: return l->LSCModulationSuspendSet(c.U8(12) != 0, true);
        case 0xA43: return l->ALSFastmodeEnable(c.U8(12) != 0, true);
        case 0xA45: return l->FlashLSCEnable(c.U8(12) != 0, true);
        default: return -1;
    }
}

// The table's count at 16 and its coefficients from 24: more than four, or
// more than the message holds, are refused before anything is read.
int R::AlsPolynomialSet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint32_t count = c.U8(16);
    if (count > kMaxCoeffs || !c.Has(kPolyCoeffsAt + 8 * count)) {
        CLogger::Print("[%s] CMD = %#04x: %u coefficients in %u bytes refused\n", s.Name(), c.Id(), count, c.length);
        return -1;
    }
    lscf::CLSC2* l = lscOf(s, r.channel);
    if (!l) return 0;
    int64_t coeffs[kMaxCoeffs] = {};
    memcpy(coeffs, c.m + kPolyCoeffsAt, 8 * count);
    return l->ALSPolynomialTableSet(c.U8(12), static_cast<uint8_t>(count), c.U32(20), coeffs, true);
}

int R::AlsPolynomialGet(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    lscf::CLSC2* l = lscOf(s, r.channel);
    if (!l) return 0;
    uint8_t count = 0;
    uint32_t value = 0;
    int64_t coeffs[kMaxCoeffs] = {};
    const int rc = l->ALSPolynomialTableGet(c.U8(12), &count, &value, coeffs);
    c.Put<uint8_t>(16, count);
    c.Put<uint32_t>(20, value);
    c.PutBytes(kPolyCoeffsAt, coeffs, sizeof coeffs);
    return rc;
}

// ---- 0x3305: the time-of-flight projector's compliance ----

// The channel's depth-histogram filter reads the record (it only reads:
// nothing here sets a projector limit); the row's message carries room for
// it from 12. A channel without the filter answers 0 with the message as
// it came.
int R::TofProjectorCompliance(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    CDepthHistProc* d = s.ImageFlow() ? s.ImageFlow()->DepthHistProcGet(r.channel) : nullptr;
    if (!d) return 0;
    sCIspTofProjectorCompliance record{};
    const int rc = d->TofProjectorComplianceGet(r.channel, &record);
    c.PutBytes(sDSCCmd::kPayloadAt, &record, sizeof record);
    return rc;
}

// ---- block 0x2000: local tone mapping ----

int R::LtmRow(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    ltm::CLTMRidez* t = ltmOf(s, r.channel);
    if (!t) return 0;
    const uint64_t ch = r.channel;
    switch (c.Id()) {
        case 0x2000: {
            const int rc = t->ChannelStart(ch);
            if (rc == 0) r.ltmStarted = 1;
            return rc;
        }
        case 0x2001: {
            const int rc = t->ChannelStop(ch, -1);
            if (rc == 0) r.ltmStarted = 0;
            return rc;
        }
        case 0x2004: {
            const uint16_t mode = c.U16(12);
            if (mode <= 3) t->ModeSet(ch, mode);
            CLogger::Print("[%s] CH = 0x%x   LTM Mode Set [%u] %s\n", s.Name(), static_cast<unsigned>(ch), mode, "");
            return 0;
        }
        case 0x2008: t->GammaSet(ch, c.U8(12) != 0); return 0;
        case 0x2009: {
            const uint32_t state = c.U32(12);
            if (state <= 3) t->StateSet(ch, static_cast<ltm::eLTMState>(state), state == 2 ? c.U16(16) : 0);
            CLogger::Print("[%s] CH = 0x%x   LTM State Set [%u] %s\n", s.Name(), static_cast<unsigned>(ch), state, "");
            return 0;
        }
        case 0x200A: {
            const uint32_t gamma = c.U32(12);
            if (gamma <= 2) t->GammaSet(ch, gamma);
            CLogger::Print("[%s] CH = 0x%x   LTM Gamma Set [%u] %s\n", s.Name(), static_cast<unsigned>(ch), gamma, "");
            return 0;
        }
        case 0x200B: {
            uint32_t v = 0;
            const int rc = t->TuningParamGet(ch, 0, &v);
            c.Put<uint32_t>(12, v);
            return rc;
        }
        case 0x200C: {
            uint32_t x = 0, y = 0;
            t->TuningParamGet(ch, 2, &x);
            const int rc = t->TuningParamGet(ch, 3, &y);
            c.Put<uint32_t>(12, x);
            c.Put<uint32_t>(16, y);
            return rc;
        }
        default: return -1;
    }
}

// ---- block 0xC300: the tone curve ----

// Suspend and resume are no-ops while the hold property keeps the curve
// for a started local tone map.
int R::ToneCurveRow(CDSControllerBase& s, sDSCChannelInfo& r, sDSCCmd& c) {
    const uint16_t id = c.Id();
    if (id == 0xC300 || id == 0xC301) return s.ToneCurveEnable(r.channel, id == 0xC300);
    tonecurve::CToneCurve* t = s.ImageFlow() ? s.ImageFlow()->ToneCurveGet(r.channel) : nullptr;
    if (!t) return 0;
    constexpr uint32_t kAt = sDSCCmd::kPayloadAt;
    switch (id) {
        case 0xC302:
            return t->CurveParamSet(c.Get<int16_t>(kAt), c.Get<int16_t>(kAt + 2), c.Get<int16_t>(kAt + 4),
                                    c.Get<int16_t>(kAt + 6), c.Get<int16_t>(kAt + 8));
        case 0xC303: {
            int16_t p[5] = {};
            const int rc = t->CurveParamGet(&p[0], &p[1], &p[2], &p[3], &p[4]);
            c.PutBytes(kAt, p, sizeof p);
            return rc;
        }
        case 0xC304:
        case 0xC305: {
            if (r.toneCurveHold && r.ltmStarted) return 0;
            const bool suspend = id == 0xC304;
            const int rc = suspend ? t->UpdateSuspend(true) : t->UpdateResume(true);
            r.toneCurveSuspended = suspend;
            return rc;
        }
        default: return -1;
    }
}
