// The AF assist's motion helpers: the camera's translation integrated from
// the band-passed accelerometer (a fixed 10 ms step, the accelerometer's
// interval), its lens target through the focal length and the object
// distance, and the device position's range from the high-passed attitude
// plus that target.
#include <math.h>
#include <string.h>

#include "camera/foundation/maths/gvs_math.h"
#include "camera/algorithms/lens/lens_drivers.h"

namespace {

constexpr float kG = 9.8067f;
constexpr sBiquadFilter kLowPass = {0.11759497f, 0.23518994f, 0.11759497f, 0.82390887f, -0.29428878f, 0, 0, 0, 0};
constexpr sBiquadFilter kHighPass = {0.95656335f, -1.9131267f, 0.95656335f, 1.9112386f, -0.91501486f, 0, 0, 0, 0};

}  // namespace

void CLensCtrlDrv::AfAssistMotionDataProcess(const sLCMotionSample* s) {
    if (!s || !mFocus) return;
    if (s->hasAccel) {
        OisCameraTranslationCalculation(&mTranslation[0], s->accel[0]);
        OisCameraTranslationCalculation(&mTranslation[1], s->accel[1]);
        OisMotionTranslationToTarget(&mDevicePos);
    }
    const _sQuaternion q = {s->quat[0], s->quat[1], s->quat[2], s->quat[3]};
    OisUpdateDevicePos(&q, &mDevicePos, (s->regularCount ? s->intervalUs : s->periodUs) / 1e6);
}

void CLensCtrlDrv::OisCameraTranslationCalculation(sLCOisTranslation* t, float accelG) {
    if (!t || !(accelG == accelG)) return;
    const float a = CalculateBiquadFilter(CalculateBiquadFilter(accelG, &t->lowPass), &t->highPass);
    const float v = t->velocity;
    t->accel = a * kG;
    t->velocity = v + a * kG * 0.01f;
    t->displacement += v * 0.01f * 1000;
}

// Without a known object distance the translation moves no target.
void CLensCtrlDrv::OisMotionTranslationToTarget(sLCOisDevicePos* p) {
    if (!p || !mFocus) return;
    const double f = mFocus->ApsGetEFL() / 65536.0 * 1000 * 256;
    const double d = mApsObjectDistance * 10000.0 / 256 * 256;
    if (!(fabs(d) > 0)) {
        p->translationTargetX = p->translationTargetY = 0;
        return;
    }
    p->translationTargetX = OisSaturate((mTranslation[1].displacement - p->refDisplacement[1]) * f / d * 1000 * 256);
    p->translationTargetY = OisSaturate((mTranslation[0].displacement - p->refDisplacement[0]) * f / d * 1000 * 256);
}

void CLensCtrlDrv::OisUpdateDevicePos(const _sQuaternion* q, sLCOisDevicePos* p, double dtS) {
    if (!q || !p) return;
    perAxisAdaptiveBandwidthController(q, &p->prevQuat, dtS, &p->worker, &p->outQuat);
    int32_t tx = 0, ty = 0;
    OisMotionDataToTarget(&p->outQuat, &tx, &ty);
    const float x = static_cast<float>((static_cast<double>(p->translationTargetX) + tx) / 256);
    const float y = static_cast<float>((static_cast<double>(p->translationTargetY) + ty) / 256);
    if (p->sampleCount == 0) {
        p->maxX = p->minX = x, p->maxY = p->minY = y;
    } else {
        p->maxX = fmaxf(p->maxX, x), p->minX = fminf(p->minX, x);
        p->maxY = fmaxf(p->maxY, y), p->minY = fminf(p->minY, y);
    }
    ++p->sampleCount;
    p->rangeX = p->maxX - p->minX, p->rangeY = p->maxY - p->minY;
}

float CLensCtrlDrv::GetDevicePosChangeForDepth() const { return fmaxf(mDevicePos.rangeX, mDevicePos.rangeY); }

// From the camera's current translation, no change, the identity attitude.
void CLensCtrlDrv::ResetDepthDevicePos() {
    mDevicePos.refDisplacement[0] = mTranslation[0].displacement;
    mDevicePos.refDisplacement[1] = mTranslation[1].displacement;
    mDevicePos.translationTargetX = mDevicePos.translationTargetY = 0;
    mDevicePos.maxX = mDevicePos.minX = mDevicePos.maxY = mDevicePos.minY = 0;
    mDevicePos.rangeX = mDevicePos.rangeY = 0;
    mDevicePos.sampleCount = 0;
    GVSInitializeQuaternion(&mDevicePos.prevQuat);
    GVSInitializeQuaternion(&mDevicePos.outQuat);
}

// The motion initialisation's share: both translation records cleared
// with their filters loaded, the device position restarted with its
// worker.
void CLensCtrlDrv::MotionTranslationInit() {
    for (sLCOisTranslation& t : mTranslation) {
        t = {};
        t.lowPass = kLowPass, t.highPass = kHighPass;
    }
    mDevicePos = {};
    initAdaptiveBandwidthControllerWorkers(&mDevicePos.worker, nullptr);
    GVSInitializeQuaternion(&mDevicePos.prevQuat);
    GVSInitializeQuaternion(&mDevicePos.outQuat);
}
