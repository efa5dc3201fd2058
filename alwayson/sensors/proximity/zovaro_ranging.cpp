/*
 * Turns raw scan counts into rates, a distance and a detected state, and separately picks segment
 * masks from a signal level. Calibration comes from defaults or a parsed factory record, and
 * setUp() derives thresholds and a pile-up model from it. A full process() pass updates the
 * baseline first, then the excess over it, the filtered distance and detection, and last the
 * limits, history and budget, so detection works with limits left by an earlier scan. A budget
 * that runs out in modes 3 to 5 leads to a baseline calibration.
 */
#include "alwayson/sensors/proximity/zovaro_ranging.h"

#include <math.h>
#include <string.h>

namespace {

constexpr float kHalfLight = 299704.66f * 0.5f;
constexpr float kFar = 300;
constexpr float kBig = 1e9f;
// The budget's near test is a fixed 15 mm (the calibration's near distance
// is the hold's weak floor, not this).
constexpr float kNearDistance = 15;
constexpr float kX0 = 0;  // the gain inputs' zero point

template <typename T>
T clampv(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool finite_all(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!isfinite(v[i])) return false;
    return true;
}

constexpr float kBreakpoints[39] = {0,  1,  2,   3,   4,   5,   6,   7,   8,   9,   10,  15,  20,
                                    25, 30, 35,  40,  45,  50,  55,  60,  65,  70,  75,  80,  85,
                                    90, 95, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200};
constexpr float kExpected[2][39] = {
    {126.281f, 126.281f, 126.281f, 126.281f, 126.281f, 126.281f, 126.281f, 126.281f, 126.281f, 126.281f,
     114.033f, 57.102f,  33.737f,  22.412f,  15.971f,  11.396f,  9.197f,   7.145f,   5.987f,   4.921f,
     4.046f,   3.440f,   3.013f,   2.534f,   2.221f,   1.998f,   1.753f,   1.572f,   1.356f,   1.107f,
     0.845f,   0.745f,   0.588f,   0.473f,   0.393f,   0.310f,   0.257f,   0.253f,   0.168f},
    {132.539f, 132.539f, 132.539f, 132.539f, 132.539f, 132.539f, 132.539f, 132.539f, 132.539f, 132.539f,
     132.539f, 65.164f,  35.725f,  25.511f,  17.742f,  12.997f,  9.894f,   8.201f,   6.451f,   5.460f,
     4.561f,   3.834f,   3.392f,   2.956f,   2.549f,   2.204f,   2.005f,   1.771f,   1.602f,   1.251f,
     1.064f,   0.883f,   0.734f,   0.615f,   0.494f,   0.418f,   0.368f,   0.301f,   0.264f}};

float le_float(const uint8_t* p) {
    float v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

// The negated > 0 tests also refuse NaN. Results are gathered in v and copied out only when all
// are finite, so a false return leaves *out as it was.
bool zovaro_scan_values(const ZovaroScanInputs& in, ZovaroScanValues* out) {
    if (!(in.thermal > 0) || !(in.timeUnit > 0) || in.a == 0 || in.r[6] == 0) return false;
    ZovaroScanValues v = {};
    float a = in.a, r6 = float(in.r[6]), t = in.timeUnit, h = in.thermal;
    float twoB = ldexpf(1.0f, in.b);
    v.rangeRaw = t * (float(in.r[0]) - float(in.r[1])) / (a * r6) * kHalfLight;
    // The cast reads r[2] as a signed count, so this rate may be negative; r[3] is treated the
    // same way below.
    v.rate1 = float(int32_t(in.r[2])) / (t * 6 * a * r6);
    v.rate1n = v.rate1 / h;
    v.rate2 = float(in.r[4]) / (t * 4 * twoB * r6);
    v.rate2n = v.rate2 / h;
    v.rate3 = float(int32_t(in.r[3])) / (t * 6 * a * r6);
    v.windowTime = t * 6 * (a + twoB) * r6;
    float offset = roundf(float(in.r[1]) / (a * r6));
    v.offsetCount = uint8_t(clampv(offset, 0.0f, 255.0f));
    v.s1 = v.rate1n * 1000;
    v.s2 = v.rate2n * 1000;
    v.r1 = v.rate1 * 1000;
    v.r2 = v.rate2 * 1000;
    v.sum = v.r1 + v.r2;
    v.r3 = v.rate3 * 1000;
    const float all[] = {v.rangeRaw, v.rate1, v.rate1n, v.rate2, v.rate2n, v.rate3, v.windowTime,
                         offset,     v.s1,    v.s2,     v.r1,    v.r2,     v.sum,   v.r3};
    if (!finite_all(all, sizeof all / sizeof all[0]) || !(v.windowTime > 0)) return false;
    *out = v;
    return true;
}

// g = 130 / (cal1 - x0) = 1 and E0 = 0.898 cal0 - 22.25 = 157.35 by default.
void zovaro_default_calibration(ZovaroWorkingCalibration* cal) {
    memset(cal, 0, sizeof *cal);
    cal->fixedLevel = 18;
    cal->referenceRate = 1;
    cal->cal0 = 200;
    cal->cal1 = 130;
    cal->nearDistance = 15;
}

// The factory record's layout after its header: u16 marker 0x7A7F, u16
// version, u8 level reference, u8 fixed level, u16 spare, four f32 offsets
// (8), three f32 crosstalk terms (24), the reference rate (36), the gain
// inputs (40, 44), the near distance (48), three pile-up points (52, 64),
// the pulse width (76); the last byte makes the byte sum zero.
uint32_t zovaro_parse_factory(const uint8_t* data, uint64_t length, ZovaroWorkingCalibration* out,
                              uint16_t* statusBits) {
    *statusBits = 0;
    // A wrong length returns before any byte is read and sets no status bit. The later failures
    // set 4, with 32 added for a bad byte sum.
    if (data == nullptr || length != kZovaroFactoryBytes) return 0xE00002C2;
    uint16_t marker = uint16_t(data[0] | data[1] << 8), version = uint16_t(data[2] | data[3] << 8);
    if (marker != 0x7A7F || version < 512 || version > 1280) {
        *statusBits = 4;
        return 0xE00002BC;
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kZovaroFactoryBytes; ++i) sum = uint8_t(sum + data[i]);
    if (sum != 0) {
        *statusBits = 4 | 32;
        return 0xE00002BC;
    }
    ZovaroWorkingCalibration cal;
    zovaro_default_calibration(&cal);
    // Versions 512 to 767 give format 1, 768 to 1279 format 2, and 1280 format 3. Format 1 ignores
    // data[5] and keeps the default fixed level of 18.
    cal.format = version < 768 ? 1 : version < 1280 ? 2 : 3;
    cal.levelReference = data[4];
    if (cal.format >= 2) cal.fixedLevel = data[5];
    for (unsigned k = 0; k < 4; ++k) cal.offset[k] = le_float(data + 8 + 4 * k);
    for (unsigned k = 0; k < 3; ++k) cal.crosstalk[k] = le_float(data + 24 + 4 * k);
    cal.referenceRate = le_float(data + 36);
    cal.cal0 = le_float(data + 40);
    cal.cal1 = le_float(data + 44);
    cal.nearDistance = le_float(data + 48);
    for (unsigned k = 0; k < 3; ++k) {
        cal.pileRates[k] = le_float(data + 52 + 4 * k);
        cal.pileFractions[k] = le_float(data + 64 + 4 * k);
    }
    cal.pulseWidthNs = le_float(data + 76);
    // The pile-up points are not tested here: pileup_points() drops unusable ones, so a bad point
    // costs the fit one sample and not the whole record.
    const float check[] = {cal.offset[0],    cal.offset[1],    cal.offset[2],    cal.offset[3],
                           cal.crosstalk[0], cal.crosstalk[1], cal.crosstalk[2], cal.referenceRate,
                           cal.cal0,         cal.cal1,         cal.nearDistance, cal.pulseWidthNs};
    if (!finite_all(check, sizeof check / sizeof check[0])) {
        *statusBits = 4;
        return 0xE00002BC;
    }
    *out = cal;
    return 0;
}

void zovaro_default_pileup(ZovaroPileUp* model) {
    static constexpr float kRates[10] = {0,       965.6f,  1931.2f, 2896.7f, 3862.3f,
                                         4827.9f, 5793.5f, 6759.1f, 7724.7f, 8690.2f};
    static constexpr float kFractions[10] = {0,       0.0394f, 0.0806f, 0.1239f, 0.1698f,
                                             0.2191f, 0.2729f, 0.3334f, 0.4051f, 0.5034f};
    memcpy(model->rate, kRates, sizeof kRates);
    memcpy(model->fraction, kFractions, sizeof kFractions);
}

namespace {

constexpr float kMaxFraction = 0.9f;

// The usable calibration points; false when there is none.
unsigned pileup_points(const ZovaroWorkingCalibration& cal, float x[3], float f[3]) {
    unsigned n = 0;
    for (unsigned i = 0; i < 3; ++i)
        if (cal.pileRates[i] > 0 && isfinite(cal.pileRates[i]) && isfinite(cal.pileFractions[i])) {
            x[n] = cal.pileRates[i];
            f[n] = cal.pileFractions[i];
            ++n;
        }
    return n;
}

// Rates must rise strictly, since the lookup divides by the gap between neighbours. Fractions need
// only be finite.
bool increasing(const ZovaroPileUp& m) {
    for (unsigned k = 0; k < 10; ++k) {
        if (!isfinite(m.rate[k]) || !isfinite(m.fraction[k])) return false;
        if (k > 0 && !(m.rate[k] > m.rate[k - 1])) return false;
    }
    return true;
}

// Tries 100 widths evenly from 5 to 50 ns and keeps the one with the least squared error. The
// model loses xw / (1 + xw) of the counts: 10 million per second at 10 ns gives 0.1 / 1.1, about
// 0.091.
bool fit_width(const float* x, const float* f, unsigned n, ZovaroPileUp* m, ZovaroPileUpParameters* out) {
    double best = -1, bestWidth = 5;
    for (unsigned step = 0; step < 100; ++step) {
        double w = (5 + 45.0 * step / 99) * 1e-9, error = 0;
        for (unsigned i = 0; i < n; ++i) {
            double p = x[i] * w / (1 + x[i] * w) - f[i];
            error += p * p;
        }
        if (best < 0 || error < best) best = error, bestWidth = w * 1e9;
    }
    for (unsigned k = 0; k < 10; ++k) {
        double rate = k * 42000000.0 / 9, xw = rate * bestWidth * 1e-9;
        m->rate[k] = float(rate);
        m->fraction[k] = clampv(float(xw / (1 + xw)), 0.0f, kMaxFraction);
    }
    *out = {kZovaroPileUpWidth, float(bestWidth), 0};
    return true;
}

// Fits the kept share 1 - f as a + b * rate. a is tried from 0.9 to 1 in steps of 0.005; for each
// a the least-squares b is simply xy / xx, so b needs no search.
bool fit_linear(const float* x, const float* f, unsigned n, ZovaroPileUp* m, ZovaroPileUpParameters* out) {
    double xx = 0;
    for (unsigned i = 0; i < n; ++i) xx += double(x[i]) * x[i];
    if (!(xx > 0)) return false;
    double best = -1, bestA = 1, bestB = 0;
    for (unsigned step = 0; step <= 20; ++step) {
        double a = 0.9 + 0.005 * step, xy = 0, error = 0;
        for (unsigned i = 0; i < n; ++i) xy += x[i] * (1 - f[i] - a);
        double b = xy / xx;
        for (unsigned i = 0; i < n; ++i) {
            double r = 1 - f[i] - a - b * x[i];
            error += r * r;
        }
        if (best < 0 || error < best) best = error, bestA = a, bestB = b;
    }
    // A kept share that does not fall with the rate has no pile-up to model.
    if (!(bestB < 0)) return false;
    // The table ends where the kept share falls to 0.1: a = 1 and b = -0.0001 give a top rate of
    // 0.9 / 0.0001 = 9000. This keeps the lookup's division by 1 - f away from zero.
    double top = (bestA - (1 - kMaxFraction)) / -bestB;
    for (unsigned k = 0; k < 10; ++k) {
        double rate = top * k / 9;
        m->rate[k] = float(rate);
        m->fraction[k] = clampv(float(1 - (bestA + bestB * rate)), 0.0f, kMaxFraction);
    }
    *out = {kZovaroPileUpLinear, float(bestA), float(bestB)};
    return true;
}

}  // namespace

bool zovaro_fit_pileup(const ZovaroWorkingCalibration& cal, ZovaroPileUp* model, ZovaroPileUpParameters* fitted) {
    float x[3], f[3];
    unsigned n = pileup_points(cal, x, f);
    ZovaroPileUp m;
    ZovaroPileUpParameters p = {};
    bool ok = false;
    if (n > 0 && cal.format == 1) ok = fit_width(x, f, n, &m, &p);
    else if (n > 0 && (cal.format == 2 || cal.format == 3)) ok = fit_linear(x, f, n, &m, &p);
    // m is filled only by a successful fit, so ok must be tested first. In every other case the
    // built-in table is used, and the caller has a model even on a false return.
    if (ok && increasing(m)) {
        *model = m;
        *fitted = p;
        return true;
    }
    zovaro_default_pileup(model);
    *fitted = {kZovaroPileUpDefault, 0, 0};
    return false;
}

// Rates outside the table take the fraction at the nearer end; inside, it is interpolated. With
// the default table x = 482.8 lies midway in the first span, so f is 0.0197 and y = 1000 becomes
// about 1020.
void zovaro_pileup_lookup(const ZovaroPileUp& m, float x, float y, float* corrected, float* rate, float* p) {
    float f;
    if (x <= m.rate[0]) f = m.fraction[0];
    else if (x >= m.rate[9]) f = m.fraction[9];
    else {
        unsigned i = 0;
        while (i < 8 && x > m.rate[i + 1]) ++i;
        float span = m.rate[i + 1] - m.rate[i];
        f = m.fraction[i] + (span > 0 ? (x - m.rate[i]) / span : 0) * (m.fraction[i + 1] - m.fraction[i]);
    }
    *p = f;
    *corrected = y / (1 - f);
    *rate = x / ((1 - f) * 42000);
}

// The newest input sits at history[0]. The output is the first input itself, then the mean of two,
// then the median of the latest three, so one outlier does not pass: 10, 300, 12 gives 12.
float ZovaroMedian::push(float value, float* rise) {
    memmove(history + 1, history, sizeof history - sizeof history[0]);
    history[0] = value;
    if (count < 8) ++count;
    float out;
    if (count == 1) out = value;
    else if (count == 2) out = (history[0] + history[1]) / 2;
    else {
        float a = history[0], b = history[1], c = history[2];
        out = fmaxf(fminf(a, b), fminf(fmaxf(a, b), c));
    }
    if (rise) *rise = count >= 3 ? history[0] - history[2] : 0;
    return out;
}

// Interpolates between breakpoints and stays flat beyond both ends. Row 1 at 17.5 mm lies halfway
// between 65.164 and 35.725, giving about 50.4. No table value is zero, which the division in
// process() relies on.
float zovaro_expected_signal(uint8_t row, float distance) {
    const float* values = kExpected[row ? 1 : 0];
    if (distance <= 0) return values[0];
    if (distance >= 200) return values[38];
    unsigned i = 0;
    while (i < 37 && distance > kBreakpoints[i + 1]) ++i;
    float t = (distance - kBreakpoints[i]) / (kBreakpoints[i + 1] - kBreakpoints[i]);
    return values[i] + t * (values[i + 1] - values[i]);
}

// Leaves one calibration scan due, so the first baseline is measured and not assumed. The zeroed
// ring makes recentNear() true until its slots fill with averages of 20 or more.
void ZovaroDetector::reset() {
    zovaro_default_calibration(&cal_);
    values_ = {};
    distanceFilter_.reset();
    signalFilter_.reset();
    scanTime_ = prevScanTime_ = holdTime_ = ringTime_ = 0;
    g_ = 1;
    s_ = 0;
    sigma_ = sigmaB_ = kBig;
    b_ = 0;
    dB_ = kFar;
    e_ = 0;
    presenceThreshold_ = 200;
    weakFloor_ = 0;
    d_ = D_ = kFar;
    tIn_ = 50;
    tOut_ = 100;
    plain_.reset();
    piled_.reset();
    finishedCase_ = kZovaroBaselineNone;
    finishedScans_ = 0;
    for (auto& r : ring_) r = 0;
    ringSum_ = 0;
    ringCount_ = 0;
    flags_ = requested_ = 0;
    calCount_ = 1;
    ringIndex_ = 0;
    marked_ = 0;
    holdEvent_ = 0;
    markedValid_ = false;
    minimum_ = kBig;
    budget_ = 0;
    detected_ = ratioFlag_ = strong_ = strongSignal_ = presence_ = hold_ = highSignal_ = budgetActive_ = nE_ = nD_ =
        false;
    weak_ = true;
    setUp(cal_);
}

// Replaces the calibration and what is derived from it, but leaves baseline, filters and detection
// as they are. The default inputs give g_ = 1, e0_ = 157.35 and t1_ = 147.35. A zero or non-finite
// span gives a gain of 1.
void ZovaroDetector::setUp(const ZovaroWorkingCalibration& cal) {
    cal_ = cal;
    zovaro_fit_pileup(cal_, &pile_, &pileFit_);
    float span = cal.cal1 - kX0;
    g_ = span != 0 && isfinite(span) ? 130 / span : 1;
    e0_ = clampv(0.898f * g_ * (cal.cal0 - kX0) - 22.25f, 90.0f, 260.0f);
    t1_ = e0_ - 10;
    t2_ = 250;
    freeze_ = 600;
    base0_ = 50;
    base1_ = 90;
    over0_ = 30;
    over1_ = 80;
    overLimit_ = 150;
    tableRow_ = 1;
    extra_ = g_ > 0 ? 29 / g_ : 29;
}

// The host's request comes between scans: the next scan's flags tell it.
void ZovaroDetector::restartCalibration() {
    startCalibration();
    flags_ |= 1u << 9;
    // process() overwrites flags_ with requested_, so the bits must be kept here as well to reach
    // the next scan's flags.
    requested_ = 1u << 9 | 1u << 21;
}

void ZovaroDetector::startCalibration() {
    // A calibration already running keeps its remaining count. The huge sigmaB_ makes any ordinary
    // excess count as weak until a scan has given the baseline a new sigma.
    if (calCount_ == 0) calCount_ = 1;
    sigmaB_ = kBig;
    hold_ = true;
    flags_ |= 1u << 21;
}

// A hold restarts the calibration from the scan at `now` (flag bit 0).
void ZovaroDetector::holdCalibration(uint64_t now) {
    startCalibration();
    holdTime_ = now;
    flags_ |= 1u;
}

// The filter is emptied too, or its old near inputs would still sway the next median. Baseline,
// calibration count and budget stay.
void ZovaroDetector::clearNear() {
    presence_ = hold_ = detected_ = false;
    D_ = d_ = kFar;
    distanceFilter_.reset();
}

// With weights of 1 / sigma squared, four inputs of sigma 4 add up to 0.25 and give a sigma of 2.
float ZovaroAccumulator::sigma() const { return weight > 0 ? sqrtf(1 / weight) : kBig; }

// The value is compared with the earlier inputs before it is added, and only upwards. With a mean
// of 100, a sigma of 2 and a value sigma of 4, anything above 124 restarts the average from this
// value and returns true.
bool ZovaroAccumulator::take(float value, float valueSigma, float w) {
    const bool jump = weight > 0 && value > mean() + 4 * (valueSigma + sigma());
    if (jump) reset();
    sum += w * value;
    weight += w;
    ++count;
    return jump;
}

// Either averages scans into a new baseline or, with no calibration under way, lets the old one
// follow the signal. detected_ and e_ still belong to an earlier scan here, because process()
// updates them afterwards.
void ZovaroDetector::baselineStep(float s, float sigma, float elapsed, uint8_t mode) {
    if (calCount_ > 0) {
        flags_ |= 1u << 7;
        // A strong scan's counts pile up: its signal is first corrected by
        // the pile-up model at the scan's rate, and a long window weighs a
        // quarter.
        float w = sigma > 0 ? 1 / (sigma * sigma) : 0;
        ZovaroAccumulator* acc = &plain_;
        float value = s;
        if (strong_) {
            float rate = 0, p = 0;
            zovaro_pileup_lookup(pile_, values_.sum, s, &value, &rate, &p);
            if (values_.windowTime > 8000) w /= 4;
            acc = &piled_;
        }
        if (acc->take(value, sigma, w)) flags_ |= acc == &piled_ ? 1u << 11 : 1u << 10;
        b_ = acc->weight > 0 ? acc->mean() : value;
        sigmaB_ = acc->sigma();
        dB_ = d_;
        --calCount_;
        // The count goes back to 1 until the averaged sigma is down to 1, so noisy scans prolong
        // the calibration: plain scans of sigma 4 need 16 of them, as 16 / 16 gives a weight of 1.
        if (calCount_ == 0 && sigmaB_ > 1) calCount_ = 1;
        if (calCount_ == 0) {
            finishedCase_ = acc == &piled_ ? kZovaroBaselinePileUp : kZovaroBaselinePlain;
            finishedScans_ = acc->count;
            t1_ = clampv(e0_ - 4 * sigmaB_, e0_ / 2, e0_ - 10);
            plain_.reset();
            piled_.reset();
        }
        return;
    }
    // A detected object freezes the baseline in the near modes and while
    // its excess is high; a calibration under way runs on regardless.
    if (detected_ && ((mode >= 3 && mode <= 5) || e_ > freeze_)) return;
    // With ratioFlag_ set, the signal must be more than 4 sigma away from the baseline to move it
    // either way.
    float probe = s, upper = s;
    if (ratioFlag_) {
        if (strong_) return;
        probe = s + 4 * sigma;
        upper = s - 4 * sigma;
    }
    if (probe < b_) {
        // Falls are followed fast and rises slowly: from 100, a probe of 60 gives 80 at once,
        // while the other branch climbs 10 per second, or 1 over 0.1 s.
        b_ = (b_ + probe) / 2;
        sigmaB_ = sigma;
        presenceThreshold_ = 200;
        t1_ = e0_ - 10;
        dB_ = d_;
        flags_ |= 1u << 6;
    } else if ((ratioFlag_ ? b_ < upper : s > b_)) {
        b_ += 10 * elapsed;
        flags_ |= 1u << 5;
    }
}

// Averages q over slots of at least a second and keeps seven. After a slot closes, ringIndex_
// names the oldest average, which the next close overwrites. A steep rise from a low start marks
// the slot under way.
void ZovaroDetector::ringStep(float q, float rise, float riseStart, uint64_t now) {
    ringSum_ += q;
    ++ringCount_;
    if (now - ringTime_ >= 1000000) {
        ring_[ringIndex_] = ringCount_ ? ringSum_ / float(ringCount_) : 0;
        ringIndex_ = uint8_t((ringIndex_ + 1) % 7);
        ringSum_ = 0;
        ringCount_ = 0;
        ringTime_ = now;
    }
    if (rise > 53 && riseStart < 1000) {
        marked_ = ringIndex_;
        markedValid_ = true;
        flags_ |= 1u << 19;
    }
}

bool ZovaroDetector::recentNear() const {
    // A mark matches on the current slot or either of the two before it; with ringIndex_ at 1
    // these are 1, 0 and 6. Adding 7 keeps the unsigned subtraction from wrapping.
    if (markedValid_)
        for (unsigned back = 0; back < 3; ++back)
            if (marked_ == (ringIndex_ + 7 - back) % 7) return true;
    // These are the averages closed two to six slots back; the one closed last, at ahead = 6, is
    // left out.
    for (unsigned ahead = 1; ahead <= 5; ++ahead)
        if (ring_[(ringIndex_ + ahead) % 7] < 20) return true;
    return false;
}

// The budget starts when the excess passes 1000 at under 15 mm, refills while the excess of a
// detected object is above t, and drains otherwise. With no object detected an active budget stays
// unchanged.
void ZovaroDetector::budgetStep(float e, float elapsed) {
    bool near = recentNear();
    if (!near) flags_ |= 1u << 18;
    float t = near ? t1_ : t2_, low = near ? 200.0f : 500.0f, rate = near ? 1200.0f : 2000.0f;
    nE_ = e > 1000;
    nD_ = D_ < kNearDistance;
    if (!budgetActive_ && !(nE_ && nD_) && !detected_) {
        budget_ = 0;
        nE_ = nD_ = false;
    } else if (!budgetActive_ && nE_ && nD_) {
        budgetActive_ = true;
        budget_ = rate;
    } else if (budgetActive_ && detected_) {
        if (e > t) budget_ = rate;
        else {
            float f = t > 0 ? clampv(e / t, 0.0f, 1.0f) : 1.0f;
            // A weaker excess drains faster. With near true and scans 0.1 s apart, e = 0 costs 120
            // / 201 + 1, about 1.6, and e = t costs 120 / 1201 + 1, about 1.1.
            budget_ -= rate * elapsed / (low + 1 + (rate - low) * f) + 1;
        }
    }
    if (budgetActive_) flags_ |= 1u << 1;
    if (nE_) flags_ |= 1u << 2;
    if (nD_) flags_ |= 1u << 3;
}

// False means the scan was refused and no member changed. True means it was accepted, even when
// mode 7 or the report gate ends it early.
bool ZovaroDetector::process(const ZovaroScanInputs& in, const ZovaroDetectorContext& ctx) {
    ZovaroScanValues v;
    if (!zovaro_scan_values(in, &v)) return false;
    // Level compensation.
    if (ctx.levelComp) {
        float l0 = cal_.levelReference ? cal_.levelReference : float(ctx.levelBase + ctx.levelOffset);
        // Scales the signals to the reference level l0: ten levels above it k is 1.207. A factor
        // of zero or less refuses the scan.
        float k = (float(in.level) - l0) * 0.0207f + 1;
        if (!(k > 0)) return false;
        v.sum /= k, v.s1 /= k, v.s2 /= k, v.r1 /= k, v.r2 /= k;
    }
    float d = v.rangeRaw + (ctx.nvmCalibration ? ctx.rangeOffset : cal_.offset[ctx.frequencyIndex & 3]);
    if (!ctx.nvmCalibration && d < 0) d = 0;
    float x = v.s1 * g_;
    // Takes the crosstalk's share out of the distance. Bit 1 wins and places the crosstalk at
    // crosstalk[2]; bit 0 places it at zero, so x = 100, d = 30 and a crosstalk of 10 give 3000 /
    // 90, about 33.3. An infinite result is clamped later, but 0 / 0 refuses the scan.
    if (ctx.xtalkMode & 2) d = (x * d - g_ * cal_.crosstalk[1] * cal_.crosstalk[2]) / (x - g_ * cal_.crosstalk[1]);
    else if (ctx.xtalkMode & 1) d = x * d / (x - cal_.crosstalk[0] * g_);
    if (isnan(d)) return false;
    d = clampv(d, 0.0f, kFar);
    float s = v.s1, n = 8;
    // A negative value under the root gives NaN, which the isfinite test below refuses before any
    // state changes.
    float sigma = sqrtf((n + 1) * ((n + 1) * v.s2 * 2 / 3 + v.s1) * 1000 / (in.thermal * v.windowTime * n));
    float ratio = v.s2 > 0 ? v.s1 / v.s2 : v.s1;
    if (!isfinite(sigma) || !isfinite(ratio)) return false;

    // From here on the scan is accepted and changes the detector.
    values_ = v;
    s_ = s;
    prevScanTime_ = scanTime_;
    scanTime_ = ctx.now;
    // Seconds since the last accepted scan; 0 for the first scan or a clock that has not advanced,
    // so the baseline then does not climb.
    float elapsed = prevScanTime_ && scanTime_ > prevScanTime_ ? float(scanTime_ - prevScanTime_) / 1e6f : 0;
    flags_ = requested_;
    requested_ = 0;
    holdEvent_ = 0;
    d_ = d;
    sigma_ = sigma;
    strong_ = v.sum - v.r1 > 20000;
    if (strong_) flags_ |= 1u << 16;
    // Between 0.5 and 1 the flag keeps its state, so a ratio hovering near one limit does not
    // toggle it. strongSignal_ does the same between 1000 and 1500.
    if (ratio < 0.5f) ratioFlag_ = true;
    else if (ratio > 1.0f) ratioFlag_ = false;
    if (ratioFlag_) flags_ |= 1u << 15;
    if (s > 1500) strongSignal_ = true;
    else if (s < 1000) strongSignal_ = false;
    // Such scans refresh the rates, flags and strongSignal_, while baseline, filters, detection
    // and budget keep their earlier state.
    if (ctx.mode == 7 || ctx.reportGate == 1) return true;

    if (ctx.baselineEnabled) baselineStep(s, sigma, elapsed, ctx.mode);
    float u = s - b_;
    e_ = u * g_;
    float noise = sigma + sigmaB_;
    // An excess under 4 combined sigmas is weak: sigma 5 and sigmaB_ 1 ask for 24. weakFloor_ was
    // set by an earlier scan.
    weak_ = u < 4 * noise || u < weakFloor_;
    presence_ = false;
    if (ctx.secondPulse) {
        presence_ = u > 3 * noise;
        if (presence_) weak_ = u < 20 * noise;
    }
    if (weak_) flags_ |= 1u << 12;
    // Removes the baseline's part, weighting each distance by its signal: 500 at 40 mm over a
    // baseline of 100 at 80 mm gives (20000 - 8000) / 400 = 30 mm. A weak excess feeds the far
    // value, since dividing by it would magnify noise.
    float feed = weak_ || s - b_ == 0 ? kFar : (s * d - b_ * dB_) / (s - b_);
    if (!isfinite(feed)) feed = kFar;
    D_ = distanceFilter_.push(clampv(feed, 0.0f, kFar), nullptr);
    float rise = 0;
    signalFilter_.push(s, &rise);
    // The rise is over the last two steps: it starts two inputs back.
    const float riseStart = signalFilter_.count >= 3 ? signalFilter_.history[2] : s;

    // Entering needs a distance within tIn_ and enough excess; staying needs a signal that is not
    // weak and either an active budget or a distance within the wider tOut_. A weak signal during
    // an active budget starts a calibration and leaves detected_ set for now.
    if (!detected_) {
        detected_ = D_ <= tIn_ && e_ > presenceThreshold_;
    } else if (!weak_ && (budgetActive_ || D_ <= tOut_)) {
        detected_ = true;
    } else if (weak_ && budgetActive_ && !calibrating()) {
        holdCalibration(ctx.now);
    } else {
        detected_ = false;
    }
    if (detected_) flags_ |= 1u << 22;

    float expected = zovaro_expected_signal(tableRow_, D_);
    // Rates the excess against the expected signal at this distance. With base1_ = 90, q = 88
    // gives a tOut_ of 100 and q = 3 about 90.3; the new limits apply from the next full scan.
    float q = clampv((e_ - 4 * g_ * sigmaB_) / expected, 3.0f, 88.0f);
    tIn_ = base0_ + (50 - base0_) * q / 88;
    tOut_ = base1_ + (100 - base1_) * q / 88;
    if (b_ * g_ > overLimit_) {
        tIn_ = over0_;
        tOut_ = over1_;
        flags_ |= 1u << 4;
    }
    ringStep(q, rise, riseStart, ctx.now);
    budgetStep(e_, elapsed);
    weakFloor_ = 0;
    // An exhausted budget ends and starts a calibration unless one is running. The weak floor set
    // here acts on the next full scan alone, because each such scan clears it just above.
    if (ctx.mode >= 3 && ctx.mode <= 5 && budgetActive_ && budget_ < 0) {
        budgetActive_ = false;
        budget_ = 0;
        holdEvent_ = recentNear() ? 1 : 2;
        if (!calibrating()) holdCalibration(ctx.now);
        weakFloor_ = cal_.nearDistance;
    }
    // A hold ends after 500000 us or with its calibration, whichever comes first.
    if (hold_ && !(ctx.now - holdTime_ <= 500000 && calibrating())) hold_ = false;
    if (!strong_ && s + 4 * sigma < minimum_) minimum_ = s + 4 * sigma;
    highSignal_ = b_ * g_ > overLimit_;
    if (nearFlag()) flags_ |= 1u << 13;
    if (highSignal_) flags_ |= 1u << 14;
    if (hold_) flags_ |= 1u << 21;
    return true;
}

void ZovaroDetector::block(uint8_t out[140]) const {
    // The fields fill 124 of the 140 bytes and the rest stays zero. The scan count is capped at
    // 0xFFFF to fit the upper half of its word.
    memset(out, 0, 140);
    const float fields[] = {
        g_,         s_,      sigma_,   b_,     sigmaB_,    dB_,        e_,         presenceThreshold_,
        weakFloor_, d_,      D_,       tIn_,   tOut_,      e0_,        t1_,        t2_,
        freeze_,    budget_, minimum_, extra_, values_.s2, values_.r1, values_.r2, values_.r3};
    memcpy(out, fields, sizeof fields);
    uint32_t words[3] = {flags_, calCount_,
                         uint32_t(detected_) | uint32_t(weak_) << 1 | uint32_t(ratioFlag_) << 2 | uint32_t(hold_) << 3 |
                             uint32_t(budgetActive_) << 4 | uint32_t(finishedCase_) << 8 |
                             uint32_t(finishedScans_ > 0xFFFF ? 0xFFFF : finishedScans_) << 16};
    memcpy(out + sizeof fields, words, sizeof words);
    // The pile-up model in use: its fit, the fit's two parameters and its top rate.
    uint32_t fit = pileFit_.fit;
    const float model[3] = {pileFit_.first, pileFit_.second, pile_.rate[9]};
    memcpy(out + sizeof fields + sizeof words, &fit, 4);
    memcpy(out + sizeof fields + sizeof words + 4, model, sizeof model);
}

void ZovaroLevelChooser::setSegments(const uint8_t counts[8]) { memcpy(counts_, counts, sizeof counts_); }

float ZovaroLevelChooser::strength(uint8_t mask) const {
    float total = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (mask & (1u << i)) total += weights_[i] * counts_[i];
    return total;
}

// Takes each segment that still fits, in index order. Counts of 8, 4, 2, 1 and a target of 5 skip
// 8, take 4, skip 2 and take 1, giving mask 10. The fallback keeps the mask from being empty when
// nothing fits.
uint8_t ZovaroLevelChooser::greedy(uint8_t target, unsigned last, uint8_t fallback) const {
    uint8_t mask = 0;
    int remaining = target;
    for (unsigned i = 0; i <= last; ++i)
        if (counts_[i] > 0 && counts_[i] <= remaining) {
            mask |= uint8_t(1u << i);
            remaining -= counts_[i];
        }
    return mask ? mask : fallback;
}

// Modes 0, 2, 3 and 4 give a mask directly and leave the automatic state alone. Other modes move
// k_ to hold q between a lower limit and 24000, and the first such call just records q.
uint8_t ZovaroLevelChooser::choose(uint8_t levelMode, uint8_t manualLevel, float q) {
    switch (levelMode) {
        case 0: {
            unsigned smallest = 0;
            for (unsigned i = 1; i < 8; ++i)
                if (counts_[i] < counts_[smallest]) smallest = i;
            return greedy(manualLevel, 7, uint8_t(1u << smallest));
        }
        case 3: return greedy(manualLevel, 4, 16);
        case 2: return manualLevel;
        case 4: return 0xFF;
        default: break;
    }
    // A ratio of two level strengths; 1 where a level has none.
    auto ratio = [this](uint8_t to, uint8_t from) {
        float a = strength(kMasks[to]), b = strength(kMasks[from]);
        return a > 0 && b > 0 ? a / b : 1.0f;
    };
    if (first_) {
        first_ = false;
        target_ = q;
        return kMasks[k_];
    }
    // After a level change, target_ holds the predicted q. Measuring 15000 where 20000 was
    // predicted gives c_ = 0.75, which lowers the limit for stepping up.
    if (changed_ && target_ > 0) c_ = clampv(q / target_, 0.09f, 1.0f);
    changed_ = false;
    // The limit is scaled by the strength ratio to the next level: at c_ = 1 and a ratio of 0.8 it
    // is 14400, so a q below it is predicted to stay under 18000 after one step, clear of the
    // 24000 limit.
    float lower = c_ * 18000 * (k_ < 18 ? ratio(k_, uint8_t(k_ + 1)) : 1.0f);
    if (q > 24000 && k_ >= 3) {
        // Each step rescales q to the level it moves to, so several levels can be crossed in one
        // call without a new measurement. k_ does not go below 3 here.
        do {
            q *= ratio(uint8_t(k_ - 1), k_);
            --k_;
        } while (k_ > 3 && q > 24000);
        target_ = q;
        changed_ = true;
    } else if (lower > q && k_ < 18) {
        c_ = 1.0f;
        // The bound of 18 is tested before ratio() looks at level k_ + 1, in the loop condition as
        // well as in the limit.
        do {
            q *= ratio(uint8_t(k_ + 1), k_);
            ++k_;
            lower = c_ * 18000 * (k_ < 18 ? ratio(k_, uint8_t(k_ + 1)) : 1.0f);
        } while (k_ < 18 && q * ratio(uint8_t(k_ + 1), k_) < lower);
        target_ = q;
        changed_ = true;
    } else {
        target_ = q;
    }
    return kMasks[k_];
}
