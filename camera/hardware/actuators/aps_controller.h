// The absolute-position system's controller interface (the defaults a
// controller that does not override an operation gets), the records it
// exchanges with the APS model and the actuator driver, the IDOL
// feed-forward controller, and the saturation of a controller's float
// drive to the chip's signed code range.
#pragma once
#include <stdint.h>

#include "camera/foundation/maths/control_math.h"

// Low four bits used: 0 feedback, 1 + disturbance observer, 2 + feed-
// forward, 3 feed-forward and observer, 4 feed-forward only, 5 pass-through.
enum APSControlArchTypes : uint32_t {
    eApsArchFeedback = 0,
    eApsArchFeedbackDob = 1,
    eApsArchFeedbackFf = 2,
    eApsArchFfDob = 3,
    eApsArchFfOnly = 4,
    eApsArchPassThrough = 5,
};

struct sInnerLoopNotchParams {
    uint8_t enable;
    float values[4];
};

struct sInnerLoopParams {
    uint8_t enable;
    float gain;
    float pole;
    sInnerLoopNotchParams notch[2];
};

// Plant and reference model of the IDOL feed-forward.
struct idolModel_t {
    float f0, zeta, gainRatio, lead1Gain, lead1Pole, lead2Gain, lead2Pole, position, refF0, refZeta;
};

struct idolController_t {
    sBiquadFilter reference, inverse;
    sLeadFilter lead1, lead2;
};

// The on-chip focus loop's temperature model (m0..m12).
struct afIdolModel_t {
    float m[13];
};

struct onChipAFControllerParam_t {
    uint8_t registers[102];
    float scale;
    uint8_t flag;
};

class CNVMAPSControllerParam;

class CApsController {
public:
    virtual float run(float target, float measured) = 0;
    virtual const char* getName() const = 0;
    virtual void reset() = 0;
    virtual void init(float) {}
    virtual void setF0(float) {}
    virtual void setGravity(float) {}
    virtual void setGravitySag(float) {}
    virtual ~CApsController() = default;
    virtual void getInnerLoopParams(sInnerLoopParams* p) {
        if (p) p->enable = 0;
    }
    virtual void setNVMParameters(CNVMAPSControllerParam*) {}
    virtual float getILGain(float) { return 0; }
    virtual void setControlArch(APSControlArchTypes) {}
    virtual void setPlantModel(idolModel_t*) {}
    virtual void updatePlantModel(idolModel_t*) {}
    virtual float run(float target, float measured, float*) { return run(target, measured); }
    virtual bool isFeedForwardEnabled() const { return false; }
    virtual void setZTarget(float) {}
    virtual void getOnChipControllerRegisters(onChipAFControllerParam_t*) {}
    virtual void getIDOLController(idolController_t*) {}
    virtual void setSampleTime(float) {}
};

// Feed-forward only: a reference resonance, the inverse of the plant's
// resonance and two viscoelastic leads; the measured position is unused.
class CApsControllerIDOL : public CApsController {
public:
    using CApsController::run;
    float run(float target, float measured) override;
    const char* getName() const override { return "IDOL Controller"; }
    void reset() override;
    void setPlantModel(idolModel_t* m) override { updatePlantModel(m); }
    void updatePlantModel(idolModel_t* m) override;
    void getIDOLController(idolController_t* out) override;
    void setSampleTime(float t) override { mT = t; }
    float sampleTime() const { return mT; }

private:
    float mT = 0.001f;
    idolModel_t mModel{};
    idolController_t mFilters{};
};

// A controller's float drive as the chip's signed code: truncated toward
// zero, saturated to ±limit, NaN read as 0. `clipped` counts the values
// that were out of range or NaN.
int32_t ApsDriveFromFloat(float v, int32_t limit, uint32_t* clipped);
