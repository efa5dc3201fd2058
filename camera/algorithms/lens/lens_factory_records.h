// The result records of the lens controller's factory calibrations, as
// the host reads them (little endian, byte offsets in the comments).
#pragma once
#include <stddef.h>
#include <stdint.h>

// The APS field calibration: the end-stop edge the raw sweep found, the
// positions before and after its offsets, and the running gravity fit
// carried over from the record the host last gave back.
struct sLCApsFieldCalibration {
    uint16_t version;               // 0: 2
    int16_t edgeE, edgeW, edgeRaw;  // 2, 4, 6
    int16_t temperature256;         // 8: image-sensor °C × 256
    uint8_t pad0[2];
    int32_t oisX, oisY;  // 12, 16
    uint32_t zero0;      // 20
    int32_t zBefore;     // 24: the edge readings as raw values, Q8 µm
    int32_t offsetWord;  // 28: the actuator's Z offset before
    int32_t zNew;        // 32: with the new offsets
    uint32_t zero1;      // 36
    char serial[18];     // 40
    uint8_t pad1[2];
    uint32_t status;                                    // 60
    int32_t gravity65536;                               // 64
    float mean1, meanU, meanU2, meanUU, meanZ, meanUZ;  // 68-91
    int32_t count;                                      // 92
    float sag256, neutral256, neutralDiff256;           // 96, 100, 104
    int32_t zStored;                                    // 108: with the stored recalibration
    float halfDifference;                               // 112: (W - sE) / 2
    float sagDiff256;                                   // 116
};
static_assert(sizeof(sLCApsFieldCalibration) == 120);
static_assert(offsetof(sLCApsFieldCalibration, serial) == 40 && offsetof(sLCApsFieldCalibration, status) == 60);
static_assert(offsetof(sLCApsFieldCalibration, count) == 92 && offsetof(sLCApsFieldCalibration, zStored) == 108);

// The AF plant identification: resonance and Q from the step response and
// the phase scan, the DC sensitivity, their differences to the module's
// calibration and the gel fit.
struct sLCAfIdentCalibration {
    uint16_t gelFit;  // 0: 1 when the gel fit ran
    uint8_t pad0[2];
    float frequency256, q256, sensitivity256;  // 4, 8, 12
    float frequencyDiff256, qDiff256;          // 16, 20
    float gel[4];                              // 24-39
    char serial[18];                           // 40
    uint8_t pad1[2];
    uint32_t status;  // 60
};
static_assert(sizeof(sLCAfIdentCalibration) == 64);
static_assert(offsetof(sLCAfIdentCalibration, serial) == 40 && offsetof(sLCAfIdentCalibration, status) == 60);

// Status bits of both records.
enum : uint32_t {
    kLCCalEdgeRange = 0x4,     // field: an edge reading beyond ±1500
    kLCCalFrequencyOff = 0x8,  // plant: more than 10 Hz off the calibration
    kLCCalOffsetJump = 0x8,    // field: more than 100 µm off the offset word
    kLCCalQOff = 0x4,          // plant: Q more than 5 off
    kLCCalTemperature = 0x10,  // sensor temperature outside 0..65 °C
    kLCCalMotion = 0x80,       // plant: the camera moved
    kLCCalSensorSum = 0x100    // W ± E beyond ±10001
};

// The stabiliser's plant identification: resonance, Q and the 10 Hz
// tracking ratio of each lens-shift axis, and the module's calibration
// less them.
struct sLCVskIdentCalibration {
    uint16_t status;  // 0: 0
    uint8_t pad0[2];
    float frequencyX256, qX256, trackingX256;  // 4, 8, 12
    float frequencyY256, qY256, trackingY256;  // 16, 20, 24
    float frequencyDiffX256, qDiffX256;        // 28, 32
    float frequencyDiffY256, qDiffY256;        // 36, 40
    char serial[18];                           // 44
    uint8_t pad1[2];
    uint32_t flags;  // 64
};
static_assert(sizeof(sLCVskIdentCalibration) == 68);
static_assert(offsetof(sLCVskIdentCalibration, serial) == 44 && offsetof(sLCVskIdentCalibration, flags) == 64);

// The stabiliser's end stops (Q8 µm) and the module's hard stops less them.
struct sLCVskEndStopCalibration {
    uint16_t status;  // 0: 0
    uint8_t pad0[2];
    int32_t stop[4];      // 4: +X, -X, +Y, -Y
    int32_t stopDiff[4];  // 20
    char serial[18];      // 36
    uint8_t pad1[2];
    uint32_t flags;  // 56
};
static_assert(sizeof(sLCVskEndStopCalibration) == 60);
static_assert(offsetof(sLCVskEndStopCalibration, serial) == 36 && offsetof(sLCVskEndStopCalibration, flags) == 56);

// The position sensor's crosstalk with the lens shift at the two focus
// reference positions (x, x², y, xy, y² each), the focus positions the
// two passes reached and the sensor's spread over each pass.
struct sLCApsVskIntrCalibration {
    uint16_t status;  // 0: 0
    uint8_t pad0[2];
    float coefA[5], coefB[5];  // 4, 24
    float reached256[2];       // 44
    float deviation256[2];     // 52
    char serial[18];           // 60
    uint8_t pad1[2];
    uint32_t flags;  // 80
};
static_assert(sizeof(sLCApsVskIntrCalibration) == 84);
static_assert(offsetof(sLCApsVskIntrCalibration, serial) == 60 && offsetof(sLCApsVskIntrCalibration, flags) == 80);

// Flags of the stabiliser's records (the temperature and motion bits are
// the ones above).
enum : uint32_t {
    kLCVskQOff = 0x4,          // identification: Q more than 5 off
    kLCVskFrequencyOff = 0x8,  // identification: more than 10 Hz off
    kLCVskStopOff = 0x8,       // end stops: more than 100 µm off
    kLCVskPass2Spread = 0x4,   // intrinsic: pass 2's spread above 10
    kLCVskPass1Spread = 0x8,   // intrinsic: pass 1's spread above 10
    kLCVskSensorSum = 0x100    // intrinsic: W ± E beyond ±10001
};
