// How the device is held (plain code): one of the four edges, face up or
// down, or none, from the 25 Hz accelerometer (the direction of gravity);
// the 20 Hz gyroscope, on only while the device moves, rejects transients
// and accepts fast turns about z. A cover's stand angle (the magic angle)
// is recognised for the known form factors.
#pragma once
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"
#include "alwayson/motion/core/stat_ring.h"

enum : uint8_t { kMtqOrientationNone = 0, kMtqOrientationUndecided = 7 };

class MtqOrientationCore {
public:
    struct Sinks {
        void (*notify)(void* context, uint8_t code, uint64_t t) = nullptr;
        void (*gyroPower)(void* context, bool on) = nullptr;
        void* context = nullptr;
    };

    void accelSample(MtqVec3 g, uint64_t t);
    void gyroSample(MtqVec3 degrees, uint64_t t);
    void gyroOff();  // the client off and the rotation state reset
    void endRotation();

    Sinks sinks;
    uint8_t formFactor = 0, seenCover = 0, keyboard = 0, enabled = 0;
    uint8_t current = kMtqOrientationUndecided;
    uint8_t candidate = 0;
    uint64_t previousGyroTime = 0, previousAccelTime = 0, firstAccelTime = 0, lastMotionTime = 0;
    MtqTriaxialRing<5> g1;  // decimated gyroscope samples
    MtqTriaxialRing<3> g2;  // g1's means
    MtqTriaxialRing<5> g3;  // (mean z, dominance, tilt rate) while a rotation is followed
    MtqTriaxialRing<5> g4;  // decimated accelerometer samples
    int32_t rotationCount = 0;
    float accumulated = 0;
    int32_t reversals = 0, stillCounter = 0, landscapeCounter = 0;
    uint64_t dwellStart = 0;
    uint8_t gyroOn = 0, rotating = 0, accepted = 0, moved = 0, decideNow = 0, dwellPath = 0, armed = 0;
    float margin = 0.45f;
    uint32_t accelSamples = 0, gyroSamples = 0;

private:
    struct View {
        MtqVec3 m, use;
        float n, V;
    };
    bool stillness(const View& v);
    void select(const View& v);
    void selectEdge(const View& v, float G, float H, bool& edge);
    bool magicAngle(const View& v, float Y);
    void decideEnd(const View& v);
    void notifyCandidate(uint64_t t);
    void dutyCycle(const View& v, uint64_t t);
    bool rotationStep(MtqVec3 g, bool& skipPeak);
};

// The accelerometer's and gyroscope's decimations: 25 Hz and 20 Hz.
struct MtqOrientationInputs {
    MtqDecimatingSmoother accel, gyro;
    MtqOrientationInputs() {
        accel.configure(0.01f, 0.04f, 0.006366198f);
        gyro.configure(0.005f, 0.05f, 0.007957747f);
    }
};
