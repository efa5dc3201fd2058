// CNoiseModel "NoiseModel": per sensor slot (one a channel) the sensor's
// noise models and the noise standard-deviation tables they give at 33
// signal levels for an analog gain, a post gain and a digital gain; the
// last request of each slot is cached.
#pragma once
#include <stdint.h>

#include "camera/foundation/device/isp_utils.h"
#include "framework/object/object.h"

// A slot: model 1 (set with `second` false) and model 2, the tables at the
// five gain steps (x1, x2, x4, x8, x16), the last request and its table.
struct sNoiseModelSlot {
    static constexpr uint32_t kLevels = 33, kSteps = 5, kKeys = 5;
    sSensorNoiseModel model[2];
    uint8_t nonMonotonic;
    uint64_t current[kSteps][kLevels], model1[kSteps][kLevels], model2[kSteps][kLevels];
    uint32_t sensorId;
    uint8_t cacheValid;
    uint8_t keyFlags[kKeys];
    uint16_t keyValues[kKeys];
    uint32_t cached[kLevels];
};

class CNoiseModel : public CObject {
public:
    static constexpr uint32_t kSlots = 6, kLevels = sNoiseModelSlot::kLevels;
    static const uint16_t kGrid[kLevels];

    CNoiseModel(const char* name, CObject* parent, uint32_t slots);
    ~CNoiseModel() override;

    // Stores the model and its tables (configuration mode 0 makes model
    // 1's current); a new model empties the slot's cache. Past the slots:
    // nothing.
    void SensorNoiseModelSet(uint8_t slot, uint32_t sensorId, const sSensorNoiseModel* m, uint32_t mode, bool second);
    // Null past the slots.
    const sNoiseModelSlot* SensorNoiseModelGet(uint8_t slot) const { return slot < kSlots ? &mSlots[slot] : nullptr; }
    // The table of a request: b1 the post gain is part of the gain (no
    // digital-gain folding), b2 model 2, b4 the precomputed tables allowed
    // at no digital gain; u2 analog, u3 post and u5 digital gain (8.8); u1,
    // u4, b3 and b5 only name the request. `n` levels from `levels` (the
    // grid itself when n is 33, the levels are the grid's and `force` is
    // clear). -1 past the slots or without the output, nothing written.
    struct sRequest {
        bool b[5];
        uint16_t u[5];
    };
    int GetStdTable(uint8_t slot, const sRequest& q, const uint16_t* levels, uint8_t n, uint32_t* out, bool force);
    // The first slot holding the sensor, else slot 0 (with a line).
    int GetStdTableByID(uint32_t sensorId, const sRequest& q, const uint16_t* levels, uint8_t n, uint32_t* out,
                        bool force);
    // The statistics' own query: the curve of the first slot holding the
    // sensor at `count` intensities and a gain (256 = 1x); -1 and nothing
    // written when none does.
    int GetStdTableByID(uint32_t sensorId, uint32_t, uint32_t gain, const uint16_t* levels, uint32_t count,
                        uint32_t* out) const;

    static CNoiseModel* instance;

private:
    void Compute(const sNoiseModelSlot& s, const sRequest& q, uint64_t* table) const;
    void Fold(const sNoiseModelSlot& s, const uint64_t* table, uint16_t u5, uint32_t* out) const;
    sNoiseModelSlot mSlots[kSlots] = {};
};
