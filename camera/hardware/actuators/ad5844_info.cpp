// The AD5844's long information: the focus limits and gravity windows,
// the stabiliser's calibration and inner loops, the APS record with the
// driver's derived values, and the end-stop clamp, one labelled value a
// line under the records' labels.
#include <stdio.h>

#include "camera/hardware/actuators/ad5844_driver.h"

namespace {

// Gives the sections below one line format. The label is padded to 24 columns and never cut, so a
// longer label pushes its value to the right. Integers and flags go through i, fractions through
// f, register words through h.
struct Printer {
    RuzOutputter out;
    void i(const char* label, long v) const { out("%-24s%8ld\n", label, v); }
    // Six decimals are printed, so a coefficient smaller than half a millionth shows as 0.000000
    // although the field is not zero.
    void f(const char* label, double v) const { out("%-24s%14.6f\n", label, v); }
    // Five hex digits are a minimum width, enough for the 19-bit gain and pole words and the
    // 20-bit notch words the stabiliser stores.
    void h(const char* label, unsigned long v) const { out("%-24s  0x%05lx\n", label, v); }
    // The stem is itself a format string and must hold exactly one %d, which takes the index. With
    // n = 4, "aps_vcm_c%d_mAum" prints aps_vcm_c0_mAum to aps_vcm_c3_mAum. The caller must keep n
    // within the array, as no bound is checked here.
    void fs(const char* stem, const float* v, int n) const {
        char label[40];
        for (int k = 0; k < n; ++k) {
            snprintf(label, sizeof label, stem, k);
            f(label, v[k]);
        }
    }
};

}  // namespace

// Prints a short summary, then hands the same outputter to the four section methods and ends with
// the end-stop values. The lines added here format fields the driver already holds, so a register
// word shown is the stored image and not a fresh reading from the chip.
void CAutoFocusAD5844::Info() const {
    COisDevice::Info();
    RuzOutputter out = Out();
    // Without an outputter the rest is skipped, but the base class's Info has already run by then.
    if (!out) return;
    out("  CAutoFocusAD5844: bus address 0x%02x, revision %u\n", mAddress, mRevision);
    out("  infinity %u, macro %u, window %u..%u\n", mInfinity, mMacro, mClampLow, mClampHigh);
    out("  current code %u, drive %d, PWM %u/%u, ARC 0x%03x (%s)\n", mCurrentCode, static_cast<int>(mDrive), mFocusPwm,
        mOisPwm, mArcImage, mArcOn ? "on" : "off");
    out("  APS: controllers %u/%u/%u, neutral %d, sag %d, sensor gain 0x%05x\n", mApsCal.controllerVersion,
        mApsCal.controllerVersionIL, mApsCal.controllerVersionIDOL, static_cast<int>(mNeutral), static_cast<int>(mSag),
        mSensorGain);
    // Each section builds its own Printer from the outputter it is given, so a section can be
    // called alone.
    const Printer p{out};
    InfoLimits(p.out);
    InfoOis(p.out);
    InfoAps(p.out);
    InfoDelta(p.out);
    out("\n\n\n ************ Endstop Clamp ************ \n");
    p.i("clamping mode:", mLearn.mode);
    p.i("learned bottom:", mLearn.bottom);
    p.i("bottom once:", mLearn.bottomOnce);
    p.i("learned top:", mLearn.top);
    p.i("top once:", mLearn.topOnce);
    p.i("settle window:", mLearn.window);
    p.i("retries:", mLearn.retries);
}

void CAutoFocusAD5844::InfoLimits(RuzOutputter out) const {
    const Printer p{out};
    p.i("infinity:", mInfinity);
    p.i("macro:", mMacro);
    // UpdateZGravity places this between infinity and gravity infinity. With infinity 100 and
    // gravity infinity 140, a factor of 1 gives 140, 0 gives 120 and -1 gives 100.
    p.i("clamp low:", mClampLow);
    // The macro end moves the same way: with macro 1000 and gravity macro 900, a factor of 1 opens
    // it to 1000 and -1 closes it to 900.
    p.i("clamp high:", mClampHigh);
    p.i("gravity infinity:", mGravLow);
    p.i("gravity macro:", mGravHigh);
    p.i("parking code:", mParkCode);
    // MoveToPositionVelOL stores the target before it is clamped, so it may lie outside the window
    // and differ from the current code below. UpdateZGravity clamps it again whenever the window
    // moves.
    p.i("target code:", mTargetCode);
    p.i("current code:", mCurrentCode);
    p.i("drive:", mDrive);
    // Already has the zero-current code subtracted, so this is a signed value to compare with the
    // drive, not with the current code.
    p.i("velocity code:", mPendingVel);
    // UpdateZGravity holds the factor to -1..1 and stores 0 for NaN.
    p.f("gravity factor:", mG);
    p.i("gravity comp:", mGravityComp);
    // When this is 0, DacLimitsUpdate leaves gravity infinity and gravity macro equal to the
    // native limits, and the window then no longer depends on the gravity factor.
    p.i("DAC limiting:", mDacLimiting);
    p.i("macroLimitingMode:", mMacroLimiting);
}

// Integers appear in the record's own fixed-point scale: hToMicrons 512 is used as 2.0, for
// instance. A record that OisCalibrationDataSet rejects is not stored, so these values can be
// those of an earlier one.
void CAutoFocusAD5844::InfoOis(RuzOutputter out) const {
    const Printer p{out};
    const sOisCalData& o = mOisCal;
    out("CAutoFocusAD5844::Ois Calibration Data: \n");
    p.i("Controller Version", o.controllerVersion);
    p.i("Controller Version IL", o.controllerVersionIL);
    static const char* const kAxis[2] = {"X", "Y"};
    char label[40];
    for (int a = 0; a < 2; ++a) {
        // The one label buffer is reused throughout. The comma operator finishes the snprintf
        // before the print reads the label, so the two must stay in this order.
        snprintf(label, sizeof label, "hToMicrons %s", kAxis[a]), p.i(label, o.hToMicrons[a]);
        snprintf(label, sizeof label, "emCoupling %s", kAxis[a]), p.i(label, o.emCoupling[a]);
        snprintf(label, sizeof label, "neutralHallPosition %s", kAxis[a]), p.i(label, o.neutralHallPosition[a]);
        snprintf(label, sizeof label, "micronsToB %s", kAxis[a]), p.i(label, o.micronsToB[a]);
        snprintf(label, sizeof label, "radiansFromXtoH %s", kAxis[a]), p.f(label, o.radiansFromXtoH[a]);
        snprintf(label, sizeof label, "radiansFromXtoB %s", kAxis[a]), p.f(label, o.radiansFromXtoB[a]);
        snprintf(label, sizeof label, "hallOffsetTrim %s", kAxis[a]), p.i(label, o.hallOffsetTrim[a]);
    }
    p.i("hardStopPX", o.hardStopPX), p.i("hardStopNX", o.hardStopNX);
    p.i("hardStopPY", o.hardStopPY), p.i("hardStopNY", o.hardStopNY);
    p.i("contactHardStopPX", o.contactHardStopPX), p.i("contactHardStopNX", o.contactHardStopNX);
    p.i("contactHardStopPY", o.contactHardStopPY), p.i("contactHardStopNY", o.contactHardStopNY);
    for (int a = 0; a < 2; ++a) {
        // OisFocusCrosstalk uses the n value at or below the lower bz bound, the p value at or
        // above the upper one, and a straight line in between.
        snprintf(label, sizeof label, "vsk_BzH_emCoupling_n %s", kAxis[a]), p.f(label, o.vskBzHEmCouplingN[a]);
        snprintf(label, sizeof label, "vsk_BzH_emCoupling_p %s", kAxis[a]), p.f(label, o.vskBzHEmCouplingP[a]);
    }
    // The H rows scale the columns of the Hall matrix and the B rows those of the drive matrix.
    // They take part only when flag bit 0x02 is set.
    p.fs("vsk_H[0]_quad_x%d", o.quadH[0], 3), p.fs("vsk_H[1]_quad_x%d", o.quadH[1], 3);
    p.fs("vsk_B1_quad_x%d", o.quadB[0], 3), p.fs("vsk_B2_quad_x%d", o.quadB[1], 3);
    p.f("Cal fudge factor", o.calFudgeFactor);
    p.i("Focus Actuator ID", o.focusActuatorId);
    p.f("H to B X scaling", o.hToBScaling[0]), p.f("H to B Y scaling", o.hToBScaling[1]);
    p.f("Em X correction", o.emCorrection[0]), p.f("EM Y correction", o.emCorrection[1]);
    p.i("vsk_Hall_Spin_Mode", o.hallSpinMode);
    // The stabiliser code tests 0x01 (closed-loop target through the loop matrix), 0x02
    // (position-dependent matrices), 0x10 (Hall channels exchanged) and 0x20 (contact stops as
    // limits). A value of 0x22 therefore means the second and the last, and Hall Swap prints 0.
    p.h("flags", o.flags);
    p.i("Hall Swap", (o.flags >> 4) & 1);
    p.i("Using new calculation", o.newCalculation);
    p.f("margin", o.margin);
    out("CAutoFocusAD5844::Ois Inner Loop Data: \n");
    // The twelve images follow the order OisCalibrationDataSet fills them in: two scalings, two
    // corrections, four Hall matrix words, four drive matrix words. Index 4, the first Hall word,
    // is thus labelled 0x20.
    for (int r = 0; r < 12; ++r) snprintf(label, sizeof label, "reg 0x%02X", 0x1C + r), p.h(label, mOisImages[r]);
    for (int a = 0; a < 2; ++a) {
        // The gain has 14 fractional bits and the pole 18, so 1.0 prints as 0x04000 for a gain and
        // 0x40000 for a pole.
        snprintf(label, sizeof label, "gain %s", kAxis[a]), p.h(label, mOisGain[a]);
        snprintf(label, sizeof label, "pole %s", kAxis[a]), p.h(label, mOisPole[a]);
        for (int n = 0; n < 2; ++n)
            snprintf(label, sizeof label, "notch %s%d", kAxis[a], n), p.i(label, mOisNotch[a][n].enable);
    }
    p.i("enabled", mOisEnabled), p.i("closed", mOisClosed);
}

void CAutoFocusAD5844::InfoAps(RuzOutputter out) const {
    const Printer p{out};
    const sApsCalData& c = mApsCal;
    out("CAutoFocusAD5844::APS Calibration Data: \n");
    p.i("Controller Version", c.controllerVersion);
    p.i("Controller Version IL", c.controllerVersionIL);
    p.i("Controller Version IDOL", c.controllerVersionIDOL);
    p.h("Camera Module", c.cameraModule);
    p.f("AF res frequency", c.afResFreqHz), p.f("AF res Q", c.afResQ);
    // The two sensitivities are separate record fields and nothing here checks that they are
    // reciprocals. DacLimitsUpdate uses the first; APSMaintainDACVelOL uses the second to bound
    // its slope to 0.8 to 1.2 times that value.
    p.f("VCM sensitivity(um/mA)", c.vcmSensitivityUmPerMa);
    p.f("VCM sensitivity(mA/um)", c.vcmSensitivityMaPerUm);
    p.f("VCM higher precision", c.vcmHigherPrecision);
    // Coefficients run from the constant term upwards, the order cubic evaluates them in.
    p.fs("aps_vcm_c%d_mAum", c.aps_vcm_c_mAum, 4);
    p.fs("aps_vcm_c%d_ummA", c.aps_vcm_c_ummA, 4);
    p.fs("aps_vcm_d%d_Delta", mD, 4);
    p.h("driver>apsCurrentBiasReg", mApsCurrentBias), p.h("driver>afeOffsetReg", mAfeOffset);
    p.h("driver>afeGainReg", mAfeGain), p.h("driver>oisBiasReg", mOisBias);
    p.h("EFL", static_cast<uint32_t>(c.EFL)), p.f("EFL_Model_Temp_COE", c.EFL_Model_Temp_COE);
    // The summary in Info cuts the neutral position and sag to whole numbers; here they keep their
    // fraction.
    p.f("neutral pos", mNeutral), p.f("gravity sag", mSag), p.f("gravity sag drive", mSagDrive);
    p.i("apsCalibrationOption", c.apsCalibrationOption), p.h("apsCalFlags", c.apsCalFlags);
    p.f("current temperature", mApsTemperature);
}

void CAutoFocusAD5844::InfoDelta(RuzOutputter out) const {
    const Printer p{out};
    const sApsCalData& c = mApsCal;
    out("\n\n\n ************ Delta Calibration ************ \n");
    p.fs("APS_Delta_C%d", c.APS_Delta_C, 3);
    p.f("APS_Lin_C0", c.APS_Lin_C0), p.f("APS_Lin_C1", c.APS_Lin_C1);
    p.f("ApsInitialTemp_Delta", c.ApsInitialTemp_Delta), p.f("beta_Delta", c.beta_Delta);
    p.f("rho_Delta", c.rho_Delta), p.f("APS_Delta_A1", c.APS_Delta_A1), p.f("APS_Delta_A2", c.APS_Delta_A2);
    out("***** OIS interaction: Wide \n");
    p.fs("ois_inter_c%d", c.oisInterWide_c, 6), p.fs("ois_inter_c%d_M", c.oisInterWide_c_M, 6);
    p.f("ois_inter_b1", c.oisInterWide_b[0]), p.f("ois_inter_b2", c.oisInterWide_b[1]);
    out("***** OIS interaction: Tele \n");
    p.fs("ois_inter_c%d", c.oisInterTele_c, 6), p.fs("ois_inter_c%d_M", c.oisInterTele_c_M, 6);
    p.f("dual height N", mHeight[0]), p.f("dual height M", mHeight[1]);
    out("***** AF interaction \n");
    p.f("Bz_emCoupling_p_Delta", c.Bz_emCoupling_p_Delta), p.f("Bz_emCoupling_n_Delta", c.Bz_emCoupling_n_Delta);
    // Both bounds are signed drives from BzBoundsRefresh. With the record's stops in use, a bottom
    // stop of -400, a sag drive of 20 and a factor of -1 give a lower bound of -380.
    p.i("bz lower", mBz[0]), p.i("bz upper", mBz[1]), p.h("self crosstalk image", mSelfXtalkImage);
    out("***** linear ranges \n");
    p.f("aps_bottomEndStop_zPos", c.aps_bottomEndStop_zPos), p.f("aps_topEndStop_zPos", c.aps_topEndStop_zPos);
    // A stop code of 0 counts as absent, and BzBoundsRefresh then keeps its default bound for that
    // side.
    p.i("Bottom_endStop_DAC", c.Bottom_endStop_DAC), p.i("Top_endStop_DAC", c.Top_endStop_DAC);
    p.i("linear_Bottom_Delta_DAC", c.linear_Bottom_Delta_DAC), p.i("linear_Top_Delta_DAC", c.linear_Top_Delta_DAC);
    // When the bottom value is 0, DacLimitsUpdate takes linearBottom, printed next, in its place.
    p.i("linear_zLaser_BottomLin", c.linear_zLaser_BottomLin), p.i("linear_zLaser_TopLin", c.linear_zLaser_TopLin);
    p.i("linearBottom", mLinearRange[0]), p.i("linearTop", mLinearRange[1]);
    p.i("linearGCOLBottom", mGcol[0]), p.i("linearGCOLTop", mGcol[1]);
    p.i("OL map bottom", mOLEnds[0]), p.i("OL map top", mOLEnds[1]);
    p.i("m_zMacroUp", mZMacroUp), p.i("m_zInfDown", mZInfDown), p.i("m_zInfUp", mZInfUp);
    p.f("linear gain low", mLinGain[0]), p.f("linear gain high", mLinGain[1]);
    out("***** distortion \n");
    p.f("dynamicDistortionFactor_m", c.dynamicDistortionFactor_m);
    p.f("dynamicDistortionFactor_b", c.dynamicDistortionFactor_b);
    out("***** end stops and offsets \n");
    p.i("Bottom endstop", mBottomEndstop);
    p.f("face-up bottom", mFaceUp), p.f("face-down bottom", mFaceDown);
    p.f("endstop offset", mEndStopOffset), p.f("bottom-stop offset", mBottomStopOffset);
    p.f("sysCfg offset", mSystemOffset), p.f("z offset estimate", mZOffsetEst);
    p.i("z_offset", mZOffset), p.i("focusOffset new", mFocusOffsetNew), p.i("relative offset", mRelativeOffset);
    out("***** hybrid Z feedback \n");
    p.i("use Hybrid Z feedback", c.useHybridZFeedback), p.i("hybrid valid", mHybrid.valid);
    p.f("Hybrid z: botAPS", mHybrid.zlo), p.f("Hybrid z: botC0", mHybrid.bot[0]),
        p.f("Hybrid z: botC1", mHybrid.bot[1]);
    p.f("Hybrid z: topAPS", mHybrid.zhi), p.f("Hybrid z: topC0", mHybrid.top[0]),
        p.f("Hybrid z: topC1", mHybrid.top[1]);
    out("***** inner loop \n");
    p.f("Inner Loop Gain", mInnerGain), p.f("IL Gain Change:C0", mIlGain[0]), p.f("IL Gain Change:C1", mIlGain[1]);
    p.h("sensor gain", mSensorGain), p.i("enabled", mInnerEnabled), p.i("closed", mFocusLoopClosed);
    out("***** PFL error \n");
    p.f("PFL Error Macro (Um)", c.pflErrorMacroUm), p.f("PFL Error INF (Um)", c.pflErrorInfUm);
    p.i("PFL Error FDR Valid", c.pflErrorFdrValid), p.f("PFL_Correction from sys", mPflCorrection);
    out("***** field curvature \n");
    p.i("FieldCurvature Valid", c.fieldCurve.valid);
    p.i("infinity windows", c.fieldCurve.infWinCount), p.i("macro windows", c.fieldCurve.macroWinCount);
}
