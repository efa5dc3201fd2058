// Maps the scene's light level to a knob 0..255 per image-processing aspect
// through small piecewise-linear tables, each with an optional bias. No
// task and no lock: algorithm control feeds it from its own task, once a
// frame, and reads the knob of the table it needs.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CInterpolation;

enum eLuxScale : uint32_t { kLuxScaleLinear = 0, kLuxScaleLog2 = 1 };
enum eLATableID : uint32_t { kLATableColorSat = 0, kLATableSharpness = 1, kLATableDRC = 3, kLATableCount = 6 };

struct sLATable {
    uint8_t points;  // 1..8
    uint8_t pad;
    uint16_t lightLevel[8];  // ascending
    uint8_t knobLevel[8];
};
static_assert(sizeof(sLATable) == 26);

enum eLABiasType : uint32_t {
    kLABiasNone = 0,
    kLABiasLuxAdd = 1,
    kLABiasLuxScale = 2,   // x value / 256
    kLABiasKnobAdd = 3,    // signed, clamped to 0..255
    kLABiasKnobScale = 4,  // x value / 256, 255 once it reaches 65536
};
struct sLATableBias {
    uint32_t type;
    uint16_t value;
};
static_assert(sizeof(sLATableBias) == 8);

class CLuxAdaptiveController : public CObject {
public:
    static constexpr uint8_t kMaxPoints = 8;
    static constexpr uint16_t kDefaultManualLevel = 128;

    CLuxAdaptiveController(const char* name, CObject* parent);
    ~CLuxAdaptiveController() override;
    void Info() const override;

    void SetLuxScale(eLuxScale scale) { mScale = scale; }
    void GetLuxScale(eLuxScale* scale) const { *scale = mScale; }
    void SetLuxLevel(uint16_t lux);
    void GetLuxLevel(uint16_t& lux) const { lux = mLuxLevel; }
    // 0 done; -1 for an unknown id, a missing record or a table of no or
    // more than eight points (the look-up would read past its points).
    int SetLATable(eLATableID id, const sLATable* table);
    int GetLATable(eLATableID id, sLATable* table) const;
    int SetLABias(eLATableID id, const sLATableBias* bias);
    int GetLABias(eLATableID id, sLATableBias* bias) const;
    // The knob of table id for the stored level; a lux bias rewrites the
    // stored level. 0 for an unknown id.
    uint8_t CalculateKnobFromCurrentLux(eLATableID id);
    static uint8_t EstimateLog2(uint32_t x);

    // Read by the caller to choose between the look-up and the manual level.
    struct sTableControl {
        uint32_t mode;  // 1 automatic, else manual
        uint16_t manualLevel;
    };
    sTableControl control[kLATableCount] = {};

private:
    uint8_t LookUp(const sLATable& t, uint16_t level) const;

    eLuxScale mScale = kLuxScaleLog2;
    uint16_t mLuxLevel = 0;
    sLATable mTables[kLATableCount] = {};
    sLATableBias mBiases[kLATableCount] = {};
    CInterpolation* mInterpolation = nullptr;
};
