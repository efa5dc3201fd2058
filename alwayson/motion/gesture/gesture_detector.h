// The lift-to-view gesture (plain code): the 100 Hz accelerometer (the
// direction of gravity, in g) smoothed into a 50 Hz ring and a 10 Hz ring,
// and a three-state machine (id 1): idle tracks the resting pose, a lift
// starts pre-detection, progress steps toward a viewing pose confirm the
// gesture, and putting the device down (or a minute) ends it.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/core/state_machine.h"

enum MtqGestureCode : uint8_t {
    kMtqGestureDetected = 1,
    kMtqGestureMovedAway = 2,
    kMtqGesturePreDetect = 4,
    kMtqGestureCancelled = 7,
};

namespace mtqgesture {
float tilt(MtqVec3 v);
float swivel(MtqVec3 v);
// Orientation code of (x, y) and its axis flag.
uint8_t orientation(MtqVec3 v, uint8_t* axis);
uint8_t startPose(MtqVec3 g);
uint8_t endPose(MtqVec3 g);
}  // namespace mtqgesture

class MtqGestureDetector {
public:
    using Notify = void (*)(void* context, const uint8_t event[4], uint64_t now);

    MtqGestureDetector();
    // One sample: the rings, then the machine (event 1 at each 50 Hz
    // output once 21 are held).
    void sample(MtqVec3 down, uint64_t t);
    void reset(bool rings);
    // Host control: mode 7 resets; mode 5 with options 0 marks the time.
    void control(uint8_t mode, uint8_t options);
    void post(uint8_t event) { MtqStateMachine::dispatch(&machine, event, nullptr); }

    MtqStateMachine machine;  // first: guards and actions reach the owner through it
    MtqVec3 anchor = {0, 0, 0};
    uint64_t now = 0, preDetectStart = 0, detectionTime = 0, movedAwayTime = 0, hostMarker = 0, lastProgress = 0;
    float score = 0;
    MtqRing<MtqVec3, 25> ringA;
    MtqRing<MtqVec3, 50> ringB;
    Notify notify = nullptr;
    void* notifyContext = nullptr;
    uint8_t still = 0, startPose = 0, endPose = 0;
    MtqVec3 startGravity = {0, 0, 0};
    float referenceMagnitude = 1.0f;
    MtqVec3 recentVariance = {0, 0, 0}, current = {0, 0, 0};
    MtqDecimatingSmoother fine, coarse;

    // The machine's pieces.
    void trackStartPose();
    void trackEndPose();
    bool raiseCheck();
    bool abortCheck();
    bool progressCheck();
    bool putDownCheck();
    bool inPlane() const;
    bool calm() const;
    float rotation() const;
    float nonUnit() const;  // | |mean of ring B| - reference |
    void signal(uint8_t code);
};
