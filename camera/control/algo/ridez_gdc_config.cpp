// The distortion configuration of a channel. The compact calibration
// layout carries every field the configuration takes (the base and
// dynamic inverse and forward polynomials, eight coefficients each, and
// their order bytes); the older layouts' polynomials have no constant term
// and no order bytes, and the single-precision one only its inverse pair.
// Model A is the inverse direction, model B the forward one; each takes
// its base polynomial and, weighted by the image distance, its dynamic one.
#include "camera/control/algo/ridez_gdc_config.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "camera/control/algo/algo_ridez.h"
#include "camera/frame/distortion/dist_layouts.h"
#include "camera/frame/distortion/dist_multi_drv.h"
#include "camera/frame/distortion/dist_static_lookup.h"
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"
#include "camera/foundation/parammaths/gdc_params.h"
#include "camera/algorithms/lens/stabilization/vis_ctrl_drv.h"
#include "framework/log/logger.h"

namespace {

constexpr double kObjectMm = 1000.0;
constexpr float kUltraWideStrength = 0.5f, kFullStrength = 1.0f;

template <typename T>
void ReadCoefs(const sDistortionCalData& r, size_t offset, double out[8], uint32_t first, uint32_t count) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r);
    for (uint32_t k = 0; k < count; ++k) {
        T v;
        memcpy(&v, b + offset + k * sizeof(T), sizeof v);
        out[first + k] = static_cast<double>(v);
    }
}

// Base inverse, dynamic inverse, base forward, dynamic forward.
bool Polynomials(const sDistortionCalData& r, double p[4][8], uint8_t order[2][8]) {
    memset(p, 0, sizeof(double) * 32);
    memset(order, 0, 16);
    const uint32_t v = r.version;
    if (v == kDistCompact) {
        using C = sDistortionCompact;
        const size_t at[4] = {offsetof(C, baseInverseCoef), offsetof(C, dynInverseCoef), offsetof(C, baseCoef),
                              offsetof(C, dynCoef)};
        for (int i = 0; i < 4; ++i) ReadCoefs<double>(r, at[i], p[i], 0, 8);
        memcpy(order[0], reinterpret_cast<const uint8_t*>(&r) + offsetof(C, basePolynomialOrder), 8);
        memcpy(order[1], reinterpret_cast<const uint8_t*>(&r) + offsetof(C, dynPolynomialOrder), 8);
    } else if (v == kDistFloat) {
        ReadCoefs<float>(r, offsetof(sDistortionFloat, baseInverseCoef), p[0], 0, 8);
        ReadCoefs<float>(r, offsetof(sDistortionFloat, dynInverseCoef), p[1], 0, 8);
    } else if (v == kDistChart) {
        using H = sDistortionCharts;
        const size_t at[4] = {offsetof(H, base_approx_inverse_coef), offsetof(H, dynamic_approx_inverse_coef),
                              offsetof(H, base_approx_coef), offsetof(H, dynamic_approx_coef)};
        for (int i = 0; i < 4; ++i) ReadCoefs<double>(r, at[i], p[i], 1, 7);
    } else if (DistLayoutSupported(v)) {
        using O = sDistortionCalFields;
        const size_t at[4] = {offsetof(O, baseApproxInverseCoef), offsetof(O, dynamicApproxInverseCoef),
                              offsetof(O, baseApproxCoef), offsetof(O, dynamicApproxCoef)};
        for (int i = 0; i < 4; ++i) ReadCoefs<double>(r, at[i], p[i], 1, 7);
    } else {
        return false;
    }
    return true;
}

float Narrow(double v) { return isfinite(v) ? static_cast<float>(v) : 0.0f; }

}  // namespace

namespace ridez {

bool GdcConfigFromStatic(const sDistStatic& s, bool ultraWide, sGdcCfg* cfg) {
    sLensRecordView v;
    double p[4][8];
    uint8_t order[2][8];
    if (!cfg || !DistReadView(&s.cal, v) || !Polynomials(s.cal, p, order)) return false;
    sGdcCfg g{};
    g.centerOffset[0] = Narrow(v.oc[0]), g.centerOffset[1] = Narrow(v.oc[1]);
    memcpy(g.polyA, p[0], sizeof g.polyA);
    memcpy(g.polyB, p[2], sizeof g.polyB);
    memcpy(g.calibration0, order[0], sizeof g.calibration0);
    memcpy(g.weightedA, p[1], sizeof g.weightedA);
    memcpy(g.weightedB, p[3], sizeof g.weightedB);
    memcpy(g.calibration1, order[1], sizeof g.calibration1);
    g.pixelPitch = Narrow(v.pixelUm);
    g.calibration2[0] = Narrow(v.disOc[0]), g.calibration2[1] = Narrow(v.disOc[1]);
    g.strength = ultraWide ? kUltraWideStrength : kFullStrength;
    // A focal length of 1 m or more images no object at 1 m.
    g.weight = v.efl < kObjectMm ? Narrow(kObjectMm * v.efl / (kObjectMm - v.efl)) : 0.0f;
    g.radiusLimit = Narrow(v.radius);
    *cfg = g;
    return true;
}

}  // namespace ridez

bool CAlgoControlRidez::GetGDCConfig(uint64_t channel, sGdcCfg* cfg, bool overlapped) {
    CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
    if (!multi || !cfg || channel >= Channels()) return false;
    sDistStatic s{};
    if (GetDistortionStaticByCam(multi, CDistMultiDrv::ChannelToDistCamIdx(channel), &s, overlapped, multi->Name(),
                                 TraceLevel(kTraceGdc)) != 0) {
        CLogger::Print("%s: %s: Distortion static unavailable on ch %zu\n", Name(), "GetGDCConfig",
                       static_cast<size_t>(channel));
        return false;
    }
    return ridez::GdcConfigFromStatic(s, mRidez[channel].ultraWideGdc != 0, cfg);
}

bool CAlgoControlRidez::GdcValidRect(uint64_t channel, sGdcCfg* cfg, sGdcMetaInfo* info) {
    CISPBESProcDrvRidez* bes = mBlocks && channel < Channels() ? mBlocks[channel].drv.besProc : nullptr;
    if (!bes) return false;
    GDCHeader header{};
    GDCTable table{};
    return bes->GetM3GDCParamters(cfg, info, &header, &table, 1);
}

// Channel 0 and the ultra-wide channels take both configurations; channel 1
// only its pixel pitch; the others nothing. The host's strengths stay once
// set; without the distortion driver both go to full strength.
void CAlgoControlRidez::StaticDistortionInit(uint64_t channel) {
    if (!mRidez || channel >= Channels()) return;
    ridez::sChannel& ch = mRidez[channel];
    CDistMultiDrv* multi = CDistMultiDrv::ms_distMultiDrv;
    if (!multi) {
        if (DbgLevel() >= kDbgLevelError) CLogger::Print("ALGO ERR: No CDistMultiDrv found!\n");
        ch.gdcStrengthPreview = ch.gdcStrengthStill = 1.0f;
        return;
    }
    const bool full = channel == 0 || ch.ultraWideGdc;
    if (!full && channel != 1) return;
    sDistStatic s{};
    const bool found = GetDistortionStaticByCam(multi, CDistMultiDrv::ChannelToDistCamIdx(channel), &s, false,
                                                multi->Name(), TraceLevel(kTraceGdc)) == 0;
    if (!found) {
        if (full)
            CLogger::Print("%s: %s: Distortion static unavailable on ch %zu\n", Name(), "ChannelInit",
                           static_cast<size_t>(channel));
        s = sDistStatic{};
    }
    sGdcCfg plain{};
    const bool readable = found && ridez::GdcConfigFromStatic(s, ch.ultraWideGdc != 0, &plain);
    ch.tileGdcAvailable = readable;
    DistortionCalibrationSet(channel, readable);
    CVisCtrlDrv* vis = VisCtrl(channel);
    if (!full) {
        ch.gdcConfig[0].pixelPitch = plain.pixelPitch;
        if (vis) vis->SetPixSize(plain.pixelPitch);
        return;
    }
    ch.gdcConfig[0] = plain;
    if (vis) vis->SetPixSize(plain.pixelPitch);
    if (ch.gdcStrengthPreview == ridez::kGdcUnset) ch.gdcStrengthPreview = ch.gdcStrengthStill = plain.strength;
    ch.distortionScalar[0] = s.focalPx;
    sDistStatic o{};
    const bool overlapped = readable && GetDistortionStaticByCam(multi, CDistMultiDrv::ChannelToDistCamIdx(channel), &o,
                                                                 true, multi->Name(), TraceLevel(kTraceGdc)) == 0;
    ch.distortionScalar[1] = overlapped ? o.focalPx : 0.0f;
    if (!GetGDCConfig(channel, &ch.gdcConfig[1], true)) ch.gdcConfig[1] = ch.gdcConfig[0];
}

// The table's geometry is the crop seen from its origin, unbinned: the
// radii come out in crop pixels, as the depth engine scales them.
bool CAlgoControlRidez::PdeGdcTable(uint64_t channel, uint32_t w, uint32_t h, float* x, float* y) {
    if (!mRidez || !mBlocks || channel >= Channels() || !mRidez[channel].tileGdcAvailable) return false;
    CISPBESProcDrvRidez* bes = mBlocks[channel].drv.besProc;
    if (!bes || !w || !h) return false;
    sGdcMetaInfo m{};
    m.sensorCropWidth = m.inputWidth = m.windowWidth = m.outputWidth = m.sensorWidth = w;
    m.sensorCropHeight = m.inputHeight = m.windowHeight = m.outputHeight = m.sensorHeight = h;
    sGdcCfg cfg = mRidez[channel].gdcConfig[channel == 4 ? 1 : 0];
    return bes->GetGDCTable(&cfg, &m, x, y);
}
