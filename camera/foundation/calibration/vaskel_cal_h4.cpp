// The Vaskel calibration blocks of the H4 generation and the modules
// built on it: one fill over three layouts (H4, F2, F3) with each class's
// module table. A field that would divide by the module gain of a module
// outside its table (gain 0), or otherwise come out not finite, keeps its
// value; an integer field also keeps it when the value is past its range.
#include <math.h>
#include <stdio.h>

#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CBlockReader;
using recordfield::keepOr;
using recordfield::truncOr;

constexpr double kPi = 3.141592653589793;
constexpr int32_t kMinStop = 23040;

enum eH4Kind : uint8_t { eY6xFamily, eFormat1, eFormat2, eFormat3 };

// A module's row: controller, whether it takes the alternative tuning
// (margin 15, settle window 10), its margin otherwise, gain and
// iterations. `controller` 0: not written.
struct sModuleRow {
    uint16_t module;
    uint32_t controller;
    bool altTuning;
    uint32_t margin;  // 0: unchanged
    float gain;
    uint8_t iterations;
};

constexpr sModuleRow kY6xRows[] = {{0x31, 27, true, 15, 1.7f, 0},
                                   {0x3C, 26, false, 0, 1.0f, 2},
                                   {0x39, 28, false, 35, 1.4f, 0},
                                   {0x58, 28, false, 35, 1.4f, 0}};
constexpr sModuleRow kFormat1Rows[] = {
    {0x4A, 29, true, 15, 1.9f, 2}, {0x31, 27, true, 15, 1.7f, 2}, {0x48, 26, false, 0, 1.0f, 2}};
constexpr sModuleRow kFormat3Rows[] = {
    {0x4A, 27, true, 15, 1.9f, 2}, {0x31, 27, true, 15, 1.7f, 2}, {0x48, 26, false, 0, 1.0f, 2}};

// Offsets are the H4 layout's; the H2 generation's layouts lie `shift`
// bytes lower (layout A's contact set and visco-elastic sets 12 further,
// given here as H4 offsets). `h2` is the H2 block's revision, 0 for H4.
struct sH4Variant {
    eH4Kind kind;
    const sModuleRow* rows;
    size_t rowCount;
    size_t contactDrive, contactReadings, visco;  // visco 0: none
    size_t shift = 0;
    uint8_t h2 = 0;
};

constexpr sH4Variant kY6x{eY6xFamily, kY6xRows, 4, 148, 164, 180};
constexpr sH4Variant kFormat1{eFormat1, kFormat1Rows, 3, 148, 164, 180};
constexpr sH4Variant kFormat2{eFormat2, nullptr, 0, 136, 152, 0};
constexpr sH4Variant kFormat3{eFormat3, kFormat3Rows, 3, 148, 164, 204};
constexpr sH4Variant h2Variant(uint8_t revision) {
    const bool layoutB = revision >= 8 && revision != 16;
    return {eFormat2, nullptr, 0, layoutB ? 148u : 136u, layoutB ? 164u : 152u, layoutB ? 180u : 168u, 2, revision};
}
constexpr sH4Variant kH2V5 = h2Variant(5), kH2V6 = h2Variant(6), kH2V7 = h2Variant(7), kH2V8 = h2Variant(8),
                     kH2V9 = h2Variant(9), kH2V10 = h2Variant(10), kH2V16 = h2Variant(16), kH2V17 = h2Variant(17);

uint32_t word24(float v) {
    tagRCAM_FLOAT_24 t{};
    CNVMParserDualCamera::Float32ToFloat24(v, t);
    return t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16;
}

class CNVMParserVaskelCalH4 : public CNVMParserVaskelCalBase {
public:
    CNVMParserVaskelCalH4(const char* name, CObject* parent, const uint8_t* block, const sH4Variant& v)
        : CNVMParserVaskelCalBase(name, parent, block),
          mOwner(static_cast<CNVMParserDualCamera*>(parent)),
          r(block, v.shift),
          raw(block),
          V(v) {
        DetectHxBxAlignment(
            {r.f32(38), r.f32(42), r.f32(14), r.f32(18), {r.f16(50), r.f16(56)}, {r.f16(54), r.f16(52)}});
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        if (V.h2) {
            a->oisBiasReg = raw.be16(2);
            return 0;
        }
        if (V.kind == eFormat2) return 1;
        a->oisBiasReg = r.u16(2);
        a->vaskelBiasReg = r.u16(6);
        return 1;
    }

    void Info() const override {
        CLogger::Print("\n  pVaskelCal          %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
        const uint8_t h = V.h2;
        const size_t v = V.visco;
        if (h == 7 || h == 8 || h == 16) {
            CLogger::Print("  vsk_ViscoElastic_tau_x = %.3f\n", static_cast<double>(r.f32(v)));
            CLogger::Print("  vsk_ViscoElastic_rho_x = %.3f\n", static_cast<double>(r.f32(v + 4)));
            CLogger::Print("  vsk_ViscoElastic_tau_y = %.3f\n", static_cast<double>(r.f32(v + 8)));
            CLogger::Print("  vsk_ViscoElastic_rho_y = %.3f\n", static_cast<double>(r.f32(v + 12)));
        }
        if (h == 9 || h == 16) {
            CLogger::Print("  vsk_ViscoElastic_tau_x2 = %.3f\n", static_cast<double>(r.f32(v + 16)));
            CLogger::Print("  vsk_ViscoElastic_rho_x2 = %.3f\n", static_cast<double>(r.f32(v + 20)));
            CLogger::Print("  vsk_ViscoElastic_tau_y2 = %.3f\n", static_cast<double>(r.f32(v + 24)));
            CLogger::Print("  vsk_ViscoElastic_rho_y2 = %.3f\n", static_cast<double>(r.f32(v + 28)));
        }
        if (h == 7 || h == 8 || h == 9 || h == 16)
            CLogger::Print("  vsk_ViscoElastic_temp  = %.1f\n", static_cast<double>(r.f16(v + (h <= 8 ? 16 : 40))));
    }

    uint32_t GetOISCalData(sOisCalData* o, float fudge) override {
        if (V.h2) return H2Fill(o, fudge);
        const bool longSet = r.u8(0) & 0x80;
        o->flags = static_cast<uint8_t>((o->flags & ~0x13) | (hxBxSwapped ? 0x10 : 0) | (longSet ? 0x03 : 0) | 0x08);
        o->hallSign[0] = hxSignX, o->hallSign[1] = hxSignY;
        o->margin = 25;
        f = fudge == -1.0f ? r.f16(8) : fudge;
        o->calFudgeFactor = f;
        o->focusActuatorId = static_cast<uint8_t>(mOwner ? mOwner->GetBuildInfoActuator() : 0);
        o->vaskelAltTuning = 0;
        if (V.kind != eFormat2) o->oisSettleWindow = 15.0f;
        o->controllerVersionIL = 30;
        ModuleRow(o);
        if (V.kind != eFormat2) o->hallOffsetTrim[0] = r.u16(4);
        o->hallSpinMode = r.u8(79);
        o->plantResFreqHz[0] = r.f16(58), o->plantResFreqHz[1] = r.f16(60);
        o->plantResQ[0] = r.f16(34), o->plantResQ[1] = r.f16(36);
        int32_t neutral[2];
        CheckHxSignFlip(neutral, Trunc(r.f16(26) * 256.0f), Trunc(r.f16(28) * 256.0f), true);
        for (int i = 0; i < 2; ++i) o->neutralHallPosition[i] = o->neutralHallPositionAlt[i] = neutral[i];
        CheckHxSignFlip(o->vskBzHEmCouplingP, r.f16(82), r.f16(86), true);
        CheckHxSignFlip(o->vskBzHEmCouplingN, r.f16(80), r.f16(84), true);
        Sets(o, longSet);
        Scales(o);
        Stops(o);
        if (V.visco) Visco(o);
        o->viscoElasticMode = 2;
        o->viscoElasticValid = 1;
        if (V.kind == eFormat3)
            for (size_t i = 0; i < 4; ++i)
                o->vaskelFormat3Extra[i] = {r.s16(180 + 6 * i), r.s16(182 + 6 * i), r.f16(184 + 6 * i)};
        return 0;
    }

private:
    static int32_t Trunc(float v) {
        int32_t out = 0;
        truncOr(out, static_cast<double>(v));
        return out;
    }

    void ModuleRow(sOisCalData* o) {
        g = 0, n = 0;
        if (!V.rows) return;
        const uint32_t module = mOwner ? mOwner->GetBuildInfoCameraProject() : 0;
        for (size_t i = 0; i < V.rowCount; ++i) {
            const sModuleRow& m = V.rows[i];
            if (m.module != module) continue;
            o->controllerVersion = m.controller;
            o->flags = static_cast<uint8_t>((o->flags & ~0x80) | 0x40);
            if (m.altTuning) o->vaskelAltTuning = 1, o->oisSettleWindow = 10.0f;
            if (m.margin) o->margin = static_cast<float>(m.margin);
            g = m.gain, n = m.iterations;
            return;
        }
        if (V.kind == eY6xFamily) ReportModule(module);
    }

    // Reported once: the fields divided by the gain keep their values.
    void ReportModule(uint32_t module) {
        if (mReported || DbgLevel() < kDbgLevelError) return;
        RUZ_ERR("CNVMParserVaskelCal", "%s: Unsupport project 0x%02x", "GetOISCalData", module);
        mReported = true;
    }

    // The H2 generation: the H4 procedure over layout A or B with its own
    // module table, then each revision's additions. Only the final record
    // is the chain's: the later layout's values are computed once.
    uint32_t H2Fill(sOisCalData* o, float fudge) {
        const uint8_t h = V.h2;
        const uint32_t module = mOwner ? mOwner->GetBuildInfoCameraProject() : 0;
        const bool p44 = module == 44, tele = module == 54 || module == 63, layoutB = V.contactDrive == 148;
        const bool longFlag = raw.u8(0) & 0x80;
        o->flags = static_cast<uint8_t>((o->flags & ~0xD3) | (hxBxSwapped ? 0x10 : 0) | (longFlag ? 0x03 : 0) | 0x08);
        o->hallSign[0] = hxSignX, o->hallSign[1] = hxSignY;
        o->margin = 25;
        f = fudge == -1.0f ? r.f16(8) : fudge;
        o->calFudgeFactor = f;
        o->focusActuatorId = static_cast<uint8_t>(mOwner ? mOwner->GetBuildInfoActuator() : 0);
        o->controllerVersion = o->controllerVersionIL = 30;
        g = 0, n = 0;
        if (p44 || tele) {
            o->controllerVersion = o->controllerVersionIL = p44 ? 22 : 23;
            o->flags |= 0x40;
            g = p44 ? 1.4f : 1.0f;
            n = tele ? 2 : 0;
            if (tele && mOwner && mOwner->GetBuildInfoCameraBuild() == 0x50) n = 0, o->flags &= ~0x02;
        } else {
            ReportModule(module);
        }
        if (layoutB || h == 16) n = tele ? 2 : 0;
        o->hallOffsetTrim[0] = raw.u8(4), o->hallOffsetTrim[1] = raw.u8(5);
        o->hallSpinMode = r.u8(79);
        o->plantResFreqHz[0] = r.f16(58), o->plantResFreqHz[1] = r.f16(60);
        o->plantResQ[0] = r.f16(34), o->plantResQ[1] = r.f16(36);
        CheckHxSignFlip(o->neutralHallPosition, Trunc(r.f16(26) * 256.0f), Trunc(r.f16(28) * 256.0f), true);
        CheckHxSignFlip(o->vskBzHEmCouplingP, r.f16(82), r.f16(86), true);
        CheckHxSignFlip(o->vskBzHEmCouplingN, r.f16(80), r.f16(84), true);
        const bool longSet = o->flags & 0x02;
        Sets(o, longSet);
        if (layoutB && tele && longSet) LayoutBQuads(o);
        Scales(o);
        Stops(o);
        o->flags |= 0x20;
        if (h == 9 || h == 10 || h == 17 || h == 16) {
            if (p44 || tele) o->controllerVersion = o->controllerVersionIL = p44 ? 24 : 25;
            Visco(o);
            o->viscoElasticMode = 2, o->viscoElasticValid = 1;
        } else if (h == 7 || h == 8) {
            const size_t v = V.visco;
            const float t = r.f16(v + 16);
            const float x[7] = {r.f32(v), 0, r.f32(v + 4), 0, 0, 0, t},
                        y[7] = {r.f32(v + 8), 0, r.f32(v + 12), 0, 0, 0, t};
            for (int i = 0; i < 7; ++i) o->viscoElasticX[i] = x[i], o->viscoElasticY[i] = y[i];
            o->viscoElasticMode = 1, o->viscoElasticValid = 0;
        }
        return 0;
    }

    // Layout B's tele modules: all six quadratic pairs through the
    // channel swap and signs, none over the gain.
    void LayoutBQuads(sOisCalData* o) const {
        const float k = f * 256.0f, rX = axisRatio[0], rY = axisRatio[1];
        Quad(o->quadB[0], r.f24(106) * k, r.f24(109) * k);
        Quad(o->quadB[1], r.f24(100) * k, r.f24(103) * k);
        float uv[2];
        CheckHxSignFlip(uv, r.f24(130), r.f24(136), true);
        keepOr(o->quadH[0][0], uv[0] * k / rX), keepOr(o->quadH1Y[0], uv[1] * k / rY);
        CheckHxSignFlip(uv, r.f24(133), r.f24(139), true);
        keepOr(o->quadH[0][1], uv[0] * k / rX), keepOr(o->quadH1Y[1], uv[1] * k / rY);
        CheckHxSignFlip(uv, r.f24(142), r.f24(124), true);
        keepOr(o->quadH0X[0], uv[0] * k / rX), keepOr(o->quadH[1][0], uv[1] * k / rY);
        CheckHxSignFlip(uv, r.f24(145), r.f24(127), true);
        keepOr(o->quadH0X[1], uv[0] * k / rX), keepOr(o->quadH[1][1], uv[1] * k / rY);
    }

    // The short set (16-bit scales, no quadratics) or the long one.
    void Sets(sOisCalData* o, bool longSet) {
        float* const quads[6] = {o->quadH[0], o->quadH[1], o->quadB[0], o->quadB[1], o->quadH1Y, o->quadH0X};
        if (!longSet) {
            CheckHxSignFlip(s, r.f16(30), r.f16(32), false);
            CheckHxSignFlip(ang, r.f32(38), r.f32(42), false);
            kX = r.f16(10), kY = r.f16(12), bX = r.f32(14), bY = r.f32(18);
            for (float* q : quads) q[0] = q[1] = 0;
            return;
        }
        CheckHxSignFlip(s, r.f24(115), r.f24(121), false);
        CheckHxSignFlip(ang, r.f24(112), r.f24(118), false);
        kX = r.f24(91), kY = r.f24(97), bX = r.f24(88), bY = r.f24(94);
        const float k = f * 256.0f, rX = axisRatio[0], rY = axisRatio[1];
        Quad(o->quadB[0], r.f24(106) * k, r.f24(109) * f / g * 256.0f);
        Quad(o->quadB[1], r.f24(100) * k, r.f24(103) * f / g * 256.0f);
        if (V.kind == eFormat2) {
            Quad(o->quadH[0], r.f24(130) * hxSignX * k / rX, r.f24(133) * hxSignX * k / g / rX);
            Quad(o->quadH[1], r.f24(124) * hxSignY * k / rY, r.f24(127) * hxSignY * k / g / rY);
            o->quadH0X[0] = o->quadH0X[1] = o->quadH1Y[0] = o->quadH1Y[1] = 0;
            return;
        }
        float uv[2];
        CheckHxSignFlip(uv, r.f24(130), r.f24(136), true);
        keepOr(o->quadH[0][0], uv[0] * k / rX), keepOr(o->quadH1Y[0], uv[1] * k / rY);
        CheckHxSignFlip(uv, r.f24(133), r.f24(139), true);
        keepOr(o->quadH[0][1], uv[0] * k / g / rX), keepOr(o->quadH1Y[1], uv[1] * k / g / rY);
        CheckHxSignFlip(uv, r.f24(142), r.f24(124), true);
        keepOr(o->quadH0X[0], uv[0] * k / rX), keepOr(o->quadH[1][0], uv[1] * k / rY);
        CheckHxSignFlip(uv, r.f24(145), r.f24(127), true);
        keepOr(o->quadH0X[1], uv[0] * k / g / rX), keepOr(o->quadH[1][1], uv[1] * k / g / rY);
        if (V.kind == eFormat1 || V.kind == eFormat3) GroupWords(o);
    }

    static void Quad(float* q, float c1, float c2) { keepOr(q[0], c1), keepOr(q[1], c2); }

    // The actuator's group-3b words: the channel quadratics over the
    // ratios in block order, then the drive quadratics.
    void GroupWords(sOisCalData* o) const {
        float p[2];
        UndoCheckHxSignFlip(p, axisRatio[0], axisRatio[1], false);
        const float values[4] = {hxNearZero ? r.f24(142) / p[0] : r.f24(124) / p[1],
                                 hxNearZero ? r.f24(145) / g / p[0] : r.f24(127) / g / p[1],
                                 hxNearZero ? r.f24(136) / p[1] : r.f24(130) / p[0],
                                 hxNearZero ? r.f24(139) / g / p[1] : r.f24(133) / g / p[0]};
        for (int i = 0; i < 4; ++i)
            if (isfinite(values[i])) o->chipGroup3bWords[i] = word24(values[i]);
        const float drive[4] = {o->quadB[1][0], o->quadB[1][1], o->quadB[0][0], o->quadB[0][1]};
        for (int i = 0; i < 4; ++i) o->chipGroup3bWords[4 + i] = word24(drive[i] / 256.0f);
    }

    void Scales(sOisCalData* o) const {
        const float rX = axisRatio[0], rY = axisRatio[1];
        truncOr(o->hToMicrons[0], static_cast<double>(65536.0f / ((s[0] / f) * rX) * g));
        truncOr(o->hToMicrons[1], static_cast<double>(65536.0f / ((s[1] / f) * rY) * g));
        truncOr(o->micronsToB[0], static_cast<double>((kX / f) / g * 256.0f));
        truncOr(o->micronsToB[1], static_cast<double>((kY / f) / g * 256.0f));
        float pair[2];
        CheckHxSignFlip(pair, (kX / s[0]) / rX, (kY / s[1]) / rY, false);
        keepOr(o->hToBScaling[0], pair[0]), keepOr(o->hToBScaling[1], pair[1]);
        truncOr(o->emCoupling[0], static_cast<double>((s[0] / f) / (kX / f) * (1 - rX) * 65536.0f));
        truncOr(o->emCoupling[1], static_cast<double>((s[1] / f) / (kY / f) * (1 - rY) * 65536.0f));
        CheckHxSignFlip(pair, (1 - rX) * hxSignX / rX, (1 - rY) * hxSignY / rY, false);
        keepOr(o->emCorrection[0], pair[0]), keepOr(o->emCorrection[1], pair[1]);
        const float a0 = hxSignX == -1 ? ang[0] - 180.0f : ang[0], a1 = hxSignY == -1 ? ang[1] - 180.0f : ang[1];
        o->radiansFromXtoH[0] = static_cast<float>(a0 * kPi / 180.0);
        o->radiansFromXtoH[1] = static_cast<float>(a1 * kPi / 180.0);
        o->radiansFromXtoB[0] = static_cast<float>(bX * kPi / 180.0);
        o->radiansFromXtoB[1] = static_cast<float>(bY * kPi / 180.0);
    }

    void Stops(sOisCalData* o) const {
        float offsets[2];
        CheckHxSignFlip(offsets, r.f16(26), r.f16(28), true);
        auto unit = [](float v) { return v >= 0 ? 1023.0f : -1023.0f; };
        const float c = unit(cosf(o->radiansFromXtoB[0])), sn = unit(sinf(o->radiansFromXtoB[0]));
        const float c2 = unit(cosf(o->radiansFromXtoB[1])), s2 = unit(sinf(o->radiansFromXtoB[1]));
        const QuadParams drive[2] = {{{c, -c, sn, -sn}}, {{c2, -c2, s2, -s2}}};
        QuadParams out{};
        ComputeHardStop(*o, n, false, kMinStop, offsets, drive, Readings(62), Readings(64), &out);
        o->hardStopPX = Stop(out.v[0]), o->hardStopNX = Stop(out.v[1]);
        o->hardStopPY = Stop(out.v[2]), o->hardStopNY = Stop(out.v[3]);
        const size_t d = V.contactDrive;
        const QuadParams contactDrive[2] = {Readings(d), Readings(d + 2)};
        ComputeHardStop(*o, n, false, kMinStop, offsets, contactDrive, Readings(V.contactReadings),
                        Readings(V.contactReadings + 2), &out);
        o->contactHardStopPX = Stop(out.v[0]), o->contactHardStopNX = Stop(out.v[1]);
        o->contactHardStopPY = Stop(out.v[2]), o->contactHardStopNY = Stop(out.v[3]);
        if (!V.h2)
            for (size_t i = 0; i < 8; ++i) o->vaskelHallQuad[i] = r.s16(d + 2 * i);
    }

    // One channel's four readings, 4 bytes apart from `at`.
    QuadParams Readings(size_t at) const {
        return {{static_cast<float>(r.s16(at)), static_cast<float>(r.s16(at + 4)), static_cast<float>(r.s16(at + 8)),
                 static_cast<float>(r.s16(at + 12))}};
    }

    void Visco(sOisCalData* o) const {
        const size_t v = V.visco;
        const float x[7] = {r.f32(v),      r.f32(v + 16), r.f32(v + 4), r.f32(v + 20),
                            r.f16(v + 32), r.f16(v + 36), r.f16(v + 40)};
        const float y[7] = {r.f32(v + 8),  r.f32(v + 24), r.f32(v + 12), r.f32(v + 28),
                            r.f16(v + 34), r.f16(v + 38), r.f16(v + 40)};
        for (int i = 0; i < 7; ++i) o->viscoElasticX[i] = x[i], o->viscoElasticY[i] = y[i];
    }

    CNVMParserDualCamera* mOwner;
    CBlockReader r, raw;
    const sH4Variant& V;
    bool mReported = false;
    // One fill's working values.
    float f = 1, g = 0;
    uint8_t n = 0;
    float s[2] = {}, ang[2] = {}, kX = 0, kY = 0, bX = 0, bY = 0;
};

CNVMBlockParser* Make(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const sH4Variant& v,
                      const char* cls, const char* version) {
    CLogger::Print("%s pVaskelCal = %p version = %s\n", cls, static_cast<const void*>(block), version);
    return new CNVMParserVaskelCalH4(name, parent, block, v);
}

// The module members: the Y6x base's line, then their own.
CNVMBlockParser* Module(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const char* cls) {
    CNVMBlockParser* p = Make(name, parent, block, kY6x, "CNVMParserVaskelCal_H4_Y6xBase", "Y6xBase");
    CLogger::Print("%s pVaskelCal = %p version = 0x%x, NOTE based on Y6xBase\n", cls, static_cast<const void*>(block),
                   block[0] & 0x7F);
    return p;
}

// An H2 level's creation line after its base's: revision 5 starts the
// chain, 6 is based on it, the others extend their base.
void LogH2Chain(uint8_t level, const uint8_t* block) {
    const uint8_t revision = block[0] & 0x7F;
    char cls[40];
    snprintf(cls, sizeof cls, "CNVMParserVaskelCal_H2V%u", level);
    if (level == 5) {
        CLogger::Print("%s pVaskelCal = %p version = 0x%x\n", cls, static_cast<const void*>(block), revision);
        return;
    }
    const uint8_t base = level == 16 ? 7 : level == 10 || level == 17 ? 9 : static_cast<uint8_t>(level - 1);
    LogH2Chain(base, block);
    CLogger::Print("%s pVaskelCal = %p version = 0x%x, NOTE %s version 0x%x\n", cls, static_cast<const void*>(block),
                   revision, level == 6 ? "based on" : "extends on", base);
}

}  // namespace

namespace vaskelcal {

#define ZIV_VASKEL_H2(v)                                                                                  \
    CNVMBlockParser* CreateH2V##v(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) { \
        LogH2Chain(v, block);                                                                             \
        return new CNVMParserVaskelCalH4(name, parent, block, kH2V##v);                                   \
    }
// clang-format off
ZIV_VASKEL_H2(5) ZIV_VASKEL_H2(6) ZIV_VASKEL_H2(7) ZIV_VASKEL_H2(8) ZIV_VASKEL_H2(9) ZIV_VASKEL_H2(10)
ZIV_VASKEL_H2(16) ZIV_VASKEL_H2(17)
// clang-format on
#undef ZIV_VASKEL_H2

#define ZIV_VASKEL_MODULE(name)                                                                        \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return Module(n, parent, block, "CNVMParserVaskelCal_" #name);                                 \
    }
    // clang-format off
ZIV_VASKEL_MODULE(AR_V1) ZIV_VASKEL_MODULE(MO_V1) ZIV_VASKEL_MODULE(QC_V1) ZIV_VASKEL_MODULE(QC_V2)
ZIV_VASKEL_MODULE(WI_V1)
// clang-format on
#undef ZIV_VASKEL_MODULE

            CNVMBlockParser* CreateH4_Format1(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return Make(name, parent, block, kFormat1, "CNVMParserVaskelCal_H4_Format1", "Y6xBase");
}
CNVMBlockParser* CreateH4_Format2(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return Make(name, parent, block, kFormat2, "CNVMParserVaskelCal_H4_Format2", "Y6xBase");
}
CNVMBlockParser* CreateH4_Format3(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return Make(name, parent, block, kFormat3, "CNVMParserVaskelCal_H4_Format3", "Format3");
}

}  // namespace vaskelcal
