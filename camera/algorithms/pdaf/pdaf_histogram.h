// PDAF::Histogram: a fixed histogram over defocus in lens-position units
// (93 bins from -184 to 184 in steps of 4, bin 46 at 0). Every bin holds a
// confidence, a count and a weighted count mass, filled together; the
// derived sums are valid after refresh (or an operation ending with it).
// filter and offset work on a copy of the bins on the caller's stack.
// No task, no lock, no allocation; all arithmetic is single precision.
#pragma once
#include <stddef.h>
#include <stdint.h>

namespace PDAF {

class Histogram {
public:
    static constexpr int32_t kBins = 93, kZeroBin = 46;
    static constexpr float kStep = 4.0f;
    struct Bin {
        float location, confidence, count, weighted, cumCount, cumWeighted;
    };

    Histogram();
    virtual ~Histogram() = default;

    void reset();
    void refresh();
    // Bin b (0..91) and the fraction towards b + 1 at which x lies.
    void GetBinsForLocation(float x, int* bin, float* fraction) const;
    // [1/4, 1/2, 1/4] smoothing that never fills a bin whose count is 0;
    // the caller refreshes.
    void filter();
    // Shifts the masses by dx lens units (bins without confidence drop).
    void offset(float dx);
    static void WeightedSum(const Histogram* inputs, const float* weights, size_t n, Histogram& out);
    // which: 0 counts, 1 weighted counts. A bin's mass is read as spread
    // evenly over the half step on either side of its location: a tile
    // between two bins puts its share in each, so a bin's mass lies about
    // its location, not below it.
    float getLocationOfPercentile(float p, float* smallerTail, unsigned which) const;
    float getPercentileForLocation(float x, unsigned which) const;
    float getLocationOfTruncatedAverage(float p, unsigned which) const;

    Bin bins[kBins];
    int32_t firstBin = 0, binCount = kBins;
    float firstLocation = 0, lastLocation = 0;
    float tileTotal = 0, confidenceTotal = 0, countTotal = 0, weightedTotal = 0;

private:
    float mass(int32_t k, unsigned which) const { return which ? bins[k].weighted : bins[k].count; }
    float cum(int32_t k, unsigned which) const { return which ? bins[k].cumWeighted : bins[k].cumCount; }
    float total(unsigned which) const { return which ? weightedTotal : countTotal; }
    void clearMasses();
};

}  // namespace PDAF
