// Proximity ranging and detection (plain code): the raw result of a scan
// turned into rates and a distance, corrected for the emitter level, range
// offset and crosstalk, and the detector that decides whether an object
// is near: its baseline, thresholds, distance filter, one-second ring,
// budget for still near objects and hold. Also the emitter level choice
// before each scan and the host's factory calibration.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ZovaroScanInputs {
    uint32_t r[8];   // R0..R7 as the driver stored them
    float thermal;   // h
    float timeUnit;  // t_f, µs
    uint16_t a, b;   // ranging parameters A and B
    uint8_t level;   // the level register value L
    uint8_t mask;    // the emitter segment mask
};

struct ZovaroScanValues {
    float rangeRaw, rate1, rate1n, rate2, rate2n, rate3, windowTime;
    uint8_t offsetCount;
    float s1, s2, r1, r2, sum, r3;
};

// False (and `out` unusable) for a non-positive thermal reading or any
// value that is not finite: such a scan must not reach the detector.
bool zovaro_scan_values(const ZovaroScanInputs& in, ZovaroScanValues* out);

// The working calibration (88 bytes as debug item 193 shows it).
struct __attribute__((packed)) ZovaroWorkingCalibration {
    uint16_t format;
    uint8_t levelReference;
    uint8_t fixedLevel;
    float offset[4];     // range offset per frequency, mm
    float crosstalk[3];  // c1, c2, c3
    float referenceRate;
    float cal0, cal1;  // gain inputs
    float nearDistance;
    float pileRates[3], pileFractions[3];
    float pulseWidthNs;
    uint8_t reserved[88 - 4 - 16 - 12 - 4 - 8 - 4 - 24 - 4];
};
static_assert(sizeof(ZovaroWorkingCalibration) == 88, "the working calibration is 88 bytes");

void zovaro_default_calibration(ZovaroWorkingCalibration* cal);

// Factory calibration (144 bytes): 0 and the derived working calibration,
// or 0xE00002BC with `statusBits` telling why (4 header, 4|32 checksum).
inline constexpr uint32_t kZovaroFactoryBytes = 144;
uint32_t zovaro_parse_factory(const uint8_t* data, uint64_t length, ZovaroWorkingCalibration* out,
                              uint16_t* statusBits);

// The pile-up model: 10 rate breakpoints and their fractions.
struct ZovaroPileUp {
    float rate[10];
    float fraction[10];
};
void zovaro_default_pileup(ZovaroPileUp* model);

// The model fitted to a calibration's three pile-up points (rate, fraction
// lost; points at rate 0 or less are not used).
// - Format 1: a dead time w in 100 steps from 5 to 50 ns, fraction
//   x w / (1 + x w) at rate x (counts per second), breakpoints k x 42000000 / 9.
// - Formats 2 and 3: the kept share 1 - p = a + b x, a from 0.900 to 1.000 in
//   steps of 0.005 with b its least-squares slope; breakpoints k X / 9, X the
//   rate where the fitted fraction reaches 0.9.
// Fractions are held to 0..0.9. Any other format, no usable point, or
// breakpoints that do not increase: false and the default model.
enum ZovaroPileUpFit : uint8_t { kZovaroPileUpDefault = 0, kZovaroPileUpWidth = 1, kZovaroPileUpLinear = 2 };
struct ZovaroPileUpParameters {
    ZovaroPileUpFit fit;
    float first, second;  // width: w (ns) and 0; linear: a and b
};
bool zovaro_fit_pileup(const ZovaroWorkingCalibration& cal, ZovaroPileUp* model, ZovaroPileUpParameters* fitted);
// Rate x, value y: y / (1 - p), x / ((1 - p) * 42000) and p.
void zovaro_pileup_lookup(const ZovaroPileUp& model, float x, float y, float* corrected, float* rate, float* p);

// The three-value median filter with its rise over the last two steps.
struct ZovaroMedian {
    float history[8];
    uint8_t count;
    float push(float value, float* rise);
    void reset() { count = 0; }
};

// The expected signal at a filtered distance (row 0 or 1).
float zovaro_expected_signal(uint8_t row, float distance);

// A baseline accumulator: values weighted by 1 / sigma^2, their mean and
// its sigma (0 and 1e9 while empty), and how many scans it took.
struct ZovaroAccumulator {
    float sum, weight;
    uint32_t count;
    void reset() { sum = weight = 0, count = 0; }
    float mean() const { return weight > 0 ? sum / weight : 0; }
    float sigma() const;
    // Adds `value`; a value more than 4 (sigma + the mean's sigma) above the
    // mean is taken at once, starting over from it (answers true).
    bool take(float value, float sigma, float weight);
};

// Which baseline calibration finished last: the plain accumulator, or the
// one whose values the pile-up model corrected (strong scans).
enum ZovaroBaselineCase : uint8_t { kZovaroBaselineNone = 0, kZovaroBaselinePlain = 1, kZovaroBaselinePileUp = 2 };

// Inputs of one detector step that come from the service.
struct ZovaroDetectorContext {
    uint64_t now;  // µs, the scan's end
    uint8_t mode;
    uint8_t reportGate;
    bool nvmCalibration;  // status bit 8
    float rangeOffset;    // the sensor's NVM range offset (mm), used with it
    uint8_t frequencyIndex;
    uint8_t xtalkMode;
    bool levelComp;
    bool secondPulse;      // the second pulse setting is in use
    bool baselineEnabled;  // item164Flag
    uint8_t levelBase, levelOffset;
};

class ZovaroDetector {
public:
    ZovaroDetector() { reset(); }
    void reset();
    // Model set-up from the working calibration (at init and after a factory one).
    void setUp(const ZovaroWorkingCalibration& cal);
    // One scan; answers false (nothing changed) when the values are unusable.
    bool process(const ZovaroScanInputs& in, const ZovaroDetectorContext& ctx);
    // Item 161: bit 1 restarts the baseline calibration, bit 2 the minimum.
    void restartCalibration();
    void resetMinimum() { minimum_ = 1e9f; }
    void clearNear();

    bool detected() const { return detected_; }
    float distance() const { return D_; }
    float rawDistance() const { return d_; }
    bool nearFlag() const { return calibrating() || presence_; }
    bool highSignal() const { return highSignal_; }
    bool holdFlag() const { return hold_; }
    bool strongSignal() const { return strongSignal_; }
    bool weak() const { return weak_; }
    bool ratioFlag() const { return ratioFlag_; }
    bool calibrating() const { return calCount_ > 0; }
    float gain() const { return g_; }
    float baseline() const { return b_; }
    float excess() const { return e_; }
    float thresholdIn() const { return tIn_; }
    float thresholdOut() const { return tOut_; }
    float budget() const { return budget_; }
    uint32_t flags() const { return flags_; }
    // The hold the last scan counted: 0 none, 1 with the recent-near test
    // true, 2 with it false.
    uint8_t holdEvent() const { return holdEvent_; }
    // The baseline calibration that finished last and the scans it took.
    ZovaroBaselineCase finishedCase() const { return finishedCase_; }
    uint32_t finishedScans() const { return finishedScans_; }
    float r1() const { return values_.r1; }
    const ZovaroScanValues& values() const { return values_; }
    const ZovaroWorkingCalibration& calibration() const { return cal_; }
    const ZovaroPileUp& pileUp() const { return pile_; }
    const ZovaroPileUpParameters& pileUpFit() const { return pileFit_; }
    // The 140-byte detector block of report 162.
    void block(uint8_t out[140]) const;

private:
    void baselineStep(float s, float sigma, float elapsed, uint8_t mode);
    void startCalibration();
    void holdCalibration(uint64_t now);
    void ringStep(float q, float rise, float riseStart, uint64_t now);
    bool recentNear() const;
    void budgetStep(float e, float elapsed);

    ZovaroWorkingCalibration cal_;
    ZovaroPileUp pile_;
    ZovaroPileUpParameters pileFit_;
    ZovaroScanValues values_;
    ZovaroMedian distanceFilter_, signalFilter_;
    uint64_t scanTime_, prevScanTime_, holdTime_, ringTime_;
    float g_, s_, sigma_, b_, sigmaB_, dB_, e_, presenceThreshold_, weakFloor_, d_, D_, tIn_, tOut_;
    float e0_, t1_, t2_, freeze_, base0_, base1_, over0_, over1_, overLimit_, minimum_, budget_, extra_;
    ZovaroAccumulator plain_, piled_;
    float ring_[7], ringSum_;
    uint32_t ringCount_, flags_, calCount_, finishedScans_;
    uint32_t requested_;  // flags of a calibration asked for since the last scan
    ZovaroBaselineCase finishedCase_;
    uint8_t ringIndex_, marked_, tableRow_, holdEvent_;
    bool detected_, ratioFlag_, strong_, strongSignal_, weak_, presence_, hold_, highSignal_, budgetActive_, nE_, nD_,
        markedValid_;
};

// The emitter segment mask before a scan, by level mode (0-4).
class ZovaroLevelChooser {
public:
    static constexpr uint8_t kMasks[19] = {0x80, 0xC0, 0xE0, 0x30, 0xF0, 0x28, 0x38, 0x24, 0x34, 0x2C,
                                           0xFC, 0x12, 0x1A, 0x0E, 0x41, 0x35, 0x13, 0x17, 0xFF};
    // Restart of the automatic level: index 11, factor 1.
    void restart() {
        k_ = 11;
        c_ = 1.0f;
        first_ = true;
        changed_ = false;
    }
    // The measured counts of the eight segments (from the driver).
    void setSegments(const uint8_t counts[8]);
    // q = 3 r1 + r2 of the last scan after level compensation.
    uint8_t choose(uint8_t levelMode, uint8_t manualLevel, float q);
    uint8_t index() const { return k_; }
    float factor() const { return c_; }
    float strength(uint8_t mask) const;

private:
    uint8_t greedy(uint8_t target, unsigned last, uint8_t fallback) const;
    float weights_[8] = {1, 1, 1, 1, 1, 0.1333f, 0.1333f, 0.1333f};
    uint8_t counts_[8] = {};
    uint8_t k_ = 11;
    float c_ = 1.0f, target_ = 0;
    bool first_ = true, changed_ = false;
};
