// The absolute-position system's control model of one camera: the
// controllers the calibration record names, which of them runs, the
// temperature- and position-adapted plant model the model-based members
// take their plant from, and the features the selected one needs.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/focus_device.h"
#include "camera/hardware/actuators/aps_controllers.h"
#include "framework/object/object.h"

struct sApsCalData;

// Per plant model: (k, q, l) for the quality value and the two lead gains,
// then the reference temperature and the largest excursion.
struct idolTempCo_t {
    float k[3], q[3], l[3];
    float refTemp, maxDelta;
};

// The quality value, lead 1 and 2 gains, lead 1 and 2 poles.
struct idolTempCompParams_t {
    float q, lead1Gain, lead2Gain, lead1Pole, lead2Pole;
};

struct sIdolPolyCoeffs {
    float q[3], l[3];  // quality value, lead 1 gain, lead 2 gain
};

class CApsIDOLModel {
public:
    CApsIDOLModel(const sIdolPolyCoeffs& twoModel, float refF0, float refZeta, float T);
    void setNVMParameters(const CNVMAPSControllerParam* p);
    void setTemperature(float t);
    void useTemperature(float z, idolModel_t* out);
    void getUpdatedModelCoeff(idolModel_t* out) const {
        if (out) *out = mModel;
    }
    bool twoModels() const { return mTwo; }
    const idolTempCompParams_t& adapted(int i) const { return mAdapted[i]; }
    const idolTempCo_t& tempCo(int i) const { return mCo[i]; }

private:
    void leads(const float tau[2], const float rho[2], idolTempCompParams_t* out) const;
    void updateIdolTempCoeffs(idolTempCo_t* co, const idolTempCompParams_t& base) const;
    static void adapt(const idolTempCo_t& co, const idolTempCompParams_t& base, float t, bool quality,
                      idolTempCompParams_t* out);

    idolModel_t mModel{};
    float mTau[2] = {}, mRho[2] = {};
    float mZ[2] = {100, 100};
    idolTempCo_t mCo[2] = {};
    idolTempCompParams_t mBase[2] = {}, mAdapted[2] = {};
    sIdolPolyCoeffs mTwoSet, mOneSet;
    float mT;
    bool mTwo = false;
};

class CApsModelDrv : public CObject {
public:
    CApsModelDrv(const char* name, CObject* parent);
    ~CApsModelDrv() override;
    using CObject::Info;
    void Info() const override;

    // 0 when taken; 1 when the record is refused (a line; no controller).
    uint32_t SetCalibrationData(const sApsCalData* cal);
    static CApsController* CreateController(uint32_t id, const CApsModelDrv* log = nullptr);
    CApsIDOLModel* CreateVeModel(uint32_t id) const;
    void SelectController(uint32_t id);
    uint32_t SelectedControllerVer() const { return mSelected; }
    bool QueryOVKDEnabled() const { return mFeedForward; }
    bool QueryOnChipControllerEnabled() const { return mOnChip; }
    bool QueryUseWithInnerLoop() const { return mUseInnerLoop; }
    void QueryOnChipControllerParam(onChipAFControllerParam_t* reg, idolController_t* idol);
    void QueryInnerLoopParam(sInnerLoopParams* p) const {
        if (p) *p = mInnerLoop;
    }
    void ResetController();
    void InitController(float x);
    void SetControlArch(APSControlArchTypes a);
    void SetGravity(float g);
    void Step(int target, int measured, int* drive, int* ff);
    float StepIDOL(int target);
    void SetTemperature(float t);
    bool ModifyControllerForTemperture(float z, float* ilGain, idolController_t* out);
    void SetMode(eLCAbsolutePositionSystemMode m);

    CApsController* Active() const { return mActive; }
    CApsIDOLModel* PlantModel() const { return mPlant; }
    uint32_t DriveClips() const { return mClipped; }

    // The checks a record passes before the model takes it: false, with
    // the reason, for a value that would divide by 0 or is not finite.
    static bool ValidateCalibration(const sApsCalData& cal, const char** why);
    static void FillParameters(const sApsCalData& cal, CNVMAPSControllerParam* p);

private:
    bool NotSelected(const char* op) const;
    void Replace(CApsController** slot, uint32_t id);
    void Clear();

    const sApsCalData* mCal = nullptr;
    CApsController* mActive = nullptr;
    CApsController* mIdol = nullptr;
    CApsController* mMain = nullptr;
    CApsController* mInner = nullptr;
    CApsController* mThird = nullptr;
    eLCAbsolutePositionSystemMode mMode = eAPSMode1;
    CApsIDOLModel* mPlant = nullptr;
    uint32_t mSelected = 33;
    bool mUseInnerLoop = false;
    sInnerLoopParams mInnerLoop{};
    APSControlArchTypes mArch = eApsArchFeedbackDob;
    bool mFeedForward = false, mTempModel = false, mOnChip = false;
    float mLastTemp = -200, mTempAtUpdate = -200, mPosAtUpdate = -200;
    idolController_t mIdolCoeffs{};
    uint32_t mClipped = 0;
};
