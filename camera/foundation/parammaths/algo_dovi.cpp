// DoVi metadata from the three HLG-coded channel histograms, each bin read
// as its PQ code value, and its frame-to-frame smoothing.
#include <math.h>

#include "camera/foundation/parammaths/algo_misc.h"

// Three histograms stored one after another are turned into fractions of the pixel count and
// weighted with the PQ table. The extremes and the deviation come from the average of the three
// channels, the mean from the brightest single channel. The smoothing step keeps its state in the
// caller's five current values and moves them towards new ones by weights that grow with the
// change. Bad arguments leave the histogram outputs untouched.
void AlgoMisc::CalcDoViMetadata(const uint32_t* hist, uint32_t count, int bins, float& minimum, float& maximum,
                                float& meanMax, float& deviation, float& meanMaxCopy) {
    if (!hist || count == 0 || bins < 1 || bins > kPQEntries) return;
    const float* T = mPQTable;
    const float n = static_cast<float>(count);
    float H[kPQEntries] = {};
    float best = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const uint32_t* h = hist + c * bins;
        uint64_t sum = 0;
        for (int k = 0; k < bins; ++k) sum += h[k];
        float mean = 0.0f;
        for (int k = 0; k < bins; ++k) {
            float v;
            if (k < bins - 1) {
                v = static_cast<float>(h[k]) / n;
            } else {
                // The last bin holds the pixels the others do not count.
                const int64_t rest = static_cast<int64_t>(count) - static_cast<int64_t>(sum - h[k]);
                v = static_cast<float>(rest > 0 ? rest : 0) / n;
            }
            mean += v * T[k];
            H[k] += v;
        }
        if (mean > best) best = mean;
    }
    int first = -1, last = -1;
    float mu = 0.0f, second = 0.0f;
    for (int k = 0; k < bins; ++k) {
        H[k] /= 3.0f;
        if (H[k] > 0.0f) {
            if (first < 0) first = k;
            last = k;
        }
        mu += H[k] * T[k];
        second += H[k] * T[k] * T[k];
    }
    minimum = T[first < 0 ? 0 : first];
    maximum = T[last < 0 ? 0 : last];
    // Rounding can push the variance slightly below zero, and the square root would then be NaN.
    deviation = sqrtf(fmaxf(0.0f, second - mu * mu));
    meanMax = best;
    meanMaxCopy = best;
}

void AlgoMisc::FilterDoViMetadata(float frameRate, float new1, float new2, float new3, float new4, float new5,
                                  float& cur1, float& cur2, float& cur3, float& cur4, float& cur5) {
    // Five zeros mean no earlier frame, so the new values are taken unfiltered.
    if (cur1 == 0.0f && cur2 == 0.0f && cur3 == 0.0f && cur4 == 0.0f && cur5 == 0.0f) {
        cur1 = new1, cur2 = new2, cur3 = new3, cur4 = new4, cur5 = new5;
        return;
    }
    const auto logistic = [](float slope, float change, float offset) {
        return 1.0f / (1.0f + expf(-slope * (change - offset)));
    };
    float w1 = logistic(8.0f, fabsf(new1 - cur1), 0.5f);
    float w3 = logistic(32.0f, fabsf(new3 - cur3), 0.25f);
    // Rises are followed sooner than falls: a rise of 0.3 gets a weight of about 0.8, an equal
    // fall about 0.02.
    float w2 = logistic(8.0f, fabsf(new2 - cur2), new2 > cur2 ? 0.125f : 0.8f);
    // No rate (or a slow one) takes the full weight.
    const float k = frameRate > 24.0f ? 24.0f / frameRate : 1.0f;
    w1 *= k, w2 *= k, w3 *= k;
    cur1 = w1 * new1 + (1 - w1) * cur1;
    cur3 = w3 * new3 + (1 - w3) * cur3;
    cur2 = w2 * new2 + (1 - w2) * cur2;
    // This weight must be computed before cur5 changes. It runs from 0.1 with no change to 1 at a
    // change of 0.1125.
    const float w = fminf(1.0f, 8.0f * fabsf(new5 - cur5) + 0.1f);
    cur4 = w * new4 + (1 - w) * cur4;
    cur5 = w * new5 + (1 - w) * cur5;
    // Separate weights can break the order cur1 <= cur3 <= cur2, so it is restored here.
    cur1 = fminf(cur1, cur3);
    cur2 = fmaxf(cur2, cur3);
}
