// The motion classifier's class model and decision (plain code): an 8-value
// projection of the 25 features, one Gaussian per class (its mean,
// precision and weight), a recursive posterior that decays toward the prior
// over long gaps and keeps a trace of the prior once confident, per-class
// acceptance thresholds, and a rule that accepts an ambiguous vehicular
// answer. The trained table is class_model_table.cpp (fit_model.py).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "alwayson/motion/activity/features.h"

inline constexpr size_t kMtqClasses = 9, kMtqProjected = 8;

struct MtqClassModelParameters {
    float prior[kMtqClasses];
    uint32_t codes[kMtqClasses];
    const float* means;       // 9 x 8
    const float* precisions;  // 9 x 8 x 8, row-major
    float weights[kMtqClasses];
    float projection[kMtqProjected * kMtqFeatures];  // 8 rows of 25
    const float* transition;                         // 9 x 9, or null
};

extern const MtqClassModelParameters kMtqClassModel;

enum : uint32_t {
    kMtqTypeSemiStationary = 0xC,
    kMtqTypeDrivingArm = 0x71000,
    kMtqTypeDrivingStowed = 0x81000,
    kMtqPedestrianBits = 0x70,
    kMtqVehicularBits = 0x7300,
};

class MtqGaussianClassModel {
public:
    void start(const MtqClassModelParameters* parameters);
    void likelihoods(const float features[kMtqFeatures], float out[kMtqClasses]) const;
    // Mode 1 carries the posterior forward, mode 0 restarts from the prior.
    void predict(int mode, uint64_t now);
    int indexOfType(uint32_t code) const;

    const MtqClassModelParameters* parameters = nullptr;
    float probabilities[kMtqClasses] = {};
    float alpha[kMtqClasses] = {};
    float normaliser = 0;
    uint64_t lastUpdate = 0;
    uint8_t underflow = 0;
};

class MtqClassPosterior {
public:
    explicit MtqClassPosterior(MtqGaussianClassModel* model);
    // The class type code decided for these features at `now` (0: none).
    uint32_t decide(const float features[kMtqFeatures], uint64_t now);
    void reset();

    float published[kMtqClasses] = {};
    float thresholds[kMtqClasses] = {0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    uint32_t updates = 0;
    float normaliser = 0;
    uint64_t decisionTime = 0;
    uint8_t resetFlag = 0;
    uint8_t hold = 0;

private:
    uint32_t choose() const;
    MtqGaussianClassModel* model_;
};
