// CApsModelDrv: the controllers from the calibration record's identifiers,
// the selection and its feature flags, the plant model's temperature and
// position updates, and the per-sample step.
#include "camera/algorithms/lens/aps_model.h"

#include <math.h>

#include "camera/foundation/calibration/calibration_records.h"
#include "framework/log/logger.h"

namespace {

constexpr int kDebugErrors = 10;
constexpr float kMaPerCode = 0.14655593f;
// One past the largest identifier SetCalibrationData accepts for the IDOL and inner-loop
// controllers; SelectController would send it to the default case.
constexpr uint32_t kNoId = 33;

struct sVeModelRow {
    uint32_t id;
    sIdolPolyCoeffs coeffs;
    float refF0, refZeta, T;
};

constexpr sIdolPolyCoeffs k18 = {{0, 0.00035986f, 0.00020883f}, {0, -0.028385f, -0.017658f}};
constexpr sIdolPolyCoeffs k19 = {{5.3643e-05f, 9.09055e-05f, 0.000133852f}, {0.0158473f, -0.0137436f, -0.0164465f}};
constexpr sIdolPolyCoeffs k20 = {{-5.10076e-05f, 3.10065e-05f, 5.83895e-05f}, {0.0119716f, -0.0153603f, -0.0159201f}};
constexpr sIdolPolyCoeffs k27 = {{-2.51748e-05f, 8.98422e-05f, 0.000195772f}, {0.0131166f, -0.012563f, -0.0237275f}};
const sVeModelRow kVeModels[] = {
    {18, k18, 70, 0.9f, 0.001f},   {19, k19, 70, 0.9f, 0.001f},  {20, k20, 70, 0.9f, 0.001f},
    {26, k20, 80, 0.85f, 0.0002f}, {27, k27, 70, 0.9f, 0.0002f}, {28, k19, 70, 0.9f, 0.0002f},
    {31, k27, 70, 1.2f, 0.0001f},
};

float cubic(const float* c, float e) { return c[0] + e * (c[1] + e * (c[2] + e * c[3])); }
// Code 1024 is zero current and yields the cubic's constant term; code 1034 evaluates it at about
// 1.466 mA, and codes below 1024 at negative currents.
float positionOfCode(const sApsCalData& cal, int16_t code) {
    return cubic(cal.aps_vcm_c_ummA, static_cast<float>(code - 1024) * kMaPerCode);
}

}  // namespace

CApsModelDrv::CApsModelDrv(const char* name, CObject* parent) : CObject(name, parent) {}

CApsModelDrv::~CApsModelDrv() { Clear(); }

// The main, inner and third slots own their controllers. mActive and mIdol merely alias one of
// them, so they are nulled and not deleted; leaving them set would dangle.
void CApsModelDrv::Clear() {
    delete mPlant;
    delete mMain;
    delete mInner;
    delete mThird;
    mPlant = nullptr;
    mMain = mInner = mThird = mActive = mIdol = nullptr;
}

void CApsModelDrv::FillParameters(const sApsCalData& cal, CNVMAPSControllerParam* p) {
    for (int i = 0; i < 4; ++i) {
        p->veA[i] = cal.viscoElasticLowTemp[i];
        p->veB[i] = cal.viscoElasticHighTemp[i];
    }
    p->tempA = cal.viscoElasticLowTempC;
    p->f0 = cal.afResFreqHz;
    p->q = cal.afResQ;
    p->saddleQ = cal.afResQSaddle;
    p->saddlePhase = cal.afResPhaseSaddle;
    p->tempB = cal.viscoElasticHighTempC;
    p->f0High = cal.afResFreqHzHighTemp;
    p->qHigh = cal.afResQHighTemp;
    p->saddleQHigh = cal.afResQSaddleHighTemp;
    p->spare = 0;
    p->z[0] = positionOfCode(cal, cal.bottomLinearDac);
    p->z[1] = positionOfCode(cal, cal.topLinearDac);
    p->recordFlag = cal.apsCalFlags;
    p->termsValid = cal.viscoElasticSetValid;
    p->secondModel = cal.idolHighTempEnable;
    // With x = (y - d) / c, these are the constant and slope of the derivative of a·x + b·x² with
    // respect to y. For a = 2, b = 1, c = 2 and d = 4 they come to -1 and 0.5. A c of 0 would
    // divide by 0, which is why ValidateCalibration refuses it.
    const float a = cal.APS_Delta_C[1], b = cal.APS_Delta_C[2], d = cal.APS_Lin_C0, c = cal.APS_Lin_C1;
    p->quadratic[0] = a / c - 2 * b * d / (c * c);
    p->quadratic[1] = 2 * b / (c * c);
}

bool CApsModelDrv::ValidateCalibration(const sApsCalData& cal, const char** why) {
    auto fail = [&](const char* w) {
        if (why) *why = w;
        return false;
    };
    // The negated comparison refuses NaN along with 0 and negative values, and isfinite then
    // catches infinity. Both fields end up in divisions or in the plant's resonance.
    if (!(cal.afResFreqHz > 0) || !isfinite(cal.afResFreqHz)) return fail("resonance frequency");
    if (!(cal.afResQ > 0) || !isfinite(cal.afResQ)) return fail("resonance Q");
    const float values[] = {cal.viscoElasticLowTemp[0],
                            cal.viscoElasticLowTemp[1],
                            cal.viscoElasticLowTemp[2],
                            cal.viscoElasticLowTemp[3],
                            cal.viscoElasticHighTemp[0],
                            cal.viscoElasticHighTemp[1],
                            cal.viscoElasticHighTemp[2],
                            cal.viscoElasticHighTemp[3],
                            cal.viscoElasticLowTempC,
                            cal.viscoElasticHighTempC,
                            cal.afResQSaddle,
                            cal.afResPhaseSaddle,
                            cal.afResFreqHzHighTemp,
                            cal.afResQHighTemp,
                            cal.afResQSaddleHighTemp,
                            cal.vcmSagUm,
                            cal.aps_vcm_c_ummA[0],
                            cal.aps_vcm_c_ummA[1],
                            cal.aps_vcm_c_ummA[2],
                            cal.aps_vcm_c_ummA[3],
                            cal.APS_Delta_C[1],
                            cal.APS_Delta_C[2],
                            cal.APS_Lin_C0,
                            cal.APS_Lin_C1};
    for (float v : values)
        if (!isfinite(v)) return fail("a coefficient that is not finite");
    if (cal.APS_Lin_C1 == 0) return fail("linearisation slope 0");
    // The Tustin leads divide by T + 2τ: no negative time constant.
    for (int i = 0; i < 2; ++i)
        if (cal.viscoElasticLowTemp[i] < 0 || cal.viscoElasticHighTemp[i] < 0) return fail("negative time constant");
    // These two checks apply just when the record asks for the two-model plant: setNVMParameters
    // divides by the high-temperature Q, and useTemperature by the distance between the two
    // positions. Other records may leave these fields at 0.
    if (cal.idolModelEnable && cal.viscoElasticSetValid && cal.idolHighTempEnable) {
        if (!(cal.afResQHighTemp > 0)) return fail("high-temperature Q");
        if (positionOfCode(cal, cal.bottomLinearDac) == positionOfCode(cal, cal.topLinearDac))
            return fail("interpolation positions equal");
    }
    return true;
}

CApsController* CApsModelDrv::CreateController(uint32_t id, const CApsModelDrv* log) {
    CApsController* c = ApsCreateController(id);
    if (!c && log && log->DbgLevel() >= kDebugErrors)
        CLogger::Print("%s: %s: Unsupported controller version %u\n", log->Name(), "CreateController", id);
    return c;
}

CApsIDOLModel* CApsModelDrv::CreateVeModel(uint32_t id) const {
    for (const sVeModelRow& r : kVeModels)
        if (r.id == id) return new CApsIDOLModel(r.coeffs, r.refF0, r.refZeta, r.T);
    if (DbgLevel() >= kDebugErrors)
        CLogger::Print("%s: %s: Unsupported IDOL controller version %u\n", Name(), "CreateVeModel", id);
    return nullptr;
}

// Aliases of the old controller are dropped before it is deleted. The slot ends up null for an
// unsupported identifier, and mActive and mIdol may be null afterwards, so the caller has to
// select again and restore mIdol.
void CApsModelDrv::Replace(CApsController** slot, uint32_t id) {
    if (mActive == *slot) mActive = nullptr;
    if (mIdol == *slot) mIdol = nullptr;
    delete *slot;
    *slot = CreateController(id, this);
}

uint32_t CApsModelDrv::SetCalibrationData(const sApsCalData* cal) {
    if (!cal) return 0;
    const char* why = "";
    // A refused record also removes the controllers of the previous one, so no stale calibration
    // keeps driving the lens. A null record, by contrast, changes nothing and returns 0.
    if (!ValidateCalibration(*cal, &why)) {
        CLogger::Print("%s: %s: calibration refused (%s): APS and OIS stay off\n", Name(), "SetCalibrationData", why);
        Clear();
        mCal = nullptr;
        mSelected = kNoId;
        return 1;
    }
    mCal = cal;
    if (cal->idolModelEnable) mTempModel = true;
    CNVMAPSControllerParam p;
    FillParameters(*cal, &p);
    Replace(&mMain, cal->controllerVersion);
    const uint32_t third = cal->controllerVersionIDOL, second = cal->controllerVersionIL;
    // This block comes before the inner-loop one because that one copies the plant model from
    // mPlant. mIdol is assigned anew here since Replace cleared it if it pointed at the old third
    // controller. An identifier without a row in kVeModels leaves mPlant null, and the model
    // exchange is then skipped.
    if (third <= 32 && mTempModel) {
        Replace(&mThird, third);
        SelectController(third);
        delete mPlant;
        mPlant = CreateVeModel(third);
        mIdol = mThird;
        if (mPlant && mThird) {
            mPlant->setNVMParameters(&p);
            idolModel_t m;
            mPlant->getUpdatedModelCoeff(&m);
            mThird->setPlantModel(&m);
            mThird->getIDOLController(&mIdolCoeffs);
        }
    }
    if (second <= 32) {
        Replace(&mInner, second);
        // A temporary selection that routes the setup below through mActive. Identifiers 16, 17,
        // 21 and 22 lead to mInner; others lead to the main or third slot.
        SelectController(second);
        if (mActive) {
            mActive->setF0(cal->afResFreqHz);
            mActive->setGravitySag(cal->vcmSagUm);
            if (mTempModel) mActive->setNVMParameters(&p);
            mActive->getInnerLoopParams(&mInnerLoop);
            if (mPlant) {
                idolModel_t m;
                mPlant->getUpdatedModelCoeff(&m);
                mActive->setPlantModel(&m);
            }
        }
    }
    // The last selection is the one that stays: it overwrites the flags and mActive left by the
    // two temporary ones, so it has to follow both blocks.
    SelectController(cal->controllerVersion);
    if (mActive) {
        mActive->setNVMParameters(&p);
        mActive->setF0(cal->afResFreqHz);
        mActive->setGravitySag(cal->vcmSagUm);
    }
    return 0;
}

// The feature flags are cleared first and rebuilt from the identifier, so nothing carries over
// from the previous selection. For example, 21 picks mInner with the inner loop and asks it about
// feed-forward, 31 picks mThird with on-chip control, and an unlisted identifier picks mMain with
// no features. mActive becomes null when the chosen slot is empty.
void CApsModelDrv::SelectController(uint32_t id) {
    mUseInnerLoop = mFeedForward = mOnChip = false;
    mSelected = id;
    bool arch = false;
    mActive = mMain;
    switch (id) {
        case 10: arch = true; break;
        case 16:
        case 17: mActive = mInner, mUseInnerLoop = true; break;
        case 18:
        case 19:
        case 20: mActive = mThird; break;
        case 21:
        case 22: mActive = mInner, mUseInnerLoop = arch = true; break;
        case 23:
        case 24:
        case 25:
        case 29:
        case 30:
        case 32: mOnChip = arch = true; break;
        case 26:
        case 27:
        case 28:
        case 31: mActive = mThird, mOnChip = true; break;
        default: break;
    }
    if (arch && mActive) mActive->setControlArch(mArch);
    if ((id == 21 || id == 22) && mActive) mFeedForward = mActive->isFeedForwardEnabled();
}

bool CApsModelDrv::NotSelected(const char* op) const {
    if (mActive) return false;
    if (DbgLevel() >= kDebugErrors) CLogger::Print("%s: %s: Controller not selected.\n", Name(), op);
    return true;
}

void CApsModelDrv::QueryOnChipControllerParam(onChipAFControllerParam_t* reg, idolController_t* idol) {
    // A null register block ends the call early, so idol is left untouched too.
    if (!reg) return;
    if (mMain) mMain->getOnChipControllerRegisters(reg);
    if (idol && mPlant) *idol = mIdolCoeffs;
}

void CApsModelDrv::ResetController() {
    if (!NotSelected("ResetController")) mActive->reset();
}

void CApsModelDrv::InitController(float x) {
    if (!NotSelected("InitController")) mActive->init(x);
}

void CApsModelDrv::SetControlArch(APSControlArchTypes a) {
    // Stored before the check so that a choice made with no controller active still reaches the
    // next selected one that takes an architecture.
    mArch = a;
    if (!NotSelected("SetControlArch")) mActive->setControlArch(a);
}

void CApsModelDrv::SetGravity(float g) {
    if (!NotSelected("SetGravity")) mActive->setGravity(g);
}

void CApsModelDrv::Step(int target, int measured, int* drive, int* ff) {
    // Without a controller both outputs keep the caller's values. Otherwise drive and feed-forward
    // are converted with the same limit of 1023 and share one clip counter.
    if (NotSelected("Step")) return;
    float f = 0;
    const float y = mActive->run(static_cast<float>(target), static_cast<float>(measured), &f);
    if (drive) *drive = ApsDriveFromFloat(y, 1023, &mClipped);
    if (ff) *ff = ApsDriveFromFloat(f, 1023, &mClipped);
}

float CApsModelDrv::StepIDOL(int target) {
    if (!mIdol) return 0;
    return mIdol->run(static_cast<float>(target), 0);
}

void CApsModelDrv::SetTemperature(float t) {
    // Changes under 5 degrees are ignored: after 25, a reading of 29 is dropped and 30 is taken.
    // The negated test also drops NaN, and the starting value of -200 lets a first ordinary
    // reading through.
    if (!mPlant || !(fabsf(mLastTemp - t) >= 5)) return;
    mLastTemp = t;
    mPlant->setTemperature(t);
}

bool CApsModelDrv::ModifyControllerForTemperture(float z, float* ilGain, idolController_t* out) {
    bool updated = false;
    if (mActive) mActive->setZTarget(z);
    // The plant is adapted again once the position or the accepted temperature has moved by more
    // than 5 since the last update: from 100, a target of 104 changes nothing and 106 does. The
    // coefficients are read back after the model is handed over, so they belong to the new plant.
    // The gain and coefficients are returned even when nothing was updated.
    if (mPlant && (fabsf(mPosAtUpdate - z) > 5 || fabsf(mLastTemp - mTempAtUpdate) > 5)) {
        idolModel_t m;
        mPlant->useTemperature(z, &m);
        if (mActive) mActive->updatePlantModel(&m);
        if (mIdol) {
            mIdol->updatePlantModel(&m);
            mIdol->getIDOLController(&mIdolCoeffs);
        }
        mTempAtUpdate = mLastTemp;
        mPosAtUpdate = z;
        updated = true;
    }
    if (ilGain) *ilGain = mActive ? mActive->getILGain(z) : 0;
    if (out) *out = mIdolCoeffs;
    return updated;
}

void CApsModelDrv::SetMode(eLCAbsolutePositionSystemMode m) {
    mMode = m;
    // Entering mode 0 clears the active controller's state; other modes keep it.
    if (m == 0 && mActive) mActive->reset();
}

void CApsModelDrv::Info() const {
    CObject::Info();
    Out()("  controller [z]: %s\n", mActive ? mActive->getName() : "Unknown");
}
