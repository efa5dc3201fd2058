// The CS40L60's long information after its focus limits: the stabiliser's
// record and matrices, the APS record with the derived values, the focus
// search, the thermistor and the end-stop clamp, one labelled value a
// line under the records' labels.
#include "camera/hardware/actuators/cs40l60_driver.h"

// Two local helpers do the formatting, f for doubles with six decimals and i for longs, both
// padding the label to 28 characters so that the values line up. It reads stored fields and asks
// the chip for nothing, so the numbers are as fresh as the last update of those fields. out has to
// accept printf-style formats.
void CAutoFocusCS40L60::InfoRecords(RuzOutputter out) const {
    auto f = [&](const char* label, double v) { out("%-28s%14.6f\n", label, v); };
    auto i = [&](const char* label, long v) { out("%-28s%10ld\n", label, v); };
    const sOisCalData& o = mOisCal;
    out("CAutoFocusCS40L60::Ois Calibration Data: \n");
    i("Controller Version", static_cast<long>(o.controllerVersion));
    // These are the record's raw integers; OisCalibrationDataSet divides hToMicrons by 256 before
    // building H, so 512 here means 2.
    i("hToMicrons X", o.hToMicrons[0]), i("hToMicrons Y", o.hToMicrons[1]);
    i("neutralHallPosition X", o.neutralHallPosition[0]), i("neutralHallPosition Y", o.neutralHallPosition[1]);
    i("micronsToB X", o.micronsToB[0]), i("micronsToB Y", o.micronsToB[1]);
    f("radiansFromXtoH X", o.radiansFromXtoH[0]), f("radiansFromXtoH Y", o.radiansFromXtoH[1]);
    f("radiansFromXtoB X", o.radiansFromXtoB[0]), f("radiansFromXtoB Y", o.radiansFromXtoB[1]);
    // The stops in use, not the record's own fields: OisCalibrationDataSet takes either the
    // contact set or the plain one, depending on flag 5.
    i("hardStopPX", mHardStop[0]), i("hardStopNX", mHardStop[1]), i("hardStopPY", mHardStop[2]),
        i("hardStopNY", mHardStop[3]);
    f("Cal fudge factor", o.calFudgeFactor);
    // The matrices in use. With flag 1 set, off-chip position reads correct them for the lens
    // shift, so they can differ from what the record alone gives.
    for (int k = 0; k < 4; ++k) f(k < 2 ? "H" : "H ", mH[k]);
    for (int k = 0; k < 4; ++k) f(k < 2 ? "B" : "B ", mBm[k]);
    out("CAutoFocusCS40L60::APS Calibration Data: \n");
    const sApsCalData& c = mApsCal;
    const sApsDerived& d = mDer;
    i("Camera Module", c.cameraModule);
    i("neutral pos", d.neutral), i("gravity sag", d.sag);
    f("aps_vcm_d0_Delta", d.d[0]), f("aps_vcm_d1_Delta", d.d[1]), f("aps_vcm_d2_Delta", d.d[2]),
        f("aps_vcm_d3_Delta", d.d[3]);
    i("dual height N", d.heightN), i("dual height M", d.heightM);
    out("\n\n\n ************ Delta Calibration ************ \n");
    for (int k = 0; k < 4; ++k)
        f(k == 0   ? "APS_Delta_C0"
          : k == 1 ? "APS_Delta_C1"
          : k == 2 ? "APS_Delta_C2"
                   : "APS_Delta_C3",
          c.APS_Delta_C[k]);
    f("APS_Lin_C0", c.APS_Lin_C0), f("APS_Lin_C1", c.APS_Lin_C1);
    f("IL Gain Change:C0", d.ilGain[0]), f("IL Gain Change:C1", d.ilGain[1]);
    f("m_bottomZLinFaceUp", d.faceUp), f("m_bottomZLinFaceDown", d.faceDown);
    f("Hybrid z: botAPS", d.hybridApsBot), f("Hybrid z: topAPS", d.hybridApsTop);
    out("***** Focus Search \n");
    i("linearBottom", d.linear[0]), i("linearTop", d.linear[1]);
    i("linearGCOLBottom", d.gcol[0]), i("linearGCOLTop", d.gcol[1]);
    i("m_zInfDown", d.zInfDown), i("m_zMacroUp", d.zMacroUp);
    i("search low DAC", d.searchDac[0]), i("search high DAC", d.searchDac[1]);
    f("gravity sag DAC", d.sagDac);
    i("current Z", mCurrentZ), i("linear Z", mLinearZ), i("open-loop Z", mOlPredicted);
    out("\n\n\n ************ NTC Temp************ \n");
    f("ntcB", c.ntcB), f("ntcTemp0", c.ntcTemp0), f("ntcR0", c.ntcR0), f("ntcDeltaTemp", c.ntcDeltaTemp);
    i("bad thermistor reads", static_cast<long>(mBadThermistor));
    out("\n\n\n ************ Endstop Clamp ************ \n");
    i("clamp on", mClampOn ? 1 : 0);
    // The clamp keeps an open flag for either end, so the learnt line prints its inverse: 1 once
    // that end is no longer open.
    i("Bottom End-Stop", mClamp.bottom), i("Bottom learnt", mClamp.bottomOpen ? 0 : 1);
    i("Top End-Stop", mClamp.top), i("Top learnt", mClamp.topOpen ? 0 : 1);
}
