// The APS common-calibration blocks of the H4 layout and the modules
// built on it: the Y6x layout (and WI0's, which drops two values), the
// module table, the interaction side by module code, the visco-elastic
// set behind its temperature, and SC's own short layout.
#include "camera/foundation/calibration/aps_com_cal.h"

namespace {

using apscomcal::CApsComCal;
using apscomcal::in;
using recordfield::truncOr;

// Layout Y6x's offsets and what WI0 moves: rows 91-110 by `mid`, rows
// from 112 by `tail`; WI0 has no fourth delta and no A3.
struct sH4Layout {
    size_t mid, tail;
    bool full;
};
constexpr sH4Layout kY6x{0, 0, true};
constexpr sH4Layout kWI0{3, 6, false};

enum eMember : uint8_t { eBase, eSag, eBaseV2, eWIV0, eSingleSag, eSingleV3, eFormat1, eFormat2 };

class CNVMParserAPSComCalH4 : public CApsComCal {
public:
    CNVMParserAPSComCalH4(const char* name, CObject* parent, const uint8_t* block, eMember m)
        : CApsComCal(name, parent, block), M(m), L(m == eWIV0 ? kWI0 : kY6x) {}

    uint32_t GetAPSCalData(sApsCalData* a) override {
        Identity(a);
        Defaults(a);
        ByModule(a);
        Rows(a);
        Interactions(a);
        Visco(a);
        const bool v2 = M == eBaseV2 || M == eSingleV3 || M == eFormat2;
        if (M == eSag || v2 || M == eFormat1) a->vcmSagUm = r.f16(313);
        if (v2) {
            a->endStopLimitDac[0] = r.s16(315), a->endStopLimitDac[1] = r.s16(317);
            a->endStopLimitEnable = 1;
        }
        if (M == eSingleSag || M == eSingleV3) a->vcmSagUm = r.f16(316);
        if (M == eSingleV3) a->endStopLimitDac[0] = a->endStopLimitDac[1] = r.s16(318);
        if (M == eFormat1) {
            truncOr(a->EFL, static_cast<double>(r.f32(15)) * 65536.0);
            a->sensitivityWord = a->EFL;
        }
        return 0;
    }

private:
    size_t m(size_t at) const { return at - L.mid; }
    size_t t(size_t at) const { return at - L.tail; }

    void Defaults(sApsCalData* a) const {
        a->linearRegionValid = 1;
        a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.25f;
        a->EFL_Temp_Delta_Offset = 0;
        a->selfAfInterOffsetEnable = 0;
        if (M != eWIV0) a->chipModeOptionA = a->chipModeOptionB = 1;
        a->endStopSelect = 1, a->endStopAverageFaces = 0, a->endStopClampEnable = 0;
        a->controllerVersionIL = 33;
        a->dBFLdTModelEnable = 0;
        a->dBFLdTVariationPct = 10.0f;
    }

    void ByModule(sApsCalData* a) const {
        const uint32_t module = a->cameraModule, b = a->cameraBuild;
        if (M == eFormat1 || M == eFormat2) return FormatModule(a, module);
        if (M == eWIV0) {
            a->dBFLdTOverride = 1, a->dBFLdTOverrideUmPerC = 1.6f, a->switchingThresholdUm = 80.0f;
            a->dBFLdTModelEnable = 1, a->dBFLdTVariationPct = 30.0f;
            if (module == 0x31) Set(a, 25, 28, 120.0f, 0);
            else Report("%s: Unsupport project 0x%02x", module);
            return;
        }
        if (module == 0x31) {
            Set(a, 25, 28, 120.0f, 0);
            a->chipModeOptionA = a->chipModeOptionB = 0;
            a->fNumber = 1.6f, a->pixelSizeUm = 1.7f;
            a->dBFLdTOverride = 1, a->dBFLdTOverrideUmPerC = 1.6f;
            a->switchingThresholdUm = 80.0f, a->dBFLdTModelEnable = 1, a->dBFLdTVariationPct = 30.0f;
        } else if (module == 0x3C) {
            Set(a, b > 0x3F ? 23 : 29, 26, 400.0f, 1);
            a->chipModeOptionA = a->chipModeOptionB = 0;
            a->fNumber = 2.2f, a->pixelSizeUm = 1.0f;
            a->dBFLdTOverride = 1, a->dBFLdTOverrideUmPerC = 2.16f;
            a->switchingThresholdUm = 239.0f, a->dBFLdTModelEnable = 1, a->dBFLdTVariationPct = 20.0f;
        } else if (module == 0x39 || module == 0x58) {
            Set(a, 24, 27, 120.0f, 0);
            if (b > 0x3F) a->chipModeOptionA = a->chipModeOptionB = 0;
            a->fNumber = 1.6f, a->pixelSizeUm = 1.4f;
            a->switchingThresholdUm = 110.0f, a->dBFLdTModelEnable = 1;
        } else {
            Report("%s: Unsupport project 0x%02x", module);
        }
    }

    // The single-calibration formats' own tables: 0x4A and 0x31 for
    // format 1, 0x48 for format 2.
    void FormatModule(sApsCalData* a, uint32_t module) const {
        if (M == eFormat1 && (module == 0x4A || module == 0x31)) {
            Set(a, module == 0x4A ? 32 : 25, 28, 120.0f, 0);
            a->fNumber = 1.5f, a->pixelSizeUm = module == 0x4A ? 1.9f : 1.7f;
            a->dBFLdTOverride = 1, a->dBFLdTOverrideUmPerC = 1.6f;
            a->switchingThresholdUm = 80.0f, a->dBFLdTModelEnable = 1, a->dBFLdTVariationPct = 30.0f;
        } else if (M == eFormat2 && module == 0x48) {
            Set(a, 29, 26, 400.0f, 1);
            a->fNumber = 2.2f, a->pixelSizeUm = 1.0f;
            a->dBFLdTOverride = 1, a->dBFLdTOverrideUmPerC = 2.16f;
            a->switchingThresholdUm = 239.0f, a->dBFLdTModelEnable = 1, a->dBFLdTVariationPct = 20.0f;
        } else {
            Report("%s: Unsupport project 0x%02x", module);
            return;
        }
        a->chipModeOptionA = a->chipModeOptionB = 0;
    }

    static void Set(sApsCalData* a, uint32_t controller, uint32_t idol, float pflError, uint8_t useTop) {
        a->controllerVersion = controller;
        a->controllerVersionIDOL = idol;
        a->pflErrorOffset = pflError;
        a->endStopUseTop = useTop;
    }

    void Rows(sApsCalData* a) const {
        a->apsCurrentBiasReg = r.u8(10), a->afeOffsetReg = r.u8(11), a->afeGainReg = r.u8(12);
        a->pflChartDistance = a->colorAfFocus[2] = r.s16(13);
        a->singleModulePfl = r.f32(15);
        a->eflTempCoeff = a->EFL_Temp_Delta = a->colorAfFocus[0] = r.f16(19);
        truncOr(a->apsOffsetE, static_cast<double>(r.f16(19)));
        a->tempCode = r.s16(21);
        a->PFL_Temp = r.f16(23);
        truncOr(a->distMagOc, static_cast<double>(r.f16(25) * 256.0f));
        a->colorAfFocus[3] = r.s16(27);
        a->colorAfFocus[1] = r.f16(33);
        truncOr(a->apsOffsetW, static_cast<double>(r.f16(33)));
        a->afResFreqHz = r.f16(41), a->afResQ = r.f16(43);
        r.f24s(a->APS_Delta_C, 53, L.full ? 4 : 3);
        a->APS_Lin_C0 = r.f24(53), a->APS_Lin_C1 = r.f24(56);
        if (L.full)
            for (size_t i = 0; i < 4; ++i) {
                const size_t at = 53 + 3 * i;
                a->chipGroup3bApsWords[i] = r.u8(at) | r.u8(at + 1) << 8 | static_cast<uint32_t>(r.u8(at + 2)) << 16;
            }
        a->pAps_B_zPos = r.f16(m(91));
        a->beta_Delta = r.f24(m(97)), a->alpha_Delta = r.f24(m(100));
        a->APS_Delta_A1 = r.f24(m(103)), a->APS_Delta_A2 = r.f24(m(106));
        if (L.full) a->APS_Delta_A3 = r.f24(109);
        a->rho_Delta = r.f24(t(112));
        a->ApsInitialTemp_Delta = r.f16(t(115));
        a->endstop_Srl_Delta = r.s16(t(117)), a->bottomLinearDac = r.s16(t(119));
        a->topLinearDac = r.s16(t(121)), a->gravityDac = r.s16(t(123));
        a->endstop_APS_Delta_temp = r.f16(t(125)), a->bottomLinearZ = r.f16(t(127));
        a->topLinearZ = r.f16(t(129)), a->gravityZ = r.f16(t(131));
        a->Bottom_endStop_DAC = r.s16(t(133)), a->linear_Bottom_Delta_DAC = r.s16(t(135));
        a->linear_Top_Delta_DAC = r.s16(t(137)), a->Top_endStop_DAC = r.s16(t(139));
        a->aps_bottomEndStop_zPos = r.f16(t(141));
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(r.f16(t(143)) * 256.0f));
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(r.f16(t(145)) * 256.0f));
        a->aps_topEndStop_zPos = r.f16(t(147));
        a->Bz_emCoupling_p_Delta = r.f24(t(149)), a->Bz_emCoupling_n_Delta = r.f24(t(152));
        r.f24s(a->aps_vcm_c_mAum, t(205), 4);
        a->vcmSensitivityMaPerUm = r.f24(t(217));
        r.f24s(a->aps_vcm_c_ummA, t(220), 4);
        a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = r.f24(t(232));
        a->aps_topFullLinearRegionDAC = r.s16(t(235)), a->aps_bottomFullLinearRegionDAC = r.s16(t(237));
        a->aps_topFullLinearRegionADC = r.s16(t(239)), a->aps_bottomFullLinearRegionADC = r.s16(t(241));
        a->aps_topFullLinearRegionZPos = r.f16(t(243)) * 256.0f;
        a->aps_bottomFullLinearRegionZPos = r.f16(t(245)) * 256.0f;
        a->afResQSaddle = r.f16(t(247));
        a->endStopLimitCode = r.u16(t(291));
        a->ntcR0 = r.f24(t(293)), a->ntcB = r.f24(t(296)), a->ntcTemp0 = r.f24(t(299)), a->ntcDeltaTemp = r.f24(t(302));
        a->saddleGainScale = 1.0f, a->saddleValid = 1;
        for (int i = 0; i < 4; ++i) a->distCoeffs[i] = i < 3 ? 400.0f + 300.0f * static_cast<float>(i) : 1000.0f;
        a->distChartDistanceMm = 2000.0f;
        a->useHybridZFeedback = 1;
        Peaks(a);
    }

    void Interactions(sApsCalData* a) const {
        const uint32_t module = a->cameraModule;
        r.f24s(a->oisInterWide_b, t(163), 2);
        const bool wide = in(module, {0x0D, 0x17, 0x19, 0x23, 0x2C, 0x31, 0x39, 0x4A, 0x58});
        const bool tele = in(module, {0x0E, 0x18, 0x1A, 0x24, 0x36, 0x3C, 0x3F, 0x48});
        if (M == eFormat1) return;
        if (!wide && !tele) {
            Report("%s: Module not WIDE nor TELE 0x%02x", module);
            return;
        }
        r.f24s(wide ? a->oisInterWide_c : a->oisInterTele_c, t(169), 6);
        r.f24s(wide ? a->oisInterWide_c_M : a->oisInterTele_c_M, t(187), 6);
    }

    void Visco(sApsCalData* a) const {
        const bool on = r.f16(t(265)) > 0;
        a->idolModelEnable = a->idolHighTempEnable = a->viscoElasticSetValid = on ? 1 : 0;
        if (!on) return;
        for (size_t i = 0; i < 4; ++i) {
            a->viscoElasticLowTemp[i] = r.f32(t(249) + 4 * i);
            a->viscoElasticHighTemp[i] = r.f32(t(267) + 4 * i);
        }
        a->viscoElasticLowTempC = r.f16(t(265));
        a->viscoElasticHighTempC = r.f16(t(283));
        a->viscoElasticResFreqHz = a->afResFreqHzHighTemp = r.f16(t(285));
        a->viscoElasticResQ = a->afResQHighTemp = r.f16(t(287));
    }

    const eMember M;
    const sH4Layout& L;
};

// SC's short layout: the stops, the up and down polynomials and the
// model's temperature term.
class CNVMParserAPSComCal_SC_V2 : public CApsComCal {
public:
    using CApsComCal::CApsComCal;
    uint32_t GetAPSCalData(sApsCalData* a) override {
        Identity(a);
        a->Bottom_endStop_DAC = r.s16(2), a->linear_Bottom_Delta_DAC = r.s16(4);
        a->linear_Top_Delta_DAC = r.s16(6), a->Top_endStop_DAC = r.s16(8);
        a->aps_bottomEndStop_zPos = r.f16(14);
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(r.f16(18) * 256.0f));
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(r.f16(20) * 256.0f));
        a->aps_topEndStop_zPos = r.f16(24);
        r.f24s(a->aps_vcm_c_ummA, 26, 4);
        a->vcmHigherPrecision = r.f24(38);
        r.f24s(a->aps_vcm_c_mAum, 41, 4);
        a->vcmSensitivityMaPerUm = r.f24(53);
        a->linear_Bottom_Delta_down_DAC = r.u16(58), a->linear_Top_Delta_down_DAC = r.u16(60);
        a->aps_down_bottomEndStop_zPos = r.f16(68);
        a->aps_down_topEndStop_zPos = r.f16(78);
        r.f24s(a->aps_vcm_down_c_ummA, 80, 4);
        a->vcmSensitivityUmPerMa = (r.f24(38) + r.f24(92)) * 0.5f;
        r.f24s(a->aps_vcm_down_c_mAum, 95, 4);
        a->EFL_Model_Temp_COE = r.f24(113) * 1000.0f;
        a->scOrientationDeg = 180;
        return 0;
    }
};

// The single-calibration format 3: its own layout, module 0x49 with a
// multiplier of 2 on some fields (halving the deltas' higher terms).
class CNVMParserAPSSingleCal_H4_Format3 : public CApsComCal {
public:
    using CApsComCal::CApsComCal;
    void Info() const override {
        CLogger::Print("\n  pAPSSingleCal       %p / %3d\n", static_cast<const void*>(mBlock), mBlock ? mBlock[0] : -1);
    }

    uint32_t GetAPSCalData(sApsCalData* a) override {
        Identity(a);
        a->linearRegionValid = 1;
        a->sensitivityScaleMin = 0.8f, a->sensitivityScaleMax = 1.25f;
        a->EFL_Temp_Delta_Offset = 0, a->selfAfInterOffsetEnable = 0;
        a->chipModeOptionA = a->chipModeOptionB = 1;
        a->endStopSelect = 1, a->endStopAverageFaces = 0, a->endStopClampEnable = 0;
        a->controllerVersionIL = 33, a->dBFLdTModelEnable = 0, a->dBFLdTVariationPct = 10.0f;
        a->endStopLimitEnable = 1;
        const bool pt = a->cameraModule == 0x49;
        if (pt) Module49(a);
        else if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(apscomcal::kSource, "%s: Unsupported project 0x%02x\n", "GetAPSCalData", a->cameraModule);
        const int m = pt ? 2 : 1;
        Rows(a, m, static_cast<float>(m));
        if (!pt) return 0;
        CLogger::Print("%s  TODO: move to ExtCal (PT)\n", "GetAPSCalData");
        const float v = r.f32(18);
        truncOr(a->EFL, static_cast<double>(v) * 65536.0);
        a->sensitivityWord = a->EFL;
        const float span = a->colorAfFocus[1] - a->colorAfFocus[0];
        if (span != 0) recordfield::keepOr(a->EFL_Model_Temp_COE, ((r.f32(32) - v) * 1000.0f) / span);
        return 0;
    }

private:
    static void Module49(sApsCalData* a) {
        a->controllerVersion = 30, a->controllerVersionIDOL = 31;
        CLogger::Print(
            "%s  TODO: Need to correct the controllerVersionInverseDamp when PT APS Controller is available; "
            "use Y6x QC for now\n",
            "GetAPSCalData");
        a->pflErrorOffset = 20.0f, a->endStopUseTop = 0;
        a->chipModeOptionA = 1, a->chipModeOptionB = 0;
        a->fNumber = 1.8f, a->pixelSizeUm = 1.0f;
        a->switchingThresholdUm = 80.0f, a->dBFLdTModelEnable = 1;
        a->asyncReadEnable = 1, a->asyncReadCoeffs[0] = 1, a->asyncReadCoeffs[1] = 0;
        a->oisZEnable = 1, a->endStopLimitEnable = 0;
    }

    int16_t s16m(size_t at, int m) const { return static_cast<int16_t>(r.s16(at) * m); }

    void Rows(sApsCalData* a, int m, float fm) const {
        a->apsCurrentBiasReg = r.u8(10), a->afeOffsetReg = r.u8(11), a->afeGainReg = r.u8(12);
        a->oisZ.bias = r.u8(13), a->oisZ.offset = r.u8(14), a->oisZ.gain = r.u8(15), a->oisZ.valid = 0;
        a->pflChartDistance = a->colorAfFocus[2] = r.s16(16);
        a->singleModulePfl = r.f32(18);
        a->eflTempCoeff = a->EFL_Temp_Delta = a->colorAfFocus[0] = r.f16(22);
        truncOr(a->apsOffsetE, static_cast<double>(r.f16(22)));
        a->tempCode = s16m(24, m);
        a->PFL_Temp = r.f16(26);
        truncOr(a->distMagOc, static_cast<double>(r.f16(28) * 256.0f));
        a->colorAfFocus[3] = r.s16(30);
        a->colorAfFocus[1] = r.f16(36);
        truncOr(a->apsOffsetW, static_cast<double>(r.f16(36)));
        a->afResFreqHz = r.f16(58), a->afResQ = r.f16(60);
        a->APS_Delta_C[0] = r.f24(70), a->APS_Delta_C[1] = r.f24(73) / fm;
        a->APS_Delta_C[2] = r.f24(76) / fm / fm, a->APS_Delta_C[3] = r.f24(79) / fm / fm / fm;
        a->APS_Lin_C0 = r.f24(70), a->APS_Lin_C1 = r.f24(73) / fm;
        a->pAps_B_zPos = r.f16(108);
        a->beta_Delta = r.f24(114) * fm, a->alpha_Delta = 0;
        a->APS_Delta_A1 = r.f24(120), a->APS_Delta_A2 = r.f24(123), a->APS_Delta_A3 = r.f24(126);
        a->rho_Delta = r.f24(129) * fm;
        a->ApsInitialTemp_Delta = r.f16(132);
        a->endstop_Srl_Delta = s16m(134, m), a->bottomLinearDac = s16m(136, m);
        a->topLinearDac = s16m(138, m), a->gravityDac = s16m(140, m);
        a->endstop_APS_Delta_temp = r.f16(142), a->bottomLinearZ = r.f16(144);
        a->topLinearZ = r.f16(146), a->gravityZ = r.f16(148);
        a->Bottom_endStop_DAC = r.s16(150), a->linear_Bottom_Delta_DAC = r.s16(152);
        a->linear_Top_Delta_DAC = r.s16(154), a->Top_endStop_DAC = r.s16(156);
        a->aps_bottomEndStop_zPos = r.f16(158);
        truncOr(a->linear_zLaser_BottomLin, static_cast<double>(r.f16(160) * 256.0f));
        truncOr(a->linear_zLaser_TopLin, static_cast<double>(r.f16(162) * 256.0f));
        a->aps_topEndStop_zPos = r.f16(164);
        a->Bz_emCoupling_p_Delta = r.f24(166) * fm, a->Bz_emCoupling_n_Delta = r.f24(169) * fm;
        r.f24s(a->aps_vcm_c_mAum, 180, 4);
        a->vcmSensitivityMaPerUm = r.f24(192);
        r.f24s(a->aps_vcm_c_ummA, 195, 4);
        a->vcmHigherPrecision = a->vcmSensitivityUmPerMa = r.f24(207);
        a->aps_topFullLinearRegionDAC = r.s16(210), a->aps_bottomFullLinearRegionDAC = r.s16(212);
        a->aps_topFullLinearRegionADC = s16m(214, m), a->aps_bottomFullLinearRegionADC = s16m(216, m);
        a->aps_topFullLinearRegionZPos = r.f16(218) * 256.0f;
        a->aps_bottomFullLinearRegionZPos = r.f16(220) * 256.0f;
        a->afResQSaddle = r.f16(222);
        const bool on = r.f16(240) > 0;
        a->idolModelEnable = a->idolHighTempEnable = a->viscoElasticSetValid = on ? 1 : 0;
        if (on) {
            for (size_t i = 0; i < 4; ++i) {
                a->viscoElasticLowTemp[i] = r.f32(224 + 4 * i);
                a->viscoElasticHighTemp[i] = r.f32(242 + 4 * i);
            }
            a->viscoElasticLowTempC = r.f16(240), a->viscoElasticHighTempC = r.f16(258);
            a->viscoElasticResFreqHz = a->afResFreqHzHighTemp = r.f16(260);
            a->viscoElasticResQ = a->afResQHighTemp = r.f16(262);
        }
        a->endStopLimitCode = static_cast<uint16_t>(s16m(266, m));
        a->ntcR0 = r.f24(268), a->ntcB = r.f24(271), a->ntcTemp0 = r.f24(274), a->ntcDeltaTemp = r.f24(277);
        a->vcmSagUm = r.f16(291);
        a->endStopLimitDac[0] = r.s16(293), a->endStopLimitDac[1] = r.s16(295);
        a->saddleGainScale = 1.0f, a->saddleValid = 1;
        for (int i = 0; i < 4; ++i) a->distCoeffs[i] = i < 3 ? 400.0f + 300.0f * static_cast<float>(i) : 1000.0f;
        a->distChartDistanceMm = 2000.0f;
        a->useHybridZFeedback = 1;
        Peaks(a);
        for (int i = 0; i < 4; ++i) {
            tagRCAM_FLOAT_24 t{};
            CNVMParserDualCamera::Float32ToFloat24(a->APS_Delta_C[i], t);
            a->chipGroup3bApsWords[i] = t.b[0] | t.b[1] << 8 | static_cast<uint32_t>(t.b[2]) << 16;
        }
    }
};

// The module members: the Y6x base's line, then their own.
void LogModule(const char* cls, const uint8_t* block) {
    CLogger::Print("%s pAPSCommonCal = %p version = Y6xBase\n", "CNVMParserAPSComCal_H4_Y6xBase",
                   static_cast<const void*>(block));
    CLogger::Print("%s pAPSCommonCal = %p version = 0x%x, NOTE based on Y6xBase\n", cls,
                   static_cast<const void*>(block), block[0]);
}

// The single-calibration members over the Y6x base (or its V2): the
// base's line, then theirs.
CNVMBlockParser* Single(const char* name, CNVMParserDualCamera* parent, const uint8_t* block, const char* cls,
                        eMember m) {
    if (m == eSingleV3)
        CLogger::Print("%s pAPSCommonCal = %p version = Y6xBaseV2\n", "CNVMParserAPSComCal_H4_Y6xBaseV2",
                       static_cast<const void*>(block));
    else
        CLogger::Print("%s pAPSCommonCal = %p version = Y6xBase\n", "CNVMParserAPSComCal_H4_Y6xBase",
                       static_cast<const void*>(block));
    CLogger::Print("%s pAPSSingleCal = %p version = 0x%x, NOTE based on Y6xBase\n", cls,
                   static_cast<const void*>(block), block[0]);
    return new CNVMParserAPSComCalH4(name, parent, block, m);
}

}  // namespace

namespace apscomcal {

#define ZIV_APS_H4(name, member)                                                                       \
    CNVMBlockParser* Create##name(const char* n, CNVMParserDualCamera* parent, const uint8_t* block) { \
        LogModule("CNVMParserAPSComCal_" #name, block);                                                \
        return new CNVMParserAPSComCalH4(n, parent, block, member);                                    \
    }
// clang-format off
ZIV_APS_H4(QC_V1, eBase) ZIV_APS_H4(AR_V1, eSag) ZIV_APS_H4(MO_V1, eSag) ZIV_APS_H4(QC_V2, eSag)
ZIV_APS_H4(WI_V2, eSag) ZIV_APS_H4(WI_V0, eWIV0)
// clang-format on
#undef ZIV_APS_H4

    CNVMBlockParser* CreateH4_Y6xBaseV2(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pAPSCommonCal = %p version = Y6xBaseV2\n", "CNVMParserAPSComCal_H4_Y6xBaseV2",
                   static_cast<const void*>(block));
    return new CNVMParserAPSComCalH4(name, parent, block, eBaseV2);
}

CNVMBlockParser* CreateSingleMO_V1(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return Single(name, parent, block, "CNVMParserAPSSingleCal_MO_V1", eSingleSag);
}
CNVMBlockParser* CreateSingleQC_V2(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return Single(name, parent, block, "CNVMParserAPSSingleCal_QC_V2", eSingleSag);
}
CNVMBlockParser* CreateSingleQC_V3(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    return Single(name, parent, block, "CNVMParserAPSSingleCal_QC_V3", eSingleV3);
}
CNVMBlockParser* CreateSingleH4_Format1(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pAPSCommonCal = %p version = Format1\n", "CNVMParserAPSSingleCal_H4_Format1",
                   static_cast<const void*>(block));
    return new CNVMParserAPSComCalH4(name, parent, block, eFormat1);
}
CNVMBlockParser* CreateSingleH4_Format2(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pAPSCommonCal = %p version = Format2\n", "CNVMParserAPSSingleCal_H4_Format2",
                   static_cast<const void*>(block));
    return new CNVMParserAPSComCalH4(name, parent, block, eFormat2);
}

CNVMBlockParser* CreateSingleH4_Format3(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    CLogger::Print("%s pAPSSingleCal = %p version = Format3\n", "CNVMParserAPSSingleCal_H4_Format3",
                   static_cast<const void*>(block));
    return new CNVMParserAPSSingleCal_H4_Format3(name, parent, block);
}

CNVMBlockParser* CreateSC_V2(const char* name, CNVMParserDualCamera* parent, const uint8_t* block) {
    LogModule("CNVMParserAPSComCal_SC_V2", block);
    return new CNVMParserAPSComCal_SC_V2(name, parent, block);
}

}  // namespace apscomcal
