// The IMX405 module's calibration records from its NVM: the focus
// actuator's position-sensing record, the partial distortion record (the
// optical centre, pixel size and focal length the NVM carries) and the
// phase-detection window of each mode. With a block-registry container
// (the module's own image or the host's block) its records override.
#include <math.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405.h"
#include "framework/log/logger.h"

namespace {

constexpr uint32_t kChartBlock = 0x009E, kApsBlock = 0x03D0;
constexpr uint32_t kCentreX = 0x009A, kCentreY = 0x009C, kResonance = 0x00AE, kResonance2 = 0x00B0;
constexpr uint32_t kPeakZ = 0x0082, kSensitivityUp = 0x03F6, kSensitivityDown = 0x042C, kRecordWord = 0x0098;
constexpr float kPixelSizeUm = 0.9f, kFNumber = 1.8f;
constexpr uint32_t kNoController = 33;
constexpr uint32_t kPartialDistortion = 0xC306;
constexpr const char* kSource = "CImageSensorIMX405";

uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

float le32f(const uint8_t* b) {
    float f;
    memcpy(&f, b, sizeof f);
    return f;
}

// The NVM's values are the module's: an infinite or huge one saturates
// rather than making an out-of-range conversion.
int32_t saturated(double v) {
    if (isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}
int16_t saturated16(double v) {
    const int32_t i = saturated(v);
    return static_cast<int16_t>(i > INT16_MAX ? INT16_MAX : i < INT16_MIN ? INT16_MIN : i);
}
int32_t q16(float v) { return saturated(static_cast<double>(v) * 65536.0); }
int32_t q8(float v) { return saturated(static_cast<double>(v) * 256.0); }

}  // namespace

// IEEE half precision, little-endian; subnormals read as zero and every
// exponent-31 value as an infinity.
float CImageSensorIMX405::Half(const uint8_t* b) {
    const uint16_t h = le16(b);
    const bool negative = h & 0x8000;
    const int exponent = (h >> 10) & 0x1F;
    float v;
    if (exponent == 0) v = 0.0f;
    else if (exponent == 31) v = __builtin_inff();
    else v = ldexpf(1.0f + static_cast<float>(h & 0x3FF) / 1024.0f, exponent - 15);
    return negative ? -v : v;
}

// The optical centre (mm, from pixels of 0.9 um), the VCM's sensitivity,
// the chart distances, the reference word and the resonance: the centre
// and pixel size kept for the distortion record, the rest for the focus
// actuator in the module record.
void CImageSensorIMX405::ModuleCalibration() {
    const double cx = static_cast<double>(Half(mNvm + kCentreX)) * static_cast<double>(kPixelSizeUm) / 1000.0;
    const double cy = static_cast<double>(Half(mNvm + kCentreY)) * static_cast<double>(kPixelSizeUm) / 1000.0;
    mDist.ocX = mDist.disOcX = cx;
    mDist.ocY = mDist.disOcY = cy;
    mDist.pixSize_um = static_cast<double>(kPixelSizeUm);
    const float up = Float24(mNvm + kSensitivityUp), down = Float24(mNvm + kSensitivityDown);
    CLogger::Print("%s: VCM sensitivity posture up %f down %f average %f um/mA\n", "ModuleInfoGet",
                   static_cast<double>(up), static_cast<double>(down), static_cast<double>((up + down) / 2.0f));
    CLogger::Print("%s: SFR chart distance INF %f, MACRO %f\n", "ModuleInfoGet",
                   static_cast<double>(le16(mNvm + kChartBlock)), static_cast<double>(le16(mNvm + kChartBlock + 2)));
    mModuleWord = le16(mNvm + kRecordWord);
    sCImageSensorModuleInfo::sActuatorData& a = mModuleInfo.actuator;
    a.sensitivityUmPerMa = (up + down) / 2.0f;
    a.sfrDistanceInf = le16(mNvm + kChartBlock);
    a.sfrDistanceMacro = le16(mNvm + kChartBlock + 2);
    a.refPos = mModuleWord;
    a.refPosValid = 1;
    a.resFreqHz = Half(mNvm + kResonance);
    a.resFreqValid = 1;
    CLogger::Print("VCMResonantFreqInHz = %f \n", static_cast<double>(a.resFreqHz));
}

void CImageSensorIMX405::GetAPSCalData(sApsCalData* aps) {
    if (!aps) return;
    *aps = {};
    const uint8_t* chart = mNvm + kChartBlock;
    const uint8_t* a = mNvm + kApsBlock;
    const float efl = le32f(chart + 4);
    aps->controllerVersion = aps->controllerVersionIL = aps->controllerVersionIDOL = kNoController;
    aps->sensitivityWord = q16(le32f(chart + 8));
    aps->eflTempCoeff = Half(chart + 0x0C);
    aps->EFL_Model_Temp_COE = 0.8f;
    aps->apsOffsetW = saturated16(static_cast<double>(Half(chart + 0x0E)));
    aps->apsOffsetE = saturated16(static_cast<double>(Half(chart + 0x0C)));
    aps->vcmHigherPrecision = Float24(a + 0x26);
    aps->vcmSensitivityMaPerUm = Float24(a + 0x35);
    aps->cameraModule = mNvm[0x22];
    aps->cameraVer = mNvm[0x23];
    aps->cameraBuild = mNvm[0x25];
    aps->afResFreqHz = Half(mNvm + kResonance);
    aps->afResQ = Half(mNvm + kResonance2);
    aps->Bottom_endStop_DAC = static_cast<int16_t>(le16(a + 2));
    aps->Top_endStop_DAC = static_cast<int16_t>(le16(a + 8));
    aps->aps_bottomEndStop_zPos = Half(a + 0x0E);
    aps->aps_topEndStop_zPos = Half(a + 0x18);
    aps->linear_Bottom_Delta_DAC = static_cast<int16_t>(le16(a + 4));
    aps->linear_Top_Delta_DAC = static_cast<int16_t>(le16(a + 6));
    // The face-up current polynomials (their two sets of four 24-bit
    // floats), then the face-down ones further on.
    for (uint32_t i = 0; i < 4; ++i) {
        aps->aps_vcm_c_mAum[i] = Float24(a + 0x29 + 3 * i);
        aps->aps_vcm_c_ummA[i] = Float24(a + 0x1A + 3 * i);
        aps->aps_vcm_down_c_mAum[i] = Float24(a + 0x5F + 3 * i);
        aps->aps_vcm_down_c_ummA[i] = Float24(a + 0x50 + 3 * i);
    }
    aps->linear_zLaser_BottomLin = q8(Half(a + 0x12));
    aps->linear_zLaser_TopLin = q8(Half(a + 0x14));
    aps->PFL_Temp = Half(chart + 0x0C);
    aps->EFL = q16(efl);
    aps->singleModulePfl = efl;
    aps->pflChartDistance = static_cast<float>(le16(chart));
    aps->infdPeak = static_cast<int16_t>(mVcm[2]);
    aps->mcupPeak = static_cast<int16_t>(mVcm[3]);
    aps->colorAfFocus[0] = static_cast<float>(le16(chart));
    aps->colorAfFocus[1] = static_cast<float>(le16(chart + 2));
    aps->linear_Bottom_Delta_down_DAC = le16(a + 0x3A);
    aps->linear_Top_Delta_down_DAC = le16(a + 0x3C);
    aps->infDownPeakZ = Half(mNvm + kPeakZ);
    aps->macroUpZ = Half(mNvm + kPeakZ + 2);
    aps->aps_down_bottomEndStop_zPos = Half(a + 0x44);
    aps->aps_down_topEndStop_zPos = Half(a + 0x4E);
    aps->fNumber = kFNumber;
    aps->pixelSizeUm = kPixelSizeUm;
    mDist.efl = static_cast<double>(efl);
    if (mNvmParser) ContainerApsMerge(aps);
}

// The container's record, filled from zero, overrides the NVM's fields it
// gives: the bytes its parsers write, found as those two fills (from
// zeros and from ones) agree on, so a value the blocks give as 0 is kept
// as theirs. The closed-loop controller is the zero fill's whatever the
// blocks wrote: a block that names none for the module's project leaves
// 0 there, v01.
void CImageSensorIMX405::ContainerApsMerge(sApsCalData* aps) {
    auto* zeros = new sApsCalData;
    auto* ones = new sApsCalData;
    if (zeros && ones) {
        memset(zeros, 0, sizeof *zeros);
        memset(ones, 0xFF, sizeof *ones);
        mNvmParser->GetAPSCalData(zeros, 0);
        mNvmParser->GetAPSCalData(ones, 0);
        auto* to = reinterpret_cast<uint8_t*>(aps);
        const auto* a = reinterpret_cast<const uint8_t*>(zeros);
        const auto* b = reinterpret_cast<const uint8_t*>(ones);
        for (size_t i = 0; i < sizeof *aps; ++i)
            if (a[i] == b[i]) to[i] = a[i];
        aps->controllerVersion = zeros->controllerVersion;
    } else {
        CLogger::Print("%s: no memory for the module blocks' APS record\n", Name());
    }
    delete zeros;
    delete ones;
}

uint32_t CImageSensorIMX405::ApsCalDataGet(void* out) {
    if (!out) {
        CLogger::Print("ApsCalDataGet() failed %s !!!!\n", Name());
        return 1;
    }
    memcpy(out, &mAps, sizeof mAps);
    return 0;
}

// The stabiliser's record comes only from a module block: without a Vaskel
// block the container's record would be all zero, and a lens controller
// taking that would run its stabiliser on a drive scale of 0.
uint32_t CImageSensorIMX405::OisCalDataGet(void* out) {
    if (!out || !mNvmParser || !mNvmParser->Parser(eVaskelCal)) return 1;
    return mNvmParser->GetOISCalData(static_cast<sOisCalData*>(out));
}

// Without a calibration parser only the NVM's part of the record exists:
// handed out, marked partial, and answered 1 as incomplete data.
uint32_t CImageSensorIMX405::DistCalDataGet(void* out) {
    if (!out) {
        RUZ_ERR(kSource, "%s: %s: Invalid NULL param", Name(), "DistCalDataGet");
        return 1;
    }
    if (mNvmParser) return mNvmParser->GetDistortionCalData(static_cast<sDistortionCalData*>(out));
    if (mDist.pixSize_um == 0.0 || mDist.efl == 0.0 || mDist.ocX == 0.0 || mDist.ocY == 0.0) return 1;
    CLogger::Print("%s: %s: Partial DistCal, pixSize %.2f um EFL %.2f mm ocXY (%.2f,%.2f) mm\n", Name(),
                   "DistCalDataGet", mDist.pixSize_um, mDist.efl, mDist.ocX, mDist.ocY);
    sDistortionCalData d = mDist;
    d.version = kPartialDistortion;
    memcpy(out, &d, sizeof d);
    return 1;
}

void CImageSensorIMX405::NVMParserInit() {
    if (mNvmParser || (mNvm[0] != 0xFE && mNvm[0] != 0xFF) || mNvm[1] != 0) return;
    char name[kObjectNameBytes];
    mNvmParser = CNVMParserDualCamera::IsSupported(NameAppend(name, "NVMV2"), this, mNvm, kNvmBytes, 0x405, 0);
}

// The module's gain and crosstalk sections at their places in the image
// (whatever a header names), each bounded by the end of the image; a
// section the descriptor's layout does not fit leaves the unit all zero,
// and phase detection runs uncalibrated.
void CImageSensorIMX405::PdafUnitDecode() {
    memset(&mPdafUnit, 0, sizeof mPdafUnit);
    if (!mPdafDescr) return;
    const uint8_t* g = mNvm + kPdafGainAt;
    const uint8_t* x = mNvm + kPdafXtalkAt;
    auto left = [this](const uint8_t* p) {
        return p && p >= mNvm && p < mNvm + kNvmBytes ? static_cast<unsigned>(mNvm + kNvmBytes - p) : 0u;
    };
    if (!PDAF::SensorUnit::Decode(*mPdafDescr, g, left(g), x, left(x), mPdafUnit)) {
        CLogger::Print("%s: PDAF calibration: %s, phase detection runs uncalibrated\n", Name(),
                       g && x ? "sections shorter than their layout" : "no gain and crosstalk sections");
        return;
    }
    CLogger::Print("%s: PDAF calibration unit decoded: gain H0 %d H1 %d at the centre, crosstalk H0 right %+d\n",
                   Name(), mPdafUnit.nvm.gain[PDAF::H0][8][8], mPdafUnit.nvm.gain[PDAF::H1][8][8],
                   mPdafUnit.nvm.xtalk[PDAF::H0][PDAF::RIGHT][4][4]);
}

uint32_t CImageSensorIMX405::FPDCGet(sSensorFPDC* record) const {
    if (!record || !mNvmParser) return 1;
    uint32_t count = 0, check = 0;
    uCIspFPDCCoeff coeffs{};
    const uint32_t r = mNvmParser->GetFPDCCoeffs(&count, &coeffs, &check);
    *record = {};
    memcpy(record->bytes, &count, sizeof count);
    memcpy(record->bytes + 4, coeffs.bytes, sizeof coeffs.bytes);
    memcpy(record->bytes + 4 + sizeof coeffs.bytes, &check, sizeof check);
    return r;
}

uint32_t CImageSensorIMX405::ExtBaseCalDataGet(void* out) {
    return mNvmParser ? mNvmParser->GetExtBaseCalData(static_cast<sExtBaseCalData*>(out)) : 1;
}

// The phase-detection window of a mode on the full array, no taller than
// the description's rows.
uint32_t CImageSensorIMX405::PDAFInfoGet(uint32_t config, PDAF::Sensor* sensor) const {
    if (!sensor || config >= kModes) return 1;
    const sCImageSensorConfig* m = ConfigAt(static_cast<int32_t>(config));
    if (!m) return 1;
    const sReadoutWindow& w = ReadoutWindow(config);
    const int32_t binX = m->binH + 1, binY = m->binV + 1;
    *sensor = {};
    sensor->descr = mPdafDescr;
    sensor->unit = mPdafDescr ? &mPdafUnit : nullptr;
    sensor->window = {w.column + w.cropColumn * binX, w.row + w.cropRow * binY, m->width * binX, m->height * binY};
    // A two-readout mode's rows are the array's twice over.
    if (mPdafDescr && sensor->window.h > mPdafDescr->sizeY) sensor->window.h /= 2;
    sensor->binX = binX;
    sensor->binY = binY;
    return 0;
}

void CImageSensorIMX405::PDAFInfoGet(sSensorPDAFInfo* info) const {
    if (!info) return;
    *info = {};
    const int16_t mode = CurrentConfigGet();
    PDAF::Sensor s = {};
    if (PDAFInfoGet(mode < 0 ? 0u : static_cast<uint32_t>(mode), &s) == 0) memcpy(info, &s, sizeof s);
}

uint32_t CImageSensorIMX405::FocusPixelMaxCountGet() const {
    if (!mPdafDescr) return 0;
    return static_cast<uint32_t>(mPdafDescr->getFocusGridCellCountMax(false) *
                                 static_cast<uint64_t>(mPdafDescr->focusPixelsPerCell));
}
