// CAutoFocusDevice: the base of the focus actuators, as far as it is
// built: moves by steps, the focus limits and the logical scale 0-255
// over the closed-loop search limits, the absolute-position lens model
// (nominal and temperature-corrected focal length, hyperfocal distance,
// image and object distances, lens positions, the Z offset), the
// field-curvature lookup, the gravity override and the default focus
// position. COisDevice adds the stabiliser's state. Units: positions and Z
// in micrometres x 256, image distances and focal lengths in millimetres
// x 65536, object distances in centimetres x 256.
#pragma once
#include <stdint.h>

#include "camera/device/device_driver.h"

enum eLCAbsolutePositionSystemMode : uint32_t { eAPSMode1 = 1, eAPSMode6 = 6 };

class CAutoFocusDevice : public CDeviceDriverPeripheral {
public:
    static constexpr uint32_t kNeutralDefault = 21760;
    static constexpr int kGridColumns = 5, kGridRows = 3;

    CAutoFocusDevice(const char* name, CObject* parent, uint64_t id, CSMBusController* bus);
    uint32_t Reset() override { return 0; }
    uint32_t Standby(bool) override { return 0; }

    virtual uint32_t MoveToPosition(uint16_t position) = 0;
    virtual uint16_t CurrentPositionGet() const { return mPosition; }
    virtual void CurrentPositionSet(uint16_t p) { mPosition = p; }
    virtual void StepSizeSet(uint16_t s) { mStep = s; }
    virtual void FocusLimitsSet(uint16_t minimum, uint16_t maximum) {
        mLimitMin = minimum;
        mLimitMax = maximum;
    }
    virtual void ClosedLoopFocusSearchLimitsSet(int32_t maximum, int32_t minimum);
    virtual uint32_t MoveForward();
    virtual uint32_t MoveBackward();
    virtual float GetLensTemperture() { return 25.0f; }
    virtual uint32_t FocusGravityZOverride(bool enable, int32_t z);
    virtual uint32_t ApsGetNeutralPositionValue() const;

    // The logical scale of a mode: 0-255 onto the mode's search limits.
    int32_t LogicalToZ(float p, uint32_t mode) const;
    float ZToLogical(int32_t z, uint32_t mode) const;
    int32_t GetNominalEFL() const;
    int32_t ApsGetEFL();
    void GetHyperFocalObjectDistance(int32_t efl, float* nc, int32_t* distance) const;
    int32_t APSGetOpticalFocusPosition(int32_t z);
    int32_t APSGetObjectDistance(int32_t v);
    int32_t APSGetPositionFromObjectDistance(int32_t q);
    int32_t APSGetZEstimateFromDi(int32_t v) const;
    void APSGetZRelativePeakOffsetInMicronsFromFieldCurvatureCal(float x, float y, float* o1, float* o2,
                                                                 float* grid1, float* grid2) const;
    float GetAFSensitivityUmPerFwDac(uint32_t mode) const;
    // With no gravity sample the position is left as it is.
    void GetDefaultFocusPositionInfo(int32_t efl, float a, float b, float* offset, float* p1, float* p2,
                                     int32_t* position);

    // Calibration the actuator drivers fill.
    void LensTypeSet(uint8_t type) { mLensType = type; }
    void EFLSet(int32_t efl) { mEFL = efl; }
    void ZOffsetSet(int32_t z) { mZOffset = z; }
    void SetEFLTemperatureCoe(float c) { mEFLCoefficient = c; }
    void FieldCurvatureGridsSet(const float* g1, const float* g2);
    void DefaultPositionsSet(uint16_t p1, uint16_t p2, float distanceA) {
        mDefault[0] = p1;
        mDefault[1] = p2;
        mCalDistanceA = distanceA;
    }
    void NeutralPositionSet(uint32_t n) { mNeutral = n; }
    bool GravityUpdatePending() const { return mGravityUpdate; }
    float GravityOverride() const { return mGravityValue; }

protected:
    uint16_t mPosition;
    uint16_t mStep;
    uint16_t mLimitMin, mLimitMax;
    int32_t mSearch1[2], mSearch6[2];  // minimum, maximum
    float mSensitivity[2];
    uint32_t mNeutral;
    uint8_t mLensType;
    int32_t mEFL;
    int32_t mZOffset;
    float mEFLCoefficient;
    float mRefTemperature, mTemperatureOffset;
    int32_t mLastObject, mLastImage;
    float mGrid[2][kGridColumns * kGridRows];
    uint16_t mDefault[2];
    float mCalDistanceA;
    bool mGravityEnable, mGravityUpdate;
    float mGravityValue;
};

class COisDevice : public CAutoFocusDevice {
public:
    using CAutoFocusDevice::CAutoFocusDevice;
    virtual uint32_t OisMoveToPosition(int32_t x, int32_t y) = 0;
    virtual int16_t OisValueGet() const { return mOisValue; }

protected:
    int16_t mOisValue = 0;
};

// The gravity vector of the newest motion sample: -1 (vector untouched)
// until the motion service exists.
int GravityByTs(uint64_t timestamp, float* xyz);
