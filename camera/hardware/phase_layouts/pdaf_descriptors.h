// The thirteen sensor descriptors of phase detection: per module type the
// pixel array, where its phase pixels lie, the grid of focus cells, the
// focus-distance models, the per-pixel-type focus models, the phase scale
// records and three tuning sets. They are read-only constants reached
// through SensorDescr::Get; a sensor driver binds its own once and hands
// it out inside every PDAF::Sensor.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/phase_layouts/pdaf_geometry.h"
#include "camera/hardware/phase_layouts/pdaf_result.h"

namespace PDAF {

enum SensorID : int32_t {
    WY_IMX343_1x1HVC = 0,
    MT_IMX353_2x1HHC = 1,
    JU_VD56G0_1x1HV = 2,
    TX_IMX403_1x1HVD = 3,
    IN_IMX405_2x1HHC = 4,
    MT_IMX353_2x1HHC_Pemba = 5,
    ON_IMX503_1x1HVD = 6,
    WI_IMX603_1x1HVD = 7,
    AR_IMX613_2x1HHC = 8,
    SC_IMX714_2x1HVC = 9,
    DB_IMX703_1x1HVD = 10,
    BE_IMX713_2x1HVC = 11,
    PT_IMX772_2x1HVC = 12,
    kSensorIDs = 13,
};
// The id's name ("AR_IMX613_2x1HHC"), "UNKNOWN" outside 0..12.
const char* SensorIDName(int32_t id);

// One tuning set of the phase-detection algorithm. The values past the
// first eight and the focus windows are a synthetic set (docs/camera.md).
struct FocusTuning {
    struct Window {
        int32_t w, h, margin;  // 0: the whole array in that direction
    };
    struct Engine {
        // The pixel engine's fusion fields as its context holds them.
        struct Fusion {
            uint8_t fusionEnable, crossInvalidate, reserved[2];
            CurvePoint confidenceCurve[8], exponentCurvePhase[8], exponentCurveCorr[8];
        };
        int32_t windowSize[2];  // merge windows of sets 0 and 1, in tiles
        uint8_t mergeMode;
        Fusion fusion;
        CurvePoint confidenceGainCurve[8], exponentGainCurve[8];  // over the total gain
        float crossInvalidateGain;                                // 0: never
        int8_t extraChecks;                                       // > 0: saturation, ambiguity and cell checks
        uint8_t correlation;                                      // 0 forbids the profile correlation
        int16_t neighbourhood;                                    // correlation span in tiles
    };
    static_assert(sizeof(Engine::Fusion) == 196);
    struct Power {
        static constexpr uint32_t kLevels = 6;
        struct Level {
            float lensDistance;  // the level serves distances up to this
            uint16_t workload;   // tiles per chunk
            uint8_t correlation;
        };
        uint8_t enabled, loadLimit, levelCount;
        Level levels[kLevels];
        uint32_t frameRateLimit;  // x 256; 0: no limit
        float gainLimit;          // 0: no limit
        Level lowLight;
    };
    // What the scene analysis reads.
    struct Scene {
        struct Location {
            uint8_t enable;
            int32_t lowPercentile, highPercentile, mixPercent, offset;
        };
        CurvePoint gainCurve[6], stabilityCurve[4], changeCurve[6], filterCurve[4], changeCurveShiftMap[2];
        uint8_t weightedSummary, percentileSwitch;
        CurvePoint percentileCurve[2], mixCurve[2];
        Location location;
        CurvePoint biasCurve[4], valueCurve[4];
        struct {
            int32_t minLux, percentile;
        } luxTable[4];
    };
    // What the focus controller reads: [0] for ordinary and object
    // regions, [1] for tap regions.
    struct Control {
        struct Fallback {
            int32_t minLux, confidenceEnter, confidenceAbort, tilesEnter, tilesAbort;
            uint8_t dutyBudget;  // x 128 tiles
        };
        struct Convergence {
            CurvePoint speedCurve[8];
            uint8_t useGainForSmoothing;
            CurvePoint smoothingCurve[8], maxStepCurve[8];
            int16_t minStep;
            uint16_t convergenceFlag;
        };
        Fallback fallback[4];
        Convergence convergence;
    };
    // What the region-of-interest manager reads per object kind (faces,
    // bodies, pets, salient areas).
    struct ObjectKind {
        int32_t minArea;  // INT32_MAX disables the kind
        uint8_t withDefault, sizeCheck, scale, spare;
        CurvePoint sizeCurve[4];
        uint8_t areaFraction, tolerance;  // / 256
    };
    // The dense focus map: its size in pixels (0: none), the AF-engine
    // row-phase mode it needs and the defaults of its merge method,
    // correlation switch and tiles per chunk.
    struct FocusMap {
        int32_t width, height, afeMode;
        uint8_t mergeDefault, corrDefault;
        int16_t workloadDefault;
    };
    int32_t values[8];
    Window focusWindowMax[2];
    Engine engine;
    Power power;
    ObjectKind kinds[4];
    Scene scene;
    Control control[2];
    FocusMap focusMap;
};

struct SensorDescr {
    static constexpr uint32_t kModelNodes = 17 * 17, kDistanceClasses = 5;
    struct FocusModel {
        int16_t oisX[kModelNodes], oisY[kModelNodes], gainSlope[kModelNodes];
        int16_t gainSlopeRef;  // 0: no gain adjustment
    };
    struct PhaseScale {
        float offset, scaleV, scaleW, scaleWFactor;
    };

    int32_t id;
    int32_t sizeX, sizeY;
    FocusLayout focusLayout;
    Grid focusGrid;
    int32_t focusPixelsPerCell;
    int32_t pixelPattern;
    FocusDistanceModel focusDistance[kDistanceClasses];
    FocusModel focusModel[4];  // by PixelType
    PhaseScale phaseScale[3];
    FocusTuning tuning[3];

    // The descriptor of id 0..12; null for any other id.
    static const SensorDescr* Get(int32_t id);
    // The most focus-grid cells a window of any tuning set covers (window
    // record 1 when `useSecondWindow`).
    uint64_t getFocusGridCellCountMax(bool useSecondWindow) const;
    // Where the pixels of `type` lie relative to (x0, y0), modulo the
    // binned 2 x 2 period (the last matching entry decides); (-1, -1)
    // when the layout has none.
    void getRelativeLocationForPixelType(int type, int x0, int y0, int binX, int binY, int* outX, int* outY) const;
    void log(size_t channel) const;
    // The AF engine's output over a window of w x h unbinned pixels: one
    // position per focus-grid cell (an element, or a pair of them for
    // patterns 2, 5 and 6), row by row, in whole 16-byte granules.
    uint32_t afeBufferBytes(int32_t w, int32_t h) const;
};

}  // namespace PDAF
