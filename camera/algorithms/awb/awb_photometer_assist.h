// The photometer assist of white balance: the host's last eight flicker
// measurements with the scene brightness give a daylight probability, a
// stability score (which lengthens the chroma histogram's temporal
// filter) and a change score. Only the platforms that select a tuning set
// run it; elsewhere every score is 0.
#pragma once
#include <stdint.h>

namespace awbphoto {

// A piecewise-linear table of 2 to 4 points, float outputs.
struct sPhotometerTuningTable {
    uint8_t count;
    float x[4], y[4];
};
// Clamped to the table's ends; a count outside 2 to 4 is held to them.
float calculateWeightFromTuningTable(const sPhotometerTuningTable* t, float input);

struct sPhotometerTuning {
    uint8_t weighted;  // K, the weighted newest samples
    float weights[3];
    float maxDaylightStep, secondThreshold, changeThreshold, brightnessFloor, ratioFloor, maxFilterWeight;
    sPhotometerTuningTable T[11];
};
extern const sPhotometerTuning kTuningK9x, kTuningOrangeMask, kTuningDefault;

struct sChromaHistTuning {
    sPhotometerTuningTable U[4];
};
extern const sChromaHistTuning kChromaHistTuningDefault;

struct sPhotometerAWBMetadata {
    static constexpr uint32_t kSlots = 8;
    uint8_t newSample, index, count;
    uint16_t sqrtLux[kSlots];
    float amplitude[kSlots], ratio[kSlots], level[kSlots], value[kSlots], statusScore[kSlots];
    uint8_t initialised;
    float daylight, secondScore, changeScore;
    float features[15];
};

class CAWBAFEPhotometerAssistOstrel {
public:
    // The firmware platform's identifier picks the mode and the set.
    explicit CAWBAFEPhotometerAssistOstrel(uint32_t platformId);
    virtual ~CAWBAFEPhotometerAssistOstrel() = default;
    // The platform known only once the firmware has booted.
    void Select(uint32_t platformId);
    uint32_t Mode() const { return mode; }
    // One measurement into the newest slot (status 3 scores 1, 1 scores
    // -0.5); the frame then stores its brightness and updates.
    static void SetFlickerDetectionResult(sPhotometerAWBMetadata* m, uint32_t status, int32_t a, uint32_t b, uint32_t c,
                                          uint32_t d);
    // The daylight probability.
    float updatePhotometerDetectionOutput(sPhotometerAWBMetadata* m) const;
    // The histogram filter's weight from the stability score, the lux
    // change and how far the filtered histogram's x centroid lies from
    // the current one (over the bins whose weight is not 0).
    void calcTemproalFilterForChromaHist(const sPhotometerAWBMetadata* m, const uint32_t* filtered,
                                         const uint32_t* current, const uint8_t* weights, uint32_t cols, uint32_t rows,
                                         uint16_t prevLux, float x, float y, uint16_t luxLevel,
                                         float* filterWeight) const;

private:
    uint32_t mode = 0;
    const sPhotometerTuning* tuning = &kTuningDefault;
    const sChromaHistTuning* chroma = &kChromaHistTuningDefault;
};

}  // namespace awbphoto
