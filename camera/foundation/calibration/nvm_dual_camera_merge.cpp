// The container's OIS and APS records, merged from the block parsers it
// holds in a fixed order.
#include "camera/foundation/calibration/nvm_dual_camera.h"

#include "framework/log/logger.h"

namespace {

constexpr uint32_t kSingle = 1, kBracket = 2;

}  // namespace

uint32_t CNVMParserDualCamera::GetOISCalData(sOisCalData* ois) {
    if (!ois) return 1;
    auto* cal = static_cast<CNVMParserVaskelCalBase*>(mParser[eVaskelCal]);
    auto* re = static_cast<CNVMParserVaskelReCalBase*>(mParser[eVaskelReCal]);
    const float fudge = re ? re->GetFudgeFactor() : -1.0f;
    if (cal) cal->GetOISCalData(ois, fudge);
    if (re) re->GetOISCalData(ois, cal);
    if (auto* c = static_cast<CNVMParserColorAFCalBase*>(mParser[eColorAFCal])) c->GetOISCalFromColorAFCal(ois);
    ois->dualCameraOisFlag = GetBuildInfoCameraProject() == 0x49 ? 0 : 1;
    return 0;
}

// Source 0 by the camera project: which of the two APS blocks the module
// generation calibrated with.
uint32_t CNVMParserDualCamera::AutomaticApsSource() const {
    const uint32_t project = GetBuildInfoCameraProject(), build = GetBuildInfoCameraBuild();
    switch (project) {
        case 0x39:
        case 0x48:
        case 0x49:
        case 0x4A: return kSingle;
        case 0x31:
            if (build > 0x3F) return kBracket;
            if (build != 0x30) return kSingle;
            return GetBuildInfoConfigNumber() == 1 || GetBuildInfoConfigNumber() == 2 ? kBracket : kSingle;
        case 0x3C: return build <= 0x3F ? kSingle : kBracket;
        default: return kBracket;
    }
}

// The APS block parser by the source: the preferred kind, or for source
// 0 the other when the preferred is missing.
CNVMParserAPSComCalBase* CNVMParserDualCamera::ApsParser(uint32_t source, uint32_t resolved, bool* other) const {
    const eBlockKind want = resolved == kSingle ? eAPSSingleCal : eAPSComCal;
    const eBlockKind alternative = resolved == kSingle ? eAPSComCal : eAPSSingleCal;
    *other = !mParser[want] && source == 0 && mParser[alternative];
    return static_cast<CNVMParserAPSComCalBase*>(mParser[*other ? alternative : want]);
}

uint32_t CNVMParserDualCamera::GetAPSCalData(sApsCalData* aps, uint32_t source) {
    if (!aps) return 1;
    if (source >= 3) {
        CLogger::Log("%s: %s: Unhandled source: %d\n", Name(), "GetAPSCalData", static_cast<int>(source));
        return 1;
    }
    const uint32_t resolved = source ? source : AutomaticApsSource();
    bool other = false;
    CNVMParserAPSComCalBase* block = ApsParser(source, resolved, &other);
    uint32_t result = 1;
    if (block && block->GetAPSCalData(aps) != 0) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR("CNVMParserDualCamera", "%s: %s: APSComCal load failed", Name(), "GetAPSCalData");
    } else if (block) {
        result = 0;
        if (other) CLogger::Log("%s: %s: Missing desired APS cal; loaded another instead\n", Name(), "GetAPSCalData");
        CLogger::Log(block == mParser[eAPSSingleCal] ? "%s: %s: Loading single cal\n" : "%s: %s: Loading bracket cal\n",
                     Name(), "GetAPSCalData");
    }
    if (auto* z = static_cast<CNVMParserOisZCalBase*>(mParser[eOisZCal])) z->GetOisZCalData(&aps->oisZ);
    if (auto* v = static_cast<CNVMParserVaskelCalBase*>(mParser[eVaskelCal])) v->GetAPSCalData(aps);
    auto* dist = static_cast<CNVMParserDistCalBase*>(mParser[eDistCal]);
    if (!dist || dist->GetAPSCalData(aps) != 0)
        CLogger::Log("Some APS data not updated due to distortion calibration data not available.\n");
    auto* overlay = static_cast<CNVMParserDistCalBase*>(mParser[eDistOverlayCal]);
    if (!overlay || overlay->GetAPSCalDataOL(aps) != 0)
        CLogger::Log("Some APS data not updated due to distortion OL calibration data not available.\n");
    if (block) {
        if (auto* c = static_cast<CNVMParserColorAFCalBase*>(mParser[eColorAFCal])) c->GetAPSCalFromColorAFCal(aps);
        if (auto* e = static_cast<CNVMParserExtCalBase*>(mParser[eExtCal])) e->GetAPSCalData(aps);
    }
    aps->apsCalSource = resolved;
    if (auto* f = static_cast<CNVMParserFieldCurveBase*>(mParser[eFieldCurve])) {
        f->GetFieldCurveData(&aps->fieldCurve);
    } else {
        aps->fieldCurve.valid = 0;
        CLogger::Log("Some APS data not updated due to Field Curvature calibration data not available.\n");
    }
    CorrectOffsetForLensTemperature(aps);
    return result;
}

// One module build calibrated its optical offset warm: moved back by the
// focal length's slope over the two reference temperatures.
void CNVMParserDualCamera::CorrectOffsetForLensTemperature(sApsCalData* aps) const {
    auto* multi = static_cast<CNVMParserDualBuildInfoBase*>(mParser[eMultiBuildInfo]);
    if (!mBlockAt[eMultiBuildInfo] || GetBuildInfoCameraProject() != 0x3F || GetBuildInfoCameraBuild() != 0x40 ||
        !multi || multi->GetMultiBuildInfoConfigNumber() != 0x95)
        return;
    const double t = aps->eflTempCoeff, k = aps->extCalAux;
    const double r1 = aps->apsRefTemp.value[0], r2 = aps->apsRefTemp.value[1];
    aps->distFocusDac = static_cast<float>(aps->distFocusDac - 0.5 * k * ((t - r1) + (t - r2)));
}
