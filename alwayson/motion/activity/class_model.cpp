/*
 * Decides a class from one feature vector by a recursive Bayes step. MtqClassPosterior::decide
 * fades the carried alpha toward the prior after a long gap, multiplies it by the Gaussian
 * likelihoods, normalises it into probabilities and applies the acceptance rule. predict then
 * prepares alpha for the next call, so alpha is a prior between calls and an unnormalised
 * posterior inside one. The model must be started before reset or decide, since both read its
 * parameters.
 */
#include "alwayson/motion/activity/class_model.h"

#include <math.h>
#include <string.h>

namespace {

constexpr uint64_t kDecayAfterUs = 12800000;
constexpr float kConfident = 0.9999999f, kPriorTrace = 1e-7f;
constexpr float kAmbiguousSum = 0.75f;
// The smallest normaliser a decision takes: the single-precision value of
// bit pattern 0x116c2 (about 1e-40).
float underflow_floor() {
    uint32_t bits = 0x116c2;
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

// Keeps the pointer, so the table must outlive the model. A lastUpdate of 0 marks that no decision
// has been made and turns the gap decay off for the first one.
void MtqGaussianClassModel::start(const MtqClassModelParameters* p) {
    parameters = p;
    memcpy(alpha, p->prior, sizeof alpha);
    lastUpdate = 0;
}

void MtqGaussianClassModel::likelihoods(const float f[kMtqFeatures], float out[kMtqClasses]) const {
    const MtqClassModelParameters& p = *parameters;
    float y[kMtqProjected];
    for (size_t r = 0; r < kMtqProjected; ++r) {
        float s = 0;
        for (size_t i = 0; i < kMtqFeatures; ++i) s += p.projection[r * kMtqFeatures + i] * f[i];
        y[r] = s;
    }
    for (size_t c = 0; c < kMtqClasses; ++c) {
        float d[kMtqProjected];
        // The factor 0.25 here and the -8 below combine to the Gaussian's -1/2: a difference of 4
        // at precision 1 gives d = 1 and exp(-8), the same as exp(-16 / 2).
        for (size_t i = 0; i < kMtqProjected; ++i) d[i] = (y[i] - p.means[c * kMtqProjected + i]) * 0.25f;
        const float* precision = p.precisions + c * kMtqProjected * kMtqProjected;
        float q = 0;
        for (size_t i = 0; i < kMtqProjected; ++i)
            for (size_t j = 0; j < kMtqProjected; ++j) q += d[i] * precision[i * kMtqProjected + j] * d[j];
        out[c] = p.weights[c] * expf(-8 * q);
    }
}

void MtqGaussianClassModel::predict(int mode, uint64_t now) {
    const MtqClassModelParameters& p = *parameters;
    if (mode == 0) {
        memcpy(alpha, p.prior, sizeof alpha);
    } else if (p.transition) {
        // Row j is the class left and column i the class entered.
        for (size_t i = 0; i < kMtqClasses; ++i) {
            float s = 0;
            for (size_t j = 0; j < kMtqClasses; ++j) s += p.transition[j * kMtqClasses + i] * probabilities[j];
            alpha[i] = s;
        }
    } else {
        // Once one class is nearly certain the others may have rounded to 0, and a product can
        // never raise them again. The trace of the prior prevents that: a class at 0 with prior
        // 0.2 restarts from 2e-8.
        float largest = 0;
        for (float v : probabilities) largest = fmaxf(largest, v);
        for (size_t c = 0; c < kMtqClasses; ++c)
            alpha[c] =
                largest > kConfident ? kConfident * probabilities[c] + kPriorTrace * p.prior[c] : probabilities[c];
    }
    lastUpdate = now;
}

int MtqGaussianClassModel::indexOfType(uint32_t code) const {
    for (size_t c = 0; c < kMtqClasses; ++c)
        if (parameters->codes[c] == code) return int(c);
    return -1;
}

MtqClassPosterior::MtqClassPosterior(MtqGaussianClassModel* model) : model_(model) {}

void MtqClassPosterior::reset() {
    memcpy(model_->alpha, model_->parameters->prior, sizeof model_->alpha);
    updates = 0;
    resetFlag = 1;
}

uint32_t MtqClassPosterior::decide(const float features[kMtqFeatures], uint64_t now) {
    MtqGaussianClassModel& m = *model_;
    const MtqClassModelParameters& p = *m.parameters;
    resetFlag = 0;
    updates = 0;
    decisionTime = now;
    m.normaliser = 0;
    // The now > lastUpdate test keeps the unsigned difference from wrapping when time steps back.
    if (m.lastUpdate != 0 && now > m.lastUpdate && now - m.lastUpdate > kDecayAfterUs) {
        // Past the first 12.8 s the old belief fades by a factor e every 128 s: a gap of 140.8 s
        // gives w = exp(-1), about 0.37.
        float w = expf(-float((now - m.lastUpdate - kDecayAfterUs) / 128) * 1e-6f);
        for (size_t c = 0; c < kMtqClasses; ++c) m.alpha[c] = w * m.alpha[c] + (1 - w) * p.prior[c];
    }
    float l[kMtqClasses];
    m.likelihoods(features, l);
    float total = 0;
    for (size_t c = 0; c < kMtqClasses; ++c) {
        m.alpha[c] *= l[c];
        total += m.alpha[c];
    }
    // A NaN total is no evidence either.
    m.underflow = !(total >= underflow_floor());
    if (m.underflow) total = underflow_floor();
    m.normaliser = total;
    for (size_t c = 0; c < kMtqClasses; ++c) {
        float v = m.alpha[c] / total;
        if (v != -1.0f) m.probabilities[c] = v;
    }
    uint32_t code = 0;
    if (m.underflow) {
        resetFlag = 1;
    } else {
        normaliser = total;
        ++updates;
        code = choose();
    }
    // An undecided result (code 0) also drops the gathered evidence: the next call starts from the
    // prior again.
    m.predict(code ? 1 : 0, now);
    // After an underflow the last good probabilities stay published unless hold is set.
    if (!(resetFlag && !hold)) memcpy(published, m.probabilities, sizeof published);
    return code;
}

uint32_t MtqClassPosterior::choose() const {
    const MtqGaussianClassModel& m = *model_;
    const uint32_t* codes = m.parameters->codes;
    size_t first = 0, second = 1;
    for (size_t c = 1; c < kMtqClasses; ++c)
        if (m.probabilities[c] > m.probabilities[first]) first = c;
    // The runner-up must start at an index other than the winner's, or nothing could beat it.
    second = first == 0 ? 1 : 0;
    for (size_t c = 0; c < kMtqClasses; ++c)
        if (c != first && m.probabilities[c] > m.probabilities[second]) second = c;
    float p1 = m.probabilities[first], p2 = m.probabilities[second];
    if (p1 > thresholds[first]) return codes[first];
    // Example at thresholds of 0.5: two vehicular classes at 0.45 and 0.35 both miss, but their
    // sum 0.80 exceeds 0.75, so the first is taken. A pedestrian class followed by a vehicular one
    // passes the same way; the reverse order does not.
    bool vehicular = (codes[first] & kMtqVehicularBits) && (codes[second] & kMtqVehicularBits);
    bool pedestrianThenVehicular = (codes[first] & kMtqPedestrianBits) && (codes[second] & kMtqVehicularBits);
    if ((vehicular || pedestrianThenVehicular) && p1 + p2 > kAmbiguousSum) return codes[first];
    return 0;
}
