/*
 * Turns a ring of eight flicker and brightness samples into a daylight, a second and a change
 * score, and derives a histogram filter weight from them. For each sample
 * SetFlickerDetectionResult fills the current slot, the caller adds the brightness, and
 * updatePhotometerDetectionOutput scores the ring and moves to the next slot, so that order
 * matters. The scores are products or maxima of piecewise-linear table lookups, smoothed over
 * calls in the caller's sPhotometerAWBMetadata. The assist object itself holds just the mode and
 * the tuning pointers, which Select sets. calcTemproalFilterForChromaHist reads the second score
 * afterwards.
 */
#include "camera/algorithms/awb/awb_photometer_assist.h"

#include <math.h>

namespace awbphoto {
namespace {

// Tables common to several tuning sets, so an edit here changes each set that names them. The x
// values must rise, as the lookup searches for the segment from the left.
constexpr sPhotometerTuningTable kT7 = {4, {0.01f, 0.1f, 0.15f, 0.2f}, {1, 0.5f, 0.1f, 0}};
constexpr sPhotometerTuningTable kT8 = {4, {10, 16, 25, 32}, {1, 0.6f, 0.2f, 0.1f}};
constexpr sPhotometerTuningTable kT9 = {4, {1, 2, 3, 4}, {0, 0.2f, 0.8f, 1}};
constexpr sPhotometerTuningTable kT10 = {4, {1, 5, 10, 15}, {0, 0.1f, 0.5f, 1}};
constexpr sPhotometerTuningTable kT5 = {4, {0.05f, 0.2f, 0.3f, 0.4f}, {1, 0.7f, 0.5f, 0.5f}};

// Wraps a slot number that may have gone below zero. In C++ -1 % 8 is -1, so 8 is added before the
// second modulo: -1 becomes slot 7.
uint32_t Slot(int32_t i) { return static_cast<uint32_t>(((i % 8) + 8) % 8); }
// The larger value over the smaller, so a doubling and a halving both give 2. Two zeros would give
// NaN, which is why callers raise both values to a positive floor first.
float Ratio(float a, float b) { return a > b ? a / b : b / a; }

struct sStats {
    float mean, spread;
};
// Mean and population standard deviation of the n newest samples, walking back from `index` around
// the ring. Samples 1 and 3 give a mean of 2 and a variance of 10 / 2 - 4 = 1, so a spread of 1.
sStats Over(const float* v, uint32_t index, uint32_t n) {
    double s = 0, q = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = v[Slot(static_cast<int32_t>(index) - static_cast<int32_t>(i))];
        s += x;
        q += x * x;
    }
    const double m = n ? s / n : 0, var = n ? q / n - m * m : 0;
    // Rounding can leave a tiny negative variance for nearly equal samples; it is taken as 0 so
    // that sqrt doesn't return NaN.
    return {static_cast<float>(m), static_cast<float>(var > 0 ? sqrt(var) : 0)};
}

}  // namespace

// The values follow the field order of sPhotometerTuning, and the table order is the index used as
// T[k]. The three weights add up to 1, so a weighted value stays on the scale of its samples. With
// a step limit of 0.05 the daylight needs about 20 updates to go from 0 to 1.
const sPhotometerTuning kTuningK9x = {3,
                                      {0.5f, 0.25f, 0.25f},
                                      0.05f,
                                      0.05f,
                                      0.5f,
                                      1.0f,
                                      0.01f,
                                      0.95f,
                                      {{4, {0.2f, 0.25f, 0.3f, 0.5f}, {0, 0.5f, 1, 1}},
                                       {4, {16384, 26214, 39321, 65536}, {1, 0.7f, 0.1f, 0}},
                                       {4, {5, 15, 30, 80}, {0, 0.05f, 0.8f, 1}},
                                       {4, {30, 35, 60, 80}, {0, 0.1f, 0.8f, 1}},
                                       {4, {30, 60, 65, 70}, {1, 0.5f, 0.1f, 0}},
                                       kT5,
                                       {4, {16384, 19660, 26214, 52429}, {0, 0.1f, 0.5f, 0.9f}},
                                       kT7,
                                       kT8,
                                       kT9,
                                       kT10}};
// Differs from kTuningK9x in tables 0 to 4 and 6 only; the scalars and the other tables are equal.
const sPhotometerTuning kTuningOrangeMask = {3,
                                             {0.5f, 0.25f, 0.25f},
                                             0.05f,
                                             0.05f,
                                             0.5f,
                                             1.0f,
                                             0.01f,
                                             0.95f,
                                             {{4, {0.3f, 0.4f, 0.7f, 0.8f}, {0, 1, 1, 1}},
                                              {4, {26214, 32767, 39322, 65536}, {1, 0.5f, 0.1f, 0}},
                                              {4, {5, 20, 25, 80}, {0, 0.1f, 0.8f, 1}},
                                              {4, {30, 35, 50, 80}, {0, 0.1f, 0.8f, 1}},
                                              {4, {30, 40, 60, 65}, {1, 0.5f, 0.1f, 0}},
                                              kT5,
                                              {4, {26214, 39322, 45875, 52429}, {0, 0.1f, 0.5f, 0.9f}},
                                              kT7,
                                              kT8,
                                              kT9,
                                              kT10}};
// The default set's own tables are never read: its mode produces nothing.
const sPhotometerTuning kTuningDefault = {
    3, {0.5f, 0.25f, 0.25f}, 0.05f, 0.05f, 0.5f, 1.0f, 0.01f, 0.95f, {{}, {}, {}, {}, {}, {}, {}, kT7, kT8, kT9, kT10}};
// U[0] and U[1] weigh the centroid distance when the filtered histogram lies right or left of the
// current one, U[2] the second score and U[3] the lux change. They are factors that get
// multiplied, so values above 1 are allowed; the product is capped later.
const sChromaHistTuning kChromaHistTuningDefault = {{{4, {1, 2, 3, 4}, {1.05f, 1.0f, 0.95f, 0.9f}},
                                                     {4, {2, 4, 6, 8}, {1.05f, 1.0f, 0.95f, 0.9f}},
                                                     {4, {0.25f, 0.6f, 0.8f, 1.0f}, {0.8f, 0.9f, 1.0f, 1.1f}},
                                                     {4, {0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 1.0f, 0.75f, 0.5f}}}};

float calculateWeightFromTuningTable(const sPhotometerTuningTable* t, float in) {
    // Holding the count to 2 to 4 keeps the indices inside the arrays and leaves at least one
    // segment. An empty table is read as two zero points and gives 0.
    const uint32_t n = t->count < 2 ? 2 : t->count > 4 ? 4 : t->count;
    if (!(in == in)) in = t->x[0];  // the host's NaN: the table's start
    uint32_t k = 1;
    while (k < n - 1 && !(in < t->x[k])) ++k;
    if (!(in >= t->x[0])) in = t->x[0];
    if (in > t->x[n - 1]) in = t->x[n - 1];
    const float dx = t->x[k] - t->x[k - 1];
    // Two points with the same x have no slope; the right one's y is returned instead of dividing
    // by zero. Otherwise the result is linear: kT5 at 0.25 lies halfway between 0.2 and 0.3 and
    // gives 0.6.
    if (!(dx != 0)) return t->y[k];
    const float f = (in - t->x[k - 1]) / dx;
    return f * t->y[k] + (1 - f) * t->y[k - 1];
}

CAWBAFEPhotometerAssistOstrel::CAWBAFEPhotometerAssistOstrel(uint32_t id) { Select(id); }

// Mode and tuning are always set as a pair, starting from the default, so an identifier outside
// the listed ranges ends with mode 0 even if another was selected before.
void CAWBAFEPhotometerAssistOstrel::Select(uint32_t id) {
    mode = 0;
    tuning = &kTuningDefault;
    if (id == 26 || id == 27 || (id >= 84 && id <= 87)) {
        mode = 3;
        tuning = &kTuningK9x;
    } else if (id >= 224 && id <= 227) {
        mode = 4;
        tuning = &kTuningOrangeMask;
    }
}

// Writes the slot at `index` without advancing it, so a second call before the next update
// replaces the first. The inputs are fixed point: an `a` of 32768 becomes a ratio of 0.5 and a `c`
// of 256 a level of 1.
void CAWBAFEPhotometerAssistOstrel::SetFlickerDetectionResult(sPhotometerAWBMetadata* m, uint32_t status, int32_t a,
                                                              uint32_t b, uint32_t c, uint32_t d) {
    if (!m) return;
    const uint32_t i = m->index % sPhotometerAWBMetadata::kSlots;
    m->index = static_cast<uint8_t>(i);
    m->statusScore[i] = status == 3 ? 1.0f : status == 1 ? -0.5f : 0.0f;
    m->amplitude[i] = static_cast<float>(b < 65536 ? b : 65536);
    m->level[i] = static_cast<float>(c) / 256;
    m->ratio[i] = static_cast<float>(a) / 65536;
    m->value[i] = static_cast<float>(d);
    m->newSample = 1;
}

float CAWBAFEPhotometerAssistOstrel::updatePhotometerDetectionOutput(sPhotometerAWBMetadata* m) const {
    if (!m) return 0;
    // Mode 0 clears the scores but doesn't count the sample or advance the index, so measurements
    // keep landing in the same slot.
    if (mode == 0) {
        m->daylight = m->secondScore = m->changeScore = 0;
        return 0;
    }
    const sPhotometerTuning& t = *tuning;
    const auto T = [&t](uint32_t k, float v) { return calculateWeightFromTuningTable(&t.T[k], v); };
    m->index = static_cast<uint8_t>(m->index % sPhotometerAWBMetadata::kSlots);
    // Counts the samples held, up to the ring's size, and so picks between the start-up branches
    // and the weighted average below.
    m->count = static_cast<uint8_t>(m->count + 1 < 8 ? m->count + 1 : 8);
    const uint32_t n = m->count, at = m->index;
    float bright[8];
    for (uint32_t i = 0; i < 8; ++i) bright[i] = m->sqrtLux[i];
    float wRatio, wAmp, wBright, wValue;
    // The start-up branches address slots 0 and 1 directly, which relies on the ring having
    // started at index 0.
    if (n == 1) {
        wRatio = m->ratio[0], wAmp = m->amplitude[0], wBright = bright[0], wValue = m->value[0];
    } else if (n == 2) {
        // On the second sample the first one's amplitude, brightness and value are overwritten by
        // the second's, so their spreads come out as 0; just the ratio is averaged over both.
        m->amplitude[0] = m->amplitude[1];
        m->sqrtLux[0] = m->sqrtLux[1];
        m->value[0] = m->value[1];
        bright[0] = bright[1];
        wAmp = m->amplitude[0], wBright = bright[0], wValue = 0;
        wRatio = (m->ratio[0] + m->ratio[1]) / 2;
    } else {
        wRatio = wAmp = wBright = wValue = 0;
        // Newest sample first, with at most the three weights that exist. Ratios 0.4, 0.2 and 0.2
        // from newest to oldest give 0.2 + 0.05 + 0.05 = 0.3.
        const uint32_t K = t.weighted < 3 ? t.weighted : 3;
        for (uint32_t i = 0; i < K; ++i) {
            const uint32_t s = Slot(static_cast<int32_t>(at) - static_cast<int32_t>(i));
            wRatio += t.weights[i] * m->ratio[s];
            wAmp += t.weights[i] * m->amplitude[s];
            wBright += t.weights[i] * bright[s];
            wValue += t.weights[i] * m->value[s];
        }
    }
    const sStats r = Over(m->ratio, at, n), a = Over(m->amplitude, at, n), b = Over(bright, at, n),
                 v = Over(m->value, at, n);
    float D = T(0, wRatio);
    // The very first sample is judged by its ratio alone. From then on the factors are multiplied,
    // so a single table returning 0 brings the daylight target to 0.
    if (n != 1 || m->initialised) D = T(1, wAmp) * T(2, wBright) * D * T(3, wValue);
    const float S = n >= 3 ? T(6, wAmp) * T(8, b.spread) * T(5, wRatio) * T(7, r.spread) * T(4, wValue) : 0;
    float C = 0;
    if (n >= 3) {
        const uint32_t prev = Slot(static_cast<int32_t>(at) - 1);
        // The floors avoid a division by zero and keep noise near zero from counting as change:
        // brightness 0 and then 1 are both taken as 1, a ratio of 1.
        const float b1 = fmaxf(t.brightnessFloor, bright[at]), b0 = fmaxf(t.brightnessFloor, bright[prev]);
        const float r1 = fmaxf(t.ratioFloor, m->ratio[at]), r0 = fmaxf(t.ratioFloor, m->ratio[prev]);
        // The stronger of the two changes wins. Brightness going from 10 to 30 has a ratio of 3
        // and scores 0.8 through T[9], whatever smaller score the flicker ratio gives.
        C = fmaxf(T(9, Ratio(b1, b0)), T(10, Ratio(r1, r0)));
    }
    if (m->initialised) {
        // Limits the move per update in both directions: with a target of 1 and a daylight of 0.2
        // the result is 0.25, so one odd sample can't flip the decision.
        const float step = fminf(fmaxf(D - m->daylight, -t.maxDaylightStep), t.maxDaylightStep);
        m->daylight += step;
        m->secondScore = (S + m->secondScore) / 2;
        m->changeScore = C;
    } else {
        m->daylight = D;
        m->secondScore = S;
        m->changeScore = C;
        m->initialised = 1;
    }
    // The zeroed score is stored, so the next average starts from 0. Without this the halving
    // above would leave a small remainder for many updates.
    if (m->secondScore < t.secondThreshold) m->secondScore = 0;
    if (m->changeScore < t.changeThreshold) m->changeScore = 0;
    const float f[15] = {wRatio, r.mean,  r.spread, wAmp,     a.mean, a.spread, 0,       0,
                         0,      wBright, b.mean,   b.spread, wValue, v.mean,   v.spread};
    for (uint32_t i = 0; i < 15; ++i) m->features[i] = f[i];
    m->newSample = 0;
    // Advancing comes last, since everything above treats `index` as the newest sample. Once the
    // ring is full the new index is the oldest slot, the next to be overwritten.
    m->index = static_cast<uint8_t>((at + 1) % sPhotometerAWBMetadata::kSlots);
    return m->daylight;
}

void CAWBAFEPhotometerAssistOstrel::calcTemproalFilterForChromaHist(const sPhotometerAWBMetadata* m,
                                                                    const uint32_t* filtered, const uint32_t* current,
                                                                    const uint8_t* weights, uint32_t cols,
                                                                    uint32_t rows, uint16_t prevLux, float x, float,
                                                                    uint16_t luxLevel, float* filterWeight) const {
    // A missing input leaves `filterWeight` as the caller set it, so it should hold a usable value
    // before the call.
    if (!m || !filtered || !current || !weights || !filterWeight) return;
    // The mode isn't tested here, so this also runs with the default set; T[9] and the scalars
    // read below must therefore stay filled in there.
    const sPhotometerTuning& t = *tuning;
    const auto U = [this](uint32_t k, float v) { return calculateWeightFromTuningTable(&chroma->U[k], v); };
    const float a = U(2, m->secondScore);
    const float l1 = fmaxf(t.brightnessFloor, luxLevel), l0 = fmaxf(t.brightnessFloor, prevLux);
    // The lux ratio first becomes a change score, then a factor: unchanged lux gives 0 and a
    // factor of 1, a fourfold change gives 1 and a factor of 0.5, so the old histogram counts for
    // less.
    const float b = U(3, calculateWeightFromTuningTable(&t.T[9], Ratio(l1, l0)));
    double sc = 0, mc = 0, sf = 0, mf = 0;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint32_t at = r * cols + c;
            // The weights act as a mask here: a bin counts in full or not at all.
            if (!weights[at]) continue;
            sc += current[at];
            // 2 * c + 1 is twice the bin's centre, halved again after the loop: counts lying
            // wholly in column 3 have their centroid at 3.5.
            mc += static_cast<double>(current[at]) * (2 * c + 1);
            sf += filtered[at];
            mf += static_cast<double>(filtered[at]) * (2 * c + 1);
        }
    const float xc = sc > 0 ? static_cast<float>(mc / 2 / sc) : 0;
    // With no counts in the filtered histogram the caller's `x` takes the place of its centroid.
    const float xf = sf > 0 ? static_cast<float>(mf / 2 / sf) : x;
    // The tables treat the sides differently: the factor falls to 0.9 at 4 bins when the filtered
    // centroid is to the right, but not until 8 bins when it is to the left. In a steady scene
    // with a score of 1 the product is 1.1 x 1 x 1.05 = 1.155, which the cap brings to 0.95, so
    // the current frame still has a share.
    const float k = xf > xc ? U(0, xf - xc) : U(1, sc > 0 ? xc - xf : 0);
    *filterWeight = fminf(t.maxFilterWeight, a * b * k);
}

}  // namespace awbphoto
