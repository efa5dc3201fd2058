// The compass calibration's record (112 bytes, little-endian) and what
// builds one outside the fit: scoring a candidate, an external calibration
// from the host (command 37) and the reference magnitude (command 17).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/motion/core/mtq_math.h"

enum MtqCompassKind : uint8_t {
    kMtqCompassNone = 0,
    kMtqCompassHorizontal = 2,
    kMtqCompassExternal = 4,
    kMtqCompassRefined = 5,
    kMtqCompassCandidate = 6,
};

// Naturally aligned: the layout below is the wire layout (checked).
struct MtqCompassRecord {
    float quality;
    float modelScore;
    float radiusError;  // -1: no reference magnitude
    float rms;
    float horizontalCoverage;
    float directionCoverage;
    float meanError;
    float thirdAxisVariance;
    uint8_t confident;
    uint8_t kind;
    uint8_t pad0[2];
    MtqVec3 gravity;
    float transform[12];  // column-major [M | b]
    float referenceMagnitude;
    uint8_t resetCount;
    uint8_t geomagneticModel;
    uint8_t hostConnected;
    uint8_t pad1;
    uint64_t sampleTime;
};
static_assert(sizeof(MtqCompassRecord) == 112, "the calibration record is 112 bytes");
static_assert(offsetof(MtqCompassRecord, gravity) == 36 && offsetof(MtqCompassRecord, transform) == 48 &&
              offsetof(MtqCompassRecord, resetCount) == 100 && offsetof(MtqCompassRecord, sampleTime) == 104);

inline constexpr float kMtqNoValue = 3.40282347e38f;

// The magnetometer's temperature since the last publication.
struct MtqCompassTemperature {
    float last = 0, min = 100.0f, max = -100.0f, mean = 0;
    uint64_t count = 0;
    void add(float t);
    void reset() { *this = MtqCompassTemperature{last}; }
};

// What subscribers get: the calibration in force with the publication's
// own bytes 100..111, then the temperatures.
struct MtqCompassPublished {
    MtqCompassRecord record;
    float temperatureLast, temperatureMin, temperatureMax, temperatureMean;
};
static_assert(sizeof(MtqCompassPublished) == 128, "the published record is 128 bytes");

struct MtqCompassPublication {
    uint8_t resetCount, geomagneticModel, hostConnected;
    uint64_t sampleTime;
};

namespace mtqcompass {

inline float scale(const MtqCompassRecord& r, int i) { return r.transform[4 * i]; }
inline float bias(const MtqCompassRecord& r, int i) { return r.transform[9 + i]; }
// -b_i / M_ii per axis, and the mean of 1 / M_ii.
MtqVec3 offset(const MtqCompassRecord& r);
float radius(const MtqCompassRecord& r);

// The scored copy of a candidate as kind `kind` against reference
// magnitude `reference` (<= 0: none).
MtqCompassRecord score(const MtqCompassRecord& candidate, uint8_t kind, float reference);

// Command 37's payload (from the byte after the code): offsets, scales,
// quality. False, with a log record, when a value is not finite or a
// scale is not positive: such a record would turn every heading to NaN.
bool external(const uint8_t* payload, size_t length, MtqCompassRecord& out);
// Command 17's magnitude (the f32 at record offset 4); false, logged,
// when it is not finite or not positive, since later scores divide by it.
bool referenceMagnitude(const uint8_t* record, size_t length, float& out);

MtqCompassPublished published(const MtqCompassRecord& inForce, const MtqCompassPublication& p,
                              const MtqCompassTemperature& t);

}  // namespace mtqcompass
