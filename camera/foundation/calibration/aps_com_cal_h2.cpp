// The APS common-calibration blocks of the H2 format (configuration 2):
// four layouts, revision 1's block that gives nothing, and the
// extensions of layouts 2 and 3 with their end-stop code and the
// temperature rule of one module build.
#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CApsComCal;
using apscomcal::in;
using recordfield::truncOr;

// Where a layout puts what moves: rows 91-163 of layout 2 move by
// `shift`; the groups, the sensitivities and what follows by their own
// offsets (B 0: one group only; `tail` the first visco-elastic group).
struct sH2Layout {
    size_t shift, b0, groupA, groupB, vcm, tail;
    bool phase;
};
constexpr sH2Layout kLayout2{0, 170, 182, 0, 254, 300, true};
constexpr sH2Layout kLayout3{8, 178, 190, 226, 262, 308, true};
constexpr sH2Layout kLayout19{8, 178, 190, 0, 226, 272, true};
constexpr sH2Layout kLayout20{8, 176, 182, 0, 218, 262, false};

// A class of the format: its layout, its own rules and its log lines.
struct sH2Class {
    const char* name;  // the class logged
    const char* base;  // the layout class whose line comes first, or null
    uint32_t extends;
    const sH2Layout& layout;
    bool only63;      // project 63 is the only one handled
    bool optics;      // f-number, pixel size and the high-temperature model
    bool tempRule;    // project 44 v16 plant 11's visco-elastic temperatures
    size_t endStop;   // the end-stop code's offset, 0 without one
    bool endStopAny;  // for every project (else 54 and 63 only)
};

constexpr sH2Class kH2V2{"CNVMParserAPSComCal_H2V2", nullptr, 0, kLayout2, false, false, false, 0, false};
constexpr sH2Class kH2V7{
    "CNVMParserAPSComCal_H2V7", "CNVMParserAPSComCal_H2V2", 2, kLayout2, false, false, true, 342, false};
constexpr sH2Class kH2V3{"CNVMParserAPSComCal_H2V3", nullptr, 0, kLayout3, false, false, false, 0, false};
constexpr sH2Class kH2V16{
    "CNVMParserAPSComCal_H2V16", "CNVMParserAPSComCal_H2V3", 3, kLayout3, false, false, true, 350, true};
constexpr sH2Class kH2V17{
    "CNVMParserAPSComCal_H2V17", "CNVMParserAPSComCal_H2V3", 3, kLayout3, false, false, true, 350, true};
constexpr sH2Class kH2V18{
    "CNVMParserAPSComCal_H2V18", "CNVMParserAPSComCal_H2V3", 3, kLayout3, false, false, true, 350, true};
constexpr sH2Class kH2V19{"CNVMParserAPSComCal_H2V19", nullptr, 0, kLayout19, false, true, true, 0, false};
constexpr sH2Class kH2V20{"CNVMParserAPSComCal_H2V20", nullptr, 0, kLayout20, true, true, false, 0, false};

class CNVMParserAPSComCalH2 : public CApsComCal {
public:
    CNVMParserAPSComCalH2(const char* name, CObject* parent, const uint8_t* block, const sH2Class& k)
        : CApsComCal(name, parent, block), k(k), L(k.layout) {
        CLogger::Print("%s pAPSCommonCal = %p version = 0x%x\n", k.base ? k.base : k.name,
                       static_cast<const void*>(block), block[0]);
        if (k.base)
            CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE extends on version 0x%x\n", k.name,
                           static_cast<const void*>(block), block[0], k.extends);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        Identity(a);
        a->apsCurrentBiasReg = r.be16(10);
        a->afeGainReg = r.u16(16);
        a->afeOffsetReg = r.u16(14);
        Defaults(a);
        a->dBFLdTVariationPct = 0;
        const uint32_t p = a->cameraModule;
        const bool on = !k.only63 && p == 44, tele = k.only63 ? p == 63 : in(p, {54, 63});
        if (on) On(a);
        else if (tele) Tele(a);
        else Report("%s: Unsupport project 0x%02x", p);
        Rows(a);
        Groups(a, on, tele);
        Saddle(a, on, tele);
        if (k.endStop && (k.endStopAny || in(p, {54, 63}))) a->endStopLimitCode = r.u16(k.endStop);
        if (k.endStop) a->idolHighTempEnable = 1;
        if (k.tempRule && p == 44 && projectVersion() == 16 && plant() == 11)
            a->viscoElasticLowTempC = a->viscoElasticHighTempC = r.f16(112 + L.shift);
        return 0;
    }

private:
    void On(sApsCalData* a) const {
        a->pflErrorOffset = 100.0f;
        a->endStopSelect = 1;
        a->sensitivityScaleMin = 0.9f, a->sensitivityScaleMax = 1.2f;
        a->useHybridZFeedback = 1;
        const uint32_t pv = projectVersion();
        if (pv == 21 || pv == 16) a->controllerVersion = 15, a->controllerVersionIL = 22, a->controllerVersionIDOL = 19;
        else Report("%s: Unsupport ON project version 0x%02x", pv);
    }

    void Tele(sApsCalData* a) const {
        a->controllerVersion = 15, a->controllerVersionIL = 21, a->controllerVersionIDOL = 20;
        a->pflErrorOffset = 400.0f;
        a->sensitivityScaleMax = 1.25f;
        a->endStopSelect = 1, a->endStopAverageFaces = 0, a->useHybridZFeedback = 1, a->endStopClampEnable = 0;
        a->endStopUseTop = 1;
        a->dBFLdTVariationPct = 10.0f;
        if (k.optics) a->fNumber = 2.0f, a->pixelSizeUm = 1.0f;
    }

    void Rows(sApsCalData* a) const {
        const size_t s = L.shift, v = L.vcm, t = L.tail;
        HeadRows(a, {32, 38, 46, 48, 58, 67});
        a->idolModelEnable = a->viscoElasticSetValid = 1;
        if (k.optics) a->idolHighTempEnable = 1;
        a->pAps_B_zPos = r.f16(91 + s);
        a->beta_Delta = r.f24(97 + s), a->alpha_Delta = r.f24(100 + s);
        a->APS_Delta_A1 = r.f24(103 + s), a->APS_Delta_A2 = r.f24(106 + s), a->rho_Delta = r.f24(109 + s);
        a->coil_init_temp = a->ApsInitialTemp_Delta = r.f16(112 + s);
        a->endstop_Srl_Delta = r.s16(114 + s);
        a->bottomLinearDac = r.s16(120 + s), a->topLinearDac = r.s16(122 + s), a->gravityDac = r.s16(124 + s);
        a->endstop_APS_Delta_temp = r.f16(130 + s);
        a->bottomLinearZ = r.f16(132 + s), a->topLinearZ = r.f16(134 + s), a->gravityZ = r.f16(136 + s);
        a->Bottom_endStop_DAC = r.s16(138 + s);
        a->linear_Bottom_Delta_DAC = r.s16(140 + s), a->linear_Top_Delta_DAC = r.s16(142 + s);
        a->Top_endStop_DAC = r.s16(144 + s);
        a->aps_bottomEndStop_zPos = r.f16(146 + s);
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(r.f16(148 + s) * 256.0f));
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(r.f16(150 + s) * 256.0f));
        a->aps_topEndStop_zPos = r.f16(152 + s);
        a->Bz_emCoupling_p_Delta = r.f24(154 + s), a->Bz_emCoupling_n_Delta = r.f24(157 + s);
        a->crossAfRaw[0] = r.s16(160 + s), a->crossAfRaw[1] = r.s16(162 + s);
        r.f24s(a->aps_vcm_c_mAum, v, 4);
        a->vcmSensitivityMaPerUm = r.f24(v + 12);
        r.f24s(a->aps_vcm_c_ummA, v + 15, 4);
        a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = r.f24(v + 27);
        a->aps_topFullLinearRegionDAC = r.s16(v + 30), a->aps_bottomFullLinearRegionDAC = r.s16(v + 32);
        a->aps_topFullLinearRegionADC = r.s16(v + 34), a->aps_bottomFullLinearRegionADC = r.s16(v + 36);
        a->aps_topFullLinearRegionZPos = r.f16(v + 38) * 256.0f;
        a->aps_bottomFullLinearRegionZPos = r.f16(v + 40) * 256.0f;
        for (size_t i = 0; i < 4; ++i) {
            a->viscoElasticLowTemp[i] = r.f32(t + 4 * i);
            a->viscoElasticHighTemp[i] = r.f32(t + 18 + 4 * i);
        }
        a->viscoElasticLowTempC = r.f16(t + 16);
        a->viscoElasticHighTempC = r.f16(t + 34);
        a->afResFreqHzHighTemp = r.f16(t + 36);
        a->afResQHighTemp = r.f16(t + 38);
        a->afResQSaddleHighTemp = r.f16(t + 40);
        Peaks(a);
    }

    // One group goes to the module's side; layout 3's second group to
    // the other side.
    void Groups(sApsCalData* a, bool on, bool tele) const {
        if (!on && !tele) return;
        r.f24s(a->oisInterWide_b, L.b0, 2);
        r.f24s(on ? a->oisInterWide_c : a->oisInterTele_c, L.groupA, 6);
        r.f24s(on ? a->oisInterWide_c_M : a->oisInterTele_c_M, L.groupA + 18, 6);
        if (!L.groupB) return;
        r.f24s(on ? a->oisInterTele_c : a->oisInterWide_c, L.groupB, 6);
        r.f24s(on ? a->oisInterTele_c_M : a->oisInterWide_c_M, L.groupB + 18, 6);
    }

    void Saddle(sApsCalData* a, bool on, bool tele) const {
        a->afResQSaddle = r.f16(L.vcm + 42);
        if (L.phase) a->afResPhaseSaddle = r.f16(L.vcm + 44);
        a->saddleGainScale = 1.0f;
        a->saddleValid = 1;
        const float q = a->afResQSaddle;
        const double bound = on ? 0.95 : 1.05;
        if ((on || tele) && q > 0.75f && static_cast<double>(q) < bound) a->saddleGainScale = (on ? 0.85f : 0.91f) / q;
    }

    const sH2Class& k;
    const sH2Layout& L;
};

// Revision 1's block: taken, its content not used.
class CNVMParserAPSComCal_H2V1 : public CNVMParserAPSComCalBase {
public:
    using CNVMParserAPSComCalBase::CNVMParserAPSComCalBase;
    uint32_t GetAPSCalData(sApsCalData*) override { return 0; }
    void Info() const override {
        CLogger::Print("\n  pAPSCommonCal       %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }
};

}  // namespace

namespace apscomcal {

CNVMBlockParser* CreateH2V1(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return new CNVMParserAPSComCal_H2V1(name, parent, block);
}
#define ZIV_APS_H2(v)                                                                                     \
    CNVMBlockParser* CreateH2V##v(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) { \
        return new CNVMParserAPSComCalH2(name, parent, block, kH2V##v);                                   \
    }
ZIV_APS_H2(2) ZIV_APS_H2(3) ZIV_APS_H2(7) ZIV_APS_H2(16) ZIV_APS_H2(17) ZIV_APS_H2(18) ZIV_APS_H2(19) ZIV_APS_H2(20)
#undef ZIV_APS_H2

}  // namespace apscomcal
